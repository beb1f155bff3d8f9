// The popup menu in real windows: its size and place, submenus opening on hover, closing on an outside click
// (seen by the low-level mouse hook, from SendInput and from the X server) and on a chosen entry.
#include "ToolkitFixture.h"

#include "InputDriver.h"
#include "Nimb/Label.h"
#include "Nimb/PinMenu.h"
#include "Nimb/Slider.h"

using namespace Nimb;
using ToolkitTest::TestWindow;
namespace Input = InputDriver;
using Item = PinMenu::Item;

class PinMenuTest : public ToolkitTest::QueueWindowTest {
protected:
    // The pointer away from every menu of these tests: a menu that opens under the X server's pointer gets a move
    // to it from the X side, which takes the place of a test's own move still queued.
    void SetUp() override { SetCursorPos(20, 1060); }
    void TearDown() override { PinMenu::close(); }

    static Item entry(const wchar_t* text, std::function<void()> action = nullptr) {
        Item item;
        item.text = text;
        item.action = std::move(action);
        return item;
    }
    static Item separator() {
        Item item;
        item.separator = true;
        return item;
    }
    static Item submenu(const wchar_t* text, std::vector<Item> children, bool enabled = true) {
        Item item = entry(text);
        item.children = std::move(children);
        item.enabled = enabled;
        return item;
    }
    static RECT rectOf(const WinBase* w) {
        RECT r{};
        GetWindowRect(w->hwnd, &r);
        return r;
    }
    static Node* row(PinMenu* menu, int i) { return menu->root->children.front()->children[size_t(i)].get(); }
    // A pointer move over row i of the menu, straight to its window.
    static void hoverRow(PinMenu* menu, int i) {
        Node* n = row(menu, i);
        SendMessageW(menu->hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(int(n->left + n->width / 2), int(n->top + n->height / 2)));
    }
};

TEST_F(PinMenuTest, MenuWithASeparatorAndTwoEntriesMeasures168By75) {
    std::vector<Item> items{entry(L"Copy 复制"), separator(), entry(L"Close 关闭")};
    PinMenu::show(std::move(items), POINT{300, 200}, false);
    PinMenu* menu = PinMenu::openMenu();
    ASSERT_TRUE(menu && menu->hwnd);
    RECT r = rectOf(menu);
    EXPECT_EQ(r.left, 300);
    EXPECT_EQ(r.top, 200);
    EXPECT_EQ(r.right - r.left, 168);
    EXPECT_EQ(r.bottom - r.top, 75);
    EXPECT_TRUE(IsWindowVisible(menu->hwnd));
    EXPECT_NE(GetForegroundWindow(), menu->hwnd);
    LONG_PTR ex = GetWindowLongPtrW(menu->hwnd, GWL_EXSTYLE);
    EXPECT_EQ(ex & 0x08000088, 0x08000088);

    // Rows: entries 28 high from the top padding of 4, the separator 1 high between margins of 5.
    menu->render();
    EXPECT_EQ(row(menu, 0)->top, 4);
    EXPECT_EQ(row(menu, 0)->height, 28);
    EXPECT_EQ(row(menu, 1)->top, 4 + 28 + 5);
    EXPECT_EQ(row(menu, 1)->height, 1);
    EXPECT_EQ(row(menu, 2)->top, 4 + 28 + 11);
    menu->present();
    EXPECT_EQ(menu->framePixel(84, 20), 0xFFFFFFFFu);  // the light background
    EXPECT_EQ(menu->framePixel(0, 0) >> 24, 1u);      // outside the rounded corner: clear (the alpha floor)

    // A slider row makes it 228 wide and 28 taller.
    Item slider;
    slider.text = L"Opacity";
    slider.slider = true;
    std::vector<Item> withSlider{entry(L"Copy"), separator(), entry(L"Close"), slider};
    PinMenu::show(std::move(withSlider), POINT{300, 200}, false);
    r = rectOf(PinMenu::openMenu());
    EXPECT_EQ(r.right - r.left, 228);
    EXPECT_EQ(r.bottom - r.top, 103);
}

