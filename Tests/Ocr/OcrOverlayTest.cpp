// What the capture window's OCR and translate tools cache and send.
#include <gtest/gtest.h>

#include "Core/TempSetting.h"
#include "LinePage.h"
#include "Ocr/OcrOverlay.h"

// Checks the translation request built from the settings, the cache that spares repeated
// recognition and translation, and the way paragraphs travel to a translator and back. The request
// yields a key, and the cache compares selection, key and source text before it serves a
// translation. Recognised lines are joined per blockIndex for sending, and the translated
// paragraphs are put back onto the lines by the same index. The fixture adds nothing to the
// scratch settings it inherits.
class OcrOverlayTest : public TempSettingTest {};

TEST_F(OcrOverlayTest, RequestAndKeyFollowTheSettings) {
    TranslateRequest request = ocrTranslateRequest();
    EXPECT_EQ(request.provider, L"youdao");
    EXPECT_EQ(request.source, L"auto");
    EXPECT_EQ(request.target, L"en");
    EXPECT_TRUE(request.text.empty());
    // The key joins provider, source, target and the ocrEngine setting, so changing one of them
    // gives another key and old translations no longer match.
    EXPECT_EQ(ocrTranslationKey(request), L"youdao|auto|en|0");

    setting->setFeatureString(L"translateProvider", L"google");
    setting->setFeatureString(L"translateTargetLang", L"ja");
    setting->setFeatureInt(L"ocrEngine", -1);
    EXPECT_EQ(ocrTranslationKey(ocrTranslateRequest()), L"google|auto|ja|-1");
}

TEST_F(OcrOverlayTest, CacheEntriesServeOnlyTheSameSelectionKeyAndText) {
    OcrOverlayCache cache;
    const D2D_RECT_F rect{100, 100, 400, 300};
    cache.ocrValid = true;
    cache.ocrRect = rect;
    TranslateResult done;
    done.ok = true;
    done.text = L"译文";
    // The translation is stored under the selection, the key and the source text; a hit needs all
    // three to match.
    cache.storeTranslation(rect, L"k", L"source", done);
    struct Case {
        const char* name;
        D2D_RECT_F rect;
        std::wstring key;
        bool ocrHit, translationHit;
    };
    // Selections match while an edge has moved by less than half a pixel: 0.4 still hits and 0.5
    // misses. Another provider changes only the key, so the recognition stays usable and only the
    // translation is lost.
    for (const Case& c : {Case{"same", rect, L"k", true, true},
                          Case{"edge moved 0.4", {100, 100, 400.4f, 300}, L"k", true, true},
                          Case{"edge moved 0.5", {100, 100, 400, 300.5f}, L"k", false, false},
                          Case{"other provider", rect, L"k2", true, false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cache.ocrHit(c.rect), c.ocrHit);
        EXPECT_EQ(cache.translationHit(c.rect, c.key, L"source"), c.translationHit);
    }
    EXPECT_FALSE(cache.translationHit(rect, L"k", L"other text"));

    TranslateResult partial = done;
    partial.partial = true;
    partial.text = L"partial";
    // Stored under the same selection, key and text as the full result, so replacing it would show
    // in the check below.
    cache.storeTranslation(rect, L"k", L"source", partial);
    EXPECT_EQ(cache.translationResult.text, L"译文");  // a partial translation is never kept
    cache.invalidate();
    EXPECT_FALSE(cache.ocrHit(rect));
    EXPECT_FALSE(cache.translationHit(rect, L"k", L"source"));
}

TEST_F(OcrOverlayTest, ParagraphTextsDropLeadingBulletsAndRejoinWords) {
    OcrResult laid = resultOf({textLine(L"\u2022 A bullet item", 0, 0, 1, 1), textLine(L"that goes on with infor-", 0, 0, 1, 1),
                               textLine(L"mation", 0, 0, 1, 1), textLine(L"  \u2022", 0, 0, 1, 1),
                               textLine(L"Plain \u2022 text", 0, 0, 1, 1)});
    // Three lines form the first paragraph, while the lone bullet and the plain line are
    // paragraphs of their own.
    int32_t blocks[] = {0, 0, 0, 1, 2};
    for (size_t i = 0; i < laid.lines.size(); ++i) laid.lines[i].blockIndex = blocks[i];
    laid.lines[0].bulletStart = laid.lines[3].bulletStart = true;
    // The bullet-only paragraph stays as an empty string, so the position of each text still
    // equals its paragraph number. A bullet inside a line is ordinary text.
    EXPECT_EQ(ocrParagraphTexts(laid),
              (std::vector<std::wstring>{L"A bullet item that goes on with information", L"", L"Plain \u2022 text"}));

    struct Case {
        std::wstring text;
        std::vector<std::wstring> lines;
    };
    // A final line end adds no empty entry, but a blank line in the middle is kept because it
    // holds a paragraph's place. Empty input gives one empty line, not an empty list.
    for (const Case& c : {Case{L"one\ntwo\n", {L"one", L"two"}}, Case{L"one\r\n\ntwo", {L"one", L"", L"two"}},
                          Case{L"", {L""}}}) {
        EXPECT_EQ(translationLines(c.text), c.lines);
    }
}

TEST_F(OcrOverlayTest, TranslatedParagraphsGoToTheFirstLineOfEachParagraph) {
    OcrResult laid = resultOf({textLine(L"one a", 0, 0, 1, 1), textLine(L"one b", 0, 0, 1, 1),
                               textLine(L"two", 0, 0, 1, 1), textLine(L"three", 0, 0, 1, 1)});
    int32_t blocks[] = {0, 0, 1, 2};
    for (size_t i = 0; i < laid.lines.size(); ++i) laid.lines[i].blockIndex = blocks[i];
    applyParagraphTranslations(laid, {L"eins", L"zwei"});  // one translation short
    std::vector<std::wstring> shown;
    for (const OcrLine& l : laid.lines) shown.push_back(l.displayText);
    // The second line of paragraph 0 is emptied because the first one carries the whole
    // translation. Paragraph 2 has no translation and stays empty, and it adds no line to the
    // joined text either.
    EXPECT_EQ(shown, (std::vector<std::wstring>{L"eins", L"", L"zwei", L""}));
    EXPECT_EQ(laid.text, L"eins\nzwei");
    EXPECT_EQ(laid.lines[1].text, L"one b");  // the source stays
}
