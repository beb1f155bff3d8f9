/*
 * Does the arithmetic for rounded boxes, for points on and in rectangles and ellipses, for colour
 * packing and for scaling in a turned frame. Most functions depend on their arguments alone.
 * CornerDrag is the exception: begin stores the radii and the pointer, move derives new radii from
 * that stored start, and end clears the handle and may change the selected corner, which decides
 * how the next begin behaves.
 */
#include "Annot/Geometry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Annot/ShapeBase.h"

using Microsoft::WRL::ComPtr;

namespace RoundBox {

float maxRadius(const D2D1_RECT_F& box) {
    float w = std::max(0.0f, box.right - box.left);
    float h = std::max(0.0f, box.bottom - box.top);
    return std::min(w, h) * 0.5f;
}

// One factor for all corners keeps their proportions. In a 100 by 40 box with four radii of 30,
// the vertical sums of 60 give f = 40 / 60 and radii of 20. The input is copied first, so out may
// be the same array as radii.
void clamp(const D2D1_RECT_F& box, const float radii[4], float out[4]) {
    float r[4];
    for (int i = 0; i < 4; ++i) r[i] = std::max(0.0f, radii[i]);
    float w = std::max(0.0f, box.right - box.left);
    float h = std::max(0.0f, box.bottom - box.top);
    float f = 1;
    auto fit = [&f](float side, float sum) {
        if (sum > 0 && sum > side) f = std::min(f, side / sum);
    };
    fit(w, r[0] + r[1]);
    fit(w, r[2] + r[3]);
    fit(h, r[0] + r[3]);
    fit(h, r[1] + r[2]);
    for (int i = 0; i < 4; ++i) out[i] = f * r[i];
}

bool isSquare(const float radii[4]) {
    for (int i = 0; i < 4; ++i)
        if (radii[i] > 0.01f) return false;
    return true;
}

float cornerLimit(const D2D1_RECT_F& box, const float radii[4], int corner) {
    float w = std::max(0.0f, box.right - box.left);
    float h = std::max(0.0f, box.bottom - box.top);
    // Vertical and horizontal neighbour of each corner.
    static const int vertical[4] = {3, 2, 1, 0};
    static const int horizontal[4] = {1, 0, 3, 2};
    if (corner < 0 || corner > 3) return 0;
    // The corner's own radius plays no part. In a 100 by 40 box, corner 0 with radii of 15 below
    // and 10 beside it may reach min(25, 90) = 25.
    float limit = std::min(h - std::max(0.0f, radii[vertical[corner]]), w - std::max(0.0f, radii[horizontal[corner]]));
    return std::max(0.0f, limit);
}

ComPtr<ID2D1PathGeometry> path(ID2D1Factory* factory, const D2D1_RECT_F& box, const float radii[4]) {
    if (!factory) return nullptr;
    float r[4];
    clamp(box, radii, r);
    ComPtr<ID2D1PathGeometry> geometry;
    ComPtr<ID2D1GeometrySink> sink;
    if (FAILED(factory->CreatePathGeometry(&geometry)) || FAILED(geometry->Open(&sink))) return nullptr;
    auto arc = [&sink](float radius, float x, float y) {
        // A sharp corner needs no arc; the next line simply continues from the corner.
        if (radius <= 0.01f) return;
        sink->AddArc(D2D1::ArcSegment(D2D1::Point2F(x, y), D2D1::SizeF(radius, radius), 0,
                                      D2D1_SWEEP_DIRECTION_CLOCKWISE, D2D1_ARC_SIZE_SMALL));
    };
    sink->BeginFigure(D2D1::Point2F(box.left + r[0], box.top), D2D1_FIGURE_BEGIN_FILLED);
    sink->AddLine(D2D1::Point2F(box.right - r[1], box.top));
    arc(r[1], box.right, box.top + r[1]);
    sink->AddLine(D2D1::Point2F(box.right, box.bottom - r[2]));
    arc(r[2], box.right - r[2], box.bottom);
    sink->AddLine(D2D1::Point2F(box.left + r[3], box.bottom));
    arc(r[3], box.left, box.bottom - r[3]);
    sink->AddLine(D2D1::Point2F(box.left, box.top + r[0]));
    arc(r[0], box.left + r[0], box.top);
    sink->EndFigure(D2D1_FIGURE_END_CLOSED);
    if (FAILED(sink->Close())) return nullptr;
    return geometry;
}

void CornerDrag::begin(int radiusHandle, const float radii[4], float x, float y) {
    handle = radiusHandle;
    // Only a drag on the handle of the selected corner edits that corner alone: handle 12 matches
    // selectedCorner 4.
    allCorners = 2 * (radiusHandle - 10) != selectedCorner;
    std::copy(radii, radii + 4, radiiAtStart);
    start = D2D1::Point2F(x, y);
}

// Call it only between begin and end, since the corner is derived from handle. Each call starts
// from radiiAtStart, so moves do not add up and dragging back restores the size.
void CornerDrag::move(float x, float y, float angle, const D2D1_RECT_F& box, float radii[4]) const {
    float dx = x - start.x, dy = y - start.y;
    // The way is turned back into the box's own frame, where the corner diagonals are fixed.
    if (std::fabs(angle) > 1e-6f) {
        float c = std::cos(-angle), s = std::sin(-angle);
        float rx = dx * c - dy * s, ry = dx * s + dy * c;
        dx = rx;
        dy = ry;
    }
    // The pointer's way along the corner's diagonal, inwards positive.
    const float k = 0.70710677f;
    int corner = handle - 10;
    float along = corner == 0   ? (dx + dy) * k
                  : corner == 1 ? (dy - dx) * k
                  : corner == 2 ? -(dx + dy) * k
                                : (dx - dy) * k;
    // All corners start from the largest radius: 4, 8, 0, 0 and a way of 5 give 13 everywhere, if
    // the box allows it. A single corner leaves the other three untouched.
    if (allCorners) {
        float largest = *std::max_element(radiiAtStart, radiiAtStart + 4);
        std::fill(radii, radii + 4, std::clamp(largest + along, 0.0f, maxRadius(box)));
    } else {
        radii[corner] = std::clamp(radiiAtStart[corner] + along, 0.0f, cornerLimit(box, radiiAtStart, corner));
    }
}

// A click toggles the selection. The corner must be worked out before handle is reset.
void CornerDrag::end(float x, float y, float clickSlop) {
    if (active() && std::hypot(x - start.x, y - start.y) <= clickSlop) {
        int corner = 2 * (handle - 10);
        selectedCorner = selectedCorner == corner ? -1 : corner;
    }
    handle = -1;
}

}  // namespace RoundBox

