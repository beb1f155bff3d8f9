// The selection-translate popup in this process: it opens beside the cursor without taking the focus, copies
// the selection of a plain EDIT control with a synthetic Ctrl+C (Wine has no UI Automation client), translates
// it, closes on a click elsewhere that still reaches that window, makes room for its history panel and keeps its
// minimum size.
#include <regex>

#include "Core/ClipboardTransfer.h"
#include "Nimb/Runtime/Json.h"
#include "QuickPageFixture.h"
#include "Translate/QuickTranslateRules.h"
#include "Translate/WinQuickTranslate.h"

using namespace std::chrono_literals;

namespace {

RECT windowRect(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

RECT workAt(POINT p) {
    MONITORINFO info{sizeof(info)};
    GetMonitorInfoW(MonitorFromPoint(p, MONITOR_DEFAULTTONEAREST), &info);
    return info.rcWork;
}

// Sets the position again on every round until it reads back as asked, because the popup is placed
// from the cursor's position. Gives false if that does not happen within 10 seconds.
bool cursorTo(int x, int y) {
    return TestUtil::pumpUntil([&] {
        SetCursorPos(x, y);
        POINT p{};
        GetCursorPos(&p);
        return p.x == x && p.y == y;
    }, 10s);
}

// Goes through the system's input queue, unlike a message sent to one window, so the popup can
// notice a click that lands outside it. The button events carry no movement, which is why the
// cursor is set first.
void clickAt(POINT p) {
    INPUT input[2] = {};
    for (INPUT& i : input) i.type = INPUT_MOUSE;
    input[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    input[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SetCursorPos(p.x, p.y);
    SendInput(2, input, sizeof(INPUT));
}

}  // namespace

class QuickPopupTest : public QuickPageTest {
protected:
    HWND edit = nullptr;

    // The popup has to go before the base class puts the previous AppContext back. A test that
    // closed it already leaves instance null and nothing is deleted.
    void TearDown() override {
        if (WinQuickTranslate::instance) {
            delete WinQuickTranslate::instance;
            WinQuickTranslate::instance = nullptr;
        }
        if (edit) DestroyWindow(edit);
        QuickPageTest::TearDown();
    }
    static bool popupGone() { return WinQuickTranslate::instance == nullptr; }
};

TEST_F(QuickPopupTest, TranslatesTheSelectionOfAnEditControlThroughCtrlC) {
    // Set at the start, so the server answers without a wait; the pending state is not looked at
    // here.
    SetEvent(release);
    edit = CreateWindowExW(0, L"EDIT", L"hello world", WS_POPUP | WS_VISIBLE | WS_BORDER, 100, 700, 300, 40, nullptr,
                           nullptr, nullptr, nullptr);
    ASSERT_TRUE(edit);
    SetForegroundWindow(edit);
    SetFocus(edit);
    // Selects characters 0 to 5, "hello", out of "hello world".
    SendMessageW(edit, EM_SETSEL, 0, 5);
    // The synthetic Ctrl+C goes to whichever window has the keyboard focus, so the control must be
    // in front before the popup opens.
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return GetForegroundWindow() == edit; }, 10s));
    ASSERT_TRUE(cursorTo(800, 700));
    const DWORD before = GetClipboardSequenceNumber();

    WinQuickTranslate::toggle();
    WinQuickTranslate* popup = WinQuickTranslate::instance;
    ASSERT_TRUE(popup && popup->hwnd);
    RECT r = windowRect(popup->hwnd);
    EXPECT_EQ(r.right - r.left, 360);
    EXPECT_EQ(r.bottom - r.top, 520);
    // Given room, the popup sits 12 to the right of the cursor and 12 above it: x = 800 + 12 = 812
    // and y = 700 - 12 - 520 = 168.
    POINT expected = QuickRules::placeBeside({800, 700}, workAt({800, 700}), 360, 520, 12);
    EXPECT_EQ(r.left, expected.x);
    EXPECT_EQ(r.top, expected.y);
    EXPECT_EQ(GetForegroundWindow(), edit) << "the popup took the focus";

    WinSettingQuickTranslate* page = popup->page;
    // Both conditions are needed: the pending list is also empty before the selection has been
    // read and sent.
    ASSERT_TRUE(TestUtil::pumpUntil(
        [&] { return page->messageList->children.size() == 2 && page->pendingTranslations.empty(); }, 30s));
    EXPECT_NE(GetClipboardSequenceNumber(), before) << "Ctrl+C copied the selection";
    EXPECT_EQ(Nimb::getClipboardText(), L"hello");
    EXPECT_EQ(lastClipboardSequence, GetClipboardSequenceNumber()) << "the copy is recorded as the program's own";
    EXPECT_FALSE(takeExpectedOwnClipboardChange(GetClipboardSequenceNumber() + 1))
        << "the next change, a copy by another program, is taken for the popup's own";
    // bubbleAt reads the fixture's own window, which this test never opens, so the same path is
    // followed from the popup's page.
    Nimb::Node* reply = page->messageList->children[1]->children[0]->children[0].get();
    EXPECT_EQ(text(bubbleLabel(reply)), L"\x4F60\x597D");

