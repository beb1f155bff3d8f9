// Rendering a host's base image and shapes into pixels, and drawing shapes over any pixel buffer.
#include <gtest/gtest.h>

#include "Support/TestApp.h"
#include "Support/Pixels.h"
#include "TestShapes.h"

namespace {

// Fills its box with one colour; enough to see where and whether a shape was painted.
class FillShape : public ShapeBase {
public:
    FillShape(AnnotHost* host, D2D1_RECT_F r, D2D1_COLOR_F c) : ShapeBase(host), box(r), color(c) {}
    void paint(ID2D1DeviceContext* dc) override {
        Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> brush;
        // If the brush can't be made, nothing is painted and the pixel checks see the bare image,
        // so the failure shows there.
        if (SUCCEEDED(dc->CreateSolidColorBrush(color, &brush))) dc->FillRectangle(box, brush.Get());
    }
    bool isTransient() override { return transient; }

    // In image coordinates, not in those of the crop or the window.
    D2D1_RECT_F box;
    D2D1_COLOR_F color;
    // A plain field, so that a test can change the answer of isTransient after the shape has been
    // added to the host.
    bool transient = false;
};

constexpr int kW = 40, kH = 30;

// Every pixel tells where it is: blue = x, green = y.
std::vector<uint8_t> pattern() {
    std::vector<uint8_t> px(kW * kH * 4);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint8_t* p = &px[(y * kW + x) * 4];
            // With x up to 39 and y up to 29 the products reach 195 and 203. They fit a byte
            // without wrapping, so no two pixels are alike and a crop shifted by one pixel is
            // noticed. A larger kW or kH could break this.
            p[0] = uint8_t(x * 5);
            p[1] = uint8_t(y * 7);
            p[2] = 0x80;
            p[3] = 0xFF;
        }
    return px;
}

class RenderPixels : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Created only when no other suite has done so, since the instance is shared by the whole
        // test program.
        if (!AppContext::instance) AppContext::instance = new TestApp();
    }
    void SetUp() override {
        // The bytes are kept beside the bitmap made from them, as sourcePixel reads the expected
        // values from here.
        source = pattern();
        host.baseImage = Pixels::bitmap(source, kW, kH);
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without an
        // image.
        ASSERT_NE(host.baseImage, nullptr);
    }
    uint32_t sourcePixel(int x, int y) const { return Pixels::pixel(source, kW, x, y); }

    AnnotHost host;
    std::vector<uint8_t> source;
};

