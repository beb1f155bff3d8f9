// The layer panel of the real editor window under Wine: framing and restyling of its rows, posted mouse messages
// that select, choose images, expand groups and restack items by drag, the wheel, and the drag ghost on screen.
#include <atomic>
#include <thread>

#include "EditorFixture.h"
#include "ImageEdit/Collage/CollageGeometry.h"
#include "Nimb/ImageBox.h"
#include "Nimb/Label.h"
#include "Nimb/Lang.h"
#include "Support/DialogDriver.h"
#include "Support/KeyState.h"

using namespace EditorTest;

namespace {

constexpr uint32_t kGreen = 0x34C759FF;

// Cancels every file dialog the thread shows, on a thread of its own, and counts them.
class DialogCanceller {
public:
    explicit DialogCanceller(DWORD thread)
        : worker_([this, thread] {
              while (!stop_) {
                  if (HWND dialog = TestUtil::visibleDialogOf(thread)) {
                      ++closed;  // before the dialog can end, so the shower sees the count when it returns
                      PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
                      while (IsWindow(dialog) && !stop_) Sleep(20);
                  }
                  Sleep(20);
              }
          }) {}
    ~DialogCanceller() {
        stop_ = true;
        worker_.join();
    }
    std::atomic<int> closed{0};

private:
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

// A longer double-click time for the life of the object, so that a loaded machine still sees double clicks.
class DoubleClickTime {
public:
    explicit DoubleClickTime(UINT ms) : old_(GetDoubleClickTime()) { SetDoubleClickTime(ms); }
    ~DoubleClickTime() { SetDoubleClickTime(old_); }

private:
    UINT old_;
};

class LayerPanel : public EditorFixture {
protected:
    // The editor with its layer panel open.
    WinImageEdit* openPanel() {
        e = open();
        if (!e) return nullptr;
        c = e->collage;
        click(e->layerPanelButton);
        EXPECT_TRUE(e->layerPanelOpen);
        EXPECT_TRUE(settle([this] { return e->layerClip->height > 50; }));
        return e;
    }
    // A 100 x 100 cell at the left position, appended on top.
    int addItem(float left, const std::wstring& image = L"") {
        CollageCell cell;
        cell.outline = rectOutline(left, 0, left + 100, 100);
        cell.imagePath = image;
        c->board.cells.push_back(cell);
        return int(c->board.cells.size()) - 1;
    }
    // Tells the editor, and waits until every row node is laid out.
    void changed(bool structural = true) {
        c->notifyChanged(structural);
        settleRows();
    }
    void settleRows() {
        EXPECT_TRUE(settle([this] {
            if (e->layerRowNodes.size() != e->layerRows.size()) return false;
            for (Nimb::Node* n : e->layerRowNodes)
                if (n->width <= 0) return false;
            return true;
        }));
    }
    POINT rowPoint(int row, float dy = 0) {
        POINT p = centre(e->layerRowNodes.at(size_t(row)));
        p.y += LONG(dy);
        return p;
    }
    float s() const { return e->scale > 0 ? e->scale : 1.0f; }
    // The image paths (or for pieces their left edge) top-most first.
    std::vector<std::wstring> order() const {
        std::vector<std::wstring> out;
        for (int i = int(c->board.cells.size()) - 1; i >= 0; --i) {
            const auto& cell = c->board.cells[i];
            out.push_back(cell.imagePath + L"@" + std::to_wstring(int(outlineBounds(cell).left)));
        }
        return out;
    }
    static std::vector<std::weak_ptr<bool>> tokens(const std::vector<Nimb::Node*>& nodes) {
        std::vector<std::weak_ptr<bool>> out;
        for (Nimb::Node* n : nodes) {
            out.push_back(n->aliveToken());
            for (auto& child : n->children)
                if (dynamic_cast<Nimb::ImageBox*>(child.get())) out.push_back(child->aliveToken());
        }
        return out;
    }
    static int alive(const std::vector<std::weak_ptr<bool>>& list) {
        int n = 0;
        for (const auto& t : list) n += t.expired() ? 0 : 1;
        return n;
    }
    static void expectBorder(Nimb::Node* node, float width, uint32_t colour) {
        ASSERT_TRUE(node);
        EXPECT_FLOAT_EQ(node->borderWidth, width);
        if (width > 0) {
            EXPECT_EQ(node->borderColor, Nimb::Color::fromRgba(colour));
        }
    }

