/*
 * Builds, places and paints the row of tool buttons that pops up from a group button, and decides
 * where the pointer may roam without closing it. The members, the bar and the anchor button are
 * public fields that have to be set from outside; relayout() then computes the size, rebuilds the
 * buttons, places the window and paints it. A click reports the member's id through onPick and
 * ends in hide(), which drops the bar and the anchor. The live pickers share one static list,
 * through which a toolbar size change reaches each of them.
 */
#include "Tool/ToolPicker.h"

#include <algorithm>
#include <cmath>

#include "Core/Setting.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Lang.h"
#include "Tool/CaretPopup.h"
#include "Tool/ToolForms.h"
#include "Tool/ToolbarChrome.h"
#include "Tool/ToolbarMetrics.h"
#include "Tool/ToolbarWindow.h"

using namespace Nimb;

namespace {

// The side padding of a picker row for a "toolbarSize" value.
float pickerPadding(int toolbarSize) {
    return ToolbarMetrics::forToolbarSize(toolbarSize).sidePadding;
}

}  // namespace

std::vector<ToolPicker*>& ToolPicker::livePickers() {
    static std::vector<ToolPicker*> pickers;
    return pickers;
}

ToolPicker::ToolPicker() {
    create(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, WS_POPUP);
    livePickers().push_back(this);
    if (Setting::instance) {
        // The listener captures no picker and reads the shared list when it runs, so it holds no
        // pointer to a picker that has since been destroyed.
        Setting::instance->addToolbarSizeListener(
            [] {
                // Walks a copy, so a picker created or destroyed during a relayout cannot
                // invalidate the loop.
                for (ToolPicker* picker : std::vector<ToolPicker*>(livePickers())) picker->relayout();
            },
            &livePickers());
    }
}

ToolPicker::~ToolPicker() {
    // Leaves the list first, so a toolbar size change can no longer reach this picker.
    std::erase(livePickers(), this);
    if (hwnd && IsWindow(hwnd)) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);  // no message reaches the half-destroyed object
        DestroyWindow(hwnd);
    }
    hwnd = nullptr;
    bodyBrush.Reset();
    onHover = nullptr;
    onPick = nullptr;
    members.clear();
    buttons.clear();
    tip.reset();
}

void ToolPicker::onCreated() {
    float s = windowDpiScale(hwnd);
    if (s <= 0) s = 1;
    if (std::fabs(s - scale) > 0.01f) {
        scale = s;
        root->rescale();
    }
    if (auto* device = GraphicsDevice::instance(); device && device->d2dContext)
        device->d2dContext->CreateSolidColorBrush(toolbarColors.background.toD2D(), &bodyBrush);
    root->setBackground(Color{});
    tip = std::make_unique<Tip>(this);
    rootCanvas = root->add<Canvas>();
    rootCanvas->setPositionType(Flex::Absolute);
    rootCanvas->setSizePercent(100, 100);
    barNode = root->add<Node>();
    barNode->setPositionType(Flex::Absolute);
    barNode->setFlexDirection(Flex::Row);
    barNode->setAlignItems(Flex::AlignCenter);
    int size = ToolbarMetrics::configuredToolbarSize();
    ToolbarMetrics::smallSize = ToolbarMetrics::forToolbarSize(size).smallSize;
    barNode->setPaddingLeft(pickerPadding(size));
    barNode->setPaddingRight(pickerPadding(size));
    applyCaretInset();
    mouseMoveEvent.add([this](POINT p) {
        if (onHover) onHover(p.x != kFarAway.x);
    });
}

void ToolPicker::relayout() {
    if (!barNode) return;
    int size = ToolbarMetrics::configuredToolbarSize();
    // The metrics are shared by the toolbars and apply() overwrites them, so sidePadding is saved
    // here and put back after the call.
    float sidePadding = ToolbarMetrics::sidePadding;
    ToolbarMetrics::apply(size);
    ToolbarMetrics::sidePadding = sidePadding;  // the picker's padding is its own
    float p = pickerPadding(size);
    barNode->setPaddingLeft(p);
    barNode->setPaddingRight(p);
    using namespace ToolbarMetrics;
    // One cell per member plus the padding at both ends, and 6 DIPs of height for the caret strip.
    // Three members with cells of 36 and a padding of 10 give a width of 128.
    setSize((smallSize + iconSize) * float(members.size()) + 2 * p, buttonSize + 6);
    rebuildButtons();
    place();
    render();
    requestLayout();
}

