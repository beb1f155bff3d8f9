// Opening the settings centre (the show_main command) to its first frame on the window, against opening an empty
// toolkit window of the same size to its first frame, in the same run: the first opening of each after the graphics
// device was released (as after the last window closed) and, separately, the first one of the process (fonts and
// text engine still cold). Target: at most 1.5x.
#include <windows.h>

#include <cstdio>
#include <string>

#include "BenchUtil.h"
#include "Core/Setting.h"
#include "Nimb/Lang.h"
#include "Nimb/Node.h"
#include "Nimb/WinBase.h"
#include "Setting/WinSetting.h"

namespace {

class EmptyWindow : public Nimb::WinBase {
public:
    void onCreated() override { root->setBackground(Nimb::Color{255, 255, 255, 255}); }
};

// Creation, show and first paint of an empty window; the window is closed and the device released afterwards.
double emptyWindowMs() {
    auto start = Bench::Clock::now();
    auto* window = new EmptyWindow();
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
    Setting setting(folder, L"");
    setting.cacheDirPath = folder + L"\\cache";
    Setting::instance = &setting;

    // The first of the process: the text engine loads its fonts for the centre only.
    double emptyFirst = emptyWindowMs(), settingsFirst = settingsMs();
    double empty = 1e300, settings = 1e300;
    for (int i = 0; i < 3; ++i) {
        empty = std::min(empty, emptyWindowMs());
        settings = std::min(settings, settingsMs());
    }
    Setting::instance = nullptr;
    if (settingsFirst < 0 || settings < 0) {
        fwprintf(stderr, L"the settings centre did not open\n");
        return 1;
    }
    wprintf(L"settings centre to its first frame: first of the process %.1f ms (empty window %.1f ms, ratio %.2f); "
            L"later %.1f ms (empty window %.1f ms, ratio %.2f) (target <= 1.5)\n",
            settingsFirst, emptyFirst, settingsFirst / emptyFirst, settings, empty, settings / empty);
    return settings / empty <= 1.5 && settingsFirst / emptyFirst <= 1.5 ? 0 : 2;
}
