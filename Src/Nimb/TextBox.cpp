/*
 * Implements an editable text field: a DirectWrite layout drawn on a child canvas, with caret,
 * selection, scrolling, placeholder and IME placement. Handlers registered on the window in the
 * constructor turn mouse, key and timer events into changes of the buffer, the caret and anchor
 * indexes, or the scroll position. After an edit the order matters: the layout is rebuilt from the
 * buffer, the caret rectangle is read from that layout, scrolling follows the caret, and then a
 * redraw is requested. Layout coordinates, caret position and scroll position are in physical
 * pixels, while padding, font size and the sizes handed to the setters are in dips and are
 * multiplied by the window scale.
 */
#include "Nimb/TextBox.h"

#include <imm.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Nimb/CpuDrawing.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/TextCoverage.h"
#include "Nimb/TextHitTest.h"
#include "Nimb/Util.h"

namespace Nimb {

namespace {

// The huge length covers any buffer, so formatting reaches the whole text without knowing its
// size.
const DWRITE_TEXT_RANGE kWholeText{0, 0x7fffffff};
// In dips; each use multiplies it by the window scale.
constexpr float kBarWidth = 6;
// Each box takes its own id, which lets its timer handler ignore the ticks of other boxes.
int nextTimerId = 0x4200;

// GetKeyState sets the high bit while the key is held, which makes the returned SHORT negative.
bool keyDown(int vk) { return GetKeyState(vk) < 0; }

D2D1_RECT_F rectOf(const DWRITE_HIT_TEST_METRICS& m, float dx, float dy) {
    return D2D1::RectF(m.left + dx, m.top + dy, m.left + m.width + dx, m.top + m.height + dy);
}

}  // namespace

TextBox::TextBox(WinBase* owner) : Node(owner), timerId(nextTimerId++) {
    setWidth(240);
    setHeight(120);
    setPaddingAll(6);
    // The canvas is pinned to all four edges and so covers the padding too; drawing and hit
    // testing must add the padding themselves, through textOrigin.
    canvas = add<Canvas>();
    canvas->setPositionType(Flex::Absolute);
    for (int edge : {Flex::EdgeLeft, Flex::EdgeTop, Flex::EdgeRight, Flex::EdgeBottom}) canvas->setPosition(edge, 0);
    rebuildLayout();

    // A handler can destroy the box while an event is still being delivered. The wrapper checks
    // the token first, so a later call returns before it touches the dead object.
    auto token = aliveToken();
    auto guard = [token](auto handler) {
        return [token, handler](auto... args) {
            if (!token.expired()) handler(args...);
        };
    };
    downToken = window->mouseDownEvent.add(guard([this](POINT p, bool right) { onPress(p, right); }));
    moveToken = window->mouseMoveEvent.add(guard([this](POINT p) { onMove(p); }));
    upToken = window->mouseUpEvent.add(guard([this](POINT p, bool) {
        if (!enabled) return;
        ignoreNextOutsidePress = false;
        if (barDrag) {
            ReleaseCapture();
            barDrag = false;
            // onMove returns early during a bar drag, so the hover flags are out of date by now
            // and are worked out again from the release point.
            hovered = hitTest(p);
            barHover = hovered && hitScrollbar(p);
            requestRedraw();
        } else if (selecting) {
            ReleaseCapture();
            selecting = false;
            caretVisible = true;
            requestRedraw();
        }
    }));
    wheelToken = window->wheelEvent.add(guard([this](POINT p, float delta) {
        if (visual->isVisible() && !trimToBox && hitTest(p) && maxScrollY() > 0) setScroll(scrollY - delta);
    }));
    keyToken = window->keyDownEvent.add(guard([this](unsigned vk) { onKey(vk); }));
    charToken = window->charEvent.add(guard([this](unsigned code) { onChar(code); }));
    imeToken = window->imeStartEvent.add(guard([this] { placeImeWindows(); }));
    cursorToken = window->setCursorEvent.add(guard([this](bool* handled) { onSetCursor(handled); }));
    timerToken = window->timerEvent.add(guard([this](unsigned id) {
        // Blinking pauses while the mouse selects, so the caret stays visible at the moving end.
        if (int(id) != timerId || !focused || selecting) return;
        caretVisible = !caretVisible;
        requestRedraw();
    }));
    blurToken = window->blurEvent.add(guard([this] {
        if (!keepFocusOnWindowBlur) blur();
    }));
    // When something else takes the capture, the matching mouse-up may not arrive, so both kinds
    // of drag end here.
    captureLostToken = window->captureLostEvent.add(guard([this] {
        selecting = false;
        barDrag = false;
        ignoreNextOutsidePress = false;
        requestRedraw();
    }));
}

TextBox::~TextBox() {
    // A focused box has a running caret timer. It is killed under the same offset id that blur
    // uses.
    if (focused && window->hwnd) KillTimer(window->hwnd, UINT_PTR(timerId) + 0x8000);
    window->mouseDownEvent.remove(downToken);
    window->mouseMoveEvent.remove(moveToken);
    window->mouseUpEvent.remove(upToken);
    window->wheelEvent.remove(wheelToken);
    window->keyDownEvent.remove(keyToken);
    window->charEvent.remove(charToken);
    window->imeStartEvent.remove(imeToken);
    window->setCursorEvent.remove(cursorToken);
    window->timerEvent.remove(timerToken);
    window->blurEvent.remove(blurToken);
    window->captureLostEvent.remove(captureLostToken);
    textLayout.Reset();
    placeholderLayout.Reset();
    textChangedEvent.clear();
    focusChangedEvent.clear();
    hoverEnterEvent.clear();
    hoverLeaveEvent.clear();
}

// ---- geometry

float TextBox::innerWidth() const {
    auto pad = paddingDips();  // bottom, right, top, left
    // Width is in pixels and padding in dips: a 360 px box at scale 1.5 with 6 dips on each side
    // leaves 360 - 12 * 1.5 = 342 px. Padding wider than the box gives 0, which callers treat as
    // not laid out yet.
    return std::max(0.0f, width - (pad[3] + pad[1]) * window->scale);
}

float TextBox::innerHeight() const {
    auto pad = paddingDips();
    return std::max(0.0f, height - (pad[2] + pad[0]) * window->scale);
}

float TextBox::contentHeight() const {
    DWRITE_TEXT_METRICS m{};
    // With no layout the height counts as 0, so there is nothing to scroll and no bar.
    if (!textLayout || FAILED(textLayout->GetMetrics(&m))) return 0;
    return m.height;
}

float TextBox::maxScrollY() const {
    float over = contentHeight() - innerHeight();
    // Up to half a pixel of overflow is taken as rounding and does not bring up the scrollbar.
    return over > 0.5f ? over : 0;
}

float TextBox::verticalOffset() const {
    float content = contentHeight(), inner = innerHeight();
    // Text taller than the box starts at the top padding instead, so that scrolling can reach its
    // first line.
    return verticalCenter && content < inner ? (inner - content) / 2 : 0;
}

D2D1_POINT_2F TextBox::textOrigin() const {
    auto pad = paddingDips();
    // Where the layout's zero point falls in the canvas before scrolling; callers apply scrollY
    // themselves.
    return D2D1::Point2F(pad[3] * window->scale, pad[2] * window->scale + verticalOffset());
}

float TextBox::thumbLength() const {
    float content = contentHeight();
    if (content <= 0) return 0;
    // The thumb takes the visible share of a track that spans the full box height. With height
    // 120, inner height 108 and content 324 it is 108 * 120 / 324 = 40 px. The lower limit of 20
    // dips keeps it easy to grab in long texts.
    return std::round(std::max(innerHeight() * height / content, 20 * window->scale));
}

float TextBox::thumbOffset() const {
    float max = maxScrollY();
    // Maps the scroll range onto the part of the track the thumb leaves free: with height 120,
    // thumb 40, maximum 216 and scrollY 108 the offset is 80 * 108 / 216 = 40 px.
    return max > 0 ? std::round((height - thumbLength()) * scrollY / max) : 0;
}

bool TextBox::hitScrollbar(POINT p) const {
    if (!scrollbarEnabled || innerHeight() <= 0 || maxScrollY() <= 0) return false;
    // The box's top does not include the scrolling of its ancestors, so their offset is added to
    // the pointer before comparing.
    float x = float(p.x), y = float(p.y) + ancestorScrollOffset();
    float right = left + width;
    return x >= right - kBarWidth * window->scale && x < right && y >= top && y < top + height;
}

// ---- layout

ComPtr<IDWriteTextLayout> TextBox::makeLayout(const std::wstring& text, float maxWidth, float maxHeight,
                                              bool forText) {
    // A window drawn on the CPU needs only the text engine, not the Direct3D device.
    auto* device = drawsOnCpu(window) ? GraphicsDevice::getWithoutDevice() : GraphicsDevice::instance();
    // Callers must cope with a null layout, which is also the result when the format or the layout
    // cannot be created.
    if (!device->dwriteFactory) return nullptr;
    IDWriteTextFormat* format = device->textFormat(fontFamily);
    ComPtr<IDWriteTextLayout> layout;
    if (!format || FAILED(device->dwriteFactory->CreateTextLayout(text.c_str(), UINT32(text.size()), format, maxWidth,
                                                                  maxHeight, &layout)))
        return nullptr;
    // The scale is baked into the layout: 12 dips at scale 1.5 become 18 px. That is why
    // onScaleChanged has to rebuild it.
    layout->SetFontSize(fontSize * window->scale, kWholeText);
    if (!fontFamily.empty()) {
        bool isPrivate = device->privateFormats.count(lowerFamilyKey(fontFamily)) != 0;
        std::wstring family = isPrivate ? fontFamily : device->resolveFamily(fontFamily);
        layout->SetFontFamilyName(family.c_str(), kWholeText);
    }
    layout->SetFontWeight(bold ? DWRITE_FONT_WEIGHT_BOLD : DWRITE_FONT_WEIGHT_NORMAL, kWholeText);
    if (italic) layout->SetFontStyle(DWRITE_FONT_STYLE_ITALIC, kWholeText);
    // Right alignment wins when both flags are set.
    if (alignRight)
        layout->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_TRAILING);
    else if (alignCenter)
        layout->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_CENTER);
    // Words stay whole where they fit; a word wider than the box is broken inside instead of
    // running out of it.
    layout->SetWordWrapping(DWRITE_WORD_WRAPPING_EMERGENCY_BREAK);
    // The placeholder stops here: it gets neither the ellipsis nor the line spacing, and leaves
    // lineSpacingTrim as the text's layout set it.
    if (!forText) return layout;
    if (trimToBox) {
        ComPtr<IDWriteInlineObject> sign;
        device->dwriteFactory->CreateEllipsisTrimmingSign(format, &sign);
        // Cuts at character level and puts the ellipsis there. rebuildLayout passes the inner
        // height as the limit for such boxes, so text that runs past it is trimmed.
        DWRITE_TRIMMING trimming{DWRITE_TRIMMING_GRANULARITY_CHARACTER, 0, 0};
        layout->SetTrimming(&trimming, sign.Get());
    }
    if (lineSpacing > 0) {
        UINT32 count = 0;
        // The first call has no buffer and just reports the line count, so its failure code is
        // expected and ignored.
        layout->GetLineMetrics(nullptr, 0, &count);
        std::vector<DWRITE_LINE_METRICS> lines(count);
        if (count > 0 && SUCCEEDED(layout->GetLineMetrics(lines.data(), count, &count))) {
            float spacing = lineSpacing * window->scale;
            // Every line gets the same distance, while the first line's natural baseline is kept.
            // What the natural height has over that distance is remembered: a 20 px line set at 16
            // px leaves 4 px, which rebuildLayout adds to an auto-sized height.
            layout->SetLineSpacing(DWRITE_LINE_SPACING_METHOD_UNIFORM, spacing, lines[0].baseline);
            lineSpacingTrim = std::max(lines[0].height - spacing, 0.0f);
        }
    }
    return layout;
}