// A layered window is on the screen only from its first frame on, and until then a click at its place goes to the
// window below: a menu and its submenus have their frame as soon as they show.
TEST_F(PinMenuTest, MenusShowWithTheirFirstFrame) {
    PinMenu::show({submenu(L"More", {entry(L"A"), entry(L"B")}), entry(L"Plain")}, POINT{300, 200}, false);
    PinMenu* menu = PinMenu::openMenu();
    ASSERT_TRUE(menu && IsWindowVisible(menu->hwnd));
    EXPECT_EQ(menu->framePixel(84, 20), 0xFFFFFFFFu);
    hoverRow(menu, 0);
    ASSERT_TRUE(menu->submenu && IsWindowVisible(menu->submenu->hwnd));
    EXPECT_EQ(menu->submenu->framePixel(84, 20 + 28), 0xFFFFFFFFu);
}

TEST_F(PinMenuTest, SubmenusOpenOnHoverAndCloseOverPlainRows) {
    std::vector<Item> items{submenu(L"More", {entry(L"A"), entry(L"B"), entry(L"C")}), entry(L"Plain"), separator(),
                            submenu(L"Off", {entry(L"D")}, false)};
    PinMenu::show(std::move(items), POINT{200, 150}, true);
    PinMenu* menu = PinMenu::openMenu();
    ASSERT_TRUE(menu);
    menu->render();

    // The real pointer over the first row opens its submenu at the menu's right edge, level with the row.
    ASSERT_TRUE(Input::hover(*menu, POINT{60, 18}));
    ASSERT_TRUE(menu->submenu);
    EXPECT_EQ(menu->submenuIndex, 0);
    EXPECT_TRUE(menu->submenu->callerFlag);
    RECT sub = rectOf(menu->submenu), parent = rectOf(menu);
    EXPECT_EQ(sub.left, parent.right);
    EXPECT_EQ(sub.top, parent.top + 4);
    EXPECT_EQ(sub.bottom - sub.top, 8 + 3 * 28);
    PinMenu* first = menu->submenu;
    hoverRow(menu, 0);  // the same row again keeps the same submenu
    EXPECT_EQ(menu->submenu, first);

    hoverRow(menu, 2);  // a separator keeps it
    EXPECT_EQ(menu->submenu, first);
    HWND firstWindow = first->hwnd;
    hoverRow(menu, 1);  // a row without children closes it
    EXPECT_EQ(menu->submenu, nullptr);
    EXPECT_EQ(menu->submenuIndex, -1);
    EXPECT_FALSE(IsWindow(firstWindow));

    hoverRow(menu, 0);
    ASSERT_TRUE(menu->submenu);
    hoverRow(menu, 3);  // a disabled row with children opens nothing and closes the open one
    EXPECT_EQ(menu->submenu, nullptr);

    // The disabled row is drawn dimmed; its chevron points right.
    auto* label = static_cast<Label*>(row(menu, 3)->children[1].get());
    EXPECT_EQ(label->textNode->textColor, Color::fromArgb(0x88, 0x88, 0x88, 0x88));
    auto* chevron = static_cast<Label*>(row(menu, 3)->children[3].get());
    EXPECT_EQ(chevron->textNode->text(), L"\xE64A");
    EXPECT_EQ(chevron->visual->rotationAngleInDegrees(), -90);
}

