/*
 * Draws, edits and restores a step marker that has two behaviours, chosen by tailForm(): a circle
 * with a tail steered by centre, size and tail, or an upright box turned by boxAngle. Pointer work
 * runs hitTest, dragBegin, dragMove, dragEnd, linked by activeHandle and the values recorded at
 * the press. Edits change the plain numbers first and then refresh what derives from them: box,
 * outline, text layout, and the handles last, because those read the box and ringPoint. tailAngle
 * is in degrees and grows counter-clockwise on screen, while boxAngle and labelAngle are radians
 * and grow clockwise, so code that links them flips the sign.
 */
#include "Annot/ShapeNumber.h"

#include <windows.h>

#include <algorithm>
#include <cmath>

#include "Annot/AnnotDevice.h"
#include "Annot/AnnotHost.h"
#include "Annot/Geometry.h"
#include "Annot/PenStroke.h"
#include "Annot/ShapeBox.h"
#include "Annot/ShapeStore.h"
#include "Nimb/GraphicsDevice.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr float kPi = 3.14159265358979f;
const wchar_t kDefaultEmoji[] = L"\U0001F92A";

bool shiftDown() {
    return GetKeyState(VK_SHIFT) < 0;
}

// An angle that follows the pointer about a centre from the press on; Shift snaps it to 45° steps.
float followPointer(float atPress, float pointerAtPress, D2D1_POINT_2F c, float x, float y) {
    // Only the pointer's turn since the press counts, so the shape does not jump when grabbed
    // off-axis. Where atan2 wraps from π to -π the result shifts by a whole turn, which looks the
    // same.
    float a = atPress + std::atan2(y - c.y, x - c.x) - pointerAtPress;
    // The resulting angle is snapped, not the turn: 50° becomes 45° even if the press started at
    // 10°.
    return shiftDown() ? std::round(a / (kPi / 4)) * (kPi / 4) : a;
}

// Bijective base-26 letters: 1 A, 26 Z, 27 AA; below 1 A.
std::wstring letters(int value) {
    if (value < 1) return L"A";
    std::wstring out;
    // Taking 1 off before the remainder and the division leaves no zero digit: 28 gives 27 % 26 =
    // 1, B, then n = 27 / 26 = 1, A, so AB; 52 gives AZ.
    for (long n = value; n > 0; n = (n - 1) / 26) out.insert(out.begin(), wchar_t(L'A' + (n - 1) % 26));
    return out;
}

}  // namespace

// Sets up values and brushes but builds neither outline nor text layout, so paint draws nothing
// until a method such as dragBegin has made them.
ShapeNumber::ShapeNumber(AnnotHost* h) : ShapeBase(h) {
    // Null without a host or a style bar; the field defaults from the class then stand.
    ShapeStyle* sub = h && h->styleBar() ? &h->style : nullptr;
    if (sub) {
        size = sub->currentWidth * h->styleBar()->styleScale();
        form = sub->numberForm;
        color = sub->currentColor();
    }
    // Numbering continues from the highest live marker of the same form: digits 1, 2 and 5 give 6,
    // while letters count on their own. Undone markers are passed over, so their numbers can come
    // round again.
    int largest = 0;
    bool any = false;
    if (h && h->shapeStore)
        for (const auto& e : h->shapeStore->entries)
            if (auto* n = dynamic_cast<ShapeNumber*>(e.get()); n && !n->undone && n->form == form) {
                largest = any ? std::max(largest, n->value) : n->value;
                any = true;
            }
    value = any ? largest + 1 : 1;
    if (sub && form == NumberForm::Emoji) symbol = sub->numberEmoji;
    fillBrush = annotBrush(color);
    textBrush = annotBrush(D2D1::ColorF(1, 1, 1, 1));
    if (symbol.empty()) symbol = kDefaultEmoji;
    if (sub && form != NumberForm::Emoji) {
        noTail = sub->numberNoTail;
        if (noTail) updateBox();
    }
    if (sub) {
        h->styleBar()->clearNumberLabel();
        if (form != NumberForm::Emoji) {
            // A start number above zero overrides the count and moves on with each marker: 7 makes
            // this one 7 and leaves 8 for the next.
            if (sub->nextNumber > 0) {
                value = sub->nextNumber;
                sub->nextNumber = value + 1;
            }
            // The typed label is used up by one marker. The number above has still advanced, even
            // though labelText shows the custom text in its place.
            if (!sub->numberLabel.empty()) {
                customLabel = sub->numberLabel;
                sub->numberLabel.clear();
            }
            h->styleBar()->refreshNumberInput();
        }
    }
    numberFill = true;
}

