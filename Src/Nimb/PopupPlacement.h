#pragma once
// Where small popups go: beside an anchor inside the work area of its monitor, and how a popup window is moved
// there without being activated.
#include <windows.h>

namespace Nimb {
class WinBase;
}

struct PopupPlacement {
    int x = 0, y = 0;
    bool above = false;
    // The caret's tip relative to the popup's left edge, pixels.
    float caretX = 0;
    bool sideChanged = false;
    bool caretMoved = false;
    bool moved = false;
    // The popup must be painted again: its side changed or its caret moved.
    bool changed = false;
};

// The work area of the monitor nearest to rect; rect itself when no monitor information is available.
RECT monitorWorkArea(const RECT& rect);

// Screen pixels throughout. The popup goes above or below the anchor's vertical extent, keeping the gap, on the
// preferred side when it fits there; x starts at preferredX and stays inside the work area when it can. The old
// side, caret and position tell what changed.
PopupPlacement placePopup(RECT workArea, float anchorTop, float anchorBottom, float width, float height, float gap,
                          float preferredX, float caretTargetX, bool preferBelow, bool wasAbove, float oldCaretX,
                          int oldX, int oldY);

namespace ToolbarChrome {
// Moves the window to (x, y) screen pixels, keeping its size and z-order, without activating it.
void moveWindowTo(Nimb::WinBase* window, int x, int y);
}  // namespace ToolbarChrome
