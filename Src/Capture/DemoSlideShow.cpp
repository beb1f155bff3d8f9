// The slide show behind the demo canvas: stepping and ending it through the presentation program's automation,
// with its show window found among the top-level windows and keys posted to it when automation fails; and the
// canvas raised over the show once it has started.
#include <windows.h>

#include <cwctype>
#include <string>

#include "Capture/DemoCanvasMode.h"
#include "Capture/WinCap.h"
#include "Core/DispatchCall.h"
#include "Core/Log.h"
#include "Tool/ToolCap.h"

namespace {

bool isPresentationImage(std::wstring path) {
    const size_t slash = path.find_last_of(L"\\/");
    if (slash != std::wstring::npos) path = path.substr(slash + 1);
    for (wchar_t& c : path) c = wchar_t(std::towlower(c));
    return path == L"powerpnt.exe" || path == L"wpp.exe" || path == L"wps.exe";
}

// The window covers its monitor: no edge lies more than 2 pixels inside the monitor's.
bool coversMonitor(HWND window) {
    RECT r{};
    if (!GetWindowRect(window, &r)) return false;
    MONITORINFO info{sizeof info};
    if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info)) return false;
    const RECT& m = info.rcMonitor;
    return r.left <= m.left + 2 && r.top <= m.top + 2 && r.right >= m.right - 2 && r.bottom >= m.bottom - 2;
}

BOOL CALLBACK slideShowWindowProc(HWND window, LPARAM found) {
    wchar_t cls[64] = {};
    if (!GetClassNameW(window, cls, 64) || !IsWindowVisible(window)) return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return TRUE;
    wchar_t image[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    const bool named = QueryFullProcessImageNameW(process, 0, image, &size) != 0;
    CloseHandle(process);
    if (!named || !isPresentationImage(std::wstring(image, size))) return TRUE;
    bool accept = _wcsicmp(cls, L"screenClass") == 0;
    if (!accept) accept = GetWindowTextLengthW(window) == 0 && coversMonitor(window);
    if (!accept) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

void postKey(HWND window, WPARAM vk) {
    PostMessageW(window, WM_KEYDOWN, vk, 0);
    PostMessageW(window, WM_KEYUP, vk, 1);
}

// A method of the show's "View" object; false when anything on the way fails.
bool callViewMethod(IDispatch* show, const wchar_t* method) {
    if (!show) return false;
    Microsoft::WRL::ComPtr<IDispatch> view = dispatchGetObject(show, L"View");
    return view && SUCCEEDED(dispatchInvoke(view.Get(), method, DISPATCH_METHOD, {}, nullptr));
}

}  // namespace

HWND DemoCanvasMode::findSlideShowWindow() {
    if (slideShowWindow && IsWindow(slideShowWindow)) return slideShowWindow;
    HWND found = nullptr;
    EnumWindows(slideShowWindowProc, reinterpret_cast<LPARAM>(&found));
    slideShowWindow = found;
    return found;
}

void DemoCanvasMode::stopSlideShow() {
    // Without a show of &window_ canvas nothing is ended: a show the user runs elsewhere is not &window_ window's.
    if (!slideShowView && !slideShowWindow && boardMode != 3) return;
    const bool exited = callViewMethod(slideShowView.Get(), L"Exit");
    Log::writef(Log::slideShow, L"stop ppt exit=%d", exited ? 1 : 0);
    if (!exited) {
        HWND show = slideShowWindow && IsWindow(slideShowWindow) ? slideShowWindow : findSlideShowWindow();
        if (show) postKey(show, VK_ESCAPE);
    }
    slideShowWindow = nullptr;
    slideShowView.Reset();
    slideShowApp.Reset();
}

void DemoCanvasMode::slideShowStep(int vk) {
    if (callViewMethod(slideShowView.Get(), vk == VK_NEXT ? L"Next" : L"Previous")) return;
    if (HWND show = findSlideShowWindow()) postKey(show, WPARAM(vk));
}

void DemoCanvasMode::raiseOverSlideShow() {
    constexpr UINT kKeep = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
    if (window_.hwnd) SetWindowPos(window_.hwnd, HWND_TOPMOST, 0, 0, 0, 0, kKeep);
    if (window_.toolCap && window_.toolCap->hwnd) SetWindowPos(window_.toolCap->hwnd, HWND_TOPMOST, 0, 0, 0, 0, kKeep);
    if (boardMode == 3 && (!slideShowWindow || !IsWindow(slideShowWindow))) findSlideShowWindow();
}
