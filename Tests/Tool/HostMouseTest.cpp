// Mouse editing of a host, gesture by gesture: what a press, the moves and the release leave in the store and
// the selection.
#include <gtest/gtest.h>

#include <cmath>

#include "Annot/ShapeConnector.h"
#include "Annot/ShapeNumber.h"
#include "Annot/ShapeText.h"
#include "Support/KeyState.h"
#include "Support/Pixels.h"
#include "Annot/TestShapes.h"
#include "Tool/ToolCap.h"

namespace {

constexpr float kPi = 3.14159265f;

// Gestures are fed straight into the host's mouse handlers, and no window is created. Every test
// starts from a new host. ensureAnnotation() and the ToolCap come first, because the helpers use
// host.shapeStore and host.toolCap without checking them. A test that never calls useTool() works
// on existing shapes with no tool chosen.
class HostMouse : public testing::Test {
protected:
    void SetUp() override {
        host.ensureAnnotation();
        host.toolCap = std::make_unique<ToolCap>(static_cast<CaptureSurface*>(nullptr));
    }
    void useTool(const wchar_t* tool) { host.toolCap->currentTool = tool; }
    // A press that is never the second click of a double click.
    void press(POINT p, bool right = false) {
        // Clearing the time of the last click keeps two quick press() calls from pairing up as a
        // double click.
        host.lastClickTick = 0;
        host.onMouseDown(p, right);
    }
    // Releases are always left-button ones, so a press made with right = true gets no matching
    // release from these helpers.
    void release(POINT p) { host.onMouseUp(p, false); }
    void click(POINT p) {
        press(p);
        release(p);
    }
    // The release comes at the last point moved to, so it adds no movement of its own. With an
    // empty list it comes at the press point.
    void drag(POINT from, std::initializer_list<POINT> through) {
        press(from);
        POINT last = from;
        for (POINT p : through) host.onMouseMove(last = p);
        release(last);
    }
    // Returns the shapes of type T in store order, skipping undone ones, which can stay in the
    // store. The cast also accepts classes derived from T.
    template <class T>
    std::vector<T*> live() {
        std::vector<T*> out;
        for (const auto& e : host.shapeStore->entries)
            if (auto* s = dynamic_cast<T*>(e.get()); s && !s->undone) out.push_back(s);
        return out;
    }
    // Counts undone shapes and recorded undo steps too, unlike live(). Two boxes and one recorded
    // resize make 3.
    size_t entryCount() const { return host.shapeStore->entries.size(); }

    AnnotHost host;
};

TEST_F(HostMouse, AClickKeepsOnlyShapesThatKeepOnClick) {
    useTool(L"rect");
    click({50, 50});
    EXPECT_FALSE(host.hasShapes());
    drag({50, 50}, {{90, 80}});
    ASSERT_EQ(live<ShapeRect>().size(), 1u);
    EXPECT_EQ(host.selected, nullptr);  // a freshly drawn shape is not left selected
    EXPECT_EQ(host.lastDrawn, live<ShapeRect>()[0]);
    useTool(L"number");
    click({200, 200});
    ASSERT_EQ(live<ShapeNumber>().size(), 1u);
    EXPECT_EQ(live<ShapeNumber>()[0]->centre.x, 200);
}

TEST_F(HostMouse, DoubleClickWithTheNumberToolLeavesOneMarker) {
    useTool(L"number");
    click({50, 50});
    // Calls the host directly, since press() would clear lastClickTick and turn this into an
    // ordinary first click.
    host.onMouseDown({50, 50}, false);  // the second click, at once
    release({50, 50});
    std::vector<ShapeNumber*> markers = live<ShapeNumber>();
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers[0]->value, 1);
    // live() would hide a second marker that was merely undone; the entry count shows that none is
    // left in the store at all.
    EXPECT_EQ(entryCount(), 1u);
}

