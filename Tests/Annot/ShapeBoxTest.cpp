// Rectangles (rounded, polygon, star) and ellipses: figures, hit tests, corner radii, the wheel, state and what
// they paint.
#include <gtest/gtest.h>

#include <cmath>

#include "Annot/ShapeBox.h"
#include "Annot/ShapeStore.h"
#include "Support/TestApp.h"
#include "Support/Pixels.h"
#include "TestShapes.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr float kPi = 3.14159265f;

class ShapeBox : public ShapeHostTest {};

TEST_F(ShapeBox, PolygonAndStarVertices) {
    const D2D1_RECT_F box = D2D1::RectF(0, 0, 200, 100);
    std::vector<D2D1_POINT_2F> star = polygonVertices(box, RectForm::Star, 5);
    ASSERT_EQ(star.size(), 10u);
    EXPECT_NEAR(star[0].x, 100, 1e-3);  // straight above the centre
    EXPECT_NEAR(star[0].y, 0, 1e-3);
    for (size_t i = 0; i < star.size(); ++i) {
        float a = 2 * kPi * i / 10 - kPi / 2, k = i % 2 ? 0.45f : 1.0f;
        EXPECT_NEAR(star[i].x, 100 + 100 * std::cos(a) * k, 1e-3) << i;
        EXPECT_NEAR(star[i].y, 50 + 50 * std::sin(a) * k, 1e-3) << i;
    }
    struct Case {
        int form, count;
        size_t vertices;
    } cases[] = {{1, 2, 3}, {1, 25, 20}, {1, 6, 6}, {2, 1, 6}, {2, 30, 40}};
    for (const Case& c : cases) EXPECT_EQ(polygonVertices(box, RectForm(c.form), c.count).size(), c.vertices) << c.count;
    EXPECT_EQ(polygonGeometry(D2D1::RectF(0, 0, 0.5f, 100), RectForm::Polygon, 5, 0), nullptr);  // too narrow
}

TEST_F(ShapeBox, FullRoundingCutsCornersByPartOfTheShorterEdge) {
    // A square drawn as a 4-sided polygon is a diamond with edges of 50 x sqrt(2): full rounding starts the
    // curve 0.45 of an edge before each vertex, so the top vertex (50, 0) is cut off.
    const D2D1_RECT_F box = D2D1::RectF(0, 0, 100, 100);
    std::vector<D2D1_POINT_2F> sharp = rectFormOutline(box, RectForm::Polygon, 4, 0),
                               round = rectFormOutline(box, RectForm::Polygon, 4, 100);
    ASSERT_EQ(sharp.size(), 4u);
    float top = 1e9f;
    for (D2D1_POINT_2F p : round) top = std::min(top, p.y);
    // The curve's apex lies halfway between the vertex and the chord of the cut points (0.45 of the way down).
    EXPECT_NEAR(top, 0.5f * 0.45f * 50, 0.05f);
    ComPtr<ID2D1PathGeometry> g = polygonGeometry(box, RectForm::Polygon, 4, 100);
    ASSERT_NE(g, nullptr);
    D2D1_RECT_F bounds{};
    ASSERT_TRUE(SUCCEEDED(g->GetBounds(nullptr, &bounds)));
    EXPECT_NEAR(bounds.top, top, 0.5f);
}

TEST_F(ShapeBox, PickingOutlinedAndFilledFigures) {
    ShapeRect* outlined = add<ShapeRect>(D2D1::RectF(0, 0, 200, 100));
    ShapeRect* filled = add<ShapeRect>(D2D1::RectF(300, 0, 500, 100));
    filled->filled = true;
    ShapeEllipse* ring = add<ShapeEllipse>(D2D1::RectF(0, 200, 200, 300));
    ShapeEllipse* disc = add<ShapeEllipse>(D2D1::RectF(300, 200, 500, 300));
    disc->filled = true;
    ShapeRect* star = add<ShapeRect>(D2D1::RectF(0, 400, 200, 600));
    star->form = RectForm::Star;
    struct Case {
        const char* name;
        ShapeBase* shape;
        float x, y;
        int handle;
    } cases[] = {
        {"outlined rectangle, middle", outlined, 100, 50, -1},
        {"outlined rectangle, top edge", outlined, 100, 1, 1},
        {"outlined rectangle, far outside", outlined, 100, -40, -1},
        {"filled rectangle, middle", filled, 400, 50, 8},
        {"outlined ellipse, centre", ring, 100, 250, -1},
        {"outlined ellipse, on the outline", ring, 100, 201, 1},
        {"outlined ellipse, near the outline inside", ring, 150, 250 - 50 * std::sqrt(0.75f) + 4, 8},
        {"filled ellipse, centre", disc, 400, 250, 8},
        {"star, centre (unfilled)", star, 100, 500, -1},
        {"star, on an edge", star, 100 + 45 * std::cos(-kPi / 2 + kPi / 5) / 2, 500 + (-100 + 45 * std::sin(-kPi / 2 + kPi / 5)) / 2, 8},
    };
    for (const Case& c : cases) {
        c.shape->hitTest(c.x, c.y);
        EXPECT_EQ(c.shape->activeHandle, c.handle) << c.name;
    }
    // Selected, the whole body moves the shape.
    host.selected = outlined;
    outlined->hitTest(100, 50);
    EXPECT_EQ(outlined->activeHandle, 8);
    host.selected = ring;
    ring->hitTest(100, 250);
    EXPECT_EQ(ring->activeHandle, 8);
    host.selected = star;
    star->hitTest(100, 500);
    EXPECT_EQ(star->activeHandle, 8);
    // The eraser and hover test count the inside of a plain rectangle.
    EXPECT_TRUE(outlined->hitBody(100, 50));
    EXPECT_FALSE(ring->hitBody(0, 200));
}

