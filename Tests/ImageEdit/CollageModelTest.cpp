// The collage document on a toolkit window: board and view, history, selection, tools, the layer list and the
// annotation shapes that follow the board.
#include <memory>

#include "Annot/AnnotHost.h"
#include "Annot/ShapeBox.h"
#include "Annot/ShapeStore.h"
#include "CollageFixture.h"

using namespace CollageTest;

namespace {

// These tests drive the collage document through the fixture's c and check the state it leaves
// behind, mostly without drawing. Cells are put on the board first, then a document call runs,
// then bounds, view, stacks, selection or layer entries are compared with hand-worked numbers. The
// expected view positions rest on a 1000 x 700 canvas, whose centre is (500, 350). Only the
// annotation test has to paint, because its shapes are compared after a redraw and a paint.
class CollageModel : public CollageFixture {};

TEST_F(CollageModel, EmptyBoardFitsToNothingWithoutTellingTheEditor) {
    int viewChanges = 0;
    c->onViewChanged = [&] { ++viewChanges; };
    expectRect(c->contentBounds(), 0, 0, 0, 0);
    EXPECT_EQ(c->contentWidth(), 0);
    EXPECT_EQ(c->contentHeight(), 0);
    EXPECT_FALSE(c->hasContent());
    // The view is moved off its defaults first, so that the reset by fitView shows even though no
    // callback fires.
    c->view.zoom = 3;
    c->view.panX = 40;
    c->view.panY = -7;
    c->fitView();
    EXPECT_FLOAT_EQ(c->view.zoom, 1);
    EXPECT_FLOAT_EQ(c->view.panX, 0);
    EXPECT_FLOAT_EQ(c->view.panY, 0);
    EXPECT_EQ(viewChanges, 0);

    addCell(10, 20, 110, 70);  // an empty cell is content too
    EXPECT_TRUE(c->hasContent());
}

TEST_F(CollageModel, BoardFollowsCellsAndBorderUnlessAnAxisIsFixed) {
    addCell(0, 50, 100, 150);
    addCell(300, 80, 420.4f, 160);
    c->board.border = 5;
    // The border widens the cells' bounds on every side: 0 - 5 on the left, 420.4 + 5 on the
    // right. The width of 430.4 is reported as the whole number 430.
    expectRect(c->contentBounds(), -5, 45, 425.4f, 165);
    EXPECT_EQ(c->contentWidth(), 430);
    c->board.fixedWidthOn = true;
    c->board.fixedWidth = 1000;
    c->board.x = -200;
    // A fixed axis runs from board.x for fixedWidth, -200 to 800, and neither cells nor border
    // count on it. The other axis still follows the cells.
    expectRect(c->contentBounds(), -200, 45, 800, 165);
    c->board.fixedHeightOn = true;  // a fixed axis of size 0 stays free
    expectRect(c->contentBounds(), -200, 45, 800, 165);
    c->board.fixedHeight = 300;
    c->board.y = 10;
    expectRect(c->contentBounds(), -200, 10, 800, 310);
}

TEST_F(CollageModel, FitViewZoomsToTheCanvasWithinLimitsAndCentresTheBoard) {
    struct Case {
        D2D1_RECT_F cell;
        float zoom;
    } cases[] = {
        {{0, 0, 10, 10}, 10},                     // clamped high
        {{0, 0, 100000, 50}, 0.05f},              // clamped low
        {{-50, 20, 350, 320}, (700.f - 80) / 300},  // the height decides, 40 px margin each side
    };
    // The smaller of 920 / width and 620 / height wins, held between 0.05 and 10. The first cell
    // would give 62, the second 0.0092. The third is 400 x 300, so the height's 2.07 beats the
    // width's 2.3.
    for (const auto& k : cases) {
        c->board.cells.clear();
        addCell(k.cell.left, k.cell.top, k.cell.right, k.cell.bottom);
        int viewChanges = 0;
        c->onViewChanged = [&] { ++viewChanges; };
        c->fitView();
        EXPECT_NEAR(c->view.zoom, k.zoom, 1e-4);
        EXPECT_EQ(viewChanges, 1);
        const D2D1_POINT_2F centre =
            c->docToView({(k.cell.left + k.cell.right) / 2, (k.cell.top + k.cell.bottom) / 2});
        EXPECT_NEAR(centre.x, 500, 0.05);
        EXPECT_NEAR(centre.y, 350, 0.05);
    }
    // A client point maps back to the document point drawn there.
    const D2D1_POINT_2F doc{100, 200};
    const D2D1_POINT_2F view = c->docToView(doc);
    const D2D1_POINT_2F back = c->clientToDoc({LONG(std::lround(view.x)), LONG(std::lround(view.y))});
    // Rounding to a whole client pixel moves the point by up to half a pixel, which is 0.5 /
    // viewScale in document units.
    EXPECT_NEAR(back.x, doc.x, 0.5f / c->viewScale());
    EXPECT_NEAR(back.y, doc.y, 0.5f / c->viewScale());
}

TEST_F(CollageModel, HistoryKeepsFiftyEntriesAndRedoEndsWithTheNextChange) {
    for (int i = 0; i < 51; ++i) {
        addCell(float(i), 0, float(i) + 10, 10);
        c->pushUndo();  // entry i holds i + 1 cells
    }
    ASSERT_EQ(c->history.undoStack.size(), 50u);
    EXPECT_EQ(c->history.undoStack.front().cells.size(), 2u);  // the first snapshot is gone

    int structural = 0;
    c->onStructureChanged = [&] { ++structural; };
    // The gap changes after the last snapshot, so undo has a difference to take back while the 51
    // cells stay. The state with gap 12 goes to the redo stack, from where redo fetches it.
    c->board.gap = 12;
    c->undo();
    EXPECT_EQ(c->board.cells.size(), 51u);
    EXPECT_FLOAT_EQ(c->board.gap, 0);
    EXPECT_EQ(c->history.redoStack.size(), 1u);
    EXPECT_EQ(structural, 1);
    c->redo();
    EXPECT_FLOAT_EQ(c->board.gap, 12);
    EXPECT_EQ(c->history.undoStack.size(), 50u);
    c->undo();
    // A new entry makes the undone state unreachable, so the redo stack must be emptied with it.
    c->pushUndo();
    EXPECT_TRUE(c->history.redoStack.empty());

    // A snapshot whose selection lies past its cells restores without one.
    CollageSnapshot s = c->takeSnapshot();
    s.cells.resize(3);
    // Three cells have the indices 0 to 2, so 3 is the first invalid one.
    s.selected = 3;
    c->restoreSnapshot(s);
    EXPECT_EQ(c->selected, -1);
    EXPECT_FALSE(c->hasSelection());

    c->clear();
    EXPECT_TRUE(c->board.cells.empty());
    EXPECT_TRUE(c->history.undoStack.empty());
    c->undo();  // nothing left: no change
    EXPECT_TRUE(c->board.cells.empty());
}

TEST_F(CollageModel, SelectionTakesGroupMatesAndToolsGoByExactName) {
    addCell(0, 0, 10, 10);
    for (int i = 0; i < 2; ++i) c->board.cells.push_back({rectOutline(20.f + 20 * i, 0, 30.f + 20 * i, 10), L"", 0, 4});
    // The id alone does not make a split group: it also needs its entry in splitGroups.
    c->board.splitGroups[4] = {};
    c->selectCell(2);
    // The cell that was asked for comes first and its group mates follow, so the order is 2, 1 and
    // not the board's order.
    EXPECT_EQ(c->selectedCells(), (std::vector<int>{2, 1}));
    EXPECT_TRUE(c->selectionInSplitGroup());
    EXPECT_TRUE(c->selectionIsSingleUnit());
    c->selectCell(0);
    EXPECT_TRUE(c->extraSelected.empty());
    // An index outside the board clears the selection instead of keeping the old one.
    c->selectCell(7);
    EXPECT_EQ(c->selected, -1);

    const std::pair<std::wstring, int> tools[] = {{L"split", 1}, {L"layout", 2}, {L"Split", 0}, {L"", 0}};
    for (const auto& [name, value] : tools) {
        c->setTool(name);
        EXPECT_EQ(c->tool, value) << std::string(name.begin(), name.end());
    }
}

TEST_F(CollageModel, LayerListGivesUnitsTopmostFirst) {
    addCell(0, 0, 10, 10, L"a.png");                                   // 0: lone
    c->board.cells.push_back({rectOutline(20, 0, 30, 10), L"", 0, 3});       // 1, 2: split group 3
    c->board.cells.push_back({rectOutline(30, 0, 40, 10), L"b.png", 0, 3});
    c->board.cells.push_back({rectOutline(50, 0, 60, 10), L"", 0, 5});       // 3, 4: layout group 5, members reversed
    c->board.cells.push_back({rectOutline(60, 0, 70, 10), L"", 0, 5});
    c->board.cells.push_back({rectOutline(80, 0, 90, 10), L"", 0, 9});       // 5: a group id that names no group
    c->board.splitGroups[3] = {};
    CollageLayoutGroup group;
    group.members = {4, 3};
    c->board.layoutGroups[5] = group;
    c->selectCell(1);

    // Later cells lie on top, so the list runs from cell 5 down to cell 0. The six cells give four
    // entries, since each group counts as one unit.
    const auto entries = c->layerEntries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].groupId, -1);
    EXPECT_EQ(entries[0].members, (std::vector<int>{5}));
    EXPECT_EQ(entries[1].source, 1);
    // A layout group lists its members in the group's own order, 4 before 3, while the split group
    // below lists them in board order.
    EXPECT_EQ(entries[1].members, (std::vector<int>{4, 3}));
    EXPECT_FALSE(entries[1].hasImage);
    EXPECT_EQ(entries[2].source, 2);
    EXPECT_EQ(entries[2].members, (std::vector<int>{1, 2}));
    // One member with an image is enough: cell 1 is empty and only cell 2 has a path.
    EXPECT_TRUE(entries[2].hasImage);
    EXPECT_TRUE(entries[2].hasSelected);
    // Selecting cell 1 also took in its mate, cell 2, so both members are marked.
    EXPECT_EQ(entries[2].memberSelected, (std::vector<bool>{true, true}));
    EXPECT_EQ(entries[3].source, 0);
    EXPECT_EQ(entries[3].imagePaths, (std::vector<std::wstring>{L"a.png"}));
    EXPECT_FALSE(entries[3].hasSelected);
}

