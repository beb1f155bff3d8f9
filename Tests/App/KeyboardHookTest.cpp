// The keyboard hook service driven by real key events: which entry a chord fires, what is swallowed, key-capture
// mode, and the end of the hook thread.
#include "HotkeyFixture.h"

#include <tlhelp32.h>

#include <algorithm>
#include <set>

using KeyboardTest::FocusWindow;
using KeyboardTest::xdotool;

namespace {

std::set<DWORD> ownThreads() {
    std::set<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{sizeof entry};
    for (BOOL ok = Thread32First(snapshot, &entry); ok; ok = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ids.insert(entry.th32ThreadID);
    CloseHandle(snapshot);
    return ids;
}

// Helper process: runs the hook with a binding and ends by returning from main while the hook thread still runs.
// Argument: ready event.
const bool hookAtExitHelper = TestUtil::registerHelper(L"--hook-at-exit", [](int argc, wchar_t** argv) {
    if (argc != 3) return;
    commandHookBindings = {{L"F9", [] {}}};
    rebuildKeyboardHook();
    if (!keyboardHookRunning()) ExitProcess(2);
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
    SetEvent(ready);
});

}  // namespace

class KeyboardHookTest : public HotkeyTest {
protected:
    std::vector<std::wstring> fired;
    HookBinding binding(const std::wstring& chord, const std::wstring& name) {
        return {chord, [this, name] { fired.push_back(name); }};
    }
    bool waitForFired(size_t count) {
        return TestUtil::pumpUntil([&] { return fired.size() >= count; });
    }
};

TEST_F(KeyboardHookTest, UnusableChordsGetNoEntry) {
    commandHookBindings = {binding(L"", L"empty"), binding(L"NoSuchKey+Other", L"unknown")};
    rebuildKeyboardHook();
    EXPECT_FALSE(keyboardHookRunning());  // an empty table leaves the service stopped
    commandHookBindings.push_back(binding(L"Ctrl+F9", L"ctrl-f9"));
    rebuildKeyboardHook();
    EXPECT_TRUE(keyboardHookRunning());
    commandHookBindings.clear();
    rebuildKeyboardHook();
    EXPECT_FALSE(keyboardHookRunning());
}

TEST_F(KeyboardHookTest, FirstFittingEntryFiresAndItsKeyIsSwallowed) {
    // Command keys come first in the table, then the hotkeys.
    commandHookBindings = {binding(L"Ctrl+F9", L"ctrl-f9")};
    hotkeyHookBindings = {binding(L"F9", L"f9"), binding(L"F10", L"f10")};
    rebuildKeyboardHook();
    ASSERT_TRUE(keyboardHookRunning());
    FocusWindow& target = KeyboardTest::focusWindow();
    ASSERT_TRUE(xdotool(target, {"key --delay 40 ctrl+F9", "key F9", "key shift+F10", "key F11"}));
    ASSERT_TRUE(waitForFired(3));
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return target.received(VK_F11); }));
    settle();
    // F10 also fires with Shift held: extra modifiers do not prevent a match.
    EXPECT_EQ(fired, (std::vector<std::wstring>{L"ctrl-f9", L"f9", L"f10"}));
    EXPECT_FALSE(target.received(VK_F9));
    EXPECT_FALSE(target.received(VK_F10));
    EXPECT_TRUE(target.received(VK_SHIFT));
}

TEST_F(KeyboardHookTest, HeldChordFiresOnceAndItsRepeatsAndReleaseAreSwallowed) {
    hotkeyHookBindings = {binding(L"F9", L"f9")};
    rebuildKeyboardHook();
    FocusWindow& target = KeyboardTest::focusWindow();
    // The X server repeats a held key: F10 shows that the repeats arrive, F9 that they do not fire again.
    ASSERT_TRUE(xdotool(target, {"keydown F10", "sleep 0.8", "keyup F10", "keydown F9", "sleep 0.8", "keyup F9",
                                 "key F11"}));
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return target.received(VK_F11); }));
    settle();
    EXPECT_GT(std::count(target.keysDown.begin(), target.keysDown.end(), unsigned(VK_F10)), 1);
    EXPECT_EQ(fired, std::vector<std::wstring>{L"f9"});
    EXPECT_FALSE(target.received(VK_F9));
    EXPECT_EQ(std::count(target.keysUp.begin(), target.keysUp.end(), unsigned(VK_F9)), 0);
    EXPECT_EQ(std::count(target.keysUp.begin(), target.keysUp.end(), unsigned(VK_F10)), 1);
}

// The hook takes the letter of an Alt chord from the window in front, which would then see Alt go down and up
// with nothing between (and open its menu bar): a key that means nothing arrives there before the Alt release.
TEST_F(KeyboardHookTest, AltChordLeavesTheMaskKeyBeforeTheAltRelease) {
    hotkeyHookBindings = {binding(L"Alt+F9", L"alt-f9")};
    rebuildKeyboardHook();
    FocusWindow& target = KeyboardTest::focusWindow();
    ASSERT_TRUE(xdotool(target, {"keydown alt", "key F9", "keyup alt", "key F11"}));
    ASSERT_TRUE(waitForFired(1));
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return target.received(VK_F11); }));
    settle();
    EXPECT_FALSE(target.received(VK_F9));
    const auto& log = target.keyLog;
    auto at = [&](unsigned vk, bool up) { return std::find(log.begin(), log.end(), std::pair{vk, up}) - log.begin(); };
    EXPECT_LT(at(VK_MENU, false), at(kMenuMaskKey, false));
    EXPECT_LT(at(kMenuMaskKey, true), at(VK_MENU, true));
    EXPECT_LT(at(VK_MENU, true), std::ptrdiff_t(log.size()));
}

