#pragma once
// Opening and closing the capture window the way the benchmarks over it need it.
#include <cstdio>

#include "BenchUtil.h"
#include "Capture/WinCap.h"

namespace Bench {

// Opens the capture window in the mode and runs the message loop until it shows the screen (shown, its grab
// taken, the shield gone). Null, said, when it did not open.
inline WinCap* openCaptureWindow(int mode = WinCap::Capture) {
    WinCap::init(mode);
    if (!pumpUntil([] {
            WinCap* cap = WinCap::instance;
            return cap && cap->hwnd && IsWindowVisible(cap->hwnd) && cap->baseImage &&
                   !captureShieldWindow();
        })) {
        std::printf("the capture window did not open\n");
        return nullptr;
    }
    return WinCap::instance;
}

// Closes the capture window, if any, and runs the message loop until it is gone.
inline void closeCaptureWindow() {
    if (WinCap::instance && WinCap::instance->hwnd) DestroyWindow(WinCap::instance->hwnd);
    pumpUntil([] { return WinCap::instance == nullptr; });
}

}  // namespace Bench
