// The self-test checks of the annotation geometry: rounded boxes, link outline points, colour packing and
// the pen-curve solver.
#include "Core/SelfTest.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cwchar>
#include <vector>

#include "Annot/Geometry.h"
#include "Annot/PenCurve.h"
#include "Annot/ShapeBase.h"

namespace {

// The order matters to both users: checkArc takes entries 0, 1 and 3 for its reference circle, and
// checkPreview places its preview point 8 px below the last entry.
const std::vector<D2D1_POINT_2F> kArcAnchors = {{119, 382}, {428, 102}, {497, 101}, {806, 381}};

// The pen curve the checks start from: the anchors in order, no corners, no preview, nothing cached.
PenCurve penCurveFromAnchors(const std::vector<D2D1_POINT_2F>& anchors) {
    return PenCurve(anchors);
}

// The arguments go through C varargs, so their types must match the pattern, such as double for
// %f. The text has to fit 256 wide characters including the terminator.
template <class... Args>
std::wstring format(const wchar_t* pattern, Args... args) {
    wchar_t buffer[256];
    std::swprintf(buffer, 256, pattern, args...);
    return buffer;
}

void checkArc() {
    PenCurve curve = penCurveFromAnchors(kArcAnchors);
    std::vector<CurveSegment> segments = curve.segments();
    // Circle through the first, second and fourth anchors.
    D2D1_POINT_2F a = kArcAnchors[0], b = kArcAnchors[1], c = kArcAnchors[3];
    // Twice the cross product of the triangle's sides, the common divisor of both centre
    // coordinates. It would be 0 for three points on one line; here it is 384102.
    double d = 2.0 * (a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y));
    double a2 = a.x * a.x + a.y * a.y, b2 = b.x * b.x + b.y * b.y, c2 = c.x * c.x + c.y * c.y;
    double cx = (a2 * (b.y - c.y) + b2 * (c.y - a.y) + c2 * (a.y - b.y)) / d;
    double cy = (a2 * (c.x - b.x) + b2 * (a.x - c.x) + c2 * (b.x - a.x)) / d;
    double radius = std::hypot(a.x - cx, a.y - cy);
    // Opposite extremes, so that the first sample replaces both. With no segments they stay as
    // they are, which is why pass tests for an empty list first.
    double lo = DBL_MAX, hi = -DBL_MAX, deviation = 0;
    for (const CurveSegment& s : segments) {
        for (int j = 0; j <= 40; ++j) {
            double k = bezierCurvatureAt(s, j / 40.0f);
            lo = std::min(lo, k);
            hi = std::max(hi, k);
        }
        for (int i = 1; i <= 40; ++i) {
            double dist = std::hypot(bezierXAt(s, i / 40.0f) - cx, bezierYAt(s, i / 40.0f) - cy);
            deviation = std::max(deviation, std::fabs(dist - radius));
        }
    }
    // front and back need a non-empty list; the 0 is just for the report.
    double startK = segments.empty() ? 0 : bezierCurvatureAt(segments.front(), 0);
    double endK = segments.empty() ? 0 : bezierCurvatureAt(segments.back(), 1);
    bool pass = !segments.empty() && lo >= 0 && hi < 0.005 && deviation < 30;
    selfTestReport(pass, format(L"钢笔曲线 切线迭代求解 κ∈[%.5f,%.5f] 端 κ %.5f/%.5f 偏离外接圆 %.2fpx", lo, hi, startK,
                                endK, deviation));
}

// All anchors lie on y = 0, so the y of a sampled point is itself its distance from the expected
// line.
void checkCollinear() {
    PenCurve curve = penCurveFromAnchors({{0, 0}, {100, 0}, {200, 0}, {300, 0}});
    std::vector<CurveSegment> segments = curve.segments();
    double worst = 0;
    for (const CurveSegment& s : segments)
        for (int i = 1; i <= 40; ++i) worst = std::max(worst, std::fabs(bezierYAt(s, i / 40.0f)));
    selfTestReport(!segments.empty() && worst < 0.05, format(L"钢笔曲线 共线锚点保持直线 法向偏移 %.3fpx", worst));
}

