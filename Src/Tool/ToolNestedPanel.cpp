/*
 * Fills and places the one popup window that hangs off the style bar, so each new content replaces
 * the last. Most openers go through open(), which closes the old content, sets the mode, lets a
 * callback add controls to barNode and then shows the window; the emoji grid runs similar steps by
 * itself. Control callbacks write the new value into the owner's style first and then call
 * apply(), which hands it to the annotation host; board opacity goes to the canvas state instead.
 * The slider, label and stroke pointers refer to nodes under barNode, so resetContent() nulls them
 * together with clearing its children.
 */
#include "Tool/ToolNestedPanel.h"

#include <algorithm>
#include <cmath>

#include "Annot/AnnotHost.h"
#include "Annot/ShapeBox.h"
#include "Annot/ShapeConnector.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Label.h"
#include "Nimb/Lang.h"
#include "Nimb/PopupPlacement.h"
#include "Tool/CaptureSurface.h"
#include "Tool/DemoCanvasState.h"
#include "Tool/ToolColorPanel.h"
#include "Tool/ToolSub.h"
#include "Tool/ToolStyleConfig.h"
#include "Tool/ToolbarChrome.h"
#include "Tool/ToolbarMetrics.h"

using namespace Nimb;

namespace {

const Color kGreen = Color::opaque(0x34C759);

// Width one icon button takes in the row, margins included: makeIconBtn() picks its side margins
// so that button and margins add up to exactly this. Popup widths are computed with it.
float cell() { return ToolbarMetrics::smallSize + ToolbarMetrics::iconSize; }

}  // namespace

ToolNestedPanel::ToolNestedPanel(ToolSub* bar) : ToolPopup(bar) {
    mouseMoveEvent.add([this](POINT p) { onHover(p); });
}

ToolNestedPanel::~ToolNestedPanel() { title.clear(); }

// The fixed parts make 136 DIPs and the rest follows the current metrics, so the result has to be
// asked for again after a toolbar size change. With smallSize 16 and sidePadding 10 it is 8 + 136
// + 20 = 164.
float ToolNestedPanel::sliderPopupWidth() {
    return ToolbarMetrics::smallSize / 2 + 100 + 8 + 28 + 2 * ToolbarMetrics::sidePadding;
}

void ToolNestedPanel::showAt(const RECT& area, Button* anchor, float w, float h) {
    // A height of zero or less means a single row: one button height plus 6 DIPs for the caret
    // strip.
    if (h <= 0) h = ToolbarMetrics::buttonSize + 6;
    // A hidden window is first moved to the anchor, because refreshScale() reads the scale of the
    // monitor the window lies on. Without this the popup could be sized for the monitor it was
    // last shown on.
    if (!shown && hwnd && owner && owner->hwnd && anchor) {
        POINT c{LONG(anchor->left + anchor->width / 2), LONG(anchor->top + anchor->height / 2)};
        ClientToScreen(owner->hwnd, &c);
        ToolbarChrome::moveWindowTo(this, c.x, c.y);
    }
    refreshScale();
    // Kept in DIPs so that resizeForScale() can set the same logical size again when the scale
    // changes.
    dipWidth = w;
    dipHeight = h;
    setSize(w, h);
    anchorButton = anchor;
    workArea = area;
    shown = true;
    place(area, anchor);
    // Shown without activation, so the keyboard focus stays where it was.
    showWithFirstFrame(SW_SHOWNOACTIVATE);
}

