// Window base: message translation into events, scheduling of layout and redraw, the window list, and the
// redraw queue and modal node when nodes go away.
#include "ToolkitFixture.h"


#include <algorithm>
#include <vector>

using namespace Nimb;
using ToolkitTest::TestWindow;

// Drives real toolkit windows with raw window messages and node changes, then checks the events,
// sizes, queues and pixels that result. Where a case uses open, its callback fills the node tree
// before the window is handed back. Cases that need fields set before creation, or a subclass,
// build the window on the stack, call create and destroy the handle themselves. Changes to nodes
// only mark work as pending, so paint, settle or UpdateWindow has to run before a test looks at
// draws or pixels.
class WinBaseTest : public ToolkitTest::WindowTest {};

TEST_F(WinBaseTest, TimerIdsArriveWithoutTheToolkitOffset) {
    auto win = open(100, 80, nullptr);
    std::vector<unsigned> ids;
    win->timerEvent.add([&](unsigned id) { ids.push_back(id); });
    // The system's id carries an offset of 0x8000 that is taken off before the event fires: 0x8007
    // arrives as 7.
    send(*win, WM_TIMER, 0x8007, 0);
    EXPECT_EQ(ids, std::vector<unsigned>{7});

    win->setTimer(5, 0x5401);
    // Waits for at least two ids, not exactly two, because a system timer repeats until it is
    // killed and may fire again while messages are pumped.
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return ids.size() >= 2; }));
    // KillTimer goes straight to the system, so it needs the id with the offset put back: 0x5401 +
    // 0x8000 = 0xD401.
    KillTimer(win->hwnd, 0x5401 + 0x8000);
    EXPECT_EQ(ids[1], 0x5401u);
}

TEST_F(WinBaseTest, WheelDeltaIsSixtyPerNotchTimesScale) {
    struct Case {
        float scale;
        short notch;
        float delta;
    } cases[] = {{1.5f, 120, 90}, {1.0f, -120, -60}, {2.0f, 240, 240}};
    for (auto c : cases) {
        auto win = open(100, 80, nullptr, 40, 40, WS_EX_TOOLWINDOW, WS_POPUP, c.scale);
        std::vector<std::pair<POINT, float>> got;
        win->wheelEvent.add([&](POINT p, float d) { got.push_back({p, d}); });
        // The signed notch travels in the high word of wParam. Wheel messages carry screen
        // coordinates, so with the borderless popup at (40, 40) the point (50, 60) becomes (10,
        // 20), at each of the scales alike.
        send(*win, WM_MOUSEWHEEL, MAKEWPARAM(0, c.notch), MAKELPARAM(40 + 10, 40 + 20));
        ASSERT_EQ(got.size(), 1u);
        EXPECT_FLOAT_EQ(got[0].second, c.delta) << "scale " << c.scale;
        EXPECT_EQ(got[0].first.x, 10);  // screen point converted to the client area
        EXPECT_EQ(got[0].first.y, 20);
    }
}

TEST_F(WinBaseTest, KeyHotkeyAndCaptureMessages) {
    auto win = open(100, 80, nullptr);
    std::vector<unsigned> keys;
    int lost = 0;
    win->keyDownEvent.add([&](unsigned vk) { keys.push_back(vk); });
    win->captureLostEvent.add([&] { ++lost; });
    // A hotkey message holds the modifiers in the low word of lParam and the virtual key in the
    // high word. Only the key, VK_F1, reaches the handler, through the same event as an ordinary
    // key press.
    send(*win, WM_HOTKEY, 0x8003, MAKELPARAM(MOD_CONTROL, VK_F1));
    send(*win, WM_KEYDOWN, 'A', 0);
    EXPECT_EQ(keys, (std::vector<unsigned>{VK_F1, 'A'}));

    // lParam names the window that gains the capture. Null (a plain release) and the window itself
    // do not count as a loss; only a different window does, which is why a second real window is
    // opened below.
    send(*win, WM_CAPTURECHANGED, 0, 0);
    send(*win, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(win->hwnd));
    EXPECT_EQ(lost, 0);
    auto other = open(50, 50, nullptr);
    send(*win, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(other->hwnd));
    EXPECT_EQ(lost, 1);
}

