/*
 * Fits a smooth cubic Bezier path through a short list of anchor points, and handles hit-testing,
 * dragging and painting of those anchors. segments() splits the path into runs of curved segments,
 * has solveTangents() choose a tangent angle per anchor so that curvature matches across the
 * joins, and caches the result; flatten() turns it into a polyline. Editing goes hitAnchors(),
 * then beginAnchorDrag(), then dragAnchor() for later pointer positions, which rebuilds the
 * anchors from a snapshot taken at the start. The free functions work on plain geometry: a
 * unit-chord segment model, a rotate-and-scale about a pivot, and Bezier evaluation.
 */
#include "Annot/PenCurve.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using Microsoft::WRL::ComPtr;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 2 * kPi;

// x reduced into [-pi, pi].
float wrapAngle(float x) {
    // Subtracts the nearest whole number of turns, so 3.5 becomes 3.5 - 6.283 = -2.783.
    return x - kTwoPi * std::round(x / kTwoPi);
}

float length(D2D1_POINT_2F v) {
    return std::hypot(v.x, v.y);
}

D2D1_POINT_2F sub(D2D1_POINT_2F a, D2D1_POINT_2F b) {
    return D2D1::Point2F(a.x - b.x, a.y - b.y);
}

float distance(D2D1_POINT_2F a, D2D1_POINT_2F b) {
    return length(sub(a, b));
}

float cross(D2D1_POINT_2F a, D2D1_POINT_2F b) {
    return a.x * b.y - a.y * b.x;
}

// Both angles are positive when the curve bulges to the same side of the chord: leaving at +30
// degrees and arriving at -30 degrees gives theta = phi = 30 degrees. Raising the tangent at an
// anchor therefore lowers phi of the segment before it and raises theta of the one after it.
struct SegmentAngles {
    float theta, phi, length;
};

// Start and end angles of segment i against its chord, for the tangent angles a.
SegmentAngles segmentAngles(const std::vector<D2D1_POINT_2F>& p, const std::vector<float>& a, size_t i) {
    D2D1_POINT_2F d = sub(p[i + 1], p[i]);
    float chord = std::atan2(d.y, d.x);
    return {wrapAngle(a[i] - chord), wrapAngle(chord - a[i + 1]), length(d)};
}

float endBend(float theta, float phi) {
    float s, e;
    unitSegmentEndCurvatures(theta, phi, s, e);
    return e;
}

float startBend(float theta, float phi) {
    float s, e;
    unitSegmentEndCurvatures(theta, phi, s, e);
    return s;
}

// Mismatch of the real curvatures on both sides of an interior anchor (0 when they agree).
float curvatureResidual(float thetaPrev, float phiPrev, float lengthPrev, float thetaNext, float phiNext,
                        float lengthNext) {
    float e = endBend(thetaPrev, phiPrev);
    float b = startBend(thetaNext, phiNext);
    float sp = std::sqrt(lengthPrev), sn = std::sqrt(lengthNext);
    // With tan(e) and tan(b) as unit-chord curvatures, the real ones are tan(e)/lengthPrev and
    // tan(b)/lengthNext. Splitting the length ratio into square roots puts half on each side, and
    // atan2 keeps the difference finite for huge curvatures. Lengths 1 and 4 with tangents 0.5 and
    // 2 give atan(1) - atan(1) = 0, as both real curvatures are 0.5.
    return std::atan2(std::sin(e) * sn, std::cos(e) * sp) - std::atan2(std::sin(b) * sp, std::cos(b) * sn);
}

uint64_t hashStep(uint64_t h, uint32_t bits) {
    return (h ^ bits) * 0x100000001B3ull;
}

uint32_t floatBits(float v) {
    uint32_t bits;
    // Copies the bytes because reading a float through an integer pointer would break the aliasing
    // rules.
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

D2D1_POINT_2F bezierAt(const CurveSegment& s, float t) {
    float u = 1 - t;
    float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return D2D1::Point2F(a * s.p0.x + b * s.c1.x + c * s.c2.x + d * s.p3.x,
                         a * s.p0.y + b * s.c1.y + c * s.c2.y + d * s.p3.y);
}

}  // namespace

