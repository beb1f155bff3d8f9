// The pen-curve solver, its cache, preview point, anchor hits and drags.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "Annot/PenCurve.h"

namespace {

const std::vector<D2D1_POINT_2F> kArc = {{119, 382}, {428, 102}, {497, 101}, {806, 381}};

// Centre and radius of the circle through three points.
void circleThrough(D2D1_POINT_2F a, D2D1_POINT_2F b, D2D1_POINT_2F c, double& cx, double& cy, double& r) {
    double d = 2 * (a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y));
    double a2 = a.x * a.x + a.y * a.y, b2 = b.x * b.x + b.y * b.y, c2 = c.x * c.x + c.y * c.y;
    cx = (a2 * (b.y - c.y) + b2 * (c.y - a.y) + c2 * (a.y - b.y)) / d;
    cy = (a2 * (c.x - b.x) + b2 * (a.x - c.x) + c2 * (b.x - a.x)) / d;
    r = std::hypot(a.x - cx, a.y - cy);
}

TEST(PenCurve, ArcThroughFourAnchorsHasBoundedCurvature) {
    PenCurve curve(kArc);
    std::vector<CurveSegment> segs = curve.segments();
    ASSERT_EQ(segs.size(), 3u);
    double lo = DBL_MAX, hi = -DBL_MAX, worst = 0, cx, cy, r;
    circleThrough(kArc[0], kArc[1], kArc[3], cx, cy, r);
    for (const CurveSegment& s : segs) {
        EXPECT_FALSE(s.straight);
        for (int j = 0; j <= 40; ++j) {
            double k = bezierCurvatureAt(s, j / 40.0f);
            lo = std::min(lo, k);
            hi = std::max(hi, k);
        }
        for (int i = 1; i <= 40; ++i) {
            double d = std::hypot(bezierXAt(s, i / 40.0f) - cx, bezierYAt(s, i / 40.0f) - cy);
            worst = std::max(worst, std::fabs(d - r));
        }
    }
    EXPECT_GE(lo, 0);
    EXPECT_LT(hi, 0.005);
    EXPECT_LT(worst, 30);
}

TEST(PenCurve, CollinearAnchorsStayStraight) {
    PenCurve curve({{0, 0}, {100, 0}, {200, 0}, {300, 0}});
    double worst = 0;
    for (const CurveSegment& s : curve.segments())
        for (int i = 1; i <= 40; ++i) worst = std::max(worst, std::fabs(bezierYAt(s, i / 40.0f)));
    EXPECT_LT(worst, 0.05);
}

TEST(PenCurve, PreviewPointBarelyMovesSettledSegments) {
    PenCurve plain(kArc), withPreview(kArc);
    withPreview.setPreview(806, 389, false, 1);
    std::vector<CurveSegment> a = plain.segments(), b = withPreview.segments();
    ASSERT_EQ(b.size(), a.size() + 1);
    double worst = 0;
    for (size_t k = 0; k + 1 < a.size() && k + 1 < b.size(); ++k)
        for (int j = 0; j <= 20; ++j)
            worst = std::max(worst, std::hypot(bezierXAt(a[k], j / 20.0f) - bezierXAt(b[k], j / 20.0f),
                                               bezierYAt(a[k], j / 20.0f) - bezierYAt(b[k], j / 20.0f)));
    EXPECT_LT(worst, 1);

    PenCurve nearEnd(kArc);
    nearEnd.setPreview(806, 383, false, 1);  // closer than 3 units to the last anchor
    EXPECT_EQ(nearEnd.segments().size(), 3u);
}

TEST(PenCurve, PreviewDeadZone) {
    PenCurve curve(kArc);
    D2D1_POINT_2F p = curve.setPreview(10, 10, false, 2);
    EXPECT_EQ(p.x, 10);
    p = curve.setPreview(12, 11, true, 2);  // within 1.5 x dpi
    EXPECT_EQ(p.x, 10);
    EXPECT_TRUE(curve.previewStraight);
    p = curve.setPreview(14, 10, false, 2);
    EXPECT_EQ(p.x, 14);
}

TEST(PenCurve, TwoAnchorsGiveThirdsAndStraightFlagsSplitRuns) {
    PenCurve curve({{0, 0}, {90, 0}});
    std::vector<CurveSegment> s = curve.segments();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_NEAR(s[0].c1.x, 30, 1e-3);
    EXPECT_NEAR(s[0].c2.x, 60, 1e-3);
    EXPECT_NEAR(s[0].c1.y, 0, 1e-3);

    // A straight middle segment: the curved neighbours meet it tangentially.
    PenCurve bent({{0, 100}, {100, 0}, {200, 0}, {300, 100}});
    bent.straightFlags = {false, true};  // shorter than the segment count: missing flags are clear
    std::vector<CurveSegment> segs = bent.segments();
    ASSERT_EQ(segs.size(), 3u);
    EXPECT_FALSE(segs[0].straight);
    EXPECT_TRUE(segs[1].straight);
    EXPECT_FALSE(segs[2].straight);
    EXPECT_NEAR(segs[0].c2.y, 0, 1e-3);  // enters (100, 0) along +x
    EXPECT_LT(segs[0].c2.x, 100);
    EXPECT_NEAR(segs[2].c1.y, 0, 1e-3);  // leaves (200, 0) along +x
    EXPECT_GT(segs[2].c1.x, 200);
}

