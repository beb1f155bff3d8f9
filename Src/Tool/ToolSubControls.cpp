// The controls the style bar's rows are built from: glyph buttons and their looks, toggles bound to style flags,
// the colour trigger, the width slider, the arrow-head and no-tail buttons and the number-input helpers, with the
// refreshes that bring their looks in line with the style.
#include <algorithm>
#include <cmath>
#include <cwchar>

#include "Annot/AnnotHost.h"
#include "Annot/ShapeNumber.h"
#include "Annot/ShapeStore.h"
#include "Core/Setting.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Lang.h"
#include "Nimb/Slider.h"
#include "Tool/ToolColorPanel.h"
#include "Tool/ToolNestedPanel.h"
#include "Tool/ToolSub.h"
#include "Tool/ToolbarMetrics.h"

using namespace Nimb;

namespace {

// Makes the controls that the tool rows are put together from and keeps their looks equal to the
// style. A click or slider move writes the style first, then repaints the control and lets the
// host apply the style; the refreshes go the other way and only read. Missing buttons are ignored,
// so the same refresh serves rows with different controls. Four flags keep the program's own
// updates from being taken for the user's: sliderReentry, suppressSlider, handlingSlider and
// ignoreNumberInputChange. The looks of a mixed selection are laid over the normal ones, so they
// have to be applied last.
const Color kGreen = Color::opaque(0x34C759);

// A glyph button under the parent in the icon font at icon size, with the inactive look.
Button* addGlyphButton(Node* parent, const std::wstring& glyph) {
    if (!parent) return nullptr;
    Button* button = parent->add<Button>();
    styleGlyphButton(button);
    // The font first: the text's layout is made once, in it.
    button->label->setFontFamily(L"font_family");
    button->label->setFontSize(ToolbarMetrics::iconSize);
    button->label->setText(glyph);
    button->setBackground(Color{});
    button->setTextColor(toolbarColors.text);
    button->setHoverTextColor(toolbarColors.text);
    return button;
}

}  // namespace

// ---- looks

void ToolSub::setButtonActive(Button* button, bool active) {
    // Null is accepted because refreshToggles passes every known button, including those the
    // current row does not have.
    if (!button) return;
    button->setBackground(Color{});
    button->setHoverBackground(toolbarColors.hover);
    Color c = active ? kGreen : toolbarColors.text;
    button->setTextColor(c);
    button->setHoverTextColor(c);
}

// Changes the look only, hover included; the button still receives clicks, so a handler that must
// do nothing has to check for itself.
void dimButton(Button* button) {
    if (!button) return;
    button->setBackground(Color{});
    button->setHoverBackground(Color{});
    button->setTextColor(toolbarColors.dimmedText);
    button->setHoverTextColor(toolbarColors.dimmedText);
}

// Never restores a look: when dim is false the button keeps whatever setButtonActive gave it
// before.
void dimButtonIf(Button* button, bool dim) {
    if (button && dim) dimButton(button);
}

// The label is pinned to all four edges and centres its glyph, so several layers in one overlay
// lie exactly on top of each other.
Label* addGlyphLayer(Node* overlay, const std::wstring& glyph) {
    if (!overlay) return nullptr;
    Label* label = overlay->add<Label>();
    label->setPositionType(Flex::Absolute);
    for (int edge : {Flex::EdgeLeft, Flex::EdgeTop, Flex::EdgeRight, Flex::EdgeBottom}) label->setPosition(edge, 0);
    label->setAlignItems(Flex::AlignCenter);
    label->setJustifyContent(Flex::JustifyCenter);
    label->setFontFamily(L"font_family");
    label->setFontSize(ToolbarMetrics::iconSize);
    label->setText(glyph);
    return label;
}

// Does nothing while no layers exist, so it may be called for rows without an overlay toggle.
void ToolSub::paintOverlayToggle(bool on) {
    Color c = on ? kGreen : toolbarColors.text;
    if (overlayLayers.size() > 0 && overlayLayers[0]) overlayLayers[0]->setTextColor(c);
    if (overlayLayers.size() > 1 && overlayLayers[1]) {
        Color faint = c;
        // Adding 0.5 rounds to the nearest step: an alpha of 0.25 gives 64.25 and is stored as 64.
        faint.a = uint8_t(int(overlayAlpha * 255 + 0.5f));
        overlayLayers[1]->setTextColor(faint);
    }
}

