// The rows of the layer panel computed from collages built through the model: single rows, group headers, the
// children of an expanded group and the group boxes around them, in DIPs.
#include "CollageFixture.h"
#include "ImageEdit/LayerRows.h"

using namespace CollageTest;

namespace {

class LayerRows : public CollageFixture {
protected:
    // Each call computes a new set from the model's present state, so a set taken earlier does not
    // follow later changes. The default crop of -1 means that no item is being cropped.
    LayerRowSet rows(const std::set<int>& expanded = {}, int crop = -1) {
        return computeLayerRows(c->layerEntries(), expanded, crop);
    }
    // A cell turned into a layout frame of two cells of the kind; the frame's id.
    int makeFrame(float left, int kind) {
        c->selectCell(addCell(left, 0, left + 200, 200));
        // The layout settings go on the board first, because applyLayoutToSelection takes no
        // arguments and works from them and the selected cell.
        c->board.layoutKind = kind;
        c->board.firstCount = 1;
        // Two cells come from counts of 1 and 2 for a grid, but from 1 and 1 for the other kinds.
        c->board.secondCount = kind == CollageLayoutKind::Grid ? 2 : 1;
        c->applyLayoutToSelection();
        // The id has to be read before clearSelection, as it is found through the selected cell.
        const int id = c->board.cells[c->selected].groupId;
        c->clearSelection();
        return id;
    }
};

TEST_F(LayerRows, UngroupedItemsAreSingleRowsTopMostFirst) {
    for (int i = 0; i < 3; ++i) addCell(i * 100.f, 0, i * 100.f + 80, 80, i == 1 ? L"b.png" : L"");
    const LayerRowSet set = rows();
    ASSERT_EQ(set.rows.size(), 3u);
    // Each row is 55 high with a gap of 9 before it, so the tops are 9, 9 + 64 = 73 and 73 + 64 =
    // 137. A last gap gives the content height: 137 + 55 + 9 = 201.
    const float tops[] = {9, 73, 137};
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(set.rows[r].item, 2 - r);
        EXPECT_EQ(set.rows[r].groupId, -1);
        EXPECT_FALSE(set.rows[r].header);
        EXPECT_FLOAT_EQ(set.rows[r].top, tops[r]);
        EXPECT_FLOAT_EQ(set.rows[r].height, 55);
        EXPECT_EQ(set.rows[r].empty, r != 1);
    }
    EXPECT_EQ(set.rows[1].imagePath, L"b.png");
    EXPECT_FLOAT_EQ(set.contentHeight, 201);
    // An empty board has height 0, without even the outer gap of 9.
    c->board.cells.clear();
    EXPECT_FLOAT_EQ(rows().contentHeight, 0);
}

TEST_F(LayerRows, ACollapsedSplitGroupIsOneHeaderInABoxOfThirty) {
    addCell(0, 0, 200, 100, L"t.png");
    // The cut lines run 10 past the cell on both sides. The second one crosses both halves, which
    // makes four pieces in one group.
    ASSERT_TRUE(c->commitCut({100, -10}, {100, 110}));
    ASSERT_TRUE(c->commitCut({-10, 50}, {210, 50}));
    ASSERT_EQ(c->board.cells.size(), 4u);
    const int id = c->board.cells[0].groupId;
    const LayerRowSet set = rows();
    ASSERT_EQ(set.rows.size(), 1u);
    const LayerRow& header = set.rows[0];
    EXPECT_TRUE(header.header);
    EXPECT_TRUE(header.arrow);
    EXPECT_FALSE(header.expanded);
    EXPECT_EQ(header.groupId, id);
    EXPECT_EQ(header.layerKind, 2);
    EXPECT_FLOAT_EQ(header.height, 24);
    float top = 0, height = 0;
    layerGroupBox(set.rows, 0, top, height);
    EXPECT_FLOAT_EQ(top, 9);
    EXPECT_FLOAT_EQ(height, 30);
    EXPECT_FLOAT_EQ(header.top - top, 2);
    // The content ends 17 below the header, measured from the header and not from the box of 30.
    EXPECT_FLOAT_EQ(set.contentHeight, header.bottom() + 8 + 9);
}

TEST_F(LayerRows, AnExpandedFrameListsItsItemsBelowTheHeaderInsideItsBox) {
    const int id = makeFrame(0, CollageLayoutKind::TopBottom);
    const int lone = addCell(500, 0, 600, 100);  // above the frame
    const std::vector<int> members = c->board.layoutGroups.at(id).members;
    ASSERT_EQ(members.size(), 2u);

    const LayerRowSet collapsed = rows();
    ASSERT_EQ(collapsed.rows.size(), 2u);
    EXPECT_EQ(collapsed.rows[0].item, lone);
    EXPECT_EQ(collapsed.rows[1].frameKind, CollageLayoutKind::TopBottom);

    const LayerRowSet set = rows({id});
    ASSERT_EQ(set.rows.size(), 4u);
    const LayerRow& header = set.rows[1];
    EXPECT_TRUE(header.expanded);
    // The single row ends at 9 + 55 = 64. The group box starts 9 below it at 73, and the header
    // sits 2 inside the box, at 75.
    EXPECT_FLOAT_EQ(header.top, 64 + 11);
    const float bottom = header.bottom();
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const LayerRow& child = set.rows[2 + k];
        EXPECT_TRUE(child.child());
        // Children follow the frame's member order, starting right below the header.
        EXPECT_EQ(child.item, members[k]);
        EXPECT_EQ(child.groupId, id);
        // The children are 58 apart, their height of 50 plus a gap of 8, so the second starts at 4
        // + 58 = 62 below the header.
        EXPECT_FLOAT_EQ(child.top, bottom + (k == 0 ? 4 : 62));
        EXPECT_FLOAT_EQ(child.height, 50);
    }
    float top = 0, height = 0;
    layerGroupBox(set.rows, 1, top, height);
    EXPECT_FLOAT_EQ(top, header.top - 2);
    EXPECT_FLOAT_EQ(top + height, set.rows[3].bottom() + 8);
    EXPECT_FLOAT_EQ(set.contentHeight, top + height + 9);
}

TEST_F(LayerRows, CropModeCountsOnlyTheCroppedItemAsSelected) {
    const int id = makeFrame(0, CollageLayoutKind::Grid);
    const int lone = addCell(500, 0, 600, 100);
    const std::vector<int> members = c->board.layoutGroups.at(id).members;
    c->selectCell(members[0]);  // the whole frame
    // Appended rather than assigned, so that the frame's other member, which selectCell put there,
    // stays selected.
    c->extraSelected.push_back(lone);
    const LayerRowSet plain = rows({id});
    ASSERT_EQ(plain.rows.size(), 4u);
    EXPECT_TRUE(plain.rows[0].selected);
    EXPECT_TRUE(plain.layerFullySelected[1]);
    EXPECT_TRUE(plain.rows[2].layerFullySelected);

    // The model's selection is unchanged here. Only the crop argument differs, and it overrides
    // even members[0], the cell that was selected directly.
    const LayerRowSet crop = rows({id}, members[1]);
    EXPECT_FALSE(crop.rows[0].selected);
    EXPECT_TRUE(crop.rows[1].selected);  // the header: some item of the layer
    EXPECT_FALSE(crop.layerFullySelected[1]);
    EXPECT_FALSE(crop.rows[2].selected);
    EXPECT_TRUE(crop.rows[3].selected);
    EXPECT_FALSE(crop.rows[3].layerFullySelected);
}

}  // namespace