// The member list is written by hand: a field left out falls back to its initializer in the class,
// as wheelResizing and some of the press values do here. A new field that belongs to the marker's
// look must be added. Outline and text layout are shared pointers, which is fine because a rebuild
// replaces them and does not edit them.
ShapeNumber::ShapeNumber(const ShapeNumber& o)
    : ShapeBase(o), handles(o.handles), box(o.box), outline(o.outline), outlinePoints(o.outlinePoints),
      textBrush(o.textBrush), textLayout(o.textLayout), color(o.color), dragPoint(o.dragPoint), centre(o.centre),
      size(o.size), tailAngle(o.tailAngle), tailLength(o.tailLength), tipPinned(o.tipPinned), pinnedTip(o.pinnedTip),
      boxAngle(o.boxAngle), labelAngle(o.labelAngle), tailAngleAtPress(o.tailAngleAtPress),
      tipPoint(o.tipPoint), ringPoint(o.ringPoint), numberFill(o.numberFill), noTail(o.noTail), value(o.value),
      form(o.form), symbol(o.symbol), customLabel(o.customLabel) {
    fillBrush = annotBrush(color);  // restyling a copy never recolours the original
}

void ShapeNumber::setColor(const D2D1_COLOR_F& c) {
    color = c;
    setBrushColor(fillBrush, c);
}

// Custom text wins over every form; otherwise the form decides how value or symbol is shown.
std::wstring ShapeNumber::labelText() const {
    if (!customLabel.empty()) return customLabel;
    if (form == NumberForm::Letters) return letters(value);
    if (form == NumberForm::Emoji) return symbol.empty() ? std::wstring(kDefaultEmoji) : symbol;
    return std::to_wstring(value);
}

// Must run after any change of size or label, since both are baked into the layout. If creation
// fails textLayout becomes null and paint skips the whole marker, circle included.
void ShapeNumber::updateTextLayout() {
    std::wstring label = labelText();
    // Twice the half-width that paint subtracts from the centre, so the centred text lands on it:
    // an emoji at size 24 gets 57.6 and is drawn from 28.8 left of and above the centre.
    float extent = (form == NumberForm::Emoji ? 2.4f : 2.0f) * size;
    ComPtr<IDWriteTextLayout> layout;
    if (form == NumberForm::Emoji) {
        IDWriteFactory* write = annotWriteFactory();
        IDWriteTextFormat* format = annotTextFormat(L"Segoe UI Emoji");
        if (write && format)
            write->CreateTextLayout(label.c_str(), static_cast<UINT32>(label.size()), format, extent, extent, &layout);
    } else {
        layout = Nimb::createTextLayout(label, size, extent, extent);
    }
    if (layout) {
        // The range counts UTF-16 units, not characters; an emoji outside the basic plane takes
        // two.
        DWRITE_TEXT_RANGE all{0, static_cast<UINT32>(label.size())};
        layout->SetMaxWidth(extent);
        layout->SetMaxHeight(extent);
        layout->SetFontSize(size, all);
        layout->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_CENTER);
        layout->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
    }
    textLayout = layout;
}

// Box forms must call this after a change of size or centre. The tail form paints and hit-tests
// from centre and size instead. At size 24 the half side is 24 for a number and 14.4 for an emoji.
void ShapeNumber::updateBox() {
    float r = form == NumberForm::Emoji ? 0.6f * size : size;
    box = D2D1::RectF(centre.x - r, centre.y - r, centre.x + r, centre.y + r);
}

D2D1_POINT_2F ShapeNumber::tailPoint(D2D1_POINT_2F v) const {
    // The minus turns the counter-clockwise degrees into a rotation with y down: 270 gives cos 0
    // and sin 1, so (r, 0) ends up r below the centre.
    float t = -tailAngle * kPi / 180, c = std::cos(t), s = std::sin(t);
    return D2D1::Point2F(centre.x + v.x * c - v.y * s, centre.y + v.x * s + v.y * c);
}

