// The application object: the argument map, the relaunch parameters and its hidden message window.
#include <gtest/gtest.h>

#include <windows.h>

#include "App/App.h"

namespace {

using ArgMap = std::unordered_map<std::wstring, std::wstring>;

// An App of its own for the test (the dispatcher queue of this thread), the previous one put back afterwards.
class AppTest : public testing::Test {
protected:
    // Initialized when the fixture is constructed, before SetUp clears App::instance, so it still
    // sees the app that TearDown has to put back.
    App* previous = App::current();
    void SetUp() override {
        // Cleared first, so that createApp finds no older app to replace and the previous one is
        // kept out of the test.
        App::instance = nullptr;
        ASSERT_TRUE(createApp());
    }
    void TearDown() override {
        App::destroy(App::instance);
        App::instance = previous;
    }
};

}  // namespace

// The program name is dropped and an argument without an equals sign gets the value "true". Only
// the first equals sign splits, so --out=a=b gives "a=b", while --e= gives an empty value and not
// "true".
TEST(CommandLine, ArgumentsMapByTheirFirstEqualsSign) {
    struct Case {
        const wchar_t* commandLine;
        ArgMap expected;
    } cases[] = {
        {L"Korvane.exe", {}},
        {L"Korvane.exe --enter=edit --auto-quit", {{L"--enter", L"edit"}, {L"--auto-quit", L"true"}}},
        {L"Korvane.exe --out=a=b", {{L"--out", L"a=b"}}},
        {L"Korvane.exe --k --k=v", {{L"--k", L"v"}}},     // a later value overwrites
        {L"Korvane.exe --k=v --k", {{L"--k", L"v"}}},     // a bare repeat keeps the value
        {L"Korvane.exe --e= x", {{L"--e", L""}, {L"x", L"true"}}},
        {L"\"C:\\a b\\Korvane.exe\" \"--out=C:\\a b\\c.png\"", {{L"--out", L"C:\\a b\\c.png"}}},
    };
    for (auto& c : cases) EXPECT_EQ(parseCommandLineArgs(c.commandLine), c.expected) << c.commandLine;
}

TEST_F(AppTest, CreateAppMakesTheQueueAndReplacesAnOlderApp) {
    App* first = App::current();
    EXPECT_TRUE(first->dispatcherQueue);
    EXPECT_NE(first->taskbarCreatedMessage, 0u);
    EXPECT_EQ(first->appUserModelId, L"Nimb_Zoz2av");
    App* second = createApp();
    EXPECT_EQ(App::instance, second);
    EXPECT_NE(second, first);
}

TEST_F(AppTest, RestartArgumentsKeepTheArgumentsButElevatedAndWaitPid) {
    // The new process is told to wait for this one, so the tail carries the current process id.
    // The stored --wait-pid of 77 belongs to an earlier start and must not be passed on.
    const std::wstring tail = L" --wait-pid=" + std::to_wstring(GetCurrentProcessId());
    // The map has no fixed order, so just one argument that survives is used and the result can be
    // compared as a whole string. The stored --elevated is dropped too: only the parameter decides
    // about it.
    App::instance->args = {{L"--enter", L"edit"}, {L"--elevated", L"true"}, {L"--wait-pid", L"77"}};
    EXPECT_EQ(buildRestartArgs(false), L" --enter=edit" + tail);
    EXPECT_EQ(buildRestartArgs(true), L" --enter=edit --elevated" + tail);
    App::instance->args = {{L"--auto-start", L"true"}};
    EXPECT_EQ(buildRestartArgs(false), L" --auto-start" + tail);

    App* app = App::current();
    // Without an app there are no arguments to keep, but the elevation flag and the process id are
    // still written.
    App::instance = nullptr;
    EXPECT_EQ(buildRestartArgs(true), L" --elevated" + tail);
    App::instance = app;
}

TEST_F(AppTest, RestartArgumentsWithBlanksAndQuotesReachTheNewProcessUnchanged) {
    ArgMap args = {{L"--enter", L"edit"},
                   {L"--out", L"C:\\a b\\"},
                   {L"--title", L"say \"hi\""},
                   {L"--odd", L"x\\\"y"},
                   {L"a b", L"true"}};
    App::instance->args = args;
    std::wstring built = buildRestartArgs(false);
    EXPECT_NE(built.find(L" --enter=edit "), std::wstring::npos) << built;  // plain values stay unquoted
    ArgMap back = parseCommandLineArgs((L"Korvane.exe" + built).c_str());
    // Added by buildRestartArgs and not part of the input, so it is taken out before the maps are
    // compared.
    back.erase(L"--wait-pid");
    EXPECT_EQ(back, args) << built;
}

TEST_F(AppTest, MessageWindowTurnsMessagesIntoEvents) {
    App* app = App::current();
    app->ensureMessageWindow();
    HWND window = app->messageWindow;
    ASSERT_TRUE(window);
    // A second call must keep the existing window, since its handle may already be in use.
    app->ensureMessageWindow();
    EXPECT_EQ(app->messageWindow, window);
    wchar_t title[64] = {};
    GetWindowTextW(window, title, 64);
    EXPECT_STREQ(title, L"Nimb_Zoz2av");

    int settings = 0;
    std::vector<unsigned> hotkeys;
    std::vector<std::pair<bool, bool>> mouse;
    app->showSettingsEvent.add([&] { ++settings; });
    app->hotkeyEvent.add([&](unsigned id) { hotkeys.push_back(id); });
    app->trayMouseEvent.add([&](bool pressed, bool right) { mouse.push_back({pressed, right}); });

    SendMessageW(window, 0x8001, 0, 0);
    // The event gets the id without the 0x8000 offset, so 0x8000 + 106 arrives as 106.
    SendMessageW(window, WM_HOTKEY, 0x8000 + 106, 0);
    // The tray callback message is the tray's only once a tray exists.
    SendMessageW(window, kTrayCallbackMessage, 0, WM_RBUTTONUP);
    EXPECT_TRUE(mouse.empty());
    app->trayCallbackMessage = kTrayCallbackMessage;
    for (UINT m : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_MOUSEMOVE})
        SendMessageW(window, kTrayCallbackMessage, 0, m);

    EXPECT_EQ(settings, 1);
    EXPECT_EQ(hotkeys, std::vector<unsigned>{106});
    // Pairs of pressed and right button, in the order sent. The mouse move adds none, so five
    // messages give four entries.
    std::vector<std::pair<bool, bool>> expected = {{true, false}, {false, false}, {true, true}, {false, true}};
    EXPECT_EQ(mouse, expected);
}

// The result depends on the account that runs the tests; under the built-in Administrator this
// fails.
TEST(Elevation, TheTestAccountIsNotTheBuiltinAdministrator) {
    EXPECT_FALSE(isBuiltinAdministrator());
}
