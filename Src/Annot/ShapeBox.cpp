/*
 * Draws, hit-tests, edits and saves the rotatable rectangle, polygon, star and ellipse. The box is
 * stored unrotated beside an angle: painting turns the drawing, while hit tests turn the point
 * back and then work on the upright figure. hitTest leaves its result in activeHandle, which
 * ShapeRect::dragBegin reads to choose between a corner-radius drag and a box drag, so a hit test
 * has to come first. Handle rectangles and the ellipse's centre and semi-axes are derived from the
 * box, so a change goes through setBox or is followed by updateHandles.
 */
#include "Annot/ShapeBox.h"

#include <windows.h>

#include <algorithm>
#include <cmath>

#include "Annot/AnnotDevice.h"
#include "Annot/AnnotHost.h"
#include "Annot/Geometry.h"
#include "Annot/PenStroke.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDash = 10, kGap = 8;
constexpr int kCurveSteps = 12;  // line segments per rounded corner

D2D1_POINT_2F centreOf(const D2D1_RECT_F& r) {
    return D2D1::Point2F((r.left + r.right) * 0.5f, (r.top + r.bottom) * 0.5f);
}

D2D1_RECT_F grown(const D2D1_RECT_F& r, float d) {
    return D2D1::RectF(r.left - d, r.top - d, r.right + d, r.bottom + d);
}

// GetKeyState sets the top bit of its signed 16-bit result while the key is down, which makes the
// value negative.
bool shiftDown() {
    return GetKeyState(VK_SHIFT) < 0;
}

// Two brushes are kept because painting overwrites the alpha of paintBrush with the opacity, while
// colorBrush keeps the plain colour that packedColor reports.
void makeBrushes(const D2D1_COLOR_F& color, ComPtr<ID2D1SolidColorBrush>& colorBrush,
                 ComPtr<ID2D1SolidColorBrush>& paintBrush) {
    colorBrush = annotBrush(color);
    paintBrush = annotBrush(color);
}

// The paint brush in the shape's colour with its alpha times the opacity.
ID2D1SolidColorBrush* paintBrushFor(ID2D1SolidColorBrush* brush, D2D1_COLOR_F color, float opacity) {
    if (!brush) return nullptr;
    color.a *= opacity;
    brush->SetColor(color);
    return brush;
}

// Point of a quadratic Bezier from a to b with control point c. At t = 0.5 the weights are 0.25,
// 0.5 and 0.25, so the curve bends towards c without reaching it.
D2D1_POINT_2F quadAt(D2D1_POINT_2F a, D2D1_POINT_2F c, D2D1_POINT_2F b, float t) {
    float u = 1 - t;
    return D2D1::Point2F(u * u * a.x + 2 * u * t * c.x + t * t * b.x, u * u * a.y + 2 * u * t * c.y + t * t * b.y);
}

// The rounded corner of every polygon vertex: where the straight edge ends before it and starts after it.
struct PolygonCorner {
    D2D1_POINT_2F vertex, entry, exit;
    bool rounded;
};

// Each corner is cut back along both its edges by the same length, and the curve between the two
// cuts uses the vertex as its control point.
std::vector<PolygonCorner> polygonCorners(const D2D1_RECT_F& box, RectForm form, int count, float percent) {
    std::vector<D2D1_POINT_2F> v = polygonVertices(box, form, count);
    float p = std::clamp(percent, 0.0f, 100.0f) / 100;
    size_t n = v.size();
    std::vector<PolygonCorner> corners(n);
    for (size_t i = 0; i < n; ++i) {
        D2D1_POINT_2F cur = v[i], prev = v[(i + n - 1) % n], next = v[(i + 1) % n];
        float dp = std::hypot(prev.x - cur.x, prev.y - cur.y), dn = std::hypot(next.x - cur.x, next.y - cur.y);
        // A cut takes at most 45% of the shorter neighbouring edge, so the cuts from both ends of
        // an edge cannot meet. With edges of 100 and 80 and 50 percent the cut is 0.45 * 0.5 * 80
        // = 18.
        float cut = 0.45f * p * std::min(dp, dn);
        PolygonCorner& c = corners[i];
        c.vertex = c.entry = c.exit = cur;
        // Cuts of half a unit or less leave the corner sharp; entry and exit then both stay at the
        // vertex.
        c.rounded = p > 0 && cut > 0.5f;
        if (!c.rounded) continue;
        if (dp >= 0.001f) c.entry = D2D1::Point2F(cur.x + (prev.x - cur.x) / dp * cut, cur.y + (prev.y - cur.y) / dp * cut);
        if (dn >= 0.001f) c.exit = D2D1::Point2F(cur.x + (next.x - cur.x) / dn * cut, cur.y + (next.y - cur.y) / dn * cut);
    }
    return corners;
}

