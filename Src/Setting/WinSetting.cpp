#include "Setting/WinSetting.h"

#include "Nimb/Lang.h"

WinSetting* WinSetting::instance = nullptr;

// Opens the placeholder window that stands in for the settings centre until it lands.
void WinSetting::show(int page) {
    if (!instance) {
        instance = new WinSetting();
        if (!instance->open(tr(L"setting.title"))) {
            delete instance;
            instance = nullptr;
            return;
        }
    }
    instance->page = page;
    ShowWindow(instance->hwnd, SW_RESTORE);
    SetForegroundWindow(instance->hwnd);
}

// Toggles the placeholder window.
void WinSetting::toggle(int page) {
    if (instance && instance->hwnd && IsWindowVisible(instance->hwnd) && !IsIconic(instance->hwnd) &&
        GetForegroundWindow() == instance->hwnd) {
        if (instance->page == page) PostMessageW(instance->hwnd, WM_CLOSE, 0, 0);
        else instance->page = page;
        return;
    }
    show(page);
}

void WinSetting::closed() {
    if (instance == this) instance = nullptr;
}