    WinImageEdit* e = nullptr;
    ImageEditCollage* c = nullptr;
};

TEST_F(LayerPanel, FramesTheSelectionAndRestylesUnlessRowsChange) {
    ASSERT_TRUE(openPanel());
    const uint32_t track = imageEditPalette().sliderTrack;
    addItem(0, image(40, 30, "#c03030"));
    ASSERT_TRUE(c->commitCut({50, -10}, {50, 110}));  // pieces 0 and 1
    const int lone = addItem(200);                    // empty
    const int group = c->board.cells[0].groupId;
    e->expandedGroups.insert(group);
    changed();
    // Rows: the lone item, the header, the two pieces (index order).
    ASSERT_EQ(e->layerRows.size(), 4u);
    ASSERT_TRUE(e->layerRows[1].header);
    Nimb::Node* box = e->layerGroupBoxes.at(1);
    const auto before = tokens(e->layerRowNodes);
    ASSERT_EQ(before.size(), 6u);  // four rows, two thumbnails

    c->selectCell(0);  // the whole group
    changed(false);
    expectBorder(box, 2, kGreen);
    expectBorder(e->layerRowNodes[2], 0, 0);
    expectBorder(e->layerRowNodes[3], 0, 0);
    expectBorder(e->layerRowNodes[0], 1, track);

    c->selected = 1;
    c->extraSelected.clear();
    changed(false);
    expectBorder(box, 1, track);
    expectBorder(e->layerRowNodes[2], 0, 0);
    expectBorder(e->layerRowNodes[3], 2, kGreen);

    c->selected = 0;  // crop mode on piece 0: the others do not count
    c->extraSelected = {1, lone};
    c->imageAdjust = true;
    changed(false);
    expectBorder(box, 1, track);
    expectBorder(e->layerRowNodes[2], 2, kGreen);
    expectBorder(e->layerRowNodes[3], 0, 0);
    expectBorder(e->layerRowNodes[0], 1, track);

    c->clearSelection();
    for (auto& pt : c->board.cells[lone].outline) pt.x += 50;  // moved: the rows keep their tops
    changed();
    EXPECT_EQ(alive(before), 6);
    EXPECT_EQ(e->layerGroupBoxes.at(1), box);

    // The empty row's add button lights up under the pointer and opens the image choice; beside it the row
    // selects its item.
    Nimb::Node* add = e->layerAddButtons.at(0);
    ASSERT_TRUE(add);
    post(WM_MOUSEMOVE, 0, centre(add));
    pumpQueued();
    EXPECT_EQ(e->layerAddButtonAt(centre(add)), 0);
    EXPECT_EQ(add->background, Nimb::Color::fromRgba(imageEditPalette().floatingHover));
    const POINT beside{LONG(add->left - 6 * e->scale), centre(add).y};
    post(WM_MOUSEMOVE, 0, beside);
    pumpQueued();
    EXPECT_EQ(e->layerAddButtonAt(beside), -1);
    EXPECT_EQ(add->background, Nimb::Color{});
    {
        DialogCanceller canceller(GetCurrentThreadId());
        click(centre(add));
        EXPECT_EQ(canceller.closed, 1);
        EXPECT_FALSE(c->hasSelection());
        click(beside);
        EXPECT_EQ(canceller.closed, 1);
        EXPECT_EQ(c->selected, lone);
    }

    c->setCellImage(lone, image(40, 30, "#30c030"), false);  // a new path: rebuilt
    settleRows();
    EXPECT_EQ(alive(before), 0);
    EXPECT_EQ(e->layerRowNodes.size(), 4u);
}

TEST_F(LayerPanel, HeadersNameTheirLayoutAndTheArrowFlipsWhileExpanded) {
    ASSERT_TRUE(openPanel());
    const struct {
        int kind, first, second;
        const wchar_t* key;
    } frames[] = {{CollageLayoutKind::Grid, 1, 2, L"imageEdit.layoutFree"},
                  {CollageLayoutKind::TopBottom, 1, 1, L"imageEdit.layoutTopBottom"},
                  {CollageLayoutKind::LeftRight, 1, 1, L"imageEdit.layoutLeftRight"}};
    for (int i = 0; i < 3; ++i) {
        c->selectCell(addItem(300.f * i));
        c->board.layoutKind = frames[i].kind;
        c->board.firstCount = frames[i].first;
        c->board.secondCount = frames[i].second;
        c->applyLayoutToSelection();
    }
    c->clearSelection();
    addItem(1000, image(40, 30));
    ASSERT_TRUE(c->commitCut({1050, -10}, {1050, 110}));
    const int splitGroup = c->board.cells.back().groupId;
    e->expandedGroups.insert(splitGroup);
    changed();
    ASSERT_EQ(e->layerRows.size(), 6u);  // split header and its two pieces, three frames
    const wchar_t* keys[] = {L"imageEdit.layoutFree", nullptr, nullptr, frames[2].key, frames[1].key, frames[0].key};
    for (int r = 0; r < 6; ++r) {
        if (!keys[r]) continue;
        SCOPED_TRACE(r);
        ASSERT_TRUE(e->layerRows[r].header);
        Nimb::Node* header = e->layerRowNodes[r];
        ASSERT_EQ(header->children.size(), 2u);
        auto* label = dynamic_cast<Nimb::Label*>(header->children[0].get());
        ASSERT_TRUE(label);
        EXPECT_EQ(label->textNode->text(), tr(keys[r]));
        const Nimb::Vec3 scale = header->children[1]->visual->scale();
        EXPECT_FLOAT_EQ(scale.y, r == 0 ? -1.0f : 1.0f);
    }
}

TEST_F(LayerPanel, ClicksSelectTwoChooseAnImageAndASmallMoveIsStillAClick) {
    ASSERT_TRUE(openPanel());
    for (int i = 0; i < 3; ++i) addItem(150.f * i, image(40, 30, i == 0 ? "#c03030" : i == 1 ? "#30c030" : "#3030c0"));
    changed();
    const auto items = [this] {
        std::vector<int> out;
        for (const auto& row : e->layerRows) out.push_back(row.item);
        return out;
    }();
    ASSERT_EQ(items, (std::vector<int>{2, 1, 0}));

    DoubleClickTime slow(10000);
    DialogCanceller canceller(GetCurrentThreadId());
    click(rowPoint(0));
    EXPECT_EQ(c->selected, 2);
    click(rowPoint(1));
    EXPECT_EQ(c->selected, 1);
    EXPECT_EQ(canceller.closed, 0);
    click(rowPoint(1));  // the second release on the item: the chooser
    EXPECT_EQ(canceller.closed, 1);
    click(rowPoint(1));  // a new first click
    EXPECT_EQ(canceller.closed, 1);
    EXPECT_EQ(c->selected, 1);
    click(rowPoint(1));
    EXPECT_EQ(canceller.closed, 2);

    const POINT a = rowPoint(2), b{a.x, a.y + LONG(3 * s())};
    const auto undo = c->history.undoStack.size();
    post(WM_LBUTTONDOWN, MK_LBUTTON, a);
    post(WM_MOUSEMOVE, MK_LBUTTON, b);
    post(WM_LBUTTONUP, 0, b);
    pumpQueued();
    EXPECT_EQ(c->selected, 0);
    EXPECT_EQ(c->history.undoStack.size(), undo);
    EXPECT_FALSE(e->dragGhost->visual->isVisible());
    EXPECT_EQ(canceller.closed, 2);
}

TEST_F(LayerPanel, DragsRestackItemsAndGroupsWithOneUndoStepAndTheArrowToggles) {
    ASSERT_TRUE(openPanel());
    addItem(0, image(40, 30, "#c03030"));  // A, bottom
    addItem(200, image(40, 30, "#30c030"));
    ASSERT_TRUE(c->commitCut({250, -10}, {250, 110}));  // pieces 1 and 2
    addItem(400, image(40, 30, "#3030c0"));  // B, top
    changed();
    ASSERT_EQ(e->layerRows.size(), 3u);  // B, the split group, A
    const int group = c->board.cells[1].groupId;
    const auto start = order();
    const size_t undo = c->history.undoStack.size();

    // A drop on the dragged row's own place.
    drag(rowPoint(0), rowPoint(0, -20 * s()));
    settleRows();
    EXPECT_EQ(order(), start);
    EXPECT_EQ(c->history.undoStack.size(), undo);

    // The bottom row above the top row: A becomes the top-most item; one undo restores the order.
    const POINT top{rowPoint(0).x, LONG(e->layerRowNodes[0]->top + 3)};
    drag(rowPoint(2), top);
    settleRows();
    auto expected = start;
    std::rotate(expected.rbegin(), expected.rbegin() + 1, expected.rend());
    EXPECT_EQ(order(), expected);
    EXPECT_EQ(c->history.undoStack.size(), undo + 1);
    {
        HeldKey ctrl(VK_CONTROL);
        key('Z');
    }
    settleRows();
    EXPECT_EQ(order(), start);

    // The group's header to the end: both pieces move together and keep their order.
    const Nimb::Node* last = e->layerRowNodes.back();
    drag(rowPoint(1), {rowPoint(1).x, LONG(last->top + last->height + 10 * s())});
    settleRows();
    EXPECT_EQ(order(), (std::vector<std::wstring>{start[0], start[3], start[1], start[2]}));
    EXPECT_EQ(c->board.cells[0].groupId, group);
    EXPECT_EQ(c->board.cells[1].groupId, group);
    EXPECT_EQ(c->history.undoStack.size(), undo + 1);

    // The arrow expands the group, and collapses it again.
    ASSERT_TRUE(e->layerRows[2].header);
    click(centre(e->layerRowNodes[2]->children.back().get()));
    settleRows();
    EXPECT_TRUE(e->expandedGroups.count(group));
    EXPECT_EQ(e->layerRows.size(), 5u);
    click(centre(e->layerRowNodes[2]->children.back().get()));
    settleRows();
    EXPECT_FALSE(e->expandedGroups.count(group));
    EXPECT_EQ(e->layerRows.size(), 3u);
}

TEST_F(LayerPanel, TheWheelScrollsWithinTheContentAndTheFocusItemIsRevealed) {
    ASSERT_TRUE(openPanel());
    for (int i = 0; i < 16; ++i) addItem(120.f * i);
    changed();
    const float visible = e->layerVisibleHeight();
    const float limit = e->layerContentHeight - visible;
    ASSERT_GT(limit, 100);
    POINT screen = centre(e->layerPanel);
    ClientToScreen(e->hwnd, &screen);
    auto wheel = [&](int notches) {
        for (int i = 0; i < std::abs(notches); ++i)
            PostMessageW(e->hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, notches > 0 ? WHEEL_DELTA : -WHEEL_DELTA),
                         MAKELPARAM(screen.x, screen.y));
        pumpQueued();
    };
    wheel(-1);
    EXPECT_NEAR(e->layerScroll, 60, 0.01);
    EXPECT_TRUE(settle([&] { return std::abs(e->layerContent->top - (e->layerClip->top - 60 * s())) < 1.5f; }));
    wheel(-40);
    EXPECT_NEAR(e->layerScroll, limit, 0.01);
    wheel(3);
    EXPECT_NEAR(e->layerScroll, limit - 180, 0.01);
    wheel(40);
    EXPECT_NEAR(e->layerScroll, 0, 0.01);

