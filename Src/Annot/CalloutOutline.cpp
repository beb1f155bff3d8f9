// The outlines that a text shape draws around and behind its text: the bubble callout (a rounded box with a
// pointed tail), the burst callout (a spiky template scaled into the box, wobbled per shape), their stroke
// style and hit tests, and the glyph outlines of the text layout.
#include <algorithm>
#include <cmath>

#include "Annot/AnnotDevice.h"
#include "Annot/AnnotHost.h"
#include "Annot/Geometry.h"
#include "Annot/ShapeBox.h"
#include "Annot/ShapeText.h"
#include "Annot/TextOutline.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr float kPi = 3.14159265358979f;
// Size of the design space in which the burst template is drawn; mapBurst divides by it to stretch
// the template over a box.
constexpr float kBurstWidth = 637, kBurstHeight = 521;
constexpr int kBubbleSteps = 480;
constexpr int kBezierSteps = 16;  // line segments per burst segment when flattened

struct Pt {
    float x, y;
};
Pt operator+(Pt a, Pt b) { return {a.x + b.x, a.y + b.y}; }
Pt operator-(Pt a, Pt b) { return {a.x - b.x, a.y - b.y}; }
Pt operator*(Pt a, float k) { return {a.x * k, a.y * k}; }
float length(Pt a) { return std::hypot(a.x, a.y); }

const Pt kBurstStart{182.424f, 1.334f};
// Control 1, control 2 and end of the 16 cubic segments; odd segments end at the spike tips.
const Pt kBurst[16][3] = {
    {{182.424f, 1.334f}, {181.681f, 71.072f}, {152.281f, 123.086f}},
    {{122.880f, 175.100f}, {1.567f, 163.536f}, {1.567f, 163.536f}},
    {{1.567f, 163.536f}, {66.912f, 196.215f}, {70.179f, 251.479f}},
    {{73.445f, 306.744f}, {15.953f, 346.667f}, {15.953f, 346.667f}},
    {{15.953f, 346.667f}, {109.368f, 322.828f}, {142.035f, 371.591f}},
    {{174.702f, 420.354f}, {152.281f, 504.534f}, {152.281f, 504.534f}},
    {{152.281f, 504.534f}, {223.332f, 424.424f}, {318.067f, 437.428f}},
    {{412.801f, 450.431f}, {438.638f, 519.334f}, {438.638f, 519.334f}},
    {{438.638f, 519.334f}, {425.335f, 429.836f}, {477.423f, 399.796f}},
    {{529.512f, 369.755f}, {605.794f, 389.834f}, {605.794f, 389.834f}},
    {{605.794f, 389.834f}, {549.408f, 321.063f}, {552.675f, 262.548f}},
    {{555.942f, 204.032f}, {634.567f, 163.536f}, {634.567f, 163.536f}},
    {{634.567f, 163.536f}, {556.908f, 179.790f}, {501.374f, 134.278f}},
    {{445.840f, 88.766f}, {468.781f, 1.334f}, {468.781f, 1.334f}},
    {{468.781f, 1.334f}, {441.361f, 68.162f}, {333.560f, 87.667f}},
    {{225.758f, 107.172f}, {182.424f, 1.334f}, {182.424f, 1.334f}},
};

