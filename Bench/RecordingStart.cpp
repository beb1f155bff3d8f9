// Recording-start benchmark: the time from the recording bar's start command (an animated recording of a 640 x 480
// area) to the first frame the recorder added, against a bare GDI BitBlt of the virtual screen, in one run: the
// medians of 15 starts and of 15 BitBlts, after one start that warms up. Also prints how long the start command
// held the UI thread. Goal: a ratio of at most 5 (the start only leaves the area to the live screen before the
// recorder starts; the recorder's own set-up, grab and encoding of one frame are most of it, and the repaint of the
// capture window and of the chrome around the area follow off the recorder's way).
#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "BenchCapture.h"
#include "BenchUtil.h"
#include "Capture/WinCap.h"
#include "Nimb/FrameTrace.h"
#include "Video/CapVideo.h"
#include "Video/ToolVideo.h"

namespace {

using Bench::Clock;
constexpr int kRuns = 15;
constexpr RECT kArea{400, 300, 1040, 780};

struct StartTimes {
    double firstFrameMs = -1;  // start command to the recorder's first frame
    double heldMs = -1;        // the start command on the UI thread
};

// One capture window with the area selected and its recording bar up, set to the animated format; null when it
// did not open.
ToolVideo* openRecordingBar() {
    WinCap::presetSelection(kArea, false);
    WinCap::init(WinCap::Capture);
    if (!Bench::pumpUntil([] {
            WinCap* cap = WinCap::instance;
            return cap && cap->hwnd && IsWindowVisible(cap->hwnd) && !cap->layoutDirty && !captureShieldWindow();
        }))
        return nullptr;
    WinCap* cap = WinCap::instance;
    cap->startVideo();
    if (cap->stage != WinCap::Recording || !cap->capVideo || !cap->capVideo->bar) return nullptr;
    ToolVideo* bar = cap->capVideo->bar;
    if (bar->format != 1) bar->onItemClick(L"gif");
    Bench::pumpUntilIdle();
    return bar;
}

// Starts the recording on the bar and waits for its first frame; a watcher thread takes the time when the
// recorder counts it, whatever the UI thread does then. The capture window is closed afterwards (not timed).
StartTimes timeStart() {
    StartTimes times;
    ToolVideo* bar = openRecordingBar();
    if (!bar) return times;
    std::atomic<bool> quit{false}, seen{false};
    Clock::time_point frameAt;
    std::atomic<AnimRecordState*> watched{nullptr};
    std::thread watcher([&] {
        while (!quit) {
            AnimRecordState* s = watched.load();
            if (s && s->framesTaken > 0) {
                frameAt = Clock::now();
                seen = true;
                return;
            }
            Sleep(0);
        }
    });
    Nimb::traceStart("bench: start recording");
    const auto start = Clock::now();
    bar->onItemClick(L"play");
    times.heldMs = Bench::msSince(start);
    Nimb::traceStep("bench: start command returned");
    CapVideo* video = WinCap::instance ? WinCap::instance->capVideo.get() : nullptr;
    watched = video ? video->animated.get() : nullptr;
    const bool framed = watched.load() && Bench::pumpUntil([&] { return seen.load(); });
    quit = true;
    watcher.join();
    if (framed) times.firstFrameMs = std::chrono::duration<double, std::milli>(frameAt - start).count();
    Nimb::traceStep("bench: first frame");
    Bench::closeCaptureWindow();
    return times;
}

}  // namespace

int wmain() {
    Bench::startCaptureApp();
    ScreenRect vs = virtualScreenRect();
    Bench::bareScreenBitBltMs();
    if (timeStart().firstFrameMs < 0) {
        std::printf("the recording took no frame\n");
        return 1;
    }
    std::vector<double> first, held, bare;
    for (int i = 0; i < kRuns; ++i) {
        bare.push_back(Bench::bareScreenBitBltMs());
        const StartTimes t = timeStart();
        if (t.firstFrameMs < 0) {
            std::printf("the recording took no frame\n");
            return 1;
        }
        first.push_back(t.firstFrameMs);
        held.push_back(t.heldMs);
    }
    const double f = Bench::median(first), h = Bench::median(held), b = Bench::median(bare);
    std::printf("virtual screen %dx%d, area %ldx%ld, %d runs (medians)\n", vs.width, vs.height,
                kArea.right - kArea.left, kArea.bottom - kArea.top, kRuns);
    std::printf("start command to first frame:   %8.2f ms\n", f);
    std::printf("start command on the UI thread: %8.2f ms\n", h);
    std::printf("bare GDI BitBlt:                %8.2f ms\n", b);
    std::printf("ratio: %.2f (goal: at most 5)\n", b > 0 ? f / b : 0.0);
    CoUninitialize();
    return 0;
}
