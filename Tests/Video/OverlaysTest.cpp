// The effects the recorders draw into frames, the lens tap and the magnifier's frame source.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Video/LensTap.h"
#include "Video/MagLens.h"
#include "Video/Overlays.h"

namespace {

// A uniform BGRA frame.
struct Canvas {
    Canvas(int w, int h, bool bottomUp, uint8_t grey = 0) : pixels(size_t(w) * h * 4, grey) {
        for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
        frame = OverlayFrame{pixels.data(), pixels.size(), w, h, 0, 0, bottomUp};
    }
    const uint8_t* at(int x, int y) const { return frame.at(x, y); }
    std::vector<uint8_t> pixels;
    OverlayFrame frame;
};

ClickOverlay rippleOverlay(float scale, uint64_t clickTime) {
    ClickOverlay o;
    o.enabled = o.ripple = true;
    o.colour = 0xFF000000;  // red
    o.scale = scale;
    o.clicks = {{100, 100, clickTime}};
    return o;
}

}  // namespace

TEST(RecordingOverlays, RippleRadiusThicknessAndFade) {
    const uint64_t now = 1'000'000;
    struct Case {
        uint64_t age;
        float scale;
        float radius;     // ring centre line
        float half;       // half the thickness
        float strength;   // opacity at the ring's centre line
    };
    for (const Case& c : {Case{0, 1, 8, 2.5f, 0.5f}, Case{0, 2, 16, 5, 0.5f},
                          Case{260, 1, 29, 1.75f, 0.25f}}) {
        SCOPED_TRACE(testing::Message() << "age " << c.age << " scale " << c.scale);
        Canvas canvas(200, 200, true);
        drawClickEffects(canvas.frame, rippleOverlay(c.scale, now - c.age), now);
        // On the ring (pixel centre at the radius): red at the ring's opacity; well inside and outside: untouched.
        const int onRing = 100 + int(std::lround(c.radius - 0.5f));
        EXPECT_NEAR(canvas.at(onRing, 100)[2], 255 * c.strength, 3);
        EXPECT_EQ(canvas.at(onRing, 100)[1], 0);
        EXPECT_EQ(canvas.at(100 + int(c.radius - c.half) - 3, 100)[2], 0);
        EXPECT_EQ(canvas.at(100 + int(c.radius + c.half) + 3, 100)[2], 0);
    }
    // From 520 ms on, and for clicks in the future, nothing is drawn.
    for (uint64_t clickTime : {now - 520, now + 5}) {
        Canvas canvas(200, 200, false);
        const std::vector<uint8_t> before = canvas.pixels;
        drawClickEffects(canvas.frame, rippleOverlay(1, clickTime), now);
        EXPECT_EQ(canvas.pixels, before);
    }
}

TEST(RecordingOverlays, CursorPopsAroundItsHotspot) {
    const uint64_t now = 500'000;
    ClickOverlay o;
    o.enabled = o.cursorPop = o.popImage = true;
    o.popWidth = o.popHeight = 20;
    o.hotspotX = o.hotspotY = 0;
    o.popPixels.assign(20 * 20 * 4, 255);  // opaque white
    o.popCursorX = o.popCursorY = 50;
    auto draw = [&](uint64_t age) {
        Canvas canvas(120, 120, false);
        o.clicks = {{10, 10, now - age}};
        drawClickEffects(canvas.frame, o, now);
        return canvas;
    };
    // At 160 ms the image is 1.8 times its size: 36 pixels from the hotspot, which stays at (50, 50).
    Canvas popped = draw(160);
    EXPECT_EQ(popped.at(51, 51)[0], 255);
    EXPECT_EQ(popped.at(84, 84)[0], 255);
    EXPECT_EQ(popped.at(88, 60)[0], 0);
    EXPECT_EQ(popped.at(49, 60)[0], 0);
    // At 319 ms it is about its own size; from 320 ms it is gone.
    Canvas late = draw(319);
    EXPECT_EQ(late.at(68, 68)[0], 255);
    EXPECT_EQ(late.at(72, 60)[0], 0);
    Canvas gone = draw(320);
    EXPECT_EQ(gone.at(55, 55)[0], 0);
}

TEST(RecordingOverlays, LensDiscRadiusRingAndZoomFloor) {
    const int n = 5;
    std::vector<uint8_t> patch(size_t(n) * n * 4, 0);  // black
    for (size_t i = 3; i < patch.size(); i += 4) patch[i] = 255;
    auto render = [&](int size, float zoom, int S) {
        std::vector<uint8_t> disc(size_t(S) * S * 4);
        renderLensDisc(disc.data(), S, LensView{0, 0, size, zoom}, patch.data(), n);
        return disc;
    };
    const int S = 180, c = S / 2;
    auto px = [&](const std::vector<uint8_t>& d, int dx) { return &d[(size_t(c) * S + c + dx) * 4]; };
    // Size 150: radius 75, a ring 1 pixel wide (distance 74 to 75) blended towards grey 245.
    std::vector<uint8_t> disc = render(150, 1.5f, S);
    EXPECT_EQ(px(disc, 73)[0], 0);
    EXPECT_EQ(px(disc, 73)[3], 255);
    EXPECT_EQ(px(disc, 74)[0], 0);
    EXPECT_EQ(px(disc, 75)[0], 123);  // half way at the edge
    EXPECT_EQ(px(disc, 76)[3], 0);    // outside: transparent
    // Size 250: a ring 2 pixels wide.
    std::vector<uint8_t> wide = render(250, 1.5f, 300);
    auto widePx = [&](int dx) { return wide[(size_t(150) * 300 + 150 + dx) * 4]; };
    EXPECT_EQ(widePx(122), 0);
    EXPECT_GT(widePx(124), 200);
    // A zoom below 1.2 is used as 1.2.
    EXPECT_EQ(render(150, 1.0f, S), render(150, 1.2f, S));
}

