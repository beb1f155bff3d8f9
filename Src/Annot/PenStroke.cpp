/*
 * Turns pointer positions into filled Direct2D figures along two separate paths that share the
 * vector helpers and the final closed figure. A pen stroke is smoothed, thinned, given a width
 * profile, resampled into directed samples and then walked along both sides. The fading trail
 * keeps its own timestamped points, drops expired ones as input arrives and derives its outline
 * from the points' ages at each paint. Both outlines are one loop: along one side, round the end
 * cap, back along the other side and round the start cap.
 */
#include "Annot/PenStroke.h"

#include <algorithm>
#include <cmath>

using Microsoft::WRL::ComPtr;

namespace {

constexpr float kPi = 3.14159265358979f;

D2D1_POINT_2F add(D2D1_POINT_2F a, D2D1_POINT_2F b) {
    return D2D1::Point2F(a.x + b.x, a.y + b.y);
}

D2D1_POINT_2F sub(D2D1_POINT_2F a, D2D1_POINT_2F b) {
    return D2D1::Point2F(a.x - b.x, a.y - b.y);
}

D2D1_POINT_2F mul(D2D1_POINT_2F a, float k) {
    return D2D1::Point2F(a.x * k, a.y * k);
}

float dot(D2D1_POINT_2F a, D2D1_POINT_2F b) {
    return a.x * b.x + a.y * b.y;
}

float len(D2D1_POINT_2F v) {
    return std::hypot(v.x, v.y);
}

D2D1_POINT_2F mid(D2D1_POINT_2F a, D2D1_POINT_2F b) {
    return D2D1::Point2F((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
}

float clampf(float v, float lo, float hi) {
    return std::max(lo, std::min(v, hi));
}

// Half-width of a profile value under the taper.
float halfWidth(float profile, float taper, float radius) {
    // A taper of 0 gives t = 0.5 whatever the profile, hence a constant sin(pi / 4) * radius. With
    // taper 0.72, profile 1 gives t = 0.86 and about 0.98 * radius, while 0.06 gives t = 0.18 and
    // about 0.28 * radius.
    float t = clampf(0.5f - (0.5f - profile) * taper, 0, 1);
    return std::max(std::sin(t * kPi / 2) * radius, 0.01f);
}

// Widths of the soft pen along the thinned points.
std::vector<float> softWidths(const std::vector<TimedPoint>& q, bool speedTerm) {
    size_t m = q.size();
    std::vector<float> w(m);
    if (m == 0) return w;
    w[0] = 0.88f;
    for (size_t i = 1; i < m; ++i) {
        D2D1_POINT_2F step = D2D1::Point2F(q[i].x - q[i - 1].x, q[i].y - q[i - 1].y);
        float d = len(step), prev = w[i - 1], h;
        if (speedTerm) {
            float dt = static_cast<float>(q[i].t - q[i - 1].t);
            // Stamps that are equal or run backwards count as 0.45 ms, which avoids a division by
            // zero.
            if (dt < 1) dt = 0.45f;
            float v = d / dt;
            // Speed in pixels per millisecond thins the line: 0 gives 1, 0.35 gives 0.92 / e +
            // 0.08, about 0.42, and very fast steps approach 0.08.
            h = std::max(std::min(std::exp(-std::max(v, 0.0f) / 0.35f) * 0.92f + 0.08f, 1.0f), 0.06f);
        } else {
            // Without times the step length stands in for speed. Steps of 4 pixels or more give s
            // = 1 and pull the width towards 0: from 0.88 to 0.88 * (1 - 0.73), about 0.24.
            float s = std::min(0.25f * d, 1.0f);
            h = std::max(std::min(prev + (1 - s - prev) * (0.45f * s + 0.28f), 1.0f), 0.05f);
        }
        if (i >= 2) {
            D2D1_POINT_2F u = D2D1::Point2F(q[i - 1].x - q[i - 2].x, q[i - 1].y - q[i - 2].y);
            float term = 0;
            // Turning adds width: c is 0 straight on, 0.5 at a right angle and 1 at a reversal, so
            // term is 0, 0.105 or 0.42. Steps near zero have no usable direction and would divide
            // by zero.
            if (len(u) >= 0.001f && d >= 0.001f) {
                float c = std::max(std::min(1 - dot(step, u) / (d * len(u)), 2.0f), 0.0f) * 0.5f;
                term = 0.42f * c * c;
            }
            h = std::min(h + term, 1.0f);
        }
        w[i] = std::max(std::min(prev * 0.45f + h * 0.55f, 1.0f), 0.06f);
    }
    if (m >= 3) {
        // Both passes work in place, each value reading a neighbour that is already smoothed. The
        // backward pass offsets part of the forward lag and also adjusts w[0], which the first
        // pass leaves alone.
        for (size_t i = 1; i < m; ++i) w[i] = 0.78f * w[i - 1] + 0.22f * w[i];
        for (size_t i = m - 1; i-- > 0;) w[i] = 0.22f * w[i + 1] + 0.78f * w[i];
    }
    return w;
}

}  // namespace

D2D1_POINT_2F unitVector(D2D1_POINT_2F v) {
    double l = std::hypot(static_cast<double>(v.x), static_cast<double>(v.y));
    // A zero vector has no direction; (1, 0) keeps NaN out of the outline.
    if (l < 1e-12) return D2D1::Point2F(1, 0);
    return D2D1::Point2F(static_cast<float>(v.x / l), static_cast<float>(v.y / l));
}

D2D1_POINT_2F rotatePoint(D2D1_POINT_2F p, D2D1_POINT_2F c, float angle) {
    float cs = std::cos(angle), sn = std::sin(angle);
    float dx = p.x - c.x, dy = p.y - c.y;
    return D2D1::Point2F(c.x + dx * cs - dy * sn, c.y + dx * sn + dy * cs);
}

// Each point goes only part of the way from the previous smoothed point to its raw position:
// factor 0.42 gives alpha 0.58, so after x = 0 a raw 10 becomes 5.8. Copying the whole point first
// preserves the time of a TimedPoint.
template <typename P>
static std::vector<P> smoothList(const std::vector<P>& list, float factor) {
    if (list.size() < 2 || factor <= 0) return list;
    float alpha = std::max(std::min(1 - factor, 0.95f), 0.05f);
    std::vector<P> out;
    out.reserve(list.size());
    out.push_back(list[0]);
    for (size_t i = 1; i < list.size(); ++i) {
        P p = list[i];
        const P& s = out.back();
        p.x = s.x + (p.x - s.x) * alpha;
        p.y = s.y + (p.y - s.y) * alpha;
        out.push_back(p);
    }
    // The filter lags behind the input, so the last raw point is put back to end the stroke where
    // the pointer did.
    out.back() = list.back();
    return out;
}

std::vector<TimedPoint> smoothTimedPoints(const std::vector<TimedPoint>& points, float factor) {
    return smoothList(points, factor);
}

std::vector<D2D1_POINT_2F> smoothPoints(const std::vector<D2D1_POINT_2F>& points, float factor) {
    return smoothList(points, factor);
}

// Time counts too, so thinList keeps a final point at the same place with another time. Later
// stages must therefore accept steps of zero length.
static bool samePoint(const TimedPoint& a, const TimedPoint& b) {
    return a.x == b.x && a.y == b.y && a.t == b.t;
}

static bool samePoint(const D2D1_POINT_2F& a, const D2D1_POINT_2F& b) {
    return a.x == b.x && a.y == b.y;
}

// Distance is measured from the last kept point, so slow movement adds up until it reaches
// minDist. The final point is exempt, so the last gap may be shorter.
template <typename P>
static std::vector<P> thinList(const std::vector<P>& list, float minDist) {
    std::vector<P> out;
    if (list.empty()) return out;
    out.reserve(list.size());
    out.push_back(list[0]);
    for (size_t i = 1; i + 1 < list.size(); ++i)
        if (std::hypot(list[i].x - out.back().x, list[i].y - out.back().y) >= minDist) out.push_back(list[i]);
    if (!samePoint(out.back(), list.back())) out.push_back(list.back());
    return out;
}

std::vector<TimedPoint> thinTimedPoints(const std::vector<TimedPoint>& points, float minDist) {
    return thinList(points, minDist);
}

std::vector<D2D1_POINT_2F> thinPoints(const std::vector<D2D1_POINT_2F>& points, float minDist) {
    return thinList(points, minDist);
}

std::vector<StrokeSample> buildStrokeSamples(std::vector<D2D1_POINT_2F> p, std::vector<float> w, float radius) {
    std::vector<StrokeSample> samples;
    if (p.empty()) return samples;
    if (w.empty()) w.push_back(0.5f);
    // Two points are split at the quarter points, which gives the loop below interior points to
    // work on. Only the start takes w0.
    if (p.size() == 2) {
        D2D1_POINT_2F a = p[0], d = sub(p[1], p[0]);
        float w0 = w[0], w1 = w.size() >= 2 ? w[1] : 0.5f;
        p = {a, add(a, mul(d, 0.25f)), add(a, mul(d, 0.5f)), add(a, mul(d, 0.75f)), p[1]};
        w = {w0, w1, w1, w1, w1};
    } else if (p.size() == 1) {
        // A single click becomes a step of (1, 1), so there is a direction to build the caps of a
        // dot from.
        p.push_back(add(p[0], D2D1::Point2F(1, 1)));
        w.push_back(w[0]);
    }
    samples.reserve(p.size());
    samples.push_back({p[0].x, p[0].y, 1, 1, w[0], 0, 0});
    D2D1_POINT_2F prev = p[0];
    float run = 0, wRun = w[0];
    bool started = false;
    size_t last = p.size() - 1;
    for (size_t i = 1; i <= last; ++i) {
        D2D1_POINT_2F q = p[i];
        // Interior points move 38.8 % of the way from the last kept sample, a second smoothing
        // after smoothList. The last point is taken as it is, so the stroke reaches its end.
        if (i != last) q = add(prev, mul(sub(q, prev), 0.388f));
        if (q.x == prev.x && q.y == prev.y) continue;
        float segment = len(sub(q, prev));
        run += segment;
        if (!started && i != last) {
            // Until run reaches radius nothing is kept and prev stays on the first point, so
            // jitter at the start does not set the direction. The last point skips this test,
            // which gives a short stroke its end sample.
            if (run < radius) continue;
            started = true;
        }
        float wi = i < w.size() ? w[i] : w.back();
        wRun = wi * 0.5f + wRun * 0.5f;
        D2D1_POINT_2F dir = unitVector(sub(prev, q));
        samples.push_back({q.x, q.y, dir.x, dir.y, wRun, segment, run});
        prev = q;
    }
    if (samples.size() >= 2) {
        // The first sample has no predecessor, so it takes the second one's direction in place of
        // its placeholder.
        samples[0].dirX = samples[1].dirX;
        samples[0].dirY = samples[1].dirY;
    }
    return samples;
}

std::vector<D2D1_POINT_2F> buildStrokeOutline(const std::vector<StrokeSample>& s, float radius, float taper) {
    std::vector<D2D1_POINT_2F> outline;
    if (s.empty() || radius <= 0) return outline;
    size_t n = s.size();
    float total = s.back().run;
    float minSpacing = (0.78f * radius) * (0.78f * radius);
    std::vector<D2D1_POINT_2F> sideA, sideB;
    sideA.reserve(n + 8);
    sideB.reserve(n + 8);
    D2D1_POINT_2F lastA = D2D1::Point2F(s[0].x, s[0].y), lastB = lastA;
    D2D1_POINT_2F prevDir = D2D1::Point2F(s[0].dirX, s[0].dirY);
    bool hasPrevG = false, joined = false;
    float prevG = 0;
    for (size_t i = 0; i < n; ++i) {
        const StrokeSample& k = s[i];
        bool isLast = i == n - 1;
        // Samples within 3 pixels of run from the end are left out, except the last. That one is
        // never skipped, so both sides hold at least one point, as sideB.front() below requires.
        if (!isLast && total - k.run < 3) continue;
        float g = halfWidth(k.width, taper, radius);
        if (hasPrevG) g = prevG + (g - prevG) * 0.22f;
        prevG = g;
        hasPrevG = true;
        D2D1_POINT_2F c = D2D1::Point2F(k.x, k.y), dir = D2D1::Point2F(k.dirX, k.dirY);
        D2D1_POINT_2F normal = D2D1::Point2F(-dir.y * g, dir.x * g);
        if (isLast) {
            sideA.push_back(add(c, normal));
            sideB.push_back(sub(c, normal));
            break;
        }
        D2D1_POINT_2F next = D2D1::Point2F(s[i + 1].dirX, s[i + 1].dirY);
        // A dot product below -0.35 is a turn of more than about 110 degrees. After a look-ahead
        // join prevDir still holds the old direction, and joined stops the next sample from
        // joining the same turn again.
        bool lookBehind = dot(prevDir, dir) < -0.35f && !joined;
        bool lookAhead = dot(next, dir) < -0.35f;
        if (lookBehind || lookAhead) {
            D2D1_POINT_2F nA = D2D1::Point2F(-prevDir.y * g, prevDir.x * g);
            // Seven points in steps of 30 degrees take each side half way round the centre, in
            // opposite directions. Each ends where the other began, because left and right swap
            // when the path doubles back.
            for (int j = 0; j <= 6; ++j) {
                sideA.push_back(rotatePoint(add(c, nA), c, j * kPi / 6));
                sideB.push_back(rotatePoint(sub(c, nA), c, -j * kPi / 6));
            }
            lastA = sideA.back();
            lastB = sideB.back();
            if (lookAhead) joined = true;
        } else {
            joined = false;
            float cosTurn = dot(next, dir);
            // Straight on, cosTurn is 1 and d equals dir; at a right angle it is 0 and d equals
            // next.
            D2D1_POINT_2F d = unitVector(add(next, mul(sub(dir, next), cosTurn)));
            D2D1_POINT_2F off = D2D1::Point2F(-d.y * g, d.x * g);
            D2D1_POINT_2F a = add(c, off), b = sub(c, off);
            auto spaced = [minSpacing](D2D1_POINT_2F p, D2D1_POINT_2F q) {
                float dx = p.x - q.x, dy = p.y - q.y;
                return dx * dx + dy * dy > minSpacing;
            };
            // The sides are thinned separately, since points crowd on the inside of a bend and
            // spread on the outside.
            if (i < 2 || spaced(a, lastA)) {
                sideA.push_back(a);
                lastA = a;
            }
            if (i < 2 || spaced(b, lastB)) {
                sideB.push_back(b);
                lastB = b;
            }
            prevDir = dir;
        }
    }
    outline.reserve(sideA.size() + sideB.size() + 48);
    outline.insert(outline.end(), sideA.begin(), sideA.end());
    const StrokeSample& e = s.back();
    D2D1_POINT_2F endCentre = D2D1::Point2F(e.x, e.y);
    float gEnd = halfWidth(e.width, taper, radius);
    D2D1_POINT_2F endPoint = add(endCentre, D2D1::Point2F(-e.dirY * gEnd, e.dirX * gEnd));
    // Fifteen steps of 3 * pi / 32 reach about 253 degrees, past the half turn, so the cap
    // overlaps the returning side.
    for (int k = 1; k <= 15; ++k) outline.push_back(rotatePoint(endPoint, endCentre, k * 3 * kPi / 32));
    outline.insert(outline.end(), sideB.rbegin(), sideB.rend());
    D2D1_POINT_2F startCentre = D2D1::Point2F(s[0].x, s[0].y);
    for (int k = 1; k <= 8; ++k) outline.push_back(rotatePoint(sideB.front(), startCentre, k * kPi / 8));
    return outline;
}

ComPtr<ID2D1PathGeometry> smoothClosedFigure(ID2D1Factory* factory, const std::vector<D2D1_POINT_2F>& o) {
    if (!factory || o.size() < 2) return nullptr;
    ComPtr<ID2D1PathGeometry> geometry;
    ComPtr<ID2D1GeometrySink> sink;
    if (FAILED(factory->CreatePathGeometry(&geometry)) || FAILED(geometry->Open(&sink))) return nullptr;
    // Outlines can overlap themselves at joins, caps and crossings; alternate filling would leave
    // holes there.
    sink->SetFillMode(D2D1_FILL_MODE_WINDING);
    // The modulo makes the last curve end at this same midpoint, so the figure closes without a
    // gap. Neighbouring curves share a tangent at each midpoint, which avoids corners.
    sink->BeginFigure(mid(o.back(), o.front()), D2D1_FIGURE_BEGIN_FILLED);
    for (size_t i = 0; i < o.size(); ++i)
        sink->AddQuadraticBezier(D2D1::QuadraticBezierSegment(o[i], mid(o[i], o[(i + 1) % o.size()])));
    sink->EndFigure(D2D1_FIGURE_END_CLOSED);
    if (FAILED(sink->Close())) return nullptr;
    return geometry;
}

ComPtr<ID2D1PathGeometry> buildPenStrokeGeometry(ID2D1Factory* factory, const std::vector<D2D1_POINT_2F>& points,
                                                 float width, bool dynamicWidth, const std::vector<int64_t>& times) {
    size_t n = points.size();
    if (!factory || n == 0) return nullptr;
    // Cancels the sin(pi / 4) that halfWidth applies at taper 0: width 10 gives radius 7.07 and
    // half-width 5.
    float radius = std::max(width, 1.0f) / (2 * std::sin(kPi / 4));
    std::vector<D2D1_POINT_2F> kept;
    std::vector<float> widths;
    float taper;
    if (dynamicWidth) {
        // Times count only when there is one per point. Otherwise the stamps are made up, 16
        // apart, and softWidths goes by step length instead of speed.
        bool timed = times.size() == n;
        std::vector<TimedPoint> input(n);
        for (size_t i = 0; i < n; ++i)
            input[i] = {points[i].x, points[i].y, timed ? times[i] : static_cast<int64_t>(16 * i)};
        std::vector<TimedPoint> q =
            thinTimedPoints(smoothTimedPoints(input, 0.42f), std::max(0.12f * radius, 1.2f));
        widths = softWidths(q, timed);
        kept.reserve(q.size());
        for (const TimedPoint& p : q) kept.push_back(D2D1::Point2F(p.x, p.y));
        taper = 0.72f;
    } else {
        kept = thinPoints(smoothPoints(points, 0.62f), std::max(0.18f * radius, 1.6f));
        widths.assign(kept.size(), 0.5f);
        taper = 0;
    }
    std::vector<D2D1_POINT_2F> outline =
        buildStrokeOutline(buildStrokeSamples(std::move(kept), std::move(widths), radius), radius, taper);
    if (outline.size() < 2) return nullptr;
    return smoothClosedFigure(factory, outline);
}

void TimedTrail::add(float x, float y, int64_t now) {
    int64_t life = std::max<int64_t>(lifetime, 1);
    // The loop spares the newest point; the check after it clears the trail if that one has
    // expired too. A new trail then starts at the raw position instead of being pulled towards an
    // old one.
    size_t drop = 0;
    while (points.size() - drop > 1 && now - points[drop].t >= life) ++drop;
    points.erase(points.begin(), points.begin() + drop);
    if (!points.empty() && now - points.back().t >= life) points.clear();
    // Compared with the raw input because stored points are smoothed. Expiry runs first, so
    // repeated input from a resting pointer still removes old points.
    if (hasLast && x == lastX && y == lastY) return;
    lastX = x;
    lastY = y;
    hasLast = true;
    if (!points.empty()) {
        x = points.back().x + (x - points.back().x) * 0.6f;
        y = points.back().y + (y - points.back().y) * 0.6f;
    }
    if (points.size() >= 512) points.erase(points.begin());
    points.push_back({x, y, now});
}

bool TimedTrail::isAlive(int64_t now) const {
    return points.size() >= 2 && now - points.back().t < std::max<int64_t>(lifetime, 1);
}

std::vector<D2D1_POINT_2F> timedTrailOutline(const TimedTrail& trail, uint64_t now) {
    struct Sample {
        float x, y, r;
    };
    std::vector<D2D1_POINT_2F> outline;
    size_t n = trail.points.size();
    if (n < 2) return outline;
    int64_t life = std::max<int64_t>(trail.lifetime, 1);
    // Rounds n / 160 up: 512 points give step 4 and 128 samples, and the newest point is added
    // afterwards because 511 is not a multiple of 4.
    size_t step = std::max<size_t>((n + 159) / 160, 1);
    std::vector<Sample> s;
    auto sampleOf = [&](const TrailPoint& p) {
        // The clamp also covers points stamped later than now. With the square, a point at half
        // its lifetime still has 0.75 of its full radius.
        int64_t age = std::clamp<int64_t>(static_cast<int64_t>(now) - p.t, 0, life);
        float a = static_cast<float>(age) / static_cast<float>(life);
        return Sample{p.x, p.y, (1 - a * a) * std::max(trail.width, 1.0f) * 0.5f};
    };
    for (size_t i = 0; i < n; i += step) s.push_back(sampleOf(trail.points[i]));
    if ((n - 1) % step != 0) s.push_back(sampleOf(trail.points[n - 1]));
    size_t lead = 0;
    while (lead + 1 < s.size() && s[lead].r < 0.2f) ++lead;
    s.erase(s.begin(), s.begin() + lead);
    size_t m = s.size();
    if (m < 3) return outline;
    // The filter reads from this copy so that smoothed neighbours do not feed into the next
    // sample. Both end samples keep their positions.
    std::vector<Sample> raw = s;
    for (size_t i = 1; i + 1 < m; ++i) {
        s[i].x = 0.25f * raw[i - 1].x + 0.5f * raw[i].x + 0.25f * raw[i + 1].x;
        s[i].y = 0.25f * raw[i - 1].y + 0.5f * raw[i].y + 0.25f * raw[i + 1].y;
    }
    auto tangent = [](const Sample& from, const Sample& to) {
        float dx = to.x - from.x, dy = to.y - from.y, l = std::hypot(dx, dy);
        return l < 1e-4f ? D2D1::Point2F(1, 0) : D2D1::Point2F(dx / l, dy / l);
    };
    std::vector<D2D1_POINT_2F> sideA(m), sideB(m);
    for (size_t i = 0; i < m; ++i) {
        // At the ends the clamped indices give a one-sided difference, the same tangent the caps
        // use, so caps and sides meet.
        D2D1_POINT_2F t = tangent(s[i > 0 ? i - 1 : 0], s[std::min(i + 1, m - 1)]);
        float r = std::max(s[i].r, 0.01f);
        sideA[i] = D2D1::Point2F(s[i].x + r * t.y, s[i].y - r * t.x);
        sideB[i] = D2D1::Point2F(s[i].x - r * t.y, s[i].y + r * t.x);
    }
    outline.reserve(2 * m + 14);
    outline.insert(outline.end(), sideA.begin(), sideA.end());
    {
        const Sample& e = s[m - 1];
        D2D1_POINT_2F t = tangent(s[m - 2], e);
        float r = std::max(e.r, 0.01f);
        // Angles 0 and pi would repeat the end points of sideA and sideB, so only the seven
        // between are added; k = 4 lies straight ahead along t.
        for (int k = 1; k <= 7; ++k) {
            float th = k * kPi / 8, sn = std::sin(th), cs = std::cos(th);
            outline.push_back(D2D1::Point2F(e.x + r * (sn * t.x + cs * t.y), e.y + r * (sn * t.y - cs * t.x)));
        }
    }
    outline.insert(outline.end(), sideB.rbegin(), sideB.rend());
    {
        const Sample& b = s[0];
        D2D1_POINT_2F t = tangent(b, s[1]);
        float r = std::max(b.r, 0.01f);
        // The same sweep from sideB back to sideA, with k = 4 lying behind the oldest sample.
        for (int k = 1; k <= 7; ++k) {
            float th = k * kPi / 8, sn = std::sin(th), cs = std::cos(th);
            outline.push_back(D2D1::Point2F(b.x + r * (-cs * t.y - sn * t.x), b.y + r * (cs * t.x - sn * t.y)));
        }
    }
    return outline;
}

void paintTimedTrail(ID2D1DeviceContext* dc, ID2D1Brush* brush, const TimedTrail& trail, uint64_t now) {
    if (!dc || !brush || trail.points.size() < 2) return;
    std::vector<D2D1_POINT_2F> outline = timedTrailOutline(trail, now);
    if (outline.size() < 3) return;
    ComPtr<ID2D1Factory> factory;
    // Direct2D draws only geometry from the context's own factory, so the factory is taken from
    // dc.
    dc->GetFactory(&factory);
    if (!factory) return;
    ComPtr<ID2D1PathGeometry> figure = smoothClosedFigure(factory.Get(), outline);
    if (figure) dc->FillGeometry(figure.Get(), brush);
}
