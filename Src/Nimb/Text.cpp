/*
 * Shows a string through a DirectWrite layout inside a Yoga-sized node. Setters change or rebuild
 * the layout and mark the node dirty; Yoga then calls measure for the size, and applyLayout calls
 * render if the pixel size or the content changed. render produces a brush, either on the CPU or
 * on one of two alternating drawing surfaces. Once made selectable, the text follows the window's
 * mouse and key events, keeps its selection between anchor and caret, and shares a single
 * selection owner with the other texts.
 */
#include "Nimb/Text.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "Nimb/CpuDrawing.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/TextHitTest.h"
#include "Nimb/Util.h"

namespace Nimb {

// One for all texts: a press in one text clears the selection of the previous owner, and only the
// owner answers Ctrl+C.
Text* Text::selectionOwner = nullptr;

namespace {

// Longer than any real text, so the range need not follow the content's length.
const DWRITE_TEXT_RANGE kWholeText{0, 0x7fffffff};

// end is exclusive and must not be below start, since the difference is converted to an unsigned
// length. A range that runs over several lines gives several rectangles.
std::vector<DWRITE_HIT_TEST_METRICS> rangeRects(IDWriteTextLayout* layout, int start, int end) {
    return hitTestTextRange(layout, UINT32(start), UINT32(end - start));
}

}  // namespace

Text::Text(WinBase* w) : Node(w) {
    // measure is a static callback and finds its object through this context.
    YGNodeSetContext(yogaNode, this);
    YGNodeSetMeasureFunc(yogaNode, &Text::measure);
}

Text::~Text() {
    // The tokens are filled only by setSelectable, so a plain text has nothing to remove.
    if (selectable) {
        window->mouseDownEvent.remove(downToken);
        window->mouseMoveEvent.remove(moveToken);
        window->mouseUpEvent.remove(upToken);
        window->keyDownEvent.remove(keyToken);
        window->setCursorEvent.remove(cursorToken);
    }
    if (selectionOwner == this) selectionOwner = nullptr;
    clickEvent.clear();
}

YGSize Text::measure(YGNodeRef node, float width, YGMeasureMode widthMode, float, YGMeasureMode) {
    auto* self = static_cast<Text*>(YGNodeGetContext(node));
    if (!self || !self->layout) return YGSize{0, 0};
    bool defined = widthMode != YGMeasureModeUndefined;
    // Without a width limit the text is measured unwrapped. The layout keeps the width set here,
    // which is why render sets the final one again.
    float maxW = defined && width >= 0 ? std::max(width, 0.0f) : FLT_MAX;
    self->layout->SetMaxWidth(maxW);
    DWRITE_TEXT_METRICS m{};
    if (FAILED(self->layout->GetMetrics(&m))) return YGSize{0, 0};
    // Spaces at the end of a line take room too: a label of a lone space keeps its gap.
    float w = std::ceil(m.widthIncludingTrailingWhitespace), h = std::ceil(m.height);
    // Both sides are rounded up, so a fraction of a pixel does not force a wrap: a limit of 40.5
    // allows 41.
    if (defined) w = std::min(std::ceil(maxW), w);
    return YGSize{w, h};
}

void Text::changedLayout() {
    // Yoga reuses the last measured size until a node is marked dirty.
    YGNodeMarkDirty(yogaNode);
    needsRedraw = true;
    window->requestLayout();
}

void Text::setText(const std::wstring& text) {
    content = text;
    rebuildLayout();
    changedLayout();
}

void Text::setFontSize(float dips) {
    fontSize = dips;
    if (layout) layout->SetFontSize(fontSize * window->scale, kWholeText);
    changedLayout();
}

void Text::setFontFamily(const std::wstring& family) {
    fontFamily = family;
    // A family can come from a private format, so the layout has to be created anew rather than
    // adjusted like size and weight.
    if (layout) rebuildLayout();
    changedLayout();
}

void Text::setSemiBold() {
    if (fontWeight == 600) return;
    fontWeight = 600;
    if (layout) layout->SetFontWeight(DWRITE_FONT_WEIGHT(fontWeight), kWholeText);
    changedLayout();
}

void Text::rebuildLayout() {
    // Texts of a window drawn on the CPU need only the text engine, not the Direct3D device.
    auto* device = drawsOnCpu(window) ? GraphicsDevice::getWithoutDevice() : GraphicsDevice::instance();
    if (!device->dwriteFactory) return;
    IDWriteTextFormat* format = device->defaultFormat.Get();
    ComPtr<IDWriteTextFormat> own;
    std::wstring family;
    if (!fontFamily.empty()) {
        auto it = device->privateFormats.find(lowerFamilyKey(fontFamily));
        // Formats registered privately come first, then a resolved family name. If creating that
        // format fails, the default format stays in use, and the resolved name is still applied to
        // the layout below.
        if (it != device->privateFormats.end()) {
            format = it->second.Get();
            family = fontFamily;
        } else {
            family = device->resolveFamily(fontFamily);
            if (SUCCEEDED(device->dwriteFactory->CreateTextFormat(family.c_str(), nullptr, DWRITE_FONT_WEIGHT_NORMAL,
                                                                  DWRITE_FONT_STYLE_NORMAL,
                                                                  DWRITE_FONT_STRETCH_NORMAL, 12, L"en-US", &own)))
                format = own.Get();
        }
    }
    // Cleared first, so that a failure below leaves no layout and render shows nothing instead of
    // the old text.
    layout.Reset();
    if (!format || FAILED(device->dwriteFactory->CreateTextLayout(content.c_str(), UINT32(content.size()), format,
                                                                  FLT_MAX, FLT_MAX, &layout)))
        return;
    // Overrides the size the format was created with. The layout works in pixels: 12 DIPs at scale
    // 1.5 become 18.
    layout->SetFontSize(fontSize * window->scale, kWholeText);
    layout->SetFontWeight(DWRITE_FONT_WEIGHT(fontWeight), kWholeText);
    if (!family.empty()) layout->SetFontFamilyName(family.c_str(), kWholeText);
    // Text wider than the layout's maximum width, which render sets to the node's width, is cut at
    // a character and ends in an ellipsis.
    if (singleLine) {
        layout->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
        ComPtr<IDWriteInlineObject> sign;
        device->dwriteFactory->CreateEllipsisTrimmingSign(layout.Get(), &sign);
        DWRITE_TRIMMING trimming{DWRITE_TRIMMING_GRANULARITY_CHARACTER, 0, 0};
        layout->SetTrimming(&trimming, sign.Get());
    }
}

void Text::setSingleLine() {
    if (singleLine) return;
    singleLine = true;
    rebuildLayout();
    changedLayout();
}

void Text::render() {
    int w = int(width), h = int(height);
    // needsRedraw stays set here, so the text is drawn once the node has a size.
    if (w <= 0 || h <= 0) return;
    if (!layout) {
        // Nothing to draw: show nothing rather than an old picture.
        visual->setBrush(nullptr);
        lastWidth = w;
        lastHeight = h;
        needsRedraw = false;
        return;
    }
    layout->SetMaxWidth(float(w));
    // Plain text (no selection or coloured range) of a window drawn on the CPU is rasterised there too.
    if (drawsOnCpu(window) && !rangeEnabled && anchor == caret) {
        if (auto brush = textPixelBrush(window, layout.Get(), w, h, textColor)) {
            visual->setBrush(brush);
            lastWidth = w;
            lastHeight = h;
            needsRedraw = false;
            return;
        }
    }
    // Draws into the surface that is not on screen and switches only at the end, so a failure on
    // the way leaves the present picture in place and needsRedraw set.
    int next = 1 - current;
    auto& pair = surfaces[next];
    if (pair.surface) {
        Vec2 size = pair.surface->size();
        if ((size.x != w || size.y != h) && !pair.surface->resize(w, h)) return;
    } else {
        pair.surface = window->createDrawingSurface(float(w), float(h));
        if (!pair.surface) return;
        pair.brush = window->compositor->createSurfaceBrush(pair.surface);
    }
    POINT offset{};
    auto ctx = pair.surface->beginDraw(&offset);
    if (!ctx) return;  // tried again on the next layout or redraw
    // beginDraw may hand out a region inside a larger texture, so the drawing is shifted to that
    // region's origin.
    ctx->SetTransform(D2D1::Matrix3x2F::Translation(float(offset.x), float(offset.y)));
    ctx->Clear(D2D1::ColorF(0, 0));
    // The surface is cleared to transparent, and ClearType needs an opaque background.
    ctx->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE);
    ComPtr<ID2D1SolidColorBrush> brush;
    ctx->CreateSolidColorBrush(textColor.toD2D(), &brush);
    const auto options = D2D1_DRAW_TEXT_OPTIONS_ENABLE_COLOR_FONT;
    ctx->DrawTextLayout(D2D1::Point2F(0, 0), layout.Get(), brush.Get(), options);
    // Draws the whole layout again in another colour, clipped to each rectangle, so that the
    // recoloured glyphs stay exactly where they were.
    auto drawClipped = [&](const std::vector<DWRITE_HIT_TEST_METRICS>& rects, const D2D1_COLOR_F& color) {
        brush->SetColor(color);
        for (auto& r : rects) {
            ctx->PushAxisAlignedClip(D2D1::RectF(r.left, r.top, r.left + r.width, r.top + r.height),
                                     D2D1_ANTIALIAS_MODE_ALIASED);
            ctx->DrawTextLayout(D2D1::Point2F(0, 0), layout.Get(), brush.Get(), options);
            ctx->PopAxisAlignedClip();
        }
    };
    if (rangeEnabled && rangeStart < rangeEnd) drawClipped(rangeRects(layout.Get(), rangeStart, rangeEnd),
                                                           rangeColor.toD2D());
    // Drawn after the coloured range, so a selection covers it. The caret may lie before the
    // anchor: anchor 7 and caret 3 select 3 to 7.
    if (anchor != caret) {
        auto rects = rangeRects(layout.Get(), std::min(anchor, caret), std::max(anchor, caret));
        brush->SetColor(D2D1::ColorF(0.0941f, 0.5647f, 1.0f, 1.0f));
        for (auto& r : rects) ctx->FillRectangle(D2D1::RectF(r.left, r.top, r.left + r.width, r.top + r.height),
                                                 brush.Get());
        drawClipped(rects, D2D1::ColorF(1, 1, 1, 1));
    }
    pair.surface->endDraw();
    visual->setBrush(pair.brush);
    current = next;
    lastWidth = w;
    lastHeight = h;
    needsRedraw = false;
}

