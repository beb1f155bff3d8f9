// Region effects: the pixel work of mosaic, blur and the aged-repost look, the effects rendered through a host's
// export, and the editing every region shares.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "Annot/AnnotDevice.h"
#include "Annot/ShapeArea.h"
#include "Support/TestApp.h"
#include "Nimb/GraphicsDevice.h"
#include "Support/Pixels.h"
#include "TestShapes.h"

namespace {

// Checks the region effects at three levels. The RegionPixels tests call the pixel functions on
// small hand-filled BGRA buffers, several of them with padded rows, and compare bytes. The
// RegionEffects tests share a fixture whose host holds a gradient as its base image: a shape gets
// its box and settings directly, is rebuilt, and is then painted, exported or read back. Two
// globals are touched on the way: the application context, which stays in place for later tests,
// and the patina's round trip function, which is put back. The last test follows the lifetime of
// the effects' device context.
constexpr int kW = 64, kH = 48;

// Every pixel tells where it is: blue = 4x, green = 5y.
std::vector<uint8_t> gradient() {
    // The image size keeps both ramps inside a byte: the largest values are 63 * 4 = 252 and 47 *
    // 5 = 235, so no two pixels share the same blue and green pair.
    std::vector<uint8_t> px(kW * kH * 4);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint8_t* p = &px[(y * kW + x) * 4];
            p[0] = uint8_t(x * 4);
            p[1] = uint8_t(y * 5);
            p[2] = 0x80;
            p[3] = 0xFF;
        }
    return px;
}

// Fills its box with one colour.
class FillShape : public ShapeBase {
public:
    FillShape(AnnotHost* host, D2D1_RECT_F r, D2D1_COLOR_F c) : ShapeBase(host), box(r), color(c) {}
    void paint(ID2D1DeviceContext* dc) override {
        Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> brush;
        // The brush is made anew on each paint because a Direct2D brush belongs to the resources
        // of its context, and a shape may be painted through different ones. If it cannot be made,
        // nothing is drawn.
        if (SUCCEEDED(dc->CreateSolidColorBrush(color, &brush))) dc->FillRectangle(box, brush.Get());
    }
    D2D1_RECT_F box;
    D2D1_COLOR_F color;
};

class RegionEffects : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Created once and left in place, so an instance set by another suite in the same process
        // is reused rather than replaced.
        if (!AppContext::instance) AppContext::instance = new TestApp();
    }
    void SetUp() override {
        source = gradient();
        host.width = kW;
        host.height = kH;
        host.baseImage = Pixels::bitmap(source, kW, kH);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can rely on
        // the base image.
        ASSERT_NE(host.baseImage, nullptr);
        host.ensureAnnotation();
    }
    // Renders the host's image with its shapes and returns tightly packed BGRA rows. A failed
    // render is recorded as a test failure but does not end the test, since a function with a
    // return value cannot use ASSERT.
    std::vector<uint8_t> exported() {
        std::vector<uint8_t> out;
        SIZE size{};
        EXPECT_TRUE(host.renderToPixels(out, size, nullptr, true));
        return out;
    }
    // Adds a mosaic without going through a mouse drag. The box is written straight into the
    // field, so the handles and the effect bitmap have to be brought up to date by hand
    // afterwards; the rebuild comes last because it works from the strength, blur and box set
    // before it.
    ShapeMosaic* mosaic(D2D1_RECT_F box, float strength, bool blur = false) {
        ShapeMosaic* m = draw<ShapeMosaic>(host);
        m->strength = strength;
        m->blur = blur;
        m->box = box;
        m->updateHandles();
        m->rebuildEffect();
        return m;
    }
    // Reads a device bitmap back by drawing it at its own pixel size into a CPU-readable render,
    // so one bitmap pixel becomes one output pixel.
    static std::vector<uint8_t> bitmapPixels(ID2D1Bitmap* bitmap) {
        D2D1_SIZE_U s = bitmap->GetPixelSize();
        return Pixels::render(int(s.width), int(s.height), [&](ID2D1DeviceContext* dc) {
            dc->DrawBitmap(bitmap, D2D1::RectF(0, 0, float(s.width), float(s.height)));
        });
    }

    AnnotHost host;
    std::vector<uint8_t> source;
};

