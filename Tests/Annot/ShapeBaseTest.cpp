// Handles, rotation zones, the scale gesture, box dragging and cloning of shape sets.
#include <gtest/gtest.h>

#include "Annot/ShapeStore.h"
#include "TestShapes.h"

namespace {

constexpr float kPi = 3.14159265f;
// The sides differ, so mixing up width and height changes the results.
const D2D1_RECT_F kBox = D2D1::RectF(0, 0, 100, 50);

void expectRect(const D2D1_RECT_F& r, float l, float t, float rt, float b) {
    EXPECT_NEAR(r.left, l, 1e-3);
    EXPECT_NEAR(r.top, t, 1e-3);
    EXPECT_NEAR(r.right, rt, 1e-3);
    EXPECT_NEAR(r.bottom, b, 1e-3);
}

// Handles are numbered clockwise from the top-left corner: even numbers are corners, odd ones
// edges, and -1 means no hit. A corner still answers at 9.6 inwards on both axes but not at 10,
// while a point 9 to the left of the left edge misses.
TEST(ShapeBase, ResizeHandleHits) {
    AnnotHost host;
    TestBox shape(&host, kBox);
    ASSERT_FLOAT_EQ(shape.handleHitSize, 8);
    struct Case {
        float x, y;
        int handle;
    } cases[] = {{0, 0, 0},     {-4, -4, 0},  {100, 0, 2},  {100, 50, 4}, {0, 50, 6},   {50, 2, 1},
                 {50, 52, 5},   {2, 25, 7},   {99, 25, 3},  {50, 25, -1}, {-9, 25, -1}, {50, 60, -1},
                 {9.6f, 9.6f, 0}, {10, 10, -1}};
    for (const Case& c : cases) EXPECT_EQ(shape.hitResizeHandle(c.x, c.y, kBox, 8), c.handle) << c.x << "," << c.y;
}

TEST(ShapeBase, RotateZoneAndRadiusHandles) {
    AnnotHost host;
    TestBox shape(&host, kBox);
    // The result is the number of the corner whose zone holds the point, or -1.
    EXPECT_EQ(shape.hitRotateZone(100, 20, kBox), -1);  // on the border counts as inside
    EXPECT_EQ(shape.hitRotateZone(-10, -10, kBox), 0);
    EXPECT_EQ(shape.hitRotateZone(126, 50, kBox), 4);     // exactly 26 away
    EXPECT_EQ(shape.hitRotateZone(126.1f, 50, kBox), -1);
    EXPECT_EQ(shape.hitRotateZone(0, 54, kBox), -1);      // 4 away: too close
    EXPECT_EQ(shape.hitRotateZone(0, 55, kBox), 6);
    host.scale = 2;  // every tolerance follows the DPI scale
    // The same point was hit at scale 1. At scale 2 the inner limit has doubled, so 5 away is now
    // too close.
    EXPECT_EQ(shape.hitRotateZone(0, 55, kBox), -1);

    host.scale = 1;
    // Radius handles run clockwise from 10 at the top-left, so 12 is the bottom-right one: 100 -
    // 14 = 86 and 50 - 14 = 36.
    D2D1_POINT_2F p = radiusHandlePos(12, kBox, 14);
    EXPECT_FLOAT_EQ(p.x, 86);
    EXPECT_FLOAT_EQ(p.y, 36);
    p = radiusHandlePos(10, D2D1::RectF(0, 0, 20, 20), 14);  // small box: 0.28 x the shorter side
    EXPECT_NEAR(p.x, 5.6f, 1e-4);
    // The handle sits at (14, 14), so this point is 2 and 4 off and still within reach.
    EXPECT_EQ(shape.hitRadiusHandle(16, 18, kBox), 10);
    EXPECT_EQ(shape.hitRadiusHandle(86, 36, kBox), 12);
    EXPECT_EQ(shape.hitRadiusHandle(50, 25, kBox), -1);
}

TEST(ShapeBase, CreationDrag) {
    AnnotHost host;
    // An empty box at the press point is a shape being created, for which dragBegin itself picks
    // the bottom-right handle.
    TestBox shape(&host, D2D1::RectF(200, 200, 200, 200));
    shape.dragBegin(200, 200);
    EXPECT_EQ(shape.activeHandle, 4);
    shape.dragMove(150, 170);  // up and to the left of the start
    // Dragging past the start swaps the edges, so left stays below right and top below bottom.
    expectRect(shape.box, 150, 170, 200, 200);
    shape.shift = true;  // a square of side max(|dx|, |dy|)
    shape.dragMove(150, 170);
    // dx = -50 and dy = -30 give a side of 50, laid out up and to the left of the start.
    expectRect(shape.box, 150, 150, 200, 200);
    // Measured from the press point, not from the previous move: dx = 30 and dy = 10 give a side
    // of 30 on the other side of the start.
    shape.dragMove(230, 210);
    expectRect(shape.box, 200, 200, 230, 230);
}

TEST(ShapeBase, ResizeKeepsAspectAndOppositeEdge) {
    AnnotHost host;
    TestBox shape(&host, kBox);
    // Set by hand in place of a hit test, and before dragBegin.
    shape.activeHandle = 4;
    shape.dragBegin(100, 50);
    shape.shift = true;
    shape.dragMove(200, 60);
    // The pointer asks for 2 times the width but only 1.2 times the height. The larger factor wins
    // for both sides, and the opposite corner stays at (0, 0).
    expectRect(shape.box, 0, 0, 200, 100);

    // Turned upright, the right-edge handle changes the width; the left edge stays in place on screen.
    TestBox turned(&host, kBox);
    turned.angle = kPi / 2;
    D2D1_POINT_2F c = turned.center();
    turned.activeHandle = 3;
    turned.dragBegin(c.x, c.y + 50);  // the right edge's midpoint is now below the centre
    // 20 down on screen is 20 along the turned box's own width, hence 100 + 20 below.
    turned.dragMove(c.x, c.y + 70);
    EXPECT_NEAR(turned.box.right - turned.box.left, 120, 1e-3);
    EXPECT_NEAR(turned.box.bottom - turned.box.top, 50, 1e-3);
    // The box turns about its centre, so to hold the far edge the centre must move by half the
    // growth: from 25 to 35, and 35 - 60 = -25.
    float cx = (turned.box.left + turned.box.right) / 2, cy = (turned.box.top + turned.box.bottom) / 2;
    EXPECT_NEAR(cx, 50, 1e-3);
    EXPECT_NEAR(cy - 60, -25, 1e-3);  // the far edge stays 50 above the old centre (25)
}

TEST(ShapeBase, RotationSnapsWithShift) {
    AnnotHost host;
    struct Case {
        float degrees, expected;
    } cases[] = {{30, 45}, {20, 0}, {-30, -45}, {100, 90}};
    for (const Case& k : cases) {
        // A new shape for each case, so that every turn starts from angle 0. Its centre is the
        // origin, which makes the pointer's direction the angle itself; with shift it goes to the
        // nearest multiple of 45 degrees.
        TestBox shape(&host, D2D1::RectF(-50, -50, 50, 50));
        shape.activeHandle = 9;
        shape.dragBegin(100, 0);
        shape.shift = true;
        float a = k.degrees * kPi / 180;
        shape.dragMove(100 * std::cos(a), 100 * std::sin(a));
        EXPECT_NEAR(shape.angle * 180 / kPi, k.expected, 1e-3) << k.degrees;
    }
    TestBox free(&host, D2D1::RectF(-50, -50, 50, 50));
    free.activeHandle = 9;
    free.dragBegin(100, 0);
    free.dragMove(0, 100);
    EXPECT_NEAR(free.angle, kPi / 2, 1e-4);
    // Handle 8 moves the whole box. The shape is still turned by 90 degrees here, yet the box
    // shifts by the plain pointer offset (10, 5).
    free.activeHandle = 8;
    free.dragBegin(0, 0);
    free.dragMove(10, 5);
    expectRect(free.box, -40, -45, 60, 55);
}

TEST(ShapeBase, HandleCursors) {
    AnnotHost host;
    TestBox shape(&host, kBox);
    host.selected = &shape;
    struct Case {
        int handle;
        const wchar_t* cursor;
    } cases[] = {{0, IDC_SIZENWSE}, {4, IDC_SIZENWSE}, {2, IDC_SIZENESW}, {6, IDC_SIZENESW}, {1, IDC_SIZENS},
                 {5, IDC_SIZENS},   {3, IDC_SIZEWE},   {7, IDC_SIZEWE},   {8, IDC_SIZEALL},   {-1, IDC_ARROW}};
    for (const Case& c : cases) {
        shape.activeHandle = c.handle;
        shape.setBoxHandleCursor(0, 0);
        // System cursors are shared, so loading one again gives the same handle and the two can be
        // compared directly.
        EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, c.cursor)) << c.handle;
    }
    // A shape that is not selected shows the hand over any of its handles.
    host.selected = nullptr;
    shape.activeHandle = 3;
    shape.setBoxHandleCursor(0, 0);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));
}