TEST_F(ShapeBox, CornerRadiusHandles) {
    ShapeRect* r = add<ShapeRect>(D2D1::RectF(0, 0, 200, 100));
    r->radiusPercent = 20;  // 10 of the largest 50
    host.selected = r;
    D2D1_POINT_2F tr = radiusHandlePos(11, r->box, 14);

    // A click on a radius handle selects its corner; the radii stop following the percentage.
    r->hitTest(tr.x, tr.y);
    ASSERT_EQ(r->activeHandle, 11);
    r->dragBegin(tr.x, tr.y);
    r->dragEnd(tr.x + 1, tr.y);
    EXPECT_EQ(r->corners.selectedCorner, 2);
    EXPECT_FALSE(r->radiusByPercent);
    for (float radius : r->radii) EXPECT_FLOAT_EQ(radius, 10);

    // Dragging the selected corner's handle inwards changes that corner alone, within its limit.
    r->hitTest(tr.x, tr.y);
    r->dragBegin(tr.x, tr.y);
    r->dragMove(tr.x - 400, tr.y + 400);
    r->dragEnd(tr.x - 400, tr.y + 400);
    EXPECT_FLOAT_EQ(r->radii[1], 90);  // the height less the bottom-right radius
    EXPECT_FLOAT_EQ(r->radii[0], 10);
    EXPECT_FLOAT_EQ(r->radii[2], 10);
    EXPECT_EQ(r->corners.selectedCorner, 2);

    // Another handle changes all four from the largest, within half the shorter side.
    D2D1_POINT_2F bl = radiusHandlePos(13, r->box, 14);
    r->hitTest(bl.x, bl.y);
    ASSERT_EQ(r->activeHandle, 13);
    r->dragBegin(bl.x, bl.y);
    r->dragMove(bl.x - 10, bl.y + 10);  // outwards: 90 less 14 is still more than 50
    for (float radius : r->radii) EXPECT_FLOAT_EQ(radius, 50);
    r->dragEnd(bl.x - 10, bl.y + 10);
    EXPECT_EQ(r->corners.selectedCorner, 2);
    r->hitTest(bl.x, bl.y);
    r->dragBegin(bl.x, bl.y);
    r->dragMove(bl.x - 30, bl.y + 30);
    for (float radius : r->radii) EXPECT_NEAR(radius, 50 - 60 * 0.70710677f, 1e-3);
    r->dragEnd(bl.x - 30, bl.y + 30);

    // A second click on the selected corner's handle deselects it.
    tr = radiusHandlePos(11, r->box, 14);
    r->hitTest(tr.x, tr.y);
    r->dragBegin(tr.x, tr.y);
    r->dragEnd(tr.x, tr.y);
    EXPECT_EQ(r->corners.selectedCorner, -1);
}

TEST_F(ShapeBox, StateMovesAndGroupEdits) {
    ShapeRect* r = add<ShapeRect>(D2D1::RectF(0, 0, 100, 50));
    r->radiusByPercent = false;
    r->radii[3] = 7;
    std::vector<float> saved = r->saveState();
    ASSERT_EQ(saved.size(), 11u);
    r->moveBy(10, 20);
    r->rotateAbout(0, 0, kPi / 2);  // the centre (60, 45) turns to (-45, 60)
    EXPECT_NEAR(r->center().x, -45, 1e-3);
    EXPECT_NEAR(r->center().y, 60, 1e-3);
    EXPECT_NEAR(r->angle, kPi / 2, 1e-6);
    r->restoreState({1, 2, 3});  // too short: ignored
    EXPECT_NEAR(r->angle, kPi / 2, 1e-6);
    r->restoreState(saved);
    EXPECT_EQ(r->saveState(), saved);
    EXPECT_FLOAT_EQ(r->handleRects[4].left, 100 + 2 - 4);  // the handles follow

    ShapeEllipse* e = add<ShapeEllipse>(D2D1::RectF(0, 0, 100, 50));
    e->width = 9;
    e->restoreState({10, 10, 50, 30, 0});  // the width only when given
    EXPECT_FLOAT_EQ(e->width, 9);
    EXPECT_FLOAT_EQ(e->centerPoint.x, 30);
    EXPECT_FLOAT_EQ(e->semiAxes.y, 10);
    e->scaleFrom(10, 10, 0, 0.01f, 2);  // sides stay at least 2
    EXPECT_FLOAT_EQ(e->box.right - e->box.left, 2);
    EXPECT_FLOAT_EQ(e->box.bottom - e->box.top, 40);
    D2D1_RECT_F b = e->bounds();
    EXPECT_FLOAT_EQ(b.top, e->box.top - 2 - 4.5f);

    // Link ends land on the outlines.
    D2D1_POINT_2F p;
    ASSERT_TRUE(e->edgePointAt(kPi / 2, &p));
    EXPECT_NEAR(p.y, e->box.bottom, 1e-3);
    EXPECT_TRUE(e->containsForLink(e->centerPoint.x, e->box.bottom + 5));
    EXPECT_FALSE(e->containsForLink(e->centerPoint.x, e->box.bottom + 6));
}

