// Selection-drag benchmark: one pointer move of a selection drag in the capture window up to its frame reaching
// the window, against a bare GDI BitBlt of the virtual screen, in one run: the medians of 100 moves and of 100
// BitBlts (taken after the capture window closed), each side after 5 that warm up. Prints the medians and their
// ratio (the goal is at most 0.3).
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
#include "Nimb/FrameTrace.h"
#include "Nimb/GraphicsDevice.h"

namespace {

using Bench::Clock;
constexpr int kMoves = 100;

// The pointer path: a zigzag that grows and shrinks the selection over most of the screen.
POINT pathPoint(int i, const ScreenRect& vs) {
    const int spanX = std::max(vs.width - 400, 100), spanY = std::max(vs.height - 400, 100);
    const int t = i % 50;
    const int k = t < 25 ? t : 50 - t;
    return POINT{300 + k * spanX / 25 + (i % 3), 250 + k * spanY / 25 + (i % 2)};
}

}  // namespace

int wmain() {
    Bench::startCaptureApp();
    ScreenRect vs = virtualScreenRect();

    WinCap* cap = Bench::openCaptureWindow();
    if (!cap) return 1;
    HWND hwnd = cap->hwnd;
    int presented = 0;
    cap->presentedEvent.add([&](RECT) { ++presented; });
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, 150));
    UpdateWindow(hwnd);

    std::vector<double> moves;
    int framesMissing = 0;
    for (int i = -5; i < kMoves; ++i) {  // the first five warm up
        POINT p = pathPoint(i + 5, vs);
        int before = presented;
        auto start = Clock::now();
        Nimb::traceStart("bench: pointer move");
        SendMessageW(hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(p.x, p.y));
        Nimb::traceStep("bench: move handled");
        UpdateWindow(hwnd);
        double ms = Bench::msSince(start);
        if (presented == before) ++framesMissing;
        if (i >= 0) moves.push_back(ms);
    }
    SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(pathPoint(kMoves + 4, vs).x, pathPoint(kMoves + 4, vs).y));
    Bench::closeCaptureWindow();

    std::vector<double> bare;
    for (int i = -5; i < kMoves; ++i) {
        double ms = Bench::bareScreenBitBltMs();
        if (i >= 0) bare.push_back(ms);
    }
    double m = Bench::median(moves), b = Bench::median(bare);
    std::printf("virtual screen %dx%d, %d moves and %d bare BitBlts (medians)\n", vs.width, vs.height, kMoves,
                kMoves);
    std::printf("pointer move to its frame shown: %8.2f ms%s\n", m,
                framesMissing ? " (some moves showed no frame)" : "");
    std::printf("bare GDI BitBlt:                 %8.2f ms\n", b);
    std::printf("ratio: %.2f (goal: at most 0.3)\n", b > 0 ? m / b : 0.0);
    CoUninitialize();
    return framesMissing ? 1 : 0;
}
