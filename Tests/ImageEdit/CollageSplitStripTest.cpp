// Split cells, the fixed board, strips that re-lay on spacing changes and reorder, and neighbours pushed apart on
// a free board.
#include "CollageFixture.h"

using namespace CollageTest;

namespace {

// These tests change the geometry of cells through the document's own calls and compare the
// resulting bounds with worked numbers. Cuts turn a cell into pieces of a split group, which can
// be rebuilt from its stored cuts when the gap changes. On a fixed board the cells form a strip
// that is laid out again, while on a free board neighbours push each other apart. Spacing tests
// set the new gap on the board first and then pass the difference to applySpacingChange. A reorder
// drag runs through beginReorder, updateReorder and dropReorder, in that order.
class CollageSplitStrip : public CollageFixture {
protected:
    std::vector<D2D1_RECT_F> allBounds() {
        std::vector<D2D1_RECT_F> out;
        for (const auto& cell : c->board.cells) out.push_back(boundsOf(cell));
        return out;
    }
    static void expectSameCells(const std::vector<D2D1_RECT_F>& a, const std::vector<D2D1_RECT_F>& b) {
        // A failed size check leaves only this helper, which keeps the loop from reading past the
        // end of b. The calling test goes on.
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) expectRect(a[i], b[i].left, b[i].top, b[i].right, b[i].bottom, 1e-4f);
    }
};

TEST_F(CollageSplitStrip, CutsSplitCellsIntoPiecesSeparatedByTheGap) {
    // The pixel size is entered directly, as the test creates no such file. At 2:1 it has the same
    // proportions as the cell.
    c->images.pixelSizes[L"t.png"] = {200, 100};
    addCell(0, 0, 200, 100, L"t.png");
    const CollageImageBox image = imageBoxOf(c->board.cells[0]);
    c->board.gap = 10;
    EXPECT_FALSE(c->commitCut({50, 50}, {150, 50}));  // both ends inside: nothing
    EXPECT_TRUE(c->board.splitGroups.empty());

    ASSERT_TRUE(c->commitCut({100, -10}, {100, 110}));
    ASSERT_EQ(c->board.cells.size(), 2u);
    const int id = c->board.cells[0].groupId;
    ASSERT_TRUE(c->selectionInSplitGroup());
    // Half the gap is taken from each side of the cut at x = 100, so the pieces end at 95 and
    // start at 105.
    expectRect(boundsOf(c->board.cells[0]), 0, 0, 95, 100);
    expectRect(boundsOf(c->board.cells[1]), 105, 0, 200, 100);
    // Each piece keeps the image box of the uncut cell, so the picture runs on across the gap
    // instead of being fitted anew.
    for (const auto& piece : c->board.cells) expectSameImageBox(imageBoxOf(piece), image);
    EXPECT_EQ(c->selectedCells(), (std::vector<int>{0, 1}));
    const auto& cut = c->board.splitGroups.at(id).cuts.at(0);  // kept between the box's edges
    EXPECT_FLOAT_EQ(cut.y1, 0);
    EXPECT_FLOAT_EQ(cut.y2, 100);

    int line = -1;
    // The point is 3 away from the line at x = 100, within the reach of 5. The next one is 10 away
    // and misses.
    EXPECT_TRUE(c->cutLineNear(id, {103, 50}, 5, line));
    EXPECT_EQ(line, 0);
    EXPECT_FALSE(c->cutLineNear(id, {110, 50}, 5, line));

    c->board.gap = 0;  // the gap row rebuilds every split group
    c->rebuildSplitGroup(id);
    expectRect(boundsOf(c->board.cells[0]), 0, 0, 100, 100);
    expectRect(boundsOf(c->board.cells[1]), 100, 0, 200, 100);

    c->undo();
    c->undo();
    ASSERT_EQ(c->board.cells.size(), 1u);
    EXPECT_TRUE(c->board.splitGroups.empty());
    EXPECT_EQ(c->board.cells[0].groupId, -1);
}

TEST_F(CollageSplitStrip, ASliverIsDroppedAndALonePieceDissolvesTheGroup) {
    addCell(0, 0, 200, 100);
    // The line is x + y = 3, so it cuts off a triangle with two sides of 3. The call still returns
    // true although only one piece is left.
    ASSERT_TRUE(c->commitCut({-1, 4}, {4, -1}));  // cuts off a corner of area 4.5
    ASSERT_EQ(c->board.cells.size(), 1u);
    EXPECT_EQ(c->board.cells[0].groupId, -1);
    EXPECT_TRUE(c->board.splitGroups.empty());
    expectRect(boundsOf(c->board.cells[0]), 0, 0, 200, 100);
    EXPECT_EQ(c->selected, 0);
}