TEST_F(ShapeBox, EllipseCreatedWithShiftIsACircle) {
    ShapeEllipse* e = add<ShapeEllipse>(D2D1::RectF(100, 100, 100, 100));
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    BYTE saved = keys[VK_SHIFT];
    keys[VK_SHIFT] = 0x80;
    SetKeyboardState(keys);
    e->dragBegin(100, 100);
    EXPECT_EQ(e->activeHandle, 0);
    e->dragMove(160, 130);
    keys[VK_SHIFT] = saved;
    SetKeyboardState(keys);
    EXPECT_FLOAT_EQ(e->box.right - e->box.left, 60);
    EXPECT_FLOAT_EQ(e->box.bottom - e->box.top, 60);
    EXPECT_FLOAT_EQ(e->semiAxes.x, e->semiAxes.y);
}

TEST_F(ShapeBox, PaintedFigures) {
    using Pixels::pixel;
    ShapeRect* filled = add<ShapeRect>(D2D1::RectF(10, 10, 50, 50));
    filled->filled = true;
    filled->setColor(D2D1::ColorF(1, 0, 0, 1));
    filled->opacity = 0.5f;
    ShapeRect* dashed = add<ShapeRect>(D2D1::RectF(70, 10, 190, 50));
    dashed->dashed = true;
    dashed->width = 2;
    dashed->setColor(D2D1::ColorF(0, 0, 1, 1));
    ShapeRect* star = add<ShapeRect>(D2D1::RectF(10, 60, 90, 140));
    star->form = RectForm::Star;
    star->filled = true;
    star->setColor(D2D1::ColorF(0, 1, 0, 1));
    ShapeEllipse* turned = add<ShapeEllipse>(D2D1::RectF(110, 90, 190, 110));
    turned->filled = true;
    turned->angle = kPi / 2;
    turned->setColor(D2D1::ColorF(1, 0, 1, 1));
    ShapeRect* stadium = add<ShapeRect>(D2D1::RectF(96, 116, 136, 146));
    stadium->width = 2;
    stadium->radiusPercent = 100;
    stadium->setColor(D2D1::ColorF(0, 0, 0, 1));
    auto px = Pixels::render(200, 150, [&](ID2D1DeviceContext* dc) { host.paintShapes(dc, false, true); });
    ASSERT_FALSE(px.empty());

    EXPECT_TRUE(Pixels::close(pixel(px, 200, 30, 30), 0x80800000, 2));  // red at half opacity, premultiplied
    // Along the dashed top edge (y = 10): dashes of 10 and gaps of 8.
    int onTop = 0;
    for (int x = 72; x < 188; ++x) onTop += (pixel(px, 200, x, 10) >> 24) > 0x80;
    EXPECT_GT(onTop, 50);
    EXPECT_LT(onTop, 80);
    EXPECT_EQ(pixel(px, 200, 130, 30), 0u);  // an outline only
    EXPECT_EQ(pixel(px, 200, 50, 100), 0xFF00FF00u);   // the star's middle
    EXPECT_EQ(pixel(px, 200, 50, 66), 0xFF00FF00u);    // its top point
    EXPECT_EQ(pixel(px, 200, 15, 100), 0u);            // between two points
    EXPECT_EQ(pixel(px, 200, 150, 70), 0xFFFF00FFu);   // the ellipse stands upright
    EXPECT_EQ(pixel(px, 200, 120, 100), 0u);
    // Fully rounded: round ends of radius 15, straight edges between them.
    for (POINT corner : {POINT{97, 117}, POINT{134, 117}, POINT{134, 144}, POINT{97, 144}, POINT{116, 131}})
        EXPECT_EQ(pixel(px, 200, corner.x, corner.y), 0u) << corner.x << "," << corner.y;
    for (POINT edge : {POINT{116, 116}, POINT{116, 145}, POINT{96, 131}, POINT{135, 131}})
        EXPECT_EQ(pixel(px, 200, edge.x, edge.y), 0xFF000000u) << edge.x << "," << edge.y;
}

}  // namespace