TEST(ShapeBase, RectHelpers) {
    // A rectangle whose right is less than its left counts as empty and adds nothing, on either
    // side of the call.
    expectRect(unionRects(D2D1::RectF(0, 0, -1, -1), kBox), 0, 0, 100, 50);
    expectRect(unionRects(kBox, D2D1::RectF(5, 5, 4, 4)), 0, 0, 100, 50);
    expectRect(unionRects(kBox, D2D1::RectF(90, 40, 120, 70)), 0, 0, 120, 70);
    // About the centre (50, 25) the half sides 50 and 25 change places: 50 ± 25 across and 25 ± 50
    // down.
    expectRect(rotatedBounds(kBox, kPi / 2), 25, -25, 75, 75);
    // The point lies 50 below the centre; turned back by 90 degrees it lies 50 to the right of it.
    D2D1_POINT_2F p = unrotatePoint(kBox, kPi / 2, 50, 75);
    EXPECT_NEAR(p.x, 100, 1e-3);
    EXPECT_NEAR(p.y, 25, 1e-3);
    std::vector<D2D1_RECT_F> handles;
    resizeHandleRects(handles, kBox, 4);
    ASSERT_EQ(handles.size(), 8u);
    // The index is the handle's number: 3 is the middle of the right edge, (100, 25), with 4 added
    // on each side.
    expectRect(handles[3], 96, 21, 104, 29);
    AnnotHost host;
    host.scale = 1.5f;
    TestBox shape(&host, kBox);
    expectRect(shape.draggerFrame(kBox), -3, -3, 103, 53);
}

