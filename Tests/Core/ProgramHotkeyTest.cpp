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

    // The hotkeys are registered while the tray is made: the chord once the program holds it.
    ASSERT_TRUE(waitForHotkeyTaken(MOD_SHIFT, VK_F9)) << "the program never registered Shift+F9";
    runInDesktop([] { KeyboardTest::sendChord({VK_SHIFT, VK_F9}); });
    std::optional<WindowInfo> capture;
    EXPECT_TRUE(waitFor([&] { return (capture = desktop.find(korvane.pid(), L"Nimb", &captureTitle)).has_value(); },
                        60000))
        << "no capture window after the hotkey";

    auto instance = desktop.find(korvane.pid(), L"KorvaneInstance");
    ASSERT_TRUE(instance);
    desktop.post(instance->hwnd, 0x800C);  // a newer version asks it to quit
    EXPECT_EQ(korvane.waitExit(30000), std::optional<DWORD>(0));
}