// Works in screen pixels: the anchor's offset is added to the bar's window rectangle to get the
// point the caret aims at. Without an anchor that point is the middle of the bar.
void ToolNestedPanel::place(const RECT& area, Button* anchor) {
    refreshScale();
    if (!owner || !owner->hwnd || !hwnd) return;
    RECT bar{};
    GetWindowRect(owner->hwnd, &bar);
    float ax = anchor ? float(bar.left) + anchor->left + anchor->width / 2 : float(bar.left + bar.right) / 2;
    // A bar with a caret of its own has a 6 DIP strip at one edge that is not part of its body, so
    // the popup is measured from the body. At scale 1.5 the strip is 9 pixels: a bar from 100 to
    // 160 with its caret below counts as 100 to 151.
    float c = owner->chrome.barForm ? float(std::lround(owner->scale * 6)) : 0;
    float top = float(bar.top), bottom = float(bar.bottom);
    if (owner->chrome.caretBelow) bottom -= c;
    else top += c;
    // These three modes ask to start at the bar's left edge; the others ask to be centred on the
    // anchor, so an anchor at 500 and a width of 164 give a preferred left of 418.
    bool alignLeft = mode == WmOpacity || mode == MarkerOpacity || mode == ShapeSides;
    float preferredX = alignLeft ? float(bar.left) : ax - width / 2;
    PopupPlacement p = placePopup(area, top, bottom, width, height, 2, preferredX, ax, !owner->chrome.caretBelow, above,
                                  caretX, x, y);
    above = p.above;
    caretX = p.caretX;
    applyCaretInset();
    if (p.x != x || p.y != y) setPosition(p.x, p.y);
    // For a top-level window this sets the owner, which keeps the popup above the bar in the
    // window order.
    SetWindowLongPtrW(hwnd, GWLP_HWNDPARENT, LONG_PTR(owner->hwnd));
    needsRepaint = p.changed;
}

void ToolNestedPanel::replace(const RECT& area) {
    if (!shown) return;
    // Cleared first because place() can return early without writing it, and an old true would
    // then cause a needless layout.
    needsRepaint = false;
    workArea = area;
    place(area, anchorButton);
    if (needsRepaint) requestLayout();
}

// The previews are ended before mode is reset, since the marker preview is recognised by the mode
// alone. The content is cleared last, when the window is already hidden.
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

// Unlike close(), this leaves mode, anchorButton and the controls as they are. With shown false,
// replace() and onHover() do nothing until showAt() runs again.
void ToolNestedPanel::hideWindow() {
    if (tip) tip->hide();
    tipShown = false;
    shown = false;
    if (hwnd) ShowWindow(hwnd, SW_HIDE);
}

// Also clears the title, so a caller that wants one has to set it after this call, as open() does.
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

// The same barNode serves all modes, so this undoes the wrapping, top alignment and wider padding
// that the emoji grid leaves on it.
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
    // Remembered for the hover test in onHover(). There is one slot for each, so a second slider
    // in the same content would replace the first here.
    slider = pair.slider;
    valueLabel = pair.label;
    return pair;
}

Button* ToolNestedPanel::makeIconBtn(const wchar_t* glyph, const std::wstring& tooltip, bool active,
                                     std::function<void()> onClick) {
    if (!barNode) return nullptr;
    using namespace ToolbarMetrics;
    Button* button = barNode->add<Button>();
    // The margins fill the button up to one cell across and to the bar's button height down. With
    // smallSize 16, iconSize 20 and innerButtonSize 28, h is 4 and the total is 28 + 8 = 36.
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

// Acts only when the pointer crosses the edge of the area formed by the slider and its value
// label, so the tip and previews are not restarted on each move. A point at kFarAway.x counts as
// outside.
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
        // The flag follows the pointer, not what is drawn: if the selection already matches the
        // tool, the host is told false although the pointer is inside.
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
    // Must run before mode changes, because close() uses the old mode to end the right preview.
    close();
    if (owner) owner->closePopups();
    mode = newMode;
    resetContent();
    resetBarLayout();
    // Set after resetContent(), which empties the title. A null key leaves it empty, and onHover()
    // then shows no tip.
    title = titleKey ? tr(titleKey) : L"";
    // The controls are added before the window is shown, so its first frame already holds them. By
    // then mode is set too, which place() needs for the alignment.
    if (build) build();
    RECT area = owner ? owner->screenBounds() : RECT{};
    showAt(area, anchor, w, 0);
    if (owner) owner->refreshPopupButtons();
}