// Places the controls of a segment running from (0,0) to (1,0). Each handle lies along its own
// tangent, but its length depends on both angles, so changing one end also changes the curvature
// at the other. With theta = phi = 0 both lengths are 0.8 * 0.41667 = 1/3, giving controls at 1/3
// and 2/3, an evenly paced straight line.
void unitSegmentControls(float theta, float phi, float& c1x, float& c1y, float& c2x, float& c2y) {
    const float k = 0.41666666f;
    float x = theta - 0.3f * std::sin(2 * phi - 0.4f * std::sin(2 * phi));
    float r = (std::cos(x) - 0.2f * std::cos(3 * x)) * k;
    float y = phi - 0.3f * std::sin(2 * theta - 0.4f * std::sin(2 * theta));
    float s = (std::cos(y) - 0.2f * std::cos(3 * y)) * k;
    c1x = r * std::cos(theta);
    c1y = r * std::sin(theta);
    c2x = 1 - s * std::cos(phi);
    c2y = s * std::sin(phi);
}

// Returns the arctangent of each end's curvature, not the curvature itself. At the start the first
// derivative is 3*c1 and the second is 6*(c2 - 2*c1), since p0 is the origin; curvature is their
// cross product along the unit tangent over speed squared.
void unitSegmentEndCurvatures(float theta, float phi, float& startBendOut, float& endBendOut) {
    D2D1_POINT_2F c1, c2, p3 = D2D1::Point2F(1, 0);
    unitSegmentControls(theta, phi, c1.x, c1.y, c2.x, c2.y);
    D2D1_POINT_2F t0 = D2D1::Point2F(std::cos(theta), std::sin(theta));
    float s0 = 3 * (c1.x * t0.x + c1.y * t0.y);
    // The speed is squared with its sign kept, so a handle pointing backwards lands in the other
    // half of the atan2 range, and a zero-length handle needs no division.
    startBendOut = std::atan2(6 * cross(t0, D2D1::Point2F(c2.x - 2 * c1.x, c2.y - 2 * c1.y)), s0 * std::fabs(s0));
    D2D1_POINT_2F t1 = D2D1::Point2F(std::cos(-phi), std::sin(-phi));
    D2D1_POINT_2F back = sub(p3, c2);
    float s1 = 3 * (back.x * t1.x + back.y * t1.y);
    D2D1_POINT_2F second = D2D1::Point2F(c1.x - 2 * c2.x + p3.x, c1.y - 2 * c2.y + p3.y);
    endBendOut = std::atan2(6 * cross(t1, second), s1 * std::fabs(s1));
}