TEST_F(PinMenuTest, OutsideClicksCloseTheMenuAndStillReachTheirTarget) {
    auto target = open(300, 200, [](TestWindow& w) { w.root->setBackground(Color::opaque(0xEEEEEE)); }, 600, 300);
    std::vector<std::pair<POINT, bool>> presses;
    target->mouseDownEvent.add([&](POINT p, bool right) { presses.push_back({p, right}); });

    // A press of the X server's pointer, as a user's click comes.
    PinMenu::show({entry(L"One"), entry(L"Two")}, POINT{100, 100}, false);
    ASSERT_TRUE(PinMenu::openMenu());
    ASSERT_TRUE(Input::xClick(POINT{700, 400}));
    ASSERT_TRUE(TestUtil::pumpUntil([] { return PinMenu::openMenu() == nullptr; }));
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return !presses.empty(); }));
    EXPECT_EQ(presses.back().first.x, 100);
    EXPECT_EQ(presses.back().first.y, 100);

    // A right press from SendInput, with a submenu open: the whole chain goes.
    PinMenu::show({submenu(L"More", {entry(L"A")}), entry(L"Two")}, POINT{100, 100}, false);
    PinMenu* menu = PinMenu::openMenu();
    menu->render();
    hoverRow(menu, 0);
    ASSERT_TRUE(menu->submenu);
    HWND subWindow = menu->submenu->hwnd;
    presses.clear();
    ASSERT_TRUE(Input::click(*target, POINT{50, 60}, true));
    ASSERT_TRUE(TestUtil::pumpUntil([] { return PinMenu::openMenu() == nullptr; }));
    EXPECT_FALSE(IsWindow(subWindow));
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_TRUE(presses[0].second);

    // Presses inside the menu or its submenu do not close it.
    PinMenu::show({submenu(L"More", {entry(L"A")}), separator(), entry(L"Two")}, POINT{100, 100}, false);
    menu = PinMenu::openMenu();
    menu->render();
    hoverRow(menu, 0);
    ASSERT_TRUE(menu->submenu);
    Input::clickAt(POINT{100 + 84, 100 + 4 + 28 + 5});  // on the separator
    Input::clickAt(POINT{100 + 168 + 20, 100 + 4 + 2}); // inside the submenu, above its row
    TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(PinMenu::openMenu(), menu);
}

TEST_F(PinMenuTest, ChoosingAnEntryClosesTheMenuBeforeItsAction) {
    bool wasOpen = true, ran = false;
    int secondRuns = 0;
    auto second = [&] { ++secondRuns; };
    std::vector<Item> items{entry(L"Open another", [&] {
                                ran = true;
                                wasOpen = PinMenu::openMenu() != nullptr;
                                PinMenu::show({entry(L"Second", second)}, POINT{400, 400}, false);
                            }),
                            entry(L"Nothing")};
    PinMenu::show(std::move(items), POINT{300, 300}, false);
    PinMenu* menu = PinMenu::openMenu();
    menu->render();
    Input::clickAt(POINT{300 + 60, 300 + 18});
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return ran; }));
    EXPECT_FALSE(wasOpen);
    PinMenu* next = PinMenu::openMenu();
    EXPECT_EQ(rectOf(next).left, 400);
    EXPECT_EQ(next->items.size(), 1u);

    // A row without action and a disabled row do nothing when clicked.
    std::vector<Item> quiet{entry(L"No action"), entry(L"Disabled", second)};
    quiet[1].enabled = false;
    PinMenu::show(std::move(quiet), POINT{300, 300}, false);
    menu = PinMenu::openMenu();
    menu->render();
    SendMessageW(menu->hwnd, WM_LBUTTONDOWN, 0, MAKELPARAM(60, 18));
    SendMessageW(menu->hwnd, WM_LBUTTONDOWN, 0, MAKELPARAM(60, 46));
    TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(PinMenu::openMenu(), menu);
    EXPECT_EQ(secondRuns, 0);
}