void TextBox::rebuildLayout() {
    float s = window->scale;
    float inner = innerWidth();
    // An auto-sized box, or one without a width yet, is laid out without a wrap limit.
    float maxWidth = autoSize || inner <= 0 ? FLT_MAX : inner;
    float maxHeight = trimToBox && innerHeight() > 0 ? innerHeight() : FLT_MAX;
    lineSpacingTrim = 0;
    textLayout = makeLayout(buffer, maxWidth, maxHeight, true);
    placeholderLayout = placeholder.empty() ? nullptr : makeLayout(placeholder, maxWidth, FLT_MAX, false);
    // A fresh layout carries no drawing effects, so render has nothing to clear from it.
    rangeApplied = false;
    auto pad = paddingDips();  // bottom, right, top, left
    if (autoSize && textLayout) {
        DWRITE_TEXT_METRICS m{};
        textLayout->GetMetrics(&m);
        float h = m.height + lineSpacingTrim;
        // If the layout reports no height, the line height at position 0 is used, so an empty
        // auto-sized box is still one line tall.
        if (h <= 0) {
            float x = 0, y = 0;
            DWRITE_HIT_TEST_METRICS hm{};
            hitTestTextPosition(textLayout.Get(), 0, FALSE, &x, &y, &hm);
            h = hm.height;
        }
        // Rounded up to whole pixels, then turned back into dips: 12 dips of padding at scale 1.5
        // plus 100 px of text give 118 px, about 78.67 dips. Trailing spaces count so the caret
        // behind them stays inside, and an empty text still gets the width of the caret line.
        float w = std::ceil((pad[3] + pad[1]) * s + std::max(s, m.widthIncludingTrailingWhitespace)) / s;
        float hh = std::ceil((pad[2] + pad[0]) * s + h) / s;
        // applyLayout can lead back here, so a size is written just when it differs from the one
        // already set.
        if (dipStyle[SlotWidth] != w) setWidth(w);
        if (dipStyle[SlotHeight] != hh) setHeight(hh);
    } else if (scrollbarEnabled && inner > 0 && innerHeight() > 0 && maxScrollY() > 0) {
        // Keep the text clear of the bar where the right padding is narrower than the bar.
        float lane = kBarWidth * s - pad[1] * s;
        // With a 6 dip bar and 2 dips of right padding at scale 1.5, the text is laid out again 9
        // - 3 = 6 px narrower. Padding of 6 dips or more leaves the first layout in place.
        if (lane > 0) {
            lineSpacingTrim = 0;
            textLayout = makeLayout(buffer, std::max(inner - lane, 1.0f), maxHeight, true);
        }
    }
    // This is the limit before any lane for the bar was taken off. applyLayout compares against
    // the same value; storing the narrowed width would make it rebuild on every pass.
    lastLayoutWidth = maxWidth;
    lastInnerHeight = innerHeight();
}