void ToolNestedPanel::openCorner(Button* anchor) {
    open(Corner, anchor, L"tool.roundCorner", sliderPopupWidth(), [this] {
        addSlider(0, 100, owner->shapeStyle().cornerRadius, [this](float v) {
            owner->shapeStyle().cornerRadius = v;
            // Remembers the last radius above zero: going from 30 to 0 leaves cornerRadius at 0
            // and lastCornerRadius at 30.
            if (v > 0) owner->shapeStyle().lastCornerRadius = v;
            AnnotHost* host = owner->host;
            // The cast gives null for a shape that is not a ShapeRect, and then only the stored
            // style changes.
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
        addSlider(0, 360, owner->shapeStyle().wmAngle, [this](float v) {
            owner->shapeStyle().wmAngle = v;
            apply();
        });
    });
}

void ToolNestedPanel::openWmOpacity(Button* anchor) {
    open(WmOpacity, anchor, L"tool.opacity", sliderPopupWidth(), [this] {
        // Brings a stored value into the slider's range before it is shown, so 80 becomes 50 in
        // the style itself and not just on the slider.
        owner->shapeStyle().wmOpacity = std::clamp(owner->shapeStyle().wmOpacity, 5, 50);
        addSlider(5, 50, float(owner->shapeStyle().wmOpacity), [this](float v) {
            owner->shapeStyle().wmOpacity = int(std::lround(v));
            apply();
        });
    });
}

void ToolNestedPanel::openBoardOpacity(Button* anchor) {
    CaptureSurface* cap = owner ? owner->captureHost() : nullptr;
    DemoCanvasState* demo = cap ? cap->demoCanvasState() : nullptr;
    // Starts at 100 when there is no capture surface or canvas state to read from.
    float value = demo ? float(demo->boardOpacity) : 100;
    open(BoardOpacity, anchor, L"tool.opacity", sliderPopupWidth(), [this, value] {
        addSlider(10, 100, value, [this](float v) {
            // Looked up again on each change instead of capturing the pointers read at opening.
            // The value is written only in board mode 1, while the bar's board tools are refreshed
            // either way.
            CaptureSurface* c = owner->captureHost();
            DemoCanvasState* demo = c ? c->demoCanvasState() : nullptr;
            if (demo && demo->boardMode == 1) {
                demo->boardOpacity = std::clamp(int(std::lround(v)), 10, 100);
                c->repaint();
            }
            owner->refreshBoardTools();
        });
    });
}

void ToolNestedPanel::openPenOpacity(Button* anchor) {
    open(MarkerOpacity, anchor, L"tool.markerOpacity", sliderPopupWidth(), [this] {
        addSlider(10, 100, float(owner->shapeStyle().markerOpacity), [this](float v) {
            owner->shapeStyle().markerOpacity = int(std::lround(v));
            AnnotHost* host = owner->host;
            // With nothing selected, a marker line that is the current style target takes the tool
            // style here. With a selection, the change goes through apply() alone.
            if (host && !host->selected) {
                auto* line = dynamic_cast<ShapeLine*>(host->styleTargetShape());
                if (line && line->marker) line->applyToolStyle();
            }
            apply();
            // Turns the preview on without setting markerPreviewShown; close() still ends it,
            // because it goes by the mode and not by the flag.
            owner->showStylePreview(true);
        });
    });
}

void ToolNestedPanel::openRectOpacity(Button* anchor) {
    open(RectOpacity, anchor, L"tool.opacity", sliderPopupWidth(), [this] {
        addSlider(10, 100, float(owner->shapeStyle().rectOpacity), [this](float v) {
            owner->shapeStyle().rectOpacity = int(std::lround(v));
            apply();
        });
    });
}

void ToolNestedPanel::openShapeSides(Button* anchor, bool starPoints) {
    // The callbacks below capture the parameter by value, so an open slider keeps editing the
    // count it was opened for whatever this field holds later.
    star = starPoints;
    open(ShapeSides, anchor, starPoints ? L"tool.starPoints" : L"tool.polygonSides", sliderPopupWidth(),
         [this, starPoints] {
             addSlider(
                 3, 20, float(starPoints ? owner->shapeStyle().starPoints : owner->shapeStyle().polygonSides),
                 [this, starPoints](float v) {
                     // The slider gives fractions, the count is whole: 5.6 becomes 6. The clamp
                     // keeps it from 3 to 20.
                     int n = std::clamp(int(std::lround(v)), 3, 20);
                     (starPoints ? owner->shapeStyle().starPoints : owner->shapeStyle().polygonSides) = n;
                     writeToolLastInt(L"rect", starPoints ? L"points" : L"sides", n);
                     AnnotHost* host = owner->host;
                     auto* rect = host ? dynamic_cast<ShapeRect*>(host->styleTargetShape()) : nullptr;
                     // The shape changes only if its form is the one being edited, so a star
                     // ignores the polygon's side count. An equal count is skipped too: moving
                     // from 5.1 to 5.3 stays at 5 and needs no repaint.
                     if (rect && rect->form == (starPoints ? RectForm::Star : RectForm::Polygon) && rect->count != n) {
                         rect->count = n;
                         host->repaint();
                     }
                     apply();
                     if (host) host->flashStylePreview(1);
                 });
         });
}

void ToolNestedPanel::openTextStroke(Button* anchor) {
    // One cell wider than a plain slider popup, to make room for the colour button in front of the
    // slider.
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
            // A second click while the panel is open for the stroke colour closes it. If it is
            // open for another colour, the code goes on and reopens it for the stroke.
            if (panel->shown && owner->colorPick.pickingStrokeColor) {
                owner->closePopups();
                return;
            }
            // show() receives only the screen bounds, so the target colour and the anchor data are
            // put into colorPick before it is called.
            owner->colorPick.pickingStrokeColor = true;
            owner->colorPick.anchorToNested = true;
            // Bottom centre of the button in screen pixels: the popup's position plus the button's
            // offset. With x 200, left 10 and width 30 the anchor's x is 225.
            owner->colorPick.strokeAnchor = POINT{x + LONG(strokeButton->left + strokeButton->width / 2),
                                        y + LONG(strokeButton->top + strokeButton->height)};
            if (hwnd) GetWindowRect(hwnd, &owner->colorPick.nestedPanelRect);
            if (panel->shown) panel->hide();
            panel->show(owner->screenBounds());
        });
        addSlider(1, 12, owner->shapeStyle().textStrokeWidth, [this](float v) {
            owner->shapeStyle().textStrokeWidth = v;
            apply();
        });
    });
}

