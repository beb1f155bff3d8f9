// Layout templates and layout groups: template cells, making a group from a cell, dividers and their drag,
// fitting a group to new counts, turning, mirroring and resizing; images keep their place on the board.
#include "CollageFixture.h"

using namespace CollageTest;

namespace {

// Builds layout groups the way the canvas does, by applying a template to a selected cell, and
// reads back the bounds of their members. The tests then change the group through dividers, new
// counts, turns or typed sizes and compare cells and image boxes with worked numbers. Members are
// indexes into the board's cells, so adding or removing cells shifts them; several tests place
// another cell or group behind to check that these indexes are kept right.
class CollageLayout : public CollageFixture {
protected:
    // A cell over the rectangle turned into a layout group by the template; the group's id.
    int makeGroup(D2D1_RECT_F r, int kind, int first, int second, const std::wstring& image = L"") {
        const int index = addCell(r.left, r.top, r.right, r.bottom, image);
        c->selectCell(index);
        c->board.layoutKind = kind;
        c->board.firstCount = first;
        c->board.secondCount = second;
        c->applyLayoutToSelection();
        // Applying replaces the cell and may move indexes, so the id is read through the new
        // selection.
        return c->board.cells[c->selected].groupId;
    }
    std::vector<D2D1_RECT_F> memberBounds(int id) {
        std::vector<D2D1_RECT_F> out;
        // The bounds come in member order, and at() throws for an unknown id where [] would add an
        // empty group.
        for (int m : c->board.layoutGroups.at(id).members) out.push_back(boundsOf(c->board.cells[m]));
        return out;
    }
};

TEST_F(CollageLayout, TemplatesDivideTheAreaOrCollapseWhenCellsWouldBeTooSmall) {
    const struct {
        int kind, first, second;
        float gap;
        D2D1_RECT_F area;
        size_t count;
        size_t check;
        D2D1_RECT_F cell;
    } cases[] = {
        {0, 2, 3, 10, {0, 0, 1000, 600}, 6, 0, {0, 0, 326.667f, 295}},
        {0, 2, 3, 10, {0, 0, 1000, 600}, 6, 4, {336.667f, 305, 663.333f, 600}},
        {1, 1, 1, 20, {50, 100, 450, 400}, 2, 0, {50, 100, 450, 240}},
        {1, 1, 1, 20, {50, 100, 450, 400}, 2, 1, {50, 260, 450, 400}},
        {2, 2, 1, 0, {0, 0, 400, 300}, 3, 1, {0, 150, 200, 300}},
        {2, 2, 1, 0, {0, 0, 400, 300}, 3, 2, {200, 0, 400, 300}},
        {0, 6, 6, 0, {0, 0, 40, 40}, 1, 0, {0, 0, 40, 40}},  // cells of 6.67: the area itself
        {1, 9, 0, 0, {0, 0, 300, 300}, 7, 6, {0, 150, 300, 300}},  // counts read as 6 and 1
        {0, 2, 2, 0, {0, 0, 7, 100}, 0, 0, {}},             // narrower than 8: nothing
    };
    for (const auto& k : cases) {
        c->board.layoutKind = k.kind;
        c->board.firstCount = k.first;
        c->board.secondCount = k.second;
        c->board.gap = k.gap;
        const auto cells = c->templateOutlines(k.area);
        ASSERT_EQ(cells.size(), k.count) << k.kind << " " << k.first << "x" << k.second;
        // An empty result has no cell to compare.
        if (k.count) expectRect(outlineBounds(cells[k.check]), k.cell.left, k.cell.top, k.cell.right, k.cell.bottom);
    }
}

TEST_F(CollageLayout, ApplyingATemplateMakesAGroupAndKeepsTheImageInPlace) {
    // The pixel size is entered directly, so no image file is needed. Other tests here do the
    // same.
    c->images.pixelSizes[L"x.png"] = {800, 500};
    const int target = addCell(0, 0, 1000, 600, L"x.png");
    // At this point the group holds cells 1 and 2.
    const int other = makeGroup({3000, 0, 3200, 100}, 0, 1, 2);  // a group after the cell
    const CollageImageBox before = imageBoxOf(c->board.cells[target]);

    c->board.gap = 10;
    c->selectCell(target);
    c->board.layoutKind = 0;
    c->board.firstCount = 9;
    c->board.secondCount = 2;
    c->applyLayoutToSelection();
    const int id = c->board.cells[c->selected].groupId;
    ASSERT_TRUE(c->isLayoutGroup(id));
    EXPECT_EQ(c->board.firstCount, 9);  // applied as 6, the state keeps 9
    const auto& group = c->board.layoutGroups.at(id);
    EXPECT_EQ(group.firstCount, 6);
    EXPECT_EQ(group.members.size(), 12u);
    // Two equal columns, as the shares are stored for the columns and add up to 1.
    EXPECT_EQ(group.primaryFractions, (std::vector<float>(2, 0.5f)));
    EXPECT_EQ(c->selectedCells(), group.members);
    for (int m : group.members) {
        EXPECT_EQ(c->board.cells[m].groupId, id);
        // The cells are windows onto the same image: its box on the board stays that of the one
        // cell before.
        expectSameImageBox(imageBoxOf(c->board.cells[m]), before);
    }
    // The group after the cell still names its own cells.
    EXPECT_EQ(c->board.layoutGroups.at(other).members, (std::vector<int>{12, 13}));
    for (int m : c->board.layoutGroups.at(other).members) EXPECT_EQ(c->board.cells[m].groupId, other);
    EXPECT_EQ(c->history.undoStack.size(), 2u);

    // A split piece takes no template.
    const size_t count = c->board.cells.size();
    // A piece and its split group are put in by hand, linked by the id 50, which saves making a
    // real cut.
    c->board.cells.push_back({rectOutline(0, 700, 100, 800), L"", 0, 50});
    c->board.splitGroups[50] = {};
    c->selectCell(int(count));
    c->applyLayoutToSelection();
    EXPECT_EQ(c->board.cells.size(), count + 1);
}

TEST_F(CollageLayout, DividersLieInTheMiddleOfTheGaps) {
    c->board.gap = 10;
    const int grid = makeGroup({0, 0, 620, 410}, 0, 2, 3);
    const auto dividers = c->groupDividers(c->board.layoutGroups.at(grid));
    ASSERT_EQ(dividers.size(), 3u);
    const struct {
        bool vertical;
        float position, from, to;
    } expected[] = {{true, 205, 0, 410}, {true, 415, 0, 410}, {false, 205, 0, 620}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(dividers[i].vertical, expected[i].vertical);
        EXPECT_FLOAT_EQ(dividers[i].position, expected[i].position);
        EXPECT_FLOAT_EQ(dividers[i].from, expected[i].from);
        EXPECT_FLOAT_EQ(dividers[i].to, expected[i].to);
    }
    const auto cells = memberBounds(grid);
    expectRect(cells[4], 210, 210, 410, 410);

    const int tb = makeGroup({0, 1000, 620, 1410}, 1, 2, 3);
    const auto split = c->groupDividers(c->board.layoutGroups.at(tb));
    ASSERT_EQ(split.size(), 4u);  // the main split, one in the top part, two in the bottom part
    // Part -1 marks the main split between top and bottom, which lies in the gap from 1200 to
    // 1210. Dividers inside a part end at that part's edge and not at the middle of the gap.
    EXPECT_EQ(split[0].part, -1);
    EXPECT_FLOAT_EQ(split[0].position, 1205);
    EXPECT_EQ(split[1].part, 0);
    EXPECT_FLOAT_EQ(split[1].to, 1200);
    EXPECT_FLOAT_EQ(split[2].from, 1210);
    const auto tbCells = memberBounds(tb);
    EXPECT_FLOAT_EQ(tbCells[0].bottom, 1200);
    EXPECT_FLOAT_EQ(tbCells[2].top, 1210);

    // Selected, the divider is hit within 6 pixels; zoom 1 and no pan put document (x, y) at (x + 500, y + 350).
    c->selectCell(c->board.layoutGroups.at(grid).members[0]);
    int hitGroup = -1, hitIndex = -1;
    // Document x = 410 is 5 from the divider at 415 and hits it, while 400 below is 15 away and
    // misses.
    EXPECT_TRUE(c->hitDivider({500 + 410, 350 + 100}, hitGroup, hitIndex));
    EXPECT_EQ(hitIndex, 1);
    EXPECT_FALSE(c->hitDivider({500 + 400, 350 + 100}, hitGroup, hitIndex));
}

TEST_F(CollageLayout, DividerDragKeepsCellsAtLeast24UnitsAndImagesInPlace) {
    c->images.pixelSizes[L"x.png"] = {100, 100};
    const struct {
        float width, move, first;
    } cases[] = {{120, 100, 0.8f}, {120, -100, 0.2f}, {120, 12, 0.6f}, {40, 15, 0.5f}};
    for (const auto& k : cases) {
        c->clear();
        const int id = makeGroup({0, 0, k.width, 50}, 0, 1, 2, L"x.png");
        ASSERT_TRUE(c->isLayoutGroup(id));
        c->board.cells[c->board.layoutGroups.at(id).members[0]].fillCell =
            true;  // stretched to its cell: stays put too
        std::vector<CollageImageBox> images;
        for (int m : c->board.layoutGroups.at(id).members) images.push_back(imageBoxOf(c->board.cells[m]));
        c->gesture.dividerGroup = id;
        c->gesture.dividerIndex = 0;
        // The drag is worked out from this copy of the group at the press, so it has to be set
        // before dragDivider is called directly.
        c->gesture.dividerStartGroup = c->board.layoutGroups.at(id);
        c->dragDivider(k.move, 0);
        const auto& f = c->board.layoutGroups.at(id).primaryFractions;
        EXPECT_NEAR(f[0], k.first, 1e-5) << k.width << " " << k.move;
        EXPECT_NEAR(f[1], 1 - k.first, 1e-5);
        const auto& members = c->board.layoutGroups.at(id).members;
        EXPECT_NEAR(boundsOf(c->board.cells[members[0]]).right, k.width * k.first, 1e-3);
        for (size_t i = 0; i < members.size(); ++i)
            expectSameImageBox(imageBoxOf(c->board.cells[members[i]]), images[i]);
    }
    // The main split stays within 0.1 .. 0.9.
    const int tb = makeGroup({0, 500, 200, 700}, 1, 1, 1);
    c->gesture.dividerGroup = tb;
    c->gesture.dividerIndex = 0;
    c->gesture.dividerStartGroup = c->board.layoutGroups.at(tb);
    c->dragDivider(0, -500);
    // -500 of a height of 200 would take the split far above the group, so it stops at the lower
    // bound.
    EXPECT_FLOAT_EQ(c->board.layoutGroups.at(tb).ratio, 0.1f);
    c->dragDivider(0, 40);
    // Counted from the start of the drag: 0.5 + 40 / 200 = 0.7. Counted from the last position it
    // would have been 0.3.
    EXPECT_FLOAT_EQ(c->board.layoutGroups.at(tb).ratio, 0.7f);
}

TEST_F(CollageLayout, RegroupingRemovesAddsOrDissolvesCells) {
    c->images.pixelSizes[L"x.png"] = {300, 100};
    const int id = makeGroup({0, 0, 500, 400}, 1, 2, 3, L"x.png");
    addCell(600, 0, 700, 100);  // a lone cell after the group
    ASSERT_EQ(c->board.cells.size(), 6u);
    c->selectCell(0);
    c->board.firstCount = 1;
    c->board.secondCount = 2;
    c->applyLayoutToSelection();
    ASSERT_EQ(c->board.cells.size(), 4u);
    EXPECT_EQ(c->board.layoutGroups.at(id).members, (std::vector<int>{0, 1, 2}));
    // Two of the five group cells are gone, so the lone cell moves from index 5 to 3 and still
    // belongs to no group.
    EXPECT_EQ(c->board.cells[3].groupId, -1);
    // The single upper cell now takes the full width of the group.
    expectRect(boundsOf(c->board.cells[0]), 0, 0, 500, 200);

    c->board.firstCount = 3;  // more cells: empty ones are appended
    c->applyLayoutToSelection();
    // The new cells go to the end of the list, behind the lone cell at 3, so members need not be
    // consecutive.
    EXPECT_EQ(c->board.layoutGroups.at(id).members, (std::vector<int>{0, 1, 2, 4, 5}));
    EXPECT_TRUE(c->board.cells[5].imagePath.empty());

    c->board.layoutKind = 0;  // Grid 1 x 1 dissolves the group into one cell over its bounds
    c->board.firstCount = c->board.secondCount = 1;
    c->regroupLayout(id);
    EXPECT_FALSE(c->isLayoutGroup(id));
    // The dissolved group's one cell and the lone cell are left.
    ASSERT_EQ(c->board.cells.size(), 2u);
    EXPECT_EQ(c->selected, 0);
    EXPECT_EQ(c->board.cells[0].groupId, -1);
    expectRect(boundsOf(c->board.cells[0]), 0, 0, 500, 400);
    // The 3:1 image has to fill a height of 400, so it is 1200 wide, which is 2.4 times the cell's
    // 500.
    EXPECT_FLOAT_EQ(c->board.cells[0].scaleX, 300.f / 100 * 400 / 500);  // covered anew
    EXPECT_FLOAT_EQ(c->board.cells[0].scaleY, 1);
}

TEST_F(CollageLayout, TurningAndMirroringAGroup) {
    c->images.pixelSizes[L"x.png"] = {100, 100};
    const int tb = makeGroup({0, 0, 400, 200}, 1, 1, 1, L"x.png");
    c->board.layoutGroups[tb].ratio = 0.3f;
    c->rotateLayoutGroup(tb, 1);
    const auto& turned = c->board.layoutGroups.at(tb);
    EXPECT_EQ(turned.kind, CollageLayoutKind::LeftRight);
    // The upper part turns to the right side. The left part is now the former lower one, with a
    // share of 1 - 0.3 = 0.7.
    EXPECT_FLOAT_EQ(turned.ratio, 0.7f);
    // 400 x 200 turned about its centre (200, 100) is 200 wide and 400 high.
    expectRect(turned.bounds, 100, -100, 300, 300);
    EXPECT_FLOAT_EQ(c->board.cells[turned.members[0]].rotation, 90);
    c->rotateLayoutGroup(tb, -1);
    c->rotateLayoutGroup(tb, -1);
    // 90 - 2 * 90 = -90 is kept as 270.
    EXPECT_FLOAT_EQ(c->board.cells[turned.members[0]].rotation, 270);

    // [a b; c d] with the cells told apart by their image paths.
    c->clear();
    const int grid = makeGroup({0, 0, 200, 200}, 0, 2, 2);
    const std::wstring names[] = {L"a", L"b", L"c", L"d"};
    for (int i = 0; i < 4; ++i) c->board.cells[c->board.layoutGroups.at(grid).members[i]].imagePath = names[i];
    // Reads the image path at the four cell centres, row by row, so the result shows what is seen
    // on the board whatever the order of the members.
    auto topLeftFirst = [&] {
        std::wstring order;
        for (float y : {50.f, 150.f})
            for (float x : {50.f, 150.f}) order += c->board.cells[c->cellAt({x, y})].imagePath;
        return order;
    };
    c->mirrorLayoutGroup(grid, true);
    EXPECT_EQ(topLeftFirst(), L"badc");
    // Mirroring swaps the places of the cells and flips the image within them as well.
    EXPECT_TRUE(c->board.cells[0].flipX);
    c->mirrorLayoutGroup(grid, true);
    c->mirrorLayoutGroup(grid, false);
    // The second call undid the first, so just the rows are swapped here.
    EXPECT_EQ(topLeftFirst(), L"cdab");
}

TEST_F(CollageLayout, ResizingTheSelectionToATypedSize) {
    // With nothing selected there is nothing to resize, and the call reports it.
    EXPECT_FALSE(c->resizeSelection(10, 10));
    addCell(10, 10, 110, 110);
    c->selectCell(0);
    // A 0 leaves that size as it is. The call succeeds but records no undo step.
    EXPECT_TRUE(c->resizeSelection(0, 0));
    EXPECT_TRUE(c->history.undoStack.empty());  // nothing changed
    EXPECT_TRUE(c->resizeSelection(20000, 300));
    // The top left corner stays at (10, 10), and the width is held to 10000 instead of 20000.
    expectRect(boundsOf(c->board.cells[0]), 10, 10, 10010, 310);
    EXPECT_EQ(c->history.undoStack.size(), 1u);

    const int id = makeGroup({0, 500, 200, 600}, 0, 1, 2);
    EXPECT_TRUE(c->resizeSelection(400, 0));
    expectRect(c->layoutGroupBounds(id), 0, 500, 400, 600);
    // The group's cells follow in proportion: the second of two equal columns goes from 100..200
    // to 200..400, and the height of 100 stays.
    expectRect(boundsOf(c->board.cells[c->board.layoutGroups.at(id).members[1]]), 200, 500, 400, 600);
}

}  // namespace