TEST(RegionPixels, PixelateAveragesBlocksFromTheTopLeftWithSmallerEdgeBlocks) {
    // 5 x 3 pixels in rows of 24 bytes (4 padding bytes that must stay): blocks of 4 give a 4 x 3 and a 1 x 3 block.
    const uint32_t pitch = 24;
    // Filled with 0xEE first, so that a write into the padding of a row shows up later.
    std::vector<uint8_t> px(pitch * 3, 0xEE);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            uint8_t* p = &px[y * pitch + x * 4];
            p[0] = uint8_t(10 * x + y);
            p[1] = uint8_t(x * 61);  // 0, 61, 122, 183: the mean 91.5 is truncated
            p[2] = 7;
            p[3] = 255;
        }
    pixelateBgra(px.data(), pitch, 5, 3, 4);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            const uint8_t* p = &px[y * pitch + x * 4];
            // The large block covers x 0 to 3 and y 0 to 2: the mean of 10x is 15 and the mean of
            // y is 1, together 16.
            EXPECT_EQ(p[0], 16);
            EXPECT_EQ(p[1], 91);
            EXPECT_EQ(p[2], 7);
            EXPECT_EQ(p[3], 255);
        }
        // Byte 16 is the blue of the pixel at x = 4, whose block is one wide and three high (40,
        // 41, 42). Byte 20 is the first padding byte.
        EXPECT_EQ(px[y * pitch + 16], 41);  // the one-pixel block keeps its mean: 40 + 1
        EXPECT_EQ(px[y * pitch + 20], 0xEE);
    }
    // A block size of 0, a null buffer and a width of 0 must each return without touching
    // anything.
    std::vector<uint8_t> before = px;
    pixelateBgra(px.data(), pitch, 5, 3, 0);
    pixelateBgra(nullptr, pitch, 5, 3, 4);
    pixelateBgra(px.data(), pitch, 0, 3, 4);
    EXPECT_EQ(px, before);
}

TEST(RegionPixels, BoxBlurSpreadsSymmetricallyAndCapsItsRadius) {
    const int n = 61, c = 30;
    // A black opaque image with one white pixel in the middle; whatever is not black after the
    // blur came from that pixel, which makes reach and symmetry easy to read.
    auto impulse = [&] {
        std::vector<uint8_t> px(n * n * 4, 0);
        for (int i = 0; i < n * n; ++i) px[i * 4 + 3] = 255;
        std::fill_n(&px[(c * n + c) * 4], 3, uint8_t(255));
        return px;
    };
    std::vector<uint8_t> px = impulse();
    boxBlurBgra(px.data(), n * 4, n, n, 2);
    // Reads only the blue byte, which is enough because the three colour channels start out equal.
    auto at = [&](const std::vector<uint8_t>& p, int x, int y) { return p[(y * n + x) * 4]; };
    EXPECT_LT(at(px, c, c), 255);
    EXPECT_GT(at(px, c, c), 0);
    // The first check compares left with right, the second vertical with horizontal, so an offset
    // in either pass or a difference between the two passes would show.
    EXPECT_EQ(at(px, c + 3, c), at(px, c - 3, c));
    EXPECT_EQ(at(px, c, c + 2), at(px, c + 2, c));
    EXPECT_EQ(at(px, c + 5, c), 0);  // two passes of radius 2 reach 4 pixels
    for (int i = 0; i < n * n; ++i) ASSERT_EQ(px[i * 4 + 3], 255);

    // Radii above 24 act as 24; a flat image, a null buffer and radius 0 change nothing.
    std::vector<uint8_t> a = impulse(), b = impulse();
    boxBlurBgra(a.data(), n * 4, n, n, 24);
    boxBlurBgra(b.data(), n * 4, n, n, 40);
    EXPECT_EQ(a, b);
    // Alpha is 77 here as well, so the whole buffer is one value and can be compared byte for
    // byte.
    std::vector<uint8_t> flat(16 * 16 * 4, 77), copy = flat;
    boxBlurBgra(flat.data(), 64, 16, 16, 5);
    EXPECT_EQ(flat, copy);
    boxBlurBgra(flat.data(), 64, 16, 16, 0);
    boxBlurBgra(nullptr, 64, 16, 16, 3);
    EXPECT_EQ(flat, copy);
}