// A null glyph makes a button with an empty label, and a null key one without a tip; the overlay
// toggle uses both.
Button* ToolSub::addTipGlyphButton(Node* parent, const wchar_t* glyph, const wchar_t* tipKey) {
    Button* button = addGlyphButton(parent, glyph ? glyph : L"");
    if (button && tip && tipKey) tip->bind(button, tr(tipKey));
    return button;
}

// ---- toggles

Button* ToolSub::makeToggleBtn(const std::wstring& glyph, bool* flag, const std::wstring& tipKey) {
    // Without a bar node no button is made and the caller gets null.
    Button* button = addGlyphButton(barNode, glyph);
    if (!button) return nullptr;
    setButtonActive(button, flag && *flag);
    if (tip) tip->bind(button, tr(tipKey));
    // The handler keeps the pointer, not the value, so the flag must outlive the button. A null
    // flag gives a button that never changes.
    button->clickEvent.add([this, flag](Button* b) {
        if (!flag) return;
        *flag = !*flag;
        setButtonActive(b, *flag);
        if (host) host->applyToolSubStyle();
    });
    return button;
}

// Repaints the whole row from the style, which is needed when the style changed by some way other
// than a click on the row.
void ToolSub::refreshToggles() {
    if (!rowActive) return;
    setButtonActive(toggles.fill, style.rectFill);
    // One dash button serves several tools, and each has its own flag: the rectangle and the pen
    // theirs, all others the line's.
    setButtonActive(toggles.dash, style.toolId == ToolId::Rect  ? style.rectDash
                                  : style.toolId == ToolId::Pen ? style.penDash
                                                                : style.lineDash);
    setButtonActive(toggles.corner, style.cornerRadius > 0);
    setButtonActive(toggles.ellipse, style.ellipse);
    setButtonActive(toggles.lineMode, style.lineMode);
    setButtonActive(toggles.softPen, style.softPen);
    setButtonActive(toggles.marker, style.marker);
    // The plain pen has no flag of its own; it is lit when neither of the other two pens is on.
    setButtonActive(toggles.plainPen, !style.marker && !style.softPen);
    setButtonActive(toggles.bold, style.textBold);
    setButtonActive(toggles.italic, style.textItalic);
    setButtonActive(toggles.stroke, style.textStroke);
    setButtonActive(toggles.highlightEllipse, style.highlightEllipse);
    setButtonActive(toggles.highlightRect, !style.highlightEllipse);
    setButtonActive(toggles.highlightBorder, style.highlightBorder);
    setButtonActive(toggles.arrowDash, style.lineDash);
    setButtonActive(toggles.roundCap, style.roundCap);
    // With an overlay flag set the mosaic row shows the blur toggle; otherwise the plain button is
    // painted, which is lit while blur is off.
    if (overlayFlag) paintOverlayToggle(*overlayFlag);
    else setButtonActive(toggles.mosaicForm, !style.mosaicBlur);
    refreshRectForms();
    refreshLineForms();
    refreshArrowHeads();
    refreshNumberStyles();
    refreshPopupButtons();
    refreshPenDash();
}

void ToolSub::refreshPopupButtons() {
    refreshCornerBtn();
    // A popup button is lit only while the nested panel is open in exactly its mode, so opening
    // another mode turns it off.
    auto popupOpen = [this](int mode) { return nestedPanel && nestedPanel->shown && nestedPanel->mode == mode; };
    setButtonActive(popupButtons.rectOpacity, popupOpen(ToolNestedPanel::RectOpacity));
    setButtonActive(popupButtons.wmAngle, popupOpen(ToolNestedPanel::WmAngle));
    setButtonActive(popupButtons.wmOpacity, popupOpen(ToolNestedPanel::WmOpacity));
    setButtonActive(popupButtons.patinaWm, style.patinaWatermark);
    setButtonActive(toggles.marker, style.marker);
    refreshNumberStyles();
}

// ---- colour trigger

