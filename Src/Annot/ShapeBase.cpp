/*
 * Gives annotation shapes their inert default behaviour and the shared geometry for selecting,
 * resizing, rotating and painting boxes. During a drag, BoxDrag::begin looks at the shape's
 * activeHandle and records the starting state, and BoxDrag::move turns each pointer position into
 * a new box or angle from that state; begin must therefore run before move. Boxes are kept
 * unrotated next to a separate angle, so hit tests expect points already turned into the box's
 * frame, while painting turns the drawing context instead. The cloning functions at the end copy a
 * set of shapes and then redirect the references between them.
 */
#include "Annot/ShapeBase.h"

#include <windows.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <unordered_map>

#include "Annot/AnnotDevice.h"
#include "Annot/AnnotHost.h"
#include "Annot/GlyphCursor.h"
#include "Annot/PenStroke.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr float kPi = 3.14159265358979f;

ComPtr<ID2D1SolidColorBrush> makeBrush(float r, float g, float b, float a) {
    return annotBrush(D2D1::ColorF(r, g, b, a));
}

D2D1_POINT_2F centreOf(const D2D1_RECT_F& r) {
    return D2D1::Point2F((r.left + r.right) * 0.5f, (r.top + r.bottom) * 0.5f);
}

}  // namespace

// The hit size takes the host's scale once, here, while dpi() reads the scale at each call.
// Without a host the scale is 1, which gives a hit size of 8.
ShapeBase::ShapeBase(AnnotHost* h) : host(h), handleHitSize(8 * (h ? h->scale : 1.0f)) {
    whiteBrush = makeBrush(1, 1, 1, 1);
    accentBrush = makeBrush(0.2039f, 0.7804f, 0.3490f, 1);
    shadowBrush = makeBrush(0, 0, 0, 0.2510f);
}

// Members are listed by hand, so a new field must be added here or copies will silently get its
// default. The brushes are shared with the source through their reference counts, and
// handleHitSize keeps the source's value even when copyForHost then assigns another host.
ShapeBase::ShapeBase(const ShapeBase& o)
    : host(o.host), undone(o.undone), opacity(o.opacity), boardLayer(o.boardLayer), activeHandle(o.activeHandle),
      scaleStartRect(o.scaleStartRect), scaleAnchor(o.scaleAnchor), scaleAngle(o.scaleAngle),
      scaleHandle(o.scaleHandle), handleHitSize(o.handleHitSize), whiteBrush(o.whiteBrush),
      accentBrush(o.accentBrush), shadowBrush(o.shadowBrush) {}

ShapeBase::~ShapeBase() = default;

// A null result means the shape cannot be copied; cloneShapesForHost leaves such a shape out of
// its result.
std::unique_ptr<ShapeBase> ShapeBase::cloneForHost(AnnotHost*) { return nullptr; }
void ShapeBase::remapShapeRefs(const std::function<ShapeBase*(ShapeBase*)>&) {}
void ShapeBase::applyToolStyle() {}
void ShapeBase::storeToolStyle() {}
uint32_t ShapeBase::packedColor() { return 0; }
void ShapeBase::paintDragger(ID2D1DeviceContext*) {}
void ShapeBase::paintSelectedFill(ID2D1DeviceContext*) {}
void ShapeBase::hitTest(float, float) {}
void ShapeBase::dragMove(float, float) {}
void ShapeBase::dragBegin(float, float) {}
void ShapeBase::dragEnd(float, float) {}
void ShapeBase::onWheel(float, float, int) {}
void ShapeBase::setHandleCursor() {}
bool ShapeBase::keepOnClick() { return false; }
bool ShapeBase::beginFreehand(float, float) { return false; }
void ShapeBase::addFreehandPoint(float, float, int) {}
void ShapeBase::previewFreehandPoint(float, float, int) {}
void ShapeBase::endFreehand() {}
size_t ShapeBase::pointCount() { return 0; }
bool ShapeBase::isUnselectable() { return false; }
bool ShapeBase::isTransient() { return false; }
bool ShapeBase::hitBody(float, float) { return false; }
bool ShapeBase::hitCalloutBox(float, float) { return false; }
void ShapeBase::applyUndo(bool) {}
std::vector<float> ShapeBase::saveState() { return {}; }
void ShapeBase::restoreState(const std::vector<float>&) {}
bool ShapeBase::moveBy(float, float) { return false; }
// The rectangle is inverted on purpose: isEmptyRect reports it as empty and unionRects ignores it.
// A rectangle of zeros would count as a real point and stretch a union to the origin.
D2D1_RECT_F ShapeBase::bounds() { return D2D1::RectF(0, 0, -1, -1); }
bool ShapeBase::rotateAbout(float, float, float) { return false; }
bool ShapeBase::scaleFrom(float, float, float, float, float) { return false; }
bool ShapeBase::resetOnDeleteKey() { return false; }
void ShapeBase::commitGeometry() {}
bool ShapeBase::isLinkTarget() { return false; }
bool ShapeBase::containsForLink(float, float) { return false; }
D2D1_POINT_2F ShapeBase::center() { return D2D1::Point2F(0, 0); }
float ShapeBase::rotation() { return 0; }
bool ShapeBase::edgePointAt(float, D2D1_POINT_2F*) { return false; }
bool ShapeBase::isLinked() { return false; }
bool ShapeBase::linkStartPoint(D2D1_POINT_2F*) { return false; }
bool ShapeBase::linkMidpoint(D2D1_POINT_2F*) { return false; }
bool ShapeBase::hitsLinkMidpoint(D2D1_POINT_2F, float) { return false; }
void ShapeBase::reanchorLinks() {}
float ShapeBase::strokeWidth() { return -1; }
float ShapeBase::boxPadding() { return 0; }