// Target pixel i reads the source at (i + 0.5) * sw / tw - 0.5, clamped to the ends. Going from 2
// to 4 pixels gives -0.25, 0.25, 0.75 and 1.25, hence 0, 25, 75 and 100. Going from 4 to 2 gives
// 0.5 and 2.5, halfway between neighbours, hence 5 and 150. At equal width the positions hit the
// centres and the values stay.
TEST(RegionPixels, BilinearResizeSamplesPixelCentres) {
    struct Case {
        std::vector<uint8_t> in;
        uint32_t tw;
        std::vector<uint8_t> out;
    } cases[] = {
        {{0, 100}, 4, {0, 25, 75, 100}},
        {{0, 10, 100, 200}, 2, {5, 150}},
        {{40, 80}, 2, {40, 80}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> in, out(c.tw * 4, 1);
        for (uint8_t v : c.in) in.insert(in.end(), {v, v, v, 255});
        resizeBilinear(in.data(), uint32_t(in.size()), uint32_t(c.in.size()), 1, out.data(), c.tw * 4, c.tw, 1);
        for (uint32_t i = 0; i < c.tw; ++i) {
            EXPECT_EQ(out[i * 4], c.out[i]) << i;
            EXPECT_EQ(out[i * 4 + 3], 255);
        }
    }
}

TEST(RegionPixels, GreenShiftDriftsGreyTowardsGreenAndKeepsAlpha) {
    uint8_t grey[4] = {128, 128, 128, 99};
    greenShiftPixels(grey, 4, 1, 1, 0.58f);
    EXPECT_EQ(grey[0], 127);
    EXPECT_EQ(grey[1], 128);
    EXPECT_EQ(grey[2], 127);
    EXPECT_EQ(grey[3], 99);
    // One pass moves grey by a single step only; the repeats show that the drift adds up over
    // passes instead of being lost to rounding.
    for (int i = 0; i < 20; ++i) greenShiftPixels(grey, 4, 1, 1, 0.58f);
    EXPECT_GE(grey[1] - grey[2], 5);
    EXPECT_GE(grey[1] - grey[0], 5);
    uint8_t kept[4] = {10, 200, 30, 255};
    greenShiftPixels(kept, 4, 1, 1, -1);  // clamped to 0: nothing moves
    EXPECT_EQ(kept[0], 10);
    EXPECT_EQ(kept[2], 30);
    // Colours at the ends of every channel, where the converted colour is clamped (blue, green, red).
    struct Case {
        float amount;
        uint8_t in[3], out[3];
    } cases[] = {{0.58f, {0, 0, 255}, {0, 0, 254}},      {0.58f, {255, 0, 0}, {253, 0, 0}},
                 {0.58f, {255, 255, 255}, {254, 255, 254}}, {0.58f, {10, 200, 30}, {8, 200, 29}},
                 {1.0f, {0, 0, 0}, {0, 1, 0}},            {1.0f, {0, 0, 255}, {0, 1, 252}},
                 {1.0f, {250, 5, 240}, {248, 6, 237}},    {1.0f, {255, 0, 255}, {252, 1, 252}}};
    // A row of nine: eight are worked on together, the ninth alone.
    for (const Case& c : cases) {
        uint8_t px[9 * 4];
        for (int i = 0; i < 9; ++i) {
            std::memcpy(px + 4 * i, c.in, 3);
            // Each pixel gets its own alpha, 0 to 56 in steps of 7, so an alpha that was changed
            // or moved to a neighbour within the group of eight would be noticed.
            px[4 * i + 3] = uint8_t(7 * i);
        }
        greenShiftPixels(px, sizeof px, 9, 1, c.amount);
        for (int i = 0; i < 9; ++i) {
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(px[4 * i + k], c.out[k])
                    << int(c.in[0]) << "," << int(c.in[1]) << "," << int(c.in[2]) << " pixel " << i << " channel " << k;
            EXPECT_EQ(px[4 * i + 3], 7 * i);
        }
    }
}

TEST(RegionPixels, RepostStampWritesItsTextAndShadowAndKeepsTheRest) {
    // The pitch is 652 bytes, 640 for the pixels and 12 of padding, so rows must be addressed by
    // the pitch and not by the width.
    const uint32_t w = 160, h = 90, pitch = w * 4 + 12;
    for (int placement = 0; placement < 3; ++placement) {
        SCOPED_TRACE(placement);
        std::vector<uint8_t> px(size_t(pitch) * h, 0x5A);  // the padding after each row stays 0x5A
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) std::memcpy(&px[y * pitch + x * 4], "\x80\x80\x80\xFF", 4);
        std::vector<uint8_t> again = px;
        // Two states from the same seed: both buffers must come out identical, which shows that
        // the stamp depends on nothing but its arguments.
        uint32_t state = patinaSeed(), same = patinaSeed();
        stampRepostText(px.data(), pitch, w, h, placement, 40, state);
        stampRepostText(again.data(), pitch, w, h, placement, 40, same);
        EXPECT_EQ(px, again);
        int light = 0, dark = 0;
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t* p = &px[y * pitch + x * 4];
                ASSERT_EQ(p[3], 0xFF) << x << "," << y;
                // The background is 0x80, between the two limits, so a pixel counted as light or
                // dark can only come from the stamp: light for the text, dark for its shadow.
                light += p[0] > 0xC0 && p[1] > 0xC0 && p[2] > 0xC0;
                dark += p[0] < 0x40 && p[1] < 0x40 && p[2] < 0x40;
            }
            for (uint32_t i = w * 4; i < pitch; ++i) ASSERT_EQ(px[y * pitch + i], 0x5A) << y;
        }
        EXPECT_GT(light, 20);
        EXPECT_GT(dark, 5);
    }
}