void TextBox::updateCaretRect() {
    if (textLayout) {
        float x = 0, y = 0;
        DWRITE_HIT_TEST_METRICS m{};
        // The result is in layout coordinates, without padding or scrolling. If the call fails,
        // the previous rectangle stays. The layout must already match the buffer, or the caret
        // lands at the wrong place.
        if (SUCCEEDED(hitTestTextPosition(textLayout.Get(), UINT32(caret), FALSE, &x, &y, &m))) {
            caretX = x;
            caretY = y;
            caretHeight = m.height;
        }
    }
    // Shows the caret at once after a move or edit instead of waiting for the next blink.
    caretVisible = true;
}

void TextBox::applyLayout() {
    Node::applyLayout();
    if (visual->isVisible()) {
        float inner = innerWidth();
        float maxWidth = autoSize || inner <= 0 ? FLT_MAX : inner;
        // Reflowing is needed when the wrap width changes. The height matters just for trimmed
        // boxes, where it decides where the ellipsis goes.
        if (maxWidth != lastLayoutWidth || (trimToBox && std::fabs(innerHeight() - lastInnerHeight) > 0.5f)) {
            rebuildLayout();
            updateCaretRect();
        }
        // A larger box or shorter text lowers the scroll limit, so the old position may now lie
        // beyond it.
        clampScroll();
        render();
    }
}

void TextBox::onScaleChanged() {
    rebuildLayout();
    updateCaretRect();
}

// ---- scrolling