ColorTrigger buildColorTrigger(Node* parent) {
    // Without a parent the trigger comes back without a button, which is why initColorTrigger
    // tests the button before using it.
    ColorTrigger t;
    if (!parent) return t;
    t.button = parent->add<Button>();
    styleGlyphButton(t.button);
    t.button->setBackground(Color{});
    t.ring = t.button->add<Node>();
    // The ring is 4 larger than the swatch, which leaves 2 on each side for the border that marks
    // the open panel.
    t.ring->setSize(22, 22);
    t.ring->setCornerRadius(3);
    t.ring->setAlignItems(Flex::AlignCenter);
    t.ring->setJustifyContent(Flex::JustifyCenter);
    t.swatch = t.ring->add<Label>();
    t.swatch->setSize(18, 18);
    t.swatch->setCornerRadius(2);
    return t;
}

// Stores the trigger before the first refresh, because refreshColorTrigger works on the member.
void ToolSub::initColorTrigger() {
    colorTrigger = buildColorTrigger(barNode);
    if (!colorTrigger.button) return;
    if (tip) tip->bind(colorTrigger.button, L"\u989C\u8272");  // fixed text, not looked up
    colorTrigger.button->clickEvent.add([this](Button*) { onColorTriggerClick(); });
    refreshColorTrigger();
}

void ToolSub::refreshColorTrigger() {
    if (!colorTrigger.swatch) return;
    uint32_t c = selectedColor();
    colorTrigger.swatch->setBackground(Color::fromRgba(c));
    // A white swatch would get lost on a light bar, so it gets a grey edge, as does index 5. The
    // other branch must remove the edge, since the same label is reused for the next colour.
    if (style.colorIndex == 5 || c == 0xFFFFFFFF) colorTrigger.swatch->setBorder(1, Color::opaque(0xA8A8A8));
    else colorTrigger.swatch->setBorder(0, Color{});
    if (colorTrigger.button) {
        colorTrigger.button->setHoverBackground(toolbarColors.hover);
        colorTrigger.button->setTextColor(toolbarColors.text);
        colorTrigger.button->setHoverTextColor(toolbarColors.text);
    }
}

// Opens the panel for the main colour, or closes it when it is already open for that. If it is
// open for the stroke colour, the click moves it over instead of closing it. A selection with
// mixed colours blocks the click.
void ToolSub::onColorTriggerClick() {
    if ((style.selectionMode && style.mixedColor) || !colorPanel) return;
    closeNestedPopup();
    if (colorPanel->shown && !colorPick.pickingStrokeColor) {
        closePopups();
        return;
    }
    // Must be cleared before the panel is shown, because colorPanelAnchor uses it to choose
    // between the stroke anchor and the trigger.
    colorPick.pickingStrokeColor = false;
    // The panel is hidden and shown again so that one open at the stroke anchor is opened anew for
    // the trigger.
    colorPanel->hide();
    if (colorTrigger.ring) colorTrigger.ring->setBorder(0, Color{});
    colorPanel->show(screenBounds());
    if (colorTrigger.ring) colorTrigger.ring->setBorder(1, kGreen);
}

// Closes the colour panel and forgets the stroke pick. The nested panel stays open, and if it is
// the stroke panel its swatch is refreshed.
void ToolSub::closePopups() {
    if (colorPanel) colorPanel->hide();
    if (colorTrigger.ring) colorTrigger.ring->setBorder(0, Color{});
    colorPick.pickingStrokeColor = false;
    // A negative x means "no anchor"; colorPanelAnchor tests for it.
    colorPick.strokeAnchor = POINT{-1, -1};
    colorPick.anchorToNested = false;
    if (nestedPanel && nestedPanel->shown && nestedPanel->mode == ToolNestedPanel::TextStroke)
        nestedPanel->refreshStrokeSwatch();
}

// The refresh follows the close, so the button of the closed popup loses its active look.
void ToolSub::closeNestedPopup() {
    if (nestedPanel) nestedPanel->close();
    refreshPopupButtons();
}