TEST(PenCurve, CacheFollowsTheExactGeometry) {
    PenCurve curve(kArc);
    curve.segments();
    EXPECT_TRUE(curve.cacheValid);
    uint64_t key = curve.cacheKey;
    curve.segmentCache[0].c1.x = 12345;  // a cache hit hands this back unchanged
    EXPECT_EQ(curve.segments()[0].c1.x, 12345);
    curve.anchors[1].x = std::nextafter(curve.anchors[1].x, 1e9f);
    EXPECT_NE(curve.segments()[0].c1.x, 12345);
    EXPECT_NE(curve.cacheKey, key);

    PenCurve polyline;
    polyline.anchors = kArc;
    EXPECT_TRUE(polyline.segments().empty());
    EXPECT_EQ(polyline.flatten().size(), kArc.size());
}

TEST(PenCurve, FlattenSamplesCurvedSegments) {
    PenCurve curve(kArc);
    std::vector<D2D1_POINT_2F> pts = curve.flatten();
    ASSERT_GT(pts.size(), 3u * 8);
    EXPECT_LE(pts.size(), 1u + 3 * 64);
    EXPECT_EQ(pts.front().x, kArc.front().x);
    EXPECT_NEAR(pts.back().x, kArc.back().x, 1e-3);
    EXPECT_NEAR(pts.back().y, kArc.back().y, 1e-3);
}

TEST(PenCurve, AnchorHits) {
    PenCurve c;
    c.anchors = {{0, 0}, {100, 0}, {200, 0}};
    struct Case {
        float x, y;
        bool allowInsert;
        int kind, index, insertIndex;
    } cases[] = {
        {3, 3, true, 1, 0, -1},   {198, 2, true, 2, 2, -1}, {100, 5, true, 4, 1, -1},
        {50, 4, true, 4, -1, 0},  {50, 4, false, 3, -1, -1}, {150, 7, true, 3, -1, -1},
        {150, 30, true, 0, -1, -1},
    };
    for (const Case& k : cases) {
        AnchorHit h = c.hitAnchors(k.x, k.y, 1, false, k.allowInsert);
        EXPECT_EQ(h.kind, k.kind) << k.x << "," << k.y;
        EXPECT_EQ(h.index, k.index) << k.x << "," << k.y;
        EXPECT_EQ(h.insertIndex, k.insertIndex) << k.x << "," << k.y;
    }
    c.anchors = {{0, 0}, {100, 0}, {200, 0}, {300, 0}, {400, 0}};  // five anchors: no insertion points
    EXPECT_EQ(c.hitAnchors(50, 0, 1, false, true).kind, 3);
}

TEST(PenCurve, InsertionStopsAtFiveAnchors) {
    PenCurve c;
    c.anchors = {{0, 0}, {100, 0}, {200, 0}, {300, 0}};
    c.beginAnchorDrag({4, -1, 1}, 150, 10);
    ASSERT_EQ(c.anchors.size(), 5u);
    EXPECT_EQ(c.dragIndex, 2);
    c.dragAnchor(150, 40);
    EXPECT_EQ(c.anchors[2].y, 40);
    c.beginAnchorDrag({4, -1, 0}, 50, 0);
    EXPECT_EQ(c.dragKind, 0);
    EXPECT_EQ(c.anchors.size(), 5u);
}

TEST(PenCurve, DraggingAnEndTurnsTheConnectorUnlessFree) {
    PenCurve c;
    c.anchors = {{0, 0}, {50, 20}, {100, 0}};
    c.beginAnchorDrag(c.hitAnchors(100, 0, 1, false, false), 100, 0);
    ASSERT_EQ(c.dragKind, 2);
    c.dragAnchor(0, 100);  // quarter turn about the first anchor, same length
    EXPECT_NEAR(c.anchors[1].x, -20, 1e-3);
    EXPECT_NEAR(c.anchors[1].y, 50, 1e-3);
    EXPECT_EQ(c.anchors[2].x, 0);
    EXPECT_EQ(c.anchors[2].y, 100);

    c.anchors = {{0, 0}, {50, 20}, {100, 0}};
    ASSERT_TRUE(c.toggleFreeEnd(100, 0, 1));
    EXPECT_TRUE(c.endFree);
    c.beginAnchorDrag(c.hitAnchors(100, 0, 1, false, false), 100, 0);
    c.dragAnchor(0, 100);
    EXPECT_EQ(c.anchors[1].x, 50);
    EXPECT_EQ(c.anchors[1].y, 20);
    EXPECT_FALSE(c.toggleFreeEnd(50, 80, 1));

    // The whole connector follows a body drag.
    c.beginAnchorDrag({3, -1, -1}, 10, 10);
    c.dragAnchor(15, 30);
    EXPECT_EQ(c.anchors[0].x, 5);
    EXPECT_EQ(c.anchors[0].y, 20);
}

TEST(PenCurve, TransformAboutAnchorLimits) {
    std::vector<D2D1_POINT_2F> pts = {{0, 0}, {10, 0}, {20, 0}};
    auto same = transformAnchorsAbout(pts, 0, {0, 0}, {50, 50});
    EXPECT_EQ(same[2].x, 20);
    auto out = transformAnchorsAbout(pts, 3, {20, 0}, {0, 0});
    EXPECT_EQ(out[2].x, 20);
    auto tiny = transformAnchorsAbout(pts, 0, {20, 0}, {0.0001f, 0});
    EXPECT_NEAR(tiny[1].x, 0.5, 1e-4);  // never below 5 percent
    EXPECT_NEAR(tiny[2].x, 1, 1e-4);
}

TEST(PenCurve, DistanceToSegment) {
    EXPECT_FLOAT_EQ(distanceToSegment({5, 3}, {0, 0}, {10, 0}), 3);
    EXPECT_FLOAT_EQ(distanceToSegment({-3, 4}, {0, 0}, {10, 0}), 5);
    EXPECT_FLOAT_EQ(distanceToSegment({3, 4}, {0, 0}, {0, 0}), 5);
}

}  // namespace
