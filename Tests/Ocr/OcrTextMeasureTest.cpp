// Text measurement of the OCR result view on DirectWrite (Wine's fallback family where the UI font is missing).
#include <gtest/gtest.h>

#include "Nimb/GraphicsDevice.h"
#include "Ocr/OcrTextMeasure.h"

class OcrTextMeasureTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Nimb::GraphicsDevice::getWithoutDevice()->dwriteFactory); }
};

TEST_F(OcrTextMeasureTest, SizesScaleAndWrap) {
    float w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    ASSERT_TRUE(measureTextSize(L"Hello world", 20, 1, false, w1, h1));
    ASSERT_TRUE(measureTextSize(L"Hello world", 20, 2, false, w2, h2));
    EXPECT_NEAR(w2, 2 * w1, 0.05 * w1);
    EXPECT_NEAR(h2, 2 * h1, 0.05 * h1);
    float wb = 0, hb = 0, ws = 0, hs = 0;
    ASSERT_TRUE(measureTextSize(L"Hello world ", 20, 1, false, ws, hs));
    EXPECT_GT(ws, w1);  // trailing blanks count
    ASSERT_TRUE(measureTextSize(L"Hello world", 20, 1, true, wb, hb));
    EXPECT_GT(wb, w1) << "bold strokes take more room";

    float line = measureTextHeight(L"Hello world", 20, 1000, 1, false);
    EXPECT_NEAR(line, h1, 0.5);
    // Wrapped at the space when narrower than the text. (Wine's DirectWrite does not break inside a word that is
    // wider than the line, as Windows does with emergency breaks, so that is not checked here.)
    EXPECT_NEAR(measureTextHeight(L"Hello world", 20, w1 * 0.7f, 1, false), 2 * line, 1);

    EXPECT_EQ(measureTextHeight(L"Hello", 20, 0, 1, false), 0);
    EXPECT_EQ(measureTextHeight(L"", 20, 100, 1, false), 0);
    EXPECT_FALSE(measureTextSize(L"", 20, 1, false, w1, h1));
}

TEST_F(OcrTextMeasureTest, InkBoundsFollowTheGlyphs) {
    float capL, capT, capW, capH, xL, xT, xW, xH, dashL, dashT, dashW, dashH, layoutW, layoutH;
    ASSERT_TRUE(measureTextSize(L"H", 40, 1, false, layoutW, layoutH));
    ASSERT_TRUE(measureInkBounds(L"H", 40, 1, false, capL, capT, capW, capH));
    ASSERT_TRUE(measureInkBounds(L"x", 40, 1, false, xL, xT, xW, xH));
    ASSERT_TRUE(measureInkBounds(L"-", 40, 1, false, dashL, dashT, dashW, dashH));
    // A capital lies inside the line box, its ink a good part of the font size.
    EXPECT_GT(capT, 0);
    EXPECT_LT(capT + capH, layoutH);
    EXPECT_GT(capH, 0.5f * 40);
    EXPECT_LT(capH, 40);
    // A lower-case x starts lower and ends on the same baseline; a dash is a thin stroke in between.
    EXPECT_GT(xT, capT + 3);
    EXPECT_NEAR(xT + xH, capT + capH, 1.5);
    EXPECT_LT(dashH, 0.25f * capH);
    EXPECT_GT(dashT, capT);
    float l, t, w, h;
    EXPECT_FALSE(measureInkBounds(L" ", 40, 1, false, l, t, w, h));  // no ink
    EXPECT_FALSE(measureInkBounds(L"", 40, 1, false, l, t, w, h));
    ASSERT_TRUE(measureInkBounds(L"H", 40, 2, false, l, t, w, h));
    EXPECT_NEAR(h, 2 * capH, 0.1f * capH);
}
