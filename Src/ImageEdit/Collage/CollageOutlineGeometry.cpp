/*
 * Turns a cell's outline into closed Direct2D path geometries, sharp or rounded, or into a plain
 * list of points along the rounded shape. Both rounded forms take their corners from the same
 * helper, so they follow the same curves. Path creation runs through one function that opens the
 * sink, lets a callback add the figure and closes it. Callers have to expect null for unusable
 * input or a failed Direct2D call.
 */
#include "ImageEdit/Collage/CollageOutlineGeometry.h"

#include <algorithm>
#include <cmath>
#include <functional>

using Microsoft::WRL::ComPtr;

namespace {

constexpr int kCurveSteps = 12;  // lines per rounded corner in roundedOutlinePoints

struct RoundedCorner {
    D2D1_POINT_2F a, v, b;  // curve start on the edge towards the predecessor, the corner, curve end
};

// Corner i's curve: its ends lie on the two edges at distance min(|edge|) / 2, capped at radius.
RoundedCorner cornerOf(const CollageOutline& o, size_t i, float radius) {
    const size_t n = o.size();
    const D2D1_POINT_2F v = o[i], a = o[(i + n - 1) % n], b = o[(i + 1) % n];
    const float la = std::hypot(a.x - v.x, a.y - v.y), lb = std::hypot(b.x - v.x, b.y - v.y);
    // Taking at most half of the shorter edge keeps the curves of neighbouring corners from
    // overlapping. Edges of 10 and 40 with a radius of 8 give 5.
    const float r = std::min(std::min(la, lb) / 2, radius);
    auto toward = [&](D2D1_POINT_2F to, float len) {
        const float dx = to.x - v.x, dy = to.y - v.y;
        const float k = len < 0.0001f ? 1.0f : 1.0f / len;  // a very short edge counts as its raw direction
        return D2D1_POINT_2F{v.x + dx * k * r, v.y + dy * k * r};
    };
    return {toward(a, la), v, toward(b, lb)};
}

ComPtr<ID2D1PathGeometry> makePath(ID2D1Factory* factory, const std::function<void(ID2D1GeometrySink*)>& build) {
    ComPtr<ID2D1PathGeometry> path;
    ComPtr<ID2D1GeometrySink> sink;
    if (!factory || FAILED(factory->CreatePathGeometry(&path)) || FAILED(path->Open(&sink))) return nullptr;
    build(sink.Get());
    // A path geometry can be used only after its sink has been closed without error.
    if (FAILED(sink->Close())) return nullptr;
    return path;
}

}  // namespace

ComPtr<ID2D1PathGeometry> polygonGeometry(ID2D1Factory* factory, const CollageOutline& points) {
    if (points.size() < 3) return nullptr;
    return makePath(factory, [&](ID2D1GeometrySink* sink) {
        sink->BeginFigure(points[0], D2D1_FIGURE_BEGIN_FILLED);
        for (size_t i = 1; i < points.size(); ++i) sink->AddLine(points[i]);
        sink->EndFigure(D2D1_FIGURE_END_CLOSED);
    });
}

ComPtr<ID2D1PathGeometry> outlineGeometry(ID2D1Factory* factory, const CollageCell& cell) {
    return polygonGeometry(factory, cell.outline);
}

ComPtr<ID2D1PathGeometry> roundedOutlineGeometry(ID2D1Factory* factory, const CollageCell& cell, float radius) {
    const CollageOutline& o = cell.outline;
    if (o.size() < 3 || radius <= 0) return nullptr;
    return makePath(factory, [&](ID2D1GeometrySink* sink) {
        sink->BeginFigure(cornerOf(o, 0, radius).b, D2D1_FIGURE_BEGIN_FILLED);
        // Starts at the end of corner 0's curve and comes back to corner 0 last, through the
        // modulo, so its curve is drawn as well and the figure closes where it began.
        for (size_t i = 1; i <= o.size(); ++i) {
            const RoundedCorner c = cornerOf(o, i % o.size(), radius);
            sink->AddLine(c.a);
            sink->AddQuadraticBezier(D2D1::QuadraticBezierSegment(c.v, c.b));
        }
        sink->EndFigure(D2D1_FIGURE_END_CLOSED);
    });
}

CollageOutline roundedOutlinePoints(const CollageOutline& o, float radius) {
    if (o.size() < 3 || radius <= 0) return o;
    CollageOutline out;
    for (size_t i = 0; i < o.size(); ++i) {
        const RoundedCorner c = cornerOf(o, i, radius);
        // Both curve ends are included, which makes 13 points per corner and 52 for a rectangle.
        // The weights are those of a quadratic Bezier curve: 0.25, 0.5 and 0.25 halfway.
        for (int k = 0; k <= kCurveSteps; ++k) {
            const float t = float(k) / kCurveSteps, u = 1 - t;
            out.push_back({u * u * c.a.x + 2 * u * t * c.v.x + t * t * c.b.x,
                           u * u * c.a.y + 2 * u * t * c.v.y + t * t * c.b.y});
        }
    }
    return out;
}
