// The view's per-line choices (sizes, alignment), its text rules and the line-by-line split of translations.
#include <gtest/gtest.h>

#include <cmath>

#include "LinePage.h"
#include "Ocr/OcrTextFit.h"
#include "Ocr/OcrTextRules.h"
#include "Ocr/OcrViewSizing.h"
#include "Ocr/ReflowStyle.h"
#include "Ocr/RotatedLineLayout.h"
#include "Ocr/TranslatedLineSplit.h"

// Checks the decisions that place text in the result view: bullet and script rules, font sizes,
// alignment, fitting into a box, tilted lines and reflowed text. Font sizes come from ink measured
// on a painted page, or from the box height where a line has no ink. Tests that depend on text
// width or height pass in a simple measuring function, so their expected numbers can be worked out
// by hand and need no real font.
TEST(OcrViewLayoutTest, BulletAndCjkRules) {
    struct Case {
        std::wstring text, stripped;
        wchar_t bullet;
    };
    // Blanks on both sides of a leading bullet go with it. Without a bullet the text comes back
    // whole, including its leading blanks, and the bullet is reported as 0.
    for (const Case& c : {Case{L"  \u2022\t item", L"item", 0x2022}, Case{L"\u25CF", L"", 0x25CF},
                          Case{L"  plain", L"  plain", 0}, Case{L"a \u2022 b", L"a \u2022 b", 0}}) {
        EXPECT_EQ(stripLeadingBullet(c.text), c.stripped);
        EXPECT_EQ(leadingBullet(c.text), c.bullet);
    }
    // A full-width exclamation mark is enough to count as CJK here.
    EXPECT_TRUE(containsCjk(L"abc\uFF01"));
    EXPECT_FALSE(containsCjk(L"abc\u3400"));  // extension A is not in the CJK ranges of the layout
    // The two tests differ on purpose in the checks: extension A counts as an ideograph here,
    // while containsCjk does not accept it.
    EXPECT_TRUE(hasIdeograph({textLine(L"x\u3400", 0, 0, 1, 1)}));
    EXPECT_FALSE(hasIdeograph({textLine(L"\u3042", 0, 0, 1, 1)}));  // kana alone
}

TEST(OcrViewLayoutTest, BodyLinesShareOneSizeAndTitlesKeepTheirs) {
    LinePage page(600, 260);
    page.strokes(20, 12, 200, 30, 3, 8, 0, 0, 0);  // title ink 30 rows
    // These average (14 + 15 + 13 + 14) / 4 = 14, the common size expected below.
    const int bodyInk[] = {14, 15, 13, 14};
    for (int i = 0; i < 4; ++i) page.strokes(20, 60 + 40 * i, 500, bodyInk[i], 2, 6, 0, 0, 0);
    std::vector<OcrLine> lines{textLine(L"Title", 10, 8, 220, 38)};
    for (int i = 0; i < 4; ++i) lines.push_back(textLine(L"A line of body text", 10, 56 + 40 * i, 520, 24));
    LineSizes s = chooseLineSizes(page.px, 600, 260, lines, 1, 1, 1);
    EXPECT_EQ(s.estimate[0], 30);
    EXPECT_EQ(s.common, 14);  // the mean of the body estimates
    // A body line is not set smaller than 0.68 of its box height: 0.68 x 24 = 16.32 wins over the
    // common 14.
    for (int i = 1; i < 5; ++i) EXPECT_EQ(s.size[i], std::max(14.f, 0.68f * 24)) << i;
    EXPECT_EQ(s.size[0], 30);

    // Another line on the title's row (blank: estimate 0.72 x 20) makes the title body text.
    lines.push_back(textLine(L"side", 300, 9, 100, 20));
    LineSizes withSide = chooseLineSizes(page.px, 600, 260, lines, 1, 1, 1);
    // The sum is 56 + 14.4 = 70.4, which gives 14.08. The title's own 30 is left out of the mean
    // although it now takes the common size.
    EXPECT_NEAR(withSide.common, (14 + 15 + 13 + 14 + 14.4f) / 5, 0.001);
    EXPECT_EQ(withSide.size[0], withSide.common);
    EXPECT_EQ(withSide.keptSize[0], withSide.common);
}

