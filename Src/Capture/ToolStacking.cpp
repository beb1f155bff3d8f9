// The tool windows of the capture window (its bars and their popups) stay above it. Under Wine the system's
// stacking order of top-level windows can drift from what the screen shows: a while after a popup of a bar opens,
// the capture window may stand above the windows it owns although they are still drawn on top of it. The system
// then hands it the pointer input meant for them, and the bars stop answering. Pointer input that reaches the
// capture window over one of its visible tool windows is such input: the tool windows are put back above the
// capture window and the input goes on to the tool window under the pointer. On Windows owned windows always stay
// above their owner, and this never happens.
#include <windows.h>
#include <commctrl.h>
#include <windowsx.h>

#include <vector>

#include "Capture/CaptureLinks.h"

namespace {

bool ownedBy(HWND window, HWND owner) {
    for (HWND o = GetWindow(window, GW_OWNER); o; o = GetWindow(o, GW_OWNER))
        if (o == owner) return true;
    return false;
}

// The visible windows owned by the capture window that take the pointer, in stacking order, the top one first.
std::vector<HWND> toolWindowsOf(HWND capture) {
    std::vector<HWND> out;
    for (HWND w = GetWindow(capture, GW_HWNDFIRST); w; w = GetWindow(w, GW_HWNDNEXT))
        if (w != capture && IsWindowVisible(w) && !(GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_TRANSPARENT) &&
            ownedBy(w, capture))
            out.push_back(w);
    return out;
}

// The messages the system sends to the window under the pointer (the wheel goes to the focused window anyway).
bool isPointerMessage(UINT msg) {
    return msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST && msg != WM_MOUSEWHEEL && msg != WM_MOUSEHWHEEL;
}

}  // namespace

LRESULT CALLBACK toolStackingSubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    // A drag of the capture window's own keeps the pointer wherever it goes.
    if (!isPointerMessage(msg) || GetCapture() == hwnd) return DefSubclassProc(hwnd, msg, wParam, lParam);
    POINT screen{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ClientToScreen(hwnd, &screen);
    const std::vector<HWND> tools = toolWindowsOf(hwnd);
    for (HWND tool : tools) {
        RECT r{};
        if (!GetWindowRect(tool, &r) || !PtInRect(&r, screen)) continue;
        // Where the tool lets the pointer through (the empty body of a bar), the capture window keeps it.
        const LRESULT hit = SendMessageW(tool, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
        if (hit == HTTRANSPARENT || hit == HTNOWHERE) continue;
        // Bottom one first, so they keep their order among themselves.
        for (auto it = tools.rbegin(); it != tools.rend(); ++it)
            SetWindowPos(*it, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        POINT at = screen;
        ScreenToClient(tool, &at);
        return SendMessageW(tool, msg, wParam, MAKELPARAM(at.x, at.y));
    }
    return DefSubclassProc(hwnd, msg, wParam, lParam);
}