// Recomputes points, tip and ring point from centre, size and tail. The emoji form has no outline
// and keeps whatever was there.
void ShapeNumber::rebuildOutline() {
    if (form == NumberForm::Emoji) return;
    float r = size;
    auto onCircle = [&](float degrees) {
        float a = degrees * kPi / 180;
        return tailPoint(D2D1::Point2F(r * std::cos(a), -r * std::sin(a)));
    };
    // The point of the circle opposite the tail; updateHandles reads it, so it has to be fresh
    // before that call.
    ringPoint = onCircle(180);
    outlinePoints.clear();
    if (noTail) {
        for (int d = 0; d < 360; d += 5) outlinePoints.push_back(onCircle(static_cast<float>(d)));
        tipPoint = tailPoint(D2D1::Point2F(r, 0));
    } else {
        // The arc leaves 20° open towards the tail and the tip closes it, so the sides run from
        // 10° either side to the tip. tailLength is in radii: at size 24 a length of 4/3 puts the
        // tip 32 from the centre.
        for (int d = 10; d <= 350; d += 5) outlinePoints.push_back(onCircle(static_cast<float>(d)));
        tipPoint = tailPoint(D2D1::Point2F(r * tailLength, 0));
        outlinePoints.push_back(tipPoint);
    }
    outline = outlineGeometry(outlinePoints);
}

// In the tail form slot 0 is the body, 1 the tail, 2 the ring and 3 the label turn; the remaining
// slots stay empty rectangles. Box forms use the slots for resizing.
void ShapeNumber::updateHandles() {
    float half = handleHitSize / 2;
    if (!tailForm()) {
        resizeHandleRects(handles, draggerFrame(box), half);
        return;
    }
    auto around = [half](D2D1_POINT_2F p) { return D2D1::RectF(p.x - half, p.y - half, p.x + half, p.y + half); };
    // A short tail is grabbed on the ring at 1.7 radii, a longer one at its tip. The comparison
    // with 1.701 leaves a margin for rounding, and the same limit decides elsewhere whether the
    // tail counts as pulled out.
    float L = tailLength > 1.701f ? tailLength : 1.7f;
    handles.assign(8, D2D1_RECT_F{});
    handles[0] = around(centre);
    handles[1] = around(tailPoint(D2D1::Point2F(L * size, 0)));
    handles[2] = around(ringPoint);
    // An angle of 0 puts the handle straight above the centre, and a growing angle moves it
    // clockwise.
    handles[3] = around(D2D1::Point2F(centre.x + 1.7f * size * std::sin(labelAngle),
                                      centre.y - 1.7f * size * std::cos(labelAngle)));
}

void ShapeNumber::paint(ID2D1DeviceContext* dc) {
    if (!dc || !textLayout || !textBrush) return;
    const auto options = D2D1_DRAW_TEXT_OPTIONS_ENABLE_COLOR_FONT;
    if (form == NumberForm::Emoji) {
        paintRotated(dc, box, boxAngle, [&] {
            dc->DrawTextLayout(D2D1::Point2F(centre.x - 1.2f * size, centre.y - 1.2f * size), textLayout.Get(),
                               textBrush.Get(), options);
        });
        return;
    }
    if (!outline || !fillBrush) return;
    // The color field is the source of truth; the brush is brought into line with it before each
    // fill.
    fillBrush->SetColor(color);
    if (noTail) {
        paintRotated(dc, box, boxAngle, [&] {
            dc->FillGeometry(outline.Get(), fillBrush.Get());
            dc->DrawTextLayout(D2D1::Point2F(centre.x - size, centre.y - size), textLayout.Get(), textBrush.Get(),
                               options);
        });
        return;
    }
    // The outline already holds the tail direction, so it is filled unturned and only the label is
    // rotated about the centre.
    dc->FillGeometry(outline.Get(), fillBrush.Get());
    D2D1_RECT_F square = D2D1::RectF(centre.x - size, centre.y - size, centre.x + size, centre.y + size);
    float turn = std::fabs(labelAngle) >= 1e-6f ? labelAngle : 0;
    paintRotated(dc, square, turn, [&] {
        dc->DrawTextLayout(D2D1::Point2F(centre.x - size, centre.y - size), textLayout.Get(), textBrush.Get(),
                           options);
    });
}

std::unique_ptr<ShapeBase> ShapeNumber::cloneForHost(AnnotHost* target) {
    return copyForHost(*this, target);
}