TEST_F(WinBaseTest, LeavingAndMinimisingSendTheFarAwayPoint) {
    auto win = open(100, 80, nullptr);
    std::vector<POINT> moves;
    int minimized = 0;
    win->mouseMoveEvent.add([&](POINT p) { moves.push_back(p); });
    win->minimizeEvent.add([&] { ++minimized; });
    mouse(*win, WM_MOUSEMOVE, 5, 6);
    // The flag is set by the first move and must drop on leaving: Windows ends its leave tracking
    // once it has sent WM_MOUSELEAVE, so tracking has to be requested anew for the next visit.
    EXPECT_TRUE(win->trackingMouse);
    send(*win, WM_MOUSELEAVE, 0, 0);
    EXPECT_FALSE(win->trackingMouse);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0].x, 5);
    EXPECT_EQ(moves[1].x, kFarAway.x);
    EXPECT_EQ(moves[1].y, kFarAway.y);

    // The message carries a size of 0 x 0. Taking it over would lose the 100 x 80 layout, so
    // minimising fires its own event and a far-away move, and leaves width and height alone.
    send(*win, WM_SIZE, SIZE_MINIMIZED, 0);
    EXPECT_EQ(minimized, 1);
    EXPECT_EQ(moves.back().x, kFarAway.x);
    EXPECT_EQ(win->width, 100);  // the size is kept
    EXPECT_EQ(win->height, 80);
}

// Maximising reports the state before the size. Restoring reports the state, then moves the mouse
// far away, and fires the size event last.
TEST_F(WinBaseTest, RestoreFromMaximisedFiresInOrder) {
    auto win = open(100, 80, nullptr);
    std::vector<std::string> order;
    win->maximizeEvent.add([&] { order.push_back("max"); });
    win->restoreEvent.add([&] { order.push_back("restore"); });
    // Tells the synthetic far-away move from a real one by its x alone, so that both can be put in
    // the one ordered list.
    win->mouseMoveEvent.add([&](POINT p) { order.push_back(p.x == kFarAway.x ? "far" : "move"); });
    win->sizeEvent.add([&] { order.push_back("size"); });
    send(*win, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(300, 200));
    send(*win, WM_SIZE, SIZE_RESTORED, MAKELPARAM(120, 90));
    EXPECT_EQ(order, (std::vector<std::string>{"max", "size", "restore", "far", "size"}));
    EXPECT_EQ(win->width, 120);
    send(*win, WM_SIZE, SIZE_RESTORED, MAKELPARAM(0, 90));  // a zero side neither lays out nor fires
    EXPECT_EQ(order.size(), 5u);
}

TEST_F(WinBaseTest, SetSizeBeforeCreateSeedsTheScaledRectangle) {
    TestWindow win;
    win.scale = 1.5f;  // as on a 144-DPI system
    // Sizes given here are unscaled: 400 x 300 at 1.5 must come out as a 600 x 450 window
    // rectangle. The scale therefore has to be in place before the window is created.
    win.setSize(400, 300);
    win.create(WS_EX_TOOLWINDOW, WS_POPUP);
    RECT r{};
    GetWindowRect(win.hwnd, &r);
    EXPECT_EQ(r.right - r.left, 600);
    EXPECT_EQ(r.bottom - r.top, 450);
    EXPECT_TRUE(win.layered);  // no caption: shown with per-pixel alpha
    DestroyWindow(win.hwnd);
}

TEST_F(WinBaseTest, WindowsJoinAndLeaveTheHostsList) {
    auto& list = TestUtil::toolkitHost().windows;
    size_t before = list.size();
    {
        // Neither window is created, so joining the list is tied to the object's constructor and
        // leaving it to its destructor, not to the window handle. New entries go to the end, in
        // order of construction.
        TestWindow a, b;
        ASSERT_EQ(list.size(), before + 2);
        EXPECT_EQ(list[before], &a);
        EXPECT_EQ(list[before + 1], &b);
    }
    EXPECT_EQ(list.size(), before);
}

