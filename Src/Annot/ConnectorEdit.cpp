/*
 * Edits a curve made of anchor points on behalf of the shape that owns it: building it point by
 * point, translating hits into handles, snapping and tidying drags, transforming, measuring and
 * saving it. A new curve goes through beginCurve, then previews and added points, with one
 * straight flag for each segment, so one fewer than the anchors. applyHit sets the active handle
 * that setHandleCursor later reads. Drag kind, index and snapshot are shared state: snapDraggedEnd
 * and dropRedundantAnchor depend on them, so resetDrag must come after both.
 */
#include "Annot/ConnectorEdit.h"

#include <windows.h>

#include <algorithm>
#include <cmath>

#include "Annot/ConnectorGeometry.h"
#include "Annot/Geometry.h"
#include "Annot/ShapeBase.h"

namespace ConnectorEdit {

void remapLinks(PenCurve& curve, const std::function<ShapeBase*(ShapeBase*)>& map) {
    // Only linked ends are passed to the map, and its result is stored as it is, so a null result
    // unlinks the end.
    for (LinkEnd* end : {&curve.startLink, &curve.endLink})
        if (end->target) end->target = map(end->target);
}

void setHandleCursor(ShapeBase& shape) {
    if (shape.setHoverCursor()) return;
    int h = shape.activeHandle;
    const wchar_t* cursor = IDC_ARROW;
    // Matches the numbers set by applyHit: 0 and 1 for the ends, 8 for the whole curve, 10 and up
    // for anchors and insert points; -1 keeps the arrow.
    if (h == 0 || h == 1 || h >= 10) cursor = IDC_HAND;
    else if (h == 8) cursor = IDC_SIZEALL;
    SetCursor(LoadCursorW(nullptr, cursor));
}

void beginCurve(PenCurve& curve, float x, float y) {
    resetDrag(curve);
    curve.startLink = LinkEnd{};
    curve.endLink = LinkEnd{};
    curve.curveMode = true;
    curve.straightFlags.clear();
    curve.hasPreview = false;
    curve.anchors = {D2D1::Point2F(x, y)};
    curve.cacheValid = false;
}

void addCurvePoint(PenCurve& curve, float x, float y, bool straight, float dpi) {
    if (!curve.curveMode || curve.anchors.empty()) return;
    // The point that setPreview returns is added, not the raw position, so the anchor lands where
    // the preview showed it.
    D2D1_POINT_2F p = curve.setPreview(x, y, straight, dpi);
    // A point within half a unit of the last anchor is ignored, which prevents segments of almost
    // no length.
    if (pointDistance(p, curve.anchors.back()) <= 0.5f) return;
    curve.anchors.push_back(p);
    curve.straightFlags.push_back(straight);
    curve.hasPreview = false;
}

void previewCurvePoint(PenCurve& curve, float x, float y, bool straight, float dpi) {
    if (curve.curveMode && !curve.anchors.empty()) curve.setPreview(x, y, straight, dpi);
}

void applyHit(ShapeBase& shape, PenCurve& curve, const AnchorHit& hit) {
    curve.hoverHandle = -1;
    // Insert points are offset by 1000 here but by 100 in activeHandle: insert index 2 gives 1002
    // and 102, while anchor 3 gives 3 and 13.
    if (hit.kind == 4) curve.hoverHandle = hit.insertIndex >= 0 ? hit.insertIndex + 1000 : hit.index;
    switch (hit.kind) {
    case 1: shape.activeHandle = 0; break;
    case 2: shape.activeHandle = 1; break;
    case 3: shape.activeHandle = 8; break;
    case 4:
        shape.activeHandle = hit.insertIndex >= 0 ? 100 + hit.insertIndex : hit.index < 1 ? 10 : 10 + hit.index;
        break;
    default: shape.activeHandle = -1; break;
    }
}

void snapDraggedEnd(const PenCurve& curve, float& x, float& y) {
    // GetKeyState is negative while the key is down, so this leaves the position alone unless
    // Shift is held during a single end's drag.
    if (GetKeyState(VK_SHIFT) >= 0 || !curve.moveSingle || (curve.dragKind != 1 && curve.dragKind != 2) ||
        curve.dragSnapshot.empty())
        return;
    // Snapping is relative to the opposite end as it was when the snapshot was taken.
    D2D1_POINT_2F ref = curve.dragKind == 1 ? curve.dragSnapshot.back() : curve.dragSnapshot.front();
    float dx = x - ref.x, dy = y - ref.y;
    // The tangent of 22.5 degrees, halfway between two snap directions 45 degrees apart. An offset
    // of (100, 30) becomes (100, 0), since 41.4 >= 30, while (100, 60) becomes (100, 100).
    const float tan22 = 0.41421357f;
    if (std::fabs(dx) * tan22 >= std::fabs(dy)) {
        y = ref.y;
    } else if (std::fabs(dx) <= std::fabs(dy) * tan22) {
        x = ref.x;
    } else {
        float m = std::max(std::fabs(dx), std::fabs(dy));
        x = ref.x + std::copysign(m, dx);
        y = ref.y + std::copysign(m, dy);
    }
}

void dropRedundantAnchor(PenCurve& curve, float dpi) {
    auto& p = curve.anchors;
    int i = curve.dragIndex;
    // Only inner anchors can go, as the test below needs a neighbour on both sides; equal sizes
    // make the index valid in the snapshot too.
    if (curve.dragKind != 3 || p.size() != curve.dragSnapshot.size() || i < 1 || i + 1 >= static_cast<int>(p.size()))
        return;
    // An anchor moved this far was placed on purpose and stays, even on a straight line.
    if (pointDistance(p[i], curve.dragSnapshot[i]) >= 3 * dpi) return;
    // Compares the way through the anchor with the direct way between its neighbours. With
    // neighbours 100 apart and a dpi of 1, a path of 101 drops the anchor and one of 102 keeps it.
    if (pointDistance(p[i + 1], p[i]) + pointDistance(p[i], p[i - 1]) <= pointDistance(p[i + 1], p[i - 1]) + 1.5f * dpi) {
        p.erase(p.begin() + i);
        // Flag i - 1 belongs to the segment leading into the anchor; the joined segment keeps the
        // flag of the one leading out.
        if (i - 1 < static_cast<int>(curve.straightFlags.size()))
            curve.straightFlags.erase(curve.straightFlags.begin() + (i - 1));
    }
}

void resetDrag(PenCurve& curve) {
    curve.dragKind = 0;
    curve.dragIndex = -1;
    curve.dragSnapshot.clear();
}

std::vector<float> saveState(float width, const PenCurve& curve) {
    // Layout is width, anchor count, then x and y pairs, so two anchors take six floats;
    // restoreState relies on this order.
    std::vector<float> s{width, static_cast<float>(curve.anchors.size())};
    for (D2D1_POINT_2F p : curve.anchors) s.insert(s.end(), {p.x, p.y});
    return s;
}

bool restoreState(const std::vector<float>& s, float& width, PenCurve& curve) {
    if (s.size() < 2) return false;
    width = s[0];
    int count = std::max(0, static_cast<int>(s[1]));
    curve.anchors.clear();
    // Stops at the last complete pair if the list is shorter than its count says: a count of 3
    // with six floats restores two anchors.
    for (int i = 0; i < count && 3 + 2 * static_cast<size_t>(i) < s.size(); ++i)
        curve.anchors.push_back(D2D1::Point2F(s[2 + 2 * i], s[3 + 2 * i]));
    curve.cacheValid = false;
    return true;
}

void moveBy(PenCurve& curve, float dx, float dy) {
    for (D2D1_POINT_2F& p : curve.anchors) p = D2D1::Point2F(p.x + dx, p.y + dy);
}

bool rotateAbout(PenCurve& curve, float cx, float cy, float angle) {
    if (curve.anchors.empty()) return false;
    float c = std::cos(angle), s = std::sin(angle);
    for (D2D1_POINT_2F& p : curve.anchors) {
        float dx = p.x - cx, dy = p.y - cy;
        p = D2D1::Point2F(cx + dx * c - dy * s, cy + dx * s + dy * c);
    }
    return true;
}

bool scaleFrom(PenCurve& curve, float ax, float ay, float frameAngle, float sx, float sy) {
    if (curve.anchors.empty()) return false;
    for (D2D1_POINT_2F& p : curve.anchors) p = scaleAboutAnchor(p.x, p.y, ax, ay, frameAngle, sx, sy);
    return true;
}

D2D1_RECT_F bounds(PenCurve& curve, float grow) {
    // Right and bottom below left and top mark the result as empty.
    if (curve.anchors.empty()) return D2D1::RectF(0, 0, -1, -1);
    // Uses the flattened curve because it can bulge out past its anchors.
    PointList pts = curve.flatten();
    D2D1_RECT_F r = D2D1::RectF(pts[0].x, pts[0].y, pts[0].x, pts[0].y);
    for (D2D1_POINT_2F p : pts) {
        r.left = std::min(r.left, p.x);
        r.top = std::min(r.top, p.y);
        r.right = std::max(r.right, p.x);
        r.bottom = std::max(r.bottom, p.y);
    }
    return D2D1::RectF(r.left - grow, r.top - grow, r.right + grow, r.bottom + grow);
}

bool halfwayPoint(PenCurve& curve, float* x, float* y) {
    PointList pts = curve.flatten();
    float L = polylineLength(pts);
    if (pts.size() < 2 || L < 2) return false;
    // Halfway is measured by length along the curve, so it need not fall on an anchor.
    D2D1_POINT_2F p = pointAlong(pts, L / 2);
    if (x) *x = p.x;
    if (y) *y = p.y;
    return true;
}

bool linkStartPoint(const PenCurve& curve, D2D1_POINT_2F* out) {
    if (!curve.startLink.target || curve.anchors.size() < 2) return false;
    if (out) *out = curve.anchors.front();
    return true;
}

float anchorLength(const PenCurve& curve) {
    // Adds up the straight distances between anchors, not the length of the flattened curve that
    // halfwayPoint uses.
    return polylineLength(curve.anchors);
}

}  // namespace ConnectorEdit