// Gives the point the panel hangs from: the stroke anchor if set, else the bottom centre of the
// trigger, else that of the bar. With the bar at x 100 and a trigger at left 40 that is 28 wide,
// ax is 100 + 40 + 14 = 154.
void ToolSub::colorPanelAnchor(float& ax, float& ay) const {
    if (colorPick.pickingStrokeColor && colorPick.strokeAnchor.x >= 0) {
        ax = float(colorPick.strokeAnchor.x);
        ay = float(colorPick.strokeAnchor.y);
    } else if (colorTrigger.button) {
        ax = float(x) + colorTrigger.button->left + colorTrigger.button->width / 2;
        ay = float(y) + colorTrigger.button->top + colorTrigger.button->height;
    } else {
        ax = float(x) + width / 2;
        ay = float(y) + height;
    }
}

// Once the stroke is off, the popups that edit it have nothing to act on, so the stroke panel
// closes, and the colour panel too if it was picking the stroke colour.
void ToolSub::syncTextStrokeToggle() {
    if (!rowActive || style.toolId != ToolId::Text) return;
    setButtonActive(toggles.stroke, style.textStroke);
    if (style.textStroke) return;
    if (nestedPanel && nestedPanel->shown && nestedPanel->mode == ToolNestedPanel::TextStroke) closeNestedPopup();
    if (colorPick.pickingStrokeColor) closePopups();
}

// ---- width slider

void ToolSub::initSlider() {
    // The range and start value come from the style, so the row's function must have loaded the
    // tool's width before this call.
    PropSlider::Pair pair = PropSlider::mount(barNode, style.widthMin, style.widthMax, style.currentWidth,
                                              [this](float v) { onSliderChanged(v); });
    slider = pair.slider;
    sliderLabel = pair.label;
    // Needed for an ordinary selection too, since it gives the slider and label their normal
    // colours.
    refreshMixedMarks();
}

// Takes the new width into the style and has the host apply it. Changes made by the program arrive
// here as well, and the flags decide how far they go.
void ToolSub::onSliderChanged(float v) {
    if (sliderReentry) return;
    // While the selection has several widths the slider is locked: the thumb is put back and the
    // label shows a dash. The flag around setValue stops the nested call this can cause.
    if (style.selectionMode && style.mixedWidth) {
        sliderReentry = true;
        if (slider) slider->setValue(style.currentWidth);
        sliderReentry = false;
        if (sliderLabel) sliderLabel->setText(L"\u2014");
        return;
    }
    style.currentWidth = v;
    if (style.toolId == ToolId::Opacity) {
        // Opacity is sent to the host as a whole percentage and is not kept in the width table:
        // 54.6 is sent as 55.
        if (!suppressSlider && host) host->setOpacityPercent(int(std::lround(v)));
        return;
    }
    // Emoji numbers keep their size under a key of their own, so changing it leaves the size of
    // the other number forms alone.
    style.widthByTool[style.toolId == ToolId::Number && style.numberForm == NumberForm::Emoji
                          ? std::wstring(L"numberEmoji")
                          : toolName(style.toolId)] = v;
    // A suppressed change has already reached the style and the width table by here; only the host
    // is left out.
    if (suppressSlider || !host) return;
    // Shapes that store their style on the way must not move the slider under the user's hand.
    handlingSlider = true;
    host->applyToolSubStyle();
    handlingSlider = false;
    refreshWidthLabel();
}

void ToolSub::refreshWidthLabel() {
    if (!sliderLabel) return;
    if (style.selectionMode && style.mixedWidth) sliderLabel->setText(L"\u2014");
    else sliderLabel->setText(PropSlider::valueText(style.currentWidth));
}

// Brings the slider to the style's width without applying it to the shapes. While the user is
// dragging, only the label is updated.
void ToolSub::moveSliderQuietly() {
    if (!slider || handlingSlider) {
        refreshWidthLabel();
        return;
    }
    // The former value is restored instead of false, so a call made inside an already suppressed
    // stretch does not end it early.
    bool before = suppressSlider;
    suppressSlider = true;
    slider->setValue(style.currentWidth);
    suppressSlider = before;
    refreshWidthLabel();
}

