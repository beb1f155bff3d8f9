// The offline engine against the stand-in runtime: line geometry, filtering, buffers, scaling and loading.
#include <cmath>

#include "OcrFixture.h"

class PpOcrRuntimeTest : public OcrFixture {
protected:
    void SetUp() override {
        OcrFixture::SetUp();
        installModels(0);
    }
    OcrResult run(int width = 1200, int height = 600) {
        std::vector<uint8_t> image = whiteImage(width, height);
        return recognizePpOcr(width, height, image.data());
    }
};

// The corners of a rectangle of length len and thickness thick centred at (cx, cy), turned by angle, listed from
// corner start and in either winding.
static void rectangleCorners(float cx, float cy, float len, float thick, float angle, int start, bool reverse,
                             float* out) {
    const float sa[4] = {-1, 1, 1, -1}, sb[4] = {-1, -1, 1, 1};
    float ux = std::cos(angle), uy = std::sin(angle);
    for (int k = 0; k < 4; ++k) {
        int i = reverse ? (start - k + 4) % 4 : (start + k) % 4;
        out[2 * k] = cx + sa[i] * len / 2 * ux - sb[i] * thick / 2 * uy;
        out[2 * k + 1] = cy + sa[i] * len / 2 * uy + sb[i] * thick / 2 * ux;
    }
}

TEST_F(PpOcrRuntimeTest, CornersInAnyOrderGiveTheSameLine) {
    installRuntime();
    const float twoDegrees = 0.0349f;
    for (float angle : {0.0f, twoDegrees, 1.5708f}) {
        SCOPED_TRACE(angle);
        std::vector<OcrLine> lines;
        for (int start = 0; start < 4; ++start)
            for (bool reverse : {false, true}) {
                resetLines();
                float corners[8];
                rectangleCorners(600, 300, 200, 20, angle, start, reverse, corners);
                addLine(corners, 0.98f, "line");
                OcrResult r = run();
                ASSERT_EQ(r.lines.size(), 1u) << r.error;
                lines.push_back(r.lines[0]);
            }
        for (const OcrLine& line : lines) {
            EXPECT_NEAR(line.x, lines[0].x, 1e-3);
            EXPECT_NEAR(line.w, lines[0].w, 1e-3);
            EXPECT_NEAR(line.angle, lines[0].angle, 1e-5);
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(line.quadX[k], lines[0].quadX[k], 1e-3);
        }
        EXPECT_EQ(lines[0].vertical, angle > 1.02f);  // a line running downwards is vertical, never skewed
        EXPECT_EQ(lines[0].rotated, angle == twoDegrees);
        if (angle == 0) {
            EXPECT_NEAR(lines[0].x, 500 - 3, 1e-3);  // not turned by pi: the box keeps its place
        }
    }
}

TEST_F(PpOcrRuntimeTest, SkewedLinesGetPaddedCornersAndSlightTiltsStayAxisAligned) {
    installRuntime();
    float corners[8];
    rectangleCorners(600, 300, 200, 20, 0.0349f, 0, false, corners);
    addLine(corners, 0.98f, "two degrees");
    rectangleCorners(600, 400, 200, 20, 0.01745f, 0, false, corners);
    addLine(corners, 0.98f, "one degree");
    OcrResult r = run();
    ASSERT_EQ(r.lines.size(), 2u) << r.error;

    const OcrLine& skewed = r.lines[0];
    EXPECT_TRUE(skewed.rotated);
    EXPECT_NEAR(skewed.angle, 0.0349f, 1e-4);
    float padded[8];
    rectangleCorners(600, 300, 200 + 6, 20 + 6, 0.0349f, 0, false, padded);  // pad = 0.15 x thickness per side
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(skewed.quadX[k], padded[2 * k], 1e-2);
        EXPECT_NEAR(skewed.quadY[k], padded[2 * k + 1], 1e-2);
    }
    EXPECT_NEAR(skewed.x, padded[6], 1e-2);  // the box holds the padded corners
    EXPECT_NEAR(skewed.x + skewed.w, padded[2], 1e-2);

    const OcrLine& slight = r.lines[1];
    EXPECT_FALSE(slight.rotated);
    EXPECT_EQ(slight.angle, 0);
    EXPECT_EQ(slight.quadX[0], 0);
}

TEST_F(PpOcrRuntimeTest, UncertainLinesAreDropped) {
    installRuntime();
    addBox(100, 100, 400, 140, 0.45f, "uncertain");
    addBox(100, 200, 400, 240, 0.5f, "kept");
    addBox(100, 300, 140, 340, 0.9f, "口");   // one square character below 0.95
    addBox(100, 400, 140, 440, 0.96f, "中");
    addBox(100, 500, 300, 520, 0.9f, "一");   // one wide character
    OcrResult r = run();
    EXPECT_EQ(r.text, L"kept\n中\n一");
}