TEST_F(CollageSplitStrip, AnImageDroppedIntoAPieceStaysThereAfterAnotherCut) {
    c->images.pixelSizes[L"t.png"] = {200, 100};
    c->images.pixelSizes[L"d.png"] = {50, 50};
    addCell(0, 0, 200, 100, L"t.png");
    const CollageImageBox image = imageBoxOf(c->board.cells[0]);
    ASSERT_TRUE(c->commitCut({100, -10}, {100, 110}));
    // Piece 1 is the right half, from 100 to 200, since the gap is 0.
    c->setCellImage(1, L"d.png", false);
    // This cut crosses both halves and makes four pieces. The two on the right both descend from
    // piece 1, so both must carry the dropped image, while the left ones keep the original image
    // box.
    ASSERT_TRUE(c->commitCut({-10, 50}, {210, 50}));
    ASSERT_EQ(c->board.cells.size(), 4u);
    int dropped = 0;
    for (const auto& piece : c->board.cells) {
        if (piece.imagePath == L"d.png") {
            ++dropped;
            EXPECT_GE(boundsOf(piece).left, 100);
            EXPECT_FLOAT_EQ(piece.zoom, 1);
        } else {
            EXPECT_LE(boundsOf(piece).right, 100);
            expectSameImageBox(imageBoxOf(piece), image);
        }
    }
    EXPECT_EQ(dropped, 2);
}

TEST_F(CollageSplitStrip, FixingTheBoardStartsItWhereTheContentStarts) {
    addCell(-12.4f, 7.6f, 100, 100);
    int changes = 0;
    c->onChanged = [&] { ++changes; };
    c->setFixedSize(true, 1080);
    // The start is rounded to the nearest whole number: -12.4 gives -12 here, and 7.6 gives 8 for
    // the height below.
    EXPECT_EQ(c->board.x, -12);
    EXPECT_EQ(c->board.fixedWidth, 1080);
    // The content now starts at 487.6, but the axis is already fixed, so a new size must not move
    // the board's start.
    translateOutline(c->board.cells[0], 500, 0);
    c->setFixedSize(true, 720);
    EXPECT_EQ(c->board.x, -12);
    // Size 0 frees the axis again and leaves board.x as it was.
    c->setFixedSize(true, 0);
    EXPECT_FALSE(c->board.fixedWidthOn);
    EXPECT_EQ(c->board.x, -12);
    c->setFixedSize(false, 50000);
    EXPECT_EQ(c->board.fixedHeight, 10000);
    EXPECT_EQ(c->board.y, 8);
    // Each of the four setFixedSize calls notifies once, and none of them adds an undo entry.
    EXPECT_EQ(changes, 4);
    EXPECT_TRUE(c->history.undoStack.empty());
}

TEST_F(CollageSplitStrip, StripGroupsShrinkToTheFixedWidthAndCentreAcrossIt) {
    c->board.fixedWidthOn = true;
    c->board.fixedWidth = 1080;
    c->board.border = 20;
    c->board.gap = 10;
    addCell(0, 500, 800, 700);
    addCell(0, 0, 1500, 300);
    c->reorder.stripGroups = c->buildStripGroups();
    // Cell 1 lies higher on the board, at y = 0 against 500, so its unit comes first although its
    // index is larger.
    c->sortStripGroups();
    EXPECT_EQ(c->reorder.stripGroups[0].members, (std::vector<int>{1}));
    c->reorder.board = {0, 0, 1080, 2000};
    c->layoutStrip({0, 1});
    // The border leaves 1080 - 2 * 20 = 1040 for the widest unit of 1500. The same factor also
    // shrinks the narrower one, which keeps their relative sizes.
    const float k = 1040.f / 1500;
    expectRect(boundsOf(c->board.cells[1]), 20, 20, 1060, 20 + 300 * k, 1e-3f);
    // The second unit is about 554.7 wide and is centred in the 1040. Its top is the border 20,
    // the first unit's height 300 * k = 208 and the gap 10, together 238.
    const float w = 800 * k;
    expectRect(boundsOf(c->board.cells[0]), 20 + (1040 - w) / 2, 30 + 300 * k, 20 + (1040 + w) / 2, 30 + 500 * k,
               1e-3f);
}

