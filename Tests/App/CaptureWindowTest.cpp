// The capture window under Wine: opened through its start road over a known screen pattern, driven with the
// real pointer (xdotool), photographed with ImageMagick, and closed through its close sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "Capture/CaptureTestSupport.h"
#include "Capture/Magnifier.h"
#include "Capture/WinCap.h"
#include "Nimb/Dib.h"
#include "App/Startup.h"
#include "Core/TempSetting.h"
#include "Tool/ToolCap.h"
#include "Support/Pixels.h"
#include "Nimb/Util.h"

using CaptureTest::PatternWindow;

namespace {

// Selection by hand: window detection is off, so nothing is proposed under the pointer.
class CaptureWindow : public TempSettingTest {
protected:
    static void SetUpTestSuite() { CaptureTest::ensureApp(); }
    void SetUp() override {
        TempSettingTest::SetUp();
        setting->setFeatureBool(L"findWindowElements", false);
        CaptureTest::xdotool("mousemove 1500 900");
    }
    void TearDown() override {
        close();
        AppContext::instance->args.clear();
        if (exitToken) AppContext::instance->exitEvent.remove(exitToken);
        TempSettingTest::TearDown();
    }

    // Starts a capture as the capture command does and waits until the window shows its first frame.
    static WinCap* open(WinCap::StartMode mode = WinCap::Capture) { return CaptureTest::openCapture(mode); }
    static void close() { CaptureTest::closeCapture(); }
    // Presses at from, moves through the points and releases at the last one.
    static void drag(POINT from, std::initializer_list<POINT> through) {
        std::string args = "mousemove " + std::to_string(from.x) + " " + std::to_string(from.y) + " mousedown 1";
        for (POINT p : through) args += " mousemove " + std::to_string(p.x) + " " + std::to_string(p.y);
        args += " mouseup 1";
        ASSERT_EQ(CaptureTest::xdotool(args), 0);
    }
    // Lets the window handle what arrived (input, timers, paint).
    static void settle(int ms = 300) {
        TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(ms));
    }
    // Moves the pointer to p and waits until the selecting window has handled the move (the magnifier samples
    // the pointer there), so every earlier event has been handled too.
    static bool pointerSeenAt(WinCap* cap, POINT p) {
        if (CaptureTest::xdotool("mousemove " + std::to_string(p.x) + " " + std::to_string(p.y)) != 0) return false;
        return TestUtil::pumpUntil([&] { return cap->magnifier->sample.x == p.x && cap->magnifier->sample.y == p.y; });
    }
    static testing::AssertionResult selectionIs(const D2D1_RECT_F& s, float l, float t, float r, float b) {
        if (s.left == l && s.top == t && s.right == r && s.bottom == b) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the selection is (" << s.left << ", " << s.top << ")-(" << s.right
                                           << ", " << s.bottom << ")";
    }

    Rt::EventToken exitToken;
};

using Pixels::channelDistance;
using Pixels::dimmed;

TEST_F(CaptureWindow, OpensOverTheScreenSelectsByDragAndClosesWithTheRightButton) {
    PatternWindow pattern;
    WinCap* cap = open();
    ASSERT_NE(cap, nullptr);
    RECT r{};
    GetWindowRect(cap->hwnd, &r);
    EXPECT_EQ(r.left, GetSystemMetrics(SM_XVIRTUALSCREEN));
    EXPECT_EQ(r.top, GetSystemMetrics(SM_YVIRTUALSCREEN));
    EXPECT_EQ(r.right - r.left, GetSystemMetrics(SM_CXVIRTUALSCREEN));
    EXPECT_EQ(r.bottom - r.top, GetSystemMetrics(SM_CYVIRTUALSCREEN));
    EXPECT_TRUE(GetWindowLongPtrW(cap->hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
    wchar_t title[64] = {};
    GetWindowTextW(cap->hwnd, title, 64);
    EXPECT_STREQ(title, L"Korvane 墨川");
    EXPECT_EQ(cap->stage, WinCap::Selecting);
    // The bars and modes reach the same window through the capture surface.
    EXPECT_EQ(CaptureSurface::current(), cap);
    EXPECT_FALSE(cap->hasSelection());
    EXPECT_TRUE(cap->baseImage);
    EXPECT_FALSE(cap->screenGrab.pixels);  // dropped once the bitmap is made
    // The frozen grab is what the window shows, dimmed while nothing is selected.
    EXPECT_LE(channelDistance(cap->framePixel(200, 200) & 0xFFFFFF, dimmed(0xFFFFFF)), 2);
    EXPECT_LE(channelDistance(cap->framePixel(1500, 800) & 0xFFFFFF, dimmed(PatternWindow::colorAt(1500, 800))), 2);
    // The grab kept on the CPU (read in bands) holds every row in its place, opaque, and its dimmed copy (made
    // after the first frame) is that grab under the dim.
    const int w = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const auto* image = reinterpret_cast<const uint32_t*>(cap->screenGrab.image.data());
    const auto* under = reinterpret_cast<const uint32_t*>(cap->screenGrab.dimmedImage.data());
    ASSERT_EQ(cap->screenGrab.image.size(), size_t(w) * GetSystemMetrics(SM_CYVIRTUALSCREEN) * 4);
    ASSERT_EQ(cap->screenGrab.dimmedImage.size(), cap->screenGrab.image.size());
    for (int y : {0, 99, 100, 269, 270, 539, 540, 809, 810, 1079})
        for (int x : {50, 150, 1500}) {
            const uint32_t pixel = image[size_t(y) * w + x], shade = under[size_t(y) * w + x];
            EXPECT_EQ(pixel, 0xFF000000u | PatternWindow::colorAt(x, y)) << x << ", " << y;
            EXPECT_LE(channelDistance(shade & 0xFFFFFF, dimmed(pixel & 0xFFFFFF)), 1) << x << ", " << y;
            EXPECT_EQ(shade >> 24, 255u) << x << ", " << y;
        }

    drag({100, 100}, {{180, 160}, {300, 250}});
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return cap->stage == WinCap::Selected; }));
    EXPECT_TRUE(selectionIs(cap->cutMask->selection, 100, 100, 300, 250));
    EXPECT_TRUE(cap->hasSelection());
    EXPECT_TRUE(selectionIs(cap->selectionRect(), 100, 100, 300, 250));
    EXPECT_FALSE(cap->press.held);
    EXPECT_FALSE(cap->press.hoverSelected);
    ASSERT_TRUE(cap->toolCap);
    EXPECT_TRUE(cap->toolCap->shown());