void TextBox::setScroll(float y) {
    // Rounded to whole pixels, so a small movement may leave the position unchanged and skip the
    // redraw.
    float v = std::round(std::clamp(y, 0.0f, maxScrollY()));
    if (v == scrollY) return;
    scrollY = v;
    requestRedraw();
}

void TextBox::scrollToCaret() {
    float inner = innerHeight();
    if (inner <= 0) return;
    // Moves by the least amount that shows the whole caret: with inner height 108, caretY 110 and
    // caret height 18 the scroll becomes 110 + 18 - 108 = 20.
    if (scrollY > caretY)
        setScroll(caretY);
    else if (caretY + caretHeight > scrollY + inner)
        setScroll(caretY + caretHeight - inner);
}

// ---- setters

void TextBox::changed() {
    // For changes that can affect the size of the box; setters that alter just the painting call
    // requestRedraw alone.
    window->requestLayout();
    requestRedraw();
}

void TextBox::setText(const std::wstring& text) {
    buffer = text;
    rebuildLayout();
    // The new text may be shorter than the old caret index. Any selection collapses, because the
    // anchor follows the caret.
    caret = anchor = std::clamp(caret, 0, int(buffer.size()));
    updateCaretRect();
    clampScroll();
    changed();
    // Raised even when the text is the same as before, so a listener that calls setText from here
    // needs its own stop condition.
    textChangedEvent.invoke(this, buffer);
}

void TextBox::setFontSize(float dips) {
    fontSize = dips;
    rebuildLayout();
    updateCaretRect();
    changed();
}

void TextBox::setFontFamily(const std::wstring& family) {
    fontFamily = family;
    rebuildLayout();
    updateCaretRect();
    changed();
}

void TextBox::setBold(bool on) {
    if (bold == on) return;
    bold = on;
    rebuildLayout();
    updateCaretRect();
    changed();
}

void TextBox::setAutoSize(bool on) {
    if (autoSize == on) return;
    autoSize = on;
    rebuildLayout();
    updateCaretRect();
    changed();
}

void TextBox::setVerticalCenter(bool on) {
    if (verticalCenter == on) return;
    // No rebuild is needed: the offset is worked out by textOrigin at drawing and hit-test time,
    // not stored in the layout.
    verticalCenter = on;
    changed();
}

void TextBox::setAlignCenter(bool on) {
    if (alignCenter == on) return;
    alignCenter = on;
    rebuildLayout();
    updateCaretRect();
    requestRedraw();
}

void TextBox::setAlignRight() {
    if (alignRight) return;
    alignCenter = false;
    alignRight = true;
    rebuildLayout();
    updateCaretRect();
    requestRedraw();
}

void TextBox::setLineSpacing(float dips) {
    if (lineSpacing == dips) return;
    lineSpacing = dips;
    rebuildLayout();
    updateCaretRect();
    changed();
}

void TextBox::setReadOnly(bool on) {
    if (readOnly == on) return;
    readOnly = on;
    requestRedraw();
}

void TextBox::setSingleLine() {
    if (singleLine) return;
    // Single-line mode swaps scrolling for an ellipsis. insertText then drops line breaks, and
    // Enter gives up the focus.
    scrollbarEnabled = false;
    singleLine = true;
    trimToBox = true;
    scrollY = 0;
    rebuildLayout();
    updateCaretRect();
    requestRedraw();
}

void TextBox::setPlaceholder(const std::wstring& text) {
    placeholder = text;
    rebuildLayout();
    requestRedraw();
}

void TextBox::setTextColor(Color color) {
    textColor = color;
    // The caret follows the text colour until it has been given one of its own.
    if (!caretColorSet) caretColor = color;
    requestRedraw();
}

void TextBox::setSelectionColor(Color color) {
    selectionColor = color;
    requestRedraw();
}

void TextBox::setSelectedTextColor(Color color) {
    selectedTextColor = color;
    hasSelectedTextColor = true;
    requestRedraw();
}

void TextBox::setPlaceholderColor(Color color) {
    placeholderColor = color;
    requestRedraw();
}

void TextBox::setRangeColor(int start, int end, Color color) {
    int length = int(buffer.size());
    start = std::clamp(start, 0, length);
    end = std::clamp(end, 0, length);
    std::vector<ColorRange> ranges;
    // Replaces all earlier ranges; an empty range therefore removes the colouring. With five
    // characters, 3 to 99 is clamped to 3 to 5.
    if (start < end) ranges.push_back({start, end, color});
    // A new colour for the same range counts as a change too.
    if (ranges == colorRanges) return;
    colorRanges = std::move(ranges);
    requestRedraw();
}

void TextBox::addRangeColor(int start, int end, Color color) {
    int length = int(buffer.size());
    start = std::clamp(start, 0, length);
    end = std::clamp(end, 0, length);
    if (start >= end) return;
    // Adds to the existing ranges. render applies them in this order, so a later range wins where
    // two overlap.
    colorRanges.push_back({start, end, color});
    requestRedraw();
}

void TextBox::setSelection(int a, int c) {
    int length = int(buffer.size());
    anchor = std::clamp(a, 0, length);
    caret = std::clamp(c, 0, length);
    // Lets a selection set from code be drawn without focus.
    showSelectionUnfocused = anchor != caret;
    updateCaretRect();
    requestRedraw();
}

void TextBox::selectAll() {
    caret = int(buffer.size());
    anchor = 0;
    updateCaretRect();
    scrollToCaret();
    requestRedraw();
}