TEST(OcrViewLayoutTest, SmallBodyTextIsRaisedUnlessMostOfItIsSmall) {
    // No ink: each estimate is 0.72 of its box height. 12 DIPs at scale 1 are 11.52 pixels of ink.
    LinePage page(600, 200);
    struct Case {
        std::vector<float> estimates;
        float common;
    };
    // In the first case two of five lines lie below 11.52, so the mean of 11.2 is raised to it. In
    // the second, four of five are small and the mean of 52 / 5 = 10.4 stays.
    for (const Case& c : {Case{{10, 10, 12, 12, 12}, 11.52f}, Case{{10, 10, 10, 10, 12}, 10.4f}}) {
        std::vector<OcrLine> lines;
        // Dividing by 0.72 undoes the estimate, so an estimate of 10 needs a box about 13.9 high.
        for (size_t i = 0; i < c.estimates.size(); ++i)
            lines.push_back(textLine(L"some words of body", 10, 30.f * i, 500, c.estimates[i] / 0.72f));
        EXPECT_NEAR(chooseLineSizes(page.px, 600, 200, lines, 1, 1, 1).common, c.common, 0.001);
    }
}

TEST(OcrViewLayoutTest, AlignmentOfPoemsMenusAndProse) {
    auto line = [](float x, float w, float y) { return textLine(L"words", x, y, w, 20); };
    struct Case {
        const char* name;
        std::vector<OcrLine> lines;
        std::vector<int32_t> align;
    };
    // The codes are 0 for left, 1 for centre and 2 for right. All poem lines share the centre 200,
    // for example 100 + 200 / 2 and 150 + 100 / 2. The menu prices share the right edge 460, as
    // 400 + 60 and 420 + 40, while the dishes share the left edge 10. The prose also starts at 10,
    // and its short last line does not change that.
    const Case cases[] = {
        {"centred poem", {line(100, 200, 0), line(150, 100, 30), line(80, 240, 60), line(140, 120, 90)}, {1, 1, 1, 1}},
        {"menu with prices",
         {line(10, 200, 0), line(400, 60, 0), line(10, 180, 30), line(420, 40, 30)},
         {0, 2, 0, 2}},
        {"left prose with a short last line", {line(10, 480, 0), line(10, 470, 30), line(10, 120, 60)}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detectAlignment(c.lines, 1).align, c.align);
    }
    // The second argument scales the positions: the left edge 10 becomes 20.
    EXPECT_EQ(detectAlignment(cases[1].lines, 2).leftQuartile, 20);
    auto [index, sizes] = clusterValues({10, 11, 30, 12.5f, 31}, 2);
    // Clusters are numbered in order of first appearance. 12.5 is within 2 of 11 and still gets a
    // cluster of its own, so a cluster does not spread from neighbour to neighbour.
    EXPECT_EQ(index, (std::vector<int>{0, 0, 1, 2, 1}));
    EXPECT_EQ(sizes, (std::vector<int>{2, 2, 1}));
}

