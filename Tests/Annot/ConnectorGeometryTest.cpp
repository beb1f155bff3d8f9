// The outline builders of arrows and lines: tapered arrows, the fun arrow's template, open heads, end ticks and
// the dashed stroke.
#include <gtest/gtest.h>

#include <cmath>

#include "Annot/AnnotDevice.h"
#include "Annot/ConnectorGeometry.h"
#include "Annot/PenCurve.h"

namespace {

constexpr float kPi = 3.14159265f;

float dist(D2D1_POINT_2F a, D2D1_POINT_2F b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

std::vector<std::pair<float, float>> pairs(const PointList& points) {
    std::vector<std::pair<float, float>> out;
    for (D2D1_POINT_2F p : points) out.emplace_back(p.x, p.y);
    return out;
}

TEST(ConnectorGeometry, StraightArrowPolygon) {
    EXPECT_TRUE(straightArrowPolygon({0, 0}, {5.9f, 0}, 4).empty());
    PointList p = straightArrowPolygon({0, 0}, {100, 0}, 4);
    ASSERT_EQ(p.size(), 7u);
    // Half shaft 2, half head max(6, 4.9) = 6, head length max(14, 12.8, 9.6) = 14.
    const D2D1_POINT_2F want[7] = {{0, 0.5f}, {86, 2}, {86, 6}, {100, 0}, {86, -6}, {86, -2}, {0, -0.5f}};
    for (int i = 0; i < 7; ++i) {
        EXPECT_NEAR(p[i].x, want[i].x, 1e-4) << i;
        EXPECT_NEAR(p[i].y, want[i].y, 1e-4) << i;
    }
    // A short arrow's head takes 0.42 of its length.
    PointList s = straightArrowPolygon({0, 0}, {10, 0}, 4);
    EXPECT_NEAR(s[2].x, 10 - 4.2f, 1e-4);
}

TEST(ConnectorGeometry, CurvedArrowPolygon) {
    // Two points are the straight polygon.
    EXPECT_EQ(curvedArrowPolygon({{0, 0}, {100, 0}}, 4).size(), 7u);
    // Duplicates give no degenerate normals: every point is finite and the shaft stays within the head's width.
    PointList bent = curvedArrowPolygon({{0, 0}, {50, 0}, {50, 0}, {50.0005f, 0}, {50, 50}}, 4);
    ASSERT_GE(bent.size(), 7u);
    for (D2D1_POINT_2F q : bent) {
        EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y));
        EXPECT_LE(q.x, 56.01f);
    }
    EXPECT_TRUE(std::find_if(bent.begin(), bent.end(), [](D2D1_POINT_2F q) { return dist(q, {50, 50}) < 1e-4; }) !=
                bent.end());  // the tip
    // Length 10 along two edges: the head is 0.42 of it, its base 5.8 from the start.
    PointList shortOne = curvedArrowPolygon({{0, 0}, {5, 0}, {10, 0}}, 4);
    ASSERT_FALSE(shortOne.empty());
    bool baseAt = false;
    for (D2D1_POINT_2F q : shortOne) baseAt = baseAt || (std::fabs(q.x - 5.8f) < 1e-3 && std::fabs(q.y - 6) < 1e-3);
    EXPECT_TRUE(baseAt);
    EXPECT_TRUE(curvedArrowPolygon({{0, 0}, {2, 0}, {5, 0}}, 4).empty());
}

TEST(ConnectorGeometry, OpenHeadArms) {
    PointList head = openHeadPoints({0, 0}, {100, 0}, 4, 1.1f);
    ASSERT_EQ(head.size(), 3u);
    for (int i : {0, 2}) {
        D2D1_POINT_2F arm{head[i].x - 100, head[i].y};
        EXPECT_NEAR(std::hypot(arm.x, arm.y), 19.8f, 1e-3);
        EXPECT_NEAR(std::fabs(std::atan2(arm.y, -arm.x)) * 180 / kPi, 33, 1e-3);
    }
    EXPECT_LT(head[0].y * head[2].y, 0);  // one arm each side
    EXPECT_TRUE(openHeadPoints({0, 0}, {1.9f, 0}, 4, 1.1f).empty());
}