// Returns true when the step has been dealt with, even if the width could not change, and false
// when the tool has no width to step. A mixed width swallows the step without changing anything.
bool ToolSub::stepWidth(int delta) {
    if (style.selectionMode && style.mixedWidth) return true;
    if (style.toolId == ToolId::None || delta == 0) return false;
    bool emoji = style.toolId == ToolId::Number && style.numberForm == NumberForm::Emoji;
    // These limits are for emoji numbers; the other tools take theirs from the width table, and a
    // tool without an entry there is refused.
    float lo = 20, hi = 240;
    if (!emoji) {
        const WidthRange* r = findWidthRange(style.toolId);
        if (!r) return false;
        lo = r->min;
        hi = r->max;
    }
    // At 238 with a limit of 240 a step of 5 gives 240. The next step up changes nothing and
    // returns before the host is called.
    float next = std::clamp(style.currentWidth + float(delta), lo, hi);
    if (next == style.currentWidth) return true;
    style.currentWidth = next;
    style.widthByTool[emoji ? std::wstring(L"numberEmoji") : toolName(style.toolId)] = next;
    refreshWidthLabel();
    moveSliderQuietly();
    if (host) {
        host->applyToolSubStyle();
        // Done once more after the host applied the style, so the slider and label show the width
        // the style holds by then.
        moveSliderQuietly();
        host->flashStylePreview(0);
    }
    return true;
}

namespace {

// The tip follows the current form as well as the tool, so it is looked up at each hover and not
// bound once. A soft pen with fading ink uses the ordinary pen text.
const wchar_t* sliderTipKey(const ToolSub& bar) {
    ToolId t = bar.shapeStyle().toolId;
    if (t == ToolId::Arrow) return L"tool.arrowWidth";
    if (t == ToolId::Pen)
        return bar.shapeStyle().softPen && !bar.shapeStyle().fadingInk ? L"tool.softPenWidth" : L"tool.penWidth";
    if (t == ToolId::Text) return L"tool.fontSizeTip";
    if (t == ToolId::Number)
        return bar.shapeStyle().numberForm == NumberForm::Emoji ? L"tool.emojiSize" : L"tool.numberSize";
    if (t == ToolId::Mosaic) return bar.shapeStyle().mosaicBlur ? L"tool.blurSize" : L"tool.mosaicSize";
    if (t == ToolId::Patina) return L"tool.patinaSize";
    if (t == ToolId::Watermark) return L"tool.wmSize";
    if (t == ToolId::Opacity) return L"pin.opacityTool";
    return L"tool.strokeWidth";
}

}  // namespace

// Acts only when the pointer enters or leaves, not on each move in between. The label counts as
// part of the slider, and the kFarAway position counts as outside.
void ToolSub::onSliderHover(POINT p) {
    bool inside = slider && p.x != kFarAway.x && (slider->hitTest(p) || (sliderLabel && sliderLabel->hitTest(p)));
    if (inside == sliderHovered) return;
    sliderHovered = inside;
    if (inside) {
        if (tip) tip->showFor(slider, tr(sliderTipKey(*this)));
        // The preview is left out when the selection matches the tool. The flag records that the
        // bar put it up, so leaving the slider removes only a preview shown this way.
        if (host && !host->selectionMatchesTool()) {
            host->setStylePreview(true, 0);
            stylePreviewShown = true;
        }
    } else {
        if (tip) tip->hide();
        if (stylePreviewShown) {
            if (host) host->setStylePreview(false, 0);
            stylePreviewShown = false;
        }
    }
}

// A request to hide always reaches the host. A request to show that meets a matching selection
// removes a preview this bar put up before.
void ToolSub::showStylePreview(bool show) {
    if (!host) return;
    if (show && !host->selectionMatchesTool()) {
        host->setStylePreview(true, 0);
        stylePreviewShown = true;
    } else if (stylePreviewShown || !show) {
        host->setStylePreview(false, 0);
        stylePreviewShown = false;
    }
}

// ---- arrow heads and the no-tail button

Button* ToolSub::makeArrowHeadBtn(const wchar_t* glyph, int head, const wchar_t* tipKey) {
    Button* button = addTipGlyphButton(barNode, glyph, tipKey);
    if (!button) return nullptr;
    // Registers the button before its look is set, because refreshArrowHeads goes through this
    // list.
    headButtons.emplace_back(button, head);
    // In line mode no head counts as chosen, so the option is inactive even if the style still
    // holds this head.
    addCancelableOption([this, head] { return !style.lineMode && style.arrowHead == head; },
                        [this] { style.arrowHead = readToolDesignInt(L"arrow", L"head", 0); });
    button->clickEvent.add([this, head](Button*) {
        style.arrowHead = style.arrowHead == head ? 0 : head;
        style.lineMode = false;
        // The head is written to both stores only when styles are remembered; otherwise the choice
        // lives in the style alone.
        if (rememberToolStyle()) {
            Setting::instance->setFeatureInt(L"lastArrowHead", style.arrowHead);
            writeToolLastInt(L"arrow", L"head", style.arrowHead);
        }
        refreshArrowHeads();
        if (host) host->applyToolSubStyle();
    });
    refreshArrowHeads();
    return button;
}