TEST_F(HostMouse, ArrowClicksBuildACurveUntilARightPress) {
    useTool(L"arrow");
    click({10, 10});
    ASSERT_TRUE(host.hasPendingPolyline());
    click({60, 10});
    // This point differs from the next click at (110, 40), so a preview point wrongly kept as an
    // anchor would show up in the checks below.
    host.onMouseMove({100, 60});  // the rubber band follows the pointer
    click({110, 40});
    // The right press ends the curve without adding its own position: the anchors stay the three
    // clicked points.
    press({0, 0}, true);
    EXPECT_FALSE(host.hasPendingPolyline());
    std::vector<ShapeArrow*> arrows = live<ShapeArrow>();
    ASSERT_EQ(arrows.size(), 1u);
    EXPECT_TRUE(arrows[0]->curve.curveMode);
    const std::vector<D2D1_POINT_2F>& a = arrows[0]->curve.anchors;
    ASSERT_EQ(a.size(), 3u);
    EXPECT_TRUE(a[0].x == 10 && a[0].y == 10 && a[1].x == 60 && a[1].y == 10 && a[2].x == 110 && a[2].y == 40);
    EXPECT_FALSE(arrows[0]->curve.hasPreview);
    // A lone click with the arrow and a right press leaves nothing.
    click({300, 300});
    press({0, 0}, true);
    EXPECT_EQ(live<ShapeArrow>().size(), 1u);
}

TEST_F(HostMouse, ThreePressesBuildAnAngleWithItsLabel) {
    useTool(L"arrow");
    host.style.lineMode = true;
    host.style.lineForm = LineForm::Angle;
    // The drag gives one arm's end (200, 100) and the vertex (100, 100), and the click below gives
    // the other end (100, 200). The arms (100, 0) and (0, 100) are perpendicular, hence the 90°
    // label.
    drag({200, 100}, {{100, 100}});
    ASSERT_NE(host.pendingAngle, nullptr);
    click({100, 200});
    EXPECT_EQ(host.pendingAngle, nullptr);
    std::vector<ShapeLine*> lines = live<ShapeLine>();
    ASSERT_EQ(lines.size(), 1u);
    std::vector<ShapeText*> labels = live<ShapeText>();
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0]->owner, lines[0]);
    EXPECT_EQ(labels[0]->text, L"90°");
    EXPECT_FALSE(labels[0]->ownerForm);
}

TEST_F(HostMouse, ADimensionArrowIsLabelledWithItsLength) {
    useTool(L"arrow");
    host.style.lineMode = true;
    host.style.lineForm = LineForm::Dimension;
    drag({100, 100}, {{200, 100}, {300, 100}});
    std::vector<ShapeArrow*> arrows = live<ShapeArrow>();
    ASSERT_EQ(arrows.size(), 1u);
    EXPECT_TRUE(arrows[0]->dimension);
    std::vector<ShapeText*> labels = live<ShapeText>();
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0]->text, dimensionLabelText(arrows[0]));
    EXPECT_NE(labels[0]->text.find(L" cm"), std::wstring::npos);
    EXPECT_TRUE(labels[0]->ownerForm);
    // The label's place is computed during painting, so the anchor can only be checked after this
    // call. The arrow runs from x = 100 to 300, so half-way is 200. That lies outside the 10 x 10
    // target, which doesn't matter here.
    Pixels::render(10, 10, [&](ID2D1DeviceContext* dc) { host.paintShapes(dc, false, true); });
    EXPECT_NEAR(labels[0]->anchor.x, 200, 1e-3);  // painting places a label on its connector's half-way point
}

