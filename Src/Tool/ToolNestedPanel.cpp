#include "Tool/ToolNestedPanel.h"

#include <algorithm>
#include <cmath>

#include "Annot/AnnotHost.h"
#include "Annot/ShapeBox.h"
#include "Annot/ShapeConnector.h"
#include "Capture/WinCap.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Label.h"
#include "Nimb/Lang.h"
#include "Nimb/PopupPlacement.h"
#include "Tool/ToolColorPanel.h"
#include "Tool/ToolSub.h"
#include "Tool/ToolStyleConfig.h"
#include "Tool/ToolbarChrome.h"
#include "Tool/ToolbarMetrics.h"

using namespace Nimb;

namespace {

const Color kGreen = Color::opaque(0x34C759);

float cell() { return ToolbarMetrics::smallSize + ToolbarMetrics::iconSize; }

}  // namespace

ToolNestedPanel::ToolNestedPanel(ToolSub* bar) : owner(bar) {
    if (owner && owner->scale > 0) scale = owner->scale;
    create(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, WS_POPUP);
}

ToolNestedPanel::~ToolNestedPanel() {
    if (hwnd && IsWindow(hwnd)) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        DestroyWindow(hwnd);
    }
    hwnd = nullptr;
    title.clear();
    tip.reset();
    bodyBrush.Reset();
}

void ToolNestedPanel::onCreated() {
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
    mouseMoveEvent.add([this](POINT p) { onHover(p); });
}

void ToolNestedPanel::onGetMinMaxInfo(MINMAXINFO* info) { info->ptMinTrackSize = POINT{1, 1}; }

void ToolNestedPanel::render() {
    WinBase::render();
    if (!rootCanvas || !bodyBrush) return;
    if (ID2D1DeviceContext* dc = rootCanvas->beginDraw()) {
        dc->Clear(D2D1::ColorF(0, 0, 0, 0));
        ToolbarChrome::paintPopupBackground(dc, width, height, scale, bodyBrush.Get(), caretX, above,
                                            borderless ? 0.0f : 1.0f, 0);
        rootCanvas->endDraw();
    }
}

float ToolNestedPanel::sliderPopupWidth() {
    return ToolbarMetrics::smallSize / 2 + 100 + 8 + 28 + 2 * ToolbarMetrics::sidePadding;
}

void ToolNestedPanel::refreshScale() {
    float s = owner && owner->scale > 0 ? owner->scale : scale;
    if (hwnd) {
        RECT r{};
        GetWindowRect(hwnd, &r);
        s = monitorScale(MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST));
    }
    if (std::fabs(s - scale) < 0.01f) return;
    scale = s;
    if (root) root->rescale();
    if (hwnd && dipWidth > 0 && dipHeight > 0) setSize(dipWidth, dipHeight);
}

void ToolNestedPanel::showAt(const RECT& area, Button* anchor, float w, float h) {
    if (h <= 0) h = ToolbarMetrics::buttonSize + 6;
    if (!shown && hwnd && owner && owner->hwnd && anchor) {
        POINT c{LONG(anchor->left + anchor->width / 2), LONG(anchor->top + anchor->height / 2)};
        ClientToScreen(owner->hwnd, &c);
        ToolbarChrome::moveWindowTo(this, c.x, c.y);
    }
    refreshScale();
    dipWidth = w;
    dipHeight = h;
    setSize(w, h);
    anchorButton = anchor;
    workArea = area;
    shown = true;
    place(area, anchor);
    if (hwnd) ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    requestLayout();
}

void ToolNestedPanel::place(const RECT& area, Button* anchor) {
    refreshScale();
    if (!owner || !owner->hwnd || !hwnd) return;
    RECT bar{};
    GetWindowRect(owner->hwnd, &bar);
    float ax = anchor ? float(bar.left) + anchor->left + anchor->width / 2 : float(bar.left + bar.right) / 2;
    float c = float(std::lround(owner->scale * 6));
    float top = float(bar.top), bottom = float(bar.bottom);
    if (owner->caretBelow) bottom -= c;
    else top += c;
    bool alignLeft = mode == WmOpacity || mode == MarkerOpacity || mode == ShapeSides;
    float preferredX = alignLeft ? float(bar.left) : ax - width / 2;
    PopupPlacement p = placePopup(area, top, bottom, width, height, 2, preferredX, ax, !owner->caretBelow, above,
                                  caretX, x, y);
    above = p.above;
    caretX = p.caretX;
    ToolbarChrome::setCaretInset(barNode, above);
    if (p.x != x || p.y != y) setPosition(p.x, p.y);
    SetWindowLongPtrW(hwnd, GWLP_HWNDPARENT, LONG_PTR(owner->hwnd));
    needsRepaint = p.changed;
}