    // On screen (once painted): the selection undimmed with its accent frame and handles, the rest dimmed.
    auto shows = [](const CaptureTest::Png& shot) {
        return shot.width > 0 && channelDistance(shot.at(200, 180) & 0xFFFFFF, 0xFFFFFF) <= 2 &&
               channelDistance(shot.at(350, 300) & 0xFFFFFF, dimmed(0xFFFFFF)) <= 2 &&
               channelDistance(shot.at(1500, 800) & 0xFFFFFF, dimmed(PatternWindow::colorAt(1500, 800))) <= 2 &&
               channelDistance(shot.at(100, 140) & 0xFFFFFF, 0x34C759) <= 8 &&
               channelDistance(shot.at(299, 140) & 0xFFFFFF, 0x34C759) <= 8 &&
               channelDistance(shot.at(101, 175) & 0xFFFFFF, 0xFFFFFF) <= 2;  // the left handle
    };
    bool shown = false;
    for (int attempt = 0; attempt < 20 && !shown; ++attempt) {
        settle(200);
        shown = shows(CaptureTest::screenshot(L"CaptureSelection.png"));
    }
    EXPECT_TRUE(shown) << "see CaptureSelection.png in the build folder";

    // The first right click drops the selection, the second closes the window on its release.
    ASSERT_EQ(CaptureTest::xdotool("mousemove 700 700 click 3"), 0);
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return cap->stage == WinCap::Selecting; }));
    EXPECT_FALSE(cap->cutMask->hasSelection());
    EXPECT_TRUE(IsWindow(cap->hwnd));
    HWND hwnd = cap->hwnd;
    ASSERT_EQ(CaptureTest::xdotool("click 3"), 0);
    ASSERT_TRUE(TestUtil::pumpUntil([] { return WinCap::instance == nullptr; }));
    EXPECT_EQ(CaptureSurface::current(), nullptr);
    EXPECT_FALSE(IsWindow(hwnd));
    // The Esc hotkey was given back.
    EXPECT_TRUE(RegisterHotKey(pattern.hwnd, 1, 0, VK_ESCAPE));
    UnregisterHotKey(pattern.hwnd, 1);
}