TEST_F(HostMouse, AnArrowDrawnFromARectangleEdgeStaysLinkedAndItsMidpointDetachesIt) {
    ShapeRect* rect = draw<ShapeRect>(host);
    rect->setBox(D2D1::RectF(100, 100, 200, 160));
    useTool(L"arrow");
    // The press lands on the right edge (x = 200) half-way down the 100 to 160 height, which links
    // the start instead of picking the rectangle.
    drag({200, 130}, {{250, 130}, {300, 130}});
    std::vector<ShapeArrow*> arrows = live<ShapeArrow>();
    ASSERT_EQ(arrows.size(), 1u);
    ShapeArrow* arrow = arrows[0];
    EXPECT_EQ(arrow->curve.startLink.target, rect);
    EXPECT_EQ(host.selected, nullptr);  // the rectangle was not picked
    // The rectangle moves down: the start slides along its outline, still aimed at the free end.
    rect->moveBy(0, 50);
    // The rectangle was moved directly, not by a gesture, so the test asks for the links to be
    // updated itself. The box now spans y 150 to 210, and the start must lie on its right edge
    // strictly between those heights.
    arrow->reanchorLinks();
    EXPECT_NEAR(arrow->curve.anchors[0].x, 200, 1e-3);
    EXPECT_GT(arrow->curve.anchors[0].y, 150);
    EXPECT_LT(arrow->curve.anchors[0].y, 210);
    // Hovering the linked arrow's midpoint offers the detach button; a press on it removes the arrow.
    D2D1_POINT_2F mid;
    ASSERT_TRUE(arrow->linkMidpoint(&mid));
    // Mouse positions are whole pixels, so the computed midpoint is rounded to the nearest one.
    POINT m{LONG(std::lround(mid.x)), LONG(std::lround(mid.y))};
    host.onMouseMove(m);
    EXPECT_EQ(host.hints.connector, arrow);
    press(m);
    EXPECT_TRUE(live<ShapeArrow>().empty());
    EXPECT_EQ(live<ShapeRect>().size(), 1u);
}

TEST_F(HostMouse, APressBeforeTheSuppressionEndOnlyClearsTheSelection) {
    TestBox* box = draw<TestBox>(host, D2D1::RectF(40, 40, 80, 80));
    host.selected = box;
    // A minute ahead, so the press falls before the deadline even on a slow run. The press uses
    // the deadline up by resetting it to 0, and starts no gesture for the release to finish.
    host.suppressPressUntil = GetTickCount64() + 60000;
    press({60, 60});
    EXPECT_EQ(host.selected, nullptr);
    EXPECT_FALSE(host.mouseDown);
    EXPECT_EQ(host.suppressPressUntil, 0u);
    release({60, 60});
    EXPECT_EQ(entryCount(), 1u);
}

TEST_F(HostMouse, Marquee) {
    TestBox* a = draw<TestBox>(host, D2D1::RectF(10, 10, 30, 30));
    TestBox* b = draw<TestBox>(host, D2D1::RectF(100, 100, 130, 130));
    TestBox* c = draw<TestBox>(host, D2D1::RectF(125, 125, 160, 160));
    host.selected = a;
    // Each drag here starts on empty ground, so that the press begins a marquee and doesn't grab a
    // box. This one moves only 2 pixels across and 1 down, and acts as a click that clears the
    // selection.
    drag({200, 50}, {{202, 51}});  // under 3 pixels
    EXPECT_EQ(host.selected, nullptr);
    drag({200, 200}, {{150, 150}, {128, 128}});  // touches b and c, not a
    EXPECT_EQ(host.selected, c);              // the topmost is primary
    EXPECT_EQ(host.multiSelection, (std::vector<ShapeBase*>{b}));
    drag({60, 90}, {{95, 95}, {100, 100}});  // touching b's corner is enough
    EXPECT_EQ(host.selected, b);
    EXPECT_TRUE(host.multiSelection.empty());
    // Selecting records no undo step; the store holds just the three boxes.
    EXPECT_EQ(entryCount(), 3u);
}

TEST_F(HostMouse, GroupResizeKeepsTenPixelSides) {
    TestBox* a = draw<TestBox>(host, D2D1::RectF(10, 10, 30, 30));
    TestBox* b = draw<TestBox>(host, D2D1::RectF(100, 100, 130, 130));
    host.selected = b;
    host.multiSelection = {a};
    host.refreshGroupFrame();  // (8, 8)-(132, 132)
    // Pulls the bottom-right corner past the opposite one at (8, 8), which would turn the frame
    // inside out. Its sides stop at 10 instead, and since they started at 132 - 8 = 124, the scale
    // is 10 / 124.
    drag({132, 132}, {{60, 60}, {0, 0}});
    EXPECT_FLOAT_EQ(host.group.frame.right - host.group.frame.left, 10);
    EXPECT_FLOAT_EQ(host.group.frame.bottom - host.group.frame.top, 10);
    EXPECT_FLOAT_EQ(host.group.scaleX, 10.0f / 124);
    EXPECT_GE(b->box.right, b->box.left);
    EXPECT_EQ(entryCount(), 3u);  // one undo step for both
    // A single undo must bring back both boxes, as the resize was recorded as one step for the
    // group.
    host.shapeStore->undo();
    EXPECT_EQ(b->box.left, 100);
    EXPECT_EQ(a->box.right, 30);
}

