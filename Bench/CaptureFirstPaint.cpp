// Capture benchmark: the time from the capture command (WinCap::init) to the first frame of the capture window
// over the whole virtual screen, against a bare GDI BitBlt of the same virtual screen, in one run. Prints the
// medians and their ratio. Goal: at most 1.5 (the first frame is the frozen screen and the dim, which GDI can show
// at about the cost of the grab; everything else may follow in later frames).
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "BenchCapture.h"
#include "BenchUtil.h"
#include "App/App.h"
#include "Capture/WinCap.h"
#include "Core/ImageFile.h"
#include "Nimb/GraphicsDevice.h"

namespace {

using Bench::Clock;
constexpr int kRuns = 15;

// One capture command up to its first frame on the screen (the window stamps when that frame went out, in the
// middle of its work); the window is closed afterwards (not timed).
double timeCapture() {
    auto start = Clock::now();
    WinCap::init(WinCap::Capture);
    if (!Bench::pumpUntil([] { return WinCap::instance && WinCap::instance->shownFrame.firstShown; })) return -1;
    double ms = std::chrono::duration<double, std::milli>(WinCap::instance->shownFrame.firstAt - start).count();
    Bench::closeCaptureWindow();
    return ms;
}

}  // namespace

int wmain() {
    Bench::startCaptureApp();
    ScreenRect vs = virtualScreenRect();

    // Warm-up: the graphics device and the window class are made once per process.
    Bench::bareScreenBitBltMs();
    if (timeCapture() < 0) {
        std::printf("the capture window did not paint\n");
        return 1;
    }
    std::vector<double> capture, bare;
    for (int i = 0; i < kRuns; ++i) {
        bare.push_back(Bench::bareScreenBitBltMs());
        double ms = timeCapture();
        if (ms < 0) {
            std::printf("the capture window did not paint\n");
            return 1;
        }
        capture.push_back(ms);
    }
    double c = Bench::median(capture), b = Bench::median(bare);
    std::printf("virtual screen %dx%d, %d runs (medians)\n", vs.width, vs.height, kRuns);
    std::printf("capture command to first frame: %8.2f ms\n", c);
    std::printf("bare GDI BitBlt:                %8.2f ms\n", b);
    std::printf("ratio: %.2f (goal: at most 1.5)\n", b > 0 ? c / b : 0.0);
    CoUninitialize();
    return 0;
}
