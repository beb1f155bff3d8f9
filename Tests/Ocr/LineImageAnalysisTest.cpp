// Measurements of recognised lines on small drawn pictures.
#include <gtest/gtest.h>

#include "LinePage.h"
#include "Ocr/LineImageAnalysis.h"

// Colours are packed as 0xRRGGBBAA. The black bar on white gives ink 0x14181CFF and the white bar
// on black gives 0xF8FBFBFF, so callers get a set dark or light tone here, not the drawn colour.
TEST(LineImageAnalysisTest, PageColoursFollowTheLineBorders) {
    struct Case {
        const char* name;
        LinePage page;
        uint32_t background, text;
    };
    // The last argument of the third page is alpha 0. Its white must not count as a page colour:
    // the result is 0xFFFFFFF2, the same as for an empty buffer.
    LinePage light(120, 40), dark(120, 40, 0, 0, 0), clear(120, 40, 255, 255, 255, 0);
    light.fill(20, 14, 60, 12, 0, 0, 0);
    dark.fill(20, 14, 60, 12, 255, 255, 255);
    std::vector<OcrLine> lines{textLine(L"abc", 10, 10, 80, 20)};
    for (const Case& c : {Case{"dark on white", light, 0xFFFFFFFF, 0x14181CFF},
                          Case{"white on black", dark, 0x000000FF, 0xF8FBFBFF},
                          Case{"transparent page", clear, 0xFFFFFFF2, 0x14181CFF}}) {
        SCOPED_TRACE(c.name);
        auto [bg, ink] = estimatePageColors(c.page.px, c.page.W, c.page.H, lines);
        EXPECT_EQ(bg, c.background);
        EXPECT_EQ(ink, c.text);
    }
    EXPECT_EQ(estimatePageColors(light.px, light.W, light.H, {}).second, 0x14181CFFu);
    EXPECT_EQ(estimatePageColors({}, 120, 40, lines).first, 0xFFFFFFF2u);
    // A 120 x 40 page needs 120 * 40 * 4 = 19200 bytes, so the buffer size has to be checked
    // before a pixel is read.
    EXPECT_EQ(estimatePageColors(std::vector<uint8_t>(100), 120, 40, lines).first, 0xFFFFFFF2u);  // short buffer
}

// The strokes fill rows 24 to 35 and the measured box starts at row 20. That makes 12 ink rows,
// the first at 24 - 20 = 4, counted from the top of the box and not of the page.
TEST(LineImageAnalysisTest, InkRowExtentMeasuresGlyphRows) {
    LinePage light(200, 60), dark(200, 60, 0, 0, 0);
    light.strokes(20, 24, 100, 12, 2, 6, 0, 0, 0);
    dark.strokes(20, 24, 100, 12, 2, 6, 255, 255, 255);
    int first = -1;
    EXPECT_EQ(inkRowExtent(light.px, 200, 60, 10, 20, 150, 20, &first), 12);
    EXPECT_EQ(first, 4);
    EXPECT_EQ(inkRowExtent(dark.px, 200, 60, 10, 20, 150, 20), 12);
    EXPECT_EQ(inkRowExtent(light.px, 200, 60, 140, 20, 40, 20), 0);  // blank
    // This box lies on the first stroke, so the 0 comes from its size and not from a lack of ink.
    EXPECT_EQ(inkRowExtent(light.px, 200, 60, 20, 24, 3, 3), 0);  // under 4 x 4
    EXPECT_EQ(strokeWidth(light.px, 200, 60, textLine(L"x", 20, 24, 3, 3)), 0);
    EXPECT_EQ(inkRowExtent({}, 200, 60, 10, 20, 150, 20), 0);
}

