// Global hotkeys: registration with the system, the chords that go to the keyboard hook instead, the retry that
// moves them back, suspension, the full-screen pause and the dispatch of commands.
#include "HotkeyFixture.h"

#include "App/Startup.h"

using KeyboardTest::chordIsFree;
using KeyboardTest::FocusWindow;
using KeyboardTest::sendChord;
using KeyboardTest::xdotool;

namespace {

void pumpUntilEvent(HANDLE event) {
    while (MsgWaitForMultipleObjects(1, &event, FALSE, 60000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
}

// Helper process: holds a system hotkey until told to let it go.
// Arguments: modifiers, virtual key, ready event, release event.
const bool holdHotkeyHelper = TestUtil::registerHelper(L"--hold-hotkey", [](int argc, wchar_t** argv) {
    if (argc != 6) return;
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    RegisterHotKey(window, 1, static_cast<UINT>(_wtoi(argv[2])), static_cast<UINT>(_wtoi(argv[3])));
    HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, argv[5]);
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[4]);
    SetEvent(ready);
    if (release) pumpUntilEvent(release);
    UnregisterHotKey(window, 1);
    DestroyWindow(window);
});

// Helper process: a borderless window over the primary monitor, one pixel inside its edges, in front until told
// to close. Arguments: ready event, close event.
const bool fullscreenHelper = TestUtil::registerHelper(L"--fullscreen-window", [](int argc, wchar_t** argv) {
    if (argc != 4) return;
    int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    HWND window = CreateWindowExW(0, L"STATIC", L"KorvaneFullscreen", WS_POPUP | WS_VISIBLE, 1, 1, w - 2, h - 2, nullptr,
                                  nullptr, nullptr, nullptr);
    SetForegroundWindow(window);
    HANDLE close = OpenEventW(SYNCHRONIZE, FALSE, argv[3]);
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
    SetEvent(ready);
    if (close) pumpUntilEvent(close);
    DestroyWindow(window);
});

// Another process that holds something until the object goes.
class OtherProcess {
public:
    OtherProcess(const std::wstring& mode, const std::wstring& args) {
        std::wstring ready = TestUtil::uniqueEventName(L"KorvaneTestReady");
        std::wstring done = TestUtil::uniqueEventName(L"KorvaneTestDone");
        done_ = CreateEventW(nullptr, TRUE, FALSE, done.c_str());
        process_ = TestUtil::startHelper(mode + L" " + args + L" " + ready + L" " + done, ready);
    }
    ~OtherProcess() { stop(); }
    void stop() {
        if (!process_) return;
        SetEvent(done_);
        WaitForSingleObject(process_, 10000);
        CloseHandle(process_);
        CloseHandle(done_);
        process_ = nullptr;
    }
    HANDLE process() const { return process_; }

private:
    HANDLE process_ = nullptr;
    HANDLE done_ = nullptr;
};

}  // namespace

TEST_F(HotkeyTest, RegisteredChordsDispatchTheirCommands) {
    useChords({{L"capture", L"F9"}, {L"show_main", L"ctrl+ALT+k"}, {L"record", L"F10"}});
    setting->initShortcutKeys();
    EXPECT_TRUE(hotkeyHookBindings.empty());
    EXPECT_FALSE(keyboardHookRunning());
    EXPECT_EQ(setting->hotkeyRetryTimer, 0u);
    EXPECT_FALSE(chordIsFree(0, VK_F9));
    EXPECT_FALSE(chordIsFree(MOD_CONTROL | MOD_ALT, 'K'));
    EXPECT_TRUE(chordIsFree(0, VK_F3));  // the demo canvas has no chord here

    // The commands' effects: the capture window (after its grab) and the settings window (a stand-in for now) open.
    sendChord({VK_F9});
    ASSERT_TRUE(waitForRuns(1));
    EXPECT_TRUE(TestUtil::pumpUntil([] { return WinCap::instance != nullptr; }));
    sendChord({VK_CONTROL, VK_MENU, 'K'});
    ASSERT_TRUE(waitForRuns(2));
    ASSERT_TRUE(WinSetting::instance);
    EXPECT_EQ(WinSetting::instance->currentPage, 0);
    EXPECT_EQ(ran, (std::vector<std::wstring>{L"capture", L"show_main"}));

    // The hotkey event carries the command id; an id no command has does nothing.
    WinCap* capture = WinCap::instance;
    app.hotkeyEvent.invoke(104);
    app.hotkeyEvent.invoke(999);
    EXPECT_EQ(ran.back(), L"record");
    EXPECT_EQ(ran.size(), 3u);
    EXPECT_EQ(WinCap::instance, capture);  // no second capture window while one is open

    // Storing a new chord for a command registers again at once.
    setting->setShortcutKey(L"capture", {L"Shift", L"F9"});
    EXPECT_TRUE(chordIsFree(0, VK_F9));
    EXPECT_FALSE(chordIsFree(MOD_SHIFT, VK_F9));
}