// Line mode and heads exclude each other: while the mode is on only its own button is lit,
// whatever head the style holds.
void ToolSub::refreshArrowHeads() {
    for (auto& [button, head] : headButtons) setButtonActive(button, !style.lineMode && head == style.arrowHead);
    setButtonActive(toggles.lineMode, style.lineMode);
}

Button* ToolSub::makeNumberNoTailBtn() {
    // Kept in a member because refreshNumberStyles has to repaint this button when the number form
    // changes.
    noTailButton = addTipGlyphButton(barNode, L"\uE699", L"tool.numberNoTail");
    if (!noTailButton) return nullptr;
    setButtonActive(noTailButton, style.numberNoTail);
    addCancelableOption([this] { return style.numberNoTail; }, [this] { style.numberNoTail = false; });
    noTailButton->clickEvent.add([this](Button* b) {
        // Dimming does not stop clicks, so the emoji form is tested here as well.
        if (style.numberForm == NumberForm::Emoji) return;
        style.numberNoTail = !style.numberNoTail;
        setButtonActive(b, style.numberNoTail);
        if (host) host->applyToolSubStyle();
    });
    // Dims the new button at once if the row opens with the emoji form.
    refreshNumberStyles();
    return noTailButton;
}

// The no-tail button has three looks: dimmed for emoji, otherwise lit or plain by its flag. The
// emoji button shows the open grid through its background, not its text colour.
void ToolSub::refreshNumberStyles() {
    for (auto& [button, form] : numberStyleButtons) setButtonActive(button, form == style.numberForm);
    if (noTailButton) {
        if (style.numberForm == NumberForm::Emoji) dimButton(noTailButton);
        else setButtonActive(noTailButton, style.numberNoTail);
    }
    if (emojiPickButton) {
        bool open = nestedPanel && nestedPanel->shown && nestedPanel->mode == ToolNestedPanel::EmojiGrid;
        emojiPickButton->setBackground(open ? toolbarColors.hover : Color{});
    }
}

void ToolSub::refreshEmojiPickButton() {
    // With no emoji chosen yet a default face is shown; the style itself stays empty.
    if (emojiPickButton) emojiPickButton->label->setText(style.numberEmoji.empty() ? L"\U0001F92A" : style.numberEmoji);
}

// ---- number input

std::wstring numberLetters(int n) {
    // Counts A to Z, then AA, AB and so on, with no digit for zero, hence the n - 1. For 28 the
    // first pass gives B and leaves 1, the second puts A in front: "AB". Values below 1 give "A".
    std::wstring s;
    while (n > 0) {
        int r = (n - 1) % 26;
        s.insert(s.begin(), wchar_t(L'A' + r));
        n = (n - 1) / 26;
    }
    return s.empty() ? L"A" : s;
}

// The order is an override label, then the label in the style, then the next number. A next number
// below 1 means "work it out": one more than the highest of the same form in the store, or 1 if
// there is none.
std::wstring ToolSub::numberInputText() {
    if (numberLabelOverride) return overrideLabel;
    if (!style.numberLabel.empty()) return style.numberLabel;
    int n = style.nextNumber;
    if (n < 1) {
        int highest = 0;
        if (host && host->shapeStore)
            for (auto& entry : host->shapeStore->entries) {
                auto* number = dynamic_cast<ShapeNumber*>(entry.get());
                // Undone numbers are skipped, so their values can be given out again.
                if (number && !number->undone && number->form == style.numberForm)
                    highest = std::max(highest, number->value);
            }
        n = highest + 1;
    }
    return style.numberForm == NumberForm::Letters ? numberLetters(n) : std::to_wstring(n);
}

