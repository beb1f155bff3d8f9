/*
 * Fits a popup to its monitor's scale and places it beside an anchor button. placeCaretPopup works
 * with the popup's present pixel size, so a scale change has to be applied before it.
 */
#include "Tool/CaretPopup.h"

#include <cmath>

#include "Nimb/Node.h"
#include "Nimb/Tip.h"
#include "Tool/ToolbarChrome.h"

void refreshPopupScale(Nimb::WinBase* popup) {
    if (!popup || !popup->hwnd) return;
    RECT r{};
    GetWindowRect(popup->hwnd, &r);
    float s = monitorScale(MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST));
    if (std::fabs(s - popup->scale) < 0.01f) return;
    // The DIP size is taken with the old scale, before it is replaced: 300 pixels at 1.5 are 200
    // DIPs, which become 400 pixels at 2.
    float dipWidth = popup->width / popup->scale, dipHeight = popup->height / popup->scale;
    popup->scale = s;
    if (popup->root) popup->root->rescale();
    popup->setSize(dipWidth, dipHeight);
}

PopupPlacement placeCaretPopup(Nimb::WinBase* popup, Nimb::Node* barNode, const CaretPopupAnchor& anchor,
                               bool preferBelow, bool& above, float& caretX, const float* preferredX) {
    PopupPlacement p;
    // Returns a default placement and leaves above and caretX as they were.
    if (!popup || !popup->hwnd || !anchor.window || !anchor.window->hwnd) return p;
    RECT a{};
    GetWindowRect(anchor.window->hwnd, &a);
    RECT work = monitorWorkArea(a);
    float top = float(a.top), bottom = float(a.bottom);
    if (anchor.hasCaret) {
        // At scale 1.5 the strip is 9 pixels, so a window from 100 to 160 with its caret below
        // counts as 100 to 151.
        float strip = float(std::lround(6 * anchor.window->scale));
        if (anchor.caretBelow) bottom -= strip;
        else top += strip;
    }
    float x = preferredX ? *preferredX : anchor.anchorX - popup->width / 2;
    p = placePopup(work, top, bottom, popup->width, popup->height, 2, x, anchor.anchorX, preferBelow, above, caretX,
                   popup->x, popup->y);
    above = p.above;
    caretX = p.caretX;
    ToolbarChrome::setCaretInset(barNode, above);
    if (p.moved) popup->setPosition(p.x, p.y);
    SetWindowLongPtrW(popup->hwnd, GWLP_HWNDPARENT, LONG_PTR(anchor.window->hwnd));
    if (p.changed) popup->requestLayout();
    return p;
}