TEST_F(WinBaseTest, DeletingAWindowItsOwnerDidNotDestroyIsSafe) {
    auto win = open(60, 40, nullptr);
    // Copied first, because win is null after the reset and the handle is still needed to ask the
    // system whether the window is gone.
    HWND hwnd = win->hwnd;
    int destroyed = 0;
    win->destroyEvent.add([&] { ++destroyed; });
    win.reset();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(destroyed, 0);  // no event reaches a half-destroyed object
}

TEST_F(WinBaseTest, OneLayoutPassPerPaintAndRedrawsWithoutLayout) {
    struct Counting : Node {
        using Node::Node;
        int draws = 0;
        void render() override {
            ++draws;
            // The override replaces the base version, so it has to clear the flag itself.
            needsRedraw = false;
        }
    };
    Counting* node = nullptr;
    auto win = open(200, 100, [&](TestWindow& w) { node = w.root->add<Counting>(); });
    int renders = win->renders;
    // Ten changes with nothing painted between them collapse into one layout pass, which sees only
    // the last value, 10 + 9 = 19.
    for (int i = 0; i < 10; ++i) node->setWidth(float(10 + i));
    EXPECT_TRUE(settle(*win));
    EXPECT_EQ(win->renders, renders + 1);
    EXPECT_EQ(node->width, 19);

    renders = win->renders;
    node->requestRedraw();
    node->requestRedraw();
    EXPECT_EQ(win->redrawQueue.size(), 1u);  // queued once
    EXPECT_TRUE(settle(*win));
    // The counter has run since the node was made, so 1 also shows that nothing before the two
    // requests called render on this node, the layout pass included.
    EXPECT_EQ(node->draws, 1);
    EXPECT_EQ(win->renders, renders);  // no layout pass
    EXPECT_FALSE(node->queued);
}

TEST_F(WinBaseTest, DestroyedNodesLeaveTheRedrawQueueAndModalNode) {
    struct Killer : Node {
        using Node::Node;
        Node* victim = nullptr;
        int draws = 0;
        void render() override {
            ++draws;
            needsRedraw = false;
            // Clears victim before the removal, so a later render of this node does not try to
            // remove a node that no longer exists.
            if (victim) parent->removeChild(std::exchange(victim, nullptr));
        }
    };
    Node *a = nullptr, *b = nullptr, *modal = nullptr;
    Killer* killer = nullptr;
    auto win = open(200, 100, [&](TestWindow& w) {
        a = w.root->add<Node>();
        b = w.root->add<Node>();
        killer = w.root->add<Killer>();
        modal = w.root->add<Node>();
        modal->add<Node>();
    });
    // A queued node that is removed leaves the queue.
    a->requestRedraw();
    ASSERT_EQ(win->redrawQueue.size(), 1u);
    win->root->removeChild(a);
    EXPECT_TRUE(win->redrawQueue.empty());
    paint(*win);

    // A node removed by the redraw of a node queued before it is skipped, not touched.
    killer->victim = b;
    // The order matters: the killer is queued ahead of its victim, so b is destroyed while its own
    // entry is still waiting in the queue being worked through.
    killer->requestRedraw();
    b->requestRedraw();
    paint(*win);
    EXPECT_EQ(killer->draws, 1);
    EXPECT_TRUE(win->redrawQueue.empty());
    // Of the four children of the root, a and b are gone; the killer and the modal parent remain.
    EXPECT_EQ(win->root->children.size(), 2u);

    // The modal node, and a parent of it, clear the window's modal fields when they go.
    win->modalNode = modal->children[0].get();
    win->modalRect = RECT{0, 0, 200, 100};
    win->root->removeChild(modal);
    EXPECT_EQ(win->modalNode, nullptr);
    EXPECT_EQ(win->modalRect.right, 0);
}

