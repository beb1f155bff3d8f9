// Opening the settings centre (the show_main command) to its first frame on the window, against opening an empty
// toolkit window of the same size to its first frame, in the same process and the same run. Each side is opened
// after the graphics device was released (as after the last window closed); the first opening of the process
// (fonts and text engine still cold) is reported apart, the later ones as the median of the same number of samples
// on each side, taken in turn. Goal: at most 1.5x, both for the first opening and for the later ones.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "Core/Setting.h"
#include "Nimb/CpuDrawing.h"
#include "Nimb/Lang.h"
#include "Nimb/Node.h"
#include "Nimb/WinBase.h"
#include "Setting/WinSetting.h"

namespace {

constexpr int kSamples = 7;

class EmptyWindow : public Nimb::WinBase {
public:
    explicit EmptyWindow(bool onCpu) : onCpu_(onCpu) {}
    void onCreated() override {
        if (onCpu_) Nimb::setDrawsOnCpu(this);
        root->setBackground(Nimb::Color{255, 255, 255, 255});
    }

private:
    bool onCpu_;
};

// Creation, show and first paint of an empty window; the window is closed and the device released afterwards.
double emptyWindowMs(bool onCpu = false) {
    auto start = Bench::Clock::now();
    auto* window = new EmptyWindow(onCpu);
    window->title = L"Empty";
    window->setSize(880, 600);
    window->centerInWorkArea();
    window->create(0, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN);
    ShowWindow(window->hwnd, SW_SHOW);
    UpdateWindow(window->hwnd);
    double ms = Bench::msSince(start);
    delete window;
    Nimb::GraphicsDevice::release();
    return ms;
}

// The command to the first frame; the centre is closed and the device released afterwards (as the program does
// when the last window closes).
double settingsMs() {
    auto start = Bench::Clock::now();
    WinSetting::show(0);
    WinSetting* window = WinSetting::instance;
    if (!window || !window->hwnd) return -1;
    RedrawWindow(window->hwnd, nullptr, nullptr, RDW_UPDATENOW);
    double ms = Bench::msSince(start);
    DestroyWindow(window->hwnd);
    Bench::pumpUntil([] { return WinSetting::instance == nullptr; });
    Nimb::GraphicsDevice::release();
    return ms;
}

}  // namespace

int wmain() {
    Bench::startCaptureApp();
    Lang::load(L"en-US");
    std::wstring folder = Bench::tempFolder();
    Bench::ScopedSetting setting(folder, L"");

    // The first of the process: the text engine loads its fonts for the centre only.
    double emptyFirst = emptyWindowMs(), settingsFirst = settingsMs();
    std::vector<double> empty, settings, emptyOnCpu;
    for (int i = 0; i < kSamples; ++i) {
        empty.push_back(emptyWindowMs());
        settings.push_back(settingsMs());
        emptyOnCpu.push_back(emptyWindowMs(true));
    }
    double emptyLater = Bench::median(empty), settingsLater = Bench::median(settings);
    if (settingsFirst < 0 || *std::min_element(settings.begin(), settings.end()) < 0) {
        fwprintf(stderr, L"the settings centre did not open\n");
        return 1;
    }
    wprintf(L"settings centre to its first frame: first of the process %.1f ms (empty window %.1f ms, ratio %.2f); "
            L"later, median of %d: %.1f ms (empty window %.1f ms, ratio %.2f) (target <= 1.5)\n",
            settingsFirst, emptyFirst, settingsFirst / emptyFirst, kSamples, settingsLater, emptyLater,
            settingsLater / emptyLater);
    // For the record: an empty window that, like the centre, draws on the CPU and so makes no graphics device.
    wprintf(L"empty window drawn on the CPU: median %.1f ms\n", Bench::median(emptyOnCpu));
    return settingsLater / emptyLater <= 1.5 && settingsFirst / emptyFirst <= 1.5 ? 0 : 2;
}
