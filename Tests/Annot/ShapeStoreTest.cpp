// The shape list that is also the undo history: undo, redo, the redo tail, edit entries, the eraser,
// removal and the region effects that follow the tool.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <utility>

#include "Annot/ShapeArea.h"
#include "Annot/ShapeText.h"
#include "TestShapes.h"

namespace {

// Reports a hit at every point, so the eraser tests can strike a text without giving it a layout
// or a box first.
struct HittableText : ShapeText {
    using ShapeText::ShapeText;
    bool hitBody(float, float) override { return true; }
};

// The empty paint lets a highlight sit in the store as a plain entry; the test that uses it only
// reads its undone flag.
struct ShapeHighlightForTest : ShapeHighlight {
    using ShapeHighlight::ShapeHighlight;
    void paint(ID2D1DeviceContext*) override {}
};

// A label bound to a connector, as the host adds it.
ShapeText* addLabel(AnnotHost& host, ShapeBase* owner) {
    auto text = std::make_unique<ShapeText>(&host, false, false);
    text->owner = owner;
    // Taken before the move below, which leaves text null. The store owns the label from then on,
    // so the returned pointer lasts only as long as its entry.
    ShapeText* raw = text.get();
    // Goes straight into the list, not through append, so an undone tail would not be dropped
    // here. The tests call this only while nothing is undone.
    host.shapeStore->entries.push_back(std::move(text));
    return raw;
}

// What the store holds: one letter per entry, lower case when undone ("E" for an edit entry).
std::string listing(AnnotHost& host, std::map<ShapeBase*, char>& names) {
    std::string out;
    for (auto& e : host.shapeStore->entries) {
        // An entry is an edit entry here only because it has no name, so a script must name every
        // shape it adds or the shape shows up as E. The count check also keeps operator[] from
        // adding an empty name for it.
        char c = names.count(e.get()) ? names[e.get()] : 'E';
        out += e->undone ? static_cast<char>(std::tolower(c)) : c;
    }
    return out;
}

// Undo scripts: each step acts on the host; the store's listing is checked after the script.
struct Script {
    const char* name;
    std::function<void(AnnotHost&, std::map<ShapeBase*, char>&)> run;
    const char* expected;
};

// Each box is 20 wide and 20 high, so boxes at x 0, 100 and 200 never overlap: a point at (10, 10)
// strikes only the first and (110, 10) only the second.
TestBox* drawNamed(AnnotHost& host, std::map<ShapeBase*, char>& names, char name, float x) {
    TestBox* b = draw<TestBox>(host, D2D1::RectF(x, 0, x + 20, 20));
    // Names of destroyed shapes stay in the map. A new shape may get the address of an old one,
    // and this assignment then replaces the stale letter.
    names[b] = name;
    return b;
}

TEST(ShapeStore, UndoScripts) {
    const Script scripts[] = {
        {"undo then draw drops the redo tail",
         [](AnnotHost& h, auto& n) {
             drawNamed(h, n, 'A', 0);
             drawNamed(h, n, 'B', 100);
             // The list reads "Ab" here. Drawing C destroys the undone B at the end before C is
             // added, which leaves the redo below without a target.
             h.shapeStore->undo();
             drawNamed(h, n, 'C', 200);
             h.shapeStore->redo();  // nothing left to redo
         },
         "AC"},
        {"erased shapes below the top survive new drawing and come back by redo",
         [](AnnotHost& h, auto& n) {
             drawNamed(h, n, 'A', 0);
             drawNamed(h, n, 'B', 100);
             // Leaves "aB". The last entry is still live, so there is no redo tail to drop and the
             // hidden A stays in the list when C is added.
             h.shapeStore->eraseAt(10, 10);
             drawNamed(h, n, 'C', 200);
         },
         "aBC"},
        {"redo after the eraser",
         [](AnnotHost& h, auto& n) {
             drawNamed(h, n, 'A', 0);
             drawNamed(h, n, 'B', 100);
             h.shapeStore->eraseAt(10, 10);
             drawNamed(h, n, 'C', 200);
             // A comes back although C was drawn after it was erased: redo looks for an undone
             // entry anywhere in the list, not just at the end.
             h.shapeStore->redo();
         },
         "ABC"},
        {"erasing the last shape and drawing again destroys it",
         [](AnnotHost& h, auto& n) {
             drawNamed(h, n, 'A', 0);
             drawNamed(h, n, 'B', 100);
             // Hiding the top entry leaves "Ab", the same list an undo would, so the next drawing
             // treats B as the redo tail.
             h.shapeStore->eraseAt(110, 10);
             drawNamed(h, n, 'C', 200);
         },
         "AC"},
        {"redo takes the lowest undone entry",
         [](AnnotHost& h, auto& n) {
             drawNamed(h, n, 'A', 0);
             drawNamed(h, n, 'B', 100);
             h.shapeStore->undo();
             h.shapeStore->undo();
             // From "ab" the redo must bring back A before B, so that shapes return in the order
             // they were drawn.
             h.shapeStore->redo();
         },
         "Ab"},
        {"undo and redo on an empty store do nothing",
         [](AnnotHost& h, auto&) {
             // Nothing is drawn in this script, so the annotation layer has to be set up by hand;
             // the other scripts get it through draw.
             h.ensureAnnotation();
             h.shapeStore->undo();
             h.shapeStore->redo();
         },
         ""},
        {"fading ink is skipped by undo",
         [](AnnotHost& h, auto& n) {
             drawNamed(h, n, 'A', 0);
             drawNamed(h, n, 'I', 100)->transient = true;
             h.shapeStore->undo();
         },
         "aI"},
        {"a group move is one entry",
         [](AnnotHost& h, auto& n) {
             TestBox* a = drawNamed(h, n, 'A', 0);
             TestBox* b = drawNamed(h, n, 'B', 100);
             h.selected = a;
             h.multiSelection = {b};
             // The begin call has to come before the moves and the commit after them, since the
             // entry is made from the difference between the two states.
             h.beginGroupEdit(false, POINT{10, 10});
             a->moveBy(5, 5);
             b->moveBy(5, 5);
             h.commitGroupEdit();
         },
         "ABE"},
        {"undoing a label hides its arrow",
         [](AnnotHost& h, auto& n) {
             auto* arrow = draw<TestConnector>(h, D2D1::Point2F(0, 0), D2D1::Point2F(100, 0));
             n[arrow] = 'A';
             n[addLabel(h, arrow)] = 'L';
             // One undo lowers both letters: the label on top is reached first and its owner goes
             // with it.
             h.shapeStore->undo();
         },
         "al"},
        {"redo brings a label back with its arrow",
         [](AnnotHost& h, auto& n) {
             auto* arrow = draw<TestConnector>(h, D2D1::Point2F(0, 0), D2D1::Point2F(100, 0));
             n[arrow] = 'A';
             n[addLabel(h, arrow)] = 'L';
             h.shapeStore->undo();
             // The arrow is the lowest undone entry, and a single redo restores its label too.
             h.shapeStore->redo();
         },
         "AL"},
        {"a zero group move records nothing",
         [](AnnotHost& h, auto& n) {
             TestBox* a = drawNamed(h, n, 'A', 0);
             h.selected = a;
             h.multiSelection = {drawNamed(h, n, 'B', 100)};
             h.beginGroupEdit(false, POINT{10, 10});
             // No shape moved since the begin call, so the states match and the list gets no E.
             h.commitGroupEdit();
         },
         "AB"},
    };
    for (const Script& s : scripts) {
        // A new host and a new name map for each script keep entries and letters of one script out
        // of the next.
        AnnotHost host;
        std::map<ShapeBase*, char> names;
        s.run(host, names);
        EXPECT_EQ(listing(host, names), s.expected) << s.name;
    }
}

TEST(ShapeStore, GroupMoveUndoesAsOne) {
    AnnotHost host;
    TestBox* a = draw<TestBox>(host, D2D1::RectF(0, 0, 10, 10));
    TestBox* b = draw<TestBox>(host, D2D1::RectF(50, 0, 60, 10));
    host.selected = a;
    host.multiSelection = {b};
    host.beginGroupEdit(false, POINT{5, 5});
    a->moveBy(7, 3);
    b->moveBy(7, 3);
    host.commitGroupEdit();
    // The commit also settles the geometry of each moved shape, exactly once for a.
    EXPECT_EQ(a->commits, 1);
    ASSERT_EQ(host.shapeStore->entries.size(), 3u);
    EXPECT_NE(dynamic_cast<ShapeEditGroupStep*>(host.shapeStore->entries[2].get()), nullptr);
    // Undoing an edit entry puts the old boxes back, a from 7 to 0 and b from 57 to 50, and leaves
    // the shapes themselves visible.
    host.shapeStore->undo();
    EXPECT_EQ(a->box.left, 0);
    EXPECT_EQ(b->box.left, 50);
    EXPECT_FALSE(a->undone);
    host.shapeStore->redo();
    EXPECT_EQ(a->box.left, 7);
    EXPECT_EQ(b->box.top, 3);
}

TEST(ShapeStore, LabelAndItsConnectorAreOneUnit) {
    AnnotHost host;
    TestConnector* arrow = draw<TestConnector>(host, D2D1::Point2F(0, 0), D2D1::Point2F(100, 0));
    ShapeText* label = addLabel(host, arrow);
    host.shapeStore->undo();  // the label is on top: it hides its arrow too
    EXPECT_TRUE(label->undone);
    EXPECT_TRUE(arrow->undone);
    host.shapeStore->redo();
    EXPECT_FALSE(arrow->undone);
    EXPECT_FALSE(label->undone);

    TestBox* other = draw<TestBox>(host, D2D1::RectF(0, 50, 10, 60));
    // Only the top unit is affected: the box is hidden, while the label and arrow below it stay.
    host.shapeStore->undo();
    EXPECT_TRUE(other->undone);
    EXPECT_FALSE(label->undone);

    // Removing the connector removes its label; removing a label removes its connector.
    AnnotHost second;
    TestConnector* a1 = draw<TestConnector>(second, D2D1::Point2F(0, 0), D2D1::Point2F(100, 0));
    addLabel(second, a1);
    TestConnector* a2 = draw<TestConnector>(second, D2D1::Point2F(0, 50), D2D1::Point2F(100, 50));
    ShapeText* l2 = addLabel(second, a2);
    // Four entries become two, since the first arrow takes its label along. The second removal
    // starts from the label and empties the list.
    second.shapeStore->removeShape(a1);
    ASSERT_EQ(second.shapeStore->entries.size(), 2u);
    second.shapeStore->removeShape(l2);
    EXPECT_TRUE(second.shapeStore->entries.empty());
}

TEST(ShapeStore, RecordEditsOnlyForRealChanges) {
    AnnotHost host;
    TestBox* a = draw<TestBox>(host, D2D1::RectF(0, 0, 10, 10));
    TestBox* b = draw<TestBox>(host, D2D1::RectF(0, 0, 10, 10));
    ShapeStore& store = *host.shapeStore;
    store.recordEdits({a, b}, {{1}}, {{2}, {3}});  // lengths differ
    store.recordEdits({a}, {{1, 2}}, {{1, 2}});
    // An empty state is not recorded even though the other side differs from it.
    store.recordEdits({a}, {{}}, {{1}});
    EXPECT_EQ(store.entries.size(), 2u);
    // Only a differs, 2 against 3, while b has {5} on both sides. The entry is therefore a
    // single-shape step for a, not a group step.
    store.recordEdits({a, b}, {{1, 2}, {5}}, {{1, 3}, {5}});  // one changed: a single-shape entry
    ASSERT_EQ(store.entries.size(), 3u);
    auto* step = dynamic_cast<ShapeEditStep*>(store.entries[2].get());
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->target, a);
    store.recordEdits({b}, {{NAN}}, {{NAN}});  // NaN never equals: recorded
    EXPECT_EQ(store.entries.size(), 4u);

