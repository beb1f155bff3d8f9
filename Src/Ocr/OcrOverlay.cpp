/*
 * Supports the OCR and translate tools of the capture window between recognition and display. A
 * raw result is laid out into paragraphs, ocrParagraphTexts turns each run of lines with equal
 * blockIndex into one text, and applyParagraphTranslations walks the same runs to put the answers
 * back. The two match by position alone, so the lines and their block numbers must not change in
 * between. The cache keeps the last recognition and translation, so an unchanged selection can be
 * served again.
 */
#include "Ocr/OcrOverlay.h"

#include "Core/Setting.h"
#include "Nimb/RectHit.h"
#include "Ocr/OcrParagraphs.h"

OcrOverlayCache& OcrOverlayCache::instance() {
    static OcrOverlayCache cache;
    return cache;
}

bool OcrOverlayCache::ocrHit(const D2D_RECT_F& selection) const {
    return ocrValid && rectsNearlyEqual(selection, ocrRect);
}

// Comparing the source text as well makes a translation miss when the same rectangle now yields
// other words.
bool OcrOverlayCache::translationHit(const D2D_RECT_F& selection, const std::wstring& key,
                                     const std::wstring& source) const {
    return translationValid && rectsNearlyEqual(selection, translationRect) && key == translationKey &&
           source == translationSource;
}

// A refused result leaves the earlier entry untouched and still valid.
void OcrOverlayCache::storeTranslation(const D2D_RECT_F& selection, const std::wstring& key,
                                       const std::wstring& source, const TranslateResult& result) {
    if (!result.ok || result.partial) return;
    translationResult = result;
    translationRect = selection;
    translationKey = key;
    translationSource = source;
    translationValid = true;
}

// Without a Setting instance the request is youdao, auto to en; with one, the same values serve as
// fallbacks for each key.
TranslateRequest ocrTranslateRequest() {
    TranslateRequest request;
    request.provider = L"youdao";
    request.source = L"auto";
    request.target = L"en";
    if (Setting* s = Setting::instance) {
        request.provider = s->getFeatureString(L"translateProvider", L"youdao");
        request.source = s->getFeatureString(L"translateSourceLang", L"auto");
        request.target = s->getFeatureString(L"translateTargetLang", L"en");
    }
    return request;
}

// With no settings the key is "youdao|auto|en|0" for the default request.
std::wstring ocrTranslationKey(const TranslateRequest& request) {
    int engine = Setting::instance ? Setting::instance->getFeatureInt(L"ocrEngine", 0) : 0;
    return request.provider + L"|" + request.source + L"|" + request.target + L"|" + std::to_wstring(engine);
}

// Paragraphs come first because the heading step reads blockIndex to see which lines start one.
OcrResult layoutOcrResult(const OcrResult& raw, const std::vector<uint8_t>& pixels, int32_t width, int32_t height) {
    return splitOcrHeadings(buildOcrParagraphs(raw, pixels, width, height), pixels, width, height);
}

std::vector<std::wstring> ocrParagraphTexts(const OcrResult& laid) {
    std::vector<std::wstring> paragraphs;
    for (size_t i = 0; i < laid.lines.size(); ++i) {
        const OcrLine& line = laid.lines[i];
        if (i > 0 && line.blockIndex == laid.lines[i - 1].blockIndex) {
            joinParagraphText(paragraphs.back(), line.text);
            continue;
        }
        std::wstring text = line.text;
        size_t first = text.find_first_not_of(L" \t");
        // Drops one character and the blanks after it: "• Buy milk" becomes "Buy milk". A lone
        // bullet gives an empty text, which is still pushed so that later paragraphs keep their
        // index.
        if (line.bulletStart && first != std::wstring::npos) {
            size_t rest = text.find_first_not_of(L" \t", first + 1);
            text = rest == std::wstring::npos ? std::wstring() : text.substr(rest);
        }
        paragraphs.push_back(std::move(text));
    }
    return paragraphs;
}

void applyParagraphTranslations(OcrResult& laid, const std::vector<std::wstring>& paragraphs) {
    size_t j = 0;
    for (size_t i = 0; i < laid.lines.size(); ++i) {
        OcrLine& line = laid.lines[i];
        if (i > 0 && line.blockIndex == laid.lines[i - 1].blockIndex) {
            line.displayText.clear();
            continue;
        }
        // With fewer translations than paragraphs, the remaining paragraphs get an empty text.
        line.displayText = j < paragraphs.size() ? paragraphs[j] : std::wstring();
        ++j;
    }
    if (paragraphs.size() == 1 && !laid.lines.empty() && laid.lines[0].displayText.empty())
        laid.lines[0].displayText = paragraphs[0];
    laid.text.clear();
    for (const OcrLine& line : laid.lines) {
        if (line.displayText.empty()) continue;
        if (!laid.text.empty()) laid.text += L'\n';
        laid.text += line.displayText;
    }
}

// "a\r\nb\n" gives "a" and "b"; empty lines in the middle are kept.
std::vector<std::wstring> translationLines(const std::wstring& text) {
    std::vector<std::wstring> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = text.substr(start, end - start);
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    // Reached only for an empty text, so the result has at least one element.
    if (lines.empty()) lines.push_back(text);
    return lines;
}