    Rt::JsonObject doc = Rt::JsonObject::Parse(storedHistory());
    Rt::JsonObject session = doc.GetNamedArray(L"sessions").GetObjectAt(0);
    EXPECT_TRUE(std::regex_match(Nimb::toUtf8(session.GetNamedString(L"id")), std::regex("[0-9A-F]{16}")));
    EXPECT_EQ(session.GetNamedString(L"title"), L"hello");
    EXPECT_EQ(session.GetNamedArray(L"messages").Size(), 2u);

    // A click in the EDIT control closes the unpinned popup and still reaches the control.
    RECT e = windowRect(edit);
    clickAt({e.left + 200, (e.top + e.bottom) / 2});
    ASSERT_TRUE(TestUtil::pumpUntil(popupGone, 30s)) << "the click did not close the popup";
    // The selection made with EM_SETSEL is still there until a click in the control collapses it,
    // so equal ends show that the click arrived.
    DWORD start = 0, end = 0;
    SendMessageW(edit, EM_GETSEL, WPARAM(&start), LPARAM(&end));
    EXPECT_EQ(start, end) << "the click did not reach the control";

    // The chord again on an open popup hides it.
    WinQuickTranslate::toggle();
    ASSERT_TRUE(WinQuickTranslate::instance);
    // Waits until the popup is fully opaque, so the second toggle meets one that has finished
    // opening.
    TestUtil::pumpUntil([] { return WinQuickTranslate::instance->opacity >= 1; }, 10s);
    WinQuickTranslate::toggle();
    EXPECT_TRUE(TestUtil::pumpUntil(popupGone, 30s));
}

TEST_F(QuickPopupTest, HistoryPanelOpensOnTheLeftNearTheRightEdgeAndResizingStopsAtTheMinimum) {
    SetEvent(release);
    const RECT work = workAt({0, 0});
    // With 20 pixels to the right edge the popup goes to the left of the cursor, its right side at
    // work.right - 20 - 12. The 32 pixels that remain cannot hold the 190 of the history panel.
    ASSERT_TRUE(cursorTo(work.right - 20, 700));
    WinQuickTranslate::toggle();
    WinQuickTranslate* popup = WinQuickTranslate::instance;
    ASSERT_TRUE(popup && popup->hwnd);
    popup->pinned = true;  // no outside click or focus change closes it during the test
    RECT before = windowRect(popup->hwnd);
    popup->page->toggleHistory();
    EXPECT_FALSE(popup->sidePanelOnRight);
    EXPECT_FALSE(popup->page->historyOnRight);
    // Measured without pumping: the window takes its full new width at once, 360 + 190 = 550, and
    // only the panel inside is animated.
    RECT after = windowRect(popup->hwnd);
    EXPECT_EQ(after.right - after.left, 360 + 190);
    EXPECT_EQ(after.right, before.right) << "the window grows to the left";
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return !popup->page->historyAnimating; }, 10s));
    popup->page->toggleHistory();
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return !popup->page->historyAnimating; }, 10s));
    // The width is compared only after the closing animation has ended.
    EXPECT_EQ(windowRect(popup->hwnd).right - windowRect(popup->hwnd).left, 360);

    // Drag the bottom-right corner far up and left: the popup stops at 320 x 300.
    RECT r = windowRect(popup->hwnd);
    ASSERT_TRUE(cursorTo(r.right - 1, r.bottom - 1));
    // The point is relative to the window: for 360 x 520 it is (359, 519), the last pixel of the
    // corner, where a press starts a resize of the right and bottom edges.
    SendMessageW(popup->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.right - r.left - 1, r.bottom - r.top - 1));
    ASSERT_TRUE(popup->resizing);
    // The real cursor and the message both go to the same point, 50 pixels in from the top left,
    // so the drag asks for far less than the minimum.
    ASSERT_TRUE(cursorTo(r.left + 50, r.top + 50));
    SendMessageW(popup->hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(50, 50));
    SendMessageW(popup->hwnd, WM_LBUTTONUP, 0, MAKELPARAM(50, 50));
    RECT small = windowRect(popup->hwnd);
    EXPECT_EQ(small.right - small.left, 320);
    EXPECT_EQ(small.bottom - small.top, 300);
    // Only the right and bottom edges are dragged, so the left one must not move even when the
    // size is held at its minimum.
    EXPECT_EQ(small.left, r.left);
    EXPECT_FLOAT_EQ(popup->page->sideWidth, 320);
}

TEST(QuickPopupRules, TerminalWindowsByTheClassOfTheirRoot) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"MinTTY";
    // Registers a window class under the name MinTTY, so the check can be tried without that
    // terminal running.
    RegisterClassW(&wc);
    HWND terminal = CreateWindowExW(0, L"MinTTY", L"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    HWND inside = CreateWindowExW(0, L"EDIT", L"", WS_CHILD, 0, 0, 50, 20, terminal, nullptr, nullptr, nullptr);
    // Has the same class as inside but is its own root, so the differing results come from the
    // root and not from the window's own class.
    HWND plain = CreateWindowExW(0, L"EDIT", L"", WS_POPUP, 0, 0, 50, 20, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(isTerminalWindow(terminal));
    EXPECT_TRUE(isTerminalWindow(inside)) << "the root window's class counts";
    EXPECT_FALSE(isTerminalWindow(plain));
    EXPECT_FALSE(isTerminalWindow(nullptr));
    DestroyWindow(plain);
    // Destroys its child window, inside, along with it.
    DestroyWindow(terminal);
}