    // Removing a shape takes its edit entries with it.
    store.eraseEntry(a);
    ASSERT_EQ(store.entries.size(), 2u);
    EXPECT_EQ(store.entries[0].get(), b);
}

TEST(ShapeStore, EraserHidesEveryShapeUnderThePoint) {
    AnnotHost host;
    TestBox* low = draw<TestBox>(host, D2D1::RectF(0, 0, 50, 50));
    TestBox* high = draw<TestBox>(host, D2D1::RectF(20, 20, 70, 70));
    TestBox* board = draw<TestBox>(host, D2D1::RectF(0, 0, 100, 100));
    // The point (30, 30) lies inside all three boxes, so only this flag keeps the board from being
    // erased.
    board->boardLayer = true;
    host.selected = high;
    host.shapeStore->eraseAt(30, 30);
    EXPECT_TRUE(low->undone);
    EXPECT_TRUE(high->undone);
    EXPECT_FALSE(board->undone);
    EXPECT_EQ(host.selected, nullptr);
    EXPECT_EQ(host.shapeStore->entries.size(), 3u);  // no undo entry

    // A text that is being edited first leaves edit mode.
    AnnotHost h2;
    HittableText* text = draw<HittableText>(h2, false, false);
    text->editing = true;
    // The shape's editing flag and the host's pointer together make up the edit state, so both are
    // set here and both must be cleared by the eraser.
    h2.editedText = text;
    h2.shapeStore->eraseAt(0, 0);
    EXPECT_FALSE(text->editing);
    EXPECT_TRUE(text->undone);
    EXPECT_EQ(h2.editedText, nullptr);
}