TEST_F(HostMouse, ShiftSnapsAGroupRotationTo45Degrees) {
    TestBox* a = draw<TestBox>(host, D2D1::RectF(10, 10, 30, 30));
    TestBox* b = draw<TestBox>(host, D2D1::RectF(100, 100, 130, 130));
    host.selected = b;
    host.multiSelection = {a};
    host.refreshGroupFrame();  // centre (70, 70)
    press({145, 145});         // the rotation ring of the bottom-right corner, at 45°
    ASSERT_TRUE(host.group.rotating);
    // Shift goes down only after the press, so it affects the rotation and not how the press is
    // taken. It stays held until the test ends.
    HeldKey shift(VK_SHIFT);
    // The press was at 45° around the centre, so the pointer has now turned by 52°, which snaps to
    // 45°. Cutting the coordinates to whole pixels gives (57, 169), a turn of about 52.5°, still
    // nearest to 45°.
    float at = (45 + 52) * kPi / 180;
    POINT p{LONG(70 + 100 * std::cos(at)), LONG(70 + 100 * std::sin(at))};
    host.onMouseMove(p);
    EXPECT_NEAR(host.group.angle, kPi / 4, 1e-5);
    EXPECT_NEAR(a->angle, kPi / 4, 1e-5);
    release(p);
    EXPECT_FALSE(host.group.rotating);
}

TEST_F(HostMouse, OnlyAReleaseThatChangedSomethingRecordsAnUndoStep) {
    TestBox* box = draw<TestBox>(host, D2D1::RectF(40, 40, 80, 80));
    click({60, 60});
    EXPECT_EQ(host.selected, box);
    click({60, 60});
    EXPECT_EQ(entryCount(), 1u);
    // What counts is the shape's state at the release compared with the press, not whether the
    // mouse moved in between.
    drag({60, 60}, {{61, 60}, {60, 60}});  // moved and back: nothing changed
    EXPECT_EQ(entryCount(), 1u);
    drag({60, 60}, {{70, 65}});
    EXPECT_EQ(entryCount(), 2u);
    EXPECT_EQ(box->box.left, 50);
    host.shapeStore->undo();
    EXPECT_EQ(box->box.left, 40);
    // The undo took back the move alone; the box itself is still there.
    EXPECT_TRUE(host.hasShapes());
}

TEST_F(HostMouse, CtrlClickTogglesWithoutAToolAndPicksWithOne) {
    TestBox* a = draw<TestBox>(host, D2D1::RectF(10, 10, 30, 30));
    TestBox* b = draw<TestBox>(host, D2D1::RectF(100, 100, 130, 130));
    click({20, 20});
    // Held to the end of the test, so all the clicks below are Ctrl clicks. Without a tool they
    // add b to the selection and take it out again, while a stays primary.
    HeldKey ctrl(VK_CONTROL);
    click({110, 110});
    EXPECT_EQ(host.selected, a);
    EXPECT_EQ(host.multiSelection, (std::vector<ShapeBase*>{b}));
    click({110, 110});
    EXPECT_TRUE(host.multiSelection.empty());
    useTool(L"rect");
    // With a tool chosen, Ctrl picks the shape under the pointer instead of drawing: b replaces a
    // as the selection and isn't added to it.
    click({110, 110});
    EXPECT_EQ(host.selected, b);
    EXPECT_TRUE(host.multiSelection.empty());
}

}  // namespace
