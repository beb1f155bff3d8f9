// The scrolling capture's frame sources under Wine: GDI reads exactly what the X screen shows, and
// Windows.Graphics.Capture and desktop duplication are missing and fail cleanly.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Support/ScreenTestSupport.h"
#include "Grab/ScrollFrameSource.h"
#include "Grab/WgcCapture.h"
#include "TexturedWindow.h"

namespace {

TEST(ScrollFrameSource, GdiMethodEqualsTheXScreenshot) {
    TexturedWindow pattern;
    const int x = 123, y = 77, w = 900, h = 600;
    const std::vector<uint8_t> pixels = defaultFrameSources()[kGrabGdi]->grab({x, y, x + w, y + h}, {pattern.hwnd});
    ASSERT_EQ(pixels.size(), size_t(w) * h * 4);
    const CaptureTest::Png shot = CaptureTest::screenshot(L"win-frame-source.png");
    ASSERT_GE(int(shot.width), x + w);
    ASSERT_GE(int(shot.height), y + h);
    int wrong = 0, patternWrong = 0, seeThrough = 0;
    for (int yy = 0; yy < h; ++yy)
        for (int xx = 0; xx < w; ++xx) {
            const uint8_t* p = &pixels[(size_t(yy) * w + xx) * 4];
            const uint32_t rgb = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            wrong += rgb != (shot.at(x + xx, y + yy) & 0xFFFFFF);
            patternWrong += rgb != TexturedWindow::colorAt(x + xx, y + yy);
            seeThrough += p[3] != 255;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(patternWrong, 0);
    EXPECT_EQ(seeThrough, 0) << "a frame of the screen is opaque";
}

TEST(ScrollFrameSource, WindowsGraphicsCaptureIsMissingAndChangesNothing) {
    CaptureTest::ensureApp();
    TexturedWindow own;
    DWORD before = 0xFFFF, after = 0xFFFF;
    const BOOL hadAffinity = GetWindowDisplayAffinity(own.hwnd, &before);

    WgcCapture capture;
    const RECT rect{100, 100, 500, 400};
    EXPECT_FALSE(capture.start(rect, {own.hwnd}));
    EXPECT_FALSE(capture.allExcluded());
    EXPECT_EQ(GetWindowDisplayAffinity(own.hwnd, &after), hadAffinity);
    EXPECT_EQ(after, before);
    EXPECT_TRUE(capture.grabFrame(rect, 50).empty());
    capture.stop();
    capture.stop();

    // Method 0: one frame on a short-lived thread, empty here; method 1 (desktop duplication) answers nothing
    // without an HDR monitor, which Wine never reports.
    const FrameSources sources = defaultFrameSources();
    EXPECT_TRUE(sources[kGrabWgc]->grab(rect, {own.hwnd}).empty());
    EXPECT_TRUE(sources[kGrabDxgi]->grab(rect, {own.hwnd}).empty());
    EXPECT_TRUE(newWgcSession()->grabFrame(rect, 50).empty());
}

TEST(ScrollFrameSource, ComInitMtaFailsOnlyInAnotherApartment) {
    EXPECT_FALSE(comInitMta());  // the test thread is single-threaded
    std::atomic<int> result{-1};
    std::thread worker([&] {
        result = comInitMta() ? 1 : 0;
        if (result == 1) CoUninitialize();
    });
    worker.join();
    EXPECT_EQ(result, 1);
}

}  // namespace