TEST(ShapeStore, EraserSurvivesShapesThatChangeTheStoreWhileHidden) {
    // Hiding a shape may record entries (a text finishing its edit records one) or drop others.
    struct Recording : TestBox {
        using TestBox::TestBox;
        ShapeBase* drop = nullptr;
        void applyUndo(bool undo) override {
            TestBox::applyUndo(undo);
            // Hiding is the only case of interest; a redo must not add or drop entries.
            if (!undo) return;
            // So many additions grow the list's storage while the eraser is still at work, which
            // ends any iterator or reference it holds into the list. The new boxes start at 200,
            // out of reach of the point (10, 10).
            for (int i = 0; i < 64; ++i) host->shapeStore->entries.push_back(std::make_unique<TestBox>(host, D2D1::RectF(200, 200, 210, 210)));
            // The pointer is cleared before the entry goes, so a second hide cannot use a
            // destroyed shape. The dropped entry lies below top, so the entries above it shift
            // down by one.
            if (drop) host->shapeStore->eraseEntry(std::exchange(drop, nullptr));
        }
    };
    AnnotHost host;
    TestBox* below = draw<TestBox>(host, D2D1::RectF(0, 0, 50, 50));
    TestBox* dropped = draw<TestBox>(host, D2D1::RectF(0, 0, 50, 50));
    HittableText* empty = draw<HittableText>(host, false, false);
    empty->editing = true;
    host.editedText = empty;
    Recording* top = draw<Recording>(host, D2D1::RectF(0, 0, 50, 50));
    top->drop = dropped;
    host.shapeStore->eraseAt(10, 10);
    EXPECT_TRUE(top->undone);
    EXPECT_TRUE(empty->undone);
    EXPECT_FALSE(empty->editing);
    EXPECT_TRUE(below->undone);
    EXPECT_FALSE(host.shapeStore->contains(dropped));
    // Four shapes were drawn and one was dropped, which leaves three plus the 64 added ones. The
    // empty text leaves edit mode without an entry of its own.
    EXPECT_EQ(host.shapeStore->entries.size(), 3u + 64u);
}