TEST(LineImageAnalysisTest, OnlyTallLinesWithHeavierStrokesThanTheBodyAreBold) {
    LinePage page(400, 200);
    std::vector<OcrLine> lines{textLine(L"body", 10, 10, 300, 20), textLine(L"body", 10, 40, 300, 20),
                               textLine(L"Title", 10, 80, 300, 40), textLine(L"Plain", 10, 140, 300, 40)};
    page.strokes(20, 14, 280, 12, 2, 8, 0, 0, 0);
    page.strokes(20, 44, 280, 12, 2, 8, 0, 0, 0);
    page.strokes(20, 86, 280, 28, 8, 16, 0, 0, 0);  // 8 / 40 = 0.2 against 2 / 20 for the body
    // These strokes are wider than the body's in pixels but thinner for their height: 3 / 40 =
    // 0.075 against 2 / 20 = 0.1. Comparing raw widths would wrongly mark this line.
    page.strokes(20, 146, 280, 28, 3, 10, 0, 0, 0);
    EXPECT_EQ(strokeWidth(page.px, 400, 200, lines[2]), 8);
    markBoldLines(page.px, 400, 200, lines, 1);
    EXPECT_FALSE(lines[0].bold);
    EXPECT_TRUE(lines[2].bold);
    EXPECT_FALSE(lines[3].bold);

    // The first copy already carries bold = true from the call above, so the function has to clear
    // the flag too. With no line of body height left, there is nothing to call these strokes
    // heavier than.
    std::vector<OcrLine> tallOnly{lines[2], lines[3]};
    markBoldLines(page.px, 400, 200, tallOnly, 1);
    EXPECT_FALSE(tallOnly[0].bold);
    EXPECT_FALSE(tallOnly[1].bold);
}

// What counts is how far apart the channels are. Dark blue runs from 20 to 160, a spread of 140,
// and is kept exactly; grey blue runs from 60 to 90, a spread of 30, and becomes the standard dark
// tone. White strokes on white leave no ink, which gives 0.
TEST(LineImageAnalysisTest, TextColourKeepsSaturatedInkAndSnapsGreyInk) {
    struct Case {
        const char* name;
        uint8_t page, r, g, b;
        uint32_t expected;
    };
    for (Case c : {Case{"dark blue", 255, 20, 40, 160, 0x1428A0FF}, Case{"grey blue", 255, 60, 70, 90, 0x14181CFF},
                   Case{"light grey on black", 0, 230, 232, 235, 0xF8FBFBFF}, Case{"no ink", 255, 255, 255, 255, 0}}) {
        SCOPED_TRACE(c.name);
        LinePage page(200, 40, c.page, c.page, c.page);
        page.strokes(20, 14, 160, 12, 2, 6, c.r, c.g, c.b);
        EXPECT_EQ(lineTextColor(page.px, 200, 40, textLine(L"abc", 10, 10, 180, 20)), c.expected);
    }
}

TEST(LineImageAnalysisTest, ColourRunsMarkColouredWordsOfGreyLines) {
    LinePage page(200, 40);
    page.strokes(4, 14, 90, 12, 2, 4, 40, 40, 40);
    page.strokes(100, 14, 40, 12, 2, 4, 220, 30, 30);  // the red word: columns 100 to 139
    page.strokes(150, 14, 40, 12, 2, 4, 40, 40, 40);
    OcrLine line = textLine(L"grey red grey", 0, 10, 200, 20);
    // The stale run must not survive: the call replaces the contents of the vector instead of
    // appending.
    std::vector<ColorRun> runs{{0, 1, 1}};
    ASSERT_TRUE(lineColorRuns(page.px, 200, 40, line, 0x282828FF, runs));
    ASSERT_EQ(runs.size(), 1u);
    // Bounds are fractions of the line width in steps of 1/64. The red word starts at 100 / 200 =
    // 32/64; its right edge, 140 / 200 = 44.8/64, ends up at 45/64.
    EXPECT_FLOAT_EQ(runs[0].start, 32 / 64.f);
    EXPECT_FLOAT_EQ(runs[0].end, 45 / 64.f);
    EXPECT_EQ(runs[0].colour, 0xDC1E1EFF);

    // The same pixels give no runs once the line's own colour is the red one, and the run found
    // before is cleared.
    EXPECT_FALSE(lineColorRuns(page.px, 200, 40, line, 0xDC1E1EFF, runs));  // a red line
    EXPECT_TRUE(runs.empty());
    EXPECT_FALSE(lineColorRuns(page.px, 200, 40, textLine(L"a", 0, 10, 200, 20), 0x282828FF, runs));
}