TEST_F(CaptureWindow, TooSmallDragsAndClicksLeaveNoSelectionAndEscCloses) {
    WinCap* cap = open();
    ASSERT_NE(cap, nullptr);
    drag({500, 500}, {{502, 550}, {504, 600}});  // 4 x 100
    ASSERT_TRUE(pointerSeenAt(cap, {700, 700}));
    EXPECT_EQ(cap->stage, WinCap::Selecting);
    EXPECT_FALSE(cap->cutMask->hasSelection());
    EXPECT_FALSE(cap->press.held);
    drag({600, 600}, {{602, 601}});  // 3 pixels: a click
    ASSERT_TRUE(pointerSeenAt(cap, {710, 710}));
    EXPECT_EQ(cap->stage, WinCap::Selecting);
    EXPECT_FALSE(cap->cutMask->hasSelection());
    // The Esc hotkey reaches the window wherever the focus is.
    SetForegroundWindow(GetDesktopWindow());
    ASSERT_EQ(CaptureTest::xdotool("key Escape"), 0);
    EXPECT_TRUE(TestUtil::pumpUntil([] { return WinCap::instance == nullptr; }));
}

TEST_F(CaptureWindow, SelectionEdgesAndBodyFollowThePointer) {
    WinCap* cap = open();
    ASSERT_NE(cap, nullptr);
    drag({100, 100}, {{300, 250}});
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return cap->stage == WinCap::Selected; }));
    ASSERT_TRUE(selectionIs(cap->cutMask->selection, 100, 100, 300, 250));
    // What the bars over the selection see of its frame: an edge passes a press on through to the window.
    EXPECT_TRUE(cap->selectionEdgeAt({300, 175}));
    EXPECT_FALSE(cap->selectionEdgeAt({200, 175}));
    EXPECT_EQ(cap->selectionCursorAt({300, 175}), IDC_SIZEWE);
    EXPECT_EQ(cap->selectionCursorAt({100, 100}), IDC_SIZENWSE);
    EXPECT_EQ(cap->selectionCursorAt({200, 175}), IDC_SIZEALL);
    EXPECT_EQ(cap->selectionCursorAt({700, 700}), IDC_ARROW);

    ASSERT_EQ(CaptureTest::xdotool("mousemove 300 175 mousedown 1 mousemove 320 176 mousemove 350 180"), 0);
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return cap->press.held && cap->cutMask->selection.right == 350; }));
    EXPECT_FALSE(cap->toolCap->shown());  // bars hide while the selection is dragged
    EXPECT_EQ(cap->magnifier->sample.x, std::lround(cap->cutMask->selection.right));
    ASSERT_EQ(CaptureTest::xdotool("mouseup 1"), 0);
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return !cap->press.held; }));
    EXPECT_TRUE(selectionIs(cap->cutMask->selection, 100, 100, 350, 250));
    EXPECT_TRUE(cap->toolCap->shown());
    EXPECT_EQ(cap->cutMask->dragMode, 0);

    drag({200, 175}, {{230, 190}, {250, 200}});
    EXPECT_TRUE(TestUtil::pumpUntil(
        [&] { return !cap->press.held && selectionIs(cap->cutMask->selection, 150, 125, 400, 275); }));
}