void ToolPicker::rebuildButtons() {
    if (!barNode) return;
    barNode->clearChildren();
    buttons.clear();
    // The tip may belong to a button that has just been removed.
    if (tip) tip->hide();
    if (members.empty()) return;
    using namespace ToolbarMetrics;
    for (const ToolGroupMember& member : members) {
        Button* button = barNode->add<Button>();
        Color color = member.id == currentMember ? Color::fromRgba(0x34C759FF) : toolbarColors.text;
        const ToolDesc* d = findToolDesc(canonicalToolId(member.id));
        const ToolForm* form = d ? d->currentForm() : nullptr;
        // A form made of two glyphs leaves the button's own label empty and stacks both glyphs as
        // a child node. The overlay keeps the colour but takes alpha 0x40, so 0x34C759FF becomes
        // 0x34C75940, a quarter opaque.
        if (form && form->overlayGlyph) {
            button->label->setText(L"");
            uint32_t rgba = packedRgba(color);
            addLayeredGlyph(button, form->glyph, form->overlayGlyph, iconSize, rgba, (rgba & 0xFFFFFF00u) | 0x40);
        } else {
            std::wstring glyph = member.glyph;
            if (form) {
                // An empty result means the form has no glyph to show, and the member's own glyph
                // stays.
                std::wstring formGlyph = toolFormGlyph(member.id);
                if (!formGlyph.empty()) glyph = formGlyph;
            }
            button->label->setText(glyph);
        }
        button->label->setFontFamily(L"font_family");
        button->label->setFontSize(iconSize);
        button->setBackground(Color{});
        button->setTextColor(color);
        button->setHoverTextColor(color);
        styleGlyphButton(button);
        if (!member.tipKey.empty() && tip) tip->bind(button, tr(member.tipKey));
        std::wstring id = member.id;
        button->clickEvent.add([this, id](Button*) {
            // The pick is reported before hiding, because hide() clears ownerBar and anchorButton,
            // which the receiver may still want to read.
            if (onPick) onPick(id);
            hide();
        });
        buttons.push_back(button);
    }
}

void ToolPicker::place() {
    if (!ownerBar || !anchorButton || !hwnd || !ownerBar->hwnd) return;
    // The button's position is relative to the bar's client area, so its centre is converted to
    // screen pixels before the popup is aligned with it.
    POINT centre{LONG(anchorButton->left + anchorButton->width / 2), LONG(anchorButton->top + anchorButton->height / 2)};
    ClientToScreen(ownerBar->hwnd, &centre);
    CaretPopupAnchor anchor;
    anchor.window = ownerBar;
    anchor.anchorX = float(centre.x);
    placeCaretPopup(this, barNode, anchor, false, above, caretX);
    applyCaretInset();
}

void ToolPicker::applyCaretInset() {
    ToolbarChrome::setCaretInset(barNode, above);
    if (!barNode) return;
    barNode->setPosition(Flex::EdgeLeft, 0);
    barNode->setPosition(Flex::EdgeRight, 0);
}

void ToolPicker::render() {
    WinBase::render();
    if (!rootCanvas || !bodyBrush) return;
    if (ID2D1DeviceContext* dc = rootCanvas->beginDraw()) {
        // Cleared to full transparency, so the area around the rounded body and the caret shows
        // what lies behind.
        dc->Clear(D2D1::ColorF(0, 0, 0, 0));
        ToolbarChrome::paintPopupBackground(dc, width, height, scale, bodyBrush.Get(), caretX, above, 1, 0);
        rootCanvas->endDraw();
    }
}

void ToolPicker::hide() {
    if (!isShown) return;
    if (tip) tip->hide();
    if (hwnd) ShowWindow(hwnd, SW_HIDE);
    isShown = false;
    anchorButton = nullptr;
    ownerBar = nullptr;
}

bool ToolPicker::containsPoint(POINT screen) const {
    RECT r{};
    return isShown && hwnd && GetWindowRect(hwnd, &r) && PtInRect(&r, screen);
}

// Besides the two windows themselves, the gap between them counts, so the picker does not close
// while the pointer crosses from the button to it.
bool ToolPicker::inHoverZone(POINT pt) const {
    if (!isShown || !hwnd || !ownerBar || !ownerBar->hwnd) return false;
    RECT bar{}, picker{};
    GetWindowRect(ownerBar->hwnd, &bar);
    GetWindowRect(hwnd, &picker);
    if (containsPoint(pt) || PtInRect(&bar, pt)) return true;
    LONG left = std::max(bar.left, picker.left), right = std::min(bar.right, picker.right);
    if (anchorButton) {
        POINT c{LONG(anchorButton->left + anchorButton->width / 2), 0};
        ClientToScreen(ownerBar->hwnd, &c);
        // Widens the corridor around the anchor to at least half the button plus 8 pixels on each
        // side. With a centre at 300, a button 36 wide and an overlap of 20, half is 26 and the
        // corridor covers 274 to 326.
        LONG half = std::max(8 + LONG(anchorButton->width / 2), (right - left) / 2);
        right = std::max(right, c.x + half);
        left = std::min(left, c.x - half);
    }
    if (left >= right) return false;
    LONG top, bottom;
    // The gap lies between the facing edges, whichever window is on top. If the two overlap
    // vertically there is no gap, and only the windows themselves count.
    if (bar.top >= picker.bottom) {
        top = picker.bottom;
        bottom = bar.top;
    } else if (picker.top >= bar.bottom) {
        top = bar.bottom;
        bottom = picker.top;
    } else {
        return false;
    }
    // Reaches 2 pixels into both windows, so the zone has no seam at their edges.
    top -= 2;
    bottom += 2;
    return pt.x >= left && pt.x < right && pt.y >= top && pt.y < bottom;
}