// A node is blocked when the point lies in the modal rectangle and the node is neither the modal
// node nor below it. A null node is never blocked.
TEST_F(WinBaseTest, ModalNodeBlocksOthersOnlyInsideItsRectangle) {
    Node *inside = nullptr, *outside = nullptr, *modal = nullptr;
    auto win = open(200, 100, [&](TestWindow& w) {
        modal = w.root->add<Node>();
        inside = modal->add<Node>();
        outside = w.root->add<Node>();
    });
    win->modalNode = modal;
    win->modalRect = RECT{10, 10, 50, 50};
    EXPECT_TRUE(win->isBlockedByModal(outside, POINT{10, 10}));   // left and top inclusive
    EXPECT_FALSE(win->isBlockedByModal(outside, POINT{50, 20}));  // right exclusive
    EXPECT_FALSE(win->isBlockedByModal(inside, POINT{20, 20}));
    EXPECT_FALSE(win->isBlockedByModal(modal, POINT{20, 20}));
    EXPECT_FALSE(win->isBlockedByModal(nullptr, POINT{20, 20}));
}

TEST_F(WinBaseTest, VisualChangesRepaintTheWindowByThemselves) {
    Node* box = nullptr;
    auto win = open(100, 60, [&](TestWindow& w) {
        w.root->setBackground(Color::opaque(0xFFFFFF));
        box = w.root->add<Node>();
        box->setSize(40, 30);
        box->setBackground(Color::opaque(0xFF0000));
    });
    EXPECT_EQ(win->framePixel(20, 15), 0xFFFF0000u);
    box->setBackground(Color::opaque(0x0000FF));
    EXPECT_TRUE(settle(*win));
    // Frame pixels read as 0xAARRGGBB, so opaque blue is 0xFF0000FF. The pixel at x = 60 lies
    // beyond the box, which is 40 wide, and must still show the root's white.
    EXPECT_EQ(win->framePixel(20, 15), 0xFF0000FFu);
    EXPECT_EQ(win->framePixel(60, 15), 0xFFFFFFFFu);
}

// The window's own hitTest is asked only for points in the client area. On the title bar the
// system's answer stands, which dragging the window by its caption depends on.
TEST_F(WinBaseTest, CaptionWindowKeepsTheDefaultHitTestOnItsTitleBar) {
    struct Probe : TestWindow {
        int asked = 0;
        LRESULT hitTest(POINT) override {
            ++asked;
            return HTCLIENT;
        }
    } win;
    win.width = 300;
    win.height = 200;
    win.setPosition(100, 100);
    win.create(0, WS_OVERLAPPEDWINDOW);
    ShowWindow(win.hwnd, SW_SHOWNOACTIVATE);
    EXPECT_FALSE(win.layered);
    RECT r{};
    GetWindowRect(win.hwnd, &r);
    POINT client{0, 0};
    ClientToScreen(win.hwnd, &client);
    // Hit-test messages carry screen coordinates. The point lies halfway across the window, away
    // from the icon and buttons, and halfway between the window's top edge and the top of its
    // client area.
    LRESULT title = SendMessageW(win.hwnd, WM_NCHITTEST, 0, MAKELPARAM((r.left + r.right) / 2, (r.top + client.y) / 2));
    EXPECT_EQ(title, HTCAPTION);
    EXPECT_EQ(win.asked, 0);
    SendMessageW(win.hwnd, WM_NCHITTEST, 0, MAKELPARAM(client.x + 20, client.y + 20));
    EXPECT_EQ(win.asked, 1);
    DestroyWindow(win.hwnd);
}