void TextBox::focus() {
    if (focused) return;
    // The state is set before SetFocus, which sends focus messages at once, so handlers run from
    // it already see this box as focused.
    focused = true;
    caretVisible = true;
    if (window->hwnd) SetFocus(window->hwnd);
    window->setTimer(500, unsigned(timerId));
    requestRedraw();
    focusChangedEvent.invoke(this, true);
}

void TextBox::blur() {
    if (!focused) return;
    // Leaving the box drops the selection but keeps the caret index for the next focus.
    anchor = caret;
    focused = false;
    caretVisible = false;
    ignoreNextOutsidePress = false;
    if (window->hwnd) KillTimer(window->hwnd, UINT_PTR(timerId) + 0x8000);
    requestRedraw();
    focusChangedEvent.invoke(this, false);
}

void TextBox::fitHeight(float maxHeight, float minHeight) {
    float s = window->scale;
    auto pad = paddingDips();
    // Pixels are turned into dips: 90 px of content with 12 dips of padding at scale 1.5 give (90
    // + 18) / 1.5 = 72. The minimum is applied last and wins over a smaller maximum.
    float h = std::max(std::min((contentHeight() + (pad[2] + pad[0]) * s) / s, maxHeight), minHeight);
    // A difference of up to one pixel is ignored, so repeated calls settle instead of resizing
    // over and over.
    if (std::fabs(h * s - height) <= 1) return;
    setHeight(h);
    window->render();
    changed();
}

// ---- hit tests

bool TextBox::isOverText(POINT p) {
    if (!visual->isVisible() || buffer.empty() || !textLayout || !hitTest(p)) return false;
    D2D1_POINT_2F o = textOrigin();
    float x = float(p.x) - left - o.x;
    float y = float(p.y) + ancestorScrollOffset() - top - o.y + scrollY;
    BOOL trailing = FALSE, inside = FALSE;
    DWRITE_HIT_TEST_METRICS m{};
    if (FAILED(hitTestPoint(textLayout.Get(), x, y, &trailing, &inside, &m))) return false;
    // The hit test also returns the nearest character for points in blank space; the inside flag
    // tells the two apart.
    return inside != FALSE;
}

int TextBox::indexAtPoint(POINT p) {
    if (!textLayout) return 0;
    D2D1_POINT_2F o = textOrigin();
    float k = contentScale();
    // Keeps the divisions below from dividing by zero.
    if (k <= 0) k = 1;
    float x = (float(p.x) - left - o.x) / k;
    float y = (float(p.y) + ancestorScrollOffset() - top - o.y + scrollY) / k;
    BOOL trailing = FALSE, inside = FALSE;
    DWRITE_HIT_TEST_METRICS m{};
    if (FAILED(hitTestPoint(textLayout.Get(), x, y, &trailing, &inside, &m))) return 0;
    // A hit on the far half of a character puts the caret behind it: position 4 with length 1
    // gives 5. The length can exceed 1, as for a surrogate pair.
    int index = int(m.textPosition) + (trailing ? int(m.length) : 0);
    return std::clamp(index, 0, int(buffer.size()));
}

// ---- editing

void TextBox::moveCaretTo(int target, bool extend) {
    // The arrow keys pass caret - 1 or caret + 1 without checking the ends, so the clamp here is
    // what stops them.
    caret = std::clamp(target, 0, int(buffer.size()));
    // When extending, the anchor stays where it is and the selection runs from it to the new
    // caret.
    if (!extend) anchor = caret;
    updateCaretRect();
    scrollToCaret();
    requestRedraw();
}

bool TextBox::deleteSelection() {
    // The result tells Backspace and Delete whether a selection was their whole job. Read-only
    // state is not checked here; the callers do that before they get this far.
    if (anchor == caret) return false;
    int from = std::min(anchor, caret), to = std::max(anchor, caret);
    buffer.erase(size_t(from), size_t(to - from));
    caret = anchor = from;
    rebuildLayout();
    updateCaretRect();
    scrollToCaret();
    changed();
    textChangedEvent.invoke(this, buffer);
    return true;
}

void TextBox::insertText(std::wstring text) {
    if (readOnly || text.empty()) return;
    if (singleLine) {
        std::erase_if(text, [](wchar_t c) { return c == L'\r' || c == L'\n'; });
        // Checked before the selection is deleted, so pasting nothing but line breaks into a
        // single-line box leaves the selection alone.
        if (text.empty()) return;
    }
    // Typing over a selection raises textChangedEvent twice: once here with the selection gone,
    // and again after the insertion.
    deleteSelection();
    buffer.insert(size_t(caret), text);
    caret += int(text.size());
    anchor = caret;
    rebuildLayout();
    updateCaretRect();
    scrollToCaret();
    changed();
    textChangedEvent.invoke(this, buffer);
}