float ShapeBase::dpi() const {
    return host ? host->scale : 1.0f;
}

// With no box padding and a scale of 1.5 the frame lies 3 units outside the box on every side.
D2D1_RECT_F ShapeBase::draggerFrame(const D2D1_RECT_F& box) {
    float grow = boxPadding() + 2 * dpi();
    return D2D1::RectF(box.left - grow, box.top - grow, box.right + grow, box.bottom + grow);
}

int ShapeBase::hitResizeHandle(float x, float y, const D2D1_RECT_F& box, float pad) const {
    // Handles reach pad units outwards but e units inwards. With a hit size of 8 and a pad of 10,
    // e is 12, so a larger pad also widens the inner part.
    float e = std::max(handleHitSize, 1.2f * pad);
    bool nearLeft = box.left - pad <= x && x <= box.left + e;
    bool nearRight = box.right - e <= x && x <= box.right + pad;
    bool nearTop = box.top - pad <= y && y <= box.top + e;
    bool nearBottom = box.bottom - e <= y && y <= box.bottom + pad;
    bool inX = box.left - pad <= x && x <= box.right + pad;
    bool inY = box.top - pad <= y && y <= box.bottom + pad;
    // Corners come first because a point in a corner zone also passes the edge tests below. On a
    // box smaller than the zones several corners match and this order decides: in a 6 x 6 box with
    // hit size 8 and pad 4, the middle gives 0.
    if (nearLeft && nearTop) return 0;
    if (nearRight && nearTop) return 2;
    if (nearRight && nearBottom) return 4;
    if (nearLeft && nearBottom) return 6;
    if (nearTop && inX) return 1;
    if (nearBottom && inX) return 5;
    if (nearLeft && inY) return 7;
    if (nearRight && inY) return 3;
    return -1;
}

// The point must already be in the box's unrotated frame, as for the other hit tests here. Points
// on the border count as inside and give -1.
int ShapeBase::hitRotateZone(float x, float y, const D2D1_RECT_F& box) const {
    if (x >= box.left && x <= box.right && y >= box.top && y <= box.bottom) return -1;
    const D2D1_POINT_2F corners[4] = {{box.left, box.top}, {box.right, box.top}, {box.right, box.bottom},
                                      {box.left, box.bottom}};
    float s = dpi();
    for (int i = 0; i < 4; ++i) {
        float d = std::hypot(x - corners[i].x, y - corners[i].y);
        // The nearest 4 scaled units are left out of the ring. Where the rings of a small box
        // overlap, the first corner in order wins, not the closest one. Doubling the index turns
        // 0..3 into the corner codes 0, 2, 4, 6.
        if (d > 4 * s && d <= 26 * s) return 2 * i;
    }
    return -1;
}