TEST(CloneShapes, LinksFollowTheCopies) {
    AnnotHost source, target;
    TestBox* rect = draw<TestBox>(source, D2D1::RectF(0, 0, 100, 100));
    TestConnector* arrow = draw<TestConnector>(source, D2D1::Point2F(50, 50), D2D1::Point2F(300, 50));
    // The point lies inside the rectangle, so the start is linked to it and then moved out to its
    // outline.
    attachStartAt(&source, arrow->curve, 50, 50);
    ASSERT_EQ(arrow->curve.startLink.target, rect);
    EXPECT_FLOAT_EQ(arrow->curve.anchors[0].x, 100);  // placed on the outline towards (300, 50)

    auto both = cloneShapesForHost(&target, {rect, arrow});
    ASSERT_EQ(both.size(), 2u);
    auto* arrowCopy = static_cast<TestConnector*>(both[1].get());
    // Copies come back in the order of the input, so both[0] is the rectangle's copy. The link
    // must lead there and not to the original, which belongs to the other host.
    EXPECT_EQ(arrowCopy->curve.startLink.target, both[0].get());
    EXPECT_EQ(arrowCopy->host, &target);

    auto alone = cloneShapesForHost(&target, {arrow});
    ASSERT_EQ(alone.size(), 1u);
    // The rectangle was not copied along, so the link is dropped rather than left on a shape of
    // the source host.
    EXPECT_EQ(static_cast<TestConnector*>(alone[0].get())->curve.startLink.target, nullptr);
}

TEST(CloneShapes, SkipsUndoneTransientAndUndoEntries) {
    AnnotHost host;
    TestBox* kept = draw<TestBox>(host, kBox);
    TestBox* undone = draw<TestBox>(host, kBox);
    TestBox* ink = draw<TestBox>(host, kBox);
    undone->undone = true;
    ink->transient = true;
    ShapeEditStep step(&host, kept, {1}, {2});
    // Null entries are passed over as well, so only one of the five entries is cloned.
    auto clones = cloneShapesForHost(&host, {nullptr, kept, undone, ink, &step});
    ASSERT_EQ(clones.size(), 1u);
    EXPECT_FALSE(clones[0]->undone);
}

}  // namespace
