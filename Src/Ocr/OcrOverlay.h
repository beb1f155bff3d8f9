#pragma once
// What the capture window's OCR and translate tools keep and send: the cache of the last recognition and the last
// translation of a selection, the translation request and its cache key, the paragraph texts sent for
// translation and the lines of a translation.
#include <d2d1.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Ocr/OcrResult.h"
#include "Translate/TranslateRecords.h"

// One per process, used on the UI thread only. The flags are cleared when a capture window is created.
struct OcrOverlayCache {
    bool ocrValid = false;
    D2D_RECT_F ocrRect{};
    OcrResult ocrResult;  // raw, before the paragraph layout
    bool translationValid = false;
    D2D_RECT_F translationRect{};
    std::wstring translationKey;
    std::wstring translationSource;  // text of the laid-out result that was translated
    TranslateResult translationResult;

    static OcrOverlayCache& instance();
    void invalidate() { ocrValid = translationValid = false; }
    bool ocrHit(const D2D_RECT_F& selection) const;
    // The translation entry serves a selection, request key and laid-out text.
    bool translationHit(const D2D_RECT_F& selection, const std::wstring& key, const std::wstring& source) const;
    // Keeps a translation only when every line of it succeeded.
    void storeTranslation(const D2D_RECT_F& selection, const std::wstring& key, const std::wstring& source,
                          const TranslateResult& result);
};

// The request of a start: provider and languages from the settings, no text.
TranslateRequest ocrTranslateRequest();
// provider|source|target|ocrEngine: a change of any of them misses the cached translation.
std::wstring ocrTranslationKey(const TranslateRequest& request);
// Paragraphs and headings of a raw result, on the pixels of the selection.
OcrResult layoutOcrResult(const OcrResult& raw, const std::vector<uint8_t>& pixels, int32_t width, int32_t height);
// One text per paragraph of a laid-out result; a leading bullet and the blanks after it are left out.
std::vector<std::wstring> ocrParagraphTexts(const OcrResult& laid);
// Puts paragraph j's translation into the displayText of the first line of paragraph j (the other lines of a
// paragraph show nothing) and joins the shown texts into the result text.
void applyParagraphTranslations(OcrResult& laid, const std::vector<std::wstring>& paragraphs);
// The translation's lines (LF separated, no empty last line); the whole text when there is none.
std::vector<std::wstring> translationLines(const std::wstring& text);
