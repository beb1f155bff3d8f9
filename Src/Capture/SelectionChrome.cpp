#include "Capture/SelectionChrome.h"

#include "Capture/WinCap.h"
#include "Nimb/CaptureExclusion.h"
#include "Nimb/Canvas.h"

SelectionChrome::SelectionChrome(WinCap* window, bool drawSelection) : capture(window), drawSelection(drawSelection) {
    scale = window && window->scale > 0 ? window->scale : 1.0f;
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
    if (supportsExcludeFromCapture()) {
        capture->paintMouseHighlight(dc);
        capture->paintMouseTrail(dc);
        capture->paintClickMarks(dc);
        capture->paintClickPulse(dc);
    }
    canvas->endDraw();
}