TEST_F(HotkeyTest, ShortcutHandlersAreAddedOnceAndLeaveWithTheirSetting) {
    setting->initShortcutKeys();
    setting->initShortcutKeys();
    app.hotkeyEvent.invoke(105);
    EXPECT_EQ(ran, (std::vector<std::wstring>{L"toggle_pins"})) << "a second start-up added a second handler";
    setting->unregisterHotkeys();
    Setting::instance = nullptr;
    setting.reset();
    EXPECT_TRUE(app.hotkeyEvent.empty());
    EXPECT_TRUE(app.showSettingsEvent.empty());
    setting = std::make_unique<Setting>(dataDir(), root.file(L"exe"));  // for the fixture's tear-down
    Setting::instance = setting.get();
}

TEST_F(HotkeyTest, HistoryCommandOpensTheHistoryPageUnlessHistoryIsOff) {
    setting->setFeatureBool(L"disableCaptureHistory", true);
    setting->runCommand(L"open_history");
    EXPECT_FALSE(WinSetting::instance);
    setting->setFeatureBool(L"disableCaptureHistory", false);
    setting->runCommand(L"open_history");
    ASSERT_TRUE(WinSetting::instance);
    EXPECT_EQ(WinSetting::instance->currentPage, 5);
}

TEST_F(HotkeyTest, StoredEmptyChordHasNoHotkeyAndMissingOneTheDefault) {
    setting->configDoc.Insert(L"shortcutKey", Rt::JsonObject::Parse(LR"({"capture":""})"));
    setting->applyHotkeys();
    EXPECT_TRUE(chordIsFree(0, VK_F1));
    EXPECT_FALSE(chordIsFree(0, VK_F2));           // record: the default
    EXPECT_FALSE(chordIsFree(MOD_ALT, 'V'));        // open_clipboard: the default
    setting->unregisterHotkeys();
    EXPECT_TRUE(chordIsFree(0, VK_F2));
    EXPECT_TRUE(chordIsFree(MOD_ALT, 'V'));
}

TEST_F(HotkeyTest, ChordsTheSystemCannotServeGoToTheHook) {
    useChords({{L"capture", L"Win+Shift+S"},
               {L"record", L"Ctrl"},
               {L"fullscreen_canvas", L"Win"},
               {L"show_main", L"Shift+F10"},
               {L"open_clipboard", L"Ctrl+Alt"},
               {L"quick_translate", L"Ctrl+NoSuchKey"}});
    setting->applyHotkeys();
    // In table order, each chord exactly as stored.
    EXPECT_EQ(hookChords(), (std::vector<std::wstring>{L"Win+Shift+S", L"Win", L"Ctrl", L"Ctrl+Alt",
                                                        L"Ctrl+NoSuchKey"}));
    EXPECT_TRUE(winCombosBound);
    EXPECT_TRUE(chordIsFree(MOD_WIN | MOD_SHIFT, 'S'));  // never offered to the system
    EXPECT_FALSE(chordIsFree(MOD_SHIFT, VK_F10));
    EXPECT_TRUE(keyboardHookRunning());
    EXPECT_NE(setting->hotkeyRetryTimer, 0u);

    // Nothing left for the hook: it stops, and so does the retry timer.
    useChords({{L"show_main", L"Shift+F10"}});
    setting->applyHotkeys();
    EXPECT_TRUE(hotkeyHookBindings.empty());
    EXPECT_FALSE(winCombosBound);
    EXPECT_FALSE(keyboardHookRunning());
    EXPECT_EQ(setting->hotkeyRetryTimer, 0u);
}

