// Korvane.exe itself answers its global hotkeys: a key pressed in its desktop opens the window of the command.
#include <gtest/gtest.h>

#include <windows.h>

#include "Core/SingleInstance.h"
#include "KeyboardTestSupport.h"
#include "Support/ProcessTestSupport.h"

using namespace ProcessTest;

TEST(ProgramHotkeys, PressedChordOpensTheCaptureWindow) {
    Desktop& desktop = sharedDesktop();
    ASSERT_TRUE(desktop.ready()) << "no virtual desktop";
    ASSERT_TRUE(findOtherInstanceProcesses().empty()) << "a Korvane process already runs in this Wine session";
    ExeCopy copy(LR"({"common":{"autoStart":false,"runAsAdmin":false,"language":"en-US","languageAuto":false,)"
                 LR"("updateCheckFreq":3},"shortcutKey":{"capture":"Shift+F9"}})");
    Process korvane(copy.exe(), L"", desktop.name());
    ASSERT_TRUE(korvane.started());
    const std::wstring messageWindowTitle = L"Nimb_Zoz2av", captureTitle = L"Korvane 墨川";
    ASSERT_TRUE(waitFor([&] { return desktop.find(korvane.pid(), L"Static", &messageWindowTitle).has_value(); }));

    // The hotkeys are registered while the tray is made: press until the capture window shows.
    std::optional<WindowInfo> capture;
    for (int attempt = 0; attempt < 30 && !capture; ++attempt) {
        runInDesktop([] { KeyboardTest::sendChord({VK_SHIFT, VK_F9}); });
        waitFor([&] { return (capture = desktop.find(korvane.pid(), L"Nimb", &captureTitle)).has_value(); }, 1000);
    }
    EXPECT_TRUE(capture) << "no capture window after the hotkey";

    auto instance = desktop.find(korvane.pid(), L"KorvaneInstance");
    ASSERT_TRUE(instance);
    desktop.post(instance->hwnd, 0x800C);  // a newer version asks it to quit
    EXPECT_EQ(korvane.waitExit(30000), std::optional<DWORD>(0));
}
