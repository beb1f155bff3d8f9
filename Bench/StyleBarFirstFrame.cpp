// The style bar from the first tool pick of a capture (a click on a drawing tool of the main bar) to the bar's first
// frame on the screen, against a bare layered window of the bar's size from its creation to its showing, in the same
// process. Each sample opens a new capture with an area selected and picks the tool once the program idles, as a
// person's click comes; the medians of the same number of samples on each side are compared, taken in turn. Goal: at
// most 2x.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "App/Startup.h"
#include "BenchCapture.h"
#include "BenchUtil.h"
#include "Capture/WinCap.h"
#include "Core/Setting.h"
#include "Nimb/Lang.h"
#include "Tool/ToolCap.h"
#include "Tool/ToolSub.h"

namespace {

constexpr int kSamples = 7;

// The main bar's first drawing tool of these.
Nimb::Button* drawingToolButton(ToolCap& bar) {
    for (const wchar_t* id : {L"rect", L"arrow", L"line", L"pen", L"text", L"mosaic"})
        for (size_t i = 0; i < bar.buttons.size() && i < bar.buttonIds.size(); ++i)
            if (bar.buttonIds[i] == id) return bar.buttons[i];
    return nullptr;
}

void closeCapture() {
    Bench::closeCaptureWindow();
}

// One capture with the area selected and its main bar shown, then the pick; the bar's size in pixels is left in
// size. The capture is closed afterwards (not timed).
double pickMs(SIZE& size) {
    WinCap::presetSelection(RECT{500, 300, 1100, 700}, false);
    WinCap::init(WinCap::Capture);
    if (!Bench::pumpUntil([] {
            WinCap* w = WinCap::instance;
            return w && w->toolCap && w->toolCap->shown() && !w->toolCap->layoutDirty && !captureShieldWindow();
        }))
        return -1;
    Bench::pumpUntilIdle();  // the person reaches for the tool
    Nimb::Button* button = drawingToolButton(*WinCap::instance->toolCap);
    double ms = button ? Bench::FirstFrameWatch::time([&] { WinCap::instance->toolCap->handleClick(button); }) : -1;
    ToolSub* sub = WinCap::instance->toolSub.get();
    RECT r{};
    if (sub && sub->hwnd && GetWindowRect(sub->hwnd, &r)) size = SIZE{r.right - r.left, r.bottom - r.top};
    closeCapture();
    return sub ? ms : -1;
}

}  // namespace

int wmain() {
    Bench::startCaptureApp();
    runGuard = std::make_unique<RunGuard>();  // the message loop runs: the capture shield acts
    Lang::load(L"en-US");
    std::wstring folder = Bench::tempFolder();
    Bench::ScopedSetting setting(folder, folder);

    SIZE size{};
    std::vector<double> bare, picks;
    for (int i = 0; i < kSamples; ++i) {
        picks.push_back(pickMs(size));
        bare.push_back(size.cx > 0 ? Bench::bareLayeredWindowMs(size.cx, size.cy) : -1);
    }
    if (*std::min_element(bare.begin(), bare.end()) <= 0 || *std::min_element(picks.begin(), picks.end()) < 0) {
        std::printf("the style bar did not show\n");
        return 1;
    }
    const double b = Bench::median(bare), p = Bench::median(picks);
    std::printf("style bar (%ldx%ld) from the tool pick to its first frame, median of %d: %.1f ms (first capture of "
                "the process %.1f ms); bare layered window %.1f ms; ratio %.2f (goal <= 2)\n",
                size.cx, size.cy, kSamples, p, picks[0], b, p / b);
    return p / b <= 2 ? 0 : 2;
}