// Measures at the scaled font size and divides the result back, so the width is in unscaled units.
// Empty text is measured as "1". The 16 is added before the limits apply: a text 10 wide gives 26
// and becomes 34, one 50 wide gives 66.
float ToolSub::numberTextWidth(const std::wstring& text) {
    float s = scale > 0 ? scale : 1;
    float w = 0;
    Microsoft::WRL::ComPtr<IDWriteTextLayout> layout;
    layout = createTextLayout(text.empty() ? L"1" : text, 12 * s, 100000, 100000);
    DWRITE_TEXT_METRICS m{};
    if (layout && SUCCEEDED(layout->GetMetrics(&m))) w = m.widthIncludingTrailingWhitespace / s;
    return std::clamp(w + 16, 34.0f, 160.0f);
}

void ToolSub::refreshNumberInput() {
    if (!numberInput) return;
    std::wstring text = numberInputText();
    // The flag marks the change as the program's own, so it is not taken for typing; it must be
    // cleared right after.
    ignoreNumberInputChange = true;
    numberInput->setText(text);
    ignoreNumberInputChange = false;
    numberInput->setWidth(numberTextWidth(text));
}

// The override is stored even when the row has no input, so numberInputText returns it from then
// on. With an input the row is also widened to fit.
void ToolSub::showNumberLabel(const std::wstring& label) {
    numberLabelOverride = true;
    overrideLabel = label;
    if (!numberInput) return;
    ignoreNumberInputChange = true;
    numberInput->setText(label);
    ignoreNumberInputChange = false;
    float w = numberTextWidth(label);
    numberInput->setWidth(w);
    // Must be set before resizeRow so that the new size takes the label's width into account.
    rowLayout.extraWidth = w + 8;
    resizeRow();
    if (host) host->layoutToolWindows();
}

void ToolSub::clearNumberLabel() {
    if (!numberLabelOverride) return;
    // Cleared before the refresh, since numberInputText would otherwise still return the override.
    numberLabelOverride = false;
    overrideLabel.clear();
    refreshNumberInput();
    resizeRow();
    if (host) host->layoutToolWindows();
}

void ToolSub::commitNumberInput() {
    if (!numberInput) return;
    // Focus is given up first; then the text is rebuilt from the style, so the field shows the
    // accepted value and not what was left in it.
    if (numberInput->focused) numberInput->blur();
    refreshNumberInput();
}

bool ToolSub::numberInputFocused() const { return numberInput && numberInput->focused; }

// A focused number input is left alone, capture included. Otherwise the watermark box loses focus.
void ToolSub::endTextFocus() {
    if (numberInput && numberInput->focused) return;
    if (wmTextBox && wmTextBox->focused) wmTextBox->blur();
    HWND captured = GetCapture();
    // The capture is released only if this window or a child of it holds it, so that of another
    // window of the same thread is not broken.
    if (captured && hwnd && (captured == hwnd || IsChild(hwnd, captured))) ReleaseCapture();
}

// Returns true whenever the pointer is over the unfocused field, even if its text is not a number,
// so the wheel does nothing else there.
bool ToolSub::wheelNumberInput(int delta) {
    if (!numberInput || numberInput->focused || !visible || delta == 0 || !hwnd) return false;
    POINT p{};
    GetCursorPos(&p);
    ScreenToClient(hwnd, &p);
    if (!numberInput->hitTest(p)) return false;
    std::wstring text = numberInput->text();
    bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
    if (digits) {
        // Text longer than nine digits is taken as 9999 without being parsed. Results stay within
        // 1 to 9999: "12" with a delta of 3 gives 15, "1" with -5 stays 1.
        long long value = text.size() > 9 ? 9999 : std::wcstoll(text.c_str(), nullptr, 10);
        long long next = std::clamp(value + delta, 1LL, 9999LL);
        // Set without the ignore flag, unlike the refreshes, so the step is not hidden from the
        // change handling.
        if (next != value) numberInput->setText(std::to_wstring(next));
    }
    return true;
}

