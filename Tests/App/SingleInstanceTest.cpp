// The single-instance policy: which running processes count as this program, what a start does about them, and
// the instance window's commands. (Whole starts of Korvane.exe against each other are in ProgramTest.)
#include <gtest/gtest.h>

#include <windows.h>

#include "App/App.h"
#include "Core/SingleInstance.h"
#include "Setting/WinSetting.h"
#include "Support/ProcessTestSupport.h"
#include "Core/SettingFixture.h"

using namespace ProcessTest;

TEST(SingleInstance, ProductNamesAndEditions) {
    struct Case {
        const wchar_t* name;
        bool product, mirn;
    } cases[] = {
        {L"Korvane.exe", true, false},        {L"KORVANE.EXE", true, false},
        {L"KorvaneMirn.exe", true, true},     {L"korvane-setup.exe", true, false},
        {L"korvane.exe.bak", false, false},   {L"MyKorvane.exe", false, false},
        {L"korvane", false, false},           {L"TestsCore.exe", false, false},
    };
    for (auto& c : cases) {
        EXPECT_EQ(isProductExeName(c.name), c.product) << c.name;
        EXPECT_EQ(isMirnExeName(c.name), c.mirn) << c.name;
    }
    EXPECT_EQ(instanceIdentity(false), L"Korvane");
    EXPECT_EQ(instanceIdentity(true), L"Korvane.Mirn");
}

TEST(SingleInstance, ARunningCopyIsRecognisedByNameAndVersionResource) {
    ExeCopy mirn(L"", L"KorvaneMirn.exe");
    EXPECT_TRUE(isProgramImage(mirn.exe()));
    EXPECT_EQ(fileVersion(mirn.exe()), 0x0001000000000000ull);  // 1.0.0.0

    // An installer or updater named like the program is not the program.
    ExeCopy setup(L"", L"korvane-setup.exe");
    ASSERT_TRUE(renameInVersionResource(setup.exe(), L"Korvane.exe", L"KSetup1.exe"));
    EXPECT_FALSE(isProgramImage(setup.exe()));
    // Nor is another program carrying the same resources.
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    EXPECT_FALSE(isProgramImage(self));

    ASSERT_TRUE(setFileVersion(mirn.exe(), 0x00000009, 0x00020003));
    EXPECT_EQ(fileVersion(mirn.exe()), 0x0000000900020003ull);
    EXPECT_EQ(fileVersion(mirn.folder() + L"\\missing.exe"), 0u);
}

TEST(SingleInstance, StartHandsOverToTheNewestSameOrNewerVersionElseTakesOver) {
    auto info = [](uint64_t version, bool large = false) {
        InstanceInfo i;
        i.version = version;
        i.largeWindow = large;
        return i;
    };
    struct Case {
        std::vector<InstanceInfo> running;
        TakeOverPlan::Kind kind;
        size_t target;
        bool ask;
    } cases[] = {
        {{}, TakeOverPlan::Start, 0, false},
        {{info(5)}, TakeOverPlan::HandOver, 0, false},          // the same version
        {{info(3), info(7)}, TakeOverPlan::HandOver, 1, false},  // a newer one runs: it gets the start
        {{info(7), info(7)}, TakeOverPlan::HandOver, 0, false},  // the first among equals
        {{info(4)}, TakeOverPlan::TakeOver, 0, false},           // an older one only in the tray: no question
        {{info(4, true)}, TakeOverPlan::TakeOver, 0, true},      // an older one showing a large window: ask
        {{info(2, true), info(4)}, TakeOverPlan::TakeOver, 1, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        TakeOverPlan plan = planTakeOver(5, cases[i].running);
        EXPECT_EQ(plan.kind, cases[i].kind) << "case " << i;
        EXPECT_EQ(plan.target, cases[i].target) << "case " << i;
        EXPECT_EQ(plan.ask, cases[i].ask) << "case " << i;
    }
}

TEST(SingleInstance, InstanceWindowRunsTheCommandsOfOtherStarts) {
    runInDesktop([] {
        App* previousApp = App::current();
        App::instance = nullptr;
        ASSERT_TRUE(createApp());
        TestUtil::TempDir data, exe;
        Setting setting(data.path(), exe.path());
        Setting* previousSetting = Setting::instance;
        Setting::instance = &setting;

        ASSERT_TRUE(ensureInstanceWindow(L"Korvane.InstanceTest"));
        HWND window = instanceWindow;
        EXPECT_TRUE(ensureInstanceWindow(L"Korvane.InstanceTest"));
        EXPECT_EQ(instanceWindow, window);
        InstanceInfo info;
        info.instanceWindow = window;
        EXPECT_EQ(info.window(), window);

        // A full edition starting and ending: the hotkeys are suspended and resumed.
        SendMessageW(window, kInstanceSuspendHotkeys, 0, 0);
        EXPECT_TRUE(setting.hotkeysSuspended);
        SendMessageW(window, kInstanceResumeHotkeys, 0, 0);
        EXPECT_FALSE(setting.hotkeysSuspended);

        // A later start: the settings open on their first page.
        SendMessageW(window, kInstanceShowSettings, 0, 0);
        ASSERT_TRUE(WinSetting::instance);
        EXPECT_EQ(WinSetting::instance->currentPage, 0);
        EXPECT_TRUE(IsWindowVisible(WinSetting::instance->hwnd));
        delete WinSetting::instance;
        WinSetting::instance = nullptr;

        // A newer version: quit through the exit event and the quit message.
        int exits = 0;
        App::instance->exitEvent.add([&] { ++exits; });
        SendMessageW(window, kInstanceQuit, 0, 0);
        EXPECT_EQ(exits, 1);
        MSG msg;
        EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));

        DestroyWindow(window);
        EXPECT_EQ(instanceWindow, nullptr);
        Setting::instance = previousSetting;
        App::destroy(App::instance);
        App::instance = previousApp;
    });
}