// Closed outlines as point lists (the last point joins the first), for dashing and hit tests.
std::vector<D2D1_POINT_2F> polygonOutline(const D2D1_RECT_F& box, RectForm form, int count, float percent) {
    std::vector<D2D1_POINT_2F> out;
    for (const PolygonCorner& c : polygonCorners(box, form, count, percent)) {
        if (!c.rounded) {
            out.push_back(c.vertex);
            continue;
        }
        // Both ends are included, so a rounded corner gives 13 points, from entry to exit. The
        // straight edge to the next corner follows from joining consecutive points.
        for (int k = 0; k <= kCurveSteps; ++k) out.push_back(quadAt(c.entry, c.vertex, c.exit, float(k) / kCurveSteps));
    }
    return out;
}

std::vector<D2D1_POINT_2F> roundRectOutline(const D2D1_RECT_F& box, const float radii[4]) {
    float r[4];
    // The radii are fitted to the box first, and the centres and arcs below use the fitted copy.
    RoundBox::clamp(box, radii, r);
    // Corner centres and the angle at which each corner's arc starts, clockwise from the top-left.
    const D2D1_POINT_2F centres[4] = {{box.left + r[0], box.top + r[0]},
                                      {box.right - r[1], box.top + r[1]},
                                      {box.right - r[2], box.bottom - r[2]},
                                      {box.left + r[3], box.bottom - r[3]}};
    std::vector<D2D1_POINT_2F> out;
    for (int i = 0; i < 4; ++i) {
        // With y growing downwards, the angle pi points left and increasing angles run clockwise.
        // The top-left arc thus goes from the left edge to the top edge, and each later corner
        // starts a quarter turn further.
        float start = kPi + i * kPi / 2;
        // A corner with almost no radius gives a single point. With steps at 0 the angle below
        // must not be divided by it, hence the conditional there.
        int steps = r[i] > 0.01f ? kCurveSteps : 0;
        for (int k = 0; k <= steps; ++k) {
            float a = start + (steps ? k * (kPi / 2) / steps : 0);
            out.push_back(D2D1::Point2F(centres[i].x + r[i] * std::cos(a), centres[i].y + r[i] * std::sin(a)));
        }
    }
    return out;
}

std::vector<D2D1_POINT_2F> ellipseOutline(D2D1_POINT_2F c, D2D1_POINT_2F axes) {
    // 72 points put one every 5 degrees, starting straight above the centre.
    const int n = 72;
    std::vector<D2D1_POINT_2F> out(n);
    for (int i = 0; i < n; ++i) {
        float a = -kPi / 2 + 2 * kPi * i / n;
        out[i] = D2D1::Point2F(c.x + axes.x * std::cos(a), c.y + axes.y * std::sin(a));
    }
    return out;
}

bool insideEllipseAxes(float dx, float dy, float a, float b) {
    // An ellipse without extent contains nothing, and returning here also keeps the division below
    // away from zero.
    if (a <= 0 || b <= 0) return false;
    return (dx * dx) / (a * a) + (dy * dy) / (b * b) <= 1;
}

// Draws a closed figure filled, dashed or plainly stroked.
void paintFigure(ID2D1DeviceContext* dc, ID2D1Geometry* geometry, const std::vector<D2D1_POINT_2F>& outline,
                 ID2D1Brush* brush, float width, bool filled, bool dashed) {
    if (!dc || !brush) return;
    // Fill takes precedence over dashes. Dashing works from the point list and so does not need
    // the geometry, which may be null.
    if (filled) {
        if (geometry) dc->FillGeometry(geometry, brush);
    } else if (dashed) {
        drawDashedOutline(dc, outline, brush, width, kDash, kGap);
    } else if (geometry) {
        dc->DrawGeometry(geometry, brush, width);
    }
}

}  // namespace

// Non-zero winding of a closed outline around the point.
bool insideClosedOutline(const std::vector<D2D1_POINT_2F>& p, float x, float y) {
    int winding = 0;
    for (size_t i = 0, n = p.size(); i < n; ++i) {
        D2D1_POINT_2F a = p[i], b = p[(i + 1) % n];
        // Positive when the point lies on the inner side of a clockwise edge. For the edge (10,0)
        // to (10,10) the point (5,5) gives 50 and is counted, while (15,5) gives -50 and is not.
        float side = (b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y);
        // The lower bound is inclusive and the upper one exclusive, so a vertex exactly level with
        // the point is not counted for both of its edges, and a horizontal edge is not counted at
        // all.
        if (a.y <= y && b.y > y && side > 0) ++winding;
        else if (a.y > y && b.y <= y && side < 0) --winding;
    }
    return winding != 0;
}