TEST_F(CaptureWindow, TheShieldHandsAClickOverToTheWindow) {
    // Without a grab the shield is a layered window, nearly transparent; with the grab, where layered windows are not
    // composed (Wine), it is opaque and shows the grab. Either way it catches and hands over the clicks.
    ScreenRect vs = virtualScreenRect();
    ScreenPixels grab{vs, std::vector<uint8_t>(size_t(vs.width) * vs.height * 4)};
    for (size_t i = 0; i < grab.bgra.size(); i += 4) {
        grab.bgra[i] = uint8_t(i / 4 % 251), grab.bgra[i + 1] = 90, grab.bgra[i + 2] = 200, grab.bgra[i + 3] = 255;
    }
    const ScreenPixels* forms[] = {nullptr, &grab};
    for (const ScreenPixels* screen : forms) {
        SCOPED_TRACE(screen ? "with the grab" : "without a grab");
        // A drag made while the window starts, caught by the shield, becomes a drag selection.
        showCaptureShield(screen);
        awaitCaptureShield();
        HWND shield = captureShieldWindow();
        ASSERT_NE(shield, nullptr);
        EXPECT_EQ((GetWindowLongPtrW(shield, GWL_EXSTYLE) & WS_EX_LAYERED) != 0, screen == nullptr);
        if (screen) {
            HDC dc = GetDC(shield);
            const COLORREF shown = GetPixel(dc, 300, 200);
            ReleaseDC(shield, dc);
            const size_t at = (size_t(200) * vs.width + 300) * 4;
            EXPECT_EQ(shown, RGB(grab.bgra[at + 2], grab.bgra[at + 1], grab.bgra[at])) << "the shield shows the grab";
        }
        SendMessageW(shield, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(150, 160));
        SendMessageW(shield, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(250, 230));
        SendMessageW(shield, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(350, 300));
        SendMessageW(shield, WM_LBUTTONUP, 0, MAKELPARAM(350, 300));
        // The pointer moves on after the release: the drag still ends where the button was let go.
        SendMessageW(shield, WM_MOUSEMOVE, 0, MAKELPARAM(600, 500));
        WinCap::initNow(WinCap::Capture, nullptr, L"");
        WinCap* cap = WinCap::instance;
        ASSERT_NE(cap, nullptr);
        ASSERT_TRUE(TestUtil::pumpUntil([&] { return cap->stage == WinCap::Selected; }));
        EXPECT_TRUE(selectionIs(cap->cutMask->selection, 150, 160, 350, 300));
        EXPECT_FALSE(IsWindow(shield));
        EXPECT_EQ(captureShieldWindow(), nullptr);
        close();
    }

    // Given the capture window's first frame, the shield shows it (the dim comes with the shield) and gives it back
    // before the caller goes on, also when its window was made while the grab ran.
    for (bool prepared : {false, true}) {
        SCOPED_TRACE(prepared ? "made while the grab ran" : "made with the grab");
        auto frame = std::make_shared<Nimb::DibSection>();
        ASSERT_TRUE(frame->resize(vs.width, vs.height));
        std::fill(frame->bits(), frame->bits() + size_t(vs.width) * vs.height, 0xFF204060u);
        if (prepared) prepareCaptureShield();
        showCaptureShield(&grab, frame);
        awaitCaptureShield();
        HWND framed = captureShieldWindow();
        ASSERT_NE(framed, nullptr);
        HDC framedDc = GetDC(framed);
        EXPECT_EQ(GetPixel(framedDc, 300, 200), RGB(0x20, 0x40, 0x60)) << "the shield does not show the first frame";
        ReleaseDC(framed, framedDc);
        EXPECT_EQ(frame.use_count(), 1) << "the shield still holds the first frame";
        destroyCaptureShield();
    }

    // A right click made while it starts is swallowed.
    showCaptureShield();
    HWND shield = captureShieldWindow();
    ASSERT_NE(shield, nullptr);
    SendMessageW(shield, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(150, 160));
    SendMessageW(shield, WM_RBUTTONUP, 0, MAKELPARAM(150, 160));
    WinCap::initNow(WinCap::Capture, nullptr, L"");
    WinCap* cap = WinCap::instance;
    ASSERT_NE(cap, nullptr);
    ASSERT_TRUE(TestUtil::pumpUntil([] { return captureShieldWindow() == nullptr; }));
    settle();
    EXPECT_EQ(WinCap::instance, cap);
    EXPECT_EQ(cap->stage, WinCap::Selecting);
    EXPECT_FALSE(cap->press.rightPending);
}

