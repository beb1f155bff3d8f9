// Placement of popups beside their anchor inside a work area, the work area of a monitor, and moving a window
// without activating it.
#include "ToolkitFixture.h"

#include "Nimb/PopupPlacement.h"

using ToolkitTest::TestWindow;

class PopupPlacementTest : public ToolkitTest::WindowTest {};

// The work area is 1920 by 1040 and the gap between anchor and popup is 2 in each case, so the
// expected numbers can be checked by hand against those two values.
TEST_F(PopupPlacementTest, SideAndPositionFollowTheRoomAroundTheAnchor) {
    const RECT work{0, 0, 1920, 1040};
    // An anchor at 900..940 gives y = 900 - 2 - 48 = 850 above it and 940 + 2 = 942 below it. The
    // wished side wins if the popup fits there, then the other side if it fits there. If neither
    // fits, the side with more room wins, and a tie (20 above, 20 below) keeps the wish. In that
    // last situation y may leave the work area, as -30 does.
    struct Case {
        const char* name;
        float anchorTop, anchorBottom, width, height, preferredX;
        bool preferBelow;
        int x, y;
        bool above;
    } cases[] = {
        {"room on both sides, above wished", 900, 940, 200, 48, 500, false, 500, 850, true},
        {"room below, below wished", 900, 940, 200, 48, 500, true, 500, 942, false},
        {"no room, below wished", 20, 1020, 200, 48, 500, true, 500, 1022, false},
        {"no room, above wished", 20, 1020, 200, 48, 500, false, 500, -30, true},
        {"no room above, above wished", 30, 80, 200, 48, 500, false, 500, 82, false},
        {"no room below, below wished", 900, 1000, 200, 48, 500, true, 500, 850, true},
        {"more room above, neither fits", 30, 1020, 200, 48, 500, true, 500, -20, true},
        {"left of the work area", 500, 540, 200, 48, -30, false, 0, 450, true},
        {"past the right edge", 500, 540, 200, 48, 1800, false, 1720, 450, true},
        {"wider than the work area", 500, 540, 2000, 48, 300, false, 0, 450, true},
    };
    for (auto& c : cases) {
        PopupPlacement p = placePopup(work, c.anchorTop, c.anchorBottom, c.width, c.height, 2, c.preferredX,
                                      c.preferredX + c.width / 2, c.preferBelow, false, 0, 0, 0);
        // x is held inside the work area: 1800 becomes 1920 - 200 = 1720 and -30 becomes 0. A
        // popup 2000 wide cannot fit, and then the left edge wins.
        EXPECT_EQ(p.x, c.x) << c.name;
        EXPECT_EQ(p.y, c.y) << c.name;
        EXPECT_EQ(p.above, c.above) << c.name;
        // The caret is relative to the placed popup, not to the wished x. With a wish of -30 the
        // caret stays at screen x 70 and the popup starts at 0, so caretX is 70 rather than 100.
        EXPECT_EQ(p.caretX, c.preferredX + c.width / 2 - float(c.x)) << c.name;
    }
}

TEST_F(PopupPlacementTest, ChangesAreReportedAgainstTheOldState) {
    const RECT work{0, 0, 1920, 1040};
    PopupPlacement first = placePopup(work, 900, 940, 200, 48, 2, 500, 600, false, false, 0, 0, 0);
    EXPECT_TRUE(first.sideChanged);
    EXPECT_TRUE(first.caretMoved);
    EXPECT_TRUE(first.moved);
    EXPECT_TRUE(first.changed);
    // Feeding the first result back as the old state must report no change.
    PopupPlacement same = placePopup(work, 900, 940, 200, 48, 2, 500, 600, false, first.above, first.caretX,
                                     first.x, first.y);
    EXPECT_FALSE(same.sideChanged || same.caretMoved || same.moved || same.changed);
    // A caret shift of exactly half a pixel needs no repaint; a little more does.
    PopupPlacement half = placePopup(work, 900, 940, 200, 48, 2, 500, 600.5f, false, true, 100, 500, 850);
    EXPECT_FALSE(half.caretMoved);
    EXPECT_FALSE(half.changed);
    PopupPlacement more = placePopup(work, 900, 940, 200, 48, 2, 500, 600.75f, false, true, 100, 500, 850);
    EXPECT_TRUE(more.caretMoved);
    EXPECT_TRUE(more.changed);
    // The popup itself stays at 500, 850, so changed alone tells that a repaint is due.
    EXPECT_FALSE(more.moved);
}

TEST_F(PopupPlacementTest, WorkAreaOfTheNearestMonitor) {
    // The structure's size must be filled in before GetMonitorInfoW accepts it.
    MONITORINFO info{sizeof info};
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    RECT inside{100, 100, 200, 200};
    RECT work = monitorWorkArea(inside);
    EXPECT_TRUE(EqualRect(&work, &info.rcWork));
    RECT distant{-50000, -50000, -49990, -49990};  // off every monitor: the nearest one
    work = monitorWorkArea(distant);
    EXPECT_TRUE(EqualRect(&work, &info.rcWork));
}

TEST_F(PopupPlacementTest, MoveWindowToKeepsSizeAndActivation) {
    auto win = open(120, 80, [](TestWindow&) {}, 50, 60);
    HWND before = GetForegroundWindow();
    ToolbarChrome::moveWindowTo(win.get(), 333, 222);
    RECT r{};
    GetWindowRect(win->hwnd, &r);
    EXPECT_EQ(r.left, 333);
    EXPECT_EQ(r.top, 222);
    EXPECT_EQ(r.right - r.left, 120);
    EXPECT_EQ(r.bottom - r.top, 80);
    EXPECT_EQ(GetForegroundWindow(), before);
    ToolbarChrome::moveWindowTo(nullptr, 1, 1);  // nothing to move
    TestWindow unopened;
    ToolbarChrome::moveWindowTo(&unopened, 1, 1);
}