float distanceToClosedOutline(const std::vector<D2D1_POINT_2F>& p, float x, float y) {
    // An empty outline returns this large value, so a comparison with a hit tolerance fails.
    float best = 1e30f;
    for (size_t i = 0, n = p.size(); i < n; ++i) {
        D2D1_POINT_2F a = p[i], b = p[(i + 1) % n];
        float dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
        // Projects the point on the edge and limits it to the segment, so beyond an end the
        // distance is to that end point. A zero-length edge, as from repeated points, is treated
        // as the point a.
        float t = len2 > 0 ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / len2, 0.0f, 1.0f) : 0;
        best = std::min(best, std::hypot(x - (a.x + dx * t), y - (a.y + dy * t)));
    }
    return best;
}

// ---- polygon and rounded-rectangle helpers

std::vector<D2D1_POINT_2F> polygonVertices(const D2D1_RECT_F& box, RectForm form, int count) {
    int n = std::clamp(count, 3, 20) * (form == RectForm::Star ? 2 : 1);
    D2D1_POINT_2F c = centreOf(box);
    // Width and height scale separately, so a box that is not square gives a stretched polygon.
    float hw = (box.right - box.left) / 2, hh = (box.bottom - box.top) / 2;
    std::vector<D2D1_POINT_2F> out(n);
    for (int i = 0; i < n; ++i) {
        // Subtracting a quarter turn puts vertex 0 at the top, because y grows downwards.
        float a = 2 * kPi * i / n - kPi / 2;
        float k = form == RectForm::Star && (i % 2) ? 0.45f : 1.0f;
        out[i] = D2D1::Point2F(c.x + hw * std::cos(a) * k, c.y + hh * std::sin(a) * k);
    }
    return out;
}

ComPtr<ID2D1PathGeometry> polygonGeometry(const D2D1_RECT_F& box, RectForm form, int count, float roundingPercent) {
    ID2D1Factory1* factory = annotFactory();
    if (!factory || box.right - box.left < 1 || box.bottom - box.top < 1) return nullptr;
    std::vector<PolygonCorner> corners = polygonCorners(box, form, count, roundingPercent);
    ComPtr<ID2D1PathGeometry> path;
    ComPtr<ID2D1GeometrySink> sink;
    if (FAILED(factory->CreatePathGeometry(&path)) || FAILED(path->Open(&sink))) return nullptr;
    sink->SetFillMode(D2D1_FILL_MODE_WINDING);
    // The figure starts at the entry of corner 0, so the loop adds no line for that corner.
    // Closing the figure draws the last edge back to this point. corners[0] exists because the
    // vertex count is at least 3.
    sink->BeginFigure(corners[0].entry, D2D1_FIGURE_BEGIN_FILLED);
    for (size_t i = 0; i < corners.size(); ++i) {
        const PolygonCorner& c = corners[i];
        if (!c.rounded) {
            if (i > 0) sink->AddLine(c.vertex);
            continue;
        }
        if (i > 0) sink->AddLine(c.entry);
        sink->AddQuadraticBezier(D2D1::QuadraticBezierSegment(c.vertex, c.exit));
    }
    sink->EndFigure(D2D1_FIGURE_END_CLOSED);
    // Errors of the preceding sink calls are reported by Close, and the path can be used only
    // after it succeeds.
    if (FAILED(sink->Close())) return nullptr;
    return path;
}

// Tests the grown box first, then measures the distance to the arc centre if the point falls in a
// corner square. Elsewhere the box test has already settled the answer.
bool insideRoundedRect(float x, float y, const D2D1_RECT_F& box, const float radii[4], float pad) {
    D2D1_RECT_F b = grown(box, pad);
    if (x < b.left || x > b.right || y < b.top || y > b.bottom) return false;
    float r[4];
    // Growing the radii with the box keeps the pad even around a corner. With radius 0 and pad 5,
    // a point 4 left of and 4 above the corner is 5.66 away and misses. A negative pad cannot push
    // a radius below 0.
    for (int i = 0; i < 4; ++i) r[i] = std::max(0.0f, radii[i] + pad);
    const D2D1_POINT_2F centres[4] = {{b.left + r[0], b.top + r[0]},
                                      {b.right - r[1], b.top + r[1]},
                                      {b.right - r[2], b.bottom - r[2]},
                                      {b.left + r[3], b.bottom - r[3]}};
    const bool inCorner[4] = {x < centres[0].x && y < centres[0].y, x > centres[1].x && y < centres[1].y,
                              x > centres[2].x && y > centres[2].y, x < centres[3].x && y > centres[3].y};
    for (int i = 0; i < 4; ++i)
        if (inCorner[i]) return std::hypot(x - centres[i].x, y - centres[i].y) <= r[i];
    return true;
}