void Text::applyLayout() {
    Node::applyLayout();
    // Compares whole pixels: a change from 100.2 to 100.8 needs no new picture.
    if (int(width) != lastWidth || int(height) != lastHeight) needsRedraw = true;
    if (needsRedraw) render();
}

// Stores the new pixel size and marks the node, but requests no layout itself.
void Text::onScaleChanged() {
    if (!layout) return;
    layout->SetFontSize(fontSize * window->scale, kWholeText);
    YGNodeMarkDirty(yogaNode);
    needsRedraw = true;
}

void Text::setRangeColor(int start, int end, Color color) {
    int length = int(content.size());
    // With 5 characters, 3 to 9 becomes 3 to 5, while 4 to 2 is empty and turns the colouring off.
    rangeStart = std::clamp(start, 0, length);
    rangeEnd = std::clamp(end, 0, length);
    rangeEnabled = rangeStart < rangeEnd;
    rangeColor = color;
    requestRedraw();
}

int Text::indexAtPoint(POINT p) const {
    if (!layout) return 0;
    BOOL trailing = FALSE, inside = FALSE;
    DWRITE_HIT_TEST_METRICS m{};
    float x = float(p.x) - left, y = float(p.y) - top + scrollOffset();
    if (FAILED(hitTestPoint(layout.Get(), x, y, &trailing, &inside, &m))) return 0;
    // A hit on the trailing half gives the position after the character: character 4 with length 1
    // yields 5. Adding the length keeps a surrogate pair whole.
    int index = int(m.textPosition) + (trailing ? int(m.length) : 0);
    return std::clamp(index, 0, int(content.size()));
}