    // Selecting the bottom item scrolls its row into view, 9 DIPs from the edge; the top item scrolls back.
    c->selectCell(0);
    c->notifyChanged(false);
    EXPECT_NEAR(e->layerScroll, e->layerRows.back().bottom() - visible + 9, 0.01);
    c->selectCell(15);
    c->notifyChanged(false);
    EXPECT_NEAR(e->layerScroll, 0, 0.01);
}

TEST_F(LayerPanel, TheScreenShowsTheGhostAndTheDropLineDuringADrag) {
    ASSERT_TRUE(openPanel());
    addItem(0, image(120, 90, "#c03030"));
    addItem(150, image(120, 90, "#3030c0"));
    addItem(300, image(120, 90, "#3030c0"));
    changed();
    // The bottom row, dragged right of the panel over the middle row's upper half.
    const POINT from = rowPoint(2);
    const POINT to{LONG(e->layerPanel->left + 140 * s()), LONG(e->layerRowNodes[1]->top + 5 * s())};
    post(WM_MOUSEMOVE, 0, from);
    post(WM_LBUTTONDOWN, MK_LBUTTON, from);
    post(WM_MOUSEMOVE, MK_LBUTTON, to);
    pumpQueued();
    ASSERT_TRUE(e->layerDragging);
    EXPECT_EQ(e->layerDropIndex, 1);
    ASSERT_TRUE(settle([&] {
        return e->dragGhost->visual->isVisible() && e->dragGhostThumb->width > 10 && e->dropIndicator->width > 10;
    }));
    const Nimb::Node* indicator = e->dropIndicator;
    const POINT line{LONG(indicator->left + 4 * s()), LONG(indicator->top + indicator->height / 2)};
    const POINT thumb = centre(e->dragGhostThumb);
    EXPECT_NEAR(thumb.x, to.x, 2);
    EXPECT_NEAR(thumb.y, to.y, 2);
    uint32_t green = 0, red = 0;
    settle([&] {
        e->present();
        green = e->framePixel(line.x, line.y) & 0xFFFFFF;
        red = e->framePixel(thumb.x, thumb.y) & 0xFFFFFF;
        return green == 0x34C759 && red == 0xC03030;
    });
    EXPECT_EQ(green, 0x34C759u);
    EXPECT_EQ(red, 0xC03030u);
    post(WM_LBUTTONUP, 0, to);
    pumpQueued();
    EXPECT_FALSE(e->dragGhost->visual->isVisible());
    EXPECT_FALSE(e->dropIndicator->visual->isVisible());
}

}  // namespace