// A shield whose thread could not start while the capture began never comes: late, it would cover the capture
// window, and without the grab (dropped by then) it would show black where nothing composes windows.
TEST_F(CaptureWindow, AShieldWhoseThreadStartsTooLateNeverShows) {
    // A new thread attaches the process's libraries under the loader lock: holding it holds the shield's thread.
    using LockLoader = LONG(NTAPI*)(ULONG, ULONG*, ULONG_PTR*);
    using UnlockLoader = LONG(NTAPI*)(ULONG, ULONG_PTR);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto lockLoader = reinterpret_cast<LockLoader>(GetProcAddress(ntdll, "LdrLockLoaderLock"));
    auto unlockLoader = reinterpret_cast<UnlockLoader>(GetProcAddress(ntdll, "LdrUnlockLoaderLock"));
    ASSERT_TRUE(lockLoader && unlockLoader);
    ScreenRect vs = virtualScreenRect();
    ScreenPixels grab{vs, std::vector<uint8_t>(size_t(vs.width) * vs.height * 4, 0x80)};
    ULONG_PTR cookie = 0;
    // The thread cannot start while the lock is held: a short wait for it gives up as surely as the usual one.
    {
        TestUtil::ScopedValue<std::chrono::milliseconds> shortWait(captureShieldStartWait,
                                                                   std::chrono::milliseconds(200));
        ASSERT_EQ(lockLoader(0, nullptr, &cookie), 0);
        showCaptureShield(&grab);
    }
    const bool shownInTime = captureShieldWindow() != nullptr;
    std::vector<uint8_t>().swap(grab.bgra);  // the caller drops the grab once it goes on
    unlockLoader(0, cookie);
    EXPECT_FALSE(shownInTime);
    // Once the thread can start, whatever it shows comes within a moment (the window it makes first stays hidden).
    auto shieldShown = [] {
        for (HWND w = nullptr; (w = FindWindowExW(nullptr, w, L"KorvaneCaptureShield", nullptr));)
            if (IsWindowVisible(w)) return true;
        return false;
    };
    TestUtil::pumpUntil(shieldShown, std::chrono::milliseconds(1500));
    EXPECT_FALSE(shieldShown()) << "the shield came after the capture went on without it";
    EXPECT_EQ(captureShieldWindow(), nullptr);

    // The next capture's shield comes as before.
    showCaptureShield();
    EXPECT_NE(captureShieldWindow(), nullptr);
    destroyCaptureShield();
}

TEST_F(CaptureWindow, AGrabOfAnotherScreenRectangleIsTakenAgain) {
    // The virtual screen changed between the grab and the window: the grab's pixels would not fit.
    PatternWindow pattern;
    auto stale = std::make_shared<ScreenPixels>();
    stale->rect = {0, 0, 640, 480};
    stale->bgra.assign(size_t(640) * 480 * 4, 0x40);
    WinCap::initNow(WinCap::Capture, stale, L"");
    WinCap* cap = WinCap::instance;
    ASSERT_NE(cap, nullptr);
    ASSERT_TRUE(cap->baseImage);
    EXPECT_EQ(int(cap->baseImage->GetPixelSize().width), int(cap->width));
    EXPECT_EQ(int(cap->baseImage->GetPixelSize().height), int(cap->height));
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return !cap->layoutDirty; }));
    EXPECT_LE(channelDistance(cap->framePixel(1500, 800) & 0xFFFFFF, dimmed(PatternWindow::colorAt(1500, 800))), 2);
}

TEST_F(CaptureWindow, AWindowThatCannotBeMadeLeavesNoCaptureBehind) {
    showCaptureShield();
    ASSERT_NE(captureShieldWindow(), nullptr);
    // Every window this thread makes fails now.
    HHOOK refuse = SetWindowsHookExW(
        WH_CBT,
        [](int code, WPARAM w, LPARAM l) -> LRESULT {
            return code == HCBT_CREATEWND ? 1 : CallNextHookEx(nullptr, code, w, l);
        },
        nullptr, GetCurrentThreadId());
    ASSERT_TRUE(refuse);
    WinCap::initNow(WinCap::Capture, nullptr, L"");
    UnhookWindowsHookEx(refuse);
    EXPECT_EQ(WinCap::instance, nullptr);
    EXPECT_EQ(CaptureSurface::current(), nullptr);
    EXPECT_EQ(captureShieldWindow(), nullptr);
    // The next capture opens.
    EXPECT_NE(open(), nullptr);
}

TEST_F(CaptureWindow, ADragStarted100MsAfterTheWindowShowsSelectsExactlyTheDraggedRectangle) {
    PatternWindow pattern;
    WinCap::init(WinCap::Capture);
    ASSERT_TRUE(TestUtil::pumpUntil(
        [] { return WinCap::instance && WinCap::instance->hwnd && IsWindowVisible(WinCap::instance->hwnd); },
        std::chrono::seconds(15)));
    WinCap* cap = WinCap::instance;
    settle(100);
    drag({400, 300}, {{470, 350}, {560, 420}, {640, 470}});
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return cap->stage == WinCap::Selected && !cap->press.held; }));
    EXPECT_TRUE(selectionIs(cap->cutMask->selection, 400, 300, 640, 470));
    EXPECT_EQ(WinCap::instance, cap);
}