TEST(RegionPixels, PatinaRandomNumbersReachBothEndsAndRepeat) {
    uint32_t state = patinaSeed();
    std::set<int> seen;
    // The set must hold exactly the five values: a missing end would make it smaller, and a number
    // outside the range would make it larger.
    for (int i = 0; i < 2000; ++i) seen.insert(patinaRandInt(state, -2, 2));
    EXPECT_EQ(seen, (std::set<int>{-2, -1, 0, 1, 2}));

    uint32_t a = patinaSeed(), b = patinaSeed();
    for (int i = 0; i < 50; ++i) {
        std::wstring handle = fakeRepostHandle(a);
        // Both states advance in step, so the two sequences of handles stay equal over all fifty
        // calls and not just for the first.
        EXPECT_EQ(handle, fakeRepostHandle(b));
        ASSERT_GT(handle.size(), 2u);
        EXPECT_EQ(handle[0], L'@');
    }
}

TEST(RegionPixels, JpegRoundTripKeepsTheImageCloseAndRejectsNothingToEncode) {
    const uint32_t w = 32, h = 16, pitch = w * 4 + 8;
    std::vector<uint8_t> px(pitch * h, 0x5A);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &px[y * pitch + x * 4];
            // Smooth ramps up to 248 in blue and 240 in green, with constant red. JPEG is lossy,
            // so the colours are held to a tolerance of 24 per channel rather than to equality.
            p[0] = uint8_t(x * 8);
            p[1] = uint8_t(y * 16);
            p[2] = 100;
            p[3] = 255;
        }
    std::vector<uint8_t> before = px;
    ASSERT_TRUE(jpegRoundTrip(px.data(), pitch, w, h, 90));
    int worst = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(px[y * pitch + x * 4 + c] - before[y * pitch + x * 4 + c]));
    EXPECT_LE(worst, 24);
    EXPECT_EQ(px[w * 4], 0x5A);  // the padding after the row is left alone
    std::vector<uint8_t> copy = px;
    // Zero width and a null buffer are reported as failure, and the buffer stays as it was.
    EXPECT_FALSE(jpegRoundTrip(px.data(), pitch, 0, h, 90));
    EXPECT_FALSE(jpegRoundTrip(nullptr, pitch, w, h, 90));
    EXPECT_EQ(px, copy);
}

// The strength is divided by the display scale, so 60 at scale 2 gives the same block and radius
// as 30 at scale 1. Strengths above 100 act as 100, and at strength 0 a block of 4 and a radius of
// 1 remain.
TEST_F(RegionEffects, MosaicParametersFollowTheStrengthAndDpi) {
    struct Case {
        float strength, dpi;
        int block, radius;
    } cases[] = {{30, 1, 8, 4}, {100, 1, 28, 13}, {0, 1, 4, 1}, {60, 2, 8, 4}, {500, 1, 28, 13}, {14, 1, 4, 2}};
    for (const Case& c : cases) {
        host.scale = c.dpi;
        ShapeMosaic m(&host);
        m.strength = c.strength;
        EXPECT_EQ(m.blockSize(), c.block) << c.strength << " at " << c.dpi;
        EXPECT_EQ(m.blurRadius(), c.radius) << c.strength << " at " << c.dpi;
    }
}

