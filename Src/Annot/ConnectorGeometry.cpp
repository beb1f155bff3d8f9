/*
 * Computes the outlines of arrows, lines, heads and end ticks, as point lists or as Direct2D
 * paths. The point functions do the arithmetic and makePath turns such lists or Bezier curves into
 * a geometry. Both forms of the fun arrow go through mapFunTemplate and funHeadFrom, so they agree
 * on where the head starts. Nothing is kept between calls, and input too short for a shape can
 * come back as an empty list or null.
 */
#include "Annot/ConnectorGeometry.h"

#include <algorithm>
#include <cmath>

#include "Annot/PenCurve.h"
#include "Annot/ShapeBox.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr float kPi = 3.14159265358979f;

D2D1_POINT_2F sub(D2D1_POINT_2F a, D2D1_POINT_2F b) {
    return D2D1::Point2F(a.x - b.x, a.y - b.y);
}

float len(D2D1_POINT_2F v) {
    return std::hypot(v.x, v.y);
}

// Common sizes of arrow heads for a stroke width.
struct HeadSizes {
    float h, H, m0;
};

// h is half the body's width at the head, H half the head's width and m0 the head's full length.
// The fixed 4 units rule on thin strokes, the factor 2.45 from a width of about 5.5: width 4 gives
// 2, 6 and 14, width 10 gives 5, 12.25 and 32.
HeadSizes headSizes(float w) {
    float h = std::max(1.0f, w) * 0.5f;
    float H = std::max(h + 4, 2.45f * h);
    return {h, H, std::max({14.0f, 3.2f * w, 1.6f * H})};
}

// Opens a path, lets fill write its figures and closes it; null on any failure.
template <class Fill>
ComPtr<ID2D1PathGeometry> makePath(ID2D1Factory* factory, Fill fill) {
    if (!factory) return nullptr;
    ComPtr<ID2D1PathGeometry> path;
    ComPtr<ID2D1GeometrySink> sink;
    if (FAILED(factory->CreatePathGeometry(&path)) || FAILED(path->Open(&sink))) return nullptr;
    fill(sink.Get());
    // The sink's drawing calls return nothing, so an error made inside fill shows up only here.
    if (FAILED(sink->Close())) return nullptr;
    return path;
}

void addOpenFigure(ID2D1GeometrySink* sink, const PointList& points) {
    sink->BeginFigure(points[0], D2D1_FIGURE_BEGIN_HOLLOW);
    if (points.size() > 1) sink->AddLines(points.data() + 1, static_cast<UINT32>(points.size() - 1));
    sink->EndFigure(D2D1_FIGURE_END_OPEN);
}

// The fun arrow's template: ten cubic Beziers from S, the rows 2..7 forming the loop about C.
struct TemplateCurve {
    D2D1_POINT_2F c1, c2, end;
    bool loop;
};
const D2D1_POINT_2F kFunStart{1.00024f, 5.43897f};
const D2D1_POINT_2F kLoopCentre{81.3054f, 16.9368f};
// Each row starts where the one before ends, so the order matters. Rows 1 and 7 both end at
// kLoopCentre. The last end minus kFunStart is (179.21976, 64.42003), which mapFunTemplate repeats
// as numbers; change them together.
const TemplateCurve kFunCurves[10] = {
    {{11.5302f, 2.17897f}, {28.3902f, -1.21103f}, {47.9202f, 2.87897f}, false},
    {{54.5544f, 4.26699f}, {70.1543f, 7.53169f}, {81.3054f, 16.9368f}, false},
    {{85.0972f, 20.135f}, {88.3747f, 24.0431f}, {90.6102f, 28.829f}, true},
    {{92.0104f, 31.8308f}, {95.6153f, 39.5592f}, {92.1202f, 46.779f}, true},
    {{88.9802f, 53.269f}, {81.2502f, 56.979f}, {74.1702f, 56.279f}, true},
    {{63.4802f, 55.229f}, {55.9302f, 44.289f}, {56.9702f, 35.619f}, true},
    {{58.2402f, 25.059f}, {72.0102f, 20.029f}, {76.4302f, 18.419f}, true},
    {{78.0464f, 17.8291f}, {79.6729f, 17.3376f}, {81.3054f, 16.9368f}, true},
    {{112.552f, 9.26524f}, {146.014f, 34.8083f}, {152.01f, 39.389f}, false},
    {{165.1f, 49.379f}, {174.12f, 60.549f}, {180.22f, 69.859f}, false},
};

