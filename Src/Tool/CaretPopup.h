#pragma once
// How the caret popups of the tool bars (the member picker, the colour and option panels) take their place beside
// an anchor button: above or below the anchor window's body inside its monitor's work area, 2 pixels away, caret
// at the button's centre.
#include "Nimb/WinBase.h"
#include "Nimb/PopupPlacement.h"

struct CaretPopupAnchor {
    Nimb::WinBase* window = nullptr;  // the window holding the anchor button
    float anchorX = 0;                // the button's centre x, screen pixels
    // The anchor window is itself a caret popup: its caret strip (6 DIP) on this side is not part of its body.
    bool hasCaret = false;
    bool caretBelow = false;
};

// Gives the popup its monitor's scale when that differs by 0.01 or more (rescaling its tree and keeping its size in
// DIPs).
void refreshPopupScale(Nimb::WinBase* popup);
// Places the popup (window size known) beside the anchor: preferredX defaults to anchorX less half the width.
// above and caretX are the popup's state, updated; the popup's row keeps clear of its caret strip, the window moves
// when the position changed, the anchor window becomes its owner, and it is laid out again when it needs a repaint.
PopupPlacement placeCaretPopup(Nimb::WinBase* popup, Nimb::Node* barNode, const CaretPopupAnchor& anchor,
                               bool preferBelow, bool& above, float& caretX, const float* preferredX = nullptr);