namespace {

struct ShownWindow {
    std::wstring className, title;
    LONG_PTR exStyle = 0;
};

// The visible top-level windows of this process, but the test's own pattern.
std::vector<ShownWindow> shownWindows(HWND pattern) {
    struct Walk {
        HWND pattern;
        std::vector<ShownWindow> found;
    } walk{pattern, {}};
    EnumWindows(
        [](HWND hwnd, LPARAM data) -> BOOL {
            auto& w = *reinterpret_cast<Walk*>(data);
            DWORD pid = 0;
            GetWindowThreadProcessId(hwnd, &pid);
            if (pid != GetCurrentProcessId() || hwnd == w.pattern || !IsWindowVisible(hwnd)) return TRUE;
            wchar_t cls[128] = {}, title[128] = {};
            GetClassNameW(hwnd, cls, 128);
            GetWindowTextW(hwnd, title, 128);
            w.found.push_back({cls, title, GetWindowLongPtrW(hwnd, GWL_EXSTYLE)});
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&walk));
    return walk.found;
}

}  // namespace

TEST_F(CaptureWindow, OnlyWindowsThatShowTransparencyAreLayeredOnTheCaptureRoad) {
    PatternWindow pattern;
    // The windows the road may show and whether each is layered: the capture window covers the screen with
    // the grab; the shield is invisible (alpha 1) while it catches clicks; the main tool bar has rounded corners.
    const struct {
        const wchar_t* className;
        const wchar_t* title;
        bool layered;
    } known[] = {{L"Nimb", L"Korvane 墨川", false}, {L"KorvaneCaptureShield", L"", true}, {L"Nimb", L"", true}};
    std::vector<ShownWindow> seen;
    auto list = [&] {
        for (const ShownWindow& w : shownWindows(pattern.hwnd)) seen.push_back(w);
    };
    showCaptureShield();
    list();
    WinCap* cap = open();
    ASSERT_NE(cap, nullptr);
    list();
    drag({200, 200}, {{400, 350}});
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return cap->stage == WinCap::Selected; }));
    list();
    ASSERT_FALSE(seen.empty());
    bool captureWindowSeen = false;
    for (const ShownWindow& w : seen) {
        const auto* entry = std::find_if(std::begin(known), std::end(known), [&](const auto& k) {
            return w.className == k.className && w.title == k.title;
        });
        ASSERT_NE(entry, std::end(known)) << "unexpected window " << Nimb::toUtf8(w.className) << " \""
                                          << Nimb::toUtf8(w.title) << "\"";
        EXPECT_EQ((w.exStyle & WS_EX_LAYERED) != 0, entry->layered) << Nimb::toUtf8(w.className);
        EXPECT_TRUE(w.exStyle & WS_EX_TOPMOST) << Nimb::toUtf8(w.className);
        EXPECT_TRUE(w.exStyle & WS_EX_TOOLWINDOW) << Nimb::toUtf8(w.className);
        captureWindowSeen = captureWindowSeen || w.title == L"Korvane 墨川";
    }
    EXPECT_TRUE(captureWindowSeen);
    EXPECT_FALSE(cap->layered);
}

TEST_F(CaptureWindow, PresetSelectionsAndASecondStart) {
    WinCap::presetSelection(RECT{200, 220, 600, 500}, true);
    WinCap* cap = open();
    ASSERT_NE(cap, nullptr);
    EXPECT_EQ(cap->stage, WinCap::Selected);
    EXPECT_TRUE(selectionIs(cap->cutMask->selection, 200, 220, 600, 500));
    EXPECT_TRUE(cap->startOptions.focusedWindowSelection);
    EXPECT_TRUE(cap->toolCap && cap->toolCap->shown());

    // A second start while the window is open changes nothing and drops a pending preset.
    WinCap::presetSelection(RECT{10, 10, 50, 50}, false);
    WinCap::init(WinCap::Capture);
    settle();
    EXPECT_EQ(WinCap::instance, cap);
    EXPECT_TRUE(selectionIs(cap->cutMask->selection, 200, 220, 600, 500));
    close();
    cap = open();
    ASSERT_NE(cap, nullptr);
    EXPECT_EQ(cap->stage, WinCap::Selecting);
    EXPECT_FALSE(cap->cutMask->hasSelection());
    close();

    // A preset outside the virtual screen is ignored.
    WinCap::presetSelection(RECT{50000, 50000, 50100, 50100}, false);
    cap = open();
    ASSERT_NE(cap, nullptr);
    EXPECT_EQ(cap->stage, WinCap::Selecting);
    EXPECT_FALSE(cap->cutMask->hasSelection());
}