bool Text::isOverText(POINT p) const {
    // A text behind a modal neither starts a selection nor shows its cursor.
    if (window->isBlockedByModal(const_cast<Text*>(this), p)) return false;
    float x = float(p.x) - left, y = float(p.y) - top + scrollOffset();
    return x >= 0 && x <= width && y >= 0 && y <= height;
}

void Text::setSelectable(bool on) {
    // Selection can only be turned on, and a repeated call does nothing, so each handler is
    // subscribed once.
    if (!on || selectable) return;
    selectable = true;
    downToken = window->mouseDownEvent.add([this](POINT p, bool right) {
        if (right) return;
        if (isOverText(p)) {
            if (selectionOwner && selectionOwner != this) {
                selectionOwner->anchor = selectionOwner->caret = 0;
                selectionOwner->requestRedraw();
            }
            selectionOwner = this;
            SetCapture(window->hwnd);
            dragging = true;
            moved = false;
            pressPoint = p;
            pressIndex = indexAtPoint(p);
            // Anchor and caret start equal, an empty selection that the drag then widens by moving
            // the caret alone.
            caret = anchor = pressIndex;
            requestRedraw();
        } else if (selectionOwner == this && anchor != caret) {
            // A press elsewhere drops the selection, though this text remains the owner.
            anchor = caret = 0;
            requestRedraw();
        }
    });
    moveToken = window->mouseMoveEvent.add([this](POINT p) {
        if (dragging) {
            // Up to 3 pixels, counted as across plus down, still pass for a click: 3 and 0 do, 2
            // and 2 do not. Once set, the flag holds until the next press, even if the pointer
            // returns.
            if (std::abs(p.x - pressPoint.x) + std::abs(p.y - pressPoint.y) > 3) moved = true;
            caret = indexAtPoint(p);
            requestRedraw();
        } else {
            hovered = isOverText(p);
        }
    });
    upToken = window->mouseUpEvent.add([this](POINT, bool) {
        if (!dragging) return;
        ReleaseCapture();
        dragging = false;
        if (!moved) clickEvent.invoke(this, pressIndex);
        requestRedraw();
    });
    keyToken = window->keyDownEvent.add([this](unsigned vk) {
        // GetKeyState returns a negative value while the key is down, so >= 0 means Ctrl is not
        // pressed.
        if (selectionOwner != this || anchor == caret || GetKeyState(VK_CONTROL) >= 0 || vk != 'C') return;
        // setText leaves anchor and caret as they were, so they may lie beyond a shorter text; the
        // limit and the test below keep substr within the content.
        size_t from = size_t(std::min(anchor, caret)), to = std::min(size_t(std::max(anchor, caret)), content.size());
        if (from < to) setClipboardText(content.substr(from, to - from));
    });
    cursorToken = window->setCursorEvent.add([this](bool* handled) {
        // A drag keeps the text cursor even when the pointer has left the text.
        if (!hovered && !dragging) return;
        SetCursor(LoadCursorW(nullptr, handCursor ? IDC_HAND : IDC_IBEAM));
        *handled = true;
    });
}

}  // namespace Nimb