ComPtr<ID2D1PathGeometry> outlineGeometry(const std::vector<D2D1_POINT_2F>& points) {
    ID2D1Factory1* factory = annotFactory();
    if (!factory || points.size() < 3) return nullptr;
    ComPtr<ID2D1PathGeometry> path;
    ComPtr<ID2D1GeometrySink> sink;
    if (FAILED(factory->CreatePathGeometry(&path)) || FAILED(path->Open(&sink))) return nullptr;
    sink->SetFillMode(D2D1_FILL_MODE_WINDING);
    sink->BeginFigure(points[0], D2D1_FIGURE_BEGIN_FILLED);
    // BeginFigure has already taken the first point, so the lines start at the second; closing the
    // figure supplies the last edge.
    sink->AddLines(points.data() + 1, static_cast<UINT32>(points.size() - 1));
    sink->EndFigure(D2D1_FIGURE_END_CLOSED);
    if (FAILED(sink->Close())) return nullptr;
    return path;
}

std::vector<D2D1_POINT_2F> rectFormOutline(const D2D1_RECT_F& box, RectForm form, int count, float percent) {
    if (form == RectForm::Polygon || form == RectForm::Star) return polygonOutline(box, form, count, percent);
    // The same radius goes to all four corners, as a share of the largest one this box allows.
    float r = std::clamp(percent, 0.0f, 100.0f) / 100 * RoundBox::maxRadius(box);
    const float radii[4] = {r, r, r, r};
    return roundRectOutline(box, radii);
}

std::unique_ptr<ShapeBase> createRectToolShape(AnnotHost* host) {
    // Without a host or style bar the result is a ShapeRect with its default form, and
    // applyToolStyle returns without changing it.
    ShapeStyle* sub = host && host->styleBar() ? &host->style : nullptr;
    if (sub && sub->ellipse) {
        auto e = std::make_unique<ShapeEllipse>(host);
        e->applyToolStyle();
        return e;
    }
    auto r = std::make_unique<ShapeRect>(host);
    if (sub) {
        r->form = knownRectForm(sub->rectForm);
        // Stars and polygons remember their counts separately in the style, so the form has to be
        // set before the count is chosen.
        r->count = std::clamp(r->form == RectForm::Star ? sub->starPoints : sub->polygonSides, 3, 20);
        r->radiusPercent = std::clamp(sub->cornerRadius, 0.0f, 100.0f);
    }
    r->applyToolStyle();
    return r;
}

// ---- ShapeRect

// ---- BoxShape

BoxShape::BoxShape(AnnotHost* h) : ShapeBase(h) {
    makeBrushes(color, colorBrush, paintBrush);
}

// The initializer list names each copied field, so a field added to BoxShape must be added there
// too, or copies silently get its default value.
BoxShape::BoxShape(const BoxShape& o)
    : ShapeBase(o), handleRects(o.handleRects), box(o.box), color(o.color), width(o.width), angle(o.angle),
      rotateCorner(o.rotateCorner), drag(o.drag), filled(o.filled), dashed(o.dashed) {
    makeBrushes(color, colorBrush, paintBrush);
}

void BoxShape::setColor(const D2D1_COLOR_F& c) {
    color = c;
    // paintBrush is left alone because each paint sets its colour from the color field. If
    // colorBrush is missing, both brushes are requested again.
    if (colorBrush) colorBrush->SetColor(c);
    else makeBrushes(color, colorBrush, paintBrush);
}

// The call is virtual, so for an ellipse it also renews the centre and semi-axes. Writing box
// directly would leave them stale.
void BoxShape::setBox(const D2D1_RECT_F& b) {
    box = b;
    updateHandles();
}

void BoxShape::updateHandles() {
    resizeHandleRects(handleRects, draggerFrame(box), handleHitSize / 2);
}

uint32_t BoxShape::packedColor() {
    return packColor(colorBrush ? colorBrush->GetColor() : color);
}

void BoxShape::setHandleCursor() {
    setBoxHandleCursor(rotateCorner, angle);
}

bool BoxShape::moveBy(float dx, float dy) {
    setBox(D2D1::RectF(box.left + dx, box.top + dy, box.right + dx, box.bottom + dy));
    return true;
}

D2D1_RECT_F BoxShape::bounds() {
    // The stroke is centred on the outline, so half its width lies outside the box; the rest is a
    // margin. With dpi() at 1 and a width of 6 the bounds grow by 5.
    return grown(rotatedBounds(box, angle), 2 * dpi() + width / 2);
}