// The inset is capped at 0.28 of the shorter side, so handles on opposite sides never meet in a
// small box. With an inset of 14, a 100 x 20 box uses 5.6 and a 100 x 100 box uses the full 14.
// Any code other than 10, 11 or 12 gives the bottom-left position.
D2D1_POINT_2F radiusHandlePos(int handle, const D2D1_RECT_F& box, float inset) {
    float c = std::min(0.28f * std::min(box.right - box.left, box.bottom - box.top), inset);
    switch (handle) {
    case 10: return D2D1::Point2F(box.left + c, box.top + c);
    case 11: return D2D1::Point2F(box.right - c, box.top + c);
    case 12: return D2D1::Point2F(box.right - c, box.bottom - c);
    default: return D2D1::Point2F(box.left + c, box.bottom - c);
    }
}

int ShapeBase::hitRadiusHandle(float x, float y, const D2D1_RECT_F& box) const {
    float s = dpi();
    for (int h = 10; h <= 13; ++h) {
        // The inset of 14 scaled units must match the one in paintBoxDragger, or the handles would
        // react away from where they are drawn. In small boxes the circles can overlap, and the
        // lowest code then wins.
        D2D1_POINT_2F p = radiusHandlePos(h, box, 14 * s);
        if (std::hypot(x - p.x, y - p.y) <= 7 * s) return h;
    }
    return -1;
}

// Only the centre of handleRect matters; the drawn size depends on the scale alone. The order is
// back to front: the shadow disc is one unit larger than the accent disc, so its rim stays visible
// around the white outline.
void ShapeBase::paintCornerHandle(ID2D1DeviceContext* dc, const D2D1_RECT_F& handleRect) {
    if (!dc) return;
    float s = dpi();
    D2D1_POINT_2F c = centreOf(handleRect);
    if (shadowBrush) dc->FillEllipse(D2D1::Ellipse(c, 5 * s, 5 * s), shadowBrush.Get());
    if (accentBrush) dc->FillEllipse(D2D1::Ellipse(c, 4 * s, 4 * s), accentBrush.Get());
    if (whiteBrush) dc->DrawEllipse(D2D1::Ellipse(c, 4 * s, 4 * s), whiteBrush.Get(), 1.5f * s);
}

void ShapeBase::paintRadiusHandle(ID2D1DeviceContext* dc, D2D1_POINT_2F point, bool isSelected) {
    if (!dc) return;
    float s = dpi();
    // A selected handle is filled with the accent colour and the others with white; the accent
    // outline is the same for both.
    ID2D1SolidColorBrush* fill = isSelected ? accentBrush.Get() : whiteBrush.Get();
    if (shadowBrush) dc->FillEllipse(D2D1::Ellipse(point, 5 * s, 5 * s), shadowBrush.Get());
    if (fill) dc->FillEllipse(D2D1::Ellipse(point, 4 * s, 4 * s), fill);
    if (accentBrush) dc->DrawEllipse(D2D1::Ellipse(point, 4 * s, 4 * s), accentBrush.Get(), 1.5f * s);
}

void ShapeBase::beginScale(const D2D1_RECT_F& box, float angle, int handle, float x, float y) {
    scaleAngle = angle;
    scaleStartRect = box;
    // A negative handle means the box is being created: the pointer position becomes the fixed
    // point, and code 4 sends scaledRect to its corner branch.
    scaleHandle = handle < 0 ? 4 : handle;
    if (handle < 0) {
        scaleAnchor = D2D1::Point2F(x, y);
        return;
    }
    float cx = (box.left + box.right) * 0.5f, cy = (box.top + box.bottom) * 0.5f;
    // The fixed point is the one opposite the dragged handle, first found in the unrotated box:
    // dragging the right edge (3) holds the middle of the left edge.
    D2D1_POINT_2F a;
    switch (handle) {
    case 0: a = {box.right, box.bottom}; break;
    case 1: a = {cx, box.bottom}; break;
    case 2: a = {box.left, box.bottom}; break;
    case 3: a = {box.left, cy}; break;
    case 4: a = {box.left, box.top}; break;
    case 5: a = {cx, box.top}; break;
    case 6: a = {box.right, box.top}; break;
    case 7: a = {box.right, cy}; break;
    default: a = {cx, cy}; break;
    }
    // The anchor is stored where it appears after rotation, because scaledRect compares it with
    // pointer positions that are not unrotated.
    scaleAnchor = rotatePoint(a, D2D1::Point2F(cx, cy), angle);
}