// The burst's 16 segments in design units: wobbled by the jitter, the spike tips rounded.
void burstSegments(const std::vector<float>& jitter, Pt out[16][3]) {
    // Starts from the plain template, which stays in place, apart from the tip rounding below,
    // unless there are exactly 32 jitter values, two for each segment.
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 3; ++k) out[i][k] = kBurst[i][k];
    auto startOf = [](int i) { return i == 0 ? kBurstStart : kBurst[i - 1][2]; };
    if (jitter.size() == 32) {
        for (int i = 0; i < 16; ++i) {
            Pt s = startOf(i), e = kBurst[i][2], m = (s + e) * 0.5f;
            float f = 1 + 0.12f * jitter[2 * i];
            // The first jitter value scales both controls about the chord's midpoint, so 1 gives a
            // factor of 1.12 and a deeper bend, and -1 gives 0.88. The segment's end points never
            // move, so neighbouring segments still meet.
            Pt c1 = m + (kBurst[i][0] - m) * f, c2 = m + (kBurst[i][1] - m) * f;
            float len = length(e - s);
            if (len > 0.001f) {
                // The second jitter value shifts both controls along the chord's unit normal, by 3
                // design units for a value of 1. The length check above keeps a chord of almost no
                // length from being divided by.
                Pt n{-(e.y - s.y) / len, (e.x - s.x) / len};
                c1 = c1 + n * (3 * jitter[2 * i + 1]);
                c2 = c2 + n * (3 * jitter[2 * i + 1]);
            }
            out[i][0] = c1;
            out[i][1] = c2;
        }
    }
    // Rounds the tips at the ends of the odd segments. It replaces the control before and the
    // control after each tip, so it must come after the jitter, which would otherwise overwrite
    // it. The directions come from the template, not from the wobbled controls. For k = 15 the
    // following segment wraps round to 0.
    for (int k = 1; k < 16; k += 2) {
        Pt t = kBurst[k][2], p = kBurst[k - 1][2], n = kBurst[(k + 1) % 16][2];
        Pt u = p - t, q = n - t;
        if (length(u) < 0.001f || length(q) < 0.001f) continue;
        Pt b = u + q;
        float bl = length(b);
        // The sum of the two edge vectors points from the tip back into the spike; if they cancel
        // out, a fixed direction avoids dividing by zero.
        b = bl > 1e-5f ? b * (1 / bl) : Pt{1, 0};
        auto turned = [&](float a) { return Pt{b.x * std::cos(a) - b.y * std::sin(a), b.x * std::sin(a) + b.y * std::cos(a)}; };
        // The two new handles lie 22.5 degrees to either side of that direction, so they open 45
        // degrees at the tip. Their length is 0.26 of the shorter edge.
        Pt plus = turned(kPi / 8), minus = turned(-kPi / 8);
        float d = 0.26f * std::min(length(u), length(q));
        auto dot = [](Pt a, Pt c) { return a.x * c.x + a.y * c.y; };
        // The handle nearer the incoming edge goes to the incoming segment and the other to the
        // outgoing one; swapped, the curve would cross itself at the tip.
        bool plusTowardsU = dot(plus, u) > dot(minus, u);
        Pt towardsU = plusTowardsU ? plus : minus, other = plusTowardsU ? minus : plus;
        out[k][1] = t + towardsU * d;
        out[(k + 1) % 16][0] = t + other * d;
    }
}

D2D1_POINT_2F mapBurst(const D2D1_RECT_F& box, Pt p) {
    // Both axes scale separately, so the burst fills a box of any proportions; design point
    // (318.5, 260.5) lands in the box's centre.
    float sx = (box.right - box.left) / kBurstWidth, sy = (box.bottom - box.top) / kBurstHeight;
    return D2D1::Point2F(box.left + p.x * sx, box.top + p.y * sy);
}

// The rounded box of a bubble without its tail, as a polyline and as a figure.
float bubbleRadius(const D2D1_RECT_F& box, float cornerRadius) {
    float w = box.right - box.left, h = box.bottom - box.top;
    // Keeps the radius between 0 and half the shorter side: a 100 by 40 box with a corner radius
    // of 30 gets 20.
    return std::max(0.0f, std::min(std::min(w, h) / 2, cornerRadius));
}

}  // namespace

ComPtr<ID2D1PathGeometry> ShapeText::calloutGeometry() {
    // The burst wins if both flags are set; a text shape with neither gets no outline.
    if (burst) return burstGeometry();
    if (bubble) return bubbleGeometry();
    return nullptr;
}

