// Drop-down selects, settings popups and hover bubbles in real windows: the list laid over the button, picking,
// closing, placement of popups beside their anchors and the bubble's size.
#include <chrono>

#include "ToolkitFixture.h"

#include "InputDriver.h"
#include "Nimb/Lang.h"
#include "Nimb/SettingPopup.h"
#include "Nimb/SettingUi.h"

using namespace Nimb;
using namespace SettingUi;
using ToolkitTest::TestWindow;

class DropDownTest : public ToolkitTest::QueueWindowTest {
protected:
    void TearDown() override {
        destroyPopup();
        TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    }
    // A window at (200, 200) with drop-downs of 140 x 32 DIPs added by build, stacked 20 apart.
    std::unique_ptr<TestWindow> page(std::function<void(Node*)> build) {
        return open(400, 300, [build](TestWindow& w) {
            w.root->setFlexDirection(Flex::Column);
            w.root->setAlignItems(Flex::AlignStart);
            w.root->setPaddingAll(20);
            w.root->setBackground(Color::opaque(0xFFFFFF));
            build(w.root.get());
            for (auto& child : w.root->children) {
                child->setWidth(140);
                child->setMarginBottom(20);
            }
        }, 200, 200);
    }
    static void press(WinBase& win, Node* node) {
        POINT p{LONG(node->left + node->width / 2), LONG(node->top + node->height / 2)};
        SendMessageW(win.hwnd, WM_LBUTTONDOWN, 0, MAKELPARAM(p.x, p.y));
        SendMessageW(win.hwnd, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
    }
    // Waits until the list is shown and laid out.
    static Popup* openList() {
        bool ok = TestUtil::pumpUntil([] {
            auto& holder = dropDownHolder();
            return holder && IsWindowVisible(holder->hwnd);
        });
        if (!ok) return nullptr;
        Popup* popup = dropDownHolder().get();
        RedrawWindow(popup->hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        return popup;
    }
    // The list is gone and its window destroyed by the posted task.
    static bool closed() {
        bool ok = TestUtil::pumpUntil([] { return !dropDownHolder(); });
        TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(30));
        return ok;
    }
    static Node* panel(Popup* popup) { return popup->content->content->children[0].get(); }
    static Button* header(Popup* popup) { return dynamic_cast<Button*>(panel(popup)->children[0].get()); }
    static std::vector<Button*> entries(Popup* popup) {
        std::vector<Button*> out;
        for (auto& child : panel(popup)->children[1]->children) out.push_back(dynamic_cast<Button*>(child.get()));
        return out;
    }
    static std::wstring caption(Button* button) {
        for (auto& child : button->children)
            if (auto* label = dynamic_cast<Label*>(child.get())) return label->textNode->text();
        return L"?";
    }
};

TEST_F(DropDownTest, TheListCoversTheButtonAndShowsTheOtherItemsBelowTheHeader) {
    Button* ddl = nullptr;
    std::vector<std::pair<int, std::wstring>> picks;
    auto win = page([&](Node* root) {
        ddl = selectDdl(root, {L"Alpha", L"Beta", L"Gamma"}, 1,
                        [&](int i, const std::wstring& t) { picks.emplace_back(i, t); }, false, {L"a", L"b"});
    });
    EXPECT_EQ(caption(ddl), L"Beta");
    press(*win, ddl);
    Popup* popup = openList();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(ddl->borderWidth, 0);

    // One pixel larger than the button on every side: 140 + 2 wide, 32 + 4 + 2 x 32 + 4 + 4 + 2 high.
    RECT r{};
    GetWindowRect(popup->hwnd, &r);
    POINT tl{LONG(ddl->left), LONG(ddl->top)};
    ClientToScreen(win->hwnd, &tl);
    EXPECT_EQ(r.left, tl.x - 1);
    EXPECT_EQ(r.top, tl.y - 1);
    EXPECT_EQ(r.right - r.left, 142);
    EXPECT_EQ(r.bottom - r.top, 32 + 4 + 64 + 4 + 4 + 2);
    EXPECT_FLOAT_EQ(popup->passThroughHeight, 33);
    EXPECT_EQ(popup->hitTest(POINT{r.left + 5, r.top + 10}), HTTRANSPARENT);
    EXPECT_EQ(popup->hitTest(POINT{r.left + 5, r.top + 40}), HTCLIENT);

    ASSERT_NE(header(popup), nullptr);
    EXPECT_EQ(caption(header(popup)), L"Beta");
    EXPECT_NE(dynamic_cast<FlipVLabel*>(header(popup)->children.back().get()), nullptr);
    auto list = entries(popup);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(caption(list[0]), L"Alpha");  // with its second text: the labels carry the texts
    EXPECT_EQ(list[1]->text(), L"Gamma");   // beyond the second texts: the button's own text
    EXPECT_FLOAT_EQ(list[0]->height, 32);

    // Picking Gamma: the list closes, the caption follows, the callback runs once.
    press(*popup, list[1]);
    ASSERT_TRUE(closed());
    EXPECT_EQ(picks, (std::vector<std::pair<int, std::wstring>>{{2, L"Gamma"}}));
    EXPECT_EQ(caption(ddl), L"Gamma");
    EXPECT_EQ(ddl->borderWidth, 1);

    // Reopened: Gamma is the one left out.
    press(*win, ddl);
    popup = openList();
    ASSERT_NE(popup, nullptr);
    list = entries(popup);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(caption(list[0]), L"Alpha");
    EXPECT_EQ(caption(list[1]), L"Beta");
    // A second click on the button closes the list without a pick.
    press(*win, ddl);
    ASSERT_TRUE(closed());
    EXPECT_EQ(picks.size(), 1u);
    EXPECT_EQ(ddl->borderWidth, 1);
}

// A click may come as soon as the list is visible (a person quick on the mouse, or the X server delivering a click
// before the list's first paint): the list is laid out and drawn before it shows.
TEST_F(DropDownTest, TheListIsLaidOutAndDrawnWhenItBecomesVisible) {
    Button* ddl = nullptr;
    std::vector<int> picks;
    auto win = page([&](Node* root) {
        ddl = selectDdl(root, {L"Alpha", L"Beta", L"Gamma"}, 0, [&](int i, const std::wstring&) { picks.push_back(i); });
    });
    press(*win, ddl);
    // One message at a time, so that no paint runs between the list showing and the look at it.
    auto shown = [] { return dropDownHolder() && IsWindowVisible(dropDownHolder()->hwnd); };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    MSG msg;
    while (!shown() && std::chrono::steady_clock::now() < end)
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        else MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    ASSERT_TRUE(shown());
    Popup* popup = dropDownHolder().get();
    auto list = entries(popup);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_FLOAT_EQ(list[1]->height, 32);
    const int x = int(list[1]->left + list[1]->width / 2), y = int(list[1]->top + list[1]->height / 2);
    EXPECT_EQ(popup->framePixel(x, y) >> 24, 0xFFu) << "the list showed before its first frame";
    press(*popup, list[1]);
    ASSERT_TRUE(closed());
    EXPECT_EQ(picks, std::vector<int>{2});
}

TEST_F(DropDownTest, ASingleSelectedItemListsNoneAndOutsideClicksClose) {
    Button *single = nullptr, *empty = nullptr;
    int calls = 0;
    auto win = page([&](Node* root) {
        single = selectDdl(root, {L"Only"}, 0, [&](int, const std::wstring&) { ++calls; });
        empty = selectDdl(root, {L"One", L"Two"}, -1, [&](int, const std::wstring&) { ++calls; });
    });
    press(*win, single);
    Popup* popup = openList();
    ASSERT_NE(popup, nullptr);
    auto list = entries(popup);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->text(), tr(L"setting.none"));
    press(*popup, list[0]);
    ASSERT_TRUE(closed());
    EXPECT_EQ(calls, 0);