void ToolNestedPanel::refreshStrokeSwatch() {
    if (!owner) return;
    if (strokeSwatch) {
        int i = owner->shapeStyle().textStrokeColor;
        // An index outside the palette, such as -1, falls back to entry 5, so the palette has to
        // hold at least six colours.
        uint32_t c = i >= 0 && i < int(owner->shapeStyle().palette.size()) ? owner->shapeStyle().palette[i]
                                                                           : owner->shapeStyle().palette[5];
        strokeSwatch->setBackground(Color::fromRgba(c));
        // Opaque white gets a thin grey edge so that the swatch still stands out on a light
        // background.
        if (c == 0xFFFFFFFF) strokeSwatch->setBorder(1, Color::opaque(0xA8A8A8));
        else strokeSwatch->setBorder(0, Color{});
    }
    // Takes away the green ring that a click on the stroke button puts on.
    if (strokeRing) strokeRing->setBorder(0, Color{});
}

void ToolNestedPanel::openPatinaWm(Button* anchor) {
    open(PatinaWm, anchor, nullptr, sliderPopupWidth() + 3 * cell(), [this] { rebuildPatinaWmRow(); });
}

// Serves both as the first build and as the redraw after a position is picked, so it clears the
// row and starts over each time.
void ToolNestedPanel::rebuildPatinaWmRow() {
    if (!owner) return;
    resetContent();
    resetBarLayout();
    struct Pos {
        int value;
        const wchar_t* glyph;
        const wchar_t* tipKey;
    };
    // The array order is the order on screen, while value is what the style stores: the first
    // button stores 2. Entries can be moved freely, but changing a value changes the meaning of
    // stored styles.
    static const Pos positions[3] = {
        {2, L"\uE60B", L"tool.patinaWmCB"}, {1, L"\uE60F", L"tool.patinaWmBR"}, {0, L"\uE620", L"tool.patinaWmRight"}};
    for (const Pos& p : positions) {
        int value = p.value;
        makeIconBtn(p.glyph, tr(p.tipKey), owner->shapeStyle().patinaWmPos == value, [this, value] {
            owner->shapeStyle().patinaWmPos = value;
            // Picking a position also switches the watermark on. The row is then rebuilt to move
            // the green mark, and since the window is already visible a new layout has to be
            // requested.
            owner->shapeStyle().patinaWatermark = true;
            rebuildPatinaWmRow();
            requestLayout();
            owner->refreshPopupButtons();
            apply();
        });
    }
    addSlider(8, 80, float(owner->shapeStyle().patinaWmSize), [this](float v) {
        owner->shapeStyle().patinaWmSize = int(std::roundf(v));
        apply();
    });
    title.clear();
}