// Gives an input box the bar's colours and a fixed height. Call it again after the toolbar colours
// change, since the values are set here and not looked up later.
void styleTextBox(TextBox* box) {
    if (!box) return;
    box->setBackground(toolbarColors.hover);
    box->setBorder(0, Color{});
    box->setCornerRadius(6);
    box->setPadding(6, 2, 6, 2);
    box->setFontSize(12);
    box->setTextColor(toolbarColors.text);
    box->caretColor = toolbarColors.text;
    box->caretColorSet = true;
    Color selection = kGreen;
    // 0x66 is 102 of 255, or 40 percent, which keeps the selected text readable.
    selection.a = 0x66;
    box->setSelectionColor(selection);
    // The box must not size itself, because refreshNumberInput and showNumberLabel set the width
    // of the number input from the measured text.
    box->setAutoSize(false);
    box->setHeight(24);
    box->setVerticalCenter(true);
}

// ---- mixed looks

void ToolSub::refreshMixedMarks() {
    // Mixed flags count only in selection mode; what they held before has no effect outside it.
    bool widthMixed = style.selectionMode && style.mixedWidth;
    if (slider) {
        if (widthMixed) {
            slider->setTrackColor(Color::fromRgba(0xE5E5E5FF));
            slider->setFillColor(Color::fromRgba(0xE5E5E5FF));
            slider->setThumbColor(Color::fromRgba(0xBDBDBDFF));
            slider->setThumbHoverColor(Color::fromRgba(0xBDBDBDFF));
        } else {
            // The normal colours are set as well, so the slider recovers when the selection is no
            // longer mixed.
            slider->setTrackColor(toolbarColors.hover);
            slider->setFillColor(toolbarColors.accent);
            slider->setThumbColor(toolbarColors.text);
            slider->setThumbHoverColor(toolbarColors.text);
        }
    }
    if (sliderLabel) {
        sliderLabel->setTextColor(widthMixed ? toolbarColors.dimmedText : toolbarColors.text);
        if (widthMixed) sliderLabel->setText(L"\u2014");
    }
    if (!style.selectionMode) return;
    // From here on buttons are only dimmed, never restored, so their normal looks must have been
    // set before this call.
    dimButtonIf(toggles.dash, style.mixedDash);
    dimButtonIf(toggles.arrowDash, style.mixedDash);
    dimButtonIf(toggles.roundCap, style.mixedRoundCap);
    dimButtonIf(toggles.fill, style.mixedFill);
    dimButtonIf(toggles.bold, style.mixedBold);
    dimButtonIf(toggles.italic, style.mixedItalic);
    dimButtonIf(toggles.stroke, style.mixedStroke);
    dimButtonIf(toggles.corner, style.mixedCorner);
    dimButtonIf(popupButtons.polygon, style.mixedSidesOrPoints);
    dimButtonIf(popupButtons.star, style.mixedSidesOrPoints);
    dimButtonIf(toggles.mosaicForm, style.mixedMosaicForm);
    dimButtonIf(toggles.highlightBorder, style.mixedHighlightBorder);
    dimButtonIf(toggles.highlightEllipse, style.mixedHighlightEllipse);
    if (style.mixedNumberForm)
        for (auto& [button, form] : numberStyleButtons) dimButton(button);
    dimButtonIf(noTailButton, style.mixedNoTail);
    // The grey swatch stands for several colours at once. The other branch repaints the real
    // colour, which also clears the grey left by an earlier mixed selection.
    if (style.mixedColor) {
        if (colorTrigger.swatch) {
            colorTrigger.swatch->setBackground(Color::fromRgba(0x9A9A9AFF));
            colorTrigger.swatch->setBorder(1, Color::fromRgba(0xC0C0C0FF));
        }
        if (colorTrigger.button) {
            colorTrigger.button->setTextColor(toolbarColors.dimmedText);
            colorTrigger.button->setHoverTextColor(toolbarColors.dimmedText);
        }
    } else {
        refreshColorTrigger();
    }
}

// The format must take exactly two ints. A null format, a formatting error, an empty result or
// text that does not fit the 512 characters with its terminator all give an empty string, since
// swprintf reports overflow as a negative number.
std::wstring formatWide(const wchar_t* format, int a, int b) {
    if (!format) return L"";
    wchar_t buffer[512];
    int n = std::swprintf(buffer, 512, format, a, b);
    if (n <= 0) return L"";
    return std::wstring(buffer, size_t(n));
}