D2D1_RECT_F ShapeBase::scaledRect(float x, float y, bool keepAspect) const {
    // beginScale stores only codes of 0 or more, so a negative one means no resize has begun.
    if (scaleHandle < 0) return scaleStartRect;
    float c = std::cos(scaleAngle), s = std::sin(scaleAngle);
    float ax = scaleAnchor.x, ay = scaleAnchor.y;
    // Projects the vector from anchor to pointer onto the box's own axes, so lx and ly are the
    // signed width and height being dragged out, whatever the angle.
    float lx = (x - ax) * c + (y - ay) * s;
    float ly = (y - ay) * c - (x - ax) * s;
    float w0 = std::max(0.0f, scaleStartRect.right - scaleStartRect.left);
    float h0 = std::max(0.0f, scaleStartRect.bottom - scaleStartRect.top);
    float w, h, ox, oy;
    switch (scaleHandle) {
    case 1:
    case 5:
        h = std::fabs(ly);
        // A top or bottom drag sets the height, and the width follows only when the aspect is
        // kept: a 100 x 50 start with ly = -100 becomes 200 x 100. The zero offset in x makes the
        // width grow evenly to both sides. A start height near zero has no usable ratio, so the
        // width stays.
        w = keepAspect && h0 > 0.001f ? std::fabs(ly) / h0 * w0 : w0;
        ox = 0;
        oy = ly / 2;
        break;
    case 3:
    case 7:
        w = std::fabs(lx);
        h = keepAspect && w0 > 0.001f ? std::fabs(lx) / w0 * h0 : h0;
        ox = lx / 2;
        oy = 0;
        break;
    default:
        if (!keepAspect) {
            w = std::fabs(lx);
            h = std::fabs(ly);
        } else if (w0 > 0.001f && h0 > 0.001f) {
            // The larger of the two ratios wins, so the box reaches the pointer on at least one
            // axis. From 100 x 50 with the pointer at (200, 60) from the anchor, k is max(2, 1.2)
            // = 2, giving 200 x 100.
            float k = std::max(std::fabs(lx) / w0, std::fabs(ly) / h0);
            w = k * w0;
            h = k * h0;
        } else {
            // A start box without area, such as one just being created, has no ratio to keep, so
            // it becomes a square.
            w = h = std::max(std::fabs(lx), std::fabs(ly));
        }
        // The size is always positive and the sign goes into the centre offset, so dragging past
        // the anchor puts the box on its other side without inverting the rectangle.
        ox = std::copysign(w / 2, lx);
        oy = std::copysign(h / 2, ly);
        break;
    }
    // Turns the offset back to find the new centre, and returns an unrotated box around it. The
    // anchor stays put once that box is turned by scaleAngle. For 100 x 50 at the origin turned a
    // quarter, handle 3 has its anchor at (50, -25); a pointer at (50, 95) gives lx = 120, centre
    // (50, 35) and the box (-10, 10, 110, 60).
    float cx = ax + ox * c - oy * s, cy = ay + ox * s + oy * c;
    return D2D1::RectF(cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2);
}

bool ShapeBase::setHoverCursor() {
    // The selected shape returns false so that setBoxHandleCursor goes on to choose a cursor for
    // its handle.
    if (!host || host->selected == this) return false;
    if (host->currentTool() == ToolId::Text) {
        POINT p{};
        GetCursorPos(&p);
        // GetCursorPos gives screen coordinates, which must become client and then content
        // coordinates before hitBody can use them.
        ScreenToClient(host->inputHwnd(), &p);
        D2D1_POINT_2F c = host->windowToContent(static_cast<float>(p.x), static_cast<float>(p.y));
        if (hitBody(c.x, c.y)) {
            SetCursor(LoadCursorW(nullptr, IDC_IBEAM));
            return true;
        }
    }
    if (activeHandle >= 0) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return true;
    }
    return false;
}

void ShapeBase::setBoxHandleCursor(int rotateCorner, float angle) {
    if (setHoverCursor()) return;
    const wchar_t* cursor = IDC_ARROW;
    switch (activeHandle) {
    // The rotation cursor is set by its own function, so this case returns before the SetCursor
    // below. Opposite resize handles share one cursor, and codes without a case keep the arrow.
    case 9: setRotateCursor(rotateCorner, angle); return;
    case 0:
    case 4: cursor = IDC_SIZENWSE; break;
    case 2:
    case 6: cursor = IDC_SIZENESW; break;
    case 1:
    case 5: cursor = IDC_SIZENS; break;
    case 3:
    case 7: cursor = IDC_SIZEWE; break;
    case 8: cursor = IDC_SIZEALL; break;
    default: break;
    }
    SetCursor(LoadCursorW(nullptr, cursor));
}