TEST_F(RenderPixels, CropsAreClippedToTheImage) {
    struct Case {
        const char* name;
        bool hasCrop;
        D2D1_RECT_F crop;
        bool ok;
        // Output pixel (0, 0) must equal image pixel (x0, y0). The size is floored from the
        // difference of the edges, not from floored edges: 15.1 - 5.2 = 9.9 gives a height of 9,
        // although 15 - 5 would be 10. Rows that expect failure leave these at zero.
        int x0, y0, w, h;
    } cases[] = {
        {"whole image", false, {}, true, 0, 0, kW, kH},
        {"inside, fractions floored", true, {10.7f, 5.2f, 20.9f, 15.1f}, true, 10, 5, 10, 9},
        // Starting left of and above the image: only the part over the image remains.
        {"over the top-left corner", true, {-5, -3, 10, 8}, true, 0, 0, 10, 8},
        {"over the bottom-right corner", true, {30, 20, 60, 50}, true, 30, 20, 10, 10},
        {"larger than the image", true, {-10, -10, 100, 100}, true, 0, 0, kW, kH},
        {"empty becomes one pixel", true, {5, 6, 5, 6}, true, 5, 6, 1, 1},
        {"right of the image", true, {50, 0, 60, 10}, false},
        {"above and left of the image", true, {-30, -30, -10, -10}, false},
        {"below the image", true, {0, kH, 10, kH + 5}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> out;
        // Starts at an impossible size, so a call that succeeds without setting it is caught.
        SIZE size{-1, -1};
        bool ok = host.renderToPixels(out, size, c.hasCrop ? &c.crop : nullptr, true);
        ASSERT_EQ(ok, c.ok);
        if (!ok) continue;
        ASSERT_EQ(size.cx, c.w);
        ASSERT_EQ(size.cy, c.h);
        ASSERT_EQ(out.size(), size_t(c.w) * c.h * 4);
        // Mismatches are counted, so a wrong crop gives one failure instead of up to 1200.
        int wrong = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) wrong += Pixels::pixel(out, c.w, x, y) != sourcePixel(c.x0 + x, c.y0 + y);
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(RenderPixels, ShapesAreDrawnInImageCoordinates) {
    draw<FillShape>(host, D2D1::RectF(12, 8, 16, 12), D2D1::ColorF(1, 0, 0, 1));
    draw<FillShape>(host, D2D1::RectF(20, 8, 24, 12), D2D1::ColorF(0, 0, 1, 1))->undone = true;
    draw<FillShape>(host, D2D1::RectF(28, 8, 32, 12), D2D1::ColorF(0, 1, 0, 1))->transient = true;
    host.zoom = 2;  // the window's zoom does not change the export
    // The crop starts at (10, 5), so image point (x, y) is found at (x - 10, y - 5) in the output:
    // (13, 9) becomes (3, 4).
    D2D1_RECT_F crop = D2D1::RectF(10, 5, 40, 30);
    std::vector<uint8_t> out;
    SIZE size{};
    ASSERT_TRUE(host.renderToPixels(out, size, &crop, true));
    ASSERT_EQ(size.cx, 30);
    EXPECT_EQ(Pixels::pixel(out, 30, 3, 4), 0xFFFF0000u);             // the red shape at (13, 9)
    EXPECT_EQ(Pixels::pixel(out, 30, 11, 4), sourcePixel(21, 9));     // undone: not drawn
    EXPECT_EQ(Pixels::pixel(out, 30, 19, 4), sourcePixel(29, 9));     // fading ink: not exported
    EXPECT_EQ(Pixels::pixel(out, 30, 1, 1), sourcePixel(11, 6));

    // The buffer still holds the red shape from the first call, so this call must overwrite it.
    ASSERT_TRUE(host.renderToPixels(out, size, &crop, false));
    EXPECT_EQ(Pixels::pixel(out, 30, 3, 4), sourcePixel(13, 9));      // without shapes: the plain image
}

TEST_F(RenderPixels, ComposeOverOtherPixels) {
    std::vector<uint8_t> other(20 * 10 * 4, 0x40), out;
    // Nothing live: the input comes back as it is, even without a device round trip.
    EXPECT_TRUE(host.composeShapesOver(other.data(), 20, 10, out));
    EXPECT_EQ(out, other);
    draw<FillShape>(host, D2D1::RectF(2, 2, 6, 6), D2D1::ColorF(1, 0, 0, 1))->undone = true;
    // Emptied so that the result of the first call can't pass for that of the second.
    out.clear();
    EXPECT_TRUE(host.composeShapesOver(other.data(), 20, 10, out));
    EXPECT_EQ(out, other);

    draw<FillShape>(host, D2D1::RectF(2, 2, 6, 6), D2D1::ColorF(1, 0, 0, 1));
    ASSERT_TRUE(host.composeShapesOver(other.data(), 20, 10, out));
    ASSERT_EQ(out.size(), other.size());
    EXPECT_EQ(Pixels::pixel(out, 20, 3, 3), 0xFFFF0000u);
    // Outside the shape the input's bytes stay as they were, its partial alpha included.
    EXPECT_EQ(Pixels::pixel(out, 20, 10, 3), 0x40404040u);

    // A live shape exists by now, so these calls can't succeed by merely handing the input back.
    EXPECT_FALSE(host.composeShapesOver(nullptr, 20, 10, out));
    EXPECT_FALSE(host.composeShapesOver(other.data(), 0, 10, out));
}

// Uses no fixture, so nothing sets the host's baseImage. The null crop asks for the whole image,
// and there is none.
TEST(RenderPixelsWithoutImage, Fails) {
    AnnotHost host;
    std::vector<uint8_t> out;
    SIZE size{};
    EXPECT_FALSE(host.renderToPixels(out, size, nullptr, true));
}

}  // namespace