// Finds a tangent angle for each point by iteration, then converts the angles to control points.
// Both outputs get one entry per segment, p.size() - 1, or none for fewer than two points. A
// supplied end tangent stays fixed; only its direction matters, since it is reduced to an angle.
void PenCurve::solveTangents(const std::vector<D2D1_POINT_2F>& p, std::vector<D2D1_POINT_2F>& firstControls,
                             std::vector<D2D1_POINT_2F>& secondControls, bool hasStartTangent,
                             D2D1_POINT_2F startTangent, bool hasEndTangent, D2D1_POINT_2F endTangent) {
    size_t n = p.size();
    if (n < 2) {
        firstControls.assign(0, D2D1_POINT_2F{});
        secondControls.assign(0, D2D1_POINT_2F{});
        return;
    }
    std::vector<float> a(n);
    for (size_t i = 1; i + 1 < n; ++i) {
        D2D1_POINT_2F in = sub(p[i], p[i - 1]), out = sub(p[i + 1], p[i]);
        float lIn = length(in), lOut = length(out);
        float aIn = std::atan2(in.y, in.x), aOut = std::atan2(out.y, out.x);
        // First guess: turn from the incoming to the outgoing chord in proportion to the incoming
        // length, so the tangent leans towards the shorter chord. Lengths 1 and 3 with headings 0
        // and 90 degrees give 22.5. Wrapping the turn first takes the short way round.
        a[i] = lIn + lOut > 1e-9f ? wrapAngle(aIn + wrapAngle(aOut - aIn) * lIn / (lIn + lOut)) : wrapAngle(aIn);
    }
    D2D1_POINT_2F first = sub(p[1], p[0]), last = sub(p[n - 1], p[n - 2]);
    a[0] = std::atan2(first.y, first.x);
    a[n - 1] = std::atan2(last.y, last.x);
    if (hasStartTangent) a[0] = std::atan2(startTangent.y, startTangent.x);
    if (hasEndTangent) a[n - 1] = std::atan2(endTangent.y, endTangent.x);

    std::vector<float> correction(n, 0);
    for (int r = 1; r <= 10; ++r) {
        // A free end has no neighbour to match, so its angle is derived from the other end of its
        // segment: this sets theta to 0.5 * sin(2 * phi). The last point gets the mirrored rule.
        // Two points with no given tangents stay at zero angles and yield a straight line.
        if (!hasStartTangent) {
            SegmentAngles s = segmentAngles(p, a, 0);
            a[0] = a[0] + 0.5f * std::sin(2 * s.phi) - s.theta;
        }
        if (!hasEndTangent) {
            SegmentAngles s = segmentAngles(p, a, n - 2);
            a[n - 1] = a[n - 1] - (0.5f * std::sin(2 * s.theta) - s.phi);
        }
        if (n >= 3) {
            for (size_t j = 1; j + 1 < n; ++j) {
                SegmentAngles prev = segmentAngles(p, a, j - 1), next = segmentAngles(p, a, j);
                float h = curvatureResidual(prev.theta, prev.phi, prev.length, next.theta, next.phi, next.length);
                // Probes the slope numerically. phi + 0.001 together with theta - 0.001 is the
                // effect of lowering a[j] by 0.001, so y is the negated derivative and the Newton
                // step below is added rather than subtracted.
                float h2 = curvatureResidual(prev.theta, prev.phi + 0.001f, prev.length, next.theta - 0.001f, next.phi,
                                             next.length);
                float y = (h2 - h) / 0.001f;
                // A nearly flat slope would give an enormous step, so the angle is left alone for
                // this round.
                correction[j] = std::fabs(y) > 1e-9f ? h / y : 0;
            }
            // Damps early rounds, when the neighbouring angles are still rough: the factor is
            // about 0.24 in round 1 and 0.99 in round 10. Steps are applied in a separate loop so
            // that the corrections of a round are all measured from the same set of angles.
            float g = std::tanh(0.25f * r);
            for (size_t j = 1; j + 1 < n; ++j) {
                float step = g * correction[j];
                if (std::isfinite(step)) a[j] += step;
            }
        }
    }

    firstControls.assign(n - 1, D2D1_POINT_2F{});
    secondControls.assign(n - 1, D2D1_POINT_2F{});
    for (size_t i = 0; i + 1 < n; ++i) {
        SegmentAngles s = segmentAngles(p, a, i);
        // Coincident points have no chord direction to divide by; their controls collapse onto the
        // end points instead.
        if (s.length > 1e-6f && std::isfinite(s.theta) && std::isfinite(s.phi)) {
            float c1x, c1y, c2x, c2y;
            unitSegmentControls(s.theta, s.phi, c1x, c1y, c2x, c2y);
            D2D1_POINT_2F d = sub(p[i + 1], p[i]);
            float ux = d.x / s.length, uy = d.y / s.length, l = s.length;
            // Rotates the unit-chord control by the chord direction (ux, uy), scales it by the
            // chord length and moves it to p[i]. For a chord from (0,0) to (10,0), a unit control
            // (1/3, 0) becomes (3.33, 0).
            firstControls[i] = D2D1::Point2F(p[i].x + l * (ux * c1x - uy * c1y), p[i].y + l * (uy * c1x + ux * c1y));
            secondControls[i] = D2D1::Point2F(p[i].x + l * (ux * c2x - uy * c2y), p[i].y + l * (uy * c2x + ux * c2y));
        } else {
            firstControls[i] = p[i];
            secondControls[i] = p[i + 1];
        }
    }
}

PenCurve::PenCurve(const std::vector<D2D1_POINT_2F>& points)
    : anchors(points), curveMode(true), straightFlags(points.size() > 1 ? points.size() - 1 : 0, false) {}

void PenCurve::assignLine(D2D1_POINT_2F p0, D2D1_POINT_2F p1) {
    anchors = {p0, p1};
}

