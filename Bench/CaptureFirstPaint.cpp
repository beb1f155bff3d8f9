// Capture benchmark: the time from the capture command (WinCap::init) to the first paint of the capture window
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

// When the capture window's first paint (which shows its first frame) returned; the window goes on with its
// work in the same message, so the time is taken by a hook on the paint itself.
bool painted = false;
Clock::time_point paintedAt;

LRESULT CALLBACK afterMessage(int code, WPARAM wParam, LPARAM lParam) {
    const auto* m = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (code == HC_ACTION && !painted && m->message == WM_PAINT && WinCap::instance && m->hwnd == WinCap::instance->hwnd) {
        painted = true;
        paintedAt = Clock::now();
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The window's first frame was composed and shown.
bool firstPaintDone() {
    WinCap* w = WinCap::instance;
    return painted || (w && w->shownFrame.firstShown);
}

// One capture command up to the first paint; the window is closed afterwards (not timed).
double timeCapture() {
    painted = false;
    auto start = Clock::now();
    WinCap::init(WinCap::Capture);
    if (!Bench::pumpUntil(firstPaintDone)) return -1;
    double ms = painted ? std::chrono::duration<double, std::milli>(paintedAt - start).count() : Bench::msSince(start);
    Bench::closeCaptureWindow();
    return ms;
}

}  // namespace

int wmain() {
    Bench::startCaptureApp();
    ScreenRect vs = virtualScreenRect();
    SetWindowsHookExW(WH_CALLWNDPROCRET, afterMessage, nullptr, GetCurrentThreadId());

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
    std::printf("capture command to first paint: %8.2f ms\n", c);
    std::printf("bare GDI BitBlt:                %8.2f ms\n", b);
    std::printf("ratio: %.2f (goal: at most 1.5)\n", b > 0 ? c / b : 0.0);
    CoUninitialize();
    return 0;
}