// Only the centre travels around the pivot. The stored box is shifted with it, unturned and at the
// same size, and the turn itself goes into angle.
bool BoxShape::rotateAbout(float cx, float cy, float a) {
    D2D1_POINT_2F c = centreOf(box);
    D2D1_POINT_2F n = rotatePoint(c, D2D1::Point2F(cx, cy), a);
    angle += a;
    setBox(D2D1::RectF(box.left + n.x - c.x, box.top + n.y - c.y, box.right + n.x - c.x, box.bottom + n.y - c.y));
    return true;
}

bool BoxShape::scaleFrom(float ax, float ay, float frameAngle, float sx, float sy) {
    D2D1_POINT_2F c = centreOf(box);
    D2D1_POINT_2F nc = scaleAboutAnchor(c.x, c.y, ax, ay, frameAngle, sx, sy);
    float fx, fy;
    // The scale is given along the axes of the frame, which may be turned against the box, so it
    // is converted to factors for the box's own width and height.
    rotatedScaleFactors(angle, frameAngle, sx, sy, &fx, &fy);
    // Neither side drops below 2: a width of 100 with a factor of 0.01 gives 2, not 1. The box is
    // then rebuilt around the scaled centre.
    float w = std::max(2.0f, (box.right - box.left) * fx), h = std::max(2.0f, (box.bottom - box.top) * fy);
    setBox(D2D1::RectF(nc.x - w / 2, nc.y - h / 2, nc.x + w / 2, nc.y + h / 2));
    return true;
}

void BoxShape::applyBoxStyle() {
    if (!host || !host->styleBar()) return;
    ShapeStyle& sub = host->style;
    width = std::max(1.0f, sub.currentWidth * host->styleBar()->styleScale());
    filled = sub.rectFill;
    // A filled figure has no stroke to dash, so fill switches the dashes off.
    dashed = sub.rectDash && !filled;
    setColor(sub.currentColor());
    // The percentage is held to 10 to 100, so a stored 5 becomes 0.1 and a shape cannot turn fully
    // transparent this way. The opacity stays apart from the colour's alpha until painting.
    opacity = std::clamp(sub.rectOpacity, 10, 100) / 100.0f;
}

void BoxShape::storeBoxStyle(bool ellipse) {
    if (!host || !host->styleBar()) return;
    ShapeStyle& sub = host->style;
    sub.rectFill = filled;
    sub.rectDash = dashed;
    sub.ellipse = ellipse;
    // Reverses the division in applyBoxStyle, rounding to the nearest whole percent: 0.35 becomes
    // 35.
    sub.rectOpacity = static_cast<int>(std::lround(opacity * 100));
}

void BoxShape::wheelWidth(int delta) {
    if (!host || !host->styleBar()) return;
    float step = delta >= 0 ? dpi() : -dpi();
    // The shape takes the width the style bar returns, which need not be the one asked for. A
    // delta of 0 counts as a step wider.
    float w = host->styleBar()->setToolWidth(ToolId::Rect, width + step);
    if (w != width) width = w;
    host->repaint();
}

D2D1_POINT_2F BoxShape::edgeToContent(D2D1_POINT_2F local) const {
    D2D1_POINT_2F c = centreOf(box);
    float cs = std::cos(angle), sn = std::sin(angle);
    // Rotation about the centre with y downwards: at a quarter turn the local point (10, 0) lands
    // 10 below the centre.
    return D2D1::Point2F(c.x + local.x * cs - local.y * sn, c.y + local.x * sn + local.y * cs);
}

// ---- ShapeRect

ShapeRect::ShapeRect(AnnotHost* h) : BoxShape(h) {
    // The BoxShape constructor does not place the handles, so each derived constructor does it.
    updateHandles();
}

void ShapeRect::effectiveRadii(float out[4]) const {
    // In percent mode the radius follows the box when it is resized, while explicit radii keep
    // their values.
    if (radiusByPercent) {
        float r = std::clamp(radiusPercent, 0.0f, 100.0f) / 100 * RoundBox::maxRadius(box);
        std::fill(out, out + 4, r);
    } else {
        std::copy(radii, radii + 4, out);
    }
}

void ShapeRect::setRadiusPercent(float percent) {
    percent = std::clamp(percent, 0.0f, 100.0f);
    // The shortcut applies only in percent mode. A shape with explicit radii must switch over even
    // if its remembered percentage already matches.
    if (radiusByPercent && std::fabs(radiusPercent - percent) <= 0.01f) return;
    radiusPercent = percent;
    radiusByPercent = true;
    if (host) host->repaint();
}

ComPtr<ID2D1Geometry> ShapeRect::geometry() {
    return outlineGeometry(outline());
}

std::vector<D2D1_POINT_2F> ShapeRect::outline() const {
    // Polygons and stars are rounded by the percentage in either mode; the four explicit radii
    // belong to the rectangle.
    if (form == RectForm::Polygon || form == RectForm::Star) return polygonOutline(box, form, count, radiusPercent);
    float r[4];
    effectiveRadii(r);
    return roundRectOutline(box, r);
}

