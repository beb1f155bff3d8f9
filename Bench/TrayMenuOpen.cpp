// The tray menu from the right click on the tray icon (press and release) to its first frame on the screen, against a
// bare Win32 popup menu of the same entries from its creation to the end of its first paint, in the same process.
// As for a person, the pointer comes over the icon before each click (the icon's mouse-move message, whose work is
// reported apart). The first opening of each is reported apart (the process's first menu: fonts, text engine and any
// graphics device are made now), the later ones as the median of the same number of samples on each side, taken in
// turn. Each tray menu is closed as a click outside closes it. Goal: at most 2x the first time, at most 1.2x later.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "App/App.h"
#include "App/Tray.h"
#include "App/TrayMenuWindow.h"
#include "BenchUtil.h"
#include "Core/Setting.h"
#include "Nimb/Lang.h"

namespace {

constexpr int kSamples = 7;

// The tray icon's callback message with the mouse message, as the notification area sends it.
void trayMessage(UINT mouseMessage) {
    App* app = App::current();
    SendMessageW(app->messageWindow, app->trayCallbackMessage, 0, mouseMessage);
}

// The pointer's coming over the icon, in milliseconds.
double hoverMs() {
    auto start = Bench::Clock::now();
    trayMessage(WM_MOUSEMOVE);
    return Bench::msSince(start);
}

double trayMenuMs() {
    double ms = Bench::FirstFrameWatch::time([] {
        trayMessage(WM_RBUTTONDOWN);
        trayMessage(WM_RBUTTONUP);
    });
    const bool opened = trayMenu && trayMenu->hwnd;
    dismissTrayMenu();
    return opened ? ms : -1;
}

}  // namespace

int wmain() {
    Bench::startCaptureApp();
    Lang::load(L"en-US");
    std::wstring folder = Bench::tempFolder();
    Bench::ScopedSetting setting(folder, L"");
    SetCursorPos(1700, 1000);
    // The resident program's start: the tray icon, drawn with the text engine.
    createTray();

    std::vector<std::wstring> texts;
    for (const TrayMenuEntry& entry : trayMenuEntries(true)) {
        std::wstring text = entry.id ? tr(entry.key) : L"";
        if (entry.command && !setting.getShortcutKey(entry.command).empty())
            text += L"\t" + setting.getShortcutKey(entry.command);
        texts.push_back(text);
    }
    // As in the resident program, which shows no window at the start: no graphics device is left over.
    Nimb::GraphicsDevice::release();

    const double bareFirst = Bench::barePopupMenuMs(texts);
    const double hoverFirst = hoverMs(), trayFirst = trayMenuMs();
    std::vector<double> bare, tray, hover;
    for (int i = 0; i < kSamples; ++i) {
        bare.push_back(Bench::barePopupMenuMs(texts));
        hover.push_back(hoverMs());
        tray.push_back(trayMenuMs());
    }
    destroyTray();
    if (bareFirst <= 0 || trayFirst < 0 || *std::min_element(bare.begin(), bare.end()) <= 0 ||
        *std::min_element(tray.begin(), tray.end()) < 0) {
        std::printf("a menu did not show\n");
        return 1;
    }
    const double bareLater = Bench::median(bare), trayLater = Bench::median(tray);
    std::printf("tray menu to its first frame: first of the process %.1f ms (bare popup menu %.1f ms, ratio %.2f, "
                "goal <= 2); later, median of %d: %.1f ms (bare popup menu %.1f ms, ratio %.2f, goal <= 1.2); the "
                "pointer over the icon before: first %.1f ms, later %.1f ms\n",
                trayFirst, bareFirst, trayFirst / bareFirst, kSamples, trayLater, bareLater, trayLater / bareLater,
                hoverFirst, Bench::median(hover));
    return trayFirst / bareFirst <= 2 && trayLater / bareLater <= 1.2 ? 0 : 2;
}
