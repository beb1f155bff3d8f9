// The style bar as a window: construction, rows, size, placement beside the main bar, showing, hiding and the
// window's own events.
#include "Tool/ToolSub.h"

#include <algorithm>
#include <cmath>

#include "Annot/AnnotHost.h"
#include "Core/Setting.h"
#include "Nimb/CpuDrawing.h"
#include "Nimb/PopupPlacement.h"
#include "Tool/CaptureSurface.h"
#include "Tool/ToolCap.h"
#include "Tool/ToolColorPanel.h"
#include "Tool/ToolNestedPanel.h"
#include "Tool/ToolbarChrome.h"
#include "Tool/ToolbarMetrics.h"

using namespace Nimb;

namespace {

// Rounds down to whole pixels: 5 DIPs at scale 1.25 are 6.25, giving 6.
float px(float scale, float dips) { return std::floor(scale * dips); }

// Area shared by two rectangles (0 when they do not overlap).
double overlapArea(const RECT& a, const RECT& b) {
    LONG w = std::min(a.right, b.right) - std::max(a.left, b.left);
    LONG h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return w > 0 && h > 0 ? double(w) * double(h) : 0;
}

}  // namespace

// Every annotation host makes its style bar here. The link keeps this object in every program that has the tool bars
// (see CMakeLists.txt), so a host never goes without one.
extern "C" const bool korvaneStyleBarMaker = [] {
    AnnotHost::styleBarMaker = [](AnnotHost& host) {
        host.toolSub = std::make_unique<ToolSub>(&host);
        host.toolSub->scale = host.scale;
    };
    return true;
}();

std::vector<ToolSub*>& ToolSub::liveBars() {
    static std::vector<ToolSub*> bars;
    return bars;
}

// The style reference is bound before the body runs, so the host must not be null and its style
// must outlive the bar.
ToolSub::ToolSub(AnnotHost* owner) : host(owner), style(owner->style) {
    if (host && host->scale > 0) scale = host->scale;
    ToolbarMetrics::apply(ToolbarMetrics::configuredToolbarSize());
    liveBars().push_back(this);
    if (Setting::instance) {
        // The callback captures no bar and looks up the live ones when it runs, so it does not
        // depend on the bar that registered it.
        Setting::instance->addToolbarSizeListener(
            [] {
                for (ToolSub* bar : std::vector<ToolSub*>(liveBars())) bar->applyToolbarSize();
            },
            &liveBars());
    }
    // A scale change only sets the flag; the row is sized and placed at the next size event that
    // has a real width and height.
    dpiEvent.add([this] { replacePending = true; });
    sizeEvent.add([this] {
        if (!replacePending || width <= 0 || height <= 0) return;
        // Cleared before resizing, because resizeRow can set the window size and so bring the size
        // event back in here.
        replacePending = false;
        resizeRow();
        if (host) host->layoutToolWindows();
    });
    keyDownEvent.add([this](unsigned vk) { onKey(vk); });
    create(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, WS_POPUP);
    // The panels are owned windows of the bar, so they are made only after create has run.
    colorPanel = std::make_unique<ToolColorPanel>(this);
    nestedPanel = std::make_unique<ToolNestedPanel>(this);
}

ToolSub::~ToolSub() {
    // Runs first, while the panels, the window and the style reference are all still usable.
    persistWidth();
    std::erase(liveBars(), this);
    // The popups are owned windows of the bar: they go first.
    nestedPanel.reset();
    colorPanel.reset();
    if (hwnd && IsWindow(hwnd)) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);  // no message reaches the half-destroyed object
        DestroyWindow(hwnd);
    }
    hwnd = nullptr;
    options.clear();
}