TEST_F(PinMenuTest, MenusStayOnTheMonitor) {
    MONITORINFO info{sizeof info};
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    RECT m = info.rcMonitor;
    // Near the right edge it opens to the left of the point, near the bottom above it.
    PinMenu::show({entry(L"A"), separator(), entry(L"B")}, POINT{m.right - 20, m.bottom - 10}, false);
    RECT r = rectOf(PinMenu::openMenu());
    EXPECT_EQ(r.left, m.right - 20 - 168);
    EXPECT_EQ(r.top, m.bottom - 10 - 75);

    // Taller than the monitor: it starts at the top.
    std::vector<Item> many;
    for (int i = 0; i < 60; ++i) many.push_back(entry(L"Entry"));
    PinMenu::show(std::move(many), POINT{100, 500}, false);
    r = rectOf(PinMenu::openMenu());
    EXPECT_EQ(r.top, m.top);
    EXPECT_EQ(r.left, 100);

    // A submenu without room on the right opens on the left of its parent; it is kept above the bottom.
    PinMenu::show({entry(L"A"), submenu(L"More", {entry(L"X"), entry(L"Y"), entry(L"Z")})},
                  POINT{m.right - 200, m.bottom - 100}, false);
    PinMenu* menu = PinMenu::openMenu();
    menu->render();
    hoverRow(menu, 1);
    ASSERT_TRUE(menu->submenu);
    RECT parent = rectOf(menu), sub = rectOf(menu->submenu);
    EXPECT_EQ(sub.right, parent.left);
    EXPECT_EQ(sub.bottom, m.bottom);
}

TEST_F(PinMenuTest, ShowingASecondMenuClosesTheFirstWithItsSubmenus) {
    PinMenu::show({submenu(L"More", {submenu(L"Deeper", {entry(L"X")})})}, POINT{100, 100}, false);
    PinMenu* first = PinMenu::openMenu();
    first->render();
    hoverRow(first, 0);
    ASSERT_TRUE(first->submenu);
    PinMenu* middle = first->submenu;
    middle->render();
    hoverRow(middle, 0);
    ASSERT_TRUE(middle->submenu);
    HWND windows[] = {first->hwnd, middle->hwnd, middle->submenu->hwnd};

    Item check = entry(L"Pinned on top");
    check.checkable = true;
    check.checked = true;
    Item unchecked = check;
    unchecked.checked = false;
    PinMenu::show({check, unchecked}, POINT{300, 300}, false);
    for (HWND w : windows) EXPECT_FALSE(IsWindow(w));
    PinMenu* menu = PinMenu::openMenu();
    ASSERT_TRUE(menu);
    auto* mark = static_cast<Label*>(row(menu, 0)->children[3].get());
    EXPECT_EQ(mark->textNode->text(), L"\xE616");
    EXPECT_EQ(static_cast<Label*>(row(menu, 1)->children[3].get())->textNode->text(), L"");

    PinMenu::close();
    EXPECT_EQ(PinMenu::openMenu(), nullptr);
    PinMenu::close();  // closing again is harmless
}

TEST_F(PinMenuTest, SliderRowsReportTheirValue) {
    std::vector<float> values;
    Item slider;
    slider.text = L"Opacity";
    slider.slider = true;
    slider.sliderMin = 10;
    slider.sliderMax = 100;
    slider.sliderValue = 80;
    slider.onSlide = [&](float v) { values.push_back(v); };
    PinMenu::show({slider}, POINT{300, 300}, false);
    PinMenu* menu = PinMenu::openMenu();
    menu->render();
    Node* r = row(menu, 0);
    ASSERT_EQ(r->children.size(), 3u);  // label, slider, value label
    auto* s = static_cast<Slider*>(r->children[1].get());
    auto* value = static_cast<Label*>(r->children[2].get());
    EXPECT_EQ(s->value, 80);
    EXPECT_EQ(value->textNode->text(), L"80");
    s->setValue(42);
    EXPECT_EQ(values, (std::vector<float>{42}));
    EXPECT_EQ(value->textNode->text(), L"42");
    EXPECT_EQ(PinMenu::openMenu(), menu);  // sliding keeps the menu open
}
