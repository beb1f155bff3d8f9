// Rounded boxes, link outline points, colour packing and group scaling.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "Annot/Geometry.h"
#include "Annot/ShapeBase.h"

namespace {

constexpr float kPi = 3.14159265f;

TEST(RoundBox, MaxRadiusAndSquare) {
    EXPECT_FLOAT_EQ(RoundBox::maxRadius(D2D1::RectF(0, 0, 10, 4)), 2);
    EXPECT_FLOAT_EQ(RoundBox::maxRadius(D2D1::RectF(0, 0, -5, 4)), 0);
    const float nearlySquare[4] = {0, 0.01f, 0, 0}, rounded[4] = {0, 0.02f, 0, 0};
    EXPECT_TRUE(RoundBox::isSquare(nearlySquare));
    EXPECT_FALSE(RoundBox::isSquare(rounded));
}

TEST(RoundBox, ClampShrinksTogetherAndKeepsFittingRadii) {
    struct Case {
        D2D1_RECT_F box;
        float in[4];
        float out[4];
    } cases[] = {
        {D2D1::RectF(0, 0, 10, 20), {8, 8, 0, 0}, {5, 5, 0, 0}},
        {D2D1::RectF(0, 0, 10, 20), {2, 3, 4, 1}, {2, 3, 4, 1}},
        {D2D1::RectF(0, 0, 10, 4), {100, 100, 100, 100}, {2, 2, 2, 2}},
        {D2D1::RectF(0, 0, 10, 20), {-3, 2, 0, 0}, {0, 2, 0, 0}},
        {D2D1::RectF(0, 0, 20, 10), {0, 8, 8, 0}, {0, 5, 5, 0}},
    };
    for (const Case& c : cases) {
        float out[4];
        RoundBox::clamp(c.box, c.in, out);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], c.out[i], 1e-5) << i;
    }
}

TEST(RoundBox, CornerLimitLeavesRoomForNeighbours) {
    const float radii[4] = {0, 3, 0, 6};  // top-right 3, bottom-left 6
    D2D1_RECT_F box = D2D1::RectF(0, 0, 10, 8);
    EXPECT_FLOAT_EQ(RoundBox::cornerLimit(box, radii, 0), 2);  // min(8 - 6, 10 - 3)
    EXPECT_FLOAT_EQ(RoundBox::cornerLimit(box, radii, 2), 4);  // min(8 - 3, 10 - 6)
    const float big[4] = {0, 20, 0, 20};
    EXPECT_FLOAT_EQ(RoundBox::cornerLimit(box, big, 0), 0);
}

TEST(RoundBox, PathCoversTheRoundedBox) {
    Microsoft::WRL::ComPtr<ID2D1Factory> factory;
    ASSERT_HRESULT_SUCCEEDED(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, factory.GetAddressOf()));
    EXPECT_EQ(RoundBox::path(nullptr, D2D1::RectF(0, 0, 10, 10), std::array<float, 4>{}.data()), nullptr);
    const float radii[4] = {5, 0, 0, 0};
    auto path = RoundBox::path(factory.Get(), D2D1::RectF(0, 0, 20, 20), radii);
    ASSERT_NE(path, nullptr);
    BOOL inside = FALSE;
    path->FillContainsPoint(D2D1::Point2F(0.5f, 0.5f), nullptr, &inside);
    EXPECT_FALSE(inside);  // cut off by the rounded top-left corner
    path->FillContainsPoint(D2D1::Point2F(19.5f, 0.5f), nullptr, &inside);
    EXPECT_TRUE(inside);  // the top-right corner stays sharp
    path->FillContainsPoint(D2D1::Point2F(10, 10), nullptr, &inside);
    EXPECT_TRUE(inside);
}