TEST_F(WinBaseTest, AnOpaqueWindowDrawingItsOwnFrameShowsOnlyWhatItReportsChanged) {
    struct OwnFrame : TestWindow {
        uint32_t colour = 0xFFFF0000;
        RECT changed{0, 0, 200, 100};
        void render() override {
            TestWindow::render();
            if (uint32_t* bits = ownFrameBits()) {
                // Paints every pixel whatever was reported, so the frame in memory and the screen
                // can differ. The count relies on a frame of exactly 200 x 100 with no padding
                // between rows.
                std::fill(bits, bits + 200 * 100, colour);
                addOwnFrameDirty(changed);
            }
        }
    } win;
    int presents = 0;
    // Both fields are set before create. A popup without a caption would otherwise become a
    // layered window, as the case that sets the size before creation shows.
    win.opaqueFrame = true;
    win.drawsOwnFrame = true;
    win.presentedEvent.add([&](RECT) { ++presents; });
    win.width = 200;
    win.height = 100;
    win.setPosition(60, 70);
    // Topmost, because the test reads pixels back from the screen, where a window lying above this
    // one would be read instead.
    win.create(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, WS_POPUP);
    ShowWindow(win.hwnd, SW_SHOWNOACTIVATE);
    UpdateWindow(win.hwnd);
    EXPECT_FALSE(win.layered);
    EXPECT_FALSE(GetWindowLongPtrW(win.hwnd, GWL_EXSTYLE) & WS_EX_LAYERED);
    auto onScreen = [](int x, int y) {
        HDC screen = GetDC(nullptr);
        // Returns a COLORREF, whose byte order differs from that of the frame's pixels, so screen
        // colours are compared with RGB() and frame colours with 0xAARRGGBB.
        COLORREF c = GetPixel(screen, x, y);
        ReleaseDC(nullptr, screen);
        return c;
    };
    // Wine hands window pixels to the X server a moment later.
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return onScreen(60 + 150, 70 + 80) == RGB(255, 0, 0); }));

    // The whole frame turns blue, but only a rectangle is reported: only that reaches the screen.
    win.colour = 0xFF0000FF;
    win.changed = RECT{10, 10, 60, 40};
    int before = presents;
    // Brings on another call of render, which fills the frame and reports the new rectangle;
    // UpdateWindow then paints at once, so the count can be checked without pumping messages.
    win.requestLayout();
    UpdateWindow(win.hwnd);
    EXPECT_EQ(presents, before + 1);
    EXPECT_EQ(win.framePixel(150, 80), 0xFF0000FFu);
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return onScreen(60 + 20, 70 + 20) == RGB(0, 0, 255); }));
    // Checked only after the blue has shown up at (20, 20). Before that, red here could merely
    // mean that the new frame had not arrived yet.
    EXPECT_EQ(onScreen(60 + 150, 70 + 80), RGB(255, 0, 0));
    // Nothing reported, nothing presented.
    win.present();
    EXPECT_EQ(presents, before + 1);
    DestroyWindow(win.hwnd);
}

TEST_F(WinBaseTest, ALayeredWindowPresentsNothingWhenNothingChanged) {
    int presents = 0;
    auto win = open(100, 60, [&](TestWindow& w) {
        w.presentedEvent.add([&](RECT) { ++presents; });
        w.root->setBackground(Color::opaque(0x00FF00));
    });
    ASSERT_TRUE(win->layered);
    EXPECT_TRUE(settle(*win));
    int shown = presents;
    EXPECT_GE(shown, 1);
    // Forces a paint message although no node has changed; together with the direct call of
    // present it must leave the count as it was.
    InvalidateRect(win->hwnd, nullptr, FALSE);
    UpdateWindow(win->hwnd);
    win->present();
    EXPECT_EQ(presents, shown);
    win->root->setBackground(Color::opaque(0x0000FF));
    EXPECT_TRUE(settle(*win));
    EXPECT_EQ(presents, shown + 1);
    EXPECT_EQ(win->framePixel(50, 30), 0xFF0000FFu);
}

