/*
 * Supplies the window that the style bar's popups are built on: creation, background, scale and
 * the space for the caret. Under the root it sets up a canvas for the background and then barNode,
 * which the derived class fills with controls. When the scale changes, the node tree is rescaled
 * first and resizeForScale() then lets the derived class set its size again.
 */
#include "Tool/ToolPopup.h"

#include <cmath>

#include "Nimb/GraphicsDevice.h"
#include "Nimb/PopupPlacement.h"
#include "Tool/ToolSub.h"
#include "Tool/ToolbarChrome.h"
#include "Tool/ToolbarMetrics.h"

using namespace Nimb;

ToolPopup::ToolPopup(ToolSub* bar) : owner(bar) {
    // Taken over before create(), so the window starts out with the bar's scale.
    if (owner && owner->scale > 0) scale = owner->scale;
    create(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, WS_POPUP);
}

ToolPopup::~ToolPopup() {
    if (hwnd && IsWindow(hwnd)) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);  // no message reaches the half-destroyed object
        DestroyWindow(hwnd);
    }
    hwnd = nullptr;
    tip.reset();
    bodyBrush.Reset();
}

void ToolPopup::onCreated() {
    tip = std::make_unique<Tip>(this);
    root->setBackground(Color{});
    bodyBrush.Reset();
    if (auto* device = GraphicsDevice::instance(); device && device->d2dContext)
        device->d2dContext->CreateSolidColorBrush(toolbarColors.background.toD2D(), &bodyBrush);
    rootCanvas = root->add<Canvas>();
    rootCanvas->setPositionType(Flex::Absolute);
    rootCanvas->setSizePercent(100, 100);
    barNode = root->add<Node>();
    barNode->setPositionType(Flex::Absolute);
    barNode->setPosition(Flex::EdgeLeft, 0);
    barNode->setPosition(Flex::EdgeRight, 0);
    barNode->setPosition(Flex::EdgeTop, 6);
    barNode->setPosition(Flex::EdgeBottom, 0);
    barNode->setFlexDirection(Flex::Row);
    barNode->setAlignItems(Flex::AlignCenter);
    barNode->setPaddingLeft(ToolbarMetrics::sidePadding);
    barNode->setPaddingRight(ToolbarMetrics::sidePadding);
}

// Lowers the minimum size to one pixel, so Windows does not hold a small popup at its larger
// default.
void ToolPopup::onGetMinMaxInfo(MINMAXINFO* info) { info->ptMinTrackSize = POINT{1, 1}; }

void ToolPopup::render() {
    WinBase::render();
    if (!rootCanvas || !bodyBrush) return;
    if (ID2D1DeviceContext* dc = rootCanvas->beginDraw()) {
        dc->Clear(D2D1::ColorF(0, 0, 0, 0));
        const float border = borderless ? 0.0f : 1.0f;
        // Without a caret the body fills the whole window, floored to whole pixels; with one, the
        // caret side and position decide the outline.
        if (caretHidden())
            ToolbarChrome::paintRoundBar(dc, D2D1::RectF(0, 0, std::floor(width), std::floor(height)), 10 * scale,
                                         bodyBrush.Get(), border * scale);
        else
            ToolbarChrome::paintPopupBackground(dc, width, height, scale, bodyBrush.Get(), caretX, above, border, 0);
        rootCanvas->endDraw();
    }
}

void ToolPopup::refreshScale() {
    float s = owner && owner->scale > 0 ? owner->scale : scale;
    if (hwnd) {
        // Once the window exists, its monitor decides the scale and the bar's value is ignored, so
        // the window has to be on the target monitor before this call.
        RECT r{};
        GetWindowRect(hwnd, &r);
        s = monitorScale(MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST));
    }
    if (std::fabs(s - scale) < 0.01f) return;
    scale = s;
    if (root) root->rescale();
    if (hwnd) resizeForScale();
}

void ToolPopup::applyCaretInset() {
    if (!caretHidden()) {
        ToolbarChrome::setCaretInset(barNode, above);
    } else if (barNode) {
        // Splits the 6 DIPs of the caret strip evenly, so the row keeps its height and sits in the
        // middle.
        barNode->setPosition(Flex::EdgeTop, 3);
        barNode->setPosition(Flex::EdgeBottom, 3);
    }
}

bool ToolPopup::caretHidden() const {
    return owner && owner->chrome.popupCaretHidden;
}