TEST(ShapeStore, TransientShapesDoNotCount) {
    AnnotHost host;
    host.ensureAnnotation();
    EXPECT_FALSE(host.shapeStore->hasLiveShapes());
    draw<TestBox>(host, D2D1::RectF(0, 0, 10, 10))->transient = true;
    EXPECT_FALSE(host.shapeStore->hasLiveShapes());
    draw<TestBox>(host, D2D1::RectF(0, 0, 10, 10));
    EXPECT_TRUE(host.shapeStore->hasLiveShapes());
}

class AreaTool : public testing::Test {
protected:
    void SetUp() override {
        // The area tools take their box from the content size, so it is set before any of them
        // runs.
        host.width = 400;
        host.height = 300;
        host.ensureAnnotation();
    }
    // Undone watermarks are listed too, so index 0 still finds one that a change of tool has
    // hidden.
    std::vector<ShapeWatermark*> watermarks() {
        std::vector<ShapeWatermark*> out;
        for (auto& e : host.shapeStore->entries)
            if (auto* w = dynamic_cast<ShapeWatermark*>(e.get())) out.push_back(w);
        return out;
    }
    AnnotHost host;
};

TEST_F(AreaTool, OneWatermarkCoversTheContent) {
    host.shapeStore->applyAreaTool(ToolId::Watermark);
    ASSERT_EQ(watermarks().size(), 1u);
    EXPECT_EQ(watermarks()[0]->box.right, 400);
    host.width = 500;
    // The second call must reuse the existing watermark and fit it to the new width, not add
    // another.
    host.shapeStore->applyAreaTool(ToolId::Watermark);
    ASSERT_EQ(watermarks().size(), 1u);
    EXPECT_EQ(watermarks()[0]->box.right, 500);
    EXPECT_FLOAT_EQ(watermarks()[0]->fontSize, 25);
    EXPECT_FLOAT_EQ(watermarks()[0]->angleDegrees, 45);

    // A placeholder watermark goes away with another tool; one with typed text stays.
    host.shapeStore->applyAreaTool(ToolId::Pen);
    EXPECT_TRUE(watermarks()[0]->undone);
    // Brings the hidden placeholder back, so that the same watermark can be tried again with
    // hasText set.
    host.shapeStore->redo();
    watermarks()[0]->hasText = true;
    host.shapeStore->applyAreaTool(ToolId::Pen);
    EXPECT_FALSE(watermarks()[0]->undone);
}