// The ten curves mapped into content coordinates.
using MappedCurve = CurveSegment;

// Scales and turns the template so that its chord runs from p0 to p1. The points must differ, as g
// is a divisor; both callers handle chords under 12 themselves.
std::vector<MappedCurve> mapFunTemplate(D2D1_POINT_2F p0, D2D1_POINT_2F p1, float loopScale, float loopAngle) {
    D2D1_POINT_2F d = sub(p1, p0);
    float g = len(d);
    // For a leftward arrow the template's y is flipped before the turn, which makes it the mirror
    // image of a rightward one instead of upside down. The angle subtracted in rot needs the same
    // sign, or p1 would be missed.
    float sigma = d.x / g < 0 ? -1.0f : 1.0f;
    float scale = g / std::hypot(179.21976f, 64.42003f);
    float rot = std::atan2(d.y, d.x) - std::atan2(sigma * 64.42003f, 179.21976f);
    float cr = std::cos(rot), sr = std::sin(rot), cl = std::cos(loopAngle), sl = std::sin(loopAngle);
    auto map = [&](D2D1_POINT_2F q, bool loop) {
        // The loop leaves and rejoins the body at kLoopCentre. Scaling and turning about that
        // point keeps it fixed, so the loop stays attached.
        if (loop) {
            float vx = q.x - kLoopCentre.x, vy = q.y - kLoopCentre.y;
            q = D2D1::Point2F(kLoopCentre.x + loopScale * (vx * cl - vy * sl),
                              kLoopCentre.y + loopScale * (vx * sl + vy * cl));
        }
        float a = (q.x - kFunStart.x) * scale, b = (q.y - kFunStart.y) * scale * sigma;
        return D2D1::Point2F(p0.x + a * cr - b * sr, p0.y + a * sr + b * cr);
    };
    std::vector<MappedCurve> out;
    D2D1_POINT_2F start = p0;
    for (const TemplateCurve& c : kFunCurves) {
        MappedCurve m{start, map(c.c1, c.loop), map(c.c2, c.loop), map(c.end, c.loop)};
        out.push_back(m);
        start = m.p3;
    }
    out.back().p3 = p1;  // E maps onto the second point exactly
    return out;
}

D2D1_POINT_2F cubicAt(const MappedCurve& c, float t) {
    return D2D1::Point2F(static_cast<float>(bezierXAt(c, t)), static_cast<float>(bezierYAt(c, t)));
}

// The point headBack back from the tip along curves 9, 8, 1, 0 in 24 steps each.
D2D1_POINT_2F funHeadFrom(const std::vector<MappedCurve>& curves, float headBack) {
    D2D1_POINT_2F last = curves[9].p3;
    float run = 0;
    // Curve 1 ends where curve 8 starts, so skipping the loop leaves no jump in the measured
    // length. k starts at 23 because last already holds t = 1. The result is the first sample at
    // or past headBack, or the tail's start when the way is shorter.
    for (int index : {9, 8, 1, 0}) {
        for (int k = 23; k >= 0; --k) {
            D2D1_POINT_2F p = cubicAt(curves[index], k / 24.0f);
            run += len(sub(p, last));
            last = p;
            if (run >= headBack) return p;
        }
    }
    return last;
}

}  // namespace

