// The capture window's main tool bar: made on first use and placed beside the selection.
#include <windows.h>

#include <algorithm>

#include "Capture/CutMask.h"
#include "Capture/WinCap.h"
#include "Nimb/PopupPlacement.h"
#include "Tool/ToolCap.h"

void WinCap::showToolCap() {
    if (!toolCap) toolCap = std::make_unique<ToolCap>(this);
    if (!toolCap->hwnd) {
        toolCap->create(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, WS_POPUP);
        if (toolCap->hwnd) SetWindowLongPtrW(toolCap->hwnd, GWLP_HWNDPARENT, LONG_PTR(hwnd));
    }
    placeToolbar();
    toolCap->show();
}

void WinCap::placeToolbar() {
    // Until the placement by "captureToolbarAlign" comes with the capture tool bars: below the selection's right
    // edge, else above it, inside the work area.
    if (!toolCap || !toolCap->hwnd || !cutMask || !cutMask->hasSelection()) return;
    const D2D1_RECT_F& s = cutMask->selection;
    POINT bottomRight{LONG(s.right), LONG(s.bottom)}, topLeft{LONG(s.left), LONG(s.top)};
    ClientToScreen(hwnd, &bottomRight);
    ClientToScreen(hwnd, &topLeft);
    RECT selection{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
    RECT work = monitorWorkArea(selection);
    int w = int(toolCap->width), h = int(toolCap->height), gap = int(8 * scale);
    int x = std::clamp(int(bottomRight.x) - w, int(work.left), std::max(int(work.left), int(work.right) - w));
    int y = bottomRight.y + gap;
    if (y + h > work.bottom) y = topLeft.y - gap - h >= work.top ? topLeft.y - gap - h : int(work.bottom) - h - gap;
    toolCap->setPosition(x, y);
}