// ---- the emoji grid

namespace {

// The grid code counts on 28 entries in seven columns and four rows. The text itself is stored and
// compared, so an edited entry no longer matches a style that holds the old text. U+FE0F after a
// character asks for its colour form.
const wchar_t* const kEmoji[28] = {
    L"\U0001F642", L"\U0001F644", L"\U0001F605", L"\U0001F92A", L"\U0001F60F", L"\U0001F618", L"\U0001F60D",
    L"\U0001F629", L"\U0001F62D", L"\U0001F631", L"\U0001F92C", L"\U0001F4A9", L"\U0001F31A", L"\U0001F31D",
    L"\U0001F534", L"\U0001F7E2", L"\u3299\uFE0F", L"\u2764\uFE0F", L"\U0001F480", L"\u2B55",       L"\u274C",
    L"\u2744",     L"\U0001F517", L"\U0001F4CC", L"\U0001F4A5", L"\u2728",       L"\u2757",       L"\u2753",
};

}  // namespace

void ToolNestedPanel::openEmojiGrid(Button* anchor) {
    close();
    mode = EmojiGrid;
    resetContent();
    rebuildEmojiGrid();
    RECT area = owner ? owner->screenBounds() : RECT{};
    // The size follows from the grid: 7 * 40 + 6 * 6 + 2 * 14 = 344 wide, and 4 * 40 + 3 * 6 + 2 *
    // 12 = 202 high plus 6 for the caret strip = 208.
    showAt(area, anchor, 344, 208);
}

void ToolNestedPanel::rebuildEmojiGrid() {
    if (!owner || !barNode) return;
    resetContent();
    barNode->setFlexDirection(Flex::Row);
    barNode->setFlexWrap(Flex::Wrap);
    barNode->setAlignItems(Flex::AlignStart);
    barNode->setPadding(14, 12, 14, 12);
    // With no emoji chosen yet, U+1F92A is the one marked as current.
    std::wstring current =
        owner->shapeStyle().numberEmoji.empty() ? std::wstring(L"\U0001F92A") : owner->shapeStyle().numberEmoji;
    for (int i = 0; i < 28; ++i) {
        Button* b = barNode->add<Button>();
        b->setSize(40, 40);
        // The last column has no right gap and the last row no bottom gap; otherwise seven buttons
        // would not fit the inner width of 316. Index 6 ends the first row, index 21 starts the
        // last.
        b->setMargin(0, 0, i % 7 == 6 ? 0 : 6, i / 7 == 3 ? 0 : 6);
        b->setFlexGrow(0);
        b->setFlexShrink(0);
        b->label->setFontFamily(L"Segoe UI Emoji");
        b->label->setFontSize(30);
        b->label->setText(kEmoji[i]);
        b->setTextColor(Color::opaque(0x000000));
        b->setHoverTextColor(Color::opaque(0x000000));
        b->setBackground(current == kEmoji[i] ? toolbarColors.hover : Color{});
        b->setHoverBackground(toolbarColors.hover);
        b->setCornerRadius(8);
        b->setAlignItems(Flex::AlignCenter);
        b->setJustifyContent(Flex::JustifyCenter);
        std::wstring emoji = kEmoji[i];
        b->clickEvent.add([this, emoji](Button*) {
            owner->shapeStyle().numberEmoji = emoji;
            // The bar's emoji button is refreshed before the popup closes. When the popup buttons
            // are refreshed afterwards, mode is already Closed.
            owner->refreshEmojiPickButton();
            close();
            owner->refreshPopupButtons();
            apply();
        });
    }
}
