// Capture benchmark: the time from the capture command (WinCap::init) to the first paint of the capture window
// over the whole virtual screen, against a bare GDI BitBlt of the same virtual screen, in one run. Prints the
// medians and their ratio. Goal: at most 1.5 (the first frame is the frozen screen and the dim, which GDI can show
// at about the cost of the grab; everything else may follow in later frames). The baseline is sampled as often as
// the capture, each sample right before a capture. Switches (environment variables): KORVANE_BENCH_STEPS prints
// when each step of the road was reached (medians from the command on); KORVANE_BENCH_SHIELD runs the road as the
// program does, with the shield shown before the window; KORVANE_BENCH_PROBE times the grab's parts alone first.
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "App/App.h"
#include "Capture/WinCap.h"
#include "Core/AppContext.h"
#include "Grab/ScreenGrab.h"
#include "Core/ImageFile.h"
#include "Nimb/GraphicsDevice.h"

namespace {

using Bench::Clock;
constexpr int kRuns = 15;

// When the capture window's first paint (which shows its first frame) returned; the window goes on with its
// work in the same message, so the time is taken by a hook on the paint itself.
bool painted = false;
Clock::time_point paintedAt;

// The steps of the current capture: the first time each was reached, from either thread.
std::mutex stepMutex;
std::vector<std::pair<std::string, Clock::time_point>> steps;
void recordStep(const char* name) {
    const auto now = Clock::now();
    std::lock_guard lock(stepMutex);
    for (const auto& s : steps)
        if (s.first == name) return;
    steps.emplace_back(name, now);
}
// Per step, its time from the command on in every run; the order of the first run.
std::vector<std::string> stepOrder;
std::map<std::string, std::vector<double>> stepTimes;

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
    {
        std::lock_guard lock(stepMutex);
        steps.clear();
    }
    auto start = Clock::now();
    WinCap::init(WinCap::Capture);
    if (!Bench::pumpUntil(firstPaintDone)) return -1;
    double ms = painted ? std::chrono::duration<double, std::milli>(paintedAt - start).count() : Bench::msSince(start);
    // The rest of the window's start (chrome, foreground) ran in the same message: not timed, but its steps are.
    {
        std::lock_guard lock(stepMutex);
        for (const auto& [name, at] : steps) {
            if (!stepTimes.count(name)) stepOrder.push_back(name);
            stepTimes[name].push_back(std::chrono::duration<double, std::milli>(at - start).count());
        }
    }
    DestroyWindow(WinCap::instance->hwnd);
    Bench::pumpUntil([] { return WinCap::instance == nullptr; });
    return ms;
}

}  // namespace

int wmain() {
    Bench::startCaptureApp();
    ScreenRect vs = virtualScreenRect();
    SetWindowsHookExW(WH_CALLWNDPROCRET, afterMessage, nullptr, GetCurrentThreadId());
    const bool printSteps = GetEnvironmentVariableW(L"KORVANE_BENCH_STEPS", nullptr, 0) > 0;
    if (printSteps) WinCap::stepHook = recordStep;
    // As in the running program, where the shield that catches early clicks shows before the window.
    if (GetEnvironmentVariableW(L"KORVANE_BENCH_SHIELD", nullptr, 0) > 0) runGuard = std::make_unique<RunGuard>();

    // Warm-up: the graphics device and the window class are made once per process.
    Bench::bareScreenBitBltMs();
    if (timeCapture() < 0) {
        std::printf("the capture window did not paint\n");
        return 1;
    }
    if (GetEnvironmentVariableW(L"KORVANE_BENCH_PROBE", nullptr, 0) > 0) {
        std::vector<double> bare, hdrCheck, gdi, dim;
        for (int i = 0; i < kRuns; ++i) {
            bare.push_back(Bench::bareScreenBitBltMs());
            auto t = Clock::now();
            grabScreenDxgi(vs.x, vs.y, vs.width, vs.height);
            hdrCheck.push_back(Bench::msSince(t));
            t = Clock::now();
            std::vector<uint8_t> pixels = grabScreenGdiOpaque(vs.x, vs.y, vs.width, vs.height);
            gdi.push_back(Bench::msSince(t));
            t = Clock::now();
            std::vector<uint8_t> dimmed = dimmedCopy(pixels);
            dim.push_back(Bench::msSince(t));
        }
        std::printf("bare BitBlt %.2f ms, HDR check %.2f ms, GDI grab (opaque) %.2f ms, dimmed copy %.2f ms\n",
                    Bench::median(bare), Bench::median(hdrCheck), Bench::median(gdi), Bench::median(dim));
    }
    stepOrder.clear();
    stepTimes.clear();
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
    if (printSteps) {
        std::vector<std::pair<double, std::string>> sorted;
        for (const auto& name : stepOrder) sorted.emplace_back(Bench::median(stepTimes[name]), name);
        std::stable_sort(sorted.begin(), sorted.end());
        std::printf("steps (median ms from the command, runs that reached it):\n");
        for (const auto& [ms, name] : sorted)
            std::printf("  %8.2f  %-24s %zu\n", ms, name.c_str(), stepTimes[name].size());
    }
    CoUninitialize();
    return 0;
}
