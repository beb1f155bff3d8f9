// Window and element detection without UI Automation (absent under Wine): the rectangle rules, the picker, the
// element-tree walk on a synthetic tree, the window-list filters, the nesting and monitor clipping of answers, the
// window and monitor answers of the worker, and the selection mask dropping answers of older requests.
#include <gtest/gtest.h>

#include <memory>

#include "CaptureTestSupport.h"
#include "Capture/CutMask.h"
#include "Capture/HoverDetect.h"
#include "Capture/HoverQuery.h"
#include "Nimb/WinBase.h"

namespace {

std::string str(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

LRESULT CALLBACK plainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void registerClass(const wchar_t* name) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = plainProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    wc.lpszClassName = name;
    RegisterClassW(&wc);
}

// A window that is destroyed with the object.
struct TestWindow {
    HWND hwnd = nullptr;
    TestWindow(const wchar_t* cls, DWORD exStyle, DWORD style, RECT r, HWND parent = nullptr) {
        registerClass(cls);
        hwnd = CreateWindowExW(exStyle, cls, L"", style, r.left, r.top, r.right - r.left, r.bottom - r.top, parent,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    ~TestWindow() {
        if (hwnd) DestroyWindow(hwnd);
    }
};

TEST(HoverRules, CoversMostUsesFourFifthsInIntegers) {
    const RECT f{0, 0, 101, 51};  // 4/5 of 101 is 80 (integer), of 51 is 40
    struct Case {
        RECT r;
        bool covers;
    } cases[] = {
        {{0, 0, 80, 40}, true},   {{0, 0, 79, 40}, false}, {{0, 0, 80, 39}, false},
        {{10, 5, 101, 51}, true}, {{0, 0, 0, 40}, false},  {{0, 0, 200, 200}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(coversMost(c.r, f), c.covers) << str(c.r);
    EXPECT_FALSE(coversMost(RECT{0, 0, 10, 10}, RECT{0, 0, 0, 0}));
}

TEST(HoverRules, CandidatePickerTakesTheSmallestAndBigOnesOnlyWithForce) {
    const RECT ref{0, 0, 1000, 800};
    struct Offer {
        RECT r;
        bool force;
    };
    struct Case {
        const char* name;
        std::vector<Offer> offers;
        bool found;
        RECT best;
    } cases[] = {
        {"equal to the reference is ignored, even forced", {{ref, true}}, false, {}},
        {"empty is ignored", {{{5, 5, 5, 50}, false}}, false, {}},
        {"big needs force", {{{0, 0, 900, 700}, false}}, false, {}},
        {"big with force", {{{0, 0, 900, 700}, true}}, true, {0, 0, 900, 700}},
        {"a smaller one wins", {{{0, 0, 300, 300}, false}, {{10, 10, 100, 100}, false}}, true, {10, 10, 100, 100}},
        {"a larger one loses", {{{10, 10, 100, 100}, false}, {{0, 0, 300, 300}, false}}, true, {10, 10, 100, 100}},
        {"same area loses", {{{10, 10, 100, 100}, false}, {{20, 20, 110, 110}, false}}, true, {10, 10, 100, 100}},
        {"a big one never replaces a small one", {{{10, 10, 100, 100}, false}, {{0, 0, 850, 700}, true}}, true,
         {10, 10, 100, 100}},
        {"a smaller big one replaces a big one", {{{0, 0, 990, 790}, true}, {{0, 0, 900, 700}, true}}, true,
         {0, 0, 900, 700}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CandidatePicker picker(ref);
        for (const Offer& o : c.offers) picker.consider(o.r, o.force);
        EXPECT_EQ(picker.found, c.found);
        if (c.found) {
            EXPECT_TRUE(EqualRect(&picker.best, &c.best)) << str(picker.best);
        }
    }
}

// Root (the window) with a button and, listed after it, a pane exactly covering the root; the pane holds a small
// list far from the button.
UiaWindowEntry syntheticTree() {
    UiaWindowEntry entry;
    auto add = [&](RECT r, int parent, bool container) {
        UiaNode n;
        n.rect = r;
        n.parent = parent;
        n.isContainer = container;
        n.done = true;
        entry.nodes.push_back(n);
        const int index = static_cast<int>(entry.nodes.size()) - 1;
        if (parent >= 0) entry.nodes[parent].childNodes.push_back(index);
        return index;
    };
    add({0, 0, 1000, 800}, -1, false);        // 0 window
    add({100, 100, 200, 150}, 0, false);      // 1 button, listed first
    add({0, 0, 1000, 800}, 0, true);          // 2 pane covering the window
    add({600, 400, 900, 700}, 2, true);       // 3 group inside the pane
    add({650, 450, 700, 500}, 3, false);      // 4 item
    add({600, 400, 900, 700}, 3, true);       // 5 group covering group 3 exactly, after item 4
    return entry;
}

TEST(HoverRules, ACoveringPaneDoesNotHideItsPeerUnderThePointer) {
    UiaWindowEntry entry = syntheticTree();
    // Under the pane the button is found, and its chain runs straight to the window.
    EXPECT_EQ(entry.findCoveredPeer(2, POINT{150, 120}), 1);
    EXPECT_EQ(entry.findCoveredPeer(2, POINT{500, 300}), -1);  // no peer there
    // A covering group inside a covering pane: the peer one level up is found too.
    EXPECT_EQ(entry.findCoveredPeer(5, POINT{660, 460}), 4);
    EXPECT_EQ(entry.findCoveredPeer(4, POINT{660, 460}), -1);  // not a container
    EXPECT_EQ(entry.findCoveredPeer(3, POINT{150, 120}), -1);  // a container smaller than its parent

    std::vector<RECT> chain = entry.chainAt(1, POINT{150, 120});
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_TRUE(EqualRect(&chain[0], &entry.nodes[1].rect));
    EXPECT_TRUE(EqualRect(&chain[1], &entry.nodes[0].rect));
    // Equal rectangles in a row appear once; the item is innermost.
    chain = entry.chainAt(4, POINT{660, 460});
    ASSERT_EQ(chain.size(), 3u) << str(chain.back());
    EXPECT_TRUE(EqualRect(&chain[0], &entry.nodes[4].rect));
    EXPECT_TRUE(EqualRect(&chain[1], &entry.nodes[3].rect));
    EXPECT_TRUE(EqualRect(&chain[2], &entry.nodes[0].rect));
    // Rectangles that miss the point are left out.
    chain = entry.chainAt(4, POINT{10, 10});
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_TRUE(EqualRect(&chain[0], &entry.nodes[0].rect));
}

TEST(HoverRules, TheWindowListLeavesOutShellBarsToolWindowsAndClickThroughWindows) {
    const RECT r{300, 300, 500, 450};
    struct Case {
        const wchar_t* cls;
        DWORD exStyle, style;
        bool skipped;
    } cases[] = {
        {L"KorvaneHoverPlain", 0, WS_POPUP | WS_VISIBLE, false},
        {L"Progman", 0, WS_POPUP | WS_VISIBLE, true},
        {L"WorkerW", 0, WS_POPUP | WS_VISIBLE, true},
        {L"Shell_TrayWnd", 0, WS_POPUP | WS_VISIBLE, true},
        {L"Shell_SecondaryTrayWnd", 0, WS_POPUP | WS_VISIBLE, true},
        {L"KorvaneHoverPlain", WS_EX_TOOLWINDOW, WS_POPUP | WS_VISIBLE, true},  // a tool window of this process
        {L"KorvaneHoverPlain", WS_EX_TRANSPARENT, WS_POPUP | WS_VISIBLE, true},
        {L"KorvaneHoverPlain", 0, WS_POPUP, true},  // hidden
        {L"KorvaneHoverPlain", 0, WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_MINIMIZE, true},
    };
    for (const Case& c : cases) {
        TestWindow w(c.cls, c.exStyle, c.style, r);
        ASSERT_TRUE(w.hwnd);
        EXPECT_EQ(skipsTopWindow(w.hwnd, nullptr), c.skipped) << c.cls << " " << std::hex << c.exStyle;
    }
    TestWindow excluded(L"KorvaneHoverPlain", 0, WS_POPUP | WS_VISIBLE, r);
    EXPECT_TRUE(skipsTopWindow(excluded.hwnd, excluded.hwnd));
    EXPECT_FALSE(skipsTopWindow(excluded.hwnd, nullptr));
}

TEST(HoverRules, ACloakedWindowIsPassedOverForTheOneBelow) {
    HoverDetector detector;
    TestWindow a(L"KorvaneHoverPlain", 0, WS_POPUP | WS_VISIBLE, RECT{0, 0, 50, 50});
    TestWindow b(L"KorvaneHoverPlain", 0, WS_POPUP | WS_VISIBLE, RECT{0, 0, 50, 50});
    const HWND upper = a.hwnd, lower = b.hwnd;
    detector.topWindows = {TopWindowEntry{upper, {0, 0, 400, 300}}, TopWindowEntry{lower, {0, 0, 800, 600}}};
    int asked = 0;
    detector.isCloaked = [&](HWND w) {
        ++asked;
        return w == upper;
    };
    TopWindowEntry* hit = detector.targetWindowAt(POINT{100, 100});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->window, lower);
    detector.targetWindowAt(POINT{100, 100});
    EXPECT_EQ(asked, 2) << "the cloaked state is asked once per entry";
    EXPECT_EQ(detector.targetWindowAt(POINT{900, 100}), nullptr);
}

TEST(HoverRules, AnswersAreNestedAndClippedToThePointersMonitor) {
    const RECT best{100, 100, 200, 150};
    const std::vector<RECT> chain{{100, 100, 200, 150}, {50, 50, 400, 300}, {60, 60, 70, 70}, {0, 0, 800, 600}};
    std::vector<RECT> nested = nestedAnswer(best, chain, RECT{0, 0, 800, 600});
    // The repeated first, and the one that does not contain its predecessor, are left out; so is the reference
    // equal to the last.
    ASSERT_EQ(nested.size(), 3u);
    EXPECT_TRUE(EqualRect(&nested[1], &chain[1]));
    EXPECT_TRUE(EqualRect(&nested[2], &chain[3]));
    nested = nestedAnswer(best, {}, RECT{0, 0, 900, 700});
    ASSERT_EQ(nested.size(), 2u);
    EXPECT_EQ(nested[1].right, 900);

    const RECT monitor = nearestMonitorRect(POINT{10, 10});
    HoverAnswer answer;
    answer.ok = true;
    answer.rects = {{-50, -40, 100, 80}, {-100, -100, monitor.right + 100, monitor.bottom + 100}};
    clipAnswerToMonitor(answer, POINT{10, 10});
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(str(answer.rects[0]), str(RECT{monitor.left, monitor.top, 100, 80}));
    EXPECT_TRUE(EqualRect(&answer.rects[1], &monitor));
    // An answer whose first rectangle lies off the monitor is dropped.
    answer.rects = {{-300, -300, -200, -200}, {-400, -400, 300, 300}};
    clipAnswerToMonitor(answer, POINT{10, 10});
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(answer.rects.empty());
}

// A top-level window with a child control; screen coordinates.
struct WindowWithChild {
    TestWindow parent{L"KorvaneHoverParent", 0, WS_POPUP | WS_VISIBLE, RECT{300, 200, 900, 600}};
    TestWindow child{L"KorvaneHoverChild", 0, WS_CHILD | WS_VISIBLE, RECT{50, 60, 250, 160}, parent.hwnd};
    const RECT childRect{350, 260, 550, 360};
    WindowWithChild() {
        UpdateWindow(parent.hwnd);
        TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(100));
    }
};

TEST(HoverDetection, WithoutUiAutomationTheWindowAnswersOverWindowsAndTheMonitorElsewhere) {
    WindowWithChild windows;
    HoverDetector detector;
    HoverAnswer over = detector.detect(POINT{400, 300}, nullptr, false, 1, nullptr);
    ASSERT_TRUE(over.ok);
    // The child, then the window that holds it, for the wheel to step out to.
    ASSERT_EQ(over.rects.size(), 2u);
    EXPECT_EQ(str(over.rects[0]), str(windows.childRect));
    EXPECT_EQ(str(over.rects[1]), str(RECT{300, 200, 900, 600}));
    EXPECT_TRUE(over.partial);
    HoverAnswer parent = detector.detect(POINT{700, 500}, nullptr, false, 2, nullptr);
    ASSERT_TRUE(parent.ok);
    ASSERT_EQ(parent.rects.size(), 1u);
    EXPECT_EQ(str(parent.rects[0]), str(RECT{300, 200, 900, 600}));
    // The excluded window is looked through.
    HoverAnswer excluded = detector.detect(POINT{700, 500}, windows.parent.hwnd, false, 3, nullptr);
    ASSERT_TRUE(excluded.ok);
    EXPECT_EQ(str(excluded.rects[0]), str(nearestMonitorRect(POINT{700, 500})));
    EXPECT_EQ(excluded.requestId, 3);
}

TEST(HoverDetection, TheMaskTakesTheNewestAnswerAndIgnoresOlderIds) {
    CaptureTest::ensureApp();
    WindowWithChild windows;
    Nimb::WinBase owner;
    owner.width = static_cast<float>(GetSystemMetrics(SM_CXSCREEN));
    owner.height = static_cast<float>(GetSystemMetrics(SM_CYSCREEN));
    owner.scale = 1;
    auto mask = std::make_unique<CutMask>(&owner);
    auto targetIs = [&](const RECT& r) {
        const D2D1_RECT_F& t = mask->hoverTarget;
        return t.left == r.left && t.top == r.top && t.right == r.right && t.bottom == r.bottom;
    };
    ASSERT_TRUE(mask->requestHover(POINT{700, 500}, true));
    const int64_t older = mask->hoverRequestId;
    ASSERT_TRUE(mask->requestHover(POINT{400, 300}, true));
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return targetIs(windows.childRect); }, std::chrono::seconds(10)))
        << "no answer for the child window";
    // A late answer of the first request, and one of the current request, through the answer window.
    auto post = [](int64_t id, RECT r) {
        auto* answer = new HoverAnswer{{r}, true, false, false, id};
        ASSERT_TRUE(PostMessageW(HoverQuery::messageWindow(), HoverQuery::kAnswerMessage, 0,
                                 reinterpret_cast<LPARAM>(answer)));
    };
    post(older, RECT{300, 200, 900, 600});
    TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(targetIs(windows.childRect)) << "an answer of an older request was taken";
    post(mask->hoverRequestId, RECT{10, 20, 30, 40});
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return targetIs(RECT{10, 20, 30, 40}); }, std::chrono::seconds(5)));
}

}  // namespace