ComPtr<ID2D1PathGeometry> polylineGeometry(ID2D1Factory* factory, const PointList& points) {
    if (points.size() < 2) return nullptr;
    return makePath(factory, [&](ID2D1GeometrySink* sink) { addOpenFigure(sink, points); });
}

ComPtr<ID2D1PathGeometry> curveGeometry(ID2D1Factory* factory, PenCurve& curve) {
    std::vector<CurveSegment> segments = curve.segments();
    if (segments.empty()) return nullptr;
    return makePath(factory, [&](ID2D1GeometrySink* sink) {
        sink->BeginFigure(segments.front().p0, D2D1_FIGURE_BEGIN_HOLLOW);
        for (const CurveSegment& s : segments) {
            if (s.straight) sink->AddLine(s.p3);
            else sink->AddBezier(D2D1::BezierSegment(s.c1, s.c2, s.p3));
        }
        sink->EndFigure(D2D1_FIGURE_END_OPEN);
    });
}

// Runs along one side to the tip and back along the other. Tail (0, 0), tip (100, 0) and width 4
// give (0, 0.5), (86, 2), (86, 6), (100, 0), (86, -6), (86, -2), (0, -0.5).
PointList straightArrowPolygon(D2D1_POINT_2F tail, D2D1_POINT_2F tip, float w) {
    D2D1_POINT_2F d = sub(tip, tail);
    float L = len(d);
    if (L < 6) return {};
    HeadSizes k = headSizes(w);
    D2D1_POINT_2F u = D2D1::Point2F(d.x / L, d.y / L), n = D2D1::Point2F(-u.y, u.x);
    // The head takes at most 42 percent of the length, so a short arrow keeps a body: 8.4 instead
    // of 14 at length 20 and width 4.
    float m = std::min(k.m0, 0.42f * L);
    D2D1_POINT_2F base = D2D1::Point2F(tip.x - m * u.x, tip.y - m * u.y);
    auto at = [&](D2D1_POINT_2F p, float s) { return D2D1::Point2F(p.x + s * n.x, p.y + s * n.y); };
    return {at(tail, 0.5f), at(base, k.h), at(base, k.H), tip, at(base, -k.H), at(base, -k.h), at(tail, -0.5f)};
}