// Solves the same anchors without and then with a preview point, and measures how far the earlier
// segments shift between the two results.
void checkPreview() {
    PenCurve curve = penCurveFromAnchors(kArcAnchors);
    std::vector<CurveSegment> without = curve.segments();
    curve.hasPreview = true;
    curve.previewPoint = D2D1::Point2F(806, 389);
    std::vector<CurveSegment> with = curve.segments();
    double worst = 0;
    // Leaves out the last segment of each list, as that is where the preview may act. Writing k +
    // 1 < size instead of k < size - 1 keeps the unsigned arithmetic from wrapping on an empty
    // list.
    for (size_t k = 0; k + 1 < without.size() && k + 1 < with.size(); ++k)
        for (int j = 0; j <= 20; ++j) {
            float t = j / 20.0f;
            worst = std::max(worst, std::hypot(bezierXAt(without[k], t) - bezierXAt(with[k], t),
                                               bezierYAt(without[k], t) - bezierYAt(with[k], t)));
        }
    selfTestReport(worst < 1, format(L"钢笔曲线 预览移动 8px 定型段最大位移 %.2fpx", worst));
}

}  // namespace

void selfTestShapes() {
    selfTestReport(RoundBox::maxRadius(D2D1::RectF(0, 0, 10, 4)) == 2, L"RoundBox::maxRadius(10x4) == 2");
    {
        // Radii far above the limit of 2 for a 10 x 4 box, so each output has to be cut down.
        const float radii[4] = {100, 100, 100, 100};
        float out[4];
        RoundBox::clamp(D2D1::RectF(0, 0, 10, 4), radii, out);
        selfTestReport(std::all_of(out, out + 4, [](float r) { return r <= 2; }),
                       L"RoundBox::clamp 半径不超过短边一半");
    }
    {
        const float zero[4] = {0, 0, 0, 0}, one[4] = {2, 0, 0, 0};
        selfTestReport(RoundBox::isSquare(zero), L"RoundBox::isSquare 全零为直角");
        selfTestReport(!RoundBox::isSquare(one), L"RoundBox::isSquare 非零不为直角");
    }
    {
        const float zero[4] = {0, 0, 0, 0};
        D2D1_POINT_2F p{};
        bool ok = LinkGeom::edgeOnRect(5, 3, zero, 0, &p);
        selfTestReport(ok && std::fabs(p.x - 5) <= 0.001f && std::fabs(p.y) <= 0.001f, L"LinkGeom::edgeOnRect 0° 交于右中点");
        // Cleared so that the rectangle's answer, which has the same x, can't make the ellipse
        // check pass.
        p = {};
        ok = LinkGeom::edgeOnEllipse(5, 3, 0, &p);
        selfTestReport(ok && std::fabs(p.x - 5) <= 0.001f, L"LinkGeom::edgeOnEllipse 0° 交于右端点");
    }
    D2D1_RECT_F box = D2D1::RectF(0, 0, 100, 60);
    selfTestReport(LinkGeom::insideRect(box, 0, 50, 30, 0), L"LinkGeom::insideRect 内部为真");
    selfTestReport(!LinkGeom::insideRect(box, 0, 150, 30, 0), L"LinkGeom::insideRect 外部为假");
    selfTestReport(LinkGeom::insideEllipse(box, 0, 50, 30, 0), L"LinkGeom::insideEllipse 内部为真");
    // The point (2, 2) is inside the box but outside its ellipse: (48/50)² + (28/30)² is about
    // 1.79, above 1. A plain box test would fail here.
    selfTestReport(!LinkGeom::insideEllipse(box, 0, 2, 2, 0), L"LinkGeom::insideEllipse 外部为假");
    // Red is the top byte and alpha the lowest. Both fractions round up: 0.5 x 255 = 127.5 gives
    // 0x80 and 0.25 x 255 = 63.75 gives 0x40.
    selfTestReport(ShapeBase::packColor(D2D1::ColorF(1, 0.5f, 0, 0.25f)) == 0xFF800040u,
           L"ShapeBase::packColor 1/0.5/0/0.25 -> 0xFF800040");
    selfTestReport(ShapeBase::packColor(D2D1::ColorF(0, 0, 0, 0)) == 0u, L"ShapeBase::packColor 全零 -> 0");
}

void selfTestPenCurves() {
    checkArc();
    checkCollinear();
    checkPreview();
}