TEST_F(RegionEffects, MosaicExportShowsBlocksAlignedToTheEffectAndClippedToTheImage) {
    // Partly outside the image: the effect covers (22, 12)-(64, 48), blocks of 8 from there, 2 x 4 at the corner.
    ShapeMosaic* m = mosaic(D2D1::RectF(30, 20, 70, 55), 30);
    ASSERT_NE(m->effectBitmap, nullptr);
    // The effect starts one block of 8 before the box, at 30 - 8 = 22 and 20 - 8 = 12, and ends at
    // the image's edge because the box reaches beyond it.
    EXPECT_EQ(m->effectRect.left, 22);
    EXPECT_EQ(m->effectRect.top, 12);
    EXPECT_EQ(m->effectRect.right, kW);
    EXPECT_EQ(m->effectRect.bottom, kH);
    std::vector<uint8_t> out = exported();
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint32_t got = Pixels::pixel(out, kW, x, y);
            // The effect bitmap also covers the strip from (22, 12) to the box, but that strip
            // must not be visible: outside the box the source shows unchanged. Right and bottom
            // need no test, as the box passes both edges of the image.
            if (x < 30 || y < 20) {
                wrong += got != Pixels::pixel(source, kW, x, y);
                continue;
            }
            // Finds the block a pixel belongs to, counted from the effect's corner and not from
            // the image's. For (63, 47) the block starts at 22 + 40 = 62 and 12 + 32 = 44 and is
            // cut to 2 x 4 pixels; its blue mean is 250 and its green mean 227.5, truncated to
            // 227.
            int bx = 22 + (x - 22) / 8 * 8, by = 12 + (y - 12) / 8 * 8;
            int bw = std::min(8, kW - bx), bh = std::min(8, kH - by);
            uint32_t sum[3] = {0, 0, 0};
            for (int j = by; j < by + bh; ++j)
                for (int i = bx; i < bx + bw; ++i)
                    for (int c = 0; c < 3; ++c) sum[c] += source[(j * kW + i) * 4 + c];
            uint32_t expected = 0xFF000000u;
            for (int c = 0; c < 3; ++c) expected |= (sum[c] / (bw * bh)) << (8 * c);
            wrong += got != expected;
        }
    EXPECT_EQ(wrong, 0);

    // Wholly outside: nothing is built or drawn.
    m->undone = true;
    ShapeMosaic* away = mosaic(D2D1::RectF(100, 100, 140, 140), 30);
    EXPECT_EQ(away->effectBitmap, nullptr);
    EXPECT_EQ(exported(), source);
}

TEST_F(RegionEffects, MosaicTakesInShapesBelowItOnly) {
    draw<FillShape>(host, D2D1::RectF(8, 8, 12, 12), D2D1::ColorF(1, 0, 0, 1));
    mosaic(D2D1::RectF(8, 8, 40, 40), 30, false);  // effect from (0, 0): the red square lies in block (8, 8)-(16, 16)
    draw<FillShape>(host, D2D1::RectF(28, 28, 32, 32), D2D1::ColorF(1, 0, 0, 1));
    std::vector<uint8_t> out = exported();
    uint32_t below = Pixels::pixel(out, kW, 9, 9);
    EXPECT_EQ(below, Pixels::pixel(out, kW, 15, 15));  // the square is averaged into its block
    EXPECT_NE(below, 0xFFFF0000u);
    // The square fills 16 of the block's 64 pixels, and the gradient's red is 128: (16 * 255 + 48
    // * 128) / 64 is about 159, clearly above 0x80.
    EXPECT_GT((below >> 16) & 0xFF, 0x80u);  // ... and reddens it
    EXPECT_EQ(Pixels::pixel(out, kW, 29, 29), 0xFFFF0000u);  // drawn after the mosaic: sharp
    // Both pixels lie in the block (24, 24)-(32, 32), so they have one colour right up to the edge
    // of the later square at 28.
    EXPECT_EQ(Pixels::pixel(out, kW, 27, 27), Pixels::pixel(out, kW, 24, 24));
}