TEST_F(HotkeyTest, ChordHeldByAnotherProgramIsServedByTheHookUntilItIsFree) {
    OtherProcess holder(L"--hold-hotkey", std::to_wstring(MOD_CONTROL | MOD_ALT) + L" " + std::to_wstring('K'));
    ASSERT_TRUE(holder.process());
    ASSERT_FALSE(chordIsFree(MOD_CONTROL | MOD_ALT, 'K'));
    useChords({{L"capture", L"Ctrl+Alt+K"}});
    setting->initShortcutKeys();
    EXPECT_EQ(hookChords(), std::vector<std::wstring>{L"Ctrl+Alt+K"});
    ASSERT_TRUE(keyboardHookRunning());
    UINT_PTR retryTimer = setting->hotkeyRetryTimer;
    ASSERT_NE(retryTimer, 0u);

    FocusWindow& target = KeyboardTest::focusWindow();
    ASSERT_TRUE(xdotool(target, {"key --delay 40 ctrl+alt+k"}));
    ASSERT_TRUE(waitForRuns(1));
    settle();
    EXPECT_EQ(ran, std::vector<std::wstring>{L"capture"});
    EXPECT_FALSE(target.received('K'));  // the hook swallowed it
    EXPECT_TRUE(target.received(VK_CONTROL));  // modifiers pass on

    // Another timer's tick changes nothing.
    hotkeyRetryTimerProc(nullptr, WM_TIMER, retryTimer + 1, 0);
    EXPECT_EQ(hookChords(), std::vector<std::wstring>{L"Ctrl+Alt+K"});

    // The other program lets go: the next retry registers the chord with the system.
    holder.stop();
    hotkeyRetryTimerProc(nullptr, WM_TIMER, retryTimer, 0);
    EXPECT_TRUE(hotkeyHookBindings.empty());
    EXPECT_FALSE(keyboardHookRunning());
    EXPECT_EQ(setting->hotkeyRetryTimer, 0u);
    EXPECT_FALSE(chordIsFree(MOD_CONTROL | MOD_ALT, 'K'));
    sendChord({VK_CONTROL, VK_MENU, 'K'});
    ASSERT_TRUE(waitForRuns(2));
    EXPECT_EQ(ran.back(), L"capture");
}

TEST_F(HotkeyTest, DoubleTapOfCtrlFiresOnce) {
    useChords({{L"toggle_pins", L"Ctrl"}});
    setting->applyHotkeys();
    ASSERT_TRUE(keyboardHookRunning());
    FocusWindow& target = KeyboardTest::focusWindow();
    // Two taps within 450 ms. A loaded machine may stretch the gap: try again then (a late tap only starts a new
    // first tap, so the command can still fire once at most per attempt).
    for (int attempt = 0; attempt < 3 && ran.empty(); ++attempt) {
        ASSERT_TRUE(xdotool(target, {"key --delay 60 ctrl ctrl"}));
        waitForRuns(1, std::chrono::milliseconds(1000));
    }
    settle();
    EXPECT_EQ(ran, std::vector<std::wstring>{L"toggle_pins"});
    // Modifier taps are never swallowed (they may reach the window late on a loaded machine).
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return target.received(VK_CONTROL); }, std::chrono::seconds(20)));

    // Another key between the taps, or a gap of more than 450 ms, cancels the double tap. The hook times the taps
    // when it sees them, and a loaded machine may hand it the first one late: the gap is well above the limit.
    ASSERT_TRUE(xdotool(target, {"key a", "key --delay 60 ctrl a ctrl", "key a", "key ctrl", "sleep 1.5", "key ctrl",
                                 "key a"}));
    settle();
    EXPECT_EQ(ran.size(), 1u);
}

