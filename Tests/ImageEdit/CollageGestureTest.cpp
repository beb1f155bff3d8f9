// Pointer gestures on the collage canvas of a shown window, driven by mouse messages: action-bar buttons, pans,
// moves with snapping, groups and duplicates, cuts, image adjusting, frame handles and the cursor. Every gesture
// that changes the document is one undo step.
#include "CollageFixture.h"
#include "Support/KeyState.h"

using namespace CollageTest;

namespace {

// Adds to the shared fixture the helpers these gesture tests have in common: image cells, a cell
// already cut in two, and a check that one undo brings the old outlines back. A typical test sets
// up cells, drives press, moveTo and endGesture, and compares cell bounds in document units with
// values worked out by hand. Gesture state and selection live in the canvas object and last from
// one case to the next, so the loops clear or set them anew before the next press.
class CollageGesture : public CollageFixture {
protected:
    // Returns the index of the new cell. The cover step fits the image to the cell's shape, so
    // tests start from an image that fills its frame without distortion.
    int imageCell(float l, float t, float r, float b, int iw = 400, int ih = 300) {
        const int i = addCell(l, t, r, b, image(iw, ih));
        c->coverImage(c->board.cells[i]);
        return i;
    }
    std::vector<CollageOutline> outlines() const {
        std::vector<CollageOutline> out;
        for (const auto& cell : c->board.cells) out.push_back(cell.outline);
        return out;
    }
    // A 200 x 100 image cell at (0, 0) cut at x = 100: two pieces of one split group, both selected.
    int splitCell() {
        imageCell(0, 0, 200, 100, 200, 100);
        // The cut overshoots the cell by 20 units at the top and the bottom, so it crosses the
        // whole height and really divides it.
        EXPECT_TRUE(c->commitCut({100, -20}, {100, 120}));
        EXPECT_EQ(c->board.splitGroups.size(), 1u);
        return c->board.splitGroups.begin()->first;
    }
    // The document after undo equals the one before the gesture.
    void expectUndoRestores(const std::vector<CollageOutline>& before, size_t cellCount) {
        // The gesture has to be finished first, so that the undo below takes back a completed
        // step. A failed ASSERT in here leaves this helper but not the test that called it.
        endGesture();
        c->undo();
        ASSERT_EQ(c->board.cells.size(), cellCount);
        EXPECT_EQ(outlines().size(), before.size());
        // Both counts bound the loop, as a wrong cell count would otherwise read past the end of
        // the cells.
        for (size_t i = 0; i < before.size() && i < c->board.cells.size(); ++i)
            for (size_t k = 0; k < before[i].size(); ++k) {
                EXPECT_FLOAT_EQ(c->board.cells[i].outline[k].x, before[i][k].x);
                EXPECT_FLOAT_EQ(c->board.cells[i].outline[k].y, before[i][k].y);
            }
    }
};

TEST_F(CollageGesture, ActionBarButtonRunsAndStartsNothingUnlessSpaceIsHeld) {
    imageCell(0, 0, 400, 300);
    // If the press fell through the bar, it would reach this cell and select or drag it. The
    // selection staying at 0 further down shows that it did not.
    addCell(-300, -60, 700, -5);  // lies under the action bar
    c->selectCell(0);
    float x, y, bw, bh;
    D2D1_RECT_F buttons[5];
    bool below;
    ASSERT_TRUE(c->actionBarLayout(x, y, bw, bh, buttons, below));
    // The middle of the first button, cut to whole pixels because a mouse message carries integer
    // client coordinates.
    const POINT button{LONG((buttons[0].left + buttons[0].right) / 2), LONG((buttons[0].top + buttons[0].bottom) / 2)};
    // SendMessageW returns after the window procedure has handled the message, so the result can
    // be checked on the next line.
    SendMessageW(win->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(button.x, button.y));
    // 400 x 300 turned about its centre (200, 150) becomes 300 x 400: 200 - 150 = 50 to 350
    // across, 150 - 200 = -50 to 350 down.
    expectRect(boundsOf(c->board.cells[0]), 50, -50, 350, 350);  // turned right
    EXPECT_EQ(c->selected, 0);
    EXPECT_FALSE(c->gesture.dragging);
    EXPECT_FALSE(c->gesture.marquee);
    EXPECT_EQ(c->history.undoStack.size(), 1u);
    c->undo();
    expectRect(boundsOf(c->board.cells[0]), 0, 0, 400, 300);

    // With Space held the same press pans the view.
    c->selectCell(0);
    // Makes sure the same point still lies on button 0 after the undo. Otherwise the press with
    // Space held would prove nothing about the button.
    ASSERT_EQ(c->hitActionBar(button), 0);
    c->gesture.spaceHeld = true;
    SendMessageW(win->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(button.x, button.y));
    EXPECT_TRUE(c->gesture.panning);
    SendMessageW(win->hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(button.x + 30, button.y + 20));
    EXPECT_FLOAT_EQ(c->view.panX, 30);
    EXPECT_FLOAT_EQ(c->view.panY, 20);
    expectRect(boundsOf(c->board.cells[0]), 0, 0, 400, 300);
    // The undo above emptied the stack, and panning changes the view but not the document, so no
    // step may appear.
    EXPECT_TRUE(c->history.undoStack.empty());
    ReleaseCapture();
    c->gesture.spaceHeld = false;
    endGesture();
}

TEST_F(CollageGesture, MoveSnapsToTheNeighbourLessTheGapUnlessShiftWasHeldAtThePress) {
    useLargeBoard();
    c->board.gap = 10;
    addCell(0, 0, 100, 100);
    addCell(300, 0, 400, 100);
    const auto before = outlines();
    // Moved by -188 the left edge ends 2 units (pixels at zoom 1) right of 100 + gap.
    const struct {
        int tool;
        bool shift;
        float left;
    } cases[] = {{CollageTool::None, false, 110}, {CollageTool::Layout, false, 110}, {CollageTool::Layout, true, 112}};
    // The undo at the end of a pass puts the second cell back at 300, so the three cases start
    // alike.
    for (const auto& k : cases) {
        c->setTool(k.tool);
        c->clearSelection();
        {
            // Shift is let go before the first move. The third case still does not snap, so the
            // key counts as it was at the press.
            std::unique_ptr<HeldKey> shift = k.shift ? std::make_unique<HeldKey>(VK_SHIFT) : nullptr;
            press(350, 50);
        }
        ASSERT_TRUE(c->gesture.dragging);
        moveTo(250, 50);
        // The total from the press is 162 - 350 = -188, which takes the left edge from 300 to 112.
        // Snapping pulls it to 100 + 10 = 110.
        moveTo(162, 50);
        EXPECT_FLOAT_EQ(boundsOf(c->board.cells[1]).left, k.left) << k.tool << k.shift;
        EXPECT_FLOAT_EQ(boundsOf(c->board.cells[1]).top, 0);
        EXPECT_EQ(c->gesture.guides.size(), k.shift ? 0u : 1u);
        if (!k.shift && !c->gesture.guides.empty()) {
            EXPECT_TRUE(c->gesture.guides[0].vertical);
            // The guide stands at the snapped edge of the moved cell, a gap away from the
            // neighbour's edge at 100.
            EXPECT_FLOAT_EQ(c->gesture.guides[0].position, 110);
        }
        expectUndoRestores(before, 2);
    }
}

TEST_F(CollageGesture, DraggingAGroupCellMovesTheWholeGroup) {
    useLargeBoard();
    // A layout group of two cells side by side.
    c->board.layoutKind = CollageLayoutKind::Grid;
    // One row of two columns, so the cell is replaced by two cells side by side.
    c->board.firstCount = 1;
    c->board.secondCount = 2;
    addCell(0, 0, 210, 100);
    c->selectCell(0);
    c->applyLayoutToSelection();
    ASSERT_EQ(c->board.layoutGroups.size(), 1u);
    const int layoutId = c->board.layoutGroups.begin()->first;
    // Taken as a copy, because the drag changes the bounds held in the group.
    const D2D1_RECT_F bounds = c->board.layoutGroups[layoutId].bounds;
    auto before = outlines();
    c->clearSelection();
    // Nothing is selected before this press. It lands in the right-hand cell, yet the left one has
    // to move by the same (33, 27).
    press(150, 50);
    moveTo(183, 77);
    for (size_t i = 0; i < c->board.cells.size(); ++i) {
        EXPECT_FLOAT_EQ(boundsOf(c->board.cells[i]).left, outlineBounds(before[i]).left + 33);
        EXPECT_FLOAT_EQ(boundsOf(c->board.cells[i]).top, outlineBounds(before[i]).top + 27);
    }
    expectRect(c->board.layoutGroups[layoutId].bounds, bounds.left + 33, bounds.top + 27, bounds.right + 33,
               bounds.bottom + 27);
    expectUndoRestores(before, 2);

    // A split piece takes all pieces, the group outline and its cuts along.
    c->board.cells.clear();
    // Cells and groups refer to each other by index and id, so they are emptied together before
    // the second part.
    c->board.layoutGroups.clear();
    const int splitId = splitCell();
    before = outlines();
    c->clearSelection();
    press(50, 50);
    moveTo(80, 70);
    for (size_t i = 0; i < c->board.cells.size(); ++i)
        EXPECT_FLOAT_EQ(boundsOf(c->board.cells[i]).left, outlineBounds(before[i]).left + 30);
    expectRect(outlineBounds(c->board.splitGroups[splitId].outline), 30, 20, 230, 120);
    // The cut was at x = 100 and moves by 30. Its start ends at y = 20, so it was stored from the
    // cell's top edge at 0 and not from -20, where it was drawn.
    EXPECT_FLOAT_EQ(c->board.splitGroups[splitId].cuts[0].x1, 130);
    EXPECT_FLOAT_EQ(c->board.splitGroups[splitId].cuts[0].y1, 20);
    expectUndoRestores(before, 2);
}

TEST_F(CollageGesture, AltDragMovesDuplicatesWithoutAGroup) {
    useLargeBoard();
    splitCell();
    const auto before = outlines();
    {
        // Alt is down for the press alone and released before the move, which still drags copies.
        HeldKey alt(VK_MENU);
        press(50, 50);
    }
    moveTo(50, 250);
    // The copies are appended, so the copy of piece i is cell i + 2.
    ASSERT_EQ(c->board.cells.size(), 4u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_FLOAT_EQ(boundsOf(c->board.cells[i]).top, 0) << "original " << i;
        EXPECT_GE(c->board.cells[i].groupId, 0);
        EXPECT_FLOAT_EQ(boundsOf(c->board.cells[i + 2]).top, 200) << "copy " << i;
        // A copy belongs to no split group, while its original keeps its group id. The selection
        // passes to the copies.
        EXPECT_EQ(c->board.cells[i + 2].groupId, -1);
        EXPECT_TRUE(c->isCellSelected(i + 2));
        EXPECT_FALSE(c->isCellSelected(i));
    }
    // A single undo removes the copies together with their move, which leaves the two pieces where
    // they were.
    expectUndoRestores(before, 2);
}

TEST_F(CollageGesture, SplitToolCutsRemovalAndFortyFiveDegreeSteps) {
    useLargeBoard();
    splitCell();
    c->setTool(CollageTool::Split);
    // A right press within 12 pixels of the cut removes it (the pieces become one cell again); farther it does not.
    press(114, 50, true);
    EXPECT_EQ(c->board.cells.size(), 2u);
    press(111, 50, true);
    EXPECT_EQ(c->board.cells.size(), 1u);
    // With its last cut gone the split group goes too.
    EXPECT_TRUE(c->board.splitGroups.empty());
    endGesture();
    c->undo();
    EXPECT_EQ(c->board.cells.size(), 2u);

    // A cut drawn with Shift held at the press keeps its length and turns to a multiple of 45 degrees.
    const struct {
        float x, y, angle;
    } cases[] = {{110, 40, 0}, {100, 80, 45}, {20, 140, 90}, {-60, 50, 135}, {-80, -10, 180}};
    for (const auto& k : cases) {
        {
            HeldKey shift(VK_SHIFT);
            press(10, 10);
        }
        ASSERT_TRUE(c->gesture.dragging);
        moveTo(k.x, k.y);
        const float dx = c->gesture.currentPoint.x - c->gesture.anchorPoint.x,
                    dy = c->gesture.currentPoint.y - c->gesture.anchorPoint.y;
        // The remainder by 360 lets -180 and 180 count as the same direction, which the last case
        // needs because atan2 may return either.
        EXPECT_NEAR(std::remainder(std::atan2(dy, dx) * 180 / 3.14159265 - k.angle, 360.0), 0, 0.01)
            << k.x << "," << k.y;
        EXPECT_NEAR(std::hypot(dx, dy), std::hypot(k.x - 10, k.y - 10), 0.01);
        endGesture();
    }
    press(10, 10);
    moveTo(110, 40);
    EXPECT_FLOAT_EQ(c->gesture.currentPoint.y, 40);  // without Shift the cut follows the pointer
    endGesture();
}

TEST_F(CollageGesture, ImagePanStaysWithinItsClampAtEachZoom) {
    useLargeBoard();
    const int cell = imageCell(0, 0, 200, 150, 200, 150);
    const struct {
        float zoom, limit;
    } cases[] = {{1, 0.5f}, {2, 0.75f}, {0.4f, 0}};
    for (const auto& k : cases) {
        c->board.cells[cell].zoom = k.zoom;
        // Written straight into the cell, so the pass starts centred and the undo at its end has
        // to lead back to 0.
        c->board.cells[cell].offsetX = c->board.cells[cell].offsetY = 0;
        c->selectCell(cell);
        c->imageAdjust = true;
        press(100, 75);
        ASSERT_TRUE(c->gesture.imagePan) << k.zoom;
        // 300 right and 225 down is one and a half cells each way, well past the limit. The next
        // move goes as far past it on the other side without a new press.
        moveTo(400, 300);
        EXPECT_NEAR(c->board.cells[cell].offsetX, k.limit, 1e-5) << k.zoom;
        EXPECT_NEAR(c->board.cells[cell].offsetY, k.limit, 1e-5) << k.zoom;
        moveTo(-300, -300);
        EXPECT_NEAR(c->board.cells[cell].offsetX, -k.limit, 1e-5) << k.zoom;
        EXPECT_NEAR(c->board.cells[cell].offsetY, -k.limit, 1e-5) << k.zoom;
        endGesture();
        c->undo();
        EXPECT_FLOAT_EQ(c->board.cells[cell].offsetX, 0);
    }
}

TEST_F(CollageGesture, AdjustedImageTurnsInFifteenDegreeStepsAndResizesByItsHandles) {
    useLargeBoard();
    const int cell = imageCell(0, 0, 200, 200, 200, 200);
    c->selectCell(cell);
    c->imageAdjust = true;
    // Just outside the top-right corner: the rotation zone. The pointer angle at the press is -45 degrees.
    {
        HeldKey shift(VK_SHIFT);
        press(210, -10);
        ASSERT_TRUE(c->gesture.imageRotate);
        // About the centre (100, 100) the first point lies at about -17 degrees, 28 from the
        // press, which becomes 30. The second lies at about 68, so 113 becomes 120.
        for (POINT p : {POINT{230, 60}, POINT{160, 250}, POINT{-37, 80}}) {
            moveTo(float(p.x), float(p.y));
            const float r = c->board.cells[cell].rotation;
            // The distance to the nearest multiple of 15, so the check holds whichever multiple
            // was chosen.
            EXPECT_NEAR(r - 15 * std::round(r / 15), 0, 1e-4) << r;
        }
    }
    // Shift is up now while the drag goes on, and the same point gives about 27.9 degrees, 2.1
    // away from a step. Unlike snapping in a move, the key is read during the drag.
    moveTo(230, 60);
    EXPECT_GT(std::fabs(c->board.cells[cell].rotation - 15 * std::round(c->board.cells[cell].rotation / 15)), 0.5f);
    endGesture();
    c->undo();
    EXPECT_FLOAT_EQ(c->board.cells[cell].rotation, 0);

    // The bottom-right corner handle: without Shift the zoom keeps the aspect, with Shift both axes stretch
    // on their own, never below 0.05.
    c->selectCell(cell);
    c->imageAdjust = true;
    press(200, 200);
    ASSERT_TRUE(c->gesture.imageResize);
    moveTo(250, 220);
    // The corner started (100, 100) from the centre and is now (150, 120) from it. The zoom is the
    // ratio of the two distances, about 192.1 / 141.4 = 1.36.
    EXPECT_NEAR(c->board.cells[cell].zoom, std::hypot(150.f, 120.f) / std::hypot(100.f, 100.f), 1e-3);
    EXPECT_FLOAT_EQ(imageBoxOf(c->board.cells[cell]).width, imageBoxOf(c->board.cells[cell]).height);
    endGesture();
    c->undo();
    c->selectCell(cell);
    c->imageAdjust = true;
    press(200, 200);
    {
        HeldKey shift(VK_SHIFT);
        moveTo(250, 220);
        // Here the axes are taken apart: 150 / 100 = 1.5 across and 120 / 100 = 1.2 down.
        EXPECT_NEAR(c->board.cells[cell].scaleX, 1.5f, 1e-3);
        EXPECT_NEAR(c->board.cells[cell].scaleY, 1.2f, 1e-3);
        // The pointer is on the centre itself, where both factors would come out as 0 and the
        // lower bound has to hold.
        moveTo(100, 100);
        EXPECT_FLOAT_EQ(c->board.cells[cell].scaleX, 0.05f);
        EXPECT_FLOAT_EQ(c->board.cells[cell].scaleY, 0.05f);
    }
    // Stretching with Shift goes into scaleX and scaleY and leaves the zoom alone.
    EXPECT_FLOAT_EQ(c->board.cells[cell].zoom, 1);
    endGesture();
}

TEST_F(CollageGesture, DoubleClickAdjustsTheImageOutsideLayoutGroupsOnly) {
    useLargeBoard();
    imageCell(0, 0, 200, 150);            // a free cell
    imageCell(300, 0, 500, 150);          // a layout group's cell
    // The group is made by hand, so both sides of the link have to be set: the member index here
    // and the cell's group id below.
    c->board.layoutGroups[7].members = {1};
    c->board.layoutGroups[7].bounds = {300, 0, 500, 150};
    c->board.cells[1].groupId = 7;
    c->selectCell(1);
    ASSERT_EQ(c->layoutGroupOfCell(1), 7);
    const struct {
        float x;
        int cell;
        bool adjusting;
    } cases[] = {{100, 0, true}, {400, 1, false}};
    for (const auto& k : cases) {
        c->clearSelection();
        press(k.x, 75);
        c->resetPendingDrag();  // the release, keeping the click for the double-click test
        // The second press is 2 to the right and 1 down from the first and still counts as a
        // double-click.
        press(k.x + 2, 76);
        EXPECT_EQ(c->selected, k.cell);
        EXPECT_EQ(c->imageAdjust, k.adjusting) << k.cell;
        endGesture();
    }
}

TEST_F(CollageGesture, FrameHandleKeepsTheAspectWithoutShiftAndReCoversTheImageWithIt) {
    useLargeBoard();
    const int cell = imageCell(0, 0, 400, 300);
    c->selectCell(cell);
    press(400, 150);  // the right edge handle
    ASSERT_TRUE(c->gesture.frameDrag);
    EXPECT_EQ(c->gesture.frameHandle, 3);
    moveTo(480, 150);  // the canvas ends at 500
    // The width grows to 480, so the 4:3 aspect asks for a height of 360. The extra 60 is shared
    // about the middle at y = 150, from -30 to 330.
    expectRect(boundsOf(c->board.cells[cell]), 0, -30, 480, 330);
    endGesture();
    c->undo();
    expectRect(boundsOf(c->board.cells[cell]), 0, 0, 400, 300);

    c->selectCell(cell);
    press(400, 150);
    {
        HeldKey shift(VK_SHIFT);
        moveTo(480, 150);
    }
    // With Shift the right edge moves alone and the height stays 300.
    expectRect(boundsOf(c->board.cells[cell]), 0, 0, 480, 300);
    const CollageImagePlacement pl = c->imagePlacement(c->board.cells[cell]);
    // Covering 480 x 300 takes the full width, so the height is 480 * 3 / 4 = 360 and 30 units
    // stick out above and below.
    EXPECT_NEAR(pl.drawWidth, 480, 1e-3);  // 4:3 covering 480 x 300, centred
    EXPECT_NEAR(pl.drawHeight, 360, 1e-3);
    EXPECT_NEAR(pl.centerY, 150, 1e-3);
    endGesture();

    // No handle drags a box below 8 x 8, with the aspect held (image) or free (empty cell).
    for (bool withImage : {true, false}) {
        c->board.cells.clear();
        if (withImage) imageCell(0, 0, 400, 300);
        else addCell(0, 0, 400, 300);
        c->selectCell(0);
        for (int handle = 0; handle < 8; ++handle) {
            c->board.cells[0].outline = rectOutline(0, 0, 400, 300);
            // Handles 2 to 4 lie on the right side and are pulled to x = -1000, 4 to 6 on the
            // bottom and are pulled to y = -1000. The rest go to +1000, so a handle is dragged far
            // beyond the opposite side.
            c->dragFrameHandle(
                handle, {1000 - 2000.f * (handle >= 2 && handle <= 4), 1000 - 2000.f * (handle >= 4 && handle <= 6)},
                false);
            const D2D1_RECT_F r = boundsOf(c->board.cells[0]);
            EXPECT_GE(r.right - r.left, 8 - 1e-3) << handle << withImage;
            EXPECT_GE(r.bottom - r.top, 8 - 1e-3) << handle << withImage;
        }
    }
}

TEST_F(CollageGesture, CursorFollowsToolAndPlace) {
    useLargeBoard();
    imageCell(0, 0, 200, 150);
    const LPCWSTR hand = IDC_HAND, cross = IDC_CROSS, all = IDC_SIZEALL, arrow = IDC_ARROW;
    const struct {
        int tool;
        bool adjust;
        float x, y;
        LPCWSTR cursor;
    } cases[] = {
        {CollageTool::Split, false, 100, 75, hand},   {CollageTool::Layout, false, 100, 75, hand},
        {CollageTool::Split, false, 300, 75, cross},  {CollageTool::None, true, 100, 75, all},
        {CollageTool::None, false, 300, 300, arrow},  {CollageTool::None, false, 100, 75, hand},
    };
    for (const auto& k : cases) {
        c->setTool(k.tool);
        c->clearSelection();
        if (k.adjust) {
            c->selectCell(0);
            c->imageAdjust = true;
        }
        HCURSOR cursor = nullptr;
        ASSERT_TRUE(c->cursorAt(clientAt(k.x, k.y), cursor));
        // Handles can be compared directly, as LoadCursorW gives the same shared handle for the
        // same system cursor.
        EXPECT_EQ(cursor, LoadCursorW(nullptr, k.cursor)) << k.tool << " " << k.x;
    }
    // The window's set-cursor request reads the pointer and sets the cursor.
    c->setTool(CollageTool::Split);
    c->clearSelection();
    POINT screen = clientAt(100, 75);
    // SetCursorPos takes screen coordinates, while clientAt gives a point in the window.
    ClientToScreen(win->hwnd, &screen);
    SetCursorPos(screen.x, screen.y);
    // Starts from the arrow, so the hand found at the end has to come from the call below.
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    bool handled = false;
    c->onSetCursor(&handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));
}

}  // namespace