void TextBox::onKey(unsigned vk) {
    if (!focused) return;
    int length = int(buffer.size());
    if (keyDown(VK_CONTROL)) {
        if (vk == 'A') {
            anchor = 0;
            caret = length;
            updateCaretRect();
            scrollToCaret();
            requestRedraw();
        } else if ((vk == 'C' || vk == 'X') && anchor != caret) {
            int from = std::min(anchor, caret);
            setClipboardText(buffer.substr(size_t(from), size_t(std::abs(caret - anchor))));
            // In a read-only box Ctrl+X still copies but leaves the text in place.
            if (vk == 'X' && !readOnly) deleteSelection();
        } else if (vk == 'V' && !readOnly) {
            std::wstring pasted = getClipboardText(), text;
            // Line breaks are brought down to LF: a CR before an LF is dropped, and a lone CR
            // becomes an LF.
            for (size_t i = 0; i < pasted.size(); ++i) {
                if (pasted[i] != L'\r') text += pasted[i];
                else if (i + 1 >= pasted.size() || pasted[i + 1] != L'\n') text += L'\n';
            }
            insertText(text);
        }
        // With Ctrl held nothing goes on to the switch, so Ctrl with an arrow key does not move
        // the caret.
        return;
    }
    // The codes from VK_PRIOR to VK_DOWN are the paging, End, Home and arrow keys, so a read-only
    // box lets the caret move but not the text change.
    if (readOnly && (vk < VK_PRIOR || vk > VK_DOWN)) return;
    bool shift = keyDown(VK_SHIFT);
    // Gives the text index at a point in layout coordinates, or -1 when there is no layout or the
    // hit test fails; callers then leave the caret alone.
    auto pointTarget = [&](float x, float y, bool addTrailing) {
        BOOL trailing = FALSE, inside = FALSE;
        DWRITE_HIT_TEST_METRICS m{};
        if (!textLayout || FAILED(hitTestPoint(textLayout.Get(), x, y, &trailing, &inside, &m))) return -1;
        return int(m.textPosition) + (addTrailing && trailing ? int(m.length) : 0);
    };
    // setText stores CR LF pairs as they come, so Backspace and Delete must take both halves
    // together. The length was read on entry and still holds, because this is asked just after
    // deleteSelection has changed nothing.
    auto isCrLf = [&](int at) { return at >= 0 && at + 1 < length && buffer[at] == L'\r' && buffer[at + 1] == L'\n'; };
    switch (vk) {
        case VK_RETURN:
            if (singleLine) blur();
            else insertText(L"\n");
            break;
        case VK_TAB:
            insertText(L"    ");
            break;
        case VK_BACK:
            if (deleteSelection() || caret <= 0) break;
            {
                // With a CR LF pair at 3 and 4 and the caret at 5, both go and the caret lands on
                // 3.
                int n = isCrLf(caret - 2) ? 2 : 1;
                buffer.erase(size_t(caret - n), size_t(n));
                caret = anchor = caret - n;
                rebuildLayout();
                updateCaretRect();
                scrollToCaret();
                changed();
                textChangedEvent.invoke(this, buffer);
            }
            break;
        case VK_DELETE:
            if (deleteSelection() || caret >= length) break;
            buffer.erase(size_t(caret), size_t(isCrLf(caret) ? 2 : 1));
            anchor = caret;
            rebuildLayout();
            updateCaretRect();
            changed();
            textChangedEvent.invoke(this, buffer);
            break;
        case VK_LEFT:
            // Without Shift, an arrow key collapses a selection to its near end instead of moving
            // one step on.
            if (!shift && anchor != caret) moveCaretTo(std::min(anchor, caret), false);
            else moveCaretTo(caret - 1, shift);
            break;
        case VK_RIGHT:
            if (!shift && anchor != caret) moveCaretTo(std::max(anchor, caret), false);
            else moveCaretTo(caret + 1, shift);
            break;
        case VK_UP:
        case VK_DOWN: {
            // Aims at half a caret height beyond the current line: with caretY 40 and height 20,
            // Up probes y = 30 and Down y = 70.
            float y = vk == VK_UP ? caretY - 0.5f * caretHeight : caretY + 1.5f * caretHeight;
            int target = pointTarget(caretX, y, true);
            if (target >= 0) moveCaretTo(target, shift);
            break;
        }
        case VK_HOME: {
            // The left edge of the caret's own line, so in wrapped text Home goes to the start of
            // the visible line.
            int target = pointTarget(0, caretY, false);
            if (target >= 0) moveCaretTo(target, shift);
            break;
        }
        case VK_END: {
            // An x far to the right hits the line's last character, and its trailing side puts the
            // caret behind it.
            int target = pointTarget(FLT_MAX, caretY, true);
            if (target >= 0) moveCaretTo(target, shift);
            break;
        }
        case VK_ESCAPE:
            blur();
            break;
        default:
            break;
    }
}

void TextBox::onChar(unsigned code) {
    // Enter, Tab and Backspace also arrive as control characters; onKey has already dealt with
    // them, and dropping them here keeps them from acting twice.
    if (!focused || readOnly || code <= 31 || code == 127) return;
    std::wstring text;
    if (code > 0xFFFF) {
        // Splits a code point above 0xFFFF into a surrogate pair: 0x1F600 minus 0x10000 is 0xF600,
        // which gives 0xD83D and 0xDE00.
        code -= 0x10000;
        text += wchar_t(0xD800 + (code >> 10));
        text += wchar_t(0xDC00 + (code & 0x3FF));
    } else {
        text += wchar_t(code);
    }
    insertText(text);
}

// ---- mouse

