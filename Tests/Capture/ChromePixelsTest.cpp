// The capture window's chrome drawn on the CPU: the drawing pieces (coverage of fractional rectangles, clip
// rectangles that overlap), and the chrome of each stage against what Direct2D draws for the same state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "CaptureTestSupport.h"
#include "Capture/ChromePixels.h"
#include "Capture/Magnifier.h"
#include "Capture/WinCap.h"
#include "Core/Setting.h"
#include "Nimb/GraphicsDevice.h"

using CaptureTest::PatternWindow;

namespace {

int channelGap(uint32_t a, uint32_t b) {
    int gap = 0;
    for (int shift = 0; shift < 24; shift += 8)
        gap = std::max(gap, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return gap;
}

TEST(ChromePixelsDrawing, PixelsWhoseCentreIsInsideAreDrawnOnceThoughClipsOverlap) {
    const int W = 12, H = 8;
    const uint32_t grey = 0xFF646464u;
    std::vector<uint32_t> frame(W * H, grey);
    // Two overlapping clip rectangles over the whole frame: a half-transparent fill must blend once.
    ChromePixels canvas(frame.data(), W, H, {RECT{0, 0, 8, 8}, RECT{4, 0, 12, 8}});
    canvas.fillRect(D2D1::RectF(1.5f, 2.2f, 9.6f, 6.5f), Nimb::Color{128, 255, 255, 255});
    auto at = [&](int x, int y) { return frame[size_t(y) * W + x]; };
    const uint32_t blended = 0xFF000000u | ((255 * 128 + 100 * 127 + 127) / 255) * 0x010101u;
    // Columns 1-9 (the left edge through column 1's centre takes it) and rows 2-5 (row 6's centre is on the
    // bottom edge).
    for (int x : {1, 2, 5, 6, 9}) EXPECT_EQ(at(x, 3), blended) << x;
    for (int y : {2, 5}) EXPECT_EQ(at(5, y), blended) << y;
    for (POINT p : {POINT{0, 3}, POINT{10, 3}, POINT{5, 1}, POINT{5, 6}}) EXPECT_EQ(at(p.x, p.y), grey) << p.x << "," << p.y;

    // A stroked rectangle leaves its inside alone, and nothing is drawn outside the clip rectangles.
    std::vector<uint32_t> stroked(W * H, grey);
    ChromePixels clipped(stroked.data(), W, H, {RECT{0, 0, 6, 8}});
    clipped.strokeRect(D2D1::RectF(2, 2, 10, 6), 2, Nimb::Color{255, 255, 0, 0});
    EXPECT_EQ(stroked[size_t(2) * W + 3], 0xFFFF0000u);
    EXPECT_EQ(stroked[size_t(1) * W + 1], 0xFFFF0000u);
    EXPECT_EQ(stroked[size_t(4) * W + 4], grey);
    EXPECT_EQ(stroked[size_t(0) * W + 3], grey);
    EXPECT_EQ(stroked[size_t(2) * W + 7], grey);  // outside the clip
}

class ChromeOnCpu : public CaptureSettingTest {
protected:
    void SetUp() override {
        CaptureSettingTest::SetUp();
        CaptureTest::xdotool("mousemove 1500 900");
    }
};

// A kept text is drawn again the same wherever its origin falls at the same place within a pixel, also where it
// was first drawn only in part; elsewhere within a pixel it is drawn anew.
TEST_F(ChromeOnCpu, KeptTextsDrawAgainWithoutTheirLayout) {
    ASSERT_TRUE(Nimb::GraphicsDevice::getWithoutDevice());
    Microsoft::WRL::ComPtr<IDWriteTextLayout> layout;
    layout = Nimb::createTextLayout(L"1280\u00D7720 px", 14, 120, 24);
    ASSERT_TRUE(layout);
    const int W = 300, H = 40;
    const Nimb::Color white{230, 255, 255, 255};
    auto drawn = [&](const std::function<void(ChromePixels&)>& draw, std::vector<RECT> clips) {
        std::vector<uint32_t> frame(size_t(W) * H, 0xFF202020u);
        ChromePixels canvas(frame.data(), W, H, clips);
        draw(canvas);
        return frame;
    };
    const std::wstring key = L"test|size label";
    // First drawn with its right half clipped away, then kept whole.
    drawn([&](ChromePixels& c) { c.drawText(layout.Get(), 10.25f, 8, white, key); }, {RECT{0, 0, 60, H}});
    const std::vector<uint32_t> fresh =
        drawn([&](ChromePixels& c) { c.drawText(layout.Get(), 150.25f, 8, white); }, {RECT{0, 0, W, H}});
    bool found = false;
    const std::vector<uint32_t> kept =
        drawn([&](ChromePixels& c) { found = c.drawKeptText(key, 150.25f, 8, white); }, {RECT{0, 0, W, H}});
    ASSERT_TRUE(found);
    EXPECT_EQ(kept, fresh);
    EXPECT_NE(kept, std::vector<uint32_t>(size_t(W) * H, 0xFF202020u));
    drawn([&](ChromePixels& c) { EXPECT_FALSE(c.drawKeptText(key, 150.75f, 8, white)); }, {RECT{0, 0, W, H}});
}

// For each stage the chrome over the same background, drawn by Direct2D and on the CPU, is the same picture:
// away from edges and glyphs the same pixels, along them no more than antialiasing apart.
TEST_F(ChromeOnCpu, EachStageLooksAsDirect2DDrawsIt) {
    PatternWindow pattern;
    WinCap* cap = CaptureTest::openCapture();
    ASSERT_NE(cap, nullptr);
    const int W = int(cap->width), H = int(cap->height);
    ASSERT_EQ(size_t(W) * H * 4, cap->screenGrab.image.size());
    // A 6 x 6 cursor of half-transparent white.
    cap->effects.cursorValid = true;
    cap->effects.cursorWidth = cap->effects.cursorHeight = 6;
    cap->effects.cursorHotspotX = cap->effects.cursorHotspotY = 1;
    cap->effects.cursorPixels.assign(6 * 6 * 4, 0);
    for (size_t i = 0; i < cap->effects.cursorPixels.size(); i += 4) {
        std::fill_n(&cap->effects.cursorPixels[i], 3, uint8_t(255));
        cap->effects.cursorPixels[i + 3] = 128;
    }
    cap->effectBrushes.cursor.Reset();

    struct Case {
        const char* name;
        int stage;
        D2D1_RECT_F selection;
        bool pressing;
        int dragMode;
        POINT pointer;
        bool locked, cursor;
    } cases[] = {
        {"selecting: magnifier alone", WinCap::Selecting, {}, false, CutMask::HitNone, {700, 400}, false, false},
        {"selecting: a fractional proposal", WinCap::Selecting, {400.4f, 300.6f, 900.5f, 700.2f}, false,
         CutMask::HitNone, {1200, 500}, false, false},
        {"selected: frame, handles, bar", WinCap::Selected, {300, 300, 1100, 800}, false, CutMask::HitNone,
         {1500, 900}, false, false},
        {"moving: no handles, lock on", WinCap::Selected, {250, 320, 1020, 810}, true, CutMask::HitMove,
         {600, 500}, true, false},
        {"resizing the right edge: magnifier at the edge", WinCap::Selected, {300, 300, 1340, 800}, true,
         CutMask::HitRight, {1340, 600}, false, false},
        {"bar inside a selection at the top, captured cursor", WinCap::Selected, {0, 0, 900, 500}, false,
         CutMask::HitNone, {1300, 700}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CutMask& mask = *cap->cutMask;
        cap->stage = c.stage;
        cap->press.held = c.pressing;
        cap->press.dragStarted = false;
        mask.selection = c.selection;
        mask.dragMode = c.dragMode;
        mask.aspectRatio = c.locked ? 0.5f : 0;
        mask.relayout();
        cap->magnifier->placeAt(c.pointer, c.pointer);
        cap->effects.showCursor = c.cursor;
        cap->press.cursorScreenPos = POINT{cap->x + c.pointer.x + 30, cap->y + c.pointer.y + 30};

        WinCap::FrameBackground background;
        ASSERT_TRUE(cap->frameBackground(background));
        std::vector<RECT> rects;
        ASSERT_TRUE(cap->chromeRects(rects));
        const RECT all{0, 0, W, H};
        for (RECT& r : rects) IntersectRect(&r, &r, &all);
        std::erase_if(rects, [](const RECT& r) { return IsRectEmpty(&r) != FALSE; });
        std::vector<uint32_t> under(size_t(W) * H), gpu, cpu;
        cap->copyBackground(under.data(), all, background);
        gpu = cpu = under;
        ASSERT_TRUE(cap->drawChrome(rects, false, gpu.data()));
        ASSERT_TRUE(drawCaptureChromeOnCpu(*cap, rects, cpu.data()));

        int drawnGpu = 0, drawnCpu = 0, apart = 0, worst = 0;
        for (size_t i = 0; i < under.size(); ++i) {
            drawnGpu += gpu[i] != under[i];
            drawnCpu += cpu[i] != under[i];
            const int gap = channelGap(cpu[i], gpu[i]);
            worst = std::max(worst, gap);
            apart += gap > 40;
        }
        EXPECT_GT(drawnGpu, 500);
        EXPECT_NEAR(drawnCpu, drawnGpu, drawnGpu / 100) << "pixels the chrome covers";
        EXPECT_LE(apart, drawnGpu / 200) << "worst channel gap " << worst;
    }
}

// Chrome only Direct2D draws is left to it whole: the CPU draws nothing then, not a frame without its shadow.
TEST_F(ChromeOnCpu, WhatOnlyDirect2DDrawsIsLeftToIt) {
    PatternWindow pattern;
    WinCap* cap = CaptureTest::openCapture();
    ASSERT_NE(cap, nullptr);
    const int W = int(cap->width), H = int(cap->height);
    CutMask& mask = *cap->cutMask;
    cap->stage = WinCap::Selected;
    const std::vector<RECT> rects{RECT{0, 0, W, H}};
    struct Case {
        const char* name;
        std::function<void()> set, reset;
    } cases[] = {
        {"drop shadow", [&] { mask.shadowSize = 10; }, [&] { mask.shadowSize = 0; }},
        {"rounded corners", [&] { mask.cornerRadius = 12; }, [&] { mask.cornerRadius = 0; }},
        {"a code box", [&] { mask.codeBoxes.push_back(CodeBox{{400, 400, 500, 500}, {430, 430, 470, 470}, L"x"}); },
         [&] { mask.clearCodeBoxes(); }},
        {"a number being typed", [&] { mask.editField = 3; }, [&] { mask.editField = 0; }},
        {"key chips", [&] { cap->keystrokes.texts = {L"Ctrl"}, cap->keystrokes.expiry = GetTickCount64() + 60000; },
         [&] { cap->keystrokes.texts.clear(); }},
        {"guide lines", [&] { setting->setFeatureBool(L"captureGuideLines", true); },
         [&] { setting->setFeatureBool(L"captureGuideLines", false); }},
    };
    std::vector<uint32_t> frame(size_t(W) * H, 0xFF808080u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mask.selection = D2D1::RectF(300, 300, 1100, 800);
        mask.relayout();
        c.set();
        EXPECT_FALSE(drawCaptureChromeOnCpu(*cap, rects, frame.data()));
        EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](uint32_t v) { return v == 0xFF808080u; }));
        c.reset();
    }
    // Without them the CPU draws the chrome.
    EXPECT_TRUE(drawCaptureChromeOnCpu(*cap, rects, frame.data()));
    EXPECT_FALSE(std::all_of(frame.begin(), frame.end(), [](uint32_t v) { return v == 0xFF808080u; }));
}

}  // namespace
