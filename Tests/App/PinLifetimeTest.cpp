// Pins as a group and the end of a pin: restore, toggle, focus mode, the queued removal and auto-quit.
#include "Pin/PinTestSupport.h"

using namespace PinTest;

namespace {
// Goes from a pin's history id to the history item and its file. Pins that are closing stay in
// openPins for a while, so they are skipped; null means that no open pin shows the file.
WinPin* pinOf(const std::wstring& file) {
    for (WinPin* pin : openPins)
        if (!pin->closing)
            for (auto& item : setting().loadHistoryItems())
                if (item.id == pin->historyId && item.filePath == file) return pin;
    return nullptr;
}

// Destroying the window does not shorten openPins at once, so this pumps messages until it does.
// The pointer must not be used afterwards.
void close(WinPin* pin) {
    size_t before = openPins.size();
    DestroyWindow(pin->hwnd);
    TestUtil::pumpUntil([&] { return openPins.size() < before; });
}
}  // namespace

class PinLifetime : public PinFixture {};

TEST_F(PinLifetime, RestoreBringsBackTheNewestClosedPinsInTurn) {
    TestUtil::TempDir dir;
    std::wstring a = dir.file(L"a.png"), b = dir.file(L"b.png"), gone = dir.file(L"gone.png");
    std::vector<uint8_t> pa = pixels(30, 20, 0xFFAA0000, 1), pb = pixels(40, 20, 0xFF00AA00, 2),
                         pg = pixels(50, 20, 0xFF0000AA, 3);
    ASSERT_TRUE(saveImageFile(a, 30, 20, pa.data(), 0) && saveImageFile(b, 40, 20, pb.data(), 0) &&
                saveImageFile(gone, 50, 20, pg.data(), 0));
    WinPin* pinA = pinImage(10, 10, 30, 20, pa, a);
    WinPin* pinB = pinImage(10, 10, 40, 20, pb, b);
    WinPin* pinGone = pinImage(10, 10, 50, 20, pg, gone);
    ASSERT_TRUE(pinA && pinB && pinGone);
    // The closing order decides the restore order: gone was closed last and is considered first,
    // then b, then a.
    close(pinA);
    close(pinB);
    close(pinGone);
    DeleteFileW(gone.c_str());  // the newest: passed over

    restoreClosedPin();
    EXPECT_TRUE(pinOf(b));
    EXPECT_EQ(openPins.size(), 1u);
    restoreClosedPin();
    EXPECT_TRUE(pinOf(a));
    restoreClosedPin();
    EXPECT_EQ(openPins.size(), 2u) << "both open: nothing";

    close(pinOf(b));
    restoreClosedPin();
    EXPECT_TRUE(pinOf(b)) << "a restored pin closed again comes back";
}

TEST_F(PinLifetime, ToggleAndFocusModeHideAndShowTheOthers) {
    WinPin* one = pinImage(10, 10, 30, 20, pixels(30, 20, 0xFF111111, 1), L"");
    WinPin* two = pinImage(50, 10, 30, 20, pixels(30, 20, 0xFF222222, 2), L"");
    WinPin* three = pinImage(90, 10, 30, 20, pixels(30, 20, 0xFF333333, 3), L"");
    ASSERT_TRUE(one && two && three);
    one->toggleFocusMode();
    EXPECT_FALSE(IsWindowVisible(two->hwnd));
    EXPECT_TRUE(two->hiddenByFocus);
    EXPECT_TRUE(IsWindowVisible(one->hwnd));

    // This hides the focused pin as well. The second call shows every pin and clears
    // hiddenByFocus, so the hiding by focus mode does not outlast the pair.
    togglePinsVisible();
    for (WinPin* pin : openPins) EXPECT_FALSE(IsWindowVisible(pin->hwnd));
    togglePinsVisible();
    for (WinPin* pin : openPins) {
        EXPECT_TRUE(IsWindowVisible(pin->hwnd));
        EXPECT_FALSE(pin->hiddenByFocus);
    }

    three->toggleFocusMode();
    EXPECT_FALSE(IsWindowVisible(one->hwnd));
    close(three);
    EXPECT_TRUE(IsWindowVisible(one->hwnd)) << "closing the focused pin shows the pins it hid";
    EXPECT_TRUE(IsWindowVisible(two->hwnd));
}

TEST_F(PinLifetime, ClosingTheLastPinEndsAnAutoQuitRunOnly) {
    struct Case {
        bool autoQuit;
    } cases[] = {{false}, {true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.autoQuit);
        if (c.autoQuit) AppContext::instance->args[L"--auto-quit"] = L"true";
        int exits = 0;
        // The handler counts into a variable of this pass, so it is removed before the pass ends.
        auto token = AppContext::instance->exitEvent.add([&] { ++exits; });
        WinPin* pin = pinImage(10, 10, 30, 20, pixels(30, 20, 0xFF444444, 4), L"");
        ASSERT_TRUE(pin);
        DestroyWindow(pin->hwnd);
        // The pin can still be read here because its removal waits for later messages.
        EXPECT_TRUE(pin->closing);
        EXPECT_EQ(openPins.size(), 1u) << "removed later, not inside its window procedure";
        bool quit = false;
        uint64_t end = GetTickCount64() + 10000;
        // Without auto-quit the loop ends once openPins is empty; with it, the loop also waits for
        // WM_QUIT. The limit of 10 seconds holds for both.
        while (!(openPins.empty() && (quit || !c.autoQuit)) && GetTickCount64() < end) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                // PeekMessageW hands over WM_QUIT like other messages and, with PM_REMOVE, takes
                // it off the queue, so it cannot end the message loop of a later test.
                if (msg.message == WM_QUIT) quit = true;
                DispatchMessageW(&msg);
            }
        }
        EXPECT_TRUE(openPins.empty());
        EXPECT_EQ(quit, c.autoQuit);
        EXPECT_EQ(exits, c.autoQuit ? 1 : 0);
        AppContext::instance->exitEvent.remove(token);
        // Erasing a key that is absent does nothing, so the pass without the argument can run this
        // too.
        AppContext::instance->args.erase(L"--auto-quit");
    }
}
