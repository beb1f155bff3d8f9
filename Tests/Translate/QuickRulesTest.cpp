// The window-free rules of the translation page and its popup.
#include <gtest/gtest.h>

#include "Core/CoreTestSupport.h"
#include "Translate/DictLookup.h"
#include "Translate/QuickTranslateRules.h"

using namespace QuickRules;

namespace {

// Every character 7 units wide.
float fixedWidth(const std::wstring& text) { return 7.0f * float(text.size()); }

std::vector<WordSpan> spansOf(const std::wstring& reply, float maxWidth, std::wstring* laid = nullptr) {
    std::wstring text;
    std::vector<WordSpan> spans;
    layoutWords(tokenize(reply), fixedWidth, maxWidth, 7, text, spans);
    if (laid) *laid = text;
    return spans;
}

}  // namespace

TEST(QuickRules, WordSpansOfRepliesAndLineBreaks) {
    auto spans = spansOf(L"Hello, world!", 1000);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].start, 0);
    EXPECT_EQ(spans[0].end, 5);
    EXPECT_EQ(spans[1].start, 7);
    EXPECT_EQ(spans[1].end, 12);
    EXPECT_EQ(spans[1].wordIndex, 1);

    spans = spansOf(L"It's well-known 2024", 1000);
    ASSERT_EQ(spans.size(), 2u) << "the number is not clickable";
    EXPECT_EQ(spans[0].word, L"It's");
    EXPECT_EQ(spans[1].word, L"well-known");

    // A break puts the second word on a new line and its span counts the line feed; line breaks of the reply read
    // as spaces, which the break drops.
    std::wstring laid;
    spans = spansOf(L"abcd\r\nefgh", 50, &laid);
    EXPECT_EQ(laid, L"abcd\nefgh");
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(laid.substr(size_t(spans[1].start), size_t(spans[1].end - spans[1].start)), L"efgh");
    // A word wider than the line stands alone, uncut; spaces are dropped at a break.
    spans = spansOf(L"a verylongword b", 40, &laid);
    EXPECT_EQ(laid, L"a\nverylongword\nb");
    // Chinese without spaces is one word.
    EXPECT_EQ(spansOf(L"\x4F60\x597D\x4E16\x754C", 1000).size(), 1u);
}

TEST(QuickRules, SizesTitlesAndHeadline) {
    EXPECT_FLOAT_EQ(optionsBoxHeight(6), 208);
    EXPECT_FLOAT_EQ(optionsBoxHeight(3), 106);
    EXPECT_FLOAT_EQ(optionsBoxHeight(0), 8);
    CoreTest::ScopedLanguage english(L"en-US");
    EXPECT_EQ(listTitle(L"twelve chars", false), L"twelve ch\x2026");
    EXPECT_EQ(listTitle(L"twelve chars", true), L"twelv\x2026");
    EXPECT_EQ(listTitle(L"", false), L"New trans\x2026");
    EXPECT_EQ(listTitle(L"short", true), L"short");
    EXPECT_EQ(sessionTitle(std::wstring(30, L'x')), std::wstring(24, L'x'));
    std::wstring id = newSessionId();
    EXPECT_EQ(id.size(), 16u);
    EXPECT_EQ(id.find_first_not_of(L"0123456789ABCDEF"), std::wstring::npos);
    EXPECT_NE(newSessionId(), id);
    DictEntry entry;
    entry.word = L"run";
    entry.usPhone = L"r\x028Cn";
    entry.ukPhone = L"r\x028Cn";
    EXPECT_EQ(dictHeadline(entry), L"run    \x7F8E /r\x028Cn/    \x82F1 /r\x028Cn/");
    entry.usPhone.clear();
    EXPECT_EQ(dictHeadline(entry), L"run    \x82F1 /r\x028Cn/");
}

TEST(QuickRules, PopupPlacementAndResizeLimits) {
    const RECT work{0, 0, 1920, 1040};
    // Above and right of the cursor; near the right edge to its left; near the top below it.
    POINT p = placeBeside({800, 700}, work, 360, 520, 12);
    EXPECT_EQ(p.x, 812);
    EXPECT_EQ(p.y, 168);
    p = placeBeside({1800, 100}, work, 360, 520, 12);
    EXPECT_EQ(p.x, 1800 - 12 - 360);
    EXPECT_EQ(p.y, 112);
    p = placeBeside({1919, 1039}, work, 360, 520, 12);
    EXPECT_EQ(p.x, 1919 - 12 - 360);
    EXPECT_EQ(p.y, 1039 - 12 - 520);

    const RECT start{500, 300, 860, 820};
    // Dragging the right edge far left stops at the minimum width; the top edge far down at the minimum height,
    // the bottom edge staying put.
    RECT r = resizedRect(start, 2, -300, 0, 320, 300, work);
    EXPECT_EQ(r.right - r.left, 320);
    EXPECT_EQ(r.left, 500);
    r = resizedRect(start, 4, 0, 400, 320, 300, work);
    EXPECT_EQ(r.bottom - r.top, 300);
    EXPECT_EQ(r.bottom, 820);
    // With the history panel (200 DIP) the minimum width grows with it.
    r = resizedRect(start, 1, 300, 0, 520, 300, work);
    EXPECT_EQ(r.right - r.left, 520);
    EXPECT_EQ(r.right, 860);
    EXPECT_EQ(resizeEdges({0, 0}, 360, 520, 1), 1 | 4);
    EXPECT_EQ(resizeEdges({359, 519}, 360, 520, 1), 2 | 8);
    EXPECT_EQ(resizeEdges({100, 100}, 360, 520, 1), 0);
}
