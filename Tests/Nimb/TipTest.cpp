// Tooltips over buttons of real windows: the delay, the place above or beside the anchor, hiding on leave.
#include "ToolkitFixture.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "InputDriver.h"
#include "Nimb/ScrollerBox.h"
#include "Nimb/Tip.h"

using namespace Nimb;
using ToolkitTest::TestWindow;

class TipTest : public ToolkitTest::WindowTest {
protected:
    // A window at (x, y) with one 80 x 30 button at (left, top) inside it.
    std::unique_ptr<TestWindow> openButton(Button*& button, int x, int y, float left = 100, float top = 80) {
        return open(300, 200, [&](TestWindow& w) {
            w.root->setAlignItems(Flex::AlignStart);
            button = w.root->add<Button>();
            button->setSize(80, 30);
            button->setMargin(left, top, 0, 0);
            button->setBackground(Color::opaque(0x3070F0));
        }, x, y);
    }
    static RECT tipRect(const Tip& tip) {
        RECT r{};
        GetWindowRect(tip.hwnd, &r);
        return r;
    }
    static RECT workAreaAt(POINT p) {
        MONITORINFO info{sizeof info};
        GetMonitorInfoW(MonitorFromPoint(p, MONITOR_DEFAULTTONEAREST), &info);
        return info.rcWork;
    }
    // The delay timer's arrival, for the placement cases (the delay itself is shown with the real timer).
    static void fireDelay(TestWindow& win) { win.timerEvent.invoke(Tip::kTimerId - 0x8000); }
};

TEST_F(TipTest, HoverShowsTheTipAfterTheDelayAboveTheButtonAndLeaveHidesIt) {
    Button* button = nullptr;
    auto win = openButton(button, 400, 400);
    Tip tip(win.get());
    ASSERT_TRUE(tip.hwnd);
    tip.bind(button, L"Capture 截图");
    wchar_t cls[64]{};
    GetClassNameW(tip.hwnd, cls, 64);
    EXPECT_STREQ(cls, L"tooltips_class32");

    ULONGLONG start = GetTickCount64();
    ASSERT_TRUE(InputDriver::hover(*win, POINT{140, 95}));
    EXPECT_EQ(tip.anchor, button);
    EXPECT_FALSE(tip.shown);
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return tip.shown && IsWindowVisible(tip.hwnd); }));
    EXPECT_GE(GetTickCount64() - start, 950u);

    // Centred on the button, its bottom 4 pixels below the button's top edge.
    RECT r = tipRect(tip);
    EXPECT_EQ(r.bottom, 400 + 80 + 4);
    EXPECT_NEAR((r.left + r.right) / 2.0, 400 + 100 + 40, 1);
    EXPECT_GT(r.right - r.left, 30);
    EXPECT_GT(r.bottom - r.top, 8);
    wchar_t shownText[64]{};
    TTTOOLINFOW info{};
    info.cbSize = 64;
    info.hwnd = win->hwnd;
    info.lpszText = shownText;
    SendMessageW(tip.hwnd, TTM_GETTEXTW, 64, reinterpret_cast<LPARAM>(&info));
    EXPECT_STREQ(shownText, L"Capture 截图");

    ASSERT_TRUE(InputDriver::hover(*win, POINT{20, 20}));
    EXPECT_FALSE(tip.shown);
    EXPECT_FALSE(IsWindowVisible(tip.hwnd));
    EXPECT_EQ(tip.anchor, nullptr);
    EXPECT_FALSE(KillTimer(win->hwnd, Tip::kTimerId));  // no delay pending any more
}

