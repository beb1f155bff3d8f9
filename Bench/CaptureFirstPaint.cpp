// Capture benchmark: the time from the capture command (WinCap::init) to the first frame over the whole virtual
// screen, against a bare GDI BitBlt of the same virtual screen, in one run. The first frame is the frozen screen
// under the dim: the capture window's own, or the shield's where it shows that frame first (where the system does not
// compose layered windows, the shield that catches the pointer while the window starts shows the window's first
// frame as soon as the grab worker made it). The message loop's guard is set, so the shield acts as in the program.
// Prints the medians and their ratio, and the capture window's own first frame for the record. Goal: at most 1.5
// (the first frame is the frozen screen and the dim, which GDI can show at about the cost of the grab; everything
// else may follow in later frames).
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "BenchCapture.h"
#include "BenchUtil.h"
#include "App/App.h"
#include "App/Startup.h"
#include "Capture/WinCap.h"
#include "Core/ImageFile.h"
#include "Nimb/GraphicsDevice.h"

namespace {

using Bench::Clock;
constexpr int kRuns = 15;

struct Times {
    double first = -1;   // the first frame of the dimmed screen, whichever window showed it
    double window = -1;  // the capture window's own first frame
};

// One capture command up to the capture window's first frame on the screen (the windows stamp when a frame went
// out, in the middle of their work); the window is closed afterwards (not timed).
Times timeCapture() {
    auto start = Clock::now();
    WinCap::init(WinCap::Capture);
    if (!Bench::pumpUntil([] { return WinCap::instance && WinCap::instance->shownFrame.firstShown; })) return {};
    auto ms = [&](Clock::time_point at) { return std::chrono::duration<double, std::milli>(at - start).count(); };
    Times t;
    t.window = ms(WinCap::instance->shownFrame.firstAt);
    const Clock::time_point shield = captureShieldFrameShownAt();
    t.first = shield > start ? std::min(ms(shield), t.window) : t.window;
    Bench::closeCaptureWindow();
    return t;
}

// The platform's own cost of the least first frame: the same BitBlt of the virtual screen, then a new full-screen
// popup shown with that bitmap blitted into it (no dim), up to the flush. For the record: the ratio's floor here.
double bareGrabAndShowMs() {
    static ATOM atom = [] {
        WNDCLASSEXW wc{sizeof wc};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"BenchBareFrozenScreen";
        return RegisterClassExW(&wc);
    }();
    auto start = Clock::now();
    Bench::BareScreenGrab grab;
    const ScreenRect& vs = grab.vs;
    HWND hwnd = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, MAKEINTATOM(atom), L"", WS_POPUP, vs.x, vs.y,
                                vs.width, vs.height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!hwnd) return -1;
    ShowWindow(hwnd, SW_SHOWNA);
    HDC target = GetDC(hwnd);
    BitBlt(target, 0, 0, vs.width, vs.height, grab.memory, 0, 0, SRCCOPY);
    GdiFlush();
    double ms = Bench::msSince(start);
    ReleaseDC(hwnd, target);
    DestroyWindow(hwnd);
    return ms;
}

}  // namespace

int wmain() {
    Bench::startCaptureApp();
    runGuard = std::make_unique<RunGuard>();  // the message loop runs: the capture shield acts
    ScreenRect vs = virtualScreenRect();

    // Warm-up: the graphics device and the window class are made once per process.
    Bench::bareScreenBitBltMs();
    if (timeCapture().window < 0) {
        std::printf("the capture window did not paint\n");
        return 1;
    }
    bareGrabAndShowMs();
    std::vector<double> first, window, bare, floor;
    for (int i = 0; i < kRuns; ++i) {
        bare.push_back(Bench::bareScreenBitBltMs());
        floor.push_back(bareGrabAndShowMs());
        Bench::pumpUntilIdle();
        Times t = timeCapture();
        if (t.window < 0) {
            std::printf("the capture window did not paint\n");
            return 1;
        }
        first.push_back(t.first);
        window.push_back(t.window);
    }
    double c = Bench::median(first), w = Bench::median(window), b = Bench::median(bare), f = Bench::median(floor);
    std::printf("virtual screen %dx%d, %d runs (medians)\n", vs.width, vs.height, kRuns);
    std::printf("capture command to first frame:  %8.2f ms\n", c);
    std::printf("  the capture window's own:      %8.2f ms\n", w);
    std::printf("bare GDI BitBlt:                 %8.2f ms\n", b);
    std::printf("ratio: %.2f (goal: at most 1.5)\n", b > 0 ? c / b : 0.0);
    std::printf("bare BitBlt and a full-screen window showing it: %8.2f ms (%.2f of the bare BitBlt; first frame / it: "
                "%.2f)\n", f, b > 0 ? f / b : 0.0, f > 0 ? c / f : 0.0);
    CoUninitialize();
    return 0;
}