// Samples the polyline up to the head's base, offsets the samples to both sides and adds a
// straight head. For (0, 0), (50, 0), (50, 50) and width 4, L is 100, m 14 and S 86, so the base
// lies on the second edge at t = 36 / 50, at (50, 36).
PointList curvedArrowPolygon(const PointList& p, float w) {
    if (p.size() < 2) return {};
    if (p.size() == 2) return straightArrowPolygon(p[0], p[1], w);
    struct Edge {
        D2D1_POINT_2F a, b, dir;
        float length;
    };
    std::vector<Edge> edges;
    float L = 0;
    for (size_t i = 0; i + 1 < p.size(); ++i) {
        float l = len(sub(p[i + 1], p[i]));
        // Repeated points have no direction and would divide by almost nothing.
        if (l < 0.001f) continue;
        edges.push_back({p[i], p[i + 1], D2D1::Point2F((p[i + 1].x - p[i].x) / l, (p[i + 1].y - p[i].y) / l), l});
        L += l;
    }
    if (edges.empty() || L < 6) return {};
    HeadSizes k = headSizes(w);
    float m = std::min({k.m0, std::max(L - 2, 6.0f), 0.42f * L});
    float S = std::max(L - m, 0.0f);

    struct Sample {
        D2D1_POINT_2F p;
        float s;
        D2D1_POINT_2F dir;
    };
    std::vector<Sample> samples;
    auto add = [&](D2D1_POINT_2F q, float s, D2D1_POINT_2F dir) {
        // A point this close to the last sample is merged: the old position stays but takes the
        // new length and direction.
        if (!samples.empty() && len(sub(q, samples.back().p)) < 0.2f) {
            samples.back().s = s;
            samples.back().dir = dir;
            return;
        }
        samples.push_back({q, s, dir});
    };
    float a = 0;
    bool found = false;
    add(edges[0].a, 0, edges[0].dir);
    for (const Edge& e : edges) {
        if (!found && a < S && S <= a + e.length) {
            float t = (S - a) / e.length;
            add(D2D1::Point2F(e.a.x + (e.b.x - e.a.x) * t, e.a.y + (e.b.y - e.a.y) * t), S, e.dir);
            found = true;
        }
        a += e.length;
        // Vertices beyond the base are left out because the head replaces that stretch, which
        // makes the last sample the base.
        if (S + 0.01f >= a) add(e.b, std::min(S, a), e.dir);
    }
    if (!found) return straightArrowPolygon(edges.back().a, edges.back().b, w);

    auto unit = [](D2D1_POINT_2F v) {
        float l = len(v);
        return l > 0 ? D2D1::Point2F(v.x / l, v.y / l) : v;  // a zero length counts as 1
    };
    PointList left, right;
    for (size_t j = 0; j < samples.size(); ++j) {
        D2D1_POINT_2F d = samples[j].dir;
        if (j > 0 && j + 1 < samples.size()) {
            D2D1_POINT_2F in = unit(sub(samples[j].p, samples[j - 1].p)),
                          out = unit(sub(samples[j + 1].p, samples[j].p));
            // Inner samples are offset along the bisector of both neighbouring directions, so the
            // two edges share one joint on each side. An exact reversal sums to zero and both
            // sides then meet on the sample.
            d = D2D1::Point2F(in.x + out.x, in.y + out.y);
            float l = len(d);
            if (l > 0) d = D2D1::Point2F(d.x / l, d.y / l);
        }
        D2D1_POINT_2F n = D2D1::Point2F(-d.y, d.x);
        // The half width grows evenly from 0.5 at the tail to k.h at the base; at the corner of
        // the example above it is 0.5 + 1.5 * 50 / 86, about 1.37.
        float half = S > 0.001f ? 0.5f + (k.h - 0.5f) * std::clamp(samples[j].s / S, 0.0f, 1.0f) : k.h;
        left.push_back(D2D1::Point2F(samples[j].p.x + half * n.x, samples[j].p.y + half * n.y));
        right.push_back(D2D1::Point2F(samples[j].p.x - half * n.x, samples[j].p.y - half * n.y));
    }
    // The head aims from the base at the last point, not along the last edge, so the tip stays on
    // the end even if the path bends there.
    D2D1_POINT_2F B = samples.back().p, T = p.back(), d = sub(T, B);
    float dl = len(d);
    d = dl > 0.001f ? D2D1::Point2F(d.x / dl, d.y / dl) : edges.back().dir;
    D2D1_POINT_2F n = D2D1::Point2F(-d.y, d.x);
    PointList out = left;
    out.push_back(D2D1::Point2F(B.x + k.H * n.x, B.y + k.H * n.y));
    out.push_back(T);
    out.push_back(D2D1::Point2F(B.x - k.H * n.x, B.y - k.H * n.y));
    out.insert(out.end(), right.rbegin(), right.rend());
    return out;
}

// headFrom may be null. It is measured back from points[1], where the template ends, so further
// points do not shift it; with a short chord or a headBack up to 0.5 it is that point itself.
ComPtr<ID2D1PathGeometry> funArrowGeometry(ID2D1Factory* factory, const PointList& points, float loopScale,
                                           float loopAngle, D2D1_POINT_2F* headFrom, float headBack) {
    if (points.size() < 2) return nullptr;
    float g = len(sub(points[1], points[0]));
    if (g < 12) {
        if (headFrom) *headFrom = points[1];
        return polylineGeometry(factory, points);
    }
    std::vector<MappedCurve> curves = mapFunTemplate(points[0], points[1], loopScale, loopAngle);
    if (headFrom) *headFrom = headBack > 0.5f ? funHeadFrom(curves, headBack) : curves[9].p3;
    return makePath(factory, [&](ID2D1GeometrySink* sink) {
        sink->BeginFigure(points[0], D2D1_FIGURE_BEGIN_HOLLOW);
        for (const MappedCurve& c : curves) sink->AddBezier(D2D1::BezierSegment(c.c1, c.c2, c.p3));
        for (size_t i = 2; i < points.size(); ++i) sink->AddLine(points[i]);
        sink->EndFigure(D2D1_FIGURE_END_OPEN);
    });
}