TEST_F(TipTest, ChineseTextIsDrawnWithItsGlyphs) {
    // Under Wine the system UI fonts reach Chinese glyphs through the font links that the set-up puts into the
    // prefix; without them every Chinese character draws as the same empty box.
    Button* button = nullptr;
    auto win = openButton(button, 400, 400);
    Tip tip(win.get());
    ASSERT_TRUE(tip.hwnd);
    auto drawn = [&](const wchar_t* text) {
        tip.showFor(button, text);
        if (!tip.shown) fireDelay(*win);
        RECT r{};
        GetClientRect(tip.hwnd, &r);
        std::vector<uint32_t> pixels(size_t(r.right) * r.bottom);
        BITMAPINFO bi{};
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), r.right, -r.bottom, 1, 32, BI_RGB};
        void* bits = nullptr;
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!bitmap || pixels.empty()) return pixels;
        HGDIOBJ old = SelectObject(dc, bitmap);
        SendMessageW(tip.hwnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
        GdiFlush();
        memcpy(pixels.data(), bits, pixels.size() * 4);
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        return pixels;
    };
    auto ink = [](const std::vector<uint32_t>& p) {
        return std::count_if(p.begin(), p.end(), [&](uint32_t c) { return (c & 0xFFFFFF) != (p[0] & 0xFFFFFF); });
    };
    std::vector<uint32_t> mo = drawn(L"墨"), chuan = drawn(L"川");
    ASSERT_TRUE(tip.shown);
    ASSERT_FALSE(mo.empty());
    EXPECT_GT(ink(mo), 0);
    EXPECT_GT(ink(chuan), 0);
    EXPECT_NE(mo, chuan) << "both characters drew the same box";
    EXPECT_GT(ink(mo), ink(chuan)) << "墨 has far more strokes than 川";
}

TEST_F(TipTest, TipStaysInsideTheWorkArea) {
    RECT work = workAreaAt(POINT{0, 0});
    // A button at the top of the work area gets its tip below, 2 pixels under its bottom edge.
    Button* top = nullptr;
    auto win = openButton(top, work.left + 300, work.top, 10, 0);
    Tip tip(win.get());
    tip.showFor(top, L"below");
    fireDelay(*win);
    ASSERT_TRUE(tip.shown);
    EXPECT_EQ(tipRect(tip).top, work.top + 30 + 2);

    // Near the right edge the tip is shifted left to end at the work area's right edge.
    Button* right = nullptr;
    auto edge = openButton(right, work.right - 300, work.top + 300, 215, 80);
    Tip edgeTip(edge.get());
    edgeTip.showFor(right, L"a tip near the right edge of the screen");
    fireDelay(*edge);
    ASSERT_TRUE(edgeTip.shown);
    RECT r = tipRect(edgeTip);
    // Wine's tooltip control keeps its own small margin from the screen edge.
    EXPECT_LE(r.right, work.right);
    EXPECT_GE(r.right, work.right - 2);
    EXPECT_LT(r.left, work.right - 300 + 215);
    EXPECT_EQ(r.bottom, work.top + 300 + 80 + 4);
}

TEST_F(TipTest, ButtonsInAScrolledBoxGetTipsWhereTheyAreSeen) {
    Button* button = nullptr;
    ScrollerBox* box = nullptr;
    auto win = open(300, 300, [&](TestWindow& w) {
        w.root->setAlignItems(Flex::AlignStart);
        box = w.root->add<ScrollerBox>();
        box->setSize(200, 100);
        box->add<Node>()->setHeight(120);
        button = box->add<Button>();
        button->setSize(80, 30);
        box->add<Node>()->setHeight(200);
    }, 500, 300);
    box->scrollTo(90);
    Tip tip(win.get());
    tip.showFor(button, L"scrolled");
    fireDelay(*win);
    ASSERT_TRUE(tip.shown);
    EXPECT_EQ(tipRect(tip).bottom, 300 + 120 - 90 + 4);
}