// Returns one segment per gap, including the gap to the preview point when that is active. The
// result is empty outside curve mode or with fewer than two points. Edits to the anchors need not
// clear the cache, because its key is recomputed from the points and flags on each call that gets
// this far.
std::vector<CurveSegment> PenCurve::segments() {
    if (!curveMode) {
        cacheValid = false;
        return {};
    }
    std::vector<D2D1_POINT_2F> points = anchors;
    std::vector<bool> flags = straightFlags;
    // A preview point closer than 3 units to the last anchor is left out, as it would add a tiny
    // segment whose direction is unstable.
    if (hasPreview && !points.empty() && distance(previewPoint, points.back()) >= 3) {
        points.push_back(previewPoint);
        flags.push_back(previewStraight);
    }
    if (points.size() < 2) {
        cacheValid = false;
        return {};
    }
    size_t m = points.size() - 1;
    // Gaps without a stored flag count as curved, and surplus flags are dropped.
    flags.resize(m, false);

    uint64_t h = 0x14650FB0739D0383ull;
    for (const D2D1_POINT_2F& pt : points) {
        h = hashStep(h, floatBits(pt.x));
        h = hashStep(h, floatBits(pt.y));
    }
    for (size_t i = 0; i < m; ++i) h = hashStep(h, flags[i] ? 0x3F800000u : 0u);
    if (cacheValid && h == cacheKey) return segmentCache;

    std::vector<D2D1_POINT_2F> c1(m), c2(m);
    std::vector<bool> solved(m, false);
    auto direction = [](D2D1_POINT_2F from, D2D1_POINT_2F to) {
        // The floor on the length keeps coincident points from dividing by zero.
        D2D1_POINT_2F d = sub(to, from);
        float l = std::max(length(d), 1e-6f);
        return D2D1::Point2F(d.x / l, d.y / l);
    };
    for (size_t j = 0; j < m;) {
        if (flags[j]) {
            ++j;
            continue;
        }
        // Extends the run over consecutive curved gaps j..k, which span points j..k+1. With flags
        // {false, false, true} the first run has j = 0 and k = 1 and covers points 0, 1 and 2.
        size_t k = j;
        while (k + 1 < m && !flags[k + 1]) ++k;
        std::vector<D2D1_POINT_2F> run(points.begin() + j, points.begin() + k + 2), first, second;
        // Where a run touches a straight gap, the line's direction becomes a fixed tangent, so
        // curve and line meet without a corner. In the example above the end tangent points from
        // point 2 to point 3.
        bool hasStart = j > 0 && flags[j - 1];
        bool hasEnd = k + 1 < m && flags[k + 1];
        D2D1_POINT_2F startTangent = hasStart ? direction(points[j - 1], points[j]) : D2D1_POINT_2F{};
        D2D1_POINT_2F endTangent = hasEnd ? direction(points[k + 1], points[k + 2]) : D2D1_POINT_2F{};
        solveTangents(run, first, second, hasStart, startTangent, hasEnd, endTangent);
        for (size_t i = j; i <= k; ++i) {
            c1[i] = first[i - j];
            c2[i] = second[i - j];
            solved[i] = true;
        }
        j = k + 1;
    }

    std::vector<CurveSegment> result(m);
    for (size_t k = 0; k < m; ++k) {
        CurveSegment& s = result[k];
        s.p0 = points[k];
        s.p3 = points[k + 1];
        s.straight = flags[k] || !solved[k];
        if (!s.straight) {
            s.c1 = c1[k];
            s.c2 = c2[k];
        }
    }
    segmentCache = result;
    cacheKey = h;
    cacheValid = true;
    return result;
}

// Returns the bare anchors when there are no segments to sample. Since it goes through segments(),
// the polyline can include the preview point.
std::vector<D2D1_POINT_2F> PenCurve::flatten() {
    if (!curveMode) return anchors;
    std::vector<CurveSegment> segs = segments();
    if (segs.empty()) return anchors;
    std::vector<D2D1_POINT_2F> out{segs.front().p0};
    for (const CurveSegment& s : segs) {
        if (s.straight) {
            out.push_back(s.p3);
            continue;
        }
        // The control polygon is never shorter than the curve, so it serves as a cheap upper bound
        // on its length. One step is spent per 4 units within 8 to 64 steps: a polygon of 100
        // units gives 25.
        float hull = distance(s.c1, s.p0) + distance(s.c2, s.c1) + distance(s.p3, s.c2);
        int n = std::clamp(static_cast<int>(std::floor(hull * 0.25f)), 8, 64);
        // Starts at 1 because the segment's first point is already in the output from the previous
        // one.
        for (int i = 1; i <= n; ++i) out.push_back(bezierAt(s, static_cast<float>(i) / n));
    }
    return out;
}