PointList funArrowPoints(const PointList& points, float loopScale, float loopAngle, D2D1_POINT_2F* headFrom,
                         float headBack) {
    if (points.size() < 2) return {};
    float g = len(sub(points[1], points[0]));
    if (g < 12) {
        if (headFrom) *headFrom = points[1];
        return points;
    }
    std::vector<MappedCurve> curves = mapFunTemplate(points[0], points[1], loopScale, loopAngle);
    if (headFrom) *headFrom = headBack > 0.5f ? funHeadFrom(curves, headBack) : curves[9].p3;
    PointList out{points[0]};
    // k starts at 1 because t = 0 repeats the previous end; the template thus gives 121 points
    // with the first.
    for (const MappedCurve& c : curves)
        for (int k = 1; k <= 12; ++k) out.push_back(cubicAt(c, k / 12.0f));
    out.insert(out.end(), points.begin() + 2, points.end());
    return out;
}

// k scales length and spread alike, and the order barb, tip, barb lets one polyline draw the V.
// With width 3, k 1 and the tip (100, 0) approached along +x, the arms are 16 long and the barbs
// lie near (86.1, 8) and (86.1, -8).
PointList openHeadPoints(D2D1_POINT_2F from, D2D1_POINT_2F tip, float w, float k) {
    D2D1_POINT_2F d = sub(tip, from);
    if (len(d) < 2) return {};
    float angle = std::atan2(d.y, d.x), spread = k * kPi / 6, arm = (2 * w + 10) * k;
    return {D2D1::Point2F(tip.x - arm * std::cos(angle - spread), tip.y - arm * std::sin(angle - spread)), tip,
            D2D1::Point2F(tip.x - arm * std::cos(angle + spread), tip.y - arm * std::sin(angle + spread))};
}

ComPtr<ID2D1PathGeometry> openHeadGeometry(ID2D1Factory* factory, D2D1_POINT_2F from, D2D1_POINT_2F tip, float w,
                                           float k) {
    PointList head = openHeadPoints(from, tip, w, k);
    return head.empty() ? nullptr : polylineGeometry(factory, head);
}

// Directions come from the chords between neighbouring anchors, not from the solved curve. T is
// half a tick, 8.8 at width 4. An end whose neighbour is closer than 1 gets no tick, so there may
// be fewer than two pairs.
std::vector<PointList> endTickSegments(const PenCurve& curve, float w) {
    const PointList& a = curve.anchors;
    std::vector<PointList> out;
    if (a.size() < 2) return out;
    float T = std::max(2.2f * w, 6.0f);
    auto tick = [&](D2D1_POINT_2F p, D2D1_POINT_2F dir) {
        if (len(dir) < 1) return;
        float alpha = std::atan2(dir.y, dir.x) + kPi / 2;
        D2D1_POINT_2F o = D2D1::Point2F(T * std::cos(alpha), T * std::sin(alpha));
        out.push_back({D2D1::Point2F(p.x - o.x, p.y - o.y), D2D1::Point2F(p.x + o.x, p.y + o.y)});
    };
    tick(a.front(), sub(a[1], a[0]));
    tick(a.back(), sub(a.back(), a[a.size() - 2]));
    return out;
}

ComPtr<ID2D1PathGeometry> endTicksGeometry(ID2D1Factory* factory, const PenCurve& curve, float w) {
    std::vector<PointList> ticks = endTickSegments(curve, w);
    if (curve.anchors.size() < 2) return nullptr;
    return makePath(factory, [&](ID2D1GeometrySink* sink) {
        for (const PointList& t : ticks) addOpenFigure(sink, t);
    });
}

