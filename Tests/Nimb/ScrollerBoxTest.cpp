// Scroller boxes in real windows: where their children are hit and drawn after scrolling, the wheel step, the
// clamped offset, the thumb and its drag.
#include "ToolkitFixture.h"

#include "InputDriver.h"
#include "Nimb/ScrollerBox.h"

using namespace Nimb;
using ToolkitTest::TestWindow;

class ScrollerBoxTest : public ToolkitTest::WindowTest {
protected:
    ScrollerBox* box = nullptr;
    std::vector<Node*> items;

    // A box of 200 x 150 DIPs at (20, 30) holding count rows of 40 DIPs, each in its own colour.
    std::unique_ptr<TestWindow> openList(int count) {
        return open(300, 260, [&](TestWindow& w) {
            w.root->setBackground(Color::opaque(0xFFFFFF));
            w.root->setAlignItems(Flex::AlignStart);
            box = w.root->add<ScrollerBox>();
            box->setSize(200, 150);
            box->setMargin(20, 30, 0, 0);
            for (int i = 0; i < count; ++i) {
                auto* row = box->add<Node>();
                row->setHeight(40);
                row->setBackground(rowColor(i));
                items.push_back(row);
            }
        });
    }
    static Color rowColor(int i) { return Color::opaque(0x102030u + 0x0A0000u * uint32_t(i)); }
    static uint32_t argb(Color c) { return 0xFF000000u | c.r << 16 | c.g << 8 | c.b; }
};

TEST_F(ScrollerBoxTest, ChildrenAreHitAndDrawnWhereTheyAppear) {
    auto win = openList(10);
    ASSERT_EQ(box->contentHeight(), 400);
    EXPECT_EQ(box->maxOffset(), 250);
    EXPECT_EQ(items[0]->parent, box->content);
    EXPECT_EQ(box->children.size(), 11u);  // the content node first, then the rows the box owns
    EXPECT_TRUE(box->barVisual->isVisible());

    // One wheel notch towards the user scrolls by 60 DIPs.
    ASSERT_TRUE(InputDriver::wheel(*win, POINT{100, 100}, -1));
    EXPECT_EQ(box->scrollOffset, 60);

    box->scrollTo(100);
    paint(*win);
    const LONG x = 100;
    // Row 5 is laid out at 230..270 and seen at 130..170.
    EXPECT_TRUE(items[5]->hitTest(POINT{x, 150}));
    EXPECT_FALSE(items[5]->hitTest(POINT{x, 250}));
    EXPECT_FALSE(items[7]->hitTest(POINT{x, 230}));  // row 7 would be seen at 210..250: outside the box
    // Row 0 is scrolled above the box: never hit, not even where it would be.
    for (LONG y : {-60, 0, 40, 50}) EXPECT_FALSE(items[0]->hitTest(POINT{x, y})) << y;
    EXPECT_EQ(win->framePixel(x, 70), argb(rowColor(3)));  // row 3 is seen at 50..90
    EXPECT_EQ(win->framePixel(x, 35), argb(rowColor(2)));
    EXPECT_EQ(win->framePixel(x, 195), 0xFFFFFFFFu);        // row 6 would be at 170..210: clipped at 180
    EXPECT_EQ(win->framePixel(x, 175), argb(rowColor(6)));
}