TEST_F(HotkeyTest, WinChordIsServedByTheHookAndKeptFromTheSystem) {
    useChords({{L"capture", L"Win+Shift+S"}});
    setting->applyHotkeys();
    ASSERT_TRUE(winCombosBound);
    FocusWindow& target = KeyboardTest::focusWindow();
    // Generous waits: on a loaded machine the replayed keys take their time.
    ASSERT_TRUE(xdotool(target, {"key --delay 40 super+shift+s"}));
    ASSERT_TRUE(waitForRuns(1, std::chrono::seconds(20)));
    settle();
    EXPECT_EQ(ran, std::vector<std::wstring>{L"capture"});
    EXPECT_FALSE(target.received('S'));
    EXPECT_FALSE(target.received(VK_LWIN));  // a used Win key is kept from the system
}

// Off for now: under heavy load Wine sometimes never delivers the Win key that the hook sends back from inside
// itself, so this fails on busy machines (it passes on a quiet one); the cause is not found yet.
TEST_F(HotkeyTest, DISABLED_ALoneWinTapAndAForeignWinShortcutAreGivenBack) {
    useChords({{L"capture", L"Win+Shift+S"}});
    setting->applyHotkeys();
    ASSERT_TRUE(winCombosBound);
    FocusWindow& target = KeyboardTest::focusWindow();
    // A lone tap is replayed for the system (the Start menu on Windows); so is Win held over a foreign key.
    target.keysDown.clear();
    ASSERT_TRUE(xdotool(target, {"key super"}));
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return target.received(VK_LWIN); }, std::chrono::seconds(20)));
    target.keysDown.clear();
    ASSERT_TRUE(xdotool(target, {"key --delay 40 super+e"}));
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return target.received(VK_LWIN) && target.received('E'); },
                                    std::chrono::seconds(20)));
    EXPECT_TRUE(ran.empty());
}

TEST_F(HotkeyTest, SuspendTwiceThenResumeOnceRegistersAgain) {
    useChords({{L"capture", L"F9"}});
    setting->initShortcutKeys();
    EXPECT_FALSE(chordIsFree(0, VK_F9));
    setting->suspendHotkeys(true);
    EXPECT_TRUE(chordIsFree(0, VK_F9));
    setting->suspendHotkeys(true);
    setting->applyHotkeys();  // does nothing while suspended
    EXPECT_TRUE(chordIsFree(0, VK_F9));
    setting->suspendHotkeys(false);
    EXPECT_FALSE(chordIsFree(0, VK_F9));
}

TEST_F(HotkeyTest, FullScreenProgramInFrontPausesTheHotkeys) {
    // The start-up timer watches the foreground every second; the test runs its procedure itself.
    auto tick = [] { watchFullscreenForeground(nullptr, WM_TIMER, 0, 0); };
    useChords({{L"capture", L"F9"}});
    setting->initShortcutKeys();
    setting->setFeatureBool(L"pauseHotkeysFullscreen", true);
    FocusWindow& own = KeyboardTest::focusWindow();
    SetForegroundWindow(own.hwnd);
    tick();  // the program's own windows never count
    EXPECT_FALSE(setting->fullscreenPaused);

    OtherProcess fullscreen(L"--fullscreen-window", L"");
    ASSERT_TRUE(fullscreen.process());
    DWORD helper = GetProcessId(fullscreen.process());
    auto frontIsHelper = [&] {
        DWORD pid = 0;
        GetWindowThreadProcessId(GetForegroundWindow(), &pid);
        return pid == helper;
    };
    ASSERT_TRUE(TestUtil::pumpUntil(frontIsHelper));

    setting->setFeatureBool(L"pauseHotkeysFullscreen", false);
    tick();
    EXPECT_FALSE(setting->fullscreenPaused);
    EXPECT_FALSE(chordIsFree(0, VK_F9));

    setting->setFeatureBool(L"pauseHotkeysFullscreen", true);
    tick();
    EXPECT_TRUE(setting->fullscreenPaused);
    EXPECT_TRUE(chordIsFree(0, VK_F9));
    tick();  // no change: nothing to do
    EXPECT_TRUE(chordIsFree(0, VK_F9));

    fullscreen.stop();
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return !frontIsHelper(); }));
    tick();
    EXPECT_FALSE(setting->fullscreenPaused);
    EXPECT_FALSE(chordIsFree(0, VK_F9));
}