    // Nothing selected: empty caption, every item listed. Opening it closes nothing else; a click on the owner
    // elsewhere closes it.
    EXPECT_EQ(caption(empty), L"");
    press(*win, empty);
    popup = openList();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(entries(popup).size(), 2u);
    SendMessageW(win->hwnd, WM_LBUTTONDOWN, 0, MAKELPARAM(380, 280));
    ASSERT_TRUE(closed());
    EXPECT_EQ(empty->borderWidth, 1);
    EXPECT_EQ(calls, 0);
}

TEST_F(DropDownTest, OpeningAnotherDropDownClosesTheFirstAndSettersChangeOnlyTheirPart) {
    Button *first = nullptr, *second = nullptr;
    auto win = page([&](Node* root) {
        first = selectDdl(root, {L"A", L"B", L"C"}, 0, nullptr);
        second = selectDdl(root, {L"X", L"Y"}, 0, nullptr, true, {}, L"Fixed");
    });
    EXPECT_EQ(caption(second), L"Fixed");
    press(*win, first);
    Popup* popup = openList();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->anchor, first);
    press(*win, second);
    ASSERT_TRUE(TestUtil::pumpUntil([&] {
        auto& holder = dropDownHolder();
        return holder && holder->anchor == second && IsWindowVisible(holder->hwnd);
    }));
    EXPECT_EQ(first->borderWidth, 1);
    EXPECT_EQ(second->borderWidth, 0);
    auto list = entries(dropDownHolder().get());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_FLOAT_EQ(list[0]->height, 24);  // compact
    destroyPopup();
    ASSERT_TRUE(closed());

    setDdlIndex(first, 2);
    press(*win, first);
    popup = openList();
    ASSERT_NE(popup, nullptr);
    list = entries(popup);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->text(), L"A");
    EXPECT_EQ(list[1]->text(), L"B");
    EXPECT_EQ(caption(first), L"A");
    setDdlText(first, L"C");
    EXPECT_EQ(caption(first), L"C");
    setDdlText(nullptr, L"ignored");
    setDdlIndex(nullptr, 1);
}

