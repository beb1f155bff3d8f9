#include "Capture/WinCap.h"

#include "Core/App.h"
#include "Nimb/Lang.h"

WinCap* WinCap::instance = nullptr;

// Link point: opens a placeholder in place of the capture window.
void WinCap::init(int startMode) {
    if (instance) return;
    const wchar_t* key = startMode == 1 ? L"tray.record" : startMode == 2 ? L"tray.demoCanvas" : L"tray.capture";
    instance = new WinCap();
    if (!instance->open(tr(key))) {
        delete instance;
        instance = nullptr;
    }
}

// Link point: the placeholder closes like the capture window does (auto-quit mode ends the program).
void WinCap::closed() {
    if (instance == this) instance = nullptr;
    if (autoQuitMode) quitApplication();
}

// Link point: the capture window's commands come with the capture window.
bool WinCap::handleCommand(const std::wstring&) { return false; }

// Link points: silent captures come with the screen capture.
void captureFullscreen() {}
void captureFocusedWindow() {}
void captureRepeat() {}