void TextBox::onPress(POINT p, bool right) {
    if (right || !enabled || !visual->isVisible()) return;
    // The flag excuses a single press outside the box from taking the focus away; any left press
    // that gets here uses it up.
    bool keep = ignoreNextOutsidePress;
    ignoreNextOutsidePress = false;
    if (!hitTest(p)) {
        if (!keep) blur();
        return;
    }
    if (hitScrollbar(p)) {
        SetCapture(window->hwnd);
        barHover = barDrag = true;
        float y = float(p.y) + ancestorScrollOffset() - top;
        float length = thumbLength(), offset = thumbOffset();
        // A press beside the thumb centres it on the pointer: with height 120, thumb 40 and
        // maximum 216, y = 60 scrolls to 216 * 40 / 80 = 108. A press on the thumb does not move
        // it.
        if (y < offset || y >= offset + length) {
            float track = height - length;
            if (track > 0) setScroll(maxScrollY() * (y - length / 2) / track);
        }
        // Recorded after the jump, so the drag goes on from the new position.
        dragStartScroll = scrollY;
        dragStartY = float(p.y);
        requestRedraw();
        return;
    }
    if (focusOnTextOnly && !isOverText(p)) return;
    focus();
    ULONGLONG now = GetTickCount64();
    // A second press within the double-click time and 6 px in total selects everything. It starts
    // no drag, so a small move afterwards does not shrink the selection.
    if (now - lastClickTick <= GetDoubleClickTime() &&
        std::abs(p.x - lastClickPoint.x) + std::abs(p.y - lastClickPoint.y) <= 6) {
        selectAll();
        // Forgetting the click makes a third press start a new sequence.
        lastClickTick = 0;
        lastClickPoint = POINT{0x7fffffff, 0x7fffffff};
        return;
    }
    lastClickTick = now;
    lastClickPoint = p;
    // Capture keeps the move events coming when the pointer leaves the window during the
    // selection.
    SetCapture(window->hwnd);
    selecting = true;
    caret = indexAtPoint(p);
    // With Shift the old anchor stays, so the click extends the selection.
    if (!keyDown(VK_SHIFT)) anchor = caret;
    updateCaretRect();
    requestRedraw();
}

void TextBox::onMove(POINT p) {
    if (barDrag) {
        float track = height - thumbLength();
        // Measured from the start of the drag, so rounding does not add up: with track 80 and
        // maximum 216, moving 20 px scrolls by 54.
        if (track > 0) setScroll(maxScrollY() * (float(p.y) - dragStartY) / track + dragStartScroll);
        return;
    }
    if (selecting) {
        caret = indexAtPoint(p);
        updateCaretRect();
        // Dragging past the top or bottom edge scrolls the text along.
        scrollToCaret();
        requestRedraw();
        return;
    }
    if (!visual->isVisible()) return;
    bool h = hitTest(p);
    if (h != hovered) {
        hovered = h;
        if (h) hoverEnterEvent.invoke(this);
        else hoverLeaveEvent.invoke(this);
    }
    overText = hovered && isOverText(p);
    bool bar = hovered && hitScrollbar(p);
    if (bar != barHover) {
        barHover = bar;
        requestRedraw();
    }
}

void TextBox::onSetCursor(bool* handled) {
    // During a drag the pointer may be outside the box, yet the cursor must not change, so both
    // drags count as well as hovering.
    if (!visual->isVisible() || !(hovered || barDrag || selecting)) return;
    if (barHover || barDrag)
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    else if (iBeamCursor)
        SetCursor(LoadCursorW(nullptr, IDC_IBEAM));
    else
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    *handled = true;
}

// ---- IME

void TextBox::placeImeWindows() {
    if (!focused || !window->hwnd) return;
    HIMC imc = ImmGetContext(window->hwnd);
    if (!imc) return;
    float s = window->scale;
    auto pad = paddingDips();
    // IME positions are relative to the window as seen on screen, so the ancestors' scrolling is
    // taken off here, where the hit tests add it to the pointer.
    float visibleTop = top - ancestorScrollOffset();
    int x = int(std::min(window->width - 1, pad[3] * s + left + caretX));
    int y = int(verticalOffset() + pad[2] * s + visibleTop + caretY - scrollY);
    COMPOSITIONFORM composition{CFS_FORCE_POSITION, POINT{x, y}, RECT{}};
    ImmSetCompositionWindow(imc, &composition);
    int b = int(std::min(window->height - 1, float(y) + caretHeight));
    // The excluded rectangle covers the caret, so the candidate list opens beside the line being
    // typed and does not hide it.
    CANDIDATEFORM candidate{0, CFS_EXCLUDE, POINT{x, b}, RECT{x, y, int(float(x) + s), b}};
    ImmSetCandidateWindow(imc, &candidate);
    ImmReleaseContext(window->hwnd, imc);
}

// ---- painting

bool TextBox::renderPlaceholderOnCpu() {
    const int w = int(canvas->width), h = int(canvas->height);
    // Returns false whenever there is more to show than the placeholder, such as text, a caret or
    // a scrollbar; render then draws with Direct2D.
    if (!drawsOnCpu(window) || !buffer.empty() || !placeholderLayout || focused || w <= 0 || h <= 0 ||
        (scrollbarEnabled && maxScrollY() > 0))
        return false;
    auto* device = GraphicsDevice::getWithoutDevice();
    if (!device || !device->dwriteFactory) return false;
    const float s = window->scale;
    const auto pad = paddingDips();
    const D2D1_POINT_2F o = textOrigin();
    std::vector<uint8_t> coverage = textCoverage(device->dwriteFactory.Get(), placeholderLayout.Get(), w, h, o.x, o.y);
    if (coverage.empty()) return false;
    // Inside the padding, as the Direct2D frame clips it.
    const LONG left = std::lround(pad[3] * s), top = std::lround(pad[2] * s),
               right = std::lround(float(w) - pad[1] * s), bottom = std::lround(float(h) - pad[0] * s);
    // Starts fully transparent, so pixels outside the padding stay empty.
    std::vector<uint32_t> pixels(coverage.size(), 0u);
    for (LONG y = std::max(top, 0L); y < std::min(bottom, LONG(h)); ++y)
        for (LONG x = std::max(left, 0L); x < std::min(right, LONG(w)); ++x) {
            const size_t i = size_t(y) * w + x;
            // Coverage runs from 0 to 255 and is turned into a share from 0 to 1 of the
            // placeholder colour.
            blendCoverage(pixels[i], placeholderColor, float(coverage[i]) / 255.0f);
        }
    canvas->visual->setBrush(std::make_shared<PixelBrush>(window->compositor, w, h, std::move(pixels)));
    return true;
}