bool ShapeRect::hitFigure(float x, float y, bool includeInterior) {
    std::vector<D2D1_POINT_2F> figure = outline();
    if (includeInterior && insideClosedOutline(figure, x, y)) return true;
    // The reach on either side of the outline is 2.5 for a width of 2 and 3.5 for a width of 6,
    // with dpi() at 1.
    return distanceToClosedOutline(figure, x, y) <= (4 * dpi() + width / 2) / 2;
}

void ShapeRect::paint(ID2D1DeviceContext* dc) {
    if (!dc) return;
    paintRotated(dc, box, angle, [&] {
        ID2D1SolidColorBrush* brush = paintBrushFor(paintBrush.Get(), color, opacity);
        std::vector<D2D1_POINT_2F> figure = outline();
        paintFigure(dc, outlineGeometry(figure).Get(), figure, brush, width, filled, dashed);
    });
}

std::unique_ptr<ShapeBase> ShapeRect::cloneForHost(AnnotHost* target) {
    return copyForHost(*this, target);
}

void ShapeRect::applyToolStyle() {
    if (!host || !host->styleBar()) return;
    applyBoxStyle();
    // Radii set by dragging a corner handle are explicit and survive a style change; only a shape
    // in percent mode follows the corner slider.
    if (radiusByPercent && std::fabs(host->style.cornerRadius - radiusPercent) >= 0.01f)
        setRadiusPercent(host->style.cornerRadius);
    host->repaint();
}

void ShapeRect::storeToolStyle() {
    if (!host || !host->styleBar()) return;
    ShapeStyle& sub = host->style;
    storeBoxStyle(false);
    sub.rectForm = form;
    if (form == RectForm::Polygon) sub.polygonSides = count;
    if (form == RectForm::Star) sub.starPoints = count;
    float percent = std::clamp(radiusPercent, 0.0f, 100.0f);
    sub.cornerRadius = percent;
    // The last non-zero rounding is kept apart, so storing a square corner does not erase it.
    if (percent > 0) sub.lastCornerRadius = percent;
    host->styleBar()->setToolWidth(ToolId::Rect, width);
}

void ShapeRect::paintDragger(ID2D1DeviceContext* dc) {
    paintBoxDragger(dc, box, angle, handleRects, form == RectForm::Rounded, corners.selectedCorner);
}

// Sets activeHandle to the first match: 10 and up for a radius handle, then a resize handle, 9 for
// the rotate zone and 8 for the body, or -1 for a miss. The order decides where the zones overlap.
// Radius handles and the rotate zone exist only on the selected shape.
void ShapeRect::hitTest(float x, float y) {
    activeHandle = -1;
    bool isSelected = host && host->selected == this;
    if (!isSelected) corners.selectedCorner = -1;
    D2D1_POINT_2F p = unrotatePoint(box, angle, x, y);
    float s = dpi();
    if (isSelected && form == RectForm::Rounded) {
        int h = hitRadiusHandle(p.x, p.y, box);
        if (h >= 10) {
            activeHandle = h;
            return;
        }
    }
    float pad = std::max(width / 2 + 4 * s, 8 * s);
    float r[4];
    effectiveRadii(r);
    // On an unselected shape with large radii the box corners lie outside the visible figure.
    // Returning here keeps the resize handles there from catching a point in that empty area.
    if (form == RectForm::Rounded && !isSelected && !insideRoundedRect(p.x, p.y, box, r, pad)) return;
    int h = hitResizeHandle(p.x, p.y, box, pad);
    if (h >= 0) {
        activeHandle = h;
        return;
    }
    if (isSelected) {
        int corner = hitRotateZone(p.x, p.y, box);
        if (corner >= 0) {
            rotateCorner = corner;
            activeHandle = 9;
            return;
        }
    }
    if (form == RectForm::Polygon || form == RectForm::Star) {
        // An unselected outline is hit only near its line, leaving the space inside for what lies
        // beneath; once filled or selected, the whole figure can be grabbed.
        if (hitFigure(p.x, p.y, filled || isSelected)) activeHandle = 8;
    } else if ((filled || isSelected) && insideRoundedRect(p.x, p.y, box, r, 4 * s + width / 2)) {
        activeHandle = 8;
    }
}

void ShapeRect::dragBegin(float x, float y) {
    if (activeHandle >= 10 && activeHandle <= 13) {
        if (radiusByPercent) {
            // Copies the radii now in use before the mode changes, so the corners do not jump when
            // the drag starts. After the flag is cleared, effectiveRadii would give the older
            // explicit values instead.
            effectiveRadii(radii);
            radiusByPercent = false;
        }
        corners.begin(activeHandle, radii, x, y);
        return;
    }
    drag.begin(*this, box, angle, x, y, 4);
}