TEST_F(AreaTool, ZoomAndTinyAreas) {
    // The box is in unzoomed units: a width of 400 at zoom 2 gives a right edge of 200.
    host.zoom = 2;
    host.shapeStore->applyAreaTool(ToolId::Patina);
    ASSERT_EQ(host.shapeStore->entries.size(), 1u);
    auto* patina = dynamic_cast<ShapePatina*>(host.shapeStore->entries[0].get());
    ASSERT_NE(patina, nullptr);
    EXPECT_EQ(patina->box.right, 200);
    EXPECT_FALSE(patina->dirty);  // rendered for its new area

    AnnotHost narrow;
    // One side below the minimum is enough to refuse the effect, although the height is ample.
    narrow.width = 1.5f;
    narrow.height = 300;
    narrow.ensureAnnotation();
    narrow.shapeStore->applyAreaTool(ToolId::Watermark);
    EXPECT_TRUE(narrow.shapeStore->entries.empty());
}

TEST_F(AreaTool, HighlightToolKeepsHighlights) {
    auto highlight = std::make_unique<ShapeHighlightForTest>(&host);
    ShapeHighlight* raw = highlight.get();
    host.shapeStore->append(std::move(highlight));
    host.shapeStore->applyAreaTool(ToolId::Highlight);
    EXPECT_FALSE(raw->undone);
    // Another tool hides the highlight but keeps its entry, so raw is still valid for the check
    // that follows.
    host.shapeStore->applyAreaTool(ToolId::Rect);
    EXPECT_TRUE(raw->undone);
}

}  // namespace