TEST_F(DropDownTest, APopupBelowAnAnchorKeepsInsideTheWorkArea) {
    MONITORINFO mi{sizeof mi};
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi);
    RECT work = mi.rcWork;
    Node* anchor = nullptr;
    // A window in the bottom-right corner of the work area, anchor 100 x 30 at its right edge.
    auto win = open(300, 100, [&](TestWindow& w) {
        w.root->setAlignItems(Flex::AlignEnd);
        anchor = w.root->add<Node>();
        anchor->setSize(100, 30);
        anchor->setMargin(0, 60, 0, 0);
    }, work.right - 300, work.bottom - 100);
    Popup popup(win.get(), 200, 150);
    popup.anchor = anchor;
    popup.open();
    RECT r{}, a{};
    GetWindowRect(popup.hwnd, &r);
    a = nodeScreenRect(anchor);
    EXPECT_EQ(r.right, a.right);          // right-aligned with the anchor
    EXPECT_EQ(r.bottom, a.top - 4);       // flipped above with the same gap
    EXPECT_EQ(Popup::current(), &popup);
    EXPECT_TRUE(popup.mouseHook != nullptr);
}

TEST_F(DropDownTest, HoverBubbleSizeFollowsTheTextAndHideCallsOnHideOnce) {
    Node* anchor = nullptr;
    auto win = open(300, 200, [&](TestWindow& w) {
        w.root->setAlignItems(Flex::AlignStart);
        anchor = w.root->add<Node>();
        anchor->setSize(60, 20);
        anchor->setMargin(100, 150, 0, 0);
    }, 500, 500);
    HoverTip tip(win.get());
    int hides = 0;
    tip.onHide = [&] { ++hides; };

    auto widthOf = [&](const std::wstring& text, bool noWrap) {
        tip.showFor(anchor, text, noWrap);
        RECT r{};
        GetWindowRect(tip.hwnd, &r);
        return r.right - r.left;
    };
    std::wstring shortText = L"Short help";
    ComPtr<IDWriteTextLayout> layout;
    layout = createTextLayout(shortText, 12, 100000, 100000);
    ASSERT_TRUE(layout);
    DWRITE_TEXT_METRICS m{};
    layout->GetMetrics(&m);
    EXPECT_NEAR(widthOf(shortText, false), m.widthIncludingTrailingWhitespace + 26, 1);
    EXPECT_TRUE(tip.shown);
    EXPECT_TRUE(IsWindowVisible(tip.hwnd));
    // Above the anchor, its caret at the anchor's centre.
    RECT r{}, a = nodeScreenRect(anchor);
    GetWindowRect(tip.hwnd, &r);
    EXPECT_TRUE(tip.caretBelow);
    EXPECT_EQ(r.bottom, a.top - 4);
    EXPECT_NEAR(r.left + tip.caretX, (a.left + a.right) / 2.0, 1);

    std::wstring longText = L"A longer help text that cannot fit on one line of the bubble at all, so it wraps.";
    EXPECT_EQ(widthOf(longText, false), 280);
    EXPECT_GT(tip.label->height, 20);  // wrapped onto several lines
    EXPECT_GT(widthOf(longText, true), 300);

    tip.hide();
    tip.hide();
    EXPECT_EQ(hides, 1);
    EXPECT_FALSE(IsWindowVisible(tip.hwnd));
}

TEST_F(DropDownTest, AClickInAnotherWindowClosesTheListThroughTheMouseHook) {
    Button* ddl = nullptr;
    int calls = 0;
    auto win = page([&](Node* root) {
        ddl = selectDdl(root, {L"A", L"B"}, 0, [&](int, const std::wstring&) { ++calls; });
    });
    auto other = open(200, 150, [](TestWindow& w) { w.root->setBackground(Color::opaque(0x808080)); }, 700, 200);
    press(*win, ddl);
    Popup* popup = openList();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(Popup::current(), popup);
    InputDriver::clickAt(POINT{780, 260}, true);
    ASSERT_TRUE(closed());
    EXPECT_EQ(ddl->borderWidth, 1);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(Popup::current(), nullptr);
}
