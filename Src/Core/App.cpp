#include "Core/App.h"

App* App::instance = nullptr;

void App::ensureMessageWindow() {
    if (messageWindow) return;
    messageWindow = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", appUserModelId.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr,
                                    nullptr, nullptr, nullptr);
    if (!messageWindow) return;
    SetWindowLongPtrW(messageWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(messageWindowProc));
    SetWindowLongPtrW(messageWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

LRESULT CALLBACK App::messageWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* app = reinterpret_cast<App*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!app) return DefWindowProcW(hwnd, msg, wParam, lParam);
    if (msg == WM_APP + 1) {
        app->showSettingsEvent.invoke();
        return 0;
    }
    if (msg == WM_HOTKEY) {
        app->hotkeyEvent.invoke(static_cast<unsigned>(wParam - 0x8000));
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}