TEST_F(CollageModel, AnnotationShapesStayOverTheirCellsWhenTheBoardGrowsLeft) {
    AnnotHost host;
    host.ensureAnnotation();
    auto live = std::make_unique<ShapeRect>(&host);
    live->box = {10, 10, 50, 50};
    auto gone = std::make_unique<ShapeRect>(&host);
    gone->box = {10, 10, 50, 50};
    gone->undone = true;
    // The store takes over ownership below, so plain pointers are kept to read the boxes
    // afterwards.
    ShapeRect* liveShape = live.get();
    ShapeRect* goneShape = gone.get();
    host.shapeStore->entries.push_back(std::move(live));
    host.shapeStore->entries.push_back(std::move(gone));
    c->annotHost = &host;

    addCell(0, 0, 100, 100);
    c->redraw();
    paint();
    EXPECT_FLOAT_EQ(liveShape->box.left, 10);  // the board grew to the right only

    addCell(-30, 0, -10, 40);
    c->redraw();
    paint();
    // Shape boxes are relative to the board's corner. That corner moved from 0 to -30, so left
    // becomes 10 + 30 = 40 and the shape stays at document x = 10. The top edge did not move, and
    // the undone shape is left alone.
    EXPECT_FLOAT_EQ(liveShape->box.left, 40);
    EXPECT_FLOAT_EQ(liveShape->box.top, 10);
    EXPECT_FLOAT_EQ(goneShape->box.left, 10);
    // The host is a local of this test and the document holds only its address, so it is detached
    // before the host goes away.
    c->annotHost = nullptr;
}

}  // namespace