TEST(RecordingOverlays, LensInFrameMagnifiesAroundTheCentre) {
    Canvas canvas(300, 300, true);
    // A white vertical line at x = 150 + 10: with zoom 2 it shows 20 pixels right of the centre.
    for (int y = 0; y < 300; ++y) std::fill_n(canvas.frame.at(160, y), 3, 255);
    drawLensOverlay(canvas.frame, LensView{150, 150, 150, 2.0f});
    EXPECT_EQ(canvas.at(170, 150)[0], 255);
    EXPECT_EQ(canvas.at(160, 150)[0], 0);
    EXPECT_EQ(canvas.at(160, 10)[0], 255);  // outside the disc the frame is unchanged
}

TEST(RecordingOverlays, CursorImageScaledInvertedAndBlended) {
    CursorImage image;
    image.valid = image.showing = true;
    image.width = image.height = 2;
    image.hotspotX = image.hotspotY = 1;
    // Opaque red, half-transparent blue, an inverting pixel, a transparent one.
    image.pixels = {0, 0, 255, 255, 255, 0, 0, 128, 255, 255, 255, 255, 9, 9, 9, 0};
    image.invertMarks = {0, 0, 1, 0};
    Canvas canvas(20, 20, true, 100);
    drawCursorImage(canvas.frame, 10, 10, image, 2.0f);  // 4 x 4, hotspot at (2, 2): top-left (8, 8)
    EXPECT_EQ(canvas.at(8, 8)[2], 255);
    EXPECT_EQ(canvas.at(9, 9)[2], 255);
    EXPECT_EQ(canvas.at(10, 8)[0], (127 * 100 + 128 * 255) / 255);
    EXPECT_EQ(canvas.at(8, 10)[0], 155);  // inverted
    EXPECT_EQ(canvas.at(11, 11)[0], 100);  // transparent: untouched
    EXPECT_EQ(canvas.at(12, 12)[0], 100);  // outside
}

TEST(RecordingOverlays, HighlightDiscAtScaleTwo) {
    PointerOverlay o;
    o.enabled = o.highlight = true;
    o.colour = 0xFF000000;
    o.scale = 2;
    o.centerX = o.centerY = 100;
    Canvas canvas(200, 200, true);
    compositePointerOverlay(canvas.frame, o);
    EXPECT_NEAR(canvas.at(100, 100)[2], 51, 2);  // 20 percent of red
    EXPECT_NEAR(canvas.at(145, 100)[2], 51, 2);
    EXPECT_EQ(canvas.at(155, 100)[2], 0);
    EXPECT_EQ(canvas.at(100, 100)[0], 0);
}

TEST(RecordingOverlays, TapServesRecentRequestsWithMargin) {
    LensScene::Tap tap;
    int x = 0, y = 0;
    std::vector<uint8_t> out;
    EXPECT_FALSE(tap.read(RECT{100, 100, 110, 110}, x, y, out)) << "inactive";
    tap.active = true;
    EXPECT_FALSE(tap.read(RECT{100, 100, 110, 110}, x, y, out)) << "no data yet";
    {
        std::lock_guard guard(tap.lock);
        EXPECT_TRUE(tap.requested);
        EXPECT_EQ(tap.requestRect.left, 36);  // a 10-pixel request gets 64 on every side
        EXPECT_EQ(tap.requestRect.bottom, 174);
    }
    // A bottom-up frame at (50, 50) whose line y holds the value y.
    const int w = 200, h = 200;
    std::vector<uint8_t> frame(size_t(w) * h * 4);
    for (int row = 0; row < h; ++row) std::fill_n(&frame[size_t(row) * w * 4], w * 4, uint8_t(h - 1 - row));
    tap.publish(frame.data(), w, h, 50, 50, true);
    ASSERT_TRUE(tap.read(RECT{100, 100, 110, 110}, x, y, out));
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 100);
    ASSERT_EQ(out.size(), 10u * 10 * 4);
    EXPECT_EQ(out[0], 50);                    // screen line 100 is frame line 50
    EXPECT_EQ(out[(9 * 10) * 4], 59);
    // A request older than 400 ms is not served.
    {
        std::lock_guard guard(tap.lock);
        tap.requestTime = GetTickCount64() - 401;
        tap.hasData = false;
    }
    tap.publish(frame.data(), w, h, 50, 50, true);
    std::lock_guard guard(tap.lock);
    EXPECT_FALSE(tap.hasData);
}

TEST(RecordingOverlays, MagnifierFrameSourceInstalledAndRemoved) {
    MagLensHost& host = MagLensHost::instance();
    auto tap = std::make_shared<LensScene::Tap>();
    tap->active = true;
    host.setFrameSource([tap](const RECT& r, int& x, int& y, std::vector<uint8_t>& out) {
        return tap->read(r, x, y, out);
    });
    EXPECT_TRUE(host.hasFrameSource);
    int x = 0, y = 0;
    std::vector<uint8_t> out;
    host.readFrameSource(RECT{0, 0, 4, 4}, x, y, out);
    EXPECT_TRUE(tap->requested) << "the lens reaches the tap";
    host.setFrameSource({});
    EXPECT_FALSE(host.hasFrameSource);
    EXPECT_FALSE(host.readFrameSource(RECT{0, 0, 4, 4}, x, y, out));
}