// The row puts the boxes at x = 30, 80 and 130, each 30 x 20 with its top at 30. Recolouring the
// middle one must present about (80, 30) to (110, 50), not the whole 220 x 100 popup.
TEST_F(WinBaseTest, ALayeredPopupPresentsOnlyTheRectangleOfTheNodeThatChanged) {
    // A rounded card (transparent corners, so the popup is layered) holding a row of small boxes.
    std::vector<Node*> boxes;
    std::vector<RECT> presented;
    auto win = open(220, 100, [&](TestWindow& w) {
        w.presentedEvent.add([&](RECT r) { presented.push_back(r); });
        auto* card = w.root->add<Node>();
        card->setSize(200, 80);
        card->setMarginAll(10);
        card->setCornerRadius(12);
        card->setBackground(Color::opaque(0xFFFFFF));
        card->setPaddingAll(20);
        card->setFlexDirection(Flex::Row);
        for (uint32_t colour : {0xFF0000u, 0x00FF00u, 0x0000FFu}) {
            auto* box = card->add<Node>();
            box->setSize(30, 20);
            box->setMarginRight(20);
            box->setBackground(Color::opaque(colour));
            boxes.push_back(box);
        }
    }, 300, 300);
    ASSERT_TRUE(win->layered);
    ASSERT_TRUE(settle(*win));
    ASSERT_FALSE(presented.empty());
    EXPECT_EQ(presented.front().right - presented.front().left, 220);  // the first frame goes out whole
    Node* middle = boxes[1];
    const RECT box{LONG(middle->left), LONG(middle->top), LONG(middle->left + middle->width),
                   LONG(middle->top + middle->height)};
    ASSERT_EQ(box.left, 80);  // card margin 10 + padding 20 + box 30 + gap 20
    ASSERT_EQ(box.top, 30);

    // Drops the first, whole frame so that the count below covers the colour change alone.
    presented.clear();
    middle->setBackground(Color::opaque(0xFFFF00));
    ASSERT_TRUE(settle(*win));
    ASSERT_EQ(presented.size(), 1u);
    const RECT area = presented[0];
    EXPECT_TRUE(area.left <= box.left && area.top <= box.top && area.right >= box.right && area.bottom >= box.bottom);
    // Allows up to two extra pixels on each side, so the left edge may be anywhere from 78 to 80.
    EXPECT_TRUE(area.left >= box.left - 2 && area.top >= box.top - 2 && area.right <= box.right + 2 &&
                area.bottom <= box.bottom + 2)
        << area.left << "," << area.top << " " << area.right << "," << area.bottom;

    // The frame and the window both show the new box beside the old ones and the card's clear corner.
    EXPECT_EQ(win->framePixel(95, 40), 0xFFFFFF00u);
    EXPECT_EQ(win->framePixel(45, 40), 0xFFFF0000u);
    EXPECT_EQ(win->framePixel(145, 40), 0xFF0000FFu);
    // The point is inside the card's square but outside its arc of radius 12 around (22, 22). Its
    // alpha is 1, not 0: Windows lets mouse input fall through layered pixels whose alpha is 0.
    EXPECT_EQ(win->framePixel(11, 11) >> 24, 1u);
    auto shown = [](int x, int y) {  // on the screen, the popup being at (300, 300)
        HDC screen = GetDC(nullptr);
        COLORREF c = GetPixel(screen, 300 + x, 300 + y);
        ReleaseDC(nullptr, screen);
        return c;
    };
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return shown(95, 40) == RGB(255, 255, 0); }));
    EXPECT_EQ(shown(45, 40), RGB(255, 0, 0));
    EXPECT_EQ(shown(145, 40), RGB(0, 0, 255));
    EXPECT_EQ(shown(60, 25), RGB(255, 255, 255));
}

// A handler that fails (here: memory cannot be had) ends that one message with the default handling; the
// exception never crosses the system's dispatch, and the window keeps working.
TEST_F(WinBaseTest, FailingHandlerEndsItsMessageAndTheWindowLivesOn) {
    auto win = open(100, 80, nullptr);
    std::vector<unsigned> ids;
    win->timerEvent.add([&](unsigned id) {
        // Records the id before throwing, so the list proves that the handler was entered for the
        // failing message as well.
        ids.push_back(id);
        if (id == 1) throw std::bad_alloc();
    });
    EXPECT_NO_THROW(SendMessageW(win->hwnd, WM_TIMER, 0x8001, 0));
    // The second timer message shows that the handler is still attached and still called after the
    // first one threw.
    EXPECT_NO_THROW(SendMessageW(win->hwnd, WM_TIMER, 0x8002, 0));
    EXPECT_EQ(ids, (std::vector<unsigned>{1, 2}));
    EXPECT_TRUE(IsWindow(win->hwnd));
}