// Takes colour and width from the tool but leaves form, tail and value alone.
void ShapeNumber::applyToolStyle() {
    if (!host || !host->styleBar()) return;
    ShapeStyle& sub = host->style;
    setColor(sub.currentColor());
    size = std::max(sub.currentWidth * host->styleBar()->styleScale(), 1.0f);
    numberFill = true;
    // The tail length is in radii, so a new size moves the tip away from the pinned point; the pin
    // is dropped here and wherever else the size is set directly.
    tipPinned = false;
    if (!tailForm()) updateBox();
    rebuildOutline();
    updateTextLayout();
    updateHandles();
    host->repaint();
}

void ShapeNumber::storeToolStyle() {
    if (!host || !host->styleBar()) return;
    ShapeStyle& sub = host->style;
    sub.numberForm = form;
    if (form != NumberForm::Emoji) sub.numberNoTail = noTail;
    else sub.numberEmoji = symbol;
    host->styleBar()->setToolWidth(ToolId::Number, size);
}

void ShapeNumber::paintDragger(ID2D1DeviceContext* dc) {
    // During wheel resizing the dragger stays hidden until the next hitTest clears the flag.
    if (!dc || wheelResizing) return;
    if (!tailForm()) {
        paintBoxDragger(dc, box, boxAngle, handles, false, -1);
        return;
    }
    float s = dpi(), r = 1.7f * size;
    std::vector<D2D1_POINT_2F> ring;
    for (int i = 0; i < 96; ++i) {
        float a = 2 * kPi * i / 96;
        ring.push_back(D2D1::Point2F(centre.x + r * std::cos(a), centre.y + r * std::sin(a)));
    }
    if (accentBrush) drawDashedOutline(dc, ring, accentBrush.Get(), s, 4 * s, 3 * s);
    paintCornerHandle(dc, handles[1]);
    paintCornerHandle(dc, handles[3]);
}