D2D1_POINT_2F PenCurve::setPreview(float x, float y, bool straight, float dpi) {
    previewStraight = straight;
    D2D1_POINT_2F p = D2D1::Point2F(x, y);
    // Small pointer moves keep the old preview point, which leaves the cached curve valid and
    // stops jitter. The straight flag has already been updated, so toggling it works without
    // moving. The caller gets the point actually in use.
    if (hasPreview && distance(p, previewPoint) < 1.5f * dpi) return previewPoint;
    previewPoint = p;
    hasPreview = true;
    return p;
}

// Result kinds are 1 for the first anchor, 2 for the last, 4 for an interior anchor or an
// insertion point, and 3 for the line itself. Tests run from the most specific target to the
// least: the anchors lie on the chords, so testing the chords first would hide them.
AnchorHit PenCurve::hitAnchors(float x, float y, float dpi, bool dragging, bool allowInsert) const {
    AnchorHit hit;
    int n = static_cast<int>(anchors.size());
    if (n < 2) return hit;
    D2D1_POINT_2F p = D2D1::Point2F(x, y);
    float r = 6 * dpi;
    if (distance(p, anchors[0]) <= r) return {1, 0, -1};
    if (distance(p, anchors[n - 1]) <= r) return {2, n - 1, -1};
    for (int i = 1; i <= n - 2; ++i)
        if (distance(p, anchors[i]) <= r) return {4, i, -1};
    // Insertion is offered only up to four anchors, so a path grows to at most five this way. The
    // targets are chord midpoints, not points on the drawn curve.
    if (allowInsert && !dragging && std::max(n - 2, 0) < 3) {
        for (int i = 0; i <= n - 2; ++i) {
            D2D1_POINT_2F mid = D2D1::Point2F((anchors[i].x + anchors[i + 1].x) * 0.5f,
                                              (anchors[i].y + anchors[i + 1].y) * 0.5f);
            if (distance(p, mid) <= r) return {4, -1, i};
        }
    }
    for (int i = 0; i + 1 < n; ++i)
        if (distanceToSegment(p, anchors[i], anchors[i + 1]) <= 8 * dpi) return {3, -1, -1};
    return hit;
}

// Records the state that dragAnchor() replays. Drag kinds differ from hit kinds: interior anchors,
// hit kind 4, become drag kind 3, and the whole line, hit kind 3, becomes drag kind 4. Kind 0
// means nothing is dragged.
void PenCurve::beginAnchorDrag(const AnchorHit& hit, float x, float y) {
    int n = static_cast<int>(anchors.size());
    dragSnapshot = anchors;
    dragStart = D2D1::Point2F(x, y);
    dragIndex = hit.index;
    moveSingle = false;
    switch (hit.kind) {
    case 1:
        dragKind = 1;
        dragIndex = 0;
        // A free end moves alone; otherwise dragging it turns and scales the whole path about the
        // opposite end.
        moveSingle = startFree;
        break;
    case 2:
        dragKind = 2;
        dragIndex = n - 1;
        moveSingle = endFree;
        break;
    case 4:
        dragKind = 3;
        if (hit.insertIndex >= 0) {
            if (std::max(n - 2, 0) > 2) {
                dragKind = 0;
                return;
            }
            int i = std::min(hit.insertIndex, n - 2);
            anchors.insert(anchors.begin() + i + 1, D2D1::Point2F(x, y));
            if (anchors.size() > 5) anchors.resize(5);
            dragIndex = i + 1;
            // The snapshot must be retaken after the insertion, or the first dragAnchor() call
            // would restore the list without the new anchor.
            dragSnapshot = anchors;
        }
        moveSingle = true;
        break;
    case 3:
        dragKind = 4;
        break;
    default:
        dragKind = 0;
        break;
    }
}

