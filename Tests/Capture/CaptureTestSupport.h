#pragma once
// Shared pieces of the capture tests: the screen helpers (Support/ScreenTestSupport.h) and starting and closing the
// capture window.
#include <windows.h>

#include <chrono>
#include <memory>

#include "Capture/WinCap.h"
#include "Core/TempSetting.h"
#include "Support/ScreenTestSupport.h"
#include "Support/TestUtil.h"

namespace CaptureTest {

// Starts a capture as the capture command does; the window once it shows its laid-out first frame, or null when it
// does not show within 15 s.
inline WinCap* openCapture(WinCap::StartMode mode = WinCap::Capture) {
    WinCap::init(mode);
    bool shown = TestUtil::pumpUntil(
        [] {
            WinCap* w = WinCap::instance;
            return w && w->hwnd && IsWindowVisible(w->hwnd) && !w->layoutDirty && !captureShieldWindow();
        },
        std::chrono::seconds(15));
    return shown ? WinCap::instance : nullptr;
}

// Opens the capture window with a screen rectangle selected, as the non-silent captures do.
inline WinCap* openWithSelection(RECT r) {
    WinCap::presetSelection(r, false);
    return openCapture();
}

// Closes the capture window, if any, and waits until it is gone.
inline void closeCapture() {
    if (WinCap::instance && WinCap::instance->hwnd && IsWindow(WinCap::instance->hwnd))
        DestroyWindow(WinCap::instance->hwnd);
    TestUtil::pumpUntil([] { return WinCap::instance == nullptr; }, std::chrono::seconds(10));
}

}  // namespace CaptureTest

// A capture window test with a scratch Setting in which nothing is proposed under the pointer (the selections are
// made by hand); the capture window is closed after each test.
class CaptureSettingTest : public TempSettingTest {
protected:
    static void SetUpTestSuite() { CaptureTest::ensureApp(); }
    void SetUp() override {
        TempSettingTest::SetUp();
        setting->setFeatureBool(L"findWindowElements", false);
    }
    void TearDown() override {
        CaptureTest::closeCapture();
        TempSettingTest::TearDown();
    }
};

// A capture window test over a window of known pixels, with a scratch Setting and the pointer away from the pattern;
// the capture window is closed after each test.
class PatternCaptureTest : public TempSettingTest {
protected:
    static void SetUpTestSuite() { CaptureTest::ensureApp(); }
    void SetUp() override {
        TempSettingTest::SetUp();
        CaptureTest::xdotool("mousemove 1500 900");
        pattern = std::make_unique<CaptureTest::PatternWindow>();
    }
    void TearDown() override {
        CaptureTest::closeCapture();
        pattern.reset();
        TempSettingTest::TearDown();
    }

    std::unique_ptr<CaptureTest::PatternWindow> pattern;
};