// Leaves the result in activeHandle, -1 for a miss. Box forms use 0 to 7 for resizing, 8 for
// moving and 9 for turning; the tail form uses the slots of updateHandles. The order of the tests
// settles overlaps.
void ShapeNumber::hitTest(float x, float y) {
    activeHandle = -1;
    bool isSelected = host && host->selected == this;
    float s = dpi();
    if (!tailForm()) {
        // The box is stored upright, so the pointer is turned back into its frame before
        // comparing.
        D2D1_POINT_2F p = unrotatePoint(box, boxAngle, x, y);
        int h = hitResizeHandle(p.x, p.y, box, 8 * s);
        if (h >= 0) {
            activeHandle = h;
        } else if (int corner = isSelected ? hitRotateZone(p.x, p.y, box) : -1; corner >= 0) {
            rotateCorner = corner;
            activeHandle = 9;
        } else if ((p.x >= box.left && p.x <= box.right && p.y >= box.top && p.y <= box.bottom) || hitBody(x, y)) {
            activeHandle = 8;
        }
    } else {
        D2D1_POINT_2F p = D2D1::Point2F(x, y);
        auto centreOf = [](const D2D1_RECT_F& r) {
            return D2D1::Point2F((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        };
        float d = pointDistance(p, centre);
        // Both grips sit on or near the ring, so they are tested before it; otherwise the resize
        // band of a selected marker would swallow them. At size 24 and dpi() 1 that band runs from
        // 32.8 to 48.8, and any point nearer the centre moves the marker.
        if (pointDistance(p, centreOf(handles[3])) <= 9 * s) activeHandle = 3;
        else if (pointDistance(p, centreOf(handles[1])) <= 9 * s) activeHandle = 1;
        else if (isSelected && std::fabs(d - 1.7f * size) <= 8 * s) activeHandle = 2;
        else if (isSelected && d < 1.7f * size - 8 * s) activeHandle = 0;
        else if (hitBody(x, y)) activeHandle = 0;
    }
    if (wheelResizing) {
        wheelResizing = false;
        updateHandles();
        if (host) host->repaint();
    }
}

bool ShapeNumber::hitBody(float x, float y) {
    if (form == NumberForm::Emoji) {
        D2D1_POINT_2F p = unrotatePoint(box, boxAngle, x, y);
        return p.x >= box.left && p.x <= box.right && p.y >= box.top && p.y <= box.bottom;
    }
    if (outlinePoints.size() < 3) return false;
    // Without a tail the outline is stored unturned and rotated only in paint, so the pointer is
    // turned back. With a tail the points are already in place.
    D2D1_POINT_2F p = noTail ? unrotatePoint(box, boxAngle, x, y) : D2D1::Point2F(x, y);
    return insideClosedOutline(outlinePoints, p.x, p.y) || distanceToClosedOutline(outlinePoints, p.x, p.y) <= dpi();
}

void ShapeNumber::dragBegin(float x, float y) {
    D2D1_POINT_2F p = D2D1::Point2F(x, y);
    // No handle was hit: the marker is placed with its centre at the pointer, and the same drag
    // goes on to move it.
    if (activeHandle == -1) {
        centre = dragPoint = p;
        if (!tailForm()) {
            updateBox();
            activeHandle = 8;
            // For box forms dragPoint is the offset from the box corner, so the box has to be
            // updated first. In the tail form it is the last pointer position.
            dragPoint = D2D1::Point2F(x - box.left, y - box.top);
        } else {
            activeHandle = 0;
        }
        rebuildOutline();
        updateTextLayout();
        updateHandles();
        if (host) host->repaint();
        return;
    }
    if (!tailForm()) {
        if (activeHandle == 9) {
            rotationAtPress = boxAngle;
            pointerAngleAtPress = std::atan2(y - centre.y, x - centre.x);
        } else if (activeHandle == 8) {
            dragPoint = D2D1::Point2F(x - box.left, y - box.top);
        } else if (activeHandle >= 0 && activeHandle <= 7) {
            beginScale(box, boxAngle, activeHandle, x, y);
        }
        return;
    }
    if (activeHandle == 8) activeHandle = 0;  // the host's move handle is the body of a marker with a tail
    if (activeHandle == 3) {
        rotationAtPress = labelAngle;
        tailAngleAtPress = tailAngle;
        pointerAngleAtPress = std::atan2(y - centre.y, x - centre.x);
    } else if (activeHandle == 1) {
        // Length and distance are kept so that the pull is relative: the grip of a short tail lies
        // beyond its tip, and an absolute length would jump at the first move.
        tailLengthAtPress = tailLength;
        distanceAtPress = pointDistance(p, centre);
        updateHandles();
    } else if (activeHandle == 0 || activeHandle == 2) {
        dragPoint = p;
    }
}

void ShapeNumber::dragMove(float x, float y) {
    D2D1_POINT_2F p = D2D1::Point2F(x, y);
    float s = dpi();
    auto clampSize = [&](float wanted) {
        // The width that the style bar returns becomes the size, so its limits apply and the bar
        // stays in step with the drag.
        size = host && host->styleBar() ? host->styleBar()->setToolWidth(ToolId::Number, wanted) : wanted;
    };
    if (!tailForm()) {
        if (activeHandle == 9) {
            boxAngle = followPointer(rotationAtPress, pointerAngleAtPress, centre, x, y);
        } else if (activeHandle >= 0 && activeHandle <= 7) {
            D2D1_RECT_F r = scaledRect(x, y, true);
            centre = D2D1::Point2F((r.left + r.right) / 2, (r.top + r.bottom) / 2);
            float side = std::max(r.right - r.left, r.bottom - r.top);
            // Inverts updateBox: a box side of 60 means size 30 for a number and 50 for an emoji.
            // The longer side decides, and updateBox then makes the box square again.
            clampSize(std::max(form == NumberForm::Emoji ? side / 1.2f : side / 2, 8 * s));
            updateBox();
            rebuildOutline();
            updateTextLayout();
        } else if (activeHandle == 8) {
            float w = box.right - box.left, h = box.bottom - box.top;
            box = D2D1::RectF(x - dragPoint.x, y - dragPoint.y, x - dragPoint.x + w, y - dragPoint.y + h);
            centre = D2D1::Point2F((box.left + box.right) / 2, (box.top + box.bottom) / 2);
            rebuildOutline();
            updateTextLayout();
        }
        updateHandles();
        return;
    }
    if (activeHandle == 8) activeHandle = 0;
    if (activeHandle == 1) {
        tailAngle = -std::atan2(y - centre.y, x - centre.x) * 180 / kPi;
        // With size 24 and a length of 4/3, pulling 48 further out gives 48 / 24 + 4/3, about 3.33
        // radii.
        tailLength = std::clamp((pointDistance(p, centre) - distanceAtPress) / std::max(size, 1.0f) + tailLengthAtPress,
                                4.0f / 3, 64.0f);
        // Past the ring the tip is fixed where it stands, and moves of the body then aim at it.
        tipPinned = !noTail && tailLength > 1.701f;
        if (tipPinned) pinnedTip = tailPoint(D2D1::Point2F(size * tailLength, 0));
        rebuildOutline();
    } else if (activeHandle == 3) {
        labelAngle = followPointer(rotationAtPress, pointerAngleAtPress, centre, x, y);
        // A short tail turns with the label. Computed from the press values, so nothing
        // accumulates: a label turned from 0 to 30° takes the tail from 270 to 240.
        if (tailLength <= 1.701f) tailAngle = tailAngleAtPress - (labelAngle - rotationAtPress) * 180 / kPi;
        rebuildOutline();
    } else if (activeHandle == 2) {
        // Keeps the ring under the pointer: 85 from the centre gives size 50.
        clampSize(std::max(pointDistance(p, centre) / 1.7f, 8 * s));
        tipPinned = false;
        rebuildOutline();
        updateTextLayout();
    } else if (activeHandle == 0) {
        centre = D2D1::Point2F(centre.x + x - dragPoint.x, centre.y + y - dragPoint.y);
        // Must come before the outline is rebuilt, since it may change both tail angle and length.
        followPinnedTip();
        rebuildOutline();
        dragPoint = p;
    }
    updateHandles();
}

// Recomputes direction and length from the new centre to the fixed tip: at size 24 a tip 72 away
// gives 3 radii.
bool ShapeNumber::followPinnedTip() {
    if (!tipPinned) return false;
    D2D1_POINT_2F v = D2D1::Point2F(pinnedTip.x - centre.x, pinnedTip.y - centre.y);
    float q = std::hypot(v.x, v.y) / std::max(size, 1.0f);
    // Once the tip is this close the pin is released for good, and the tail keeps its last angle
    // and length and moves with the body.
    if (q < 1.7f) {
        tipPinned = false;
        return false;
    }
    tailAngle = -std::atan2(v.y, v.x) * 180 / kPi;
    tailLength = q;
    return true;
}

void ShapeNumber::dragEnd(float, float) {
    updateHandles();
}

// One event changes the requested size by 1, whatever the amount of delta; only its sign is read.
void ShapeNumber::onWheel(float, float, int delta) {
    wheelResizing = true;
    float requested;
    if (delta < 0) {
        if (size <= 6 * dpi()) return;
        requested = size - 1;
    } else {
        requested = size + 1;
    }
    size = host && host->styleBar() ? host->styleBar()->setToolWidth(ToolId::Number, requested) : requested;
    if (form == NumberForm::Emoji) {
        updateBox();
        updateTextLayout();
    } else {
        tipPinned = false;
        rebuildOutline();
        updateTextLayout();
        if (noTail) updateBox();
    }
    updateHandles();
    if (host) host->repaint();
}

void ShapeNumber::setHandleCursor() {
    if (!tailForm()) {
        setBoxHandleCursor(rotateCorner, boxAngle);
        return;
    }
    if (setHoverCursor()) return;
    const wchar_t* cursor = IDC_ARROW;
    if (activeHandle == 1 || activeHandle == 3) {
        cursor = IDC_HAND;
    } else if (activeHandle == 2) {
        POINT pt{};
        GetCursorPos(&pt);
        if (host && host->inputHwnd()) ScreenToClient(host->inputHwnd(), &pt);
        D2D1_POINT_2F c = host ? host->windowToContent(float(pt.x), float(pt.y)) : D2D1::Point2F(float(pt.x), float(pt.y));
        float a = std::atan2(c.y - centre.y, c.x - centre.x);
        // With y down, sine and cosine share a sign at the lower right and upper left, where the
        // outward direction runs north-west to south-east.
        cursor = std::sin(a) * std::cos(a) >= 0 ? IDC_SIZENWSE : IDC_SIZENESW;
    } else if (activeHandle == 0) {
        cursor = IDC_SIZEALL;
    }
    SetCursor(LoadCursorW(nullptr, cursor));
}

// Returns the tail to its resting place and answers true only if something changed; false when the
// marker has no tail or is already at rest.
bool ShapeNumber::resetOnDeleteKey() {
    if (noTail) return false;
    // Rest lies opposite the label's top: a label turned by 30° rests its tail at 240.
    float a = 270 - labelAngle * 180 / kPi;
    // Wraps the difference into -180 up to 180, since dragging can store -90 for the same
    // direction as 270: -360 becomes 0 + 540, then 180, then 0.
    float off = std::fmod(std::fmod(tailAngle - a, 360.0f) + 540.0f, 360.0f) - 180;
    if (std::fabs(tailLength - 4.0f / 3) < 0.001f && std::fabs(off) < 0.5f) return false;
    tailAngle = a;
    tailLength = 4.0f / 3;
    tipPinned = false;
    rebuildOutline();
    updateHandles();
    if (host) host->repaint();
    return true;
}

// restoreState reads these by position, so both must change together and new values belong at the
// end. Colour, number and label are not part of the state.
std::vector<float> ShapeNumber::saveState() {
    return {centre.x, centre.y, size,       tailAngle, boxAngle, box.left, box.top, box.right, box.bottom,
            tailLength, labelAngle};
}

void ShapeNumber::restoreState(const std::vector<float>& v) {
    // Nine values are the minimum; a shorter list leaves the marker untouched. Tail length and
    // label angle are optional and fall back to a short tail and an upright label.
    if (v.size() < 9) return;
    centre = D2D1::Point2F(v[0], v[1]);
    size = v[2];
    tailAngle = v[3];
    boxAngle = v[4];
    box = D2D1::RectF(v[5], v[6], v[7], v[8]);
    tailLength = v.size() > 9 ? std::clamp(v[9], 4.0f / 3, 64.0f) : 4.0f / 3;
    labelAngle = v.size() > 10 ? v[10] : 0;
    tipPinned = false;
    rebuildOutline();
    updateTextLayout();
    updateHandles();
}

bool ShapeNumber::moveBy(float dx, float dy) {
    centre = D2D1::Point2F(centre.x + dx, centre.y + dy);
    box = D2D1::RectF(box.left + dx, box.top + dy, box.right + dx, box.bottom + dy);
    // A pinned tail stretches or turns to keep its tip in place; an unpinned one travels along.
    followPinnedTip();
    rebuildOutline();
    updateHandles();
    return true;
}

D2D1_RECT_F ShapeNumber::bounds() {
    // A square that holds the tail in any direction. The 1.6 also covers the corners of a turned
    // box, which reach about 1.41 radii.
    float r = std::max(tailLength, 1.6f) * size + 2 * dpi();
    return D2D1::RectF(centre.x - r, centre.y - r, centre.x + r, centre.y + r);
}

// The angle is in radians. The box is shifted but stays upright, with the turn carried by
// boxAngle.
bool ShapeNumber::rotateAbout(float cx, float cy, float angle) {
    D2D1_POINT_2F moved = rotatePoint(centre, D2D1::Point2F(cx, cy), angle);
    float ox = moved.x - centre.x, oy = moved.y - centre.y;
    centre = moved;
    box = D2D1::RectF(box.left + ox, box.top + oy, box.right + ox, box.bottom + oy);
    boxAngle += angle;
    labelAngle += angle;
    // Only a short tail turns along; a pulled one keeps its direction.
    if (tailLength <= 1.701f) tailAngle -= angle * 180 / kPi;
    rebuildOutline();
    updateHandles();
    return true;
}

bool ShapeNumber::scaleFrom(float ax, float ay, float frameAngle, float sx, float sy) {
    D2D1_POINT_2F moved = scaleAboutAnchor(centre.x, centre.y, ax, ay, frameAngle, sx, sy);
    float ox = moved.x - centre.x, oy = moved.y - centre.y;
    centre = moved;
    box = D2D1::RectF(box.left + ox, box.top + oy, box.right + ox, box.bottom + oy);
    // The mean of both factors keeps the circle round: 2 and 1 take size 24 to 36. The tail grows
    // too, being measured in radii.
    size = std::max(4.0f, size * (sx + sy) / 2);
    if (!tailForm()) updateBox();
    tipPinned = false;
    rebuildOutline();
    updateTextLayout();
    updateHandles();
    return true;
}