float connectorDash() {
    return 8;
}

// Round caps reach half a width into the gap from both sides. Width 4 gives a gap of 10, of which
// 6 stay visible.
float connectorGap(float w, bool rounded) {
    return 6 + (rounded ? std::max(1.0f, w) : 0);
}

ComPtr<ID2D1StrokeStyle> connectorStrokeStyle(ID2D1Factory* factory, float w, bool rounded, bool dashed) {
    if (!factory) return nullptr;
    D2D1_CAP_STYLE cap = rounded ? D2D1_CAP_STYLE_ROUND : D2D1_CAP_STYLE_FLAT;
    D2D1_LINE_JOIN join = rounded ? D2D1_LINE_JOIN_ROUND : D2D1_LINE_JOIN_MITER;
    float x = std::max(1.0f, w);
    // Direct2D counts custom dashes in stroke widths, hence the division: width 4 with round caps
    // gives 2 and 2.5.
    float dashes[2] = {connectorDash() / x, connectorGap(w, rounded) / x};
    ComPtr<ID2D1StrokeStyle> style;
    D2D1_STROKE_STYLE_PROPERTIES props = D2D1::StrokeStyleProperties(
        cap, cap, cap, join, 10, dashed ? D2D1_DASH_STYLE_CUSTOM : D2D1_DASH_STYLE_SOLID, 0);
    if (FAILED(factory->CreateStrokeStyle(props, dashed ? dashes : nullptr, dashed ? 2 : 0, &style))) return nullptr;
    return style;
}

void strokeConnector(ID2D1DeviceContext* dc, const PointList& points, ID2D1Brush* brush, float w, bool rounded,
                     bool dashed) {
    if (!dc || !brush || points.size() < 2) return;
    if (dashed) {
        drawDashedOutline(dc, points, brush, w, connectorDash(), connectorGap(w, rounded), false);
        return;
    }
    ComPtr<ID2D1Factory> factory;
    // The path must come from the context's own factory, since Direct2D does not mix resources of
    // different factories.
    dc->GetFactory(&factory);
    if (ComPtr<ID2D1PathGeometry> path = polylineGeometry(factory.Get(), points)) dc->DrawGeometry(path.Get(), brush, w);
    if (rounded && w > 1) {
        dc->FillEllipse(D2D1::Ellipse(points.front(), w / 2, w / 2), brush);
        dc->FillEllipse(D2D1::Ellipse(points.back(), w / 2, w / 2), brush);
    }
}

float polylineLength(const PointList& points) {
    float total = 0;
    for (size_t i = 0; i + 1 < points.size(); ++i) total += len(sub(points[i + 1], points[i]));
    return total;
}

// Uses up the distance segment by segment: 15 along (0, 0), (10, 0), (10, 10) leaves 5 for the
// second and gives (10, 5). An empty list gives (0, 0).
D2D1_POINT_2F pointAlong(const PointList& points, float distance) {
    if (points.empty()) return D2D1::Point2F(0, 0);
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        float l = len(sub(points[i + 1], points[i]));
        if (distance <= l) {
            float t = l > 0 ? distance / l : 0;
            return D2D1::Point2F(points[i].x + (points[i + 1].x - points[i].x) * t,
                                 points[i].y + (points[i + 1].y - points[i].y) * t);
        }
        distance -= l;
    }
    return points.back();
}

float distanceToPolyline(D2D1_POINT_2F p, const PointList& points) {
    if (points.size() == 1) return len(sub(p, points[0]));
    // An empty list returns this start value, so it counts as very far away.
    float best = 1e30f;
    for (size_t i = 0; i + 1 < points.size(); ++i) best = std::min(best, distanceToSegment(p, points[i], points[i + 1]));
    return best;
}
