// The action bar's actions on free cells, the adjusted image and split groups: quarter turns that keep the image's
// size in its own axes, mirrors, and bringing the selection to the front.
#include "CollageFixture.h"

using namespace CollageTest;

namespace {

class CollageActions : public CollageFixture {
protected:
    int imageCell(float l, float t, float r, float b, int iw, int ih) {
        const int i = addCell(l, t, r, b, image(iw, ih));
        c->coverImage(c->board.cells[i]);
        return i;
    }
};

TEST_F(CollageActions, RotateRightTurnsTheCellAboutItsCentreKeepingTheImageSize) {
    const int cell = imageCell(0, 0, 400, 300, 400, 300);
    c->selectCell(cell);
    const CollageImagePlacement before = c->imagePlacement(c->board.cells[cell]);
    c->runAction(CollageAction::RotateRight);
    expectRect(boundsOf(c->board.cells[cell]), 50, -50, 350, 350);
    const CollageImagePlacement after = c->imagePlacement(c->board.cells[cell]);
    EXPECT_FLOAT_EQ(c->board.cells[cell].rotation, 90);
    EXPECT_NEAR(after.drawWidth, before.drawWidth, 1e-3);
    EXPECT_NEAR(after.drawHeight, before.drawHeight, 1e-3);
    EXPECT_NEAR(after.centerX, 200, 1e-3);
    EXPECT_NEAR(after.centerY, 150, 1e-3);
    c->runAction(CollageAction::RotateLeft);
    expectRect(boundsOf(c->board.cells[cell]), 0, 0, 400, 300);
    EXPECT_FLOAT_EQ(c->board.cells[cell].rotation, 0);
    c->undo();
    c->undo();
    expectRect(boundsOf(c->board.cells[cell]), 0, 0, 400, 300);
    EXPECT_EQ(c->history.undoStack.size(), 0u);

    // In image-adjust mode only the image turns.
    c->selectCell(cell);
    c->imageAdjust = true;
    c->runAction(CollageAction::RotateLeft);
    EXPECT_FLOAT_EQ(c->board.cells[cell].rotation, 270);
    expectRect(boundsOf(c->board.cells[cell]), 0, 0, 400, 300);
}

TEST_F(CollageActions, MirrorsMoveTheOffsetAcrossAndNegateOnlyASplitGroupsRotation) {
    const int cell = imageCell(0, 0, 400, 300, 400, 300);
    c->board.cells[cell].offsetX = 0.2f;
    c->board.cells[cell].rotation = 30;
    c->selectCell(cell);
    c->runAction(CollageAction::MirrorHorizontal);
    EXPECT_FLOAT_EQ(c->board.cells[cell].offsetX, -0.2f);
    EXPECT_TRUE(c->board.cells[cell].flipX);
    EXPECT_FLOAT_EQ(c->board.cells[cell].rotation, 30);
    expectRect(boundsOf(c->board.cells[cell]), 0, 0, 400, 300);

    // A split group: its pieces change sides, their images mirror and their rotation is negated.
    c->board.cells.clear();
    c->history.undoStack.clear();
    imageCell(0, 0, 300, 100, 300, 100);
    c->board.cells[0].rotation = 30;
    ASSERT_TRUE(c->commitCut({100, -10}, {100, 110}));
    const int id = c->board.splitGroups.begin()->first;
    ASSERT_EQ(c->board.cells.size(), 2u);
    const float leftPieceWidth = boundsOf(c->board.cells[0]).right - boundsOf(c->board.cells[0]).left;
    c->runAction(CollageAction::MirrorHorizontal);
    for (const auto& piece : c->board.cells) {
        EXPECT_FLOAT_EQ(piece.rotation, -30);
        EXPECT_TRUE(piece.flipX);
    }
    EXPECT_NEAR(boundsOf(c->board.cells[0]).left, 300 - leftPieceWidth, 1e-3);  // the left piece went right
    EXPECT_NEAR(c->board.splitGroups[id].cuts[0].x1, 200, 1e-3);
    c->undo();
    EXPECT_FLOAT_EQ(c->board.cells[0].rotation, 30);

    // Turning it keeps every piece's image at its size in its own axes.
    c->selectCell(0);
    const CollageImagePlacement before = c->imagePlacement(c->board.cells[0]);
    c->runAction(CollageAction::RotateRight);
    const CollageImagePlacement after = c->imagePlacement(c->board.cells[0]);
    EXPECT_FLOAT_EQ(c->board.cells[0].rotation, 120);
    EXPECT_NEAR(after.drawWidth, before.drawWidth, 1e-2);
    EXPECT_NEAR(after.drawHeight, before.drawHeight, 1e-2);
    EXPECT_NEAR(after.centerX, 150 - (before.centerY - 50), 1e-2);  // the image centre turned about (150, 50)
    EXPECT_NEAR(after.centerY, 50 + (before.centerX - 150), 1e-2);
}

TEST_F(CollageActions, BringToFrontMovesTheSelectedUnitsToTheEndUnlessEverythingIsSelected) {
    addCell(0, 0, 100, 100, L"a.png");
    addCell(200, 0, 400, 100);
    addCell(500, 0, 600, 100, L"c.png");
    c->images.pixelSizes[L"a.png"] = c->images.pixelSizes[L"c.png"] = {100, 100};
    c->selectCell(1);
    ASSERT_TRUE(c->commitCut({300, -10}, {300, 110}));  // cells: a, piece, piece, c
    ASSERT_EQ(c->board.cells.size(), 4u);
    c->board.layoutGroups[99].members = {0, 3};  // indices that must follow the cells
    c->selectCell(2);
    ASSERT_EQ(c->selectedCells().size(), 2u);
    c->runAction(CollageAction::BringToFront);
    EXPECT_EQ(c->board.cells[0].imagePath, L"a.png");
    EXPECT_EQ(c->board.cells[1].imagePath, L"c.png");
    EXPECT_GE(c->board.cells[2].groupId, 0);
    EXPECT_GE(c->board.cells[3].groupId, 0);
    EXPECT_EQ(c->selected, 3);  // the primary piece was the second one
    EXPECT_EQ(c->extraSelected, (std::vector<int>{2}));
    EXPECT_EQ(c->board.layoutGroups[99].members, (std::vector<int>{0, 1}));

    c->selected = 0;
    c->extraSelected = {1, 2, 3};
    const std::vector<CollageCell> before = c->board.cells;
    c->bringSelectionToFront();
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(c->board.cells[i].imagePath, before[i].imagePath);
    EXPECT_EQ(c->selected, 0);
}

}  // namespace