TEST_F(TipTest, AnotherAnchorRestartsTheDelayAndTheSameOneUpdatesInPlace) {
    Button *a = nullptr, *b = nullptr;
    auto win = open(400, 200, [&](TestWindow& w) {
        w.root->setFlexDirection(Flex::Row);
        w.root->setAlignItems(Flex::AlignStart);
        a = w.root->add<Button>();
        a->setSize(80, 30);
        a->setMargin(20, 80, 0, 0);
        b = w.root->add<Button>();
        b->setSize(80, 30);
        b->setMargin(100, 80, 0, 0);
    }, 300, 500);
    Tip tip(win.get());
    tip.bind(a, L"first");
    tip.bind(b, L"second");
    mouse(*win, WM_MOUSEMOVE, 60, 95);
    fireDelay(*win);
    ASSERT_TRUE(tip.shown);

    // Over the other button the first tip goes at once and the delay starts again.
    mouse(*win, WM_MOUSEMOVE, 240, 95);
    EXPECT_FALSE(tip.shown);
    EXPECT_FALSE(IsWindowVisible(tip.hwnd));
    EXPECT_EQ(tip.anchor, b);
    EXPECT_EQ(tip.text, L"second");
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return tip.shown; }));
    RECT before = tipRect(tip);

    // The same anchor with a new text and place: updated while shown, not hidden.
    tip.showAt(b, float(before.left + before.right) / 2 + 50, float(before.bottom), float(before.bottom) + 30,
               L"second, longer text");
    EXPECT_TRUE(tip.shown);
    EXPECT_TRUE(IsWindowVisible(tip.hwnd));
    RECT after = tipRect(tip);
    EXPECT_GT(after.right - after.left, before.right - before.left);
    EXPECT_NEAR((after.left + after.right) / 2.0, (before.left + before.right) / 2.0 + 50, 1);

    // A veto keeps new tips away, but leaving still hides the one shown.
    tip.veto = [&](Button* button) { return button == a; };
    mouse(*win, WM_MOUSEMOVE, 60, 95);  // leave b, enter a
    EXPECT_FALSE(tip.shown);
    EXPECT_EQ(tip.anchor, nullptr);
    tip.veto = nullptr;
    mouse(*win, WM_MOUSEMOVE, 240, 95);
    fireDelay(*win);
    ASSERT_TRUE(tip.shown);
    tip.veto = [](Button*) { return true; };
    mouse(*win, WM_MOUSEMOVE, 5, 5);
    EXPECT_FALSE(tip.shown);
}

TEST_F(TipTest, MonitorScaleIsTheEffectiveDpiOverNinetySix) {
    EXPECT_EQ(monitorScale(nullptr), 1.0f);
    HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    float s = monitorScale(primary);
    EXPECT_GE(s, 1.0f);
    EXPECT_EQ(s, float(GetDpiForSystem()) / 96.0f);
}

TEST_F(TipTest, ABoundButtonBoundAgainShowsTheNewTextAtOnce) {
    Button* button = nullptr;
    auto win = openButton(button, 400, 400);
    Tip tip(win.get());
    tip.bind(button, L"Start Recording");
    ASSERT_TRUE(InputDriver::hover(*win, POINT{140, 95}));
    fireDelay(*win);
    ASSERT_TRUE(tip.shown);
    EXPECT_EQ(tip.text, L"Start Recording");
    // A click changed what the button does while the pointer rests on it.
    tip.bind(button, L"Pause recording");
    EXPECT_TRUE(tip.shown);
    EXPECT_EQ(tip.text, L"Pause recording");
    // Leaving and coming back shows the latest text, once.
    tip.bind(button, L"Resume recording");
    ASSERT_TRUE(InputDriver::hover(*win, POINT{20, 20}));
    EXPECT_FALSE(tip.shown);
    ASSERT_TRUE(InputDriver::hover(*win, POINT{140, 95}));
    fireDelay(*win);
    EXPECT_EQ(tip.text, L"Resume recording");
}

TEST_F(TipTest, ARectangleToKeepClearSendsTheTipBelowItsAnchor) {
    Button* button = nullptr;
    auto win = openButton(button, 400, 400);
    Tip tip(win.get());
    // The rectangle just above the button (as the recorded area above the recording bar).
    const RECT clear{400, 300, 700, 480};
    tip.keepClear = [&] { return clear; };
    tip.showFor(button, L"keeps off");
    fireDelay(*win);
    ASSERT_TRUE(tip.shown);
    RECT r = tipRect(tip), overlap{};
    EXPECT_FALSE(IntersectRect(&overlap, &r, &clear));
    EXPECT_EQ(r.top, 400 + 80 + 30 + 2) << "2 pixels below the button";
}