TEST_F(ScrollerBoxTest, OffsetIsClampedAndRounded) {
    auto win = openList(10);
    struct Case {
        float in, out;
    } cases[] = {{1000, 250}, {-5, 0}, {10.5f, 11}, {10.4f, 10}, {-10.5f, 0}, {249.6f, 250}};
    for (auto c : cases) {
        box->scrollTo(c.in);
        EXPECT_EQ(box->scrollOffset, c.out) << c.in;
        EXPECT_EQ(box->content->visual->offset().y, -c.out) << c.in;
    }
    // The thumb is the view's share of the track: 150 * 150 / 400 pixels, at the offset's share of the rest.
    box->scrollTo(125);
    EXPECT_EQ(box->thumbVisual->size().y, std::round(150.0f * 150 / 400));
    EXPECT_EQ(box->thumbVisual->offset().y, std::round((150 - 150.0f * 150 / 400) / 2));

    // After the content shrinks below the box, the next layout resets the offset and hides the lane.
    box->scrollTo(200);
    while (items.size() > 3) {
        box->removeChild(items.back());
        items.pop_back();
    }
    paint(*win);
    EXPECT_EQ(box->contentHeight(), 120);
    EXPECT_EQ(box->scrollOffset, 0);
    EXPECT_FALSE(box->barVisual->isVisible());
    POINT screen{100, 100};
    ClientToScreen(win->hwnd, &screen);
    send(*win, WM_MOUSEWHEEL, MAKEWPARAM(0, -120), MAKELPARAM(screen.x, screen.y));
    EXPECT_EQ(box->scrollOffset, 0);

    // Clearing the box empties its content node, which takes new rows again.
    box->clearChildren();
    items.clear();
    ASSERT_EQ(box->children.size(), 1u);
    EXPECT_EQ(box->children[0].get(), box->content);
    for (int i = 0; i < 5; ++i) box->add<Node>()->setHeight(40);
    paint(*win);
    EXPECT_EQ(box->contentHeight(), 200);
    box->scrollTo(30);
    EXPECT_EQ(box->scrollOffset, 30);
}

TEST_F(ScrollerBoxTest, LongContentKeepsAThumbOfTwentyTwoDips) {
    auto win = openList(200);
    EXPECT_EQ(box->contentHeight(), 8000);
    box->scrollTo(box->maxOffset());
    EXPECT_EQ(box->thumbVisual->size().y, 22);
    EXPECT_EQ(box->thumbVisual->offset().y, 150 - 22);
}

TEST_F(ScrollerBoxTest, ThumbShowsOverTheBoxAndDragsInItsLane) {
    auto win = openList(10);
    // The lane spans x 200 - 10 .. 200 - 4 of the box (window x 210 .. 216).
    mouse(*win, WM_MOUSEMOVE, 100, 100);
    EXPECT_EQ(box->thumbShape->fillBrush(), box->thumbBrush);
    mouse(*win, WM_MOUSEMOVE, 212, 100);
    EXPECT_EQ(box->thumbShape->fillBrush(), box->thumbHoverBrush);
    mouse(*win, WM_MOUSEMOVE, 260, 100);
    EXPECT_EQ(box->thumbShape->fillBrush(), box->thumbHiddenBrush);

    // A press anywhere in the lane starts a drag from the current offset without jumping.
    mouse(*win, WM_LBUTTONDOWN, 218, 170);  // right of the lane: no drag
    EXPECT_FALSE(box->dragging);
    mouse(*win, WM_LBUTTONDOWN, 212, 170);
    EXPECT_TRUE(box->dragging);
    EXPECT_EQ(box->scrollOffset, 0);
    mouse(*win, WM_MOUSEMOVE, 212, 220);  // 50 pixels of a 93.75-pixel track
    EXPECT_EQ(box->scrollOffset, std::round(50 / (150 - 150.0f * 150 / 400) * 250));
    mouse(*win, WM_MOUSEMOVE, 400, 900);  // far outside: clamped, the drag goes on
    EXPECT_EQ(box->scrollOffset, 250);
    mouse(*win, WM_LBUTTONUP, 400, 900);
    EXPECT_FALSE(box->dragging);

    // Without the bar there is no lane and no drag, but the wheel still scrolls.
    box->showBar = false;
    win->requestLayout();
    paint(*win);
    EXPECT_FALSE(box->barVisual->isVisible());
    mouse(*win, WM_LBUTTONDOWN, 212, 100);
    EXPECT_FALSE(box->dragging);
    mouse(*win, WM_LBUTTONUP, 212, 100);
    POINT screen{100, 100};
    ClientToScreen(win->hwnd, &screen);
    send(*win, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(screen.x, screen.y));
    EXPECT_EQ(box->scrollOffset, 190);
    box->wheelEnabled = false;
    send(*win, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(screen.x, screen.y));
    EXPECT_EQ(box->scrollOffset, 190);
}