TEST(OcrViewLayoutTest, TranslationsSpreadOverTheSourceLines) {
    // Every character is half the font size wide.
    MeasureWidth measure = [](const std::wstring& t, float size) {
        // An empty text measures as enormously wide, so it can never pass as a piece that fits.
        return t.empty() ? 1e9f : 0.5f * size * float(t.size());
    };
    struct Case {
        const char* name;
        std::wstring text;
        std::vector<float> rooms;
        float font, minSize;
        std::vector<std::wstring> pieces;
        float lastSize;
    };
    // At size 20 a character takes 10, so a room of 100 holds ten. The nine Chinese characters
    // need one line, and the 26 letters split into 10, 10 and 6. In the last case 29 characters
    // need 290 but the rooms offer 180, so the size drops to 180 / 290 x 20 = 12.41. The first
    // line then takes nine characters, and the other twenty would need about 124 of 120, so that
    // line shrinks by another 0.92 to 11.42, still above the minimum of 11.
    const Case cases[] = {
        {"short text fills from the top", L"这是一个较短的译文", {100, 100, 100}, 20, 13, {L"这是一个较短的译文"}, 20},
        {"cut at the space", L"alpha beta gamma delta", {100, 100, 100}, 20, 11, {L"alpha beta", L" gamma ", L"delta"}, 20},
        {"no boundary near: cut at the width", L"abcdefghijklmnopqrstuvwxyz", {100, 100, 100}, 20, 11,
         {L"abcdefghij", L"klmnopqrst", L"uvwxyz"}, 20},
        {"the whole text shrinks to the lines, the last line further", L"aaaa bbbb cccc dddd eeee ffff", {60, 120},
         20, 11, {L"aaaa bbbb", L" cccc dddd eeee ffff"}, 180 / 290.f * 20 * 0.92f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto pieces = splitOverLines(c.text, c.rooms, c.font, c.minSize, 7, measure);
        ASSERT_TRUE(pieces.has_value());
        std::vector<std::wstring> texts;
        for (const LinePiece& p : *pieces) texts.push_back(p.text);
        EXPECT_EQ(texts, c.pieces);
        // Lines are used from the top without gaps, so the last piece's line index is one less
        // than the number of pieces; later rooms may stay unused.
        EXPECT_EQ(pieces->back().line, c.pieces.size() - 1);
        EXPECT_NEAR(pieces->back().size, c.lastSize, 0.01);
    }
    // Even at the minimum size of 11 the 80 characters need 80 x 5.5 = 440, more than the 200
    // available, so there is no split at all.
    EXPECT_FALSE(splitOverLines(std::wstring(80, L'x'), {100, 100}, 20, 11, 7, measure).has_value());
}

TEST(OcrViewLayoutTest, TextFitScalesToTheInkAndAlignsInTheBox) {
    struct Case {
        const char* name;
        OcrTextTarget target;
        float d, e;
        float fitScale;
        D2D1_RECT_F rect;
    };
    OcrTextTarget base;
    base.boxWidth = 100, base.boxHeight = 20, base.boxX = 10, base.boxY = 50, base.targetHeight = 20;
    // wide stays equal to base; its case differs only in the larger measured width of 110.
    OcrTextTarget tall = base, wide = base, shrink = base, vertical = base, turned = base;
    tall.targetHeight = 25, tall.align = 2;
    shrink.shrinkOnly = true;
    vertical.vertical = true, vertical.boxHeight = 60;
    turned.rotated = true, turned.angleDegrees = 90, turned.centreX = 200, turned.centreY = 300;
    // A text of 80 x 24 is centred on the box's middle row 60, hence 48 to 72. Ink of 25 in a box
    // of 20 gives the scale 0.8, so 64 x 19.2 ends at the right edge 110. A width of 110 against
    // 100 is tolerated unless shrinkOnly is set, which gives 100 / 110. Turned by 90 degrees, the
    // box runs from 250 to 350 around y 300, and left alignment starts the text at 250.
    const Case cases[] = {
        {"fits as it is", base, 80, 24, 1, {10, 48, 90, 72}},
        {"taller ink than the box: shrunk, right aligned", tall, 80, 24, 0.8f, {46, 50.4f, 110, 69.6f}},
        {"a little wider than the box is kept", wide, 110, 24, 1, {10, 48, 120, 72}},
        {"translated pieces only shrink", shrink, 110, 24, 100 / 110.f, {10, 49.0909f, 110, 70.9091f}},
        {"vertical text fits the column (offset snapped to the pixel)", vertical, 40, 90, 0.98f * 60 / 90, {9.9333f, 50.6f, 36.0667f, 109.4f}},
        {"rotated about its centre, left aligned", turned, 80, 24, 1, {188, 250, 212, 330}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OcrTextFit fit = fitOcrText(c.target, c.d, c.e, 1);
        ASSERT_TRUE(fit.applied);
        EXPECT_NEAR(fit.fitScale, c.fitScale, 1e-4);
        EXPECT_NEAR(fit.rect.left, c.rect.left, 0.01);
        EXPECT_NEAR(fit.rect.top, c.rect.top, 0.01);
        EXPECT_NEAR(fit.rect.right, c.rect.right, 0.01);
        EXPECT_NEAR(fit.rect.bottom, c.rect.bottom, 0.01);
    }
    OcrTextTarget off = base;
    // Without a target height there is nothing to scale to, so no fit is applied.
    off.targetHeight = 0;
    EXPECT_FALSE(fitOcrText(off, 80, 24, 1).applied);
}

TEST(OcrViewLayoutTest, TiltedTranslationsTakeTheRoomAlongAndBelowTheirLine) {
    // Half an em per character, 1.25 em per wrapped row.
    MeasureHeight measure = [](const std::wstring& t, float size, float width) {
        // Rounding up counts wrapped rows: 20 characters at size 18 need 180, which is one row in
        // a width of 291.2.
        return std::ceil(0.5f * size * float(t.size()) / width) * 1.25f * size;
    };
    const float a = 10 * 3.14159265f / 180, c = std::cos(a), s = std::sin(a);
    OcrLine first = tiltedLine(L"source text", 200, 100, 200, 20, 10);
    first.displayText = L"translated text here";
    // Moves the start by 26 at right angles to the tilted line, while the next line moves it by
    // 300 along the same direction. These distances are the room that the layout may use.
    OcrLine below = tiltedLine(L"next", 200 - 26 * s, 100 + 26 * c, 200, 20, 10);
    OcrLine along = tiltedLine(L"along", 200 + 300 * c, 100 + 300 * s, 200, 20, 10);

    RotatedLineLayout alone = rotatedLineLayout({first}, 0, 1, 1, 800, 600, 1, measure);
    ASSERT_TRUE(alone.valid);
    EXPECT_NEAR(alone.pad, 2.4f, 1e-4);
    // The ink estimate 0.72 x 20 = 14.4 divided by 0.8 gives a font size of 18.
    EXPECT_NEAR(alone.fontSize, 0.72f * 20 / 0.8f, 1e-3);
    EXPECT_EQ(alone.fill, 1);

    RotatedLineLayout hemmed = rotatedLineLayout({first, below, along}, 0, 1, 1, 800, 600, 1, measure);
    ASSERT_TRUE(hemmed.valid);
    EXPECT_NEAR(hemmed.availWidth, 300 - 2 * 2.4f - 4, 0.01);
    // 26 - 4.8 - 3 leaves 18.2, less than the 22.5 that one row of size 18 takes, so fill falls to
    // about 0.81.
    EXPECT_NEAR(hemmed.availHeight, 26 - 2 * 2.4f - 3, 0.01);
    EXPECT_NEAR(hemmed.fill, hemmed.availHeight / (1.25f * 18), 0.001);  // one row at that size just fits

    OcrLine cjk = first;
    // Only the source text becomes CJK and the translation stays Latin, so the smaller size of
    // 14.25 follows from the source.
    cjk.text = L"你好世界";
    EXPECT_NEAR(rotatedLineLayout({cjk}, 0, 1, 1, 800, 600, 1, measure).fontSize, 14.4f / 0.96f * 0.95f, 1e-3);
    OcrLine flat = first;
    flat.rotated = false;
    OcrLine untranslated = first;
    untranslated.displayText.clear();
    // An upright line and a line without a translation both get no tilted layout.
    EXPECT_FALSE(rotatedLineLayout({flat}, 0, 1, 1, 800, 600, 1, measure).valid);
    EXPECT_FALSE(rotatedLineLayout({untranslated}, 0, 1, 1, 800, 600, 1, measure).valid);
}

TEST(OcrViewLayoutTest, ReflowedTextUnifiesBulletsAndSizesParagraphs) {
    std::vector<OcrLine> lines{textLine(L"Big Title", 0, 0, 1, 1), textLine(L"\u2022 first item", 0, 0, 1, 1),
                               textLine(L"continued", 0, 0, 1, 1), textLine(L"\u25E6 second", 0, 0, 1, 1),
                               textLine(L"\u2022 third", 0, 0, 1, 1), textLine(L"你好", 0, 0, 1, 1)};
    int32_t blocks[] = {0, 1, 1, 2, 3, 4};
    for (size_t i = 0; i < lines.size(); ++i) lines[i].blockIndex = blocks[i];
    lines[0].bold = true;
    // The third line's ink of 13 and the 12 before it belong to one paragraph, while the ink of 2
    // on the fifth line is too small to use.
    ReflowStyle style = chooseReflowStyle(lines, {30, 12, 13, 12, 2, 12}, {1, 1, 0, 1, 2, 0}, 1);
    // Two of the three bullets are of this kind, so it wins.
    EXPECT_EQ(style.bullet, L'\u2022');
    EXPECT_NEAR(style.baseSize, 1 + 12 / 0.96f, 1e-4);  // the text holds CJK: median ink 12 / 0.96 + 1
    EXPECT_EQ(style.align, 1);
    // Both lines of paragraph 1 take the larger ink, 1 + 13 / 0.8 = 17.25. The line with ink 2
    // falls back to the base size 13.5, and the Chinese line is divided by 0.96 instead of 0.8.
    const float sizes[] = {1 + 30 / 0.8f, 1 + 13 / 0.8f, 1 + 13 / 0.8f, 1 + 12 / 0.8f, 1 + 12 / 0.96f, 1 + 12 / 0.96f};
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_NEAR(style.lineSize[i], sizes[i], 1e-4) << i;
    EXPECT_EQ(style.lineBold, (std::vector<bool>{true, false, false, false, false, false}));

    struct Case {
        std::vector<int32_t> align;
        int32_t expected;
    };
    // The most frequent alignment wins, as with three 2s in the first case. On a tie the lowest
    // code does: 0 when each occurs twice, 1 when 1 and 2 occur three times each.
    for (const Case& c : {Case{{0, 1, 2, 2, 0, 2}, 2}, Case{{0, 1, 0, 1, 2, 2}, 0}, Case{{1, 1, 1, 2, 2, 2}, 1}}) {
        EXPECT_EQ(chooseReflowStyle(lines, {}, c.align, 1).align, c.expected);
    }
    // With no ink heights the base size is 12, here even with a last argument of 2.
    EXPECT_EQ(chooseReflowStyle({textLine(L"plain", 0, 0, 1, 1)}, {}, {0}, 2).baseSize, 12);
}
