// The colour recogniser and the small text helpers of the clipboard panel.
#include <gtest/gtest.h>

#include <ctime>

#include "Clipboard/ClipText.h"
#include "Core/ColorText.h"

namespace {

// An empty list also sets the expected return value to false, so a row cannot ask for success
// without colours.
struct ColorCase {
    const wchar_t* text;
    std::vector<uint32_t> colors;  // 0xAABBGGRR; empty: refused
};

TEST(ColorRecogniser, ParsesListsOfColourLiterals) {
    // Hex digits run red, green, blue, then alpha: #80ff0000 has R 80, G ff, B 00, A 00 and is
    // stored as 0x0000FF80. Three bare digits are refused alone (fff) but accepted in a list (bad
    // fed). The alpha of rgba may be a fraction or a byte, so 0.5 and 128 both give 0x80.
    const ColorCase cases[] = {
        {L"#FFF", {0xFFFFFFFF}},
        {L"  #80ff0000 ", {0x0000FF80}},
        {L"#fff #000", {0xFFFFFFFF, 0xFF000000}},
        {L"#fff,#000", {}},
        {L"#12345", {}},
        {L"#", {}},
        {L"fff", {}},
        {L"123", {}},
        {L"ffffff", {0xFFFFFFFF}},
        {L"deadbeef", {0xEFBEADDE}},
        {L"bad fed", {0xFFDDAABB, 0xFFDDEEFF}},
        {L"rgb(255, 0, 0)", {0xFF0000FF}},
        {L"RGB(255,0,0)", {0xFF0000FF}},
        {L"rgb (255, 0, 0)", {}},
        {L"rgb(256, 0, 0)", {}},
        {L"rgb(1, 2, 3, 4)", {}},
        {L"rgb(1, , 3)", {}},
        {L"rgb(1, 2, 3", {}},
        {L"rgb(1.4, 2.6, 3x)", {}},
        {L"rgba(0, 0, 0, 1)", {0xFF000000}},
        {L"rgba(0, 0, 0, 0.5)", {0x80000000}},
        {L"rgba(0, 0, 0, 128)", {0x80000000}},
        {L"rgba(0, 0, 0, 300)", {}},
        {L"rgba(0, 0, 0, -1)", {}},
        {L"rgb(1,2,3)#000", {0xFF030201, 0xFF000000}},
        {L"hello", {}},
        {L"", {}},
        {L"   ", {}},
    };
    for (auto& c : cases) {
        // The 42 is there to be cleared: a refused text must leave the list empty, and an accepted
        // one must not append to old contents.
        std::vector<uint32_t> out{42};
        bool ok = parseColorList(c.text, out);
        EXPECT_EQ(ok, !c.colors.empty()) << testing::PrintToString(std::wstring(c.text));
        EXPECT_EQ(out, c.colors) << testing::PrintToString(std::wstring(c.text));
    }
}

TEST(ColorRecogniser, RgbCallAndFormatters) {
    EXPECT_TRUE(looksLikeRgbCall(L"  RGBA  (1,2,3,1)"));
    EXPECT_TRUE(looksLikeRgbCall(L"rgb("));
    EXPECT_FALSE(looksLikeRgbCall(L"#ff0000"));
    EXPECT_FALSE(looksLikeRgbCall(L"rgb"));
    EXPECT_FALSE(looksLikeRgbCall(L"rgbx(1,2,3)"));
    // The formatters take red in the higher byte, unlike the parser's result, and ignore the top
    // byte AA.
    EXPECT_EQ(formatColorHex(0xAAFF0010), L"#FF0010");
    EXPECT_EQ(formatColorRgb(0xFF0010), L"rgb(255, 0, 16)");
    // The lowest byte is alpha and stays. A tenth of 255 is a step of about 26, so 0x80 (128)
    // drops to 0x66 (102).
    EXPECT_EQ(shadeColor(0x808080FF, -0.1f), 0x666666FFu);
    EXPECT_EQ(shadeColor(0xFFFFFFFF, 0.2f), 0xFFFFFFFFu);
    // Channels move separately and stop at 255: 0x10 becomes 0x2A, 0xF0 is held at 0xFF and 0x00
    // becomes 0x1A.
    EXPECT_EQ(shadeColor(0x10F00080, 0.1f), 0x2AFF1A80u);
}

TEST(ClipText, SymbolsPreviewAndPaths) {
    EXPECT_TRUE(isSingleSymbol(L"A"));
    // A surrogate pair followed by a variation selector is four bytes of UTF-16 plus two, yet
    // still one symbol.
    EXPECT_TRUE(isSingleSymbol(L"\xD83D\xDE00\xFE0F"));
    EXPECT_FALSE(isSingleSymbol(L"AB"));
    EXPECT_FALSE(isSingleSymbol(L""));
    EXPECT_FALSE(isSingleSymbol(L"\xD83D\xDC68\x200D\xD83D\xDC69"));  // two emoji joined count as two
    EXPECT_EQ(previewText(L"a\r\nb\tc"), L"a b c");
    EXPECT_EQ(previewText(std::wstring(400, L'x')).size(), 320u);
    EXPECT_EQ(parentFolderName(L"C:\\a\\b\\c.txt"), L"b");
    EXPECT_EQ(parentFolderName(L"C:\\c.txt"), L"C:\\");
    EXPECT_EQ(parentFolderName(L""), L"");
    EXPECT_TRUE(hasPanelImageExtension(L"x.JPEG"));
    EXPECT_FALSE(hasPanelImageExtension(L"x.avif"));
    EXPECT_TRUE(hasPanelVideoExtension(L"C:\\v.M4V"));
    // A bare word without a dot has no extension, even if it spells one.
    EXPECT_FALSE(hasPanelVideoExtension(L"mp4"));
    EXPECT_EQ(formatMediaInfo(1920, 1080, 75), L"1920\u00D71080 \u00B7 01:15");
    EXPECT_EQ(formatMediaInfo(0, 0, 75), L"01:15");
    EXPECT_EQ(formatMediaInfo(1920, 1080, 0), L"1920\u00D71080");
    // One zero dimension drops the whole size, and a zero duration drops the time, so nothing
    // remains.
    EXPECT_EQ(formatMediaInfo(0, 10, 0), L"");
    EXPECT_TRUE(containsNoCase(L"Hello World", L"world"));
    EXPECT_TRUE(containsNoCase(L"x", L""));
    EXPECT_FALSE(containsNoCase(L"ab", L"abc"));
    EXPECT_FALSE(containsNoCase(L"", L"a"));
}

TEST(ClipText, DateLabelByDistance) {
    time_t nowSec = time(nullptr);
    tm local{};
    localtime_s(&local, &nowSec);
    // Noon today, the 2nd of January (or the 3rd) of this year, and a day two years ago.
    local.tm_hour = 12, local.tm_min = 5, local.tm_sec = 0;
    int64_t noon = int64_t(mktime(&local)) * 1000;
    tm other = local;
    // A tm_yday of 1 is the 2nd of January; the 3rd is then taken so that the other day is never
    // today.
    other.tm_mon = 0, other.tm_mday = local.tm_yday == 1 ? 3 : 2;
    int64_t earlier = int64_t(mktime(&other)) * 1000;
    tm old = local;
    // tm_mon counts from zero, so 4 is May and the label ends in -05-06.
    old.tm_year -= 2, old.tm_mon = 4, old.tm_mday = 6;
    int64_t oldMs = int64_t(mktime(&old)) * 1000;
    EXPECT_EQ(clipDateLabelAt(noon, noon + 1000), L"12:05");
    // The day is left unchecked because it may be 02 or 03.
    EXPECT_EQ(clipDateLabelAt(earlier, noon).substr(0, 3), L"01-");
    EXPECT_EQ(clipDateLabelAt(earlier, noon).substr(5), L" 12:05");
    EXPECT_EQ(clipDateLabelAt(oldMs, noon), std::to_wstring(old.tm_year + 1900) + L"-05-06");
    EXPECT_EQ(clipDateLabelAt(0, noon), L"");
}

TEST(ClipText, HotkeyChordNeedsExactModifiers) {
    EXPECT_TRUE(chordMatches(L"Ctrl+Shift+V", 'V', 2 | 4));
    // Alt is bit 1, and Ctrl with Shift is 2 | 4; an extra modifier held down spoils the match.
    EXPECT_FALSE(chordMatches(L"Ctrl+Shift+V", 'V', 1 | 2 | 4));
    EXPECT_FALSE(chordMatches(L"Ctrl+Shift+V", 'C', 2 | 4));
    EXPECT_TRUE(chordMatches(L"Alt+V", 'V', 1));
    EXPECT_FALSE(chordMatches(L"", 'V', 0));
    // A chord without a key matches nothing, even when its modifier fits and the key code is 0.
    EXPECT_FALSE(chordMatches(L"Alt", 0, 1));
}

}  // namespace