namespace LinkGeom {

// Takes the nearer crossing with the side lines, then corrects it if it falls in a rounded corner.
// Null radii mean sharp corners.
bool edgeOnRect(float hw, float hh, const float radii[4], float angle, D2D1_POINT_2F* out) {
    if (hw < 0.5f || hh < 0.5f) return false;
    float c = std::cos(angle), s = std::sin(angle);
    float tx = std::fabs(c) > 1e-6f ? hw / std::fabs(c) : FLT_MAX;
    float t = tx;
    if (std::fabs(s) > 1e-6f) t = std::min(tx, hh / std::fabs(s));
    if (t == FLT_MAX) return false;
    float x = t * c, y = t * s;
    int corner = y < 0 ? (x < 0 ? 0 : 1) : (x >= 0 ? 2 : 3);
    float r = std::clamp(radii ? radii[corner] : 0.0f, 0.0f, std::min(hw, hh));
    if (r > 0.5f && hw - r < std::fabs(x) && hh - r < std::fabs(y)) {
        float cx = std::copysign(hw - r, x), cy = std::copysign(hh - r, y);
        float d = cx * c + cy * s;
        // Solves for the ray's crossings with the corner circle; the larger root is the outer one.
        // With half sizes 20, radius 10 and 45 degrees, d is 14.14, disc 100 and t2 24.14, which
        // moves (20, 20) to about (17.07, 17.07).
        float disc = d * d - (cx * cx + cy * cy - r * r);
        if (disc >= 0) {
            float t2 = d + std::sqrt(disc);
            if (t2 > 0) {
                x = t2 * c;
                y = t2 * s;
            }
        }
    }
    if (out) *out = D2D1::Point2F(x, y);
    return true;
}

bool edgeOnEllipse(float a, float b, float angle, D2D1_POINT_2F* out) {
    if (a < 0.5f || b < 0.5f) return false;
    float c = std::cos(angle), s = std::sin(angle);
    // k is the inverse of the distance to the outline in the ray's true direction; semi-axes 30
    // and 10 at 90 degrees give 0.1, so 10.
    float k = std::sqrt((s / b) * (s / b) + (c / a) * (c / a));
    if (k < 1e-6f) return false;
    if (out) *out = D2D1::Point2F(c / k, s / k);
    return true;
}

bool insideRect(const D2D1_RECT_F& box, float angle, float x, float y, float margin) {
    D2D1_POINT_2F p = unrotatePoint(box, angle, x, y);
    return p.x >= box.left - margin && p.x <= box.right + margin && p.y >= box.top - margin &&
           p.y <= box.bottom + margin;
}

bool insideEllipse(const D2D1_RECT_F& box, float angle, float x, float y, float margin) {
    float a = std::fabs(box.right - box.left) * 0.5f + margin;
    float b = std::fabs(box.bottom - box.top) * 0.5f + margin;
    // Tested with the margin included, so a tiny box can still be hit; it also keeps the divisors
    // below from being zero.
    if (a < 0.5f || b < 0.5f) return false;
    D2D1_POINT_2F p = unrotatePoint(box, angle, x, y);
    float nx = (p.x - (box.left + box.right) * 0.5f) / a;
    float ny = (p.y - (box.top + box.bottom) * 0.5f) / b;
    return nx * nx + ny * ny <= 1;
}

}  // namespace LinkGeom

// Red goes into the top byte and alpha into the lowest: opaque red is 0xFF0000FF. Values outside 0
// to 1 are clamped so that no channel spills into its neighbour.
uint32_t ShapeBase::packColor(const D2D1_COLOR_F& color) {
    auto channel = [](float v) {
        return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    };
    return channel(color.r) << 24 | channel(color.g) << 16 | channel(color.b) << 8 | channel(color.a);
}

// Turns the offset into the frame, scales it there and turns it back. Without a turn, (20, 30)
// about (10, 10) by 2 and 0.5 becomes (30, 20).
D2D1_POINT_2F scaleAboutAnchor(float px, float py, float ax, float ay, float frameAngle, float sx, float sy) {
    float c = std::cos(frameAngle), s = std::sin(frameAngle);
    float dx = px - ax, dy = py - ay;
    float u = (dx * c + dy * s) * sx;
    float v = (dy * c - dx * s) * sy;
    return D2D1::Point2F(ax + u * c - v * s, ay + u * s + v * c);
}

// Each factor is the length of the box's unit axis after scaling in the frame, so it is never
// negative. At a difference of 90 degrees the two swap: fx is the size of sy.
void rotatedScaleFactors(float shapeAngle, float frameAngle, float sx, float sy, float* fx, float* fy) {
    float e = shapeAngle - frameAngle;
    float c = std::cos(e), s = std::sin(e);
    if (fx) *fx = std::hypot(c * sx, s * sy);
    if (fy) *fy = std::hypot(s * sx, c * sy);
}