TEST(LineImageAnalysisTest, BulletGlyphNeedsAGapAndStaysLeftOfTheText) {
    // Line box at x 100, y 50, height 20: the search runs from column 60 and stops at x + 7.
    struct Case {
        const char* name;
        int dotX, dotW, textX;
        float expected;
    };
    // Text starting at x = 100 leaves columns 96 to 99 empty after the first dot, and the result
    // is the dot's left column, 90. In the fourth case the text moves to 120, so a gap exists and
    // only the dot's position past the limit can reject it.
    for (Case c : {Case{"dot with a gap", 90, 6, 100, 90}, Case{"dot touching the text", 95, 5, 100, -1},
                   Case{"capital I joined to the letters", 100, 12, 100, -1},
                   Case{"dot right of x + 0.35e", 106, 6, 120, -1}, Case{"no dot", 0, 0, 100, -1}}) {
        SCOPED_TRACE(c.name);
        LinePage page(300, 100);
        // Width 12 marks the capital I, drawn as tall as the letters (rows 52 to 67); the dots
        // cover only rows 57 to 62. Width 0 draws nothing.
        page.fill(c.dotX, c.dotW == 12 ? 52 : 57, c.dotW, c.dotW == 12 ? 16 : 6, 0, 0, 0);
        page.strokes(c.textX, 52, 100, 16, 2, 5, 0, 0, 0);
        EXPECT_EQ(findBulletGlyph(page.px, 300, 100, 100, 50, 20), c.expected);
    }
    LinePage page(300, 100);
    page.fill(90, 57, 6, 6, 0, 0, 0);
    EXPECT_EQ(findBulletGlyph(page.px, 300, 100, 100, 50, 5), -1);  // lines under 6 px
    EXPECT_EQ(findBulletGlyph({}, 300, 100, 100, 50, 20), -1);
}

// The scale of 2 doubles size and centre but not the angle. The measurements are checked for the
// refused angles as well, so they must be filled in even when valid is false.
TEST(LineImageAnalysisTest, QuadGeometryAcceptsModerateTilts) {
    struct Case {
        float deg;
        bool valid;
    };
    for (Case c : {Case{0.5f, false}, Case{10, true}, Case{-30, true}, Case{70, false}}) {
        SCOPED_TRACE(c.deg);
        QuadGeometry q = quadGeometry(tiltedLine(L"x", 200, 100, 100, 20, c.deg), 2, 2);
        EXPECT_EQ(q.valid, c.valid);
        EXPECT_NEAR(q.angleDegrees, c.deg, 0.01);
        EXPECT_NEAR(q.width, 200, 0.01);
        EXPECT_NEAR(q.height, 40, 0.01);
        EXPECT_NEAR(q.centreX, 400, 0.01);
        EXPECT_NEAR(q.centreY, 200, 0.01);
    }
    OcrLine flat = tiltedLine(L"x", 200, 100, 100, 20, 10);
    // The corners still describe a 10 degree tilt; the cleared flag alone must refuse the line.
    flat.rotated = false;
    EXPECT_FALSE(quadGeometry(flat, 1, 1).valid);
}

TEST(LineImageAnalysisTest, GroupQuadBoxSpansTheLinesInTheFirstLinesFrame) {
    float a = 10 * 3.14159265f / 180;
    // Two lines 30 px apart across the text direction.
    std::vector<OcrLine> lines{tiltedLine(L"a", 200, 100, 100, 20, 10),
                               tiltedLine(L"b", 200 - 30 * std::sin(a), 100 + 30 * std::cos(a), 100, 20, 10),
                               tiltedLine(L"c", 200, 200, 100, 20, 0.2f)};
    GroupQuadBox g = groupQuadBox(lines, 0, 2, 1, 1);
    ASSERT_TRUE(g.valid);
    EXPECT_NEAR(g.angleDegrees, 10, 0.01);
    EXPECT_NEAR(g.width, 100, 0.01);
    // The centres are 30 apart and half a line height is added at both ends: 10 + 30 + 10 = 50.
    // The group's centre therefore lies 15 from the first line's.
    EXPECT_NEAR(g.height, 50, 0.01);
    EXPECT_NEAR(g.meanLineHeight, 20, 0.01);
    EXPECT_NEAR(g.centreX, 200 - 15 * std::sin(a), 0.01);
    EXPECT_NEAR(g.centreY, 100 + 15 * std::cos(a), 0.01);
    EXPECT_FALSE(groupQuadBox(lines, 0, 3, 1, 1).valid);  // the third line is barely tilted
    EXPECT_FALSE(groupQuadBox(lines, 1, 1, 1, 1).valid);

    EXPECT_TRUE(pointInQuad(lines[0], 200, 100));
    // Turned back by 10 degrees, the offset (45, 8) becomes about (45.7, 0.1), within the half
    // size of 50 x 10.
    EXPECT_TRUE(pointInQuad(lines[0], 245, 108));
    // Here the offset (-45, 8) becomes about (-42.9, 15.7), beyond the half height of 10.
    EXPECT_FALSE(pointInQuad(lines[0], 155, 108));  // inside the bounding box, outside the tilted quad
}
