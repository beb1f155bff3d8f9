/*
 * Computes where a popup goes beside an anchor inside a work area, and compares the result with
 * the previous placement so the caller can tell what changed. placePopup is plain arithmetic and
 * moves no window; moveWindowTo does that separately.
 */
#include "Nimb/PopupPlacement.h"

#include <algorithm>
#include <cmath>

#include "Nimb/WinBase.h"

RECT monitorWorkArea(const RECT& rect) {
    HMONITOR monitor = MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{sizeof info};
    if (!monitor || !GetMonitorInfoW(monitor, &info)) return rect;
    return info.rcWork;
}

PopupPlacement placePopup(RECT workArea, float anchorTop, float anchorBottom, float width, float height, float gap,
                          float preferredX, float caretTargetX, bool preferBelow, bool wasAbove, float oldCaretX,
                          int oldX, int oldY) {
    float need = height + gap;
    float roomAbove = anchorTop - float(workArea.top);
    float roomBelow = float(workArea.bottom) - anchorBottom;
    PopupPlacement p;
    // The preferred side is kept when the popup fits there. When it fits on neither, the roomier
    // side wins, and a tie goes to the preferred one.
    if (preferBelow)
        p.above = need > roomBelow && (need <= roomAbove || roomAbove > roomBelow);
    else
        p.above = need <= roomAbove || (need > roomBelow && roomAbove >= roomBelow);
    p.y = int(p.above ? anchorTop - gap - height : anchorBottom + gap);
    int lo = std::max(int(preferredX), int(workArea.left));
    // The limit never drops below the left edge, so a popup wider than the work area starts there.
    int hi = std::max(int(workArea.right) - int(width), int(workArea.left));
    p.x = std::min(lo, hi);
    p.caretX = caretTargetX - float(p.x);
    p.sideChanged = p.above != wasAbove;
    p.caretMoved = std::fabs(p.caretX - oldCaretX) > 0.5f;
    p.moved = p.x != oldX || p.y != oldY;
    p.changed = p.sideChanged || p.caretMoved;
    return p;
}

namespace ToolbarChrome {

void moveWindowTo(Nimb::WinBase* window, int x, int y) {
    if (!window || !window->hwnd) return;
    SetWindowPos(window->hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace ToolbarChrome
