// Cell geometry: containment, clipping, areas, image placement and re-shaping, handle and frame hit tests, and
// snapping to neighbours and guides.
#include "CollageFixture.h"

using namespace CollageTest;

namespace {

class CollageGeometry : public CollageFixture {};

TEST_F(CollageGeometry, ContainmentIsHalfOpenAndClippingKeepsTheLineOnBothSides) {
    const CollageOutline square = rectOutline(0, 0, 10, 10);
    const struct {
        float x, y;
        bool inside;
    } points[] = {{5, 0, true}, {5, 10, false}, {0, 5, true}, {10, 5, false}, {5, 5, true}, {-1, 5, false}};
    for (const auto& p : points) EXPECT_EQ(outlineContains(square, {p.x, p.y}), p.inside) << p.x << "," << p.y;
    EXPECT_FALSE(outlineContains(CollageOutline{}, {0, 0}));
    EXPECT_FLOAT_EQ(outlineArea(square), 100);

    const CollageOutline left = clipOutline(square, {5, -1}, {5, 11}, true);
    const CollageOutline right = clipOutline(square, {5, -1}, {5, 11}, false);
    expectRect(outlineBounds(left), 0, 0, 5, 10);
    expectRect(outlineBounds(right), 5, 0, 10, 10);
    EXPECT_FLOAT_EQ(std::fabs(outlineArea(left)), 50);
    EXPECT_FLOAT_EQ(std::fabs(outlineArea(right)), 50);
    EXPECT_TRUE(clipOutline({}, {5, -1}, {5, 11}, true).empty());
    // A line along an edge keeps the whole square on the inner side.
    EXPECT_FLOAT_EQ(std::fabs(outlineArea(clipOutline(square, {0, 0}, {0, 10}, false))), 100);
}

TEST_F(CollageGeometry, ImagePlacementAndReshapingKeepTheImageOnTheBoard) {
    c->images.pixelSizes[L"x.png"] = {400, 200};
    CollageCell cell;
    cell.outline = rectOutline(0, 0, 200, 100);
    cell.imagePath = L"x.png";
    cell.zoom = 1.5f;
    cell.offsetX = 0.1f;
    cell.scaleX = 1.2f;
    cell.rotation = 90;
    const CollageImagePlacement pl = c->imagePlacement(cell);
    ASSERT_TRUE(pl.valid);
    EXPECT_FLOAT_EQ(pl.centerX, 120);
    EXPECT_FLOAT_EQ(pl.drawWidth, 360);
    EXPECT_FLOAT_EQ(pl.drawHeight, 150);  // scaleY 0 counts as 1
    EXPECT_NEAR(pl.angle, 1.5708f, 1e-4);
    EXPECT_EQ(pl.imageWidth, 400);

    const CollageCell moved = cellWithOutline(cell, rectOutline(50, 20, 150, 80));
    EXPECT_EQ(moved.groupId, -1);
    const CollageImagePlacement after = c->imagePlacement(moved);
    EXPECT_NEAR(after.centerX, pl.centerX, 1e-3);
    EXPECT_NEAR(after.centerY, pl.centerY, 1e-3);
    EXPECT_NEAR(after.drawWidth, pl.drawWidth, 1e-3);
    EXPECT_NEAR(after.drawHeight, pl.drawHeight, 1e-3);

    CollageCell tiny = cell;  // drawn 1 unit wide: no image
    tiny.outline = rectOutline(0, 0, 1, 50);
    tiny.zoom = 1;
    tiny.scaleX = 0;
    EXPECT_FALSE(c->imagePlacement(tiny).valid);
    tiny.imagePath = L"missing.png";
    EXPECT_FALSE(c->imagePlacement(tiny).valid);
}

TEST_F(CollageGeometry, HandlesOfTheAdjustedImageAndOfTheSelectionFrame) {
    c->images.pixelSizes[L"x.png"] = {100, 100};
    addCell(100, 100, 200, 200, L"x.png");
    c->selectCell(0);
    // zoom 1, no pan: document (x, y) is drawn at (x + 500, y + 350); the image corners at (600, 450), (700, 550).
    const struct {
        POINT p;
        int result, handle, corner;
    } images[] = {
        {{650, 500}, 1, -1, -1},  // inside
        {{602, 452}, 2, 0, 0},    // top-left corner handle
        {{698, 552}, 2, 4, 2},    // bottom-right corner handle
        {{601, 500}, 3, 7, -1},   // left edge
        {{650, 549}, 3, 5, -1},   // bottom edge
        {{588, 438}, 4, -1, 0},   // 17 px diagonally outside: the rotation zone
        {{586, 437}, 0, -1, -1},  // 19 px: nothing
    };
    for (const auto& k : images) {
        int handle = 9, corner = 9;
        EXPECT_EQ(c->hitCellHandles(k.p, handle, corner), k.result) << k.p.x << "," << k.p.y;
        EXPECT_EQ(handle, k.handle) << k.p.x << "," << k.p.y;
        EXPECT_EQ(corner, k.corner) << k.p.x << "," << k.p.y;
    }
    const struct {
        POINT p;
        int handle;
    } frames[] = {{{604, 446}, 0}, {{650, 453}, 1}, {{702, 500}, 3}, {{650, 555}, 5}, {{650, 500}, -1},
                  {{610, 444}, -1}};
    for (const auto& k : frames) EXPECT_EQ(c->hitGroupFrame(k.p), k.handle) << k.p.x << "," << k.p.y;
    c->clearSelection();
    EXPECT_EQ(c->hitGroupFrame({600, 450}), -1);
}

TEST_F(CollageGeometry, CoordinatesSnapToNeighboursGapsAndBoard) {
    addCell(0, 0, 100, 100);
    addCell(200, 0, 300, 100);
    c->board.gap = 10;
    const struct {
        float value, tolerance, result;
        bool found;
    } cases[] = {{186, 5, 190, true}, {186, 3, 186, false}, {107, 5, 110, true}, {299, 5, 300, true}};
    for (const auto& k : cases) {
        bool found = !k.found;
        EXPECT_FLOAT_EQ(c->snapCoordinate(k.value, true, -1, k.tolerance, found), k.result) << k.value;
        EXPECT_EQ(found, k.found) << k.value;
    }
    EXPECT_EQ(c->guideCoordinates(true, {0}), (std::vector<float>{0, 300, 190, 310}));

    float guide = 0;
    bool found = false;
    EXPECT_FLOAT_EQ(nearestGuide(47, 98, {50, 100}, 5, guide, found), 2);
    EXPECT_FLOAT_EQ(guide, 100);
    EXPECT_FLOAT_EQ(nearestGuide(47, 98, {60}, 5, guide, found), 0);
    EXPECT_FALSE(found);
}

TEST_F(CollageGeometry, PlacedCellSnapsByTheNearerEdgeThatFoundAGuide) {
    // A board far larger than the cells, so that its edges are no candidates; neighbours at 0..100 and 204..300.
    c->board.fixedWidthOn = c->board.fixedHeightOn = true;
    c->board.fixedWidth = c->board.fixedHeight = 3000;
    c->board.x = c->board.y = -1000;
    addCell(0, 0, 100, 100);
    addCell(204, 0, 300, 100);
    const struct {
        float left, right, moved;
    } cases[] = {
        {112, 200, 4},  // left 12 away, right 4 away: the right edge wins
        {130, 195, 9},  // only the right edge finds one
        {100, 190, 0},  // the left edge already lies on a guide
    };
    for (const auto& k : cases) {
        c->board.cells.resize(2);
        const int i = addCell(k.left, 0, k.right, 100);
        c->snapCellToNeighbours(i);
        expectRect(boundsOf(c->board.cells[i]), k.left + k.moved, 0, k.right + k.moved, 100);
    }
}

}  // namespace