TEST_F(RegionEffects, BlurSmoothsAndASelectedMosaicBeingDraggedShowsTheAccent) {
    ShapeMosaic* m = mosaic(D2D1::RectF(10, 10, 50, 40), 30, true);
    std::vector<uint8_t> out = exported();
    // A linear ramp keeps its values under a box blur away from the edges; a step does not.
    EXPECT_TRUE(Pixels::close(Pixels::pixel(out, kW, 30, 25), Pixels::pixel(source, kW, 30, 25), 2));

    host.selected = m;
    // Handle 8 is the body of the box, so the drag moves the whole mosaic. While it lasts the
    // effect is dropped and a flat accent fill stands in; ending the drag builds the effect again
    // for the new place.
    m->activeHandle = 8;
    m->dragBegin(30, 25);
    m->dragMove(31, 25);
    EXPECT_EQ(m->effectBrush, nullptr);
    std::vector<uint8_t> shown = Pixels::render(kW, kH, [&](ID2D1DeviceContext* dc) { host.paintShapes(dc, true, false); });
    // Accent (0.2039, 0.7804, 0.3490) at alpha 0.35 over transparent, premultiplied.
    EXPECT_TRUE(Pixels::close(Pixels::pixel(shown, kW, 30, 25), 0x59124620u, 2)) << std::hex << Pixels::pixel(shown, kW, 30, 25);
    m->dragEnd(31, 25);
    EXPECT_NE(m->effectBrush, nullptr);
}

TEST_F(RegionEffects, RegionEditing) {
    ShapeHighlight* h = draw<ShapeHighlight>(host);
    h->box = D2D1::RectF(20, 20, 120, 100);
    h->updateHandles();
    float s = h->dpi();
    // Looks the position up from the current box at each call. The inset is scaled with the dpi,
    // while the expected radii below come from the drag distance alone.
    auto handleAt = [&](int handle) { return radiusHandlePos(handle, h->box, 14 * s); };
    // Plays a full mouse gesture on a radius handle. The hit test comes first because it sets
    // activeHandle, which tells the drag what to change; a distance of 0 amounts to a click.
    auto radiusDrag = [&](int handle, float d) {
        D2D1_POINT_2F p = handleAt(handle);
        h->hitTest(p.x, p.y);
        EXPECT_EQ(h->activeHandle, handle);
        h->dragBegin(p.x, p.y);
        h->dragMove(p.x + d, p.y + d);
        h->dragEnd(p.x + d, p.y + d);
    };

    // Grabbed anywhere inside its box, though nothing is painted there.
    h->hitTest(70, 60);
    EXPECT_EQ(h->activeHandle, 8);
    h->hitTest(300, 300);
    EXPECT_EQ(h->activeHandle, -1);

    // A radius drag changes all four corners...
    host.selected = h;
    radiusDrag(10, 10);
    // A diagonal drag of (10, 10) has length 10 * sqrt(2) = 14.142, and that becomes the radius of
    // all four corners.
    for (float r : h->radii) EXPECT_NEAR(r, 14.142f, 0.01f);
    // ... unless that corner was selected first by a click on its handle.
    radiusDrag(11, 0);
    // selectedCorner counts from 1: handle 11 belongs to radii[1], the top right corner, and is
    // stored as 2.
    EXPECT_EQ(h->corners.selectedCorner, 2);
    D2D1_POINT_2F p = handleAt(11);
    h->hitTest(p.x, p.y);
    h->dragBegin(p.x, p.y);
    // From the top right corner, left and down points inwards, so the radius grows by 6 * sqrt(2)
    // = 8.485 on top of the 14.142 it had. The other corners keep theirs.
    h->dragMove(p.x - 6, p.y + 6);
    h->dragEnd(p.x - 6, p.y + 6);
    EXPECT_NEAR(h->radii[1], 14.142f + 8.485f, 0.02f);
    EXPECT_NEAR(h->radii[0], 14.142f, 0.01f);
    EXPECT_NEAR(h->radii[2], 14.142f, 0.01f);

    // An elliptic highlight has no radius handles.
    h->ellipse = true;
    p = handleAt(10);
    h->hitTest(p.x, p.y);
    // Another handle may still be hit at this spot; only the radius handles 10 to 13 are ruled
    // out.
    EXPECT_FALSE(h->activeHandle >= 10 && h->activeHandle <= 13);
    h->ellipse = false;

    // Restoring 5 to 8 floats keeps the radii; 9 floats bring them.
    float kept[4];
    std::copy(h->radii, h->radii + 4, kept);
    // The state is left, top, right, bottom, angle and then four radii. A list that ends within
    // the radii still restores box and angle but leaves the radii alone instead of taking some of
    // them.
    for (size_t n = 5; n <= 8; ++n) {
        std::vector<float> state = {1, 2, 50, 60, 0.5f, 3, 3, 3, 3};
        state.resize(n);
        h->restoreState(state);
        EXPECT_EQ(h->box.right, 50);
        EXPECT_FLOAT_EQ(h->angle, 0.5f);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(h->radii[i], kept[i]) << n;
    }
    h->restoreState({1, 2, 50, 60, 0.5f, 3, 3, 3, 3});
    EXPECT_EQ(h->radii[3], 3);
    // Four floats are too few for a box and an angle, so the call changes nothing and left stays
    // at the 1 restored before.
    h->restoreState({9, 9, 9, 9});
    EXPECT_EQ(h->box.left, 1);
}