TEST_F(CollageSplitStrip, GapStepsOnAFixedStripNeverAccumulate) {
    c->board.fixedWidthOn = true;
    c->board.fixedWidth = 400;
    c->board.border = 20;
    addCell(50, 20, 350, 120);
    addCell(50, 120, 350, 220);
    addCell(50, 220, 350, 320);
    const auto start = allBounds();
    for (int step = 1; step <= 3; ++step) {
        c->board.gap = 10.f * step;
        c->applySpacingChange(10, 0);
    }
    const auto stepped = allBounds();
    // Two gaps of 30 lie above the third cell: 220 + 60 = 280. The first cell stays at the border,
    // and the width of 300 fits within 360, so nothing shrinks.
    expectRect(stepped[2], 50, 280, 350, 380);
    c->board.gap = 0;
    c->applySpacingChange(-30, 0);
    expectSameCells(allBounds(), start);
    EXPECT_FALSE(c->baseline.on);
    c->board.gap = 30;
    // One step of 30 must land where three steps of 10 did, whatever route the gap took.
    c->applySpacingChange(30, 0);
    expectSameCells(allBounds(), stepped);
    c->notifyChanged(false);  // any other change ends the steps
    EXPECT_FALSE(c->baseline.on);
}

TEST_F(CollageSplitStrip, GapChangesPushNeighboursApartOnAFreeBoard) {
    addCell(0, 0, 100, 100);
    addCell(110, 0, 210, 100);
    c->board.gap = 30;
    c->applySpacingChange(20, 0);
    // The cells stood 10 apart and 30 is wanted, so each moves by half of the missing 20.
    expectRect(boundsOf(c->board.cells[0]), -10, 0, 90, 100);
    expectRect(boundsOf(c->board.cells[1]), 120, 0, 220, 100);

    c->board.cells.clear();
    addCell(0, 0, 100, 100);
    addCell(110, 0, 210, 100);
    addCell(220, 0, 320, 100);
    c->board.gap = 30;
    c->applySpacingChange(20, 0);
    expectRect(boundsOf(c->board.cells[0]), -10, 0, 90, 100);
    // The middle cell is pushed 10 from either side and stays, while the outer cells move out by
    // 10 each.
    expectRect(boundsOf(c->board.cells[1]), 110, 0, 210, 100);
    expectRect(boundsOf(c->board.cells[2]), 230, 0, 330, 100);
}

TEST_F(CollageSplitStrip, ReorderDragMovesAUnitAlongTheStrip) {
    c->board.fixedWidthOn = true;
    c->board.fixedWidth = 400;
    addCell(0, 0, 400, 100);
    addCell(0, 100, 400, 150);
    addCell(0, 150, 400, 230);
    c->selectCell(0);
    c->beginReorder({200, 50});
    EXPECT_FALSE(c->reorder.active);  // reorder mode is off
    c->reorder.mode = true;

    const auto start = allBounds();
    c->beginReorder({200, 50});
    ASSERT_TRUE(c->reorder.active);
    c->updateReorder({200, 300});  // below the board
    EXPECT_FALSE(c->reorder.markerValid);
    // Without a valid marker the drop is refused and every cell keeps its place.
    EXPECT_FALSE(c->dropReorder());
    expectSameCells(allBounds(), start);

    c->beginReorder({200, 50});
    c->updateReorder({200, 220});
    ASSERT_TRUE(c->reorder.markerValid);
    // The pointer is in the lower half of the last unit, so the drop goes behind it. The index
    // counts the units without the dragged one: two remain, and 2 means after both.
    EXPECT_EQ(c->reorder.insert, 2);
    expectRect(c->reorder.marker, 0, 230, 400, 230);
    EXPECT_TRUE(c->dropReorder());
    EXPECT_FALSE(c->reorder.active);
    // The heights 50, 80 and 100 now follow one another from the top, each cell keeping its own
    // size.
    expectRect(boundsOf(c->board.cells[1]), 0, 0, 400, 50);
    expectRect(boundsOf(c->board.cells[2]), 0, 50, 400, 130);
    expectRect(boundsOf(c->board.cells[0]), 0, 130, 400, 230);

    // A selection in two units moves as one merged unit.
    c->selected = 1;
    // Cells 1 and 0 are now the first and last units, with cell 2 between them, so the merged unit
    // need not be contiguous. The drag starts at y = 20, inside cell 1.
    c->extraSelected = {0};
    c->beginReorder({200, 20});
    ASSERT_TRUE(c->reorder.active);
    EXPECT_EQ(c->reorder.stripGroups[c->reorder.dragged].members.size(), 2u);
}

}  // namespace