TEST_F(CaptureWindow, TheEnterArgumentActsOnce) {
    AppContext::instance->args[L"--enter"] = L"canvas";
    WinCap* cap = open();
    ASSERT_NE(cap, nullptr);
    EXPECT_TRUE(cap->demo);
    EXPECT_EQ(cap->stage, WinCap::Selected);
    EXPECT_TRUE(selectionIs(cap->cutMask->selection, 0, 0, cap->width, cap->height));
    EXPECT_TRUE(cap->cutMask->fixed);
    EXPECT_FALSE(cap->cutMask->showDim || cap->cutMask->showHandles || cap->cutMask->showBorder);
    EXPECT_FALSE(cap->baseImage);
    EXPECT_EQ(AppContext::instance->args.count(L"--enter"), 0u);
    close();
    cap = open();
    ASSERT_NE(cap, nullptr);
    EXPECT_FALSE(cap->demo);
    EXPECT_EQ(cap->stage, WinCap::Selecting);
    close();

    // Another value is the action run after the first selection instead of showing the tool bar.
    AppContext::instance->args[L"--enter"] = L"long";
    cap = open();
    ASSERT_NE(cap, nullptr);
    EXPECT_EQ(cap->startOptions.pendingOption, L"long");
    drag({100, 100}, {{300, 250}});
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return cap->stage == WinCap::Scrolling; }));
    EXPECT_TRUE(cap->longCapture);
    EXPECT_TRUE(cap->startOptions.pendingOption.empty());
    EXPECT_FALSE(cap->toolCap);
}

TEST_F(CaptureWindow, TheIdleReleaseComesAQuietTimeAfterTheWindowCloses) {
    struct DelayGuard {
        DWORD saved = WinCap::idleReleaseDelayMs;
        ~DelayGuard() { WinCap::idleReleaseDelayMs = saved; }
    } guard;
    WinCap::idleReleaseDelayMs = 1500;
    WinCap* cap = open();
    ASSERT_NE(cap, nullptr);
    const uint32_t before = idleReleaseCount;
    DestroyWindow(cap->hwnd);
    const auto closed = std::chrono::steady_clock::now();
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return idleReleaseCount != before; }, std::chrono::seconds(20)))
        << "no idle release after the window closed";
    EXPECT_GE(std::chrono::steady_clock::now() - closed, std::chrono::milliseconds(1450))
        << "released before the quiet time";
}

TEST_F(CaptureWindow, ASecondWindowDrawsWithTheFrameObjectsOfTheFirst) {
    // Guide lines are chrome that Direct2D draws.
    setting->setFeatureBool(L"captureGuideLines", true);
    WinCap* cap = open();
    ASSERT_NE(cap, nullptr);
    ASSERT_TRUE(TestUtil::pumpUntil(
        [cap] { return cap->shownFrame.chromeLayer && cap->shownFrame.chromeReadback && cap->shownFrame.context; }));
    const Microsoft::WRL::ComPtr<ID2D1DeviceContext> context = cap->shownFrame.context;
    const Microsoft::WRL::ComPtr<ID2D1Bitmap1> layer = cap->shownFrame.chromeLayer,
                                               readback = cap->shownFrame.chromeReadback;
    close();
    cap = open();
    ASSERT_NE(cap, nullptr);
    ASSERT_TRUE(TestUtil::pumpUntil(
        [cap] { return cap->shownFrame.chromeLayer && cap->shownFrame.chromeReadback && cap->shownFrame.context; }));
    EXPECT_EQ(cap->shownFrame.context.Get(), context.Get());
    EXPECT_EQ(cap->shownFrame.chromeLayer.Get(), layer.Get());
    EXPECT_EQ(cap->shownFrame.chromeReadback.Get(), readback.Get());
}

TEST_F(CaptureWindow, ClosingEndsAnAutoQuitRun) {
    AppContext::instance->args[L"--auto-quit"] = L"true";
    int exits = 0;
    exitToken = AppContext::instance->exitEvent.add([&] { ++exits; });
    WinCap* cap = open();
    ASSERT_NE(cap, nullptr);
    DestroyWindow(cap->hwnd);
    bool quit = false;
    auto end = GetTickCount64() + 5000;
    while (!quit && GetTickCount64() < end) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) quit = true;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(5);
    }
    EXPECT_TRUE(quit);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(WinCap::instance, nullptr);
}

}  // namespace