// A registered chord reaches the program later than the hook would: when Alt is already up by then, the window in
// front has had its lone Alt press, and an Alt tap around the mask key takes its menu bar away again.
TEST_F(KeyboardHookTest, MenuMaskWrapsItselfInAnAltTapOnceAltIsUp) {
    FocusWindow& target = KeyboardTest::focusWindow();
    ASSERT_TRUE(xdotool(target, {"key F11"}));
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return target.received(VK_F11); }));
    target.keyLog.clear();
    keepForegroundOutOfMenuMode();
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return target.keyLog.size() >= 4; }));
    settle();
    EXPECT_EQ(target.keyLog, (std::vector<std::pair<unsigned, bool>>{
                                 {VK_MENU, false}, {kMenuMaskKey, false}, {kMenuMaskKey, true}, {VK_MENU, true}}));
}

TEST_F(KeyboardHookTest, ActionMayRebuildTheHook) {
    // The action replaces the table it came from; the next press fires the new entry.
    hotkeyHookBindings = {{L"F9", [this] {
                               fired.push_back(L"first");
                               hotkeyHookBindings = {binding(L"F9", L"second")};
                               rebuildKeyboardHook();
                           }}};
    rebuildKeyboardHook();
    FocusWindow& target = KeyboardTest::focusWindow();
    ASSERT_TRUE(xdotool(target, {"key F9"}));
    ASSERT_TRUE(waitForFired(1));
    ASSERT_TRUE(xdotool(target, {"key F9"}));
    ASSERT_TRUE(waitForFired(2));
    EXPECT_EQ(fired, (std::vector<std::wstring>{L"first", L"second"}));
    EXPECT_FALSE(target.received(VK_F9));
}

TEST_F(KeyboardHookTest, KeyCaptureModeTakesEveryKey) {
    struct Key {
        unsigned vk;
        bool up;
        unsigned mods;
        bool operator==(const Key&) const = default;
    };
    std::vector<Key> keys;
    ASSERT_TRUE(beginHookKeyCapture([&](unsigned vk, bool up, unsigned mods) { keys.push_back({vk, up, mods}); }));
    EXPECT_TRUE(keyboardHookRunning());
    FocusWindow& target = KeyboardTest::focusWindow();
    ASSERT_TRUE(xdotool(target, {"key Escape", "keydown ctrl", "keydown shift", "key a", "keyup shift", "keyup ctrl"}));
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return keys.size() >= 8; }));
    settle();
    // Left and right modifier keys arrive as the generic ones, with the modifiers held after the event.
    std::vector<Key> expected = {{VK_ESCAPE, false, 0},       {VK_ESCAPE, true, 0},
                                 {VK_CONTROL, false, 2},      {VK_SHIFT, false, 6},
                                 {'A', false, 6},             {'A', true, 6},
                                 {VK_SHIFT, true, 2},         {VK_CONTROL, true, 0}};
    ASSERT_EQ(keys.size(), expected.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].vk, expected[i].vk) << i;
        EXPECT_EQ(keys[i].up, expected[i].up) << i;
        EXPECT_EQ(keys[i].mods, expected[i].mods) << i;
    }
    EXPECT_TRUE(target.keysDown.empty());  // no other window saw any of them

    // Leaving the mode with no table stops the hook; keys reach the window again.
    endHookKeyCapture();
    EXPECT_FALSE(keyboardHookRunning());
    ASSERT_TRUE(xdotool(target, {"key a"}));
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return target.received('A'); }));
    EXPECT_EQ(keys.size(), expected.size());
}

TEST_F(KeyboardHookTest, StoppingEndsTheHookThread) {
    std::set<DWORD> before = ownThreads();
    commandHookBindings = {binding(L"F9", L"f9")};
    rebuildKeyboardHook();
    ASSERT_TRUE(keyboardHookRunning());
    std::vector<HANDLE> started;
    for (DWORD id : ownThreads())
        if (!before.count(id))
            if (HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, id)) started.push_back(thread);
    ASSERT_FALSE(started.empty());
    stopKeyboardHook();
    EXPECT_FALSE(keyboardHookRunning());
    // stopKeyboardHook has waited for the thread: every thread the hook started has ended by now.
    for (HANDLE thread : started) {
        EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
        CloseHandle(thread);
    }
}

TEST_F(KeyboardHookTest, ProgramEndsCleanlyWhileTheHookRuns) {
    std::wstring ready = TestUtil::uniqueEventName(L"KorvaneTestReady");
    HANDLE helper = TestUtil::startHelper(L"--hook-at-exit " + ready, ready);
    ASSERT_TRUE(helper);
    EXPECT_EQ(WaitForSingleObject(helper, 15000), WAIT_OBJECT_0);
    DWORD code = 99;
    GetExitCodeProcess(helper, &code);
    CloseHandle(helper);
    EXPECT_EQ(code, 0u);
}