void TextBox::render() {
    needsRedraw = false;
    // An empty box of a window drawn on the CPU shows its placeholder from there; typing draws with Direct2D.
    if (renderPlaceholderOnCpu()) return;
    // After a frame from the CPU path the canvas still holds a pixel brush, which must go before
    // Direct2D draws into it.
    if (dynamic_cast<PixelBrush*>(canvas->visual->brush().get())) canvas->releaseDeviceResources();
    ID2D1DeviceContext* ctx = canvas->beginDraw();
    if (!ctx) return;
    ctx->Clear(D2D1::ColorF(0, 0));
    float s = window->scale;
    auto pad = paddingDips();
    ComPtr<ID2D1SolidColorBrush> brush;
    ctx->CreateSolidColorBrush(textColor.toD2D(), &brush);
    if (textLayout) {
        // Effects stay on the layout between frames, so colours of ranges that have since been
        // removed must be wiped first.
        if (rangeApplied) {
            textLayout->SetDrawingEffect(nullptr, kWholeText);
            rangeApplied = false;
        }
        for (const ColorRange& range : colorRanges) {
            ComPtr<ID2D1SolidColorBrush> rangeBrush;
            ctx->CreateSolidColorBrush(range.color.toD2D(), &rangeBrush);
            textLayout->SetDrawingEffect(rangeBrush.Get(),
                                         DWRITE_TEXT_RANGE{UINT32(range.start), UINT32(range.end - range.start)});
            rangeApplied = true;
        }
    }
    ctx->PushAxisAlignedClip(D2D1::RectF(pad[3] * s, pad[2] * s, width - pad[1] * s, height - pad[0] * s),
                             D2D1_ANTIALIAS_MODE_ALIASED);
    D2D1_POINT_2F o = textOrigin();
    const auto options = D2D1_DRAW_TEXT_OPTIONS_ENABLE_COLOR_FONT;
    // A focused empty box takes the other branch, so the caret replaces the placeholder.
    if (brush && buffer.empty() && placeholderLayout && !focused) {
        brush->SetColor(placeholderColor.toD2D());
        ctx->DrawTextLayout(o, placeholderLayout.Get(), brush.Get(), options);
    } else if (brush && textLayout) {
        D2D1_POINT_2F at = D2D1::Point2F(o.x, o.y - scrollY);
        std::vector<DWRITE_HIT_TEST_METRICS> selection;
        // Gives a rectangle for each piece of the selection, such as one per line. It stays empty
        // without a visible selection, which also skips the second text pass below.
        if ((focused || showSelectionUnfocused) && anchor != caret)
            selection = hitTestTextRange(textLayout.Get(), UINT32(std::min(anchor, caret)),
                                         UINT32(std::abs(caret - anchor)));
        brush->SetColor(selectionColor.toD2D());
        for (auto& r : selection) ctx->FillRectangle(rectOf(r, at.x, at.y), brush.Get());
        brush->SetColor(textColor.toD2D());
        ctx->DrawTextLayout(at, textLayout.Get(), brush.Get(), options);
        // The text is drawn again in the selected colour, clipped to each rectangle, over the
        // first pass. Characters with a range colour keep it, because a drawing effect takes
        // precedence over the brush passed in.
        if (hasSelectedTextColor && !selection.empty()) {
            brush->SetColor(selectedTextColor.toD2D());
            for (auto& r : selection) {
                ctx->PushAxisAlignedClip(rectOf(r, at.x, at.y), D2D1_ANTIALIAS_MODE_ALIASED);
                ctx->DrawTextLayout(at, textLayout.Get(), brush.Get(), options);
                ctx->PopAxisAlignedClip();
            }
        }
        if (focused && caretVisible && !readOnly) {
            // The line is one dip wide and centred on x, so at the very left it is moved in by
            // half its width to keep the clip from cutting it.
            float x = std::max(0.5f * s, caretX) + o.x;
            float y = o.y + caretY - scrollY;
            brush->SetColor(caretColor.toD2D());
            ctx->DrawLine(D2D1::Point2F(x, y), D2D1::Point2F(x, y + caretHeight), brush.Get(), s);
        }
    }
    ctx->PopAxisAlignedClip();
    // Drawn after the clip is lifted, because the bar lies at the box's right edge, over the
    // padding.
    if (brush && scrollbarEnabled && maxScrollY() > 0) {
        float b = kBarWidth * s;
        if (barHover) {
            brush->SetColor(D2D1::ColorF(0x888888, 0.2f));
            ctx->FillRectangle(D2D1::RectF(width - b, 0, width, height), brush.Get());
        }
        float offset = thumbOffset(), length = thumbLength();
        brush->SetColor(D2D1::ColorF(0x888888, (barHover ? 136 : 102) / 255.0f));
        ctx->FillRoundedRectangle(D2D1::RoundedRect(D2D1::RectF(width - b, offset, width, offset + length), b / 2, b / 2),
                                  brush.Get());
    }
    canvas->endDraw();
}

}  // namespace Nimb
