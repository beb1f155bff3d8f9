// The capture window's input region during a scrolling capture: the selection is cut out of the window so the
// pointer and the wheel reach the window below it, and given back afterwards.
#include "Capture/WinCap.h"

void WinCap::cutOutSelection() {
    if (!hwnd || !cutMask || !cutMask->hasSelection()) return;
    RECT client{};
    GetClientRect(hwnd, &client);
    const D2D1_RECT_F& s = cutMask->selection;
    HRGN whole = CreateRectRgn(client.left, client.top, client.right, client.bottom);
    HRGN hole = CreateRectRgn(LONG(s.left), LONG(s.top), LONG(s.right), LONG(s.bottom));
    CombineRgn(whole, whole, hole, RGN_DIFF);
    DeleteObject(hole);
    if (!SetWindowRgn(hwnd, whole, TRUE)) DeleteObject(whole);  // the system owns the region once it is set
}

void WinCap::restoreWindowInput() {
    if (!hwnd) return;
    SetWindowRgn(hwnd, nullptr, TRUE);
    if (mouseThrough) {
        setMouseThrough(false);
        return;
    }
    const LONG_PTR ex = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    if (ex & WS_EX_TRANSPARENT) {
        SetWindowLongPtrW(hwnd, GWL_EXSTYLE, ex & ~LONG_PTR(WS_EX_TRANSPARENT));
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
}