// Globals, because failingRoundTrip has to have the same signature as jpegRoundTrip and so has no
// parameter to carry its limit and its count.
int failAfter = -1, roundTrips = 0;
bool failingRoundTrip(uint8_t* px, uint32_t pitch, uint32_t w, uint32_t h, int q) {
    // With failAfter at 2 the first two calls go through to the real encoder and the third fails;
    // with 0 the very first one fails.
    if (++roundTrips > failAfter) return false;
    return jpegRoundTrip(px, pitch, w, h, q);
}

TEST_F(RegionEffects, PatinaGenerationsRepeatabilityAndFailures) {
    struct Case {
        int strength, generations;
    } cases[] = {{0, 1}, {-5, 1}, {4, 2}, {50, 23}, {100, 40}, {300, 40}};
    // Strengths below 0 act as 0 and those above 100 as 100; even at strength 0 one generation is
    // run.
    for (const Case& c : cases) EXPECT_EQ(ShapePatina::generations(c.strength), c.generations) << c.strength;

    ShapePatina patina(&host);
    patina.box = D2D1::RectF(0, 0, kW, kH);
    patina.strength = 100;
    patina.rebuild();
    ASSERT_NE(patina.result, nullptr);
    EXPECT_EQ(patina.lastGenerations, 40);
    std::vector<uint8_t> first = bitmapPixels(patina.result.Get());
    // A second rebuild with the same settings must give the same pixels, so the random parts of
    // the look may not change from one rebuild to the next.
    patina.rebuild();
    EXPECT_EQ(bitmapPixels(patina.result.Get()), first);
    EXPECT_NE(first, source);

    // A failing round trip ends the generations and keeps what the earlier ones made.
    patina.greenTint = patina.stamp = false;
    patina.strength = 4;
    patina.rebuild();
    std::vector<uint8_t> two = bitmapPixels(patina.result.Get());
    patinaRoundTrip = failingRoundTrip;
    failAfter = 2;
    roundTrips = 0;
    patina.strength = 100;
    patina.rebuild();
    EXPECT_EQ(patina.lastGenerations, 2);
    ASSERT_NE(patina.result, nullptr);
    EXPECT_EQ(bitmapPixels(patina.result.Get()), two);
    failAfter = 0;
    patina.rebuild();
    // Even with no generation completed there is a result to paint.
    EXPECT_EQ(patina.lastGenerations, 0);
    EXPECT_NE(patina.result, nullptr);
    // The round trip function is global, so later tests would keep failing their encodes if it
    // were not put back.
    patinaRoundTrip = jpegRoundTrip;
}

// Keeps its base image's pixels on the CPU as well, as the capture window keeps the frozen screen.
class KeptPixelsHost : public AnnotHost {
public:
    std::vector<uint8_t> kept;
    // The rows are tightly packed, kW * 4 bytes each, as gradient() makes them. The pointer holds
    // only while the vector is not resized or reassigned.
    const uint8_t* baseBitmapPixels() override { return kept.data(); }
};

