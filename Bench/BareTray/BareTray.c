// The start-up benchmark's baseline: a bare Win32 program that adds a tray icon with the stock application icon
// and idles until it is ended. It is built stripped, like the product, so that its size does not flatter either.
#include <windows.h>
#include <shellapi.h>
#include <wchar.h>

static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR commandLine, int show) {
    (void)previous;
    (void)commandLine;
    (void)show;
    WNDCLASSW windowClass = {0};
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"BareTray";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, L"BareTray", L"bare tray", WS_POPUP, 0, 0, 0, 0, NULL, NULL,
                                  instance, NULL);
    if (!window) return 1;

    NOTIFYICONDATAW data = {0};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = 1;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = WM_APP + 1;
    data.hIcon = LoadIconW(NULL, IDI_APPLICATION);
    wcscpy(data.szTip, L"bare tray");
    if (!Shell_NotifyIconW(NIM_ADD, &data)) return 1;

    MSG message;
    while (GetMessageW(&message, NULL, 0, 0) > 0) DispatchMessageW(&message);
    Shell_NotifyIconW(NIM_DELETE, &data);
    return 0;
}