void ShapeBase::paintBoxDragger(ID2D1DeviceContext* dc, const D2D1_RECT_F& box, float angle,
                                const std::vector<D2D1_RECT_F>& handleRects, bool radiusHandles, int selectedCorner) {
    if (!dc) return;
    paintRotated(dc, box, angle, [&] {
        float s = dpi();
        if (accentBrush) drawDashedFrame(dc, draggerFrame(box), accentBrush.Get(), s);
        // Even indices are the corners in the order resizeHandleRects writes them, so the edge
        // handles are not painted although hitResizeHandle still reports them. The rectangles must
        // be unrotated, since the context is already turned here.
        for (size_t i = 0; i < handleRects.size() && i < 8; i += 2) paintCornerHandle(dc, handleRects[i]);
        // Handle codes 10..13 map to corners 0, 2, 4, 6, so code 12 is highlighted for corner 4. A
        // selectedCorner of -1 matches none.
        if (radiusHandles)
            for (int h = 10; h <= 13; ++h)
                paintRadiusHandle(dc, radiusHandlePos(h, box, 14 * s), 2 * (h - 10) == selectedCorner);
    });
}

// Codes 10..13 record nothing here, and move ignores them too.
void BoxDrag::begin(ShapeBase& shape, const D2D1_RECT_F& box, float angle, float x, float y, int createHandle) {
    int handle = shape.activeHandle;
    if (handle < 0) {
        shape.beginScale(box, angle, -1, x, y);
        // The active handle changes only after beginScale got -1, which makes the pointer the
        // anchor. From then on move sees createHandle and, for 0..7, treats the creation as an
        // ordinary resize.
        shape.activeHandle = createHandle;
    } else if (handle == 9) {
        startRotation = angle;
        D2D1_POINT_2F c = centreOf(box);
        startPointerAngle = std::atan2(y - c.y, x - c.x);
    } else if (handle == 8) {
        offsetX = x - box.left;
        offsetY = y - box.top;
    } else if (handle <= 7) {
        shape.beginScale(box, angle, handle, x, y);
    }
}

void BoxDrag::move(const ShapeBase& shape, D2D1_RECT_F& box, float& angle, float x, float y, bool shift) const {
    int handle = shape.activeHandle;
    if (handle == 9) {
        D2D1_POINT_2F c = centreOf(box);
        // Adds the pointer's turn since the start, so the box does not jump when grabbed. The sum
        // is not wrapped: a pointer going from angle 3.0 to -3.0 adds -6.0, which shows the same
        // direction as about +0.28.
        angle = startRotation + (std::atan2(y - c.y, x - c.x) - startPointerAngle);
        // Snapping applies to the resulting angle, not to the turn: a start of 0.1 plus a turn of
        // 0.6 gives 0.7, which snaps to about 0.785.
        if (shift) angle = std::round(angle / (kPi / 4)) * (kPi / 4);
    } else if (handle == 8) {
        // The size must be read before left and top change, as right and bottom are rebuilt from
        // it.
        float w = box.right - box.left, h = box.bottom - box.top;
        box.left = x - offsetX;
        box.top = y - offsetY;
        box.right = box.left + w;
        box.bottom = box.top + h;
    } else if (handle >= 0 && handle <= 7) {
        // scaledRect works from the box saved at the start, so rounding does not build up over a
        // long drag.
        box = shape.scaledRect(x, y, shift);
    }
}

// The returned pointer is borrowed: the static ComPtr keeps ownership, so callers must not release
// it. It can be null when there is no factory yet or creation failed; a failed creation is tried
// again on the next call.
ID2D1StrokeStyle* dashedFrameStyle() {
    static ComPtr<ID2D1StrokeStyle> style;
    static ID2D1Factory* madeWith = nullptr;
    ID2D1Factory1* factory = annotFactory();
    if (!factory) return style.Get();
    if (style && madeWith == factory) return style.Get();
    style.Reset();
    // Direct2D measures custom dashes in stroke widths, so the pattern grows with the line.
    const float dashes[2] = {4, 3};
    factory->CreateStrokeStyle(D2D1::StrokeStyleProperties(D2D1_CAP_STYLE_FLAT, D2D1_CAP_STYLE_FLAT,
                                                           D2D1_CAP_STYLE_FLAT, D2D1_LINE_JOIN_MITER, 10,
                                                           D2D1_DASH_STYLE_CUSTOM, 0),
                               dashes, 2, &style);
    madeWith = factory;
    return style.Get();
}