void ToolNestedPanel::replace(const RECT& area) {
    if (!shown) return;
    needsRepaint = false;
    workArea = area;
    place(area, anchorButton);
    if (needsRepaint) requestLayout();
}

void ToolNestedPanel::close() {
    if (mode == MarkerOpacity) {
        markerPreviewShown = false;
        if (owner) owner->showStylePreview(false);
    }
    if (sidesPreviewShown) {
        sidesPreviewShown = false;
        if (owner && owner->host) owner->host->setStylePreview(false, 1);
    }
    if (tipShown) {
        tipShown = false;
        if (tip) tip->hide();
    }
    slider = nullptr;
    valueLabel = nullptr;
    title.clear();
    shown = false;
    mode = Closed;
    anchorButton = nullptr;
    if (hwnd) ShowWindow(hwnd, SW_HIDE);
    resetContent();
}

void ToolNestedPanel::hideWindow() {
    if (tip) tip->hide();
    tipShown = false;
    shown = false;
    if (hwnd) ShowWindow(hwnd, SW_HIDE);
}

void ToolNestedPanel::resetContent() {
    if (barNode) barNode->clearChildren();
    slider = nullptr;
    valueLabel = nullptr;
    strokeButton = nullptr;
    strokeRing = nullptr;
    strokeSwatch = nullptr;
    title.clear();
    tipShown = false;
}

void ToolNestedPanel::resetBarLayout() {
    if (!barNode) return;
    barNode->setFlexDirection(Flex::Row);
    barNode->setFlexWrap(0);
    barNode->setAlignItems(Flex::AlignCenter);
    barNode->setPaddingLeft(ToolbarMetrics::sidePadding);
    barNode->setPaddingRight(ToolbarMetrics::sidePadding);
    barNode->setPaddingTop(0);
    barNode->setPaddingBottom(0);
}

PropSlider::Pair ToolNestedPanel::addSlider(float min, float max, float value, std::function<void(float)> onChange) {
    PropSlider::Pair pair = PropSlider::mount(barNode, min, max, value, std::move(onChange));
    slider = pair.slider;
    valueLabel = pair.label;
    return pair;
}

Button* ToolNestedPanel::makeIconBtn(const wchar_t* glyph, const std::wstring& tooltip, bool active,
                                     std::function<void()> onClick) {
    if (!barNode) return nullptr;
    using namespace ToolbarMetrics;
    Button* button = barNode->add<Button>();
    float h = (smallSize + iconSize - innerButtonSize) / 2, v = (buttonSize - innerButtonSize) / 2;
    button->setSize(innerButtonSize, innerButtonSize);
    button->setMargin(h, v, h, v);
    button->label->setText(glyph ? glyph : L"");
    button->label->setFontFamily(L"font_family");
    button->label->setFontSize(iconSize);
    button->setBackground(Color{});
    button->setHoverBackground(toolbarColors.hover);
    button->setCornerRadius(8);
    Color c = active ? kGreen : toolbarColors.text;
    button->setTextColor(c);
    button->setHoverTextColor(c);
    button->setAlignItems(Flex::AlignCenter);
    button->setJustifyContent(Flex::JustifyCenter);
    if (tip) tip->bind(button, tooltip);
    button->clickEvent.add([onClick = std::move(onClick)](Button*) {
        if (onClick) onClick();
    });
    return button;
}