void ToolSub::onCreated() {
    // Fills, rounded shapes, glyphs and texts: the bar's frames are composed on the CPU, which under Wine costs a
    // fraction of a Direct2D frame of a layered window (that reads the whole frame back). Rows with canvases draw
    // through Direct2D.
    setDrawsOnCpu(this);
    // The 6 DIPs kept free in the bar form are the same strip that caretStrip adds to the height;
    // the two have to change together.
    setupRoot(ToolbarMetrics::sidePadding, ToolbarMetrics::sidePadding, chrome.barForm ? 6 : 0, 0);
    root->setBackground(Color{});
    // These handlers are attached once for the window and not per row, so they also run while the
    // open row has no slider or no snapshot grid.
    mouseMoveEvent.add([this](POINT p) { onSliderHover(p); });
    mouseMoveEvent.add([this](POINT p) { onSnapshotMove(p); });
    wheelEvent.add([this](POINT, float delta) {
        if (delta != 0) wheelNumberInput(delta > 0 ? 1 : -1);
    });
    mouseDownEvent.add([this](POINT p, bool right) { onSnapshotDown(p, right); });
    mouseUpEvent.add([this](POINT p, bool right) { onSnapshotUp(p, right); });
}

CaptureSurface* ToolSub::captureHost() { return dynamic_cast<CaptureSurface*>(host); }

void ToolSub::hideChildPopups() {
    if (colorPanel && colorPanel->tip) colorPanel->tip->hide();
    if (nestedPanel && nestedPanel->tip) nestedPanel->tip->hide();
}

void ToolSub::onKey(unsigned vk) {
    // While a text box has the focus only Escape goes on to the host; otherwise typed characters
    // would also act as the host's keys.
    bool typing = (numberInput && numberInput->focused) || (wmTextBox && wmTextBox->focused);
    if (typing && vk != VK_ESCAPE) return;
    if (host) host->onKey(int(vk));
}

// ---- rows

void ToolSub::resetRowControls() {
    // These pointers do not own their nodes, which belong to the bar's node tree. Once that tree
    // is cleared they would dangle, so a control added to a row needs its reset here too.
    colorTrigger = {};
    slider = nullptr;
    sliderLabel = nullptr;
    sliderHovered = false;
    toggles = {};
    popupButtons = {};
    overlayLayers.clear();
    overlayFlag = nullptr;
    headButtons.clear();
    rectBtn = variantButton = nullptr;
    lineFormButtons.clear();
    numberStyleButtons.clear();
    noTailButton = emojiPickButton = nullptr;
    numberInput = nullptr;
    wmTextBox = nullptr;
    boardRow = {};
    recRow = {};
    grid.host = nullptr;
    grid.scroller = nullptr;
    grid.content = nullptr;
    grid.badges.clear();
    grid.createBtn = grid.deleteBtn = grid.saveBtn = nullptr;
}

void ToolSub::beginRow(ToolId tool) {
    // Has to come before style.toolId changes below, while the style still names the tool of the
    // row being left.
    persistWidth();
    clearSelectionStyle();
    closePopups();
    closeNestedPopup();
    if (tip) tip->hide();
    if (host && host->toolCap) host->toolCap->anchorItem.clear();
    if (grid.ghost) grid.ghost->hide();
    if (barNode) barNode->clearChildren();
    resetRowControls();
    numberLabelOverride = false;
    overrideLabel.clear();
    options.clear();
    grid.pressedIndex = grid.dropIndex = -1;
    grid.pressed = grid.dragging = false;
    if (barNode) barNode->setFlexDirection(Flex::Row);
    style.toolId = tool;
    if (findWidthRange(tool)) {
        loadToolWidth(tool);
        auto it = style.colorByTool.find(toolName(tool));
        // A remembered index counts only if it lies inside the palette; a missing or outdated one
        // selects colour 0.
        style.colorIndex =
            it != style.colorByTool.end() && it->second >= 0 && it->second < int(style.palette.size()) ? it->second : 0;
    }
    // Slot 6 holds the custom colour and is refreshed for each row, including those of tools
    // without a width range.
    style.palette[6] = style.customColor;
}

