/*
 * Builds, scales, paints and hit-tests the window shared by the tool bars. setupRoot creates the
 * canvas for the body and the row for the items, and the other methods fill or use them. Painting
 * runs the toolkit's layout first and then draws the body at the canvas's new size, either as CPU
 * pixels or through Direct2D. Presses and hit tests first place any items still waiting for
 * layout, so they meet current positions.
 */
#include "Tool/ToolbarWindow.h"

#include <cmath>

#include "Nimb/Button.h"
#include "Nimb/CpuDrawing.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Slider.h"
#include "Nimb/TextBox.h"
#include "Tool/CaptureSurface.h"
#include "Tool/ToolbarChrome.h"
#include "Tool/ToolbarMetrics.h"

using namespace Nimb;

ToolbarWindow::~ToolbarWindow() {
    // The tip was built on this window, so it goes first, while the window's members and base
    // still exist.
    tip.reset();
    barBrush.Reset();
}

// Needs an existing root and is meant to run once per window, as each call adds another canvas,
// row and press handler. The colours are refreshed first because the brush takes its colour from
// the table.
void ToolbarWindow::setupRoot(float padLeft, float padRight, float top, float bottom) {
    refreshToolbarColors();
    tip = std::make_unique<Tip>(this);
    barBrush.Reset();
    // The brush keeps the background colour of this moment. Without a device it stays null and
    // paintBackground draws nothing.
    if (auto* device = GraphicsDevice::instance(); device && device->d2dContext)
        device->d2dContext->CreateSolidColorBrush(toolbarColors.background.toD2D(), &barBrush);
    rootCanvas = root->add<Canvas>();
    rootCanvas->setPositionType(Flex::Absolute);
    rootCanvas->setSizePercent(100, 100);
    barNode = root->add<Node>();
    barNode->setPositionType(Flex::Absolute);
    barNode->setPosition(Flex::EdgeLeft, 0);
    barNode->setPosition(Flex::EdgeRight, 0);
    barNode->setPosition(Flex::EdgeTop, top);
    barNode->setPosition(Flex::EdgeBottom, bottom);
    barNode->setAlignItems(Flex::AlignCenter);
    barNode->setFlexDirection(Flex::Row);
    barNode->setPaddingLeft(padLeft);
    barNode->setPaddingRight(padRight);
    // First of the press handlers: the items' own come after it.
    mouseDownEvent.add([this](POINT, bool) { placeItemsIfDue(); });
}

void ToolbarWindow::placeItemsIfDue() {
    // The qualified call bypasses this class's render override, so the body is not drawn here.
    if (layoutDirty) WinBase::render();
}

Button* ToolbarWindow::addBarButton(const wchar_t* glyph, std::function<void()> onClick) {
    Button* button = barNode->add<Button>();
    button->label->setText(glyph);
    // 34 plus two margins of 4 fills a 42-DIP slot, the medium bar height; these numbers do not
    // follow ToolbarMetrics.
    styleBarButton(button, 34, 4, 4);
    button->label->setFontFamily(L"font_family");
    button->label->setFontSize(22);
    button->setTextColor(toolbarColors.text);
    button->setHoverTextColor(toolbarColors.text);
    // onClick must hold a callable, as invoking an empty std::function throws.
    button->clickEvent.add([onClick = std::move(onClick)](Button*) { onClick(); });
    return button;
}

void styleBarButton(Button* button, float size, float marginH, float marginV) {
    if (!button) return;
    button->setSize(size, size);
    button->setMargin(marginH, marginV, marginH, marginV);
    // Neither growing nor shrinking keeps the button square when the row has spare room or too
    // little.
    button->setFlexGrow(0);
    button->setFlexShrink(0);
    button->setCornerRadius(8);
    button->setHoverBackground(toolbarColors.hover);
    button->setAlignItems(Flex::AlignCenter);
    button->setJustifyContent(Flex::JustifyCenter);
}

void styleGlyphButton(Button* button) {
    using namespace ToolbarMetrics;
    // The margins fill up a cell of smallSize + iconSize by buttonSize. At medium size they are
    // (16 + 22 - 34) / 2 = 2 and (42 - 34) / 2 = 4, giving a cell of 38 x 42.
    styleBarButton(button, innerButtonSize, (smallSize + iconSize - innerButtonSize) / 2,
                   (buttonSize - innerButtonSize) / 2);
}

Button* ToolbarWindow::addDragHandle(float rightMargin) {
    Button* handle = barNode->add<Button>();
    handle->label->setText(L"\uE640");
    handle->label->setFontFamily(L"font_family");
    handle->label->setFontSize(22);
    handle->setTextColor(toolbarColors.mutedText);
    handle->setHoverTextColor(toolbarColors.mutedText);
    handle->setSize(24, 24);
    // 24 plus 9 above and below makes the same 42-DIP height as an addBarButton slot.
    handle->setMargin(0, 9, rightMargin, 9);
    handle->setFlexGrow(0);
    handle->setFlexShrink(0);
    handle->setAlignItems(Flex::AlignCenter);
    handle->setJustifyContent(Flex::JustifyCenter);
    return handle;
}