void ToolNestedPanel::onHover(POINT p) {
    if (!shown) return;
    bool inside = slider && p.x != kFarAway.x && (slider->hitTest(p) || (valueLabel && valueLabel->hitTest(p)));
    if (inside != tipShown) {
        tipShown = inside;
        if (inside && !title.empty() && slider && tip) tip->showFor(slider, title);
        else if (tip) tip->hide();
    }
    if (mode == ShapeSides && inside != sidesPreviewShown) {
        sidesPreviewShown = inside;
        AnnotHost* host = owner ? owner->host : nullptr;
        if (host) host->setStylePreview(inside && !host->selectionMatchesTool(), 1);
    }
    if (mode == MarkerOpacity && inside != markerPreviewShown) {
        markerPreviewShown = inside;
        if (owner) owner->showStylePreview(inside);
    }
}

void ToolNestedPanel::apply() {
    if (owner && owner->host) owner->host->applyToolSubStyle();
}

// ---- opening

void ToolNestedPanel::open(int newMode, Button* anchor, const wchar_t* titleKey, float w,
                           const std::function<void()>& build) {
    close();
    if (owner) owner->closePopups();
    mode = newMode;
    resetContent();
    resetBarLayout();
    title = titleKey ? tr(titleKey) : L"";
    if (build) build();
    RECT area = owner ? owner->screenBounds() : RECT{};
    showAt(area, anchor, w, 0);
    if (owner) owner->refreshPopupButtons();
}

void ToolNestedPanel::openCorner(Button* anchor) {
    open(Corner, anchor, L"tool.roundCorner", sliderPopupWidth(), [this] {
        addSlider(0, 100, owner->cornerRadius, [this](float v) {
            owner->cornerRadius = v;
            if (v > 0) owner->lastCornerRadius = v;
            AnnotHost* host = owner->host;
            if (auto* rect = host ? dynamic_cast<ShapeRect*>(host->styleTargetShape()) : nullptr)
                rect->setRadiusPercent(v);
            owner->refreshPopupButtons();
            apply();
            if (host) host->flashStylePreview(1);
        });
    });
}

void ToolNestedPanel::openWmAngle(Button* anchor) {
    open(WmAngle, anchor, L"tool.wmAngle", sliderPopupWidth(), [this] {
        addSlider(0, 360, owner->wmAngle, [this](float v) {
            owner->wmAngle = v;
            apply();
        });
    });
}

void ToolNestedPanel::openWmOpacity(Button* anchor) {
    open(WmOpacity, anchor, L"tool.opacity", sliderPopupWidth(), [this] {
        owner->wmOpacity = std::clamp(owner->wmOpacity, 5, 50);
        addSlider(5, 50, float(owner->wmOpacity), [this](float v) {
            owner->wmOpacity = int(std::lround(v));
            apply();
        });
    });
}

void ToolNestedPanel::openBoardOpacity(Button* anchor) {
    WinCap* cap = owner ? owner->captureHost() : nullptr;
    float value = cap ? float(cap->boardOpacity) : 100;
    open(BoardOpacity, anchor, L"tool.opacity", sliderPopupWidth(), [this, value] {
        addSlider(10, 100, value, [this](float v) {
            WinCap* c = owner->captureHost();
            if (c && c->boardMode == 1) {
                c->boardOpacity = std::clamp(int(std::lround(v)), 10, 100);
                c->repaint();
            }
            owner->refreshBoardTools();
        });
    });
}

void ToolNestedPanel::openPenOpacity(Button* anchor) {
    open(MarkerOpacity, anchor, L"tool.markerOpacity", sliderPopupWidth(), [this] {
        addSlider(10, 100, float(owner->markerOpacity), [this](float v) {
            owner->markerOpacity = int(std::lround(v));
            AnnotHost* host = owner->host;
            if (host && !host->selected) {
                auto* line = dynamic_cast<ShapeLine*>(host->styleTargetShape());
                if (line && line->marker) line->applyToolStyle();
            }
            apply();
            owner->showStylePreview(true);
        });
    });
}

void ToolNestedPanel::openRectOpacity(Button* anchor) {
    open(RectOpacity, anchor, L"tool.opacity", sliderPopupWidth(), [this] {
        addSlider(10, 100, float(owner->rectOpacity), [this](float v) {
            owner->rectOpacity = int(std::lround(v));
            apply();
        });
    });
}