void ToolSub::sizeRow(int count, bool extra, float extraW) {
    rowActive = true;
    rowLayout.buttonCount = count;
    rowLayout.extraCell = extra;
    rowLayout.extraWidth = extraW;
    ToolbarMetrics::apply(ToolbarMetrics::configuredToolbarSize());
    using namespace ToolbarMetrics;
    float s = scale > 0 ? scale : 1;
    // Each part is rounded down before adding, so that cells keep whole pixels. With cells of 33
    // DIPs at scale 1.25 one cell is 41 pixels and six are 246, where rounding the total would
    // give 247.
    float w = 2 * px(s, sidePadding) + px(s, iconSize + smallSize) * float(count + (extra ? 1 : 0)) +
              px(s, extraW) + px(s, smallSize / 2 + 136);
    const float h = rowHeight();
    // A size change is a round trip to the window system: the window keeps a size it already has.
    if (hwnd && std::lround(width) == std::lround(w) && std::lround(height) == std::lround(h)) return;
    // A hidden bar only notes the size. width and height then already hold it, so a repeated call
    // returns above while sizeDue stays set until placeNearAnchor or showNoActivate applies it.
    if (hwnd && !visible) {
        width = w;
        height = h;
        sizeDue = true;
        return;
    }
    // w and h are in pixels while setSize takes DIPs, hence the division.
    setSize(w / s, h / s);
}

float ToolSub::rowHeight() const {
    float s = scale > 0 ? scale : 1;
    float h = px(s, ToolbarMetrics::buttonSize) + caretStrip();
    if (rowLayout.extraHeight > 0) h += std::floor(rowLayout.extraHeight * s);
    return h;
}

void ToolSub::resizeRow() {
    if (!rowActive) return;
    // The snapshot grid works out its own size; other rows repeat their last sizeRow request with
    // the present metrics and scale.
    if (style.toolId == ToolId::DemoSnapshot) layoutSnapshotGrid();
    else sizeRow(rowLayout.buttonCount, rowLayout.extraCell, rowLayout.extraWidth);
}

// Computes a place beside the anchor, moves the bar there, shows it if it was hidden and then lets
// the open popups follow. Does nothing without an open row, a window or an anchor from the host.
void ToolSub::placeNearAnchor(const RECT& fallbackArea) {
    if (!rowActive || !hwnd || !host) return;
    updateDpi();
    SubToolbarAnchor a;
    if (!host->subToolbarAnchor(a)) return;
    RECT work = fallbackArea;
    if (a.width > 0 && a.height > 0) {
        RECT anchorRect{a.x, a.y, int(a.x + a.width), int(a.y + a.height)};
        work = monitorWorkArea(anchorRect);
    }
    float W = width, H = height;
    float caretScreenX = float(a.x) + a.caretX;
    float left = float(a.x);
    // A bar narrower than the anchor is centred on the caret and kept within the anchor's ends.
    // With the anchor at 100, 600 wide, and a bar of 300, a caret at 600 wants left 450 and gets
    // 400; a caret at 150 wants 0 and gets 100. A wider bar starts at the anchor's left end.
    if (W < a.width) {
        left = std::max(caretScreenX - W / 2, float(a.x));
        left = std::min(left, float(a.x) + a.width - W);
    }
    float top = float(a.y), bottom = float(a.y) + a.height;
    PopupPlacement p =
        placePopup(work, top, bottom, W, H, 2, left, caretScreenX, true, chrome.caretBelow, chrome.caretX, x, y);
    CaptureSurface* cap = captureHost();
    if (cap && cap->hwnd && cap->hasSelection()) {
        // The selection is in the capture window's client coordinates and its corners may be
        // swapped, so they are sorted before being converted to screen coordinates.
        const D2D1_RECT_F s = cap->selectionRect();
        POINT a0{LONG(std::min(s.left, s.right)), LONG(std::min(s.top, s.bottom))};
        POINT a1{LONG(std::max(s.left, s.right)), LONG(std::max(s.top, s.bottom))};
        ClientToScreen(cap->hwnd, &a0);
        ClientToScreen(cap->hwnd, &a1);
        RECT selection{a0.x, a0.y, a1.x, a1.y};
        auto covered = [&](const PopupPlacement& q) {
            RECT r{q.x, q.y, q.x + LONG(W), q.y + LONG(H)};
            return overlapArea(r, selection);
        };
        double below = covered(p);
        if (below > 0) {
            PopupPlacement q = placePopup(work, top, bottom, W, H, 2, left, caretScreenX, false, chrome.caretBelow,
                                          chrome.caretX, x, y);
            // The placement with the flag flipped wins only if it covers strictly less of the
            // selection; on a tie the first one stays.
            if (covered(q) < below) p = q;
        }
    }
    // A bar above its anchor points down at it, so its caret sits on the lower edge.
    setCaretBelow(p.above);
    chrome.caretX = p.caretX;
    if (sizeDue) {
        sizeDue = false;
        setBounds(p.x, p.y, width / scale, height / scale);
    } else if (p.x != x || p.y != y) {
        setPosition(p.x, p.y);
    }
    if (!visible) {
        // visible is still false during this call, so a size change found inside it is noted in
        // sizeDue and applied there before the window appears.
        showNoActivate();
        visible = true;
    } else if (p.changed) {
        requestLayout();
    }
    // The popups are placed last because they depend on where the bar has just ended up.
    if (colorPanel && colorPanel->shown) colorPanel->place(work);
    if (nestedPanel) nestedPanel->replace(work);
}