// Starts from the snapshot on every call instead of the previous position, so rounding does not
// build up and returning the pointer restores the shape.
void PenCurve::dragAnchor(float x, float y) {
    if (dragKind == 0 || dragSnapshot.empty()) return;
    if (dragKind == 4) {
        float dx = x - dragStart.x, dy = y - dragStart.y;
        anchors = dragSnapshot;
        for (D2D1_POINT_2F& p : anchors) {
            p.x += dx;
            p.y += dy;
        }
        return;
    }
    anchors = dragSnapshot;
    int n = static_cast<int>(anchors.size());
    if (dragIndex < 0 || dragIndex >= n) return;
    D2D1_POINT_2F to = D2D1::Point2F(x, y);
    if (!moveSingle && dragKind != 3) {
        int pivot = dragKind == 1 ? n - 1 : 0;
        anchors = transformAnchorsAbout(dragSnapshot, pivot, dragSnapshot[dragIndex], to);
    }
    // Pins the dragged anchor to the pointer exactly, even where the transform limited the scale
    // or left the points unchanged.
    anchors[dragIndex] = to;
}

// Flips whether the end under the pointer moves alone; the next beginAnchorDrag() picks the
// setting up. Returns false, changing nothing, when neither end is hit.
bool PenCurve::toggleFreeEnd(float x, float y, float dpi) {
    AnchorHit hit = hitAnchors(x, y, dpi, false, false);
    if (hit.kind == 1) {
        startFree = !startFree;
        return true;
    }
    if (hit.kind == 2) {
        endFree = !endFree;
        return true;
    }
    return false;
}

void PenCurve::paintAnchorHandles(ID2D1DeviceContext* dc, float dpi, ID2D1Brush* white, ID2D1Brush* accent,
                                  ID2D1Brush* shadow, bool dragging, bool allowInsert) const {
    size_t n = anchors.size();
    if (!dc || n < 2) return;
    // Brushes may be null; the matching layer is then skipped, which also covers a failed creation
    // of the faint brushes below.
    auto handle = [&](D2D1_POINT_2F c, ID2D1Brush* shadowBrush, ID2D1Brush* fill) {
        if (shadowBrush) dc->FillEllipse(D2D1::Ellipse(c, 5 * dpi, 5 * dpi), shadowBrush);
        if (fill) dc->FillEllipse(D2D1::Ellipse(c, 4 * dpi, 4 * dpi), fill);
        if (white) dc->DrawEllipse(D2D1::Ellipse(c, 4 * dpi, 4 * dpi), white, 1.5f * dpi);
    };
    handle(anchors.front(), shadow, accent);
    handle(anchors.back(), shadow, accent);
    for (size_t i = 1; i + 1 < n; ++i) handle(anchors[i], shadow, accent);

    // The limit of four anchors matches the one in hitAnchors(), so midpoint handles show only
    // where an insertion can be hit.
    if (allowInsert && !dragging && n <= 4) {
        ComPtr<ID2D1SolidColorBrush> faintShadow, faintAccent;
        dc->CreateSolidColorBrush(D2D1::ColorF(0, 0, 0, 24 / 255.0f), &faintShadow);
        dc->CreateSolidColorBrush(D2D1::ColorF(0.2039f, 0.7804f, 0.3490f, 0.38f), &faintAccent);
        for (size_t i = 0; i + 1 < n; ++i) {
            D2D1_POINT_2F mid = D2D1::Point2F((anchors[i].x + anchors[i + 1].x) * 0.5f,
                                              (anchors[i].y + anchors[i + 1].y) * 0.5f);
            // hoverHandle encodes the midpoint of gap i as 1000 + i, keeping it apart from small
            // anchor numbers.
            bool hovered = hoverHandle == 1000 + static_cast<int>(i);
            handle(mid, hovered ? shadow : faintShadow.Get(), hovered ? accent : faintAccent.Get());
        }
    }
    if (startFree || endFree) {
        ComPtr<ID2D1SolidColorBrush> ring;
        dc->CreateSolidColorBrush(D2D1::ColorF(0.2039f, 0.7804f, 0.3490f, 140 / 255.0f), &ring);
        if (ring) {
            if (startFree) dc->DrawEllipse(D2D1::Ellipse(anchors.front(), 7 * dpi, 7 * dpi), ring.Get(), 2 * dpi);
            if (endFree) dc->DrawEllipse(D2D1::Ellipse(anchors.back(), 7 * dpi, 7 * dpi), ring.Get(), 2 * dpi);
        }
    }
}