void ToolNestedPanel::openShapeSides(Button* anchor, bool starPoints) {
    star = starPoints;
    open(ShapeSides, anchor, starPoints ? L"tool.starPoints" : L"tool.polygonSides", sliderPopupWidth(),
         [this, starPoints] {
             addSlider(3, 20, float(starPoints ? owner->starPoints : owner->polygonSides), [this, starPoints](float v) {
                 int n = std::clamp(int(std::lround(v)), 3, 20);
                 (starPoints ? owner->starPoints : owner->polygonSides) = n;
                 writeToolLastInt(L"rect", starPoints ? L"points" : L"sides", n);
                 AnnotHost* host = owner->host;
                 auto* rect = host ? dynamic_cast<ShapeRect*>(host->styleTargetShape()) : nullptr;
                 if (rect && rect->form == (starPoints ? 2 : 1) && rect->count != n) {
                     rect->count = n;
                     host->repaint();
                 }
                 apply();
                 if (host) host->flashStylePreview(1);
             });
         });
}

void ToolNestedPanel::openTextStroke(Button* anchor) {
    open(TextStroke, anchor, L"tool.textStrokeWidth", sliderPopupWidth() + cell(), [this] {
        ColorTrigger t = buildColorTrigger(barNode);
        strokeButton = t.button;
        strokeRing = t.ring;
        strokeSwatch = t.swatch;
        if (tip && strokeButton) tip->bind(strokeButton, tr(L"tool.textStrokeColor"));
        refreshStrokeSwatch();
        if (strokeButton) strokeButton->clickEvent.add([this](Button*) {
            if (strokeRing) strokeRing->setBorder(1, kGreen);
            ToolColorPanel* panel = owner->colorPanel.get();
            if (!panel) return;
            if (panel->shown && owner->pickingStrokeColor) {
                owner->closePopups();
                return;
            }
            owner->pickingStrokeColor = true;
            owner->anchorToNested = true;
            owner->strokeAnchor = POINT{x + LONG(strokeButton->left + strokeButton->width / 2),
                                        y + LONG(strokeButton->top + strokeButton->height)};
            if (hwnd) GetWindowRect(hwnd, &owner->nestedPanelRect);
            if (panel->shown) panel->hide();
            panel->show(owner->screenBounds());
        });
        addSlider(1, 12, owner->textStrokeWidth, [this](float v) {
            owner->textStrokeWidth = v;
            apply();
        });
    });
}

void ToolNestedPanel::refreshStrokeSwatch() {
    if (!owner) return;
    if (strokeSwatch) {
        int i = owner->textStrokeColor;
        uint32_t c = i >= 0 && i < int(owner->palette.size()) ? owner->palette[i] : owner->palette[5];
        strokeSwatch->setBackground(Color::fromRgba(c));
        if (c == 0xFFFFFFFF) strokeSwatch->setBorder(1, Color::opaque(0xA8A8A8));
        else strokeSwatch->setBorder(0, Color{});
    }
    if (strokeRing) strokeRing->setBorder(0, Color{});
}

void ToolNestedPanel::openPatinaWm(Button* anchor) {
    open(PatinaWm, anchor, nullptr, sliderPopupWidth() + 3 * cell(), [this] { rebuildPatinaWmRow(); });
}

void ToolNestedPanel::rebuildPatinaWmRow() {
    if (!owner) return;
    resetContent();
    resetBarLayout();
    struct Pos {
        int value;
        const wchar_t* glyph;
        const wchar_t* tipKey;
    };
    static const Pos positions[3] = {
        {2, L"\uE60B", L"tool.patinaWmCB"}, {1, L"\uE60F", L"tool.patinaWmBR"}, {0, L"\uE620", L"tool.patinaWmRight"}};
    for (const Pos& p : positions) {
        int value = p.value;
        makeIconBtn(p.glyph, tr(p.tipKey), owner->patinaWmPos == value, [this, value] {
            owner->patinaWmPos = value;
            owner->patinaWatermark = true;
            rebuildPatinaWmRow();
            requestLayout();
            owner->refreshPopupButtons();
            apply();
        });
    }
    addSlider(8, 80, float(owner->patinaWmSize), [this](float v) {
        owner->patinaWmSize = int(std::roundf(v));
        apply();
    });
    title.clear();
}