// Ends the row: its width is stored, the style put aside for a selection is restored and the
// control pointers are dropped. The nodes themselves stay in the tree until the next beginRow
// clears them.
void ToolSub::closeRow() {
    persistWidth();
    restoreStyleSnapshot();
    rowActive = false;
    headButtons.clear();
    numberStyleButtons.clear();
    if (stylePreviewShown) {
        if (host) host->setStylePreview(false, 0);
        stylePreviewShown = false;
    }
    closePopups();
    closeNestedPopup();
    if (grid.ghost) grid.ghost->hide();
    resetRowControls();
    numberLabelOverride = false;
    overrideLabel.clear();
    options.clear();
    if (tip) tip->hide();
    if (visible) {
        if (hwnd) ShowWindow(hwnd, SW_HIDE);
        visible = false;
    }
}

// Only hides the windows. The row stays active with its controls, so placeNearAnchor can show it
// again without rebuilding it.
void ToolSub::hideAll() {
    if (tip) tip->hide();
    hideChildPopups();
    if (colorPanel && colorPanel->shown) colorPanel->hide();
    if (nestedPanel && nestedPanel->shown) nestedPanel->hideWindow();
    if (visible) {
        if (hwnd) ShowWindow(hwnd, SW_HIDE);
        visible = false;
    }
}

void ToolSub::showNoActivate() {
    if (!hwnd) return;
    // Comes before the sizeDue check because it recomputes the row size and may itself set
    // sizeDue.
    applyToolbarMetrics();
    if (sizeDue) {
        sizeDue = false;
        setSize(width / scale, height / scale);
    }
    LONG_PTR ex = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    if (!(ex & WS_EX_NOACTIVATE)) SetWindowLongPtrW(hwnd, GWL_EXSTYLE, ex | WS_EX_NOACTIVATE);
    // The bar shows with its frame: the rest of the pick runs while it is already on the screen.
    showWithFirstFrame(SW_SHOWNOACTIVATE);
}