void drawDashedOutline(ID2D1DeviceContext* dc, const std::vector<D2D1_POINT_2F>& outline, ID2D1Brush* brush,
                       float width, float dash, float gap, bool closed) {
    // A dash of zero is refused because, together with a zero gap, the loop below would never
    // advance.
    if (!dc || !brush || outline.size() < 2 || dash <= 0) return;
    ComPtr<ID2D1Factory> factory;
    dc->GetFactory(&factory);
    ComPtr<ID2D1PathGeometry> path;
    ComPtr<ID2D1GeometrySink> sink;
    if (!factory || FAILED(factory->CreatePathGeometry(&path)) || FAILED(path->Open(&sink))) return;
    float pos = 0;       // distance into the current dash or gap
    bool inDash = true;  // the outline starts with a dash
    bool open = false;
    size_t n = outline.size();
    // A closed outline has as many edges as points, the modulo below leading back to the first; an
    // open one has one fewer.
    for (size_t i = 0; i < (closed ? n : n - 1); ++i) {
        D2D1_POINT_2F a = outline[i], b = outline[(i + 1) % n];
        float len = std::hypot(b.x - a.x, b.y - a.y), done = 0;
        // Repeated points give a length of 0 and skip the loop, which also avoids dividing by len.
        // pos and inDash carry over to the next edge: with dash 4 and gap 3, an edge of length 5
        // ends one unit into a gap, and the next edge starts with the other two.
        while (done < len) {
            float step = std::min((inDash ? dash : gap) - pos, len - done);
            float t0 = done / len, t1 = (done + step) / len;
            D2D1_POINT_2F p0{a.x + (b.x - a.x) * t0, a.y + (b.y - a.y) * t0};
            D2D1_POINT_2F p1{a.x + (b.x - a.x) * t1, a.y + (b.y - a.y) * t1};
            if (inDash) {
                // A figure left open at a corner is simply continued, so a dash that crosses it
                // bends as one joined line.
                if (!open) sink->BeginFigure(p0, D2D1_FIGURE_BEGIN_HOLLOW);
                open = true;
                sink->AddLine(p1);
            }
            done += step;
            pos += step;
            // The tolerance absorbs float rounding, which could otherwise leave a tiny remainder
            // to be drawn as an extra sliver.
            if (pos >= (inDash ? dash : gap) - 1e-4f) {
                if (inDash && open) sink->EndFigure(D2D1_FIGURE_END_OPEN);
                open = false;
                inDash = !inDash;
                pos = 0;
            }
        }
    }
    // The outline may end in the middle of a dash, and the sink cannot be closed successfully
    // while a figure is open.
    if (open) sink->EndFigure(D2D1_FIGURE_END_OPEN);
    if (SUCCEEDED(sink->Close())) dc->DrawGeometry(path.Get(), brush, width);
}