void ShapeRect::dragMove(float x, float y) {
    // A radius drag leaves the box as it is, so it needs a repaint but no new handle rectangles.
    if (corners.active()) {
        corners.move(x, y, angle, box, radii);
        if (host) host->repaint();
        return;
    }
    // Shift is read on every move, so pressing or releasing it takes effect in the middle of a
    // drag.
    drag.move(*this, box, angle, x, y, shiftDown());
    updateHandles();
}

void ShapeRect::dragEnd(float x, float y) {
    // Ending the drag can change which corner is selected. The earlier value is kept so that a
    // repaint is requested only if it did.
    int selected = corners.selectedCorner;
    corners.end(x, y, 3 * dpi());
    if (corners.selectedCorner != selected && host) host->repaint();
    updateHandles();
}

void ShapeRect::onWheel(float, float, int delta) {
    // A filled rounded rectangle shows no stroke, so there the wheel changes the rounding instead
    // of the width.
    if (!filled || form != RectForm::Rounded) {
        wheelWidth(delta);
        return;
    }
    float s = dpi();
    if (radiusByPercent) {
        float p = std::clamp(radiusPercent + (delta >= 0 ? 5.0f : -5.0f), 0.0f, 100.0f);
        if (p != radiusPercent) radiusPercent = p;
    } else {
        // Explicit radii are levelled to one value, starting from the largest: with dpi() at 1,
        // radii of 4, 10, 0 and 6 all become 11 on a step up. Square corners stay square, and the
        // lower limit of one step keeps the wheel from reaching 0, where it would stop responding.
        float m = *std::max_element(radii, radii + 4);
        if (m <= 0) return;
        float r = std::clamp(m + (delta >= 0 ? s : -s), s, 100 * s);
        if (r != m) std::fill(radii, radii + 4, r);
    }
    if (host) host->repaint();
}

// Unlike hitTest this ignores the selection and leaves activeHandle alone. The inside of an
// unfilled polygon or star is a miss, but that of an unfilled rounded rectangle is a hit.
bool ShapeRect::hitBody(float x, float y) {
    D2D1_POINT_2F p = unrotatePoint(box, angle, x, y);
    if (form == RectForm::Polygon || form == RectForm::Star) return hitFigure(p.x, p.y, filled);
    float r[4];
    effectiveRadii(r);
    return insideRoundedRect(p.x, p.y, box, r, width / 2 + dpi());
}

// The positions are fixed and restoreState reads them by index: box in 0 to 3, angle in 4, radii
// in 5 to 8, percentage in 9, mode in 10. Form, count, width and colour are not part of it.
std::vector<float> ShapeRect::saveState() {
    return {box.left, box.top, box.right, box.bottom, angle, radii[0], radii[1], radii[2], radii[3], radiusPercent,
            radiusByPercent ? 1.0f : 0.0f};
}

void ShapeRect::restoreState(const std::vector<float>& s) {
    // A list that is too short is ignored as a whole, so the shape is never half restored.
    if (s.size() < 11) return;
    angle = s[4];
    std::copy(s.begin() + 5, s.begin() + 9, radii);
    radiusPercent = s[9];
    radiusByPercent = s[10] > 0.5f;
    setBox(D2D1::RectF(s[0], s[1], s[2], s[3]));
}

bool ShapeRect::containsForLink(float x, float y) {
    if (form == RectForm::Polygon || form == RectForm::Star) {
        D2D1_POINT_2F p = unrotatePoint(box, angle, x, y);
        return hitFigure(p.x, p.y, true);
    }
    // For links a rounded rectangle counts as its full box, with the corner radii left out.
    return LinkGeom::insideRect(box, angle, x, y, width / 2 + 1);
}

D2D1_POINT_2F ShapeRect::center() {
    return centreOf(box);
}

bool ShapeRect::edgePointAt(float a, D2D1_POINT_2F* out) {
    D2D1_POINT_2F local;
    if (!LinkGeom::edgeOnRect((box.right - box.left) / 2, (box.bottom - box.top) / 2, radii, a, &local)) return false;
    if (out) *out = edgeToContent(local);
    return true;
}

// ---- ShapeEllipse

ShapeEllipse::ShapeEllipse(AnnotHost* h) : BoxShape(h) {
    updateHandles();
}

void ShapeEllipse::updateHandles() {
    BoxShape::updateHandles();
    // These are cached copies that painting, hit tests and edgePointAt use in place of the box.
    centerPoint = centreOf(box);
    semiAxes = D2D1::Point2F((box.right - box.left) / 2, (box.bottom - box.top) / 2);
}

