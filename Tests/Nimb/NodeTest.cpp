// Layout nodes: remembered DIP lengths and rescaling, hit tests, shapes, visibility and the child tree.
#include "Nimb/Button.h"
#include "ToolkitFixture.h"

using namespace Nimb;
using ToolkitTest::TestWindow;

// Builds small trees in real windows and compares the lengths stored in the layout engine, the
// pixel rectangles after a layout, and the visuals or the drawn frame. The callback given to open
// adds the nodes, and a test keeps raw pointers to them, which are good only while the tree owns
// them. Setters take DIPs, which the window's scale turns into pixels for the engine; a changed
// style reaches a node's rectangle only with the next layout. Some tests clear layoutDirty by hand
// to see whether the next call sets it again.
class NodeTest : public ToolkitTest::WindowTest {};

namespace {
// Both helpers read the style as stored, already scaled to pixels, not the computed layout. They
// drop the unit, so 50 percent and 50 pixels look the same.
float styleWidth(Node* n) { return YGNodeStyleGetWidth(n->yogaNode).value; }
float styleMargin(Node* n, YGEdge e) { return YGNodeStyleGetMargin(n->yogaNode, e).value; }
}  // namespace

TEST_F(NodeTest, DipLengthsFollowTheScaleAcrossADpiChange) {
    Node *fixed = nullptr, *percent = nullptr, *margins = nullptr, *inset = nullptr;
    auto win = open(400, 300, [&](TestWindow& w) {
        fixed = w.root->add<Node>();
        fixed->setWidth(100);
        fixed->setHeight(10);
        percent = w.root->add<Node>();
        percent->setWidthPercent(50);
        margins = w.root->add<Node>();
        margins->setMarginAll(8);
        inset = w.root->add<Node>();
        inset->setPosition(4, 10);  // an engine edge beyond the four remembered ones
    }, 40, 40, WS_EX_TOOLWINDOW, WS_POPUP, 1.25f);
    EXPECT_FLOAT_EQ(styleWidth(fixed), 125);
    EXPECT_FLOAT_EQ(styleMargin(margins, YGEdgeAll), 10);

    RECT suggested{40, 40, 40 + 640, 40 + 480};
    // 192 dpi over the base of 96 gives a scale of 2, so the remembered 100 DIPs become 200
    // pixels. Scaling the old pixel value again would give 250.
    send(*win, WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_FLOAT_EQ(win->scale, 2);
    EXPECT_FLOAT_EQ(styleWidth(fixed), 200);
    EXPECT_FLOAT_EQ(YGNodeStyleGetWidth(percent->yogaNode).value, 50);
    // A percentage must not be scaled, and the value alone would not show whether it had turned
    // into pixels.
    EXPECT_EQ(YGNodeStyleGetWidth(percent->yogaNode).unit, YGUnitPercent);
    // The margin was set through the edge for all sides, but after the change each side holds its
    // own value: 8 * 2 = 16.
    for (YGEdge e : {YGEdgeLeft, YGEdgeTop, YGEdgeRight, YGEdgeBottom}) EXPECT_FLOAT_EQ(styleMargin(margins, e), 16);
    EXPECT_FLOAT_EQ(YGNodeStyleGetPosition(inset->yogaNode, YGEdgeStart).value, 12.5f);  // not re-applied

    // The suggested rectangle is taken and its WM_SIZE lays the tree out at the new lengths.
    EXPECT_EQ(win->width, 640);
    EXPECT_EQ(fixed->width, 200);
    EXPECT_EQ(percent->width, 320);
}

TEST_F(NodeTest, WindowThatKeepsItsRectangleStillHasRescaledLengths) {
    struct Keeper : TestWindow {
        // Returning true keeps the window from taking the suggested rectangle, so no size change
        // follows to trigger a layout.
        bool onDpiChanged() override { return true; }
    } win;
    Node* fixed = nullptr;
    win.build = [&](TestWindow& w) {
        fixed = w.root->add<Node>();
        fixed->setWidth(100);
    };
    win.width = 300;
    win.height = 100;
    win.create(WS_EX_TOOLWINDOW, WS_POPUP);
    RECT suggested{0, 0, 900, 300};
    SendMessageW(win.hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    RECT r{};
    GetWindowRect(win.hwnd, &r);
    EXPECT_EQ(r.right - r.left, 300);
    // The stored style is rescaled at once, 100 * 144 / 96 = 150, while the node's rectangle still
    // comes from the old layout.
    EXPECT_FLOAT_EQ(styleWidth(fixed), 150);
    EXPECT_EQ(fixed->width, 100);  // until the window lays itself out again
    win.render();
    EXPECT_EQ(fixed->width, 150);
    DestroyWindow(win.hwnd);
}

TEST_F(NodeTest, PaddingDipsComeBottomRightTopLeft) {
    Node* n = nullptr;
    auto win = open(100, 100, [&](TestWindow& w) { n = w.root->add<Node>(); });
    // Lengths that were never set read as zero here, not as the engine's undefined value.
    auto unset = n->paddingDips();
    EXPECT_EQ(unset, (std::array<float, 4>{0, 0, 0, 0}));
    // The setter takes left, top, right, bottom, so the getter gives the same four values
    // reversed.
    n->setPadding(1, 2, 3, 4);
    EXPECT_EQ(n->paddingDips(), (std::array<float, 4>{4, 3, 2, 1}));
}

TEST_F(NodeTest, LayoutGivesAbsoluteRoundedRectangles) {
    Node *outer = nullptr, *inner = nullptr;
    auto win = open(300, 200, [&](TestWindow& w) {
        outer = w.root->add<Node>();
        outer->setMargin(10, 20, 0, 0);
        outer->setPadding(5, 6, 0, 0);
        outer->setSize(100, 50);
        inner = outer->add<Node>();
        // Left is 10 + 5 = 15 and top 20 + 6 = 26, from the outer margin plus its padding. The
        // fractions round to the nearest pixel: 30.4 to 30 and 20.6 to 21.
        inner->setSize(30.4f, 20.6f);
    });
    EXPECT_EQ(outer->left, 10);
    EXPECT_EQ(outer->top, 20);
    EXPECT_EQ(inner->left, 15);  // absolute in the window
    EXPECT_EQ(inner->top, 26);
    EXPECT_EQ(inner->width, 30);
    EXPECT_EQ(inner->height, 21);
    EXPECT_EQ(inner->visual->offset().x, 5);  // the visual is placed relative to its parent
}

TEST_F(NodeTest, HitTestIsStrictOnEveryEdge) {
    Node* n = nullptr;
    auto win = open(200, 100, [&](TestWindow& w) {
        n = w.root->add<Node>();
        n->setMargin(10, 10, 0, 0);
        n->setSize(100, 50);
    });
    // The node spans 10 to 110 across and 10 to 60 down, and a point on either bound is outside.
    // Where two nodes touch, the shared coordinate therefore belongs to neither.
    struct Case {
        POINT p;
        bool hit;
    } cases[] = {{{10, 30}, false}, {{11, 30}, true}, {{109, 30}, true}, {{110, 30}, false},
                 {{50, 10}, false}, {{50, 11}, true}, {{50, 59}, true},  {{50, 60}, false}};
    for (auto c : cases) EXPECT_EQ(n->hitTest(c.p), c.hit) << c.p.x << "," << c.p.y;
    n->setVisualVisible(false);
    EXPECT_FALSE(n->hitTest(POINT{50, 30}));
    // Made visible again first, so the last check can fail to hit only because of the modal node,
    // which covers the window and does not contain n.
    n->setVisualVisible(true);
    win->modalNode = win->root->add<Node>();
    win->modalRect = RECT{0, 0, 200, 100};
    EXPECT_FALSE(n->hitTest(POINT{50, 30}));
}

// The layout engine still places a hidden panel that is positioned absolutely, and its children with it: none of
// them answers the pointer there (a hidden panel's button showed its tip and took clicks).
TEST_F(NodeTest, ChildrenOfAHiddenNodeAreNotHit) {
    Node *panel = nullptr, *inner = nullptr;
    Button* button = nullptr;
    auto win = open(200, 100, [&](TestWindow& w) {
        panel = w.root->add<Node>();
        panel->setPositionType(Flex::Absolute);
        panel->setSize(100, 50);
        inner = panel->add<Node>();
        inner->setSize(100, 50);
        button = inner->add<Button>();
        button->setSize(80, 40);
    });
    int clicks = 0;
    button->clickEvent([&](Button*) { ++clicks; });
    // Proves that the point lies on the button while the panel is shown; otherwise the misses
    // below would mean nothing.
    ASSERT_TRUE(button->hitTest(POINT{20, 20}));
    panel->hide();
    paint(*win);
    EXPECT_FALSE(inner->hitTest(POINT{20, 20}));
    EXPECT_FALSE(button->hitTest(POINT{20, 20}));
    // The same point sent through the window, so hover and press handling are covered as well as
    // the direct hit test.
    mouse(*win, WM_MOUSEMOVE, 20, 20);
    mouse(*win, WM_LBUTTONDOWN, 20, 20);
    EXPECT_FALSE(button->hovered);
    EXPECT_EQ(clicks, 0);
    panel->show();
    paint(*win);
    EXPECT_TRUE(button->hitTest(POINT{20, 20}));
}

TEST_F(NodeTest, BorderAndCornerRadiusRoundToPixels) {
    struct Case {
        float scale, border, radius;
        float thickness, inset, clipRadius;
    } cases[] = {
        {1.5f, 1.0f, 0, 2, 1, 0},      // round(1.5) = 2 pixels, inset by 1
        {1.0f, 0.2f, 0, 1, 0.5f, 0},   // at least one pixel
        {1.0f, 1.0f, 100, 1, 0.5f, 10},  // radius limited to half the shorter side (20 px)
        {2.0f, 2.0f, 6, 4, 2, 10},     // 12 px wanted, 10 px allowed
    };
    for (auto c : cases) {
        Node* n = nullptr;
        auto win = open(200, 100, [&](TestWindow& w) {
            n = w.root->add<Node>();
            // Dividing by the scale keeps the node at 40 x 20 pixels in every case, so the
            // expected values can be given in pixels.
            n->setSize(40 / c.scale, 20 / c.scale);
            n->setBorder(c.border, Color::opaque(0x102030));
            n->setCornerRadius(c.radius);
        }, 40, 40, WS_EX_TOOLWINDOW, WS_POPUP, c.scale);
        ASSERT_TRUE(n->borderShape);
        EXPECT_FLOAT_EQ(n->borderShape->strokeThickness(), c.thickness) << c.scale << " " << c.border;
        // A stroke is centred on its path, so the path moves inward by half the thickness and
        // shrinks by a whole one; the outer edge then lies on the node's bounds.
        EXPECT_FLOAT_EQ(n->borderShape->offset().x, c.inset);
        EXPECT_FLOAT_EQ(n->borderGeometry->size().x, 40 - c.thickness);
        // The path's radius shrinks by the same half: 10 - 4 / 2 = 8 in the last case. With no
        // radius the difference is negative and is held at 0.
        EXPECT_FLOAT_EQ(n->borderGeometry->cornerRadius().x, std::max(c.clipRadius - c.thickness / 2, 0.0f));
        if (c.radius > 0) {
            EXPECT_FLOAT_EQ(n->clipGeometry->cornerRadius().x, c.clipRadius);
        }
    }
}

TEST_F(NodeTest, BorderAndRoundedCornersAreDrawnInsideTheNode) {
    Node* n = nullptr;
    auto win = open(100, 100, [&](TestWindow& w) {
        w.root->setBackground(Color::opaque(0xFFFFFF));
        n = w.root->add<Node>();
        n->setMargin(10, 10, 0, 0);
        n->setSize(60, 40);
        n->setBackground(Color::opaque(0x00FF00));
        n->setBorder(2, Color::opaque(0x0000FF));
        n->setCornerRadius(10);
    });
    // The node covers columns 10 to 69 and rows 10 to 49. Column 40 is clear of the rounded
    // corners, so rows 10 and 11 show the two pixels of border and row 12 the fill.
    EXPECT_EQ(win->framePixel(40, 10), 0xFF0000FFu);  // top border row
    EXPECT_EQ(win->framePixel(40, 11), 0xFF0000FFu);
    EXPECT_EQ(win->framePixel(40, 12), 0xFF00FF00u);  // inside
    EXPECT_EQ(win->framePixel(10, 30), 0xFF0000FFu);  // left border
    EXPECT_EQ(win->framePixel(10, 10), 0xFFFFFFFFu);  // the clipped corner shows the window behind
    EXPECT_EQ(win->framePixel(70, 30), 0xFFFFFFFFu);  // right of the node
}

TEST_F(NodeTest, ShowAndHideRequestLayoutOnlyWhenSomethingChanges) {
    Node* n = nullptr;
    auto win = open(100, 100, [&](TestWindow& w) {
        n = w.root->add<Node>();
        n->setSize(50, 50);
    });
    // Opening the window may have left the flag set, so it is cleared to make the next call the
    // only one that can set it.
    win->layoutDirty = false;
    n->show();  // never hidden
    EXPECT_FALSE(win->layoutDirty);
    n->hide();
    EXPECT_TRUE(win->layoutDirty);
    paint(*win);
    EXPECT_EQ(n->width, 0);  // display none takes no space
    win->layoutDirty = false;
    n->hide();
    EXPECT_FALSE(win->layoutDirty);
    // The size of 50 was kept in the style while the node was hidden, so showing it needs no new
    // setSize.
    n->show();
    paint(*win);
    EXPECT_EQ(n->width, 50);
}

TEST_F(NodeTest, ChildTreeOperations) {
    Node *a = nullptr, *b = nullptr, *other = nullptr;
    auto win = open(100, 100, [&](TestWindow& w) {
        a = w.root->add<Node>();
        b = w.root->add<Node>();
        other = w.root->add<Node>()->add<Node>();
    });
    win->layoutDirty = false;
    // A grandchild is refused: the call looks only at direct children and leaves the node attached
    // where it was.
    win->root->removeChild(other);  // not a child of root: nothing happens
    EXPECT_FALSE(win->layoutDirty);
    EXPECT_EQ(other->parent->parent, win->root.get());

    win->root->raiseChild(a);
    // Raising moves the visual to the end of the three siblings, where it is drawn on top, without
    // touching the order used for layout.
    EXPECT_EQ(win->root->visual->children().at(2).get(), a->visual.get());
    EXPECT_EQ(win->root->children[0].get(), a);  // layout order unchanged

    auto token = b->aliveToken();
    // Detaching hands ownership to the caller, so the node lives on outside the tree. Its token
    // expires only when the returned pointer is reset, and b dangles from then on.
    auto detached = win->root->detachChild(b);
    ASSERT_TRUE(detached);
    EXPECT_EQ(detached->parent, nullptr);
    EXPECT_EQ(YGNodeGetChildCount(win->root->yogaNode), 2u);
    EXPECT_FALSE(token.expired());
    detached.reset();
    EXPECT_TRUE(token.expired());

    win->root->clearChildren();
    EXPECT_TRUE(win->root->children.empty());
    EXPECT_EQ(win->root->visual->children().count(), 0u);
    EXPECT_TRUE(win->layoutDirty);
}