void drawDashedFrame(ID2D1DeviceContext* dc, const D2D1_RECT_F& r, ID2D1Brush* brush, float width) {
    if (width <= 0) return;
    const std::vector<D2D1_POINT_2F> corners{{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
    drawDashedOutline(dc, corners, brush, width, 4 * width, 3 * width, true);
}

void paintRotated(ID2D1DeviceContext* dc, const D2D1_RECT_F& box, float angle, const std::function<void()>& draw) {
    // draw runs even without a context, so a callback that uses one must check it itself.
    if (!dc || std::fabs(angle) < 1e-6f) {
        draw();
        return;
    }
    D2D1_MATRIX_3X2_F saved;
    dc->GetTransform(&saved);
    // Direct2D takes degrees and multiplies from left to right: the box is first turned in content
    // coordinates, then the existing transform, such as zoom or scroll, applies.
    dc->SetTransform(D2D1::Matrix3x2F::Rotation(angle * 180 / kPi, centreOf(box)) * saved);
    draw();
    dc->SetTransform(saved);
}

// Undoes the turn that paintRotated applies, so a pointer position can be tested against the
// upright box.
D2D1_POINT_2F unrotatePoint(const D2D1_RECT_F& box, float angle, float x, float y) {
    if (std::fabs(angle) < 1e-6f) return D2D1::Point2F(x, y);
    return rotatePoint(D2D1::Point2F(x, y), centreOf(box), -angle);
}

D2D1_RECT_F rotatedBounds(const D2D1_RECT_F& box, float angle) {
    if (std::fabs(angle) < 1e-6f) return box;
    D2D1_POINT_2F c = centreOf(box);
    const D2D1_POINT_2F corners[4] = {{box.left, box.top}, {box.right, box.top}, {box.right, box.bottom},
                                      {box.left, box.bottom}};
    // Starts inverted at the extremes so that the first corner replaces all four sides. A 100 x 50
    // box at the origin turned a quarter gives (25, -25, 75, 75).
    D2D1_RECT_F r = D2D1::RectF(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (const D2D1_POINT_2F& k : corners) {
        D2D1_POINT_2F p = rotatePoint(k, c, angle);
        r.left = std::min(r.left, p.x);
        r.top = std::min(r.top, p.y);
        r.right = std::max(r.right, p.x);
        r.bottom = std::max(r.bottom, p.y);
    }
    return r;
}

bool isEmptyRect(const D2D1_RECT_F& r) {
    // The comparison is strict, so a rectangle of zero width or height is not empty; a flat one
    // still counts in unionRects.
    return r.left > r.right || r.top > r.bottom;
}

// When both are empty the result is b, which is itself empty.
D2D1_RECT_F unionRects(const D2D1_RECT_F& a, const D2D1_RECT_F& b) {
    bool ea = isEmptyRect(a), eb = isEmptyRect(b);
    if (ea) return b;
    if (eb) return a;
    return D2D1::RectF(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                       std::max(a.bottom, b.bottom));
}

void resizeHandleRects(std::vector<D2D1_RECT_F>& out, const D2D1_RECT_F& f, float half) {
    float cx = (f.left + f.right) * 0.5f, cy = (f.top + f.bottom) * 0.5f;
    // paintBoxDragger relies on this order, with corners at even indices. Any earlier content of
    // out is overwritten.
    const D2D1_POINT_2F centres[8] = {{f.left, f.top},  {cx, f.top},     {f.right, f.top}, {f.right, cy},
                                      {f.right, f.bottom}, {cx, f.bottom}, {f.left, f.bottom}, {f.left, cy}};
    out.resize(8);
    for (int i = 0; i < 8; ++i)
        out[i] = D2D1::RectF(centres[i].x - half, centres[i].y - half, centres[i].x + half, centres[i].y + half);
}

void setRotateCursor(int corner, float angle) {
    // Any corner other than 0, 2 or 4, including -1, uses the last glyph.
    uint16_t glyph = corner == 0 ? 0xE667 : corner == 2 ? 0xE668 : corner == 4 ? 0xE669 : 0xE66A;
    HCURSOR cursor = GlyphCursorCache::get(glyph, angle);
    SetCursor(cursor ? cursor : LoadCursorW(nullptr, IDC_HAND));
}

std::vector<std::unique_ptr<ShapeBase>> cloneShapesForHost(AnnotHost* host, const std::vector<ShapeBase*>& shapes) {
    std::vector<std::unique_ptr<ShapeBase>> clones;
    std::unordered_map<ShapeBase*, ShapeBase*> map;
    for (ShapeBase* shape : shapes) {
        // Null, undone and transient shapes get no map entry, so references to them become null in
        // the copies. The others keep their order.
        if (!shape || shape->undone || shape->isTransient()) continue;
        std::unique_ptr<ShapeBase> copy = shape->cloneForHost(host);
        if (!copy) continue;
        map[shape] = copy.get();
        clones.push_back(std::move(copy));
    }
    auto remap = [&map](ShapeBase* old) -> ShapeBase* {
        auto it = map.find(old);
        return it != map.end() ? it->second : nullptr;
    };
    // Runs as a second pass because a shape may refer to one later in the list, whose copy exists
    // only once the first loop is done. The callback refers to the local map, so a shape must not
    // keep it after the call.
    for (auto& clone : clones) clone->remapShapeRefs(remap);
    return clones;
}

// The raw pointers are only borrowed for the call; the originals stay with their owners.
std::vector<std::unique_ptr<ShapeBase>> cloneOwnedShapesForHost(AnnotHost* host,
                                                                const std::vector<std::unique_ptr<ShapeBase>>& shapes) {
    std::vector<ShapeBase*> raw;
    raw.reserve(shapes.size());
    for (const auto& s : shapes) raw.push_back(s.get());
    return cloneShapesForHost(host, raw);
}
