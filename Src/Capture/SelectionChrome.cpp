/*
 * Paints the shadow, border and information bar of the capture window's CutMask on a canvas that
 * fills this window, storing no selection of its own. The constructor creates the window,
 * onCreated gives it the canvas, and render redraws the whole canvas from the mask's present
 * state. In the middle of that drawing keepToFrame cuts the window down to a ring around the
 * selection, unless the system can exclude windows from capture; in that case the window stays
 * whole and the pointer effects are drawn too.
 */
#include "Capture/SelectionChrome.h"

#include <cmath>

#include "Capture/WinCap.h"
#include "Nimb/CaptureExclusion.h"
#include "Nimb/Canvas.h"

SelectionChrome::SelectionChrome(WinCap* window, bool drawSelection) : capture(window), drawSelection(drawSelection) {
    scale = window && window->scale > 0 ? window->scale : 1.0f;
    // A size of 1 by 1 is enough to create the window; no method of this class sizes it
    // afterwards.
    setSize(1, 1);
    create(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, WS_POPUP);
}

void SelectionChrome::onCreated() {
    root->setBackground(Nimb::Color{});
    canvas = root->add<Nimb::Canvas>();
    canvas->setPositionType(Nimb::Flex::Absolute);
    canvas->setSizePercent(100, 100);
}

LRESULT SelectionChrome::hitTest(POINT) {
    return HTTRANSPARENT;
}

void SelectionChrome::render() {
    // The base class renders first; the canvas is still null until onCreated has run, and then
    // nothing more is drawn.
    WinBase::render();
    if (!canvas || !capture || !capture->cutMask) return;
    ID2D1DeviceContext* dc = canvas->beginDraw();
    if (!dc) return;
    dc->Clear(D2D1::ColorF(0, 0, 0, 0));
    CutMask& mask = *capture->cutMask;
    if (drawSelection && mask.hasSelection()) {
        mask.paintShadow(dc);
        mask.paintBorder(dc, true);
        mask.paintInfoBar(dc);
    }
    keepToFrame();
    if (supportsExcludeFromCapture()) {
        capture->paintMouseHighlight(dc);
        capture->paintMouseTrail(dc);
        capture->paintClickMarks(dc);
        capture->paintClickPulse(dc);
    }
    canvas->endDraw();
}

// Region coordinates count from this window's corner and the selection's are used unchanged, so
// this window and the capture window must share their origin.
void SelectionChrome::keepToFrame() {
    // Where the system keeps this window out of recordings it also draws the pointer effects, anywhere: it keeps
    // its whole area. Elsewhere it draws only around the selection, and shows nothing else (its transparent pixels
    // would show black where nothing composes windows, and be recorded).
    if (!hwnd || !capture || !capture->cutMask || supportsExcludeFromCapture()) return;
    const CutMask& mask = *capture->cutMask;
    RECT inner{}, outer{};
    if (drawSelection && mask.hasSelection()) {
        const D2D1_RECT_F& s = mask.selection;
        float reach = mask.borderWidth + 2;
        // With a border of 2 and a shadow of 10 the ring reaches 2 + 2 + 10 + 4 = 18 pixels
        // outward.
        if (mask.shadowSize > 0) reach += static_cast<float>(mask.shadowSize) + 4;
        // Rounded outward: a selection from 100.4 to 300.2 gives a hole from 100 to 301, so no
        // pixel it touches stays in the window.
        inner = RECT{static_cast<LONG>(std::floor(s.left)), static_cast<LONG>(std::floor(s.top)),
                     static_cast<LONG>(std::ceil(s.right)), static_cast<LONG>(std::ceil(s.bottom))};
        outer = RECT{static_cast<LONG>(std::floor(s.left - reach)), static_cast<LONG>(std::floor(s.top - reach)),
                     static_cast<LONG>(std::ceil(s.right + reach)), static_cast<LONG>(std::ceil(s.bottom + reach))};
        const D2D1_RECT_F& bar = mask.infoBarRect;
        if (!mask.fixed && bar.right > bar.left && bar.bottom > bar.top) {
            RECT r{static_cast<LONG>(std::floor(bar.left)), static_cast<LONG>(std::floor(bar.top)),
                   static_cast<LONG>(std::ceil(bar.right)), static_cast<LONG>(std::ceil(bar.bottom))};
            // The union is one bounding rectangle, so the space beside the bar joins the region
            // too; whatever part of the bar lies over the selection is cut out again by the hole.
            UnionRect(&outer, &outer, &r);
        }
    }
    // Without a selection both rectangles are zero, as the stored ones are at the start; the flag
    // makes sure the empty region is still set that first time.
    if (EqualRect(&inner, &frameInner) && EqualRect(&outer, &frameOuter) && frameRegionSet) return;
    HRGN shape = CreateRectRgnIndirect(&outer);
    HRGN hole = CreateRectRgnIndirect(&inner);
    CombineRgn(shape, shape, hole, RGN_DIFF);
    DeleteObject(hole);
    // On success the system owns the region and it must not be deleted here. On failure it is
    // still ours, and the stored rectangles stay unchanged so that the next render tries again.
    if (!SetWindowRgn(hwnd, shape, FALSE)) {
        DeleteObject(shape);
        return;
    }
    frameInner = inner;
    frameOuter = outer;
    frameRegionSet = true;
}
