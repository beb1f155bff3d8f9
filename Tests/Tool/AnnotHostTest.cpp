// The annotation host: current tool, selection, group frame and gestures, nudging, clearing, style sync,
// the shape clipboard and linked connector ends.
#include <gtest/gtest.h>

#include "Annot/ShapeConnector.h"
#include "Annot/ShapeText.h"
#include "Annot/TestShapes.h"
#include "Tool/ToolCap.h"
#include "Tool/ToolbarMetrics.h"
#include "Tool/ToolSub.h"

namespace {

// The checks share one host and build on each other, so their order matters: the toolbar, its
// group picks, the annotation set-up and the forced tool are added one at a time to show which of
// them decides the answer.
TEST(AnnotHost, CurrentTool) {
    AnnotHost host;
    EXPECT_EQ(host.currentTool(), ToolId::None);
    // The cast fixes the pointer type that make_unique passes on to the constructor; the toolbar
    // has no surface behind it here.
    host.toolCap = std::make_unique<ToolCap>(static_cast<CaptureSurface*>(nullptr));
    host.toolCap->currentTool = L"arrow";
    host.toolCap->groupPicks[L"arrow"] = L"line";
    EXPECT_EQ(host.currentTool(), ToolId::Arrow);  // "line" is reported as "arrow"
    host.toolCap->groupPicks[L"arrow"] = L"dimension";
    EXPECT_EQ(host.currentTool(), ToolId::Dimension);
    // The pick within the group changes currentTool() but not styleTool(): the dimension tool
    // takes its style under the arrow's id.
    EXPECT_EQ(host.styleTool(), ToolId::Arrow);
    EXPECT_FALSE(host.dimensionToolActive());  // no style bar yet
    host.ensureAnnotation();
    EXPECT_TRUE(host.dimensionToolActive());
    // A forced tool goes before the toolbar, which still has "arrow" with the pick "dimension" at
    // this point.
    host.forcedTool = ToolId::Pen;
    EXPECT_EQ(host.currentTool(), ToolId::Pen);
    host.forcedTool = ToolId::None;
    // Without a pick for the group, the style alone can make the dimension tool active, through
    // lineMode together with lineForm.
    host.toolCap->groupPicks.clear();
    host.style.lineMode = true;
    host.style.lineForm = LineForm::Dimension;
    EXPECT_TRUE(host.dimensionToolActive());
}

// The primary shape is held in selected and the others in multiSelection, in the order they were
// added; the primary is not repeated there. Adding a, b, c gives a with {b, c}; taking a away
// moves c, the last one, up and leaves {b}.
TEST(AnnotHost, ToggleSelection) {
    AnnotHost host;
    TestBox* a = draw<TestBox>(host, D2D1::RectF(0, 0, 10, 10));
    TestBox* b = draw<TestBox>(host, D2D1::RectF(20, 0, 30, 10));
    TestBox* c = draw<TestBox>(host, D2D1::RectF(40, 0, 50, 10));
    host.toggleSelection(a);
    EXPECT_EQ(host.selected, a);
    host.toggleSelection(b);
    host.toggleSelection(c);
    EXPECT_EQ(host.multiSelection, (std::vector<ShapeBase*>{b, c}));
    host.toggleSelection(a);  // the primary leaves: the last multi-selected shape takes its place
    EXPECT_EQ(host.selected, c);
    EXPECT_EQ(host.multiSelection, (std::vector<ShapeBase*>{b}));
    host.toggleSelection(b);
    EXPECT_TRUE(host.multiSelection.empty());

    // Ctrl-click on the only selected shape: the selection ends and the tool's own style comes back.
    ToolSub& sub = *host.toolSub;
    host.style.rectDash = false;
    // The snapshot keeps rectDash = false as the tool's own style. The true set next must be lost
    // when the selection ends, which shows that the snapshot came back.
    sub.saveStyleSnapshot();
    host.style.rectDash = true;  // the selected shape's style shown in the bar
    host.toggleSelection(c);
    EXPECT_EQ(host.selected, nullptr);
    EXPECT_FALSE(host.style.rectDash);
}

TEST(AnnotHost, SelectionFollowsTheStore) {
    AnnotHost host;
    TestBox* a = draw<TestBox>(host, D2D1::RectF(0, 0, 10, 10));
    TestBox* b = draw<TestBox>(host, D2D1::RectF(20, 0, 30, 10));
    TestBox* c = draw<TestBox>(host, D2D1::RectF(40, 0, 50, 10));
    host.selected = b;
    // The list holds a repeat, the primary itself and a null on purpose: selectedShapes() puts the
    // primary first and returns each shape once, so b with {a, a, b, nullptr} gives {b, a}.
    host.multiSelection = {a, a, b, nullptr};
    EXPECT_EQ(host.selectedShapes(), (std::vector<ShapeBase*>{b, a}));
    host.shapeStore->eraseEntry(b);  // the primary leaves the store: the last other selected shape takes over
    EXPECT_EQ(host.selected, a);
    EXPECT_TRUE(host.multiSelection.empty());
    host.multiSelection = {c};
    host.shapeStore->undo();  // c is undone: it leaves the selection
    EXPECT_EQ(host.selected, a);
    EXPECT_TRUE(host.multiSelection.empty());
    host.shapeStore->undo();  // undoing the primary clears the selection
    EXPECT_EQ(host.selected, nullptr);
    // Undo took c and then a, so this redo brings back only a; c, set as lastDrawn below, is still
    // undone.
    host.shapeStore->redo();
    host.selected = a;
    host.lastDrawn = c;
    EXPECT_EQ(host.styleTargetShape(), a);
    // With no selection the last drawn shape would be the style target, but only while it is live.
    // An undone one is refused, and lastDrawn is reset by the same call.
    host.selected = nullptr;
    EXPECT_EQ(host.styleTargetShape(), nullptr);  // b is undone
    EXPECT_EQ(host.lastDrawn, nullptr);
}

TEST(AnnotHost, GroupFrameAndHitTests) {
    AnnotHost host;
    TestBox* a = draw<TestBox>(host, D2D1::RectF(0, 0, 10, 10));
    TestBox* b = draw<TestBox>(host, D2D1::RectF(90, 40, 100, 50));
    host.selected = a;
    host.multiSelection = {b};
    // The frame is the union of the shapes, (0, 0) to (100, 50), grown by 2 on each side: (-2, -2)
    // to (102, 52). The points tested below are taken from these edges.
    host.refreshGroupFrame();
    EXPECT_FLOAT_EQ(host.group.frame.left, -2);
    EXPECT_FLOAT_EQ(host.group.frame.bottom, 52);
    EXPECT_TRUE(host.groupFrameContains(50, 20));
    // Handles are reported by index, with -1 for a miss: 0 is the top left corner and 5 the middle
    // of the bottom edge.
    EXPECT_EQ(host.groupHandleAt(-2, -2), 0);
    EXPECT_EQ(host.groupHandleAt(50, 52), 5);
    EXPECT_EQ(host.groupHandleAt(50, 20), -1);
    EXPECT_EQ(host.groupRotateHandleAt(102 + 26, 52), 4);  // exactly 26 from the corner
    // The rotate zone starts some way out from the corner: 4 away misses, while 26 away still
    // hits.
    EXPECT_EQ(host.groupRotateHandleAt(102 + 4, 52), -1);
    EXPECT_EQ(host.groupRotateHandleAt(50, 20), -1);

    // A turned frame tests the point in its own frame.
    host.group.angle = 3.14159265f / 2;
    // The frame is 104 x 54 around (50, 25). After a quarter turn it covers about x 23 to 77 and y
    // -27 to 77, so (0, 25) is now outside and (50, 70) inside, the reverse of the unturned frame.
    EXPECT_FALSE(host.groupFrameContains(0, 25));
    EXPECT_TRUE(host.groupFrameContains(50, 70));

    // Shapes without bounds give an empty frame and every hit test misses.
    a->empty = b->empty = true;
    host.refreshGroupFrame();
    // An empty frame is inverted, left beyond right, rather than zero-sized. The points below lie
    // near the origin, where a zero-sized frame at (0, 0) could still be hit.
    EXPECT_GT(host.group.frame.left, host.group.frame.right);
    EXPECT_FALSE(host.groupFrameContains(0, 0));
    EXPECT_EQ(host.groupHandleAt(-1, -1), -1);
    EXPECT_EQ(host.groupRotateHandleAt(-20, -20), -1);
}

TEST(AnnotHost, NudgeSelection) {
    AnnotHost host;
    TestBox* a = draw<TestBox>(host, D2D1::RectF(0, 0, 10, 10));
    EXPECT_FALSE(host.nudgeSelection(1, 0));  // nothing selected
    host.selected = a;
    // A nudge is refused while a mouse gesture is running, and further down while a text is being
    // edited, even though a shape is selected.
    host.mouseDown = true;
    EXPECT_FALSE(host.nudgeSelection(1, 0));
    host.mouseDown = false;
    host.editedText = draw<ShapeText>(host, false, false);
    EXPECT_FALSE(host.nudgeSelection(1, 0));
    host.editedText = nullptr;
    // Counted after the text was drawn, since that added an entry of its own. A nudge by nothing
    // must not leave an empty undo step.
    size_t count = host.shapeStore->entries.size();
    EXPECT_FALSE(host.nudgeSelection(0, 0));
    EXPECT_EQ(host.shapeStore->entries.size(), count);
    EXPECT_TRUE(host.nudgeSelection(3, -2));
    EXPECT_EQ(a->box.left, 3);
    // The move is recorded as an entry in the same list as the shapes, so the next undo takes back
    // the move and not the text drawn before it.
    EXPECT_EQ(host.shapeStore->entries.size(), count + 1);
    host.shapeStore->undo();
    EXPECT_EQ(a->box.left, 0);
}

TEST(AnnotHost, ClearShapesKeepsBoardShapes) {
    AnnotHost host;
    TestBox* b1 = draw<TestBox>(host, D2D1::RectF(0, 0, 10, 10));
    draw<TestBox>(host, D2D1::RectF(0, 0, 10, 10));
    TestBox* b2 = draw<TestBox>(host, D2D1::RectF(0, 0, 10, 10));
    b1->boardLayer = b2->boardLayer = true;
    host.selected = b1;
    host.nudgeSelection(1, 1);  // an undo entry
    // Of the four entries, the plain box and the nudge's undo entry go; the two board shapes stay
    // in their order. The selection ends even though b1 survives.
    host.clearShapes(true);
    ASSERT_EQ(host.shapeStore->entries.size(), 2u);
    EXPECT_EQ(host.shapeStore->entries[0].get(), b1);
    EXPECT_EQ(host.shapeStore->entries[1].get(), b2);
    EXPECT_EQ(host.selected, nullptr);
    host.clearShapes(false);
    EXPECT_TRUE(host.shapeStore->entries.empty());
}

TEST(AnnotHost, CancelPendingShape) {
    AnnotHost host;
    TestBox* kept = draw<TestBox>(host, D2D1::RectF(0, 0, 10, 10));
    // A shape in progress already has its entry in the store, so cancelling must remove that entry
    // as well as reset drawing and the mouse state.
    host.drawing = draw<TestBox>(host, D2D1::RectF(0, 0, 1, 1));
    host.selected = host.drawing;
    host.mouseDown = true;
    host.cancelPendingShape();
    ASSERT_EQ(host.shapeStore->entries.size(), 1u);
    EXPECT_EQ(host.shapeStore->entries[0].get(), kept);
    EXPECT_EQ(host.drawing, nullptr);
    EXPECT_FALSE(host.mouseDown);
}

TEST(AnnotHost, SelectionStyleSync) {
    AnnotHost host;
    host.toolCap = std::make_unique<ToolCap>(static_cast<CaptureSurface*>(nullptr));
    host.toolCap->currentTool = L"rect";
    TestBox* a = draw<TestBox>(host, D2D1::RectF(0, 0, 10, 10));
    TestBox* b = draw<TestBox>(host, D2D1::RectF(20, 0, 30, 10));
    ToolSub& sub = *host.toolSub;
    host.style.toolId = ToolId::Rect;
    sub.visible = true;
    // Colours are written 0xRRGGBBAA; this one is palette index 2, and index 3 is 0xffcc00ff.
    a->color = 0x1677ffff;
    b->color = 0x00ff40ff;
    b->dashed = true;

    // One shape: the bar shows its style; ending the selection brings the tool's style back.
    host.selected = a;
    // Loading first keeps the tool's own style in the snapshot, then shows the shape's colour.
    // That is why clearing the selection can return to index 0.
    host.loadSelectionStyle();
    EXPECT_EQ(host.style.colorIndex, 2);
    EXPECT_TRUE(sub.snapshot.held);
    host.clearSelection(false);
    EXPECT_EQ(host.style.colorIndex, 0);

    // Two shapes with different colours and dashes: an edit of another property keeps both mixed ones.
    host.selected = a;
    host.multiSelection = {b};
    host.loadSelectionStyle();
    ASSERT_TRUE(host.style.selectionMode);
    EXPECT_TRUE(host.style.mixedColor);
    EXPECT_TRUE(host.style.mixedDash);
    host.style.colorIndex = 3;  // the user picks yellow: colours are mixed, so each shape keeps its own
    host.applyToolSubStyle();
    EXPECT_EQ(a->color, 0x1677ffffu);
    EXPECT_EQ(b->color, 0x00ff40ffu);
    EXPECT_FALSE(a->dashed);
    EXPECT_TRUE(b->dashed);

    // Uniform colours: a palette pick recolours all.
    b->color = a->color;
    // The mixed flags are worked out when the style is loaded, so b's new colour counts only after
    // this call; without it the pick below would still be held back as mixed.
    host.loadSelectionStyle();
    EXPECT_FALSE(host.style.mixedColor);
    host.style.colorIndex = 3;
    host.applyToolSubStyle();
    EXPECT_EQ(a->color, 0xffcc00ffu);
    EXPECT_EQ(b->color, 0xffcc00ffu);
}

TEST(AnnotHost, SubToolbarAnchorWalksTheVisibleItems) {
    AnnotHost host;
    SubToolbarAnchor anchor;
    // Without a toolbar there is nothing to anchor to, and the call returns false.
    EXPECT_FALSE(host.subToolbarAnchor(anchor));
    host.toolCap = std::make_unique<ToolCap>(static_cast<CaptureSurface*>(nullptr));
    ToolCap& cap = *host.toolCap;
    cap.x = 300;
    cap.scale = 1;
    cap.itemIds = {L"show-cursor", L"|", L"rect", L"arrow"};
    cap.currentTool = L"arrow";
    ASSERT_TRUE(host.subToolbarAnchor(anchor));
    float b = ToolbarMetrics::buttonSize, start = 8 - (b - 8 - ToolbarMetrics::iconSize) * 0.5f + 36;
    // The caret is at the middle of the current tool's button: one button for "show-cursor", 17
    // for the separator, one button for "rect", then half of the arrow's. It is relative to the
    // toolbar, so cap.x = 300 appears only in anchor.x.
    EXPECT_FLOAT_EQ(anchor.caretX, start + b + 17 + b + b / 2);
    EXPECT_EQ(anchor.x, 300);
}

class ShapeClipboard : public testing::Test {
protected:
    // The shape clipboard is shared by all hosts and outlives them, so it is emptied after each
    // test to keep one test's copy out of the next.
    void TearDown() override { clearShapeClipboard(); }
};

TEST_F(ShapeClipboard, PastesIntoTheSameHostStepByStep) {
    AnnotHost host;
    TestBox* a = draw<TestBox>(host, D2D1::RectF(10, 10, 20, 20));
    EXPECT_FALSE(host.copySelection());  // nothing selected
    host.selected = a;
    ASSERT_TRUE(host.copySelection());
    // Each paste selects its new shape, yet the offset still counts from the copied one: left is
    // 34, 58, then 82.
    for (int k = 1; k <= 3; ++k) {
        ASSERT_TRUE(host.pasteShapes());
        auto* pasted = static_cast<TestBox*>(host.selected);
        EXPECT_NE(pasted, a);
        EXPECT_FLOAT_EQ(pasted->box.left, 10 + 24.0f * k);
        EXPECT_FLOAT_EQ(pasted->box.top, 10 + 24.0f * k);
    }
    host.selected = a;
    host.multiSelection.clear();
    ASSERT_TRUE(host.copySelection());  // a new copy starts again at +24
    ASSERT_TRUE(host.pasteShapes());
    EXPECT_FLOAT_EQ(static_cast<TestBox*>(host.selected)->box.left, 34);
    // The original, three pastes and one more after the second copy: a paste of one shape adds
    // exactly one entry.
    EXPECT_EQ(host.shapeStore->entries.size(), 5u);
}

TEST_F(ShapeClipboard, PasteIntoAnotherHostCentres) {
    AnnotHost pin, capture;
    // Pasting into another host centres on that host, so it needs a size: 800 x 600 gives the
    // centre (400, 300).
    capture.width = 800;
    capture.height = 600;
    capture.ensureAnnotation();
    TestBox* a = draw<TestBox>(pin, D2D1::RectF(0, 0, 100, 50));
    TestBox* b = draw<TestBox>(pin, D2D1::RectF(100, 50, 200, 100));
    pin.selected = a;
    pin.multiSelection = {b};
    ASSERT_TRUE(pin.copySelection());
    ASSERT_TRUE(capture.pasteShapes());
    auto* first = static_cast<TestBox*>(capture.selected);
    // The pair's centre (100, 50) moves to (400, 300), so both shapes shift by (300, 250) and keep
    // their places relative to each other.
    EXPECT_FLOAT_EQ(first->box.left, 300);  // the pair (0..200 x 0..100) centred on (400, 300)
    EXPECT_FLOAT_EQ(first->box.top, 250);
    ASSERT_EQ(capture.multiSelection.size(), 1u);
    // The paste refreshes the group frame itself: 300 less the margin of 2.
    EXPECT_FLOAT_EQ(capture.group.frame.left, 298);
}

TEST_F(ShapeClipboard, PasteKeepsTheRedoTailAndDropsOutsideLinks) {
    AnnotHost host;
    TestBox* rect = draw<TestBox>(host, D2D1::RectF(0, 0, 100, 100));
    TestConnector* arrow = draw<TestConnector>(host, D2D1::Point2F(50, 50), D2D1::Point2F(300, 50));
    attachStartAt(&host, arrow->curve, 50, 50);
    // Only the arrow is copied. Its target stays behind, so the copy must hold neither a link to
    // the box nor a pointer to the host.
    host.selected = arrow;
    ASSERT_TRUE(host.copySelection());
    EXPECT_EQ(static_cast<TestConnector*>(shapeClipboard()[0].get())->curve.startLink.target, nullptr);
    EXPECT_EQ(shapeClipboard()[0]->host, nullptr);
    host.clearSelection(false);
    host.shapeStore->undo();  // the arrow
    ASSERT_TRUE(host.pasteShapes());
    // The box, the undone arrow and the pasted arrow. If the paste dropped undone entries there
    // would be two, and the redo below could not bring the arrow back.
    ASSERT_EQ(host.shapeStore->entries.size(), 3u);
    EXPECT_TRUE(arrow->undone);
    host.shapeStore->redo();
    EXPECT_FALSE(arrow->undone);
    EXPECT_EQ(host.shapeStore->entries[0].get(), rect);
}

TEST(LinkEnds, FollowTheTargetUntilItLeaves) {
    AnnotHost host;
    TestBox* rect = draw<TestBox>(host, D2D1::RectF(0, 0, 100, 100));
    TestConnector* arrow = draw<TestConnector>(host, D2D1::Point2F(50, 50), D2D1::Point2F(300, 50));
    attachStartAt(&host, arrow->curve, 50, 50);
    EXPECT_FALSE(arrow->curve.startLink.pinned);
    // The box's centre is now (50, 150). The ray to (300, 50) falls 100 over 250, so at the right
    // edge, 50 further on, it has dropped 20: (100, 130).
    rect->moveBy(0, 100);  // the unpinned start aims at the other end again
    arrow->reanchorLinks();
    D2D1_POINT_2F start = arrow->curve.anchors[0];
    EXPECT_NEAR(start.x, 100, 1e-3);  // right edge of the moved box, on the ray towards (300, 50)
    EXPECT_NEAR(start.y, 130, 1e-3);

    rect->angle = 3.14159265f / 4;
    arrow->reanchorLinks();
    EXPECT_TRUE(
        LinkGeom::insideRect(rect->box, rect->angle, arrow->curve.anchors[0].x, arrow->curve.anchors[0].y, 0.01f));

    // Only undone: the start stays where it is and stays linked.
    D2D1_POINT_2F before = arrow->curve.anchors[0];
    rect->undone = true;
    // The move would shift the start if the link were still followed, so an unchanged x shows that
    // an undone target is left alone.
    rect->moveBy(50, 0);
    arrow->reanchorLinks();
    EXPECT_EQ(arrow->curve.anchors[0].x, before.x);
    EXPECT_EQ(arrow->curve.startLink.target, rect);
    // Erased from the store: the start is free from now on.
    rect->undone = false;
    host.shapeStore->eraseEntry(rect);
    arrow->reanchorLinks();
    EXPECT_EQ(arrow->curve.startLink.target, nullptr);
}

TEST(LinkEnds, DraggedEndIsPinnedAndMidpoint) {
    AnnotHost host;
    TestBox* rect = draw<TestBox>(host, D2D1::RectF(0, 0, 100, 100));
    TestConnector* arrow = draw<TestConnector>(host, D2D1::Point2F(50, 50), D2D1::Point2F(300, 50));
    attachStartAt(&host, arrow->curve, 50, 50);
    arrow->curve.dragKind = 1;
    arrow->curve.dragStart = D2D1::Point2F(100, 50);
    // The false selects the start of the curve, and (50, 0) is the point dragged to, not an
    // offset. A pinned end keeps the place where it was put instead of aiming at the other end.
    dragLinkedEnd(&host, arrow->curve, false, 50, 0);  // towards the top edge
    EXPECT_TRUE(arrow->curve.startLink.pinned);
    EXPECT_NEAR(arrow->curve.anchors[0].y, 0, 1e-3);
    EXPECT_NEAR(arrow->curve.anchors[0].x, 50, 1e-3);
    EXPECT_EQ(findLinkTarget(&host, 50, 50), rect);
    EXPECT_EQ(findLinkTarget(&host, 500, 50), nullptr);
    D2D1_POINT_2F edge;
    // From the centre (50, 50) straight down towards (50, 400), the box is left at its bottom
    // edge, y = 100.
    ASSERT_TRUE(edgePointTowards(rect, 50, 400, &edge));
    EXPECT_NEAR(edge.y, 100, 1e-3);

    PenCurve c;
    c.assignLine({0, 0}, {10, 0});
    D2D1_POINT_2F m;
    EXPECT_FALSE(connectorMidpoint(c, &m));  // not linked: no label point
    // A link at one end is enough for a midpoint; the start stays free here.
    c.endLink.target = rect;
    ASSERT_TRUE(connectorMidpoint(c, &m));
    EXPECT_FLOAT_EQ(m.x, 5);
    // The midpoint is (5, 0): a point 10 below it hits and one 12 below misses.
    EXPECT_TRUE(hitsConnectorMidpoint(c, 5, 10, 1));
    EXPECT_FALSE(hitsConnectorMidpoint(c, 5, 12, 1));
}

}  // namespace