float windowDpiScale(HWND hwnd) {
    if (!hwnd) return 0;
    UINT dpi = GetDpiForWindow(hwnd);
    if (dpi) return float(dpi) / 96.0f;
    return monitorScale(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST));
}

// Compares the DPI with two values: scale, which the toolkit window uses, and barScale, the scale
// of the last relayout. barScale starts at 0, so the first call with a window lays the bar out
// even if scale already fits. At 120 DPI that call sets 1.25 and returns true; the next returns
// false.
bool ToolbarWindow::updateDpi() {
    if (!hwnd) return false;
    float s = windowDpiScale(hwnd);
    if (s <= 0) return false;
    if (std::fabs(s - scale) > 0.01f) {
        scale = s;
        if (root) root->rescale();
    }
    if (std::fabs(s - barScale) < 0.01f) return false;
    // Stored before relayout, so a nested call from there finds no difference and does not
    // recurse.
    barScale = s;
    relayout();
    return true;
}

void ToolbarWindow::render() {
    // Comes first because the layout sets the canvas size used below.
    WinBase::render();
    if (!rootCanvas) return;
    if (drawsOnCpu(this)) {
        // The body as a pixel brush: the bar's frame needs no Direct2D drawing.
        const int w = int(rootCanvas->width), h = int(rootCanvas->height);
        std::vector<uint32_t> pixels = backgroundPixels(w, h);
        if (!pixels.empty()) rootCanvas->visual->setBrush(std::make_shared<PixelBrush>(compositor, w, h, std::move(pixels)));
        else rootCanvas->visual->setBrush(nullptr);
        return;
    }
    if (ID2D1DeviceContext* dc = rootCanvas->beginDraw()) {
        // Clears to transparent so that the area outside the rounded corners stays see-through.
        dc->Clear(D2D1::ColorF(0, 0, 0, 0));
        paintBackground(dc);
        rootCanvas->endDraw();
    }
}

// A bar that overrides this to draw another body must override backgroundPixels to match, since
// render uses one or the other.
void ToolbarWindow::paintBackground(ID2D1DeviceContext* context) {
    if (!barBrush) return;
    ToolbarChrome::paintRoundBar(context, D2D1::RectF(0, 0, width, height), 10 * scale, barBrush.Get(), 1 * scale);
}

std::vector<uint32_t> ToolbarWindow::backgroundPixels(int w, int h) {
    return ToolbarChrome::roundBarPixels(w, h, 10 * scale, toolbarColors.background, 1 * scale);
}

void ToolbarWindow::onGetMinMaxInfo(MINMAXINFO* info) {
    // Lets a bar be smaller than the system's minimum window size.
    info->ptMinTrackSize = POINT{1, 1};
}

bool hitsInteractiveControl(Node* node, POINT point) {
    // A hidden node rules out its whole subtree.
    if (!node || !node->visual->isVisible()) return false;
    if ((dynamic_cast<Button*>(node) || dynamic_cast<Slider*>(node) || dynamic_cast<TextBox*>(node)) &&
        node->hitTest(point))
        return true;
    // Children are searched even when the point misses this node, so a control reaching outside
    // its parent is still found.
    for (auto& child : node->children)
        if (hitsInteractiveControl(child.get(), point)) return true;
    return false;
}

// Controls win over the selection edge, so a button lying across the edge still gets its press.
// Without a capture window or a selection the whole body takes the mouse.
LRESULT ToolbarWindow::hitTest(POINT screen) {
    placeItemsIfDue();
    POINT client = screen;
    if (hwnd) ScreenToClient(hwnd, &client);
    if (hitsInteractiveControl(root.get(), client)) return HTCLIENT;
    CaptureSurface* host = captureHost();
    if (!host || !host->hwnd || !host->hasSelection()) return HTCLIENT;
    POINT hostPoint = screen;
    ScreenToClient(host->hwnd, &hostPoint);
    // HTTRANSPARENT makes Windows offer the point to the windows below that belong to the same
    // thread.
    return host->selectionEdgeAt(hostPoint) ? HTTRANSPARENT : HTCLIENT;
}

void ToolbarWindow::show() {
    if (!hwnd) return;
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    requestLayout();  // showing a layered window asks for no paint of its own
}

void ToolbarWindow::hide() {
    if (hwnd) ShowWindow(hwnd, SW_HIDE);
}

bool ToolbarWindow::shown() const {
    // Tests the visible flag, not what is on screen: a bar covered by another window still counts
    // as shown.
    return hwnd && IsWindowVisible(hwnd);
}