TEST(LinkGeom, EdgeOnRect) {
    const float sharp[4] = {0, 0, 0, 0}, round[4] = {3, 3, 3, 3};
    D2D1_POINT_2F p;
    ASSERT_TRUE(LinkGeom::edgeOnRect(5, 3, sharp, 0, &p));
    EXPECT_NEAR(p.x, 5, 1e-3);
    EXPECT_NEAR(p.y, 0, 1e-3);
    ASSERT_TRUE(LinkGeom::edgeOnRect(5, 3, sharp, kPi / 2, &p));
    EXPECT_NEAR(p.x, 0, 1e-3);
    EXPECT_NEAR(p.y, 3, 1e-3);
    ASSERT_TRUE(LinkGeom::edgeOnRect(5, 3, sharp, kPi, &p));
    EXPECT_NEAR(p.x, -5, 1e-3);
    // With round corners the diagonal ray ends on the arc, inside the sharp corner.
    D2D1_POINT_2F sharpCorner;
    ASSERT_TRUE(LinkGeom::edgeOnRect(5, 3, sharp, kPi / 4, &sharpCorner));
    ASSERT_TRUE(LinkGeom::edgeOnRect(5, 3, round, kPi / 4, &p));
    EXPECT_LT(std::hypot(p.x, p.y), std::hypot(sharpCorner.x, sharpCorner.y) - 0.1f);
    EXPECT_NEAR(std::hypot(p.x - 2, p.y - 0), 3, 1e-3);  // on the circle about (5 - 3, 3 - 3)
    EXPECT_FALSE(LinkGeom::edgeOnRect(0.4f, 3, sharp, 0, &p));
}

TEST(LinkGeom, EdgeOnEllipseAndInsideTests) {
    D2D1_POINT_2F p;
    ASSERT_TRUE(LinkGeom::edgeOnEllipse(5, 3, 0, &p));
    EXPECT_NEAR(p.x, 5, 1e-3);
    ASSERT_TRUE(LinkGeom::edgeOnEllipse(5, 3, kPi / 2, &p));
    EXPECT_NEAR(p.y, 3, 1e-3);
    EXPECT_FALSE(LinkGeom::edgeOnEllipse(5, 0.4f, 0, &p));

    D2D1_RECT_F box = D2D1::RectF(0, 0, 20, 10);
    EXPECT_TRUE(LinkGeom::insideRect(box, 0, 20, 10, 0));  // borders count
    EXPECT_FALSE(LinkGeom::insideRect(box, 0, 21, 5, 0));
    EXPECT_TRUE(LinkGeom::insideRect(box, 0, 21, 5, 2));
    EXPECT_TRUE(LinkGeom::insideRect(box, kPi / 2, 10, 14, 0));  // turned upright
    EXPECT_FALSE(LinkGeom::insideRect(box, kPi / 2, 19, 5, 0));
    EXPECT_TRUE(LinkGeom::insideEllipse(box, 0, 10, 5, 0));
    EXPECT_FALSE(LinkGeom::insideEllipse(box, 0, 1, 1, 0));
    EXPECT_TRUE(LinkGeom::insideEllipse(box, kPi / 2, 10, 14, 0));
}

TEST(PackColor, ChannelsClampedAndRounded) {
    EXPECT_EQ(ShapeBase::packColor(D2D1::ColorF(1, 0.5f, 0, 0.25f)), 0xFF800040u);
    EXPECT_EQ(ShapeBase::packColor(D2D1::ColorF(0, 0, 0, 0)), 0u);
    EXPECT_EQ(ShapeBase::packColor(D2D1::ColorF(2, -1, 0.5f, 1)), 0xFF0080FFu);
}

TEST(GroupScale, AnchorAndRotatedFactors) {
    D2D1_POINT_2F p = scaleAboutAnchor(10, 0, 0, 0, 0, 2, 3);
    EXPECT_NEAR(p.x, 20, 1e-4);
    EXPECT_NEAR(p.y, 0, 1e-4);
    // A frame turned by 90 degrees scales world y by sx.
    p = scaleAboutAnchor(0, 10, 0, 0, kPi / 2, 2, 3);
    EXPECT_NEAR(p.x, 0, 1e-4);
    EXPECT_NEAR(p.y, 20, 1e-4);
    float fx, fy;
    rotatedScaleFactors(0, 0, 2, 3, &fx, &fy);
    EXPECT_NEAR(fx, 2, 1e-5);
    EXPECT_NEAR(fy, 3, 1e-5);
    rotatedScaleFactors(kPi / 2, 0, 2, 3, &fx, &fy);  // the box's own x runs along the frame's y
    EXPECT_NEAR(fx, 3, 1e-5);
    EXPECT_NEAR(fy, 2, 1e-5);
}

}  // namespace