void ShapeEllipse::paint(ID2D1DeviceContext* dc) {
    if (!dc) return;
    paintRotated(dc, box, angle, [&] {
        ID2D1SolidColorBrush* brush = paintBrushFor(paintBrush.Get(), color, opacity);
        if (!brush) return;
        D2D1_ELLIPSE e = D2D1::Ellipse(centerPoint, semiAxes.x, semiAxes.y);
        if (filled) dc->FillEllipse(e, brush);
        else if (dashed) drawDashedOutline(dc, ellipseOutline(centerPoint, semiAxes), brush, width, kDash, kGap);
        else dc->DrawEllipse(e, brush, width);
    });
}

std::unique_ptr<ShapeBase> ShapeEllipse::cloneForHost(AnnotHost* target) {
    return copyForHost(*this, target);
}

void ShapeEllipse::applyToolStyle() {
    if (!host || !host->styleBar()) return;
    applyBoxStyle();
    host->repaint();
}

void ShapeEllipse::storeToolStyle() {
    if (!host || !host->styleBar()) return;
    storeBoxStyle(true);
    host->styleBar()->setToolWidth(ToolId::Rect, width);
}

void ShapeEllipse::paintDragger(ID2D1DeviceContext* dc) {
    // An ellipse has no radius handles, hence no corner to show as selected.
    paintBoxDragger(dc, box, angle, handleRects, false, -1);
}

void ShapeEllipse::hitTest(float x, float y) {
    activeHandle = -1;
    bool isSelected = host && host->selected == this;
    D2D1_POINT_2F p = unrotatePoint(box, angle, x, y);
    float s = dpi();
    float ring = width / 2 + 4 * s;
    // The resize handles reach at least 8 * dpi() even when the stroke is thin.
    int h = hitResizeHandle(p.x, p.y, box, std::max(ring, 8 * s));
    if (h >= 0) {
        activeHandle = h;
        return;
    }
    if (isSelected) {
        int corner = hitRotateZone(p.x, p.y, box);
        if (corner >= 0) {
            rotateCorner = corner;
            activeHandle = 9;
            return;
        }
    }
    float dx = p.x - centerPoint.x, dy = p.y - centerPoint.y;
    if (!insideEllipseAxes(dx, dy, semiAxes.x + ring, semiAxes.y + ring)) return;
    // An unfilled, unselected ellipse is hit only in a band around its line. With semi-axes of 50
    // and 30, a width of 2 and dpi() at 1, the band lies between 45 by 25 and 55 by 35. If the
    // stroke leaves no room for a hole, the whole inside counts.
    float ia = semiAxes.x - ring, ib = semiAxes.y - ring;
    bool holeApplies = !filled && !isSelected && ia > 0 && ib > 0;
    if (holeApplies && insideEllipseAxes(dx, dy, ia, ib)) return;
    activeHandle = 8;
}

void ShapeEllipse::dragBegin(float x, float y) {
    drag.begin(*this, box, angle, x, y, 0);
}

void ShapeEllipse::dragMove(float x, float y) {
    drag.move(*this, box, angle, x, y, shiftDown());
    updateHandles();
}

void ShapeEllipse::dragEnd(float, float) {
    updateHandles();
}

void ShapeEllipse::onWheel(float, float, int delta) {
    // A filled ellipse has neither a visible stroke nor corner radii, so the wheel does nothing.
    if (!filled) wheelWidth(delta);
}

bool ShapeEllipse::hitBody(float x, float y) {
    D2D1_POINT_2F p = unrotatePoint(box, angle, x, y);
    float grow = width / 2 + dpi();
    return insideEllipseAxes(p.x - centerPoint.x, p.y - centerPoint.y, semiAxes.x + grow, semiAxes.y + grow);
}

std::vector<float> ShapeEllipse::saveState() {
    return {box.left, box.top, box.right, box.bottom, angle, width};
}

void ShapeEllipse::restoreState(const std::vector<float>& s) {
    if (s.size() < 5) return;
    angle = s[4];
    // The width is optional: a list of five values restores the box and angle and keeps the
    // current width.
    if (s.size() >= 6) width = s[5];
    setBox(D2D1::RectF(s[0], s[1], s[2], s[3]));
}

bool ShapeEllipse::containsForLink(float x, float y) {
    return LinkGeom::insideEllipse(box, angle, x, y, width / 2 + 1);
}

bool ShapeEllipse::edgePointAt(float a, D2D1_POINT_2F* out) {
    D2D1_POINT_2F local;
    if (!LinkGeom::edgeOnEllipse(semiAxes.x, semiAxes.y, a, &local)) return false;
    // The caller may pass null to learn only whether an edge point exists; on failure out is not
    // written.
    if (out) *out = edgeToContent(local);
    return true;
}