TEST_F(PpOcrRuntimeTest, AMisreadLeadingIconIsCutAtTheGap) {
    installRuntime();
    // Line box 100..400 x 100..140: a 40 px glyph, a 30 px gap, then the text's ink.
    std::vector<uint8_t> image = whiteImage(1200, 600);
    auto ink = [&](int x0, int x1) {
        for (int y = 105; y < 135; ++y)
            for (int x = x0; x < x1; ++x) memset(&image[(size_t(y) * 1200 + x) * 4], 0, 3);
    };
    ink(100, 140);
    ink(170, 380);
    addBox(100, 100, 400, 140, 0.9f, "@ 中文字");
    addBox(100, 100, 400, 140, 0.9f, "\xE2\x80\xA2 中文字");  // a bullet is kept whatever the image shows
    addBox(100, 100, 400, 140, 0.995f, "@ 中文字");           // a confident line is kept as read
    OcrResult r = recognizePpOcr(1200, 600, image.data());
    ASSERT_EQ(r.lines.size(), 3u) << r.error;
    EXPECT_EQ(r.lines[0].text, L"中文字");
    EXPECT_FLOAT_EQ(r.lines[0].x, 170 - 6);  // the ink after the gap, padded by 0.15 x 40
    EXPECT_EQ(r.lines[1].text, L"\x2022 中文字");
    EXPECT_FLOAT_EQ(r.lines[1].x, 100 - 6);
    EXPECT_EQ(r.lines[2].text, L"@ 中文字");

    GlyphGap gap;
    std::vector<uint8_t> bgr(size_t(1200) * 600 * 3);
    for (size_t i = 0; i < size_t(1200) * 600; ++i) memcpy(&bgr[i * 3], &image[i * 4], 3);
    gap = findLeadingGlyphGap(bgr.data(), 1200, 600, 100, 100, 400, 140);
    EXPECT_TRUE(gap.found);
    EXPECT_EQ(gap.inkX, 170);
    EXPECT_EQ(gap.gapWidth, 30);
    EXPECT_EQ(gap.glyphWidth, 40);
    EXPECT_FALSE(findLeadingGlyphGap(bgr.data(), 1200, 600, 100, 100, 160, 140).found);  // gap runs to the edge
}

TEST_F(PpOcrRuntimeTest, TheLineBufferGrowsOnceForALargerResult) {
    installRuntime();
    for (int i = 0; i < 300; ++i) addBox(10, float(i), 200, float(i) + 20, 0.98f, "line");
    OcrResult r = run();
    EXPECT_EQ(r.lines.size(), 300u) << r.error;
    int32_t w, h;
    uint32_t runs;
    lastRun(&w, &h, &runs);
    EXPECT_EQ(runs, 2u);

    releasePpOcrRuntime();  // back to the engine's own capacity of 256
    setNeedBump(50);        // the repeated run asks for still more
    OcrResult over = run();
    EXPECT_EQ(over.error, L"PP-OCRv6 结果超出容量上限");
    EXPECT_TRUE(over.retryable);
}

TEST_F(PpOcrRuntimeTest, PortraitImagesRunUpscaledWithBoxesInTheCallersPixels) {
    installRuntime();
    addBox(120, 240, 360, 288, 0.98f, "portrait");  // in pixels of the 480 x 960 run
    OcrResult r = run(400, 800);
    int32_t w, h;
    uint32_t runs;
    lastRun(&w, &h, &runs);
    EXPECT_EQ(w, 480);
    EXPECT_EQ(h, 960);
    ASSERT_EQ(r.lines.size(), 1u) << r.error;
    EXPECT_NEAR(r.lines[0].x, 100 - 6, 1e-3);
    EXPECT_NEAR(r.lines[0].y, 200 - 6, 1e-3);
    EXPECT_NEAR(r.lines[0].w, 200 + 12, 1e-3);
    EXPECT_NEAR(r.lines[0].h, 40 + 12, 1e-3);

    run(800, 400);
    lastRun(&w, &h, &runs);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 400);
}

TEST_F(PpOcrRuntimeTest, LoadFailuresAreRetryable) {
    OcrResult missing = run();
    EXPECT_EQ(missing.error, L"PP-OCRv6 运行时未安装，请到「插件集成」下载");
    EXPECT_TRUE(missing.retryable);

    installRuntime(L"ppocr_double_noexport.dll");
    OcrResult mismatch = run();
    EXPECT_EQ(mismatch.error, L"lw_ppocr_c.dll 导出符号不匹配（需要 lw.PPOCR.C 1.x 的 C ABI v1）");
    EXPECT_TRUE(mismatch.retryable);
    EXPECT_EQ(mismatch.engine, 0);
}