// Rotates and scales the points about the pivot so that from is carried to to. With pivot (0,0),
// from (10,0) and to (0,20), the angle is 90 degrees and the scale 2, so (5,2) moves to (-4,10).
// An invalid pivot index returns the input unchanged.
std::vector<D2D1_POINT_2F> transformAnchorsAbout(const std::vector<D2D1_POINT_2F>& points, int pivotIndex,
                                                 D2D1_POINT_2F from, D2D1_POINT_2F to) {
    if (pivotIndex < 0 || pivotIndex >= static_cast<int>(points.size())) return points;
    D2D1_POINT_2F pivot = points[pivotIndex];
    D2D1_POINT_2F d0 = sub(from, pivot), d1 = sub(to, pivot);
    float l0 = length(d0);
    // With from on the pivot, neither angle nor scale is defined.
    if (l0 < 0.001f) return points;
    float angle = std::atan2(d1.y, d1.x) - std::atan2(d0.y, d0.x);
    // The lower limit of 0.05 keeps the path from collapsing to a point when the end is dragged
    // onto the pivot.
    float scale = std::max(std::max(length(d1), 0.001f) / l0, 0.05f);
    float c = std::cos(angle) * scale, s = std::sin(angle) * scale;
    std::vector<D2D1_POINT_2F> out = points;
    for (size_t i = 0; i < out.size(); ++i) {
        if (static_cast<int>(i) == pivotIndex) continue;
        D2D1_POINT_2F v = sub(points[i], pivot);
        out[i] = D2D1::Point2F(pivot.x + c * v.x - s * v.y, pivot.y + s * v.x + c * v.y);
    }
    return out;
}

static double bezierCoord(double p0, double c1, double c2, double p3, float t) {
    double u = 1.0 - t;
    return u * u * u * p0 + 3 * u * u * t * c1 + 3 * u * t * t * c2 + static_cast<double>(t) * t * t * p3;
}

// Uses the control points whatever s.straight says, and segments() fills those in for curved
// segments only.
double bezierXAt(const CurveSegment& s, float t) {
    return bezierCoord(s.p0.x, s.c1.x, s.c2.x, s.p3.x, t);
}

double bezierYAt(const CurveSegment& s, float t) {
    return bezierCoord(s.p0.y, s.c1.y, s.c2.y, s.p3.y, t);
}

// Signed curvature, the cross product of the first and second derivatives over speed cubed; the
// sign tells which way the curve turns.
double bezierCurvatureAt(const CurveSegment& s, float t) {
    if (s.straight) return 0;
    double u = 1.0 - t, tt = t;
    auto d1 = [&](double p0, double c1, double c2, double p3) {
        return 3 * (u * u * (c1 - p0) + 2 * u * tt * (c2 - c1) + tt * tt * (p3 - c2));
    };
    auto d2 = [&](double p0, double c1, double c2, double p3) {
        return 6 * ((c2 - 2 * c1 + p0) * u + (p3 - 2 * c2 + c1) * tt);
    };
    double dx = d1(s.p0.x, s.c1.x, s.c2.x, s.p3.x), dy = d1(s.p0.y, s.c1.y, s.c2.y, s.p3.y);
    double ddx = d2(s.p0.x, s.c1.x, s.c2.x, s.p3.x), ddy = d2(s.p0.y, s.c1.y, s.c2.y, s.p3.y);
    double speed = std::hypot(dx, dy);
    // Where the speed vanishes, as with coincident points, the quotient is undefined and 0 is
    // returned.
    if (speed < 1e-9) return 0;
    return (dx * ddy - dy * ddx) / (speed * speed * speed);
}

float distanceToSegment(D2D1_POINT_2F p, D2D1_POINT_2F a, D2D1_POINT_2F b) {
    D2D1_POINT_2F ab = sub(b, a), ap = sub(p, a);
    float len2 = ab.x * ab.x + ab.y * ab.y;
    // t is the projection of p along the segment, clamped so that points beyond an end measure to
    // that end. A zero-length segment uses a itself.
    float t = len2 == 0 ? 0 : (ap.x * ab.x + ap.y * ab.y) / len2;
    t = std::clamp(t, 0.0f, 1.0f);
    return distance(p, D2D1::Point2F(a.x + t * ab.x, a.y + t * ab.y));
}