std::vector<D2D1_POINT_2F> ShapeText::bubbleOutline() {
    std::vector<D2D1_POINT_2F> out;
    float w = box.right - box.left, h = box.bottom - box.top;
    if (w < 1 || h < 1) return out;
    float r = bubbleRadius(box, cornerRadius);
    const float radii[4] = {r, r, r, r};
    // A tail tip strictly inside the box has nothing to point out of, so the plain rounded box is
    // returned.
    bool tipInside = box.left < tailX && tailX < box.right && box.top < tailY && tailY < box.bottom;
    // rectFormOutline is given the radius as a percentage of the largest possible one, hence the
    // division; the tiny lower bound keeps it from dividing by zero.
    auto plainBox = [&] { return rectFormOutline(box, RectForm::Rounded, 4, r / std::max(RoundBox::maxRadius(box), 1e-6f) * 100); };
    if (tipInside) return plainBox();
    float m = std::min(w, h);
    // Half the width of the tail's base is 9% of the shorter side but at least 8 scaled units, and
    // never above 30% of that side. With a dpi() of 1, a side of 100 gives 9, while a side of 20
    // asks for 8 and is held to 6.
    float baseHalf = std::min(0.3f * m, std::max(0.09f * m, 8 * dpi()));
    D2D1_POINT_2F c = D2D1::Point2F((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    float vx = tailX - c.x, vy = tailY - c.y;
    if (std::fabs(vx) < 1e-4f && std::fabs(vy) < 1e-4f) vx = 0, vy = 1;
    float a = std::atan2(vy, vx);
    D2D1_POINT_2F p0;
    if (!LinkGeom::edgeOnRect(w / 2, h / 2, radii, a, &p0)) return plainBox();
    // Turns the half width into an angle seen from the centre: 9 at an edge distance of 50 is
    // about 0.18 radians, or 10 degrees.
    float o = std::atan2(baseHalf, std::max(std::hypot(p0.x, p0.y), 1.0f));
    D2D1_POINT_2F p1;
    if (!LinkGeom::edgeOnRect(w / 2, h / 2, radii, a + o, &p1)) return plainBox();
    out.push_back(D2D1::Point2F(c.x + p1.x, c.y + p1.y));
    // Walks the box edge from one side of the tail's base, at a + o, the long way round to the
    // other side. The last step reaches a + 2 pi - o, which is the same direction as a - o, so the
    // gap of 2 * o is left for the tail.
    for (int i = 1; i <= kBubbleSteps; ++i) {
        D2D1_POINT_2F p;
        if (LinkGeom::edgeOnRect(w / 2, h / 2, radii, a + o + i * (2 * kPi - 2 * o) / kBubbleSteps, &p))
            out.push_back(D2D1::Point2F(c.x + p.x, c.y + p.y));
    }
    // The tip comes last, so it sits between the two base points once the outline is closed.
    out.push_back(D2D1::Point2F(tailX, tailY));
    return out;
}

ComPtr<ID2D1PathGeometry> ShapeText::bubbleGeometry() {
    if (!annotFactory()) return nullptr;
    return outlineGeometry(bubbleOutline());
}

std::vector<D2D1_POINT_2F> ShapeText::burstOutline() {
    std::vector<D2D1_POINT_2F> out;
    if (box.right - box.left < 1 || box.bottom - box.top < 1) return out;
    Pt seg[16][3];
    burstSegments(jitter, seg);
    Pt from = kBurstStart;
    for (int i = 0; i < 16; ++i) {
        Pt c1 = seg[i][0], c2 = seg[i][1], to = seg[i][2];
        // Later segments skip k = 0, since that point is the end of the segment before. That makes
        // 17 + 15 * 16 = 257 points, and 256 after the closing duplicate is dropped.
        for (int k = i == 0 ? 0 : 1; k <= kBezierSteps; ++k) {
            float t = float(k) / kBezierSteps, u = 1 - t;
            Pt p = from * (u * u * u) + c1 * (3 * u * u * t) + c2 * (3 * u * t * t) + to * (t * t * t);
            out.push_back(mapBurst(box, p));
        }
        from = to;
    }
    out.pop_back();  // the last point is the first
    return out;
}

ComPtr<ID2D1PathGeometry> ShapeText::burstGeometry() {
    ID2D1Factory1* factory = annotFactory();
    if (!factory || box.right - box.left < 1 || box.bottom - box.top < 1) return nullptr;
    Pt seg[16][3];
    burstSegments(jitter, seg);
    ComPtr<ID2D1PathGeometry> path;
    ComPtr<ID2D1GeometrySink> sink;
    if (FAILED(factory->CreatePathGeometry(&path)) || FAILED(path->Open(&sink))) return nullptr;
    sink->SetFillMode(D2D1_FILL_MODE_WINDING);
    sink->BeginFigure(mapBurst(box, kBurstStart), D2D1_FIGURE_BEGIN_FILLED);
    // Mapping just the control points is enough, because scaling and shifting a Bezier curve's
    // controls gives the scaled and shifted curve.
    for (auto& s : seg)
        sink->AddBezier(D2D1::BezierSegment(mapBurst(box, s[0]), mapBurst(box, s[1]), mapBurst(box, s[2])));
    sink->EndFigure(D2D1_FIGURE_END_CLOSED);
    if (FAILED(sink->Close())) return nullptr;
    return path;
}

bool ShapeText::hitBubbleOutline(float x, float y, float tolerance) {
    float w = box.right - box.left, h = box.bottom - box.top;
    if (w < 1 || h < 1) return false;
    float r = bubbleRadius(box, cornerRadius);
    const float radii[4] = {r, r, r, r};
    float vx = x - (box.left + box.right) / 2, vy = y - (box.top + box.bottom) / 2;
    float len = std::hypot(vx, vy);
    // The exact centre has no direction to measure along, so it counts as a miss.
    if (len < 0.001f) return false;
    D2D1_POINT_2F e;
    if (!LinkGeom::edgeOnRect(w / 2, h / 2, radii, std::atan2(vy, vx), &e)) return false;
    // The distance is measured along the ray from the centre, against the rounded box without its
    // tail. In a box 100 wide, a point 53 to the right of the centre is 3 from the edge and hits
    // at a tolerance of 3 or more.
    return std::fabs(len - std::hypot(e.x, e.y)) <= tolerance;
}

bool ShapeText::hitBurstOutline(float x, float y, float width) {
    // The flattened outline stands for the curve: the same test wherever stroke hit tests of curves are missing.
    std::vector<D2D1_POINT_2F> outline = burstOutline();
    return outline.size() >= 3 && distanceToClosedOutline(outline, x, y) <= width / 2;
}

void ShapeText::rebuildOutlineStyle() {
    // Resetting first means that every early return below leaves no style, rather than one built
    // from old settings.
    outlineStyle.Reset();
    ID2D1Factory1* factory = annotFactory();
    if (!isCallout() || !host || !host->styleBar() || !factory) return;
    float w = std::max(outlineWidth, 1.0f);
    D2D1_CAP_STYLE cap = outlineRoundCaps ? D2D1_CAP_STYLE_ROUND : D2D1_CAP_STYLE_FLAT;
    D2D1_STROKE_STYLE_PROPERTIES props = D2D1::StrokeStyleProperties(
        cap, cap, cap, bubble ? D2D1_LINE_JOIN_ROUND : D2D1_LINE_JOIN_MITER, 4,
        outlineDashed ? D2D1_DASH_STYLE_CUSTOM : D2D1_DASH_STYLE_SOLID, 0);
    // Direct2D takes dash lengths in multiples of the stroke width, so dividing by w keeps them
    // constant on screen. Round caps stick out half a width at each end, which the gap makes up
    // for: at w = 4 the gap is 10, of which 6 stay visible.
    const float dashes[2] = {8 / w, (6 + (outlineRoundCaps ? w : 0)) / w};
    factory->CreateStrokeStyle(props, outlineDashed ? dashes : nullptr, outlineDashed ? 2 : 0, &outlineStyle);
}

ComPtr<ID2D1PathGeometry> ShapeText::buildTextOutlineGeometry() {
    ID2D1Factory1* factory = annotFactory();
    if (!layout || text.empty() || !factory) return nullptr;
    ComPtr<ID2D1PathGeometry> path;
    ComPtr<ID2D1GeometrySink> sink;
    if (FAILED(factory->CreatePathGeometry(&path)) || FAILED(path->Open(&sink))) return nullptr;
    // Winding fill keeps overlapping glyph contours solid, where alternate fill would cut holes in
    // them.
    sink->SetFillMode(D2D1_FILL_MODE_WINDING);
    auto* renderer = new TextOutlineRenderer(sink.Get());
    HRESULT hr = layout->Draw(nullptr, renderer, 0, 0);
    // The renderer is released before the result is checked, so it is let go when drawing fails
    // too. The sink can be closed only after Draw has written its figures.
    renderer->Release();
    if (FAILED(hr) || FAILED(sink->Close())) return nullptr;
    return path;
}