TEST_F(RegionEffects, PatinaOverKeptPixelsMatchesTheDevicesRendering) {
    KeptPixelsHost keeping;
    keeping.width = kW;
    keeping.height = kH;
    keeping.kept = source;
    keeping.baseImage = host.baseImage;
    keeping.ensureAnnotation();
    // Builds the same patina twice, once over pixels rendered by the device and once over the
    // host's kept pixels, and demands equal results. The ASSERT leaves only this lambda, so the
    // remaining boxes are still tried.
    auto both = [&](const D2D1_RECT_F& box) {
        ShapePatina drawn(&host), copied(&keeping);
        drawn.box = copied.box = box;
        drawn.strength = copied.strength = 30;
        drawn.rebuild();
        copied.rebuild();
        ASSERT_TRUE(drawn.result && copied.result);
        EXPECT_EQ(bitmapPixels(copied.result.Get()), bitmapPixels(drawn.result.Get()));
    };
    // Inside, the whole image, and areas reaching past its edges (white there).
    const D2D1_RECT_F boxes[] = {D2D1::RectF(5, 7, 40, 30), D2D1::RectF(0, 0, kW, kH), D2D1::RectF(40, 30, 90, 70),
                                 D2D1::RectF(-10, -6, 20, 20)};
    for (const D2D1_RECT_F& box : boxes) {
        SCOPED_TRACE(testing::Message() << box.left << "," << box.top);
        both(box);
    }
    // A shape below the area is drawn by the device; the kept pixels alone would leave it out.
    const D2D1_COLOR_F red = D2D1::ColorF(1, 0, 0, 1);
    // Each host gets its own copy of the square, since a store owns its shapes and a shape is tied
    // to one host.
    host.shapeStore->append(std::make_unique<FillShape>(&host, D2D1::RectF(10, 10, 30, 30), red));
    keeping.shapeStore->append(std::make_unique<FillShape>(&keeping, D2D1::RectF(10, 10, 30, 30), red));
    both(D2D1::RectF(5, 7, 40, 30));
}

TEST_F(RegionEffects, PatinaFallsBackToGreyWithoutPixelsToWorkOn) {
    AnnotHost bare;
    bare.width = kW;
    bare.height = kH;
    bare.ensureAnnotation();
    struct Case {
        // Three ways to have nothing to work on: a box one pixel wide, a box one pixel high, and a
        // host without a base image. Pixel (10, 10) lies inside all three boxes, so one check
        // serves them all.
        AnnotHost* host;
        D2D1_RECT_F box;
    } cases[] = {{&host, D2D1::RectF(10, 10, 11, 40)}, {&host, D2D1::RectF(10, 10, 40, 11)},
                 {&bare, D2D1::RectF(0, 0, 40, 40)}};
    for (const Case& c : cases) {
        ShapePatina patina(c.host);
        patina.box = c.box;
        patina.rebuild();
        EXPECT_EQ(patina.result, nullptr);
        std::vector<uint8_t> px = Pixels::render(kW, kH, [&](ID2D1DeviceContext* dc) { patina.paint(dc); });
        // (0.2, 0.2, 0.2) at alpha 0.25, premultiplied.
        EXPECT_TRUE(Pixels::close(Pixels::pixel(px, kW, 10, 10), 0x400D0D0Du, 2));
    }
}

}  // namespace

namespace {

// The effects' own device context belongs to the graphics device: once the device is released, nothing of it
// keeps the Direct3D device (and the renderer's memory) alive.
TEST(EffectContext, GoesWithTheGraphicsDevice) {
    // Starts from a released device, so that the contexts and references looked at below were all
    // made within this test.
    Nimb::GraphicsDevice::release();
    ID2D1DeviceContext* dc = effectContext();
    ASSERT_NE(dc, nullptr);
    EXPECT_NE(dc, annotContext()) << "effects draw on a context of their own";
    Microsoft::WRL::ComPtr<ID3D11Device> d3d = Nimb::GraphicsDevice::instance()->d3dDevice;
    ASSERT_TRUE(d3d);
    Nimb::GraphicsDevice::release();
    // Reset returns the number of references left after dropping this one. Zero means that the
    // test held the last one, so neither the effects' context nor anything else still refers to
    // the device. The raw pointer dc holds no reference and must not be used after the release.
    EXPECT_EQ(d3d.Reset(), 0u) << "the Direct3D device outlives the release";
    EXPECT_NE(effectContext(), nullptr) << "a new device gets a new context";
}

}  // namespace