TEST(ConnectorGeometry, EndTicks) {
    PenCurve c;
    c.anchors = {{0, 0}, {100, 0}};
    std::vector<PointList> ticks = endTickSegments(c, 4);
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_NEAR(dist(ticks[0][0], ticks[0][1]), 2 * 8.8f, 1e-3);  // half length max(2.2·4, 6)
    EXPECT_NEAR(ticks[1][0].x, 100, 1e-3);
    c.anchors = {{0, 0}, {0.5f, 0}};
    EXPECT_TRUE(endTickSegments(c, 1).empty());  // directions shorter than 1 have no tick
}

TEST(ConnectorGeometry, DashedStroke) {
    EXPECT_EQ(connectorGap(4, true), 10);  // 2.5 widths
    EXPECT_EQ(connectorGap(4, false), 6);
    EXPECT_EQ(connectorDash(), 8);
    auto style = connectorStrokeStyle(annotFactory(), 4, true, true);
    ASSERT_TRUE(style);
    ASSERT_EQ(style->GetDashesCount(), 2u);
    float dashes[2];
    style->GetDashes(dashes, 2);
    EXPECT_FLOAT_EQ(dashes[0] * 4, 8);
    EXPECT_FLOAT_EQ(dashes[1] * 4, 10);
    EXPECT_EQ(style->GetStartCap(), D2D1_CAP_STYLE_ROUND);
    auto solid = connectorStrokeStyle(annotFactory(), 4, false, false);
    ASSERT_TRUE(solid);
    EXPECT_EQ(solid->GetDashStyle(), D2D1_DASH_STYLE_SOLID);
    EXPECT_EQ(solid->GetLineJoin(), D2D1_LINE_JOIN_MITER);
}

TEST(ConnectorGeometry, FunArrow) {
    // Under 12 units it is the plain polyline.
    PointList tiny = funArrowPoints({{0, 0}, {11, 0}, {11, 5}}, 1, 0, nullptr, 0);
    EXPECT_EQ(pairs(tiny), pairs({{0, 0}, {11, 0}, {11, 5}}));
    EXPECT_TRUE(funArrowGeometry(annotFactory(), {{0, 0}, {20, 0}}, 1, 0, nullptr, 0));
    // It runs from the first to the second point with the hump before the loop above the line; drawn right to
    // left it is the mirror image, so the hump stays above.
    std::vector<PointList> bodies;
    for (bool leftToRight : {true, false}) {
        D2D1_POINT_2F a{leftToRight ? 100.0f : 400.0f, 200}, b{leftToRight ? 400.0f : 100.0f, 200};
        D2D1_POINT_2F from{};
        PointList body = funArrowPoints({a, b}, 1, 0, &from, 30);
        ASSERT_GT(body.size(), 100u);
        EXPECT_NEAR(dist(body.front(), a), 0, 1e-3);
        EXPECT_NEAR(dist(body.back(), b), 0, 1e-3);
        float highest = 200;
        for (size_t i = 0; i < 24; ++i) highest = std::min(highest, body[i].y);  // curves 0 and 1
        EXPECT_LT(highest, 180) << leftToRight;
        // The head's back point lies about 30 back along the path, behind the tip.
        EXPECT_NEAR(dist(from, b), 30, 3) << leftToRight;
        bodies.push_back(body);
    }
    ASSERT_EQ(bodies[0].size(), bodies[1].size());
    for (size_t i = 0; i < bodies[0].size(); ++i) {
        EXPECT_NEAR(bodies[1][i].x, 500 - bodies[0][i].x, 0.01) << i;
        EXPECT_NEAR(bodies[1][i].y, bodies[0][i].y, 0.01) << i;
    }
    // The loop's size and tilt vary the loop only; the ends stay put.
    PointList bigLoop = funArrowPoints({{0, 0}, {300, 0}}, 1.15f, 0.12f, nullptr, 0);
    PointList plain = funArrowPoints({{0, 0}, {300, 0}}, 1, 0, nullptr, 0);
    EXPECT_EQ(bigLoop.front().x, plain.front().x);
    EXPECT_NEAR(bigLoop.back().x, 300, 1e-3);
    EXPECT_NE(bigLoop[40].y, plain[40].y);
}

}  // namespace