void ToolSub::setTopMost(bool on) {
    if (!hwnd) return;
    LONG_PTR ex = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    SetWindowLongPtrW(hwnd, GWL_EXSTYLE, on ? ex | WS_EX_TOPMOST : ex & ~LONG_PTR(WS_EX_TOPMOST));
    // Changing the style bit does not move the window in the z-order; this call does, without
    // activating it.
    SetWindowPos(hwnd, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
}

void ToolSub::applyToolbarMetrics() {
    ToolbarMetrics::apply(ToolbarMetrics::configuredToolbarSize());
    if (barNode) {
        // The padding and the row width use the same sidePadding, so both are updated together.
        barNode->setPaddingLeft(ToolbarMetrics::sidePadding);
        barNode->setPaddingRight(ToolbarMetrics::sidePadding);
    }
    resizeRow();
}

void ToolSub::applyToolbarSize() {
    applyToolbarMetrics();
    if (hwnd) {
        render();
        requestLayout();
    }
}

void ToolSub::setCaretBelow(bool below) {
    chrome.caretBelow = below;
    // The side is remembered in either form, but only the bar form has a strip whose inset must
    // follow it.
    if (chrome.barForm) ToolbarChrome::setCaretInset(barNode, below);
}

void ToolSub::usePopupForm() {
    chrome.caretHidden = chrome.popupCaretHidden = true;
    // A second call stops here, after setting the caret flags again.
    if (!chrome.barForm) return;
    // Must be cleared before resizeRow, since rowHeight asks caretStrip, which returns 0 only in
    // the popup form.
    chrome.barForm = false;
    if (barNode) {
        barNode->setPosition(Nimb::Flex::EdgeTop, 0);
        barNode->setPosition(Nimb::Flex::EdgeBottom, 0);
    }
    resizeRow();
    if (visible && rowActive) {
        placeNearAnchor(screenBounds());
        requestLayout();
    }
}

float ToolSub::caretStrip() const {
    // Rounded down like the other parts of the row height: at scale 1.25 the strip is 7.5, giving
    // 7 pixels.
    return chrome.barForm ? std::floor((scale > 0 ? scale : 1) * 6) : 0;
}

RECT ToolSub::screenBounds() const {
    RECT r{};
    if (hwnd) GetWindowRect(hwnd, &r);
    return monitorWorkArea(r);
}

// ---- painting

void ToolSub::render() {
    // The base class renders first; the swatch, the grid and the drag ghost are painted after it.
    ToolbarWindow::render();
    if (boardRow.hueCanvas) paintHueSwatch(boardRow.hueCanvas);
    paintSnapshotGrid();
    // The request waits for a render in which the scroller has a height. Content of 500 in a view
    // of 200 scrolls to 300; content shorter than the view stays at 0.
    if (grid.scrollToEnd && grid.scroller && grid.scroller->height > 0) {
        grid.scroller->scrollTo(std::max(0.0f, grid.scroller->contentHeight() - grid.scroller->viewHeight()));
        grid.scrollToEnd = false;
    }
    paintSnapshotGhost();
}

// The Direct2D counterpart of backgroundPixels. Radius, border and caret values must stay equal in
// both, or the bar would look different depending on how a row is drawn.
void ToolSub::paintBackground(ID2D1DeviceContext* context) {
    if (!barBrush) return;
    const float border = borderless ? 0.0f : 1.0f;
    if (chrome.caretHidden)
        ToolbarChrome::paintRoundBar(context, D2D1::RectF(0, 0, std::floor(width), std::floor(height)), 10 * scale,
                                     barBrush.Get(), border * scale);
    else
        ToolbarChrome::paintPopupBackground(context, width, height, scale, barBrush.Get(), chrome.caretX,
                                            chrome.caretBelow, border, 0);
}

// Supplies the background for frames composed on the CPU, choosing between the round bar and the
// caret shape by the same flag as paintBackground.
std::vector<uint32_t> ToolSub::backgroundPixels(int w, int h) {
    const float border = borderless ? 0.0f : 1.0f;
    if (chrome.caretHidden)
        return ToolbarChrome::roundBarPixels(w, h, 10 * scale, toolbarColors.background, border * scale);
    return ToolbarChrome::popupBackgroundPixels(w, h, scale, toolbarColors.background, chrome.caretX, chrome.caretBelow,
                                                border, 0);
}
