// Korvane.exe itself: the "quick_pin" chord pins the clipboard's colours as one card, shakes it on the second press,
// and pins a clipboard bitmap as an image centred in the work area.
#include <gtest/gtest.h>

#include <windows.h>

#include "Core/KeyboardTestSupport.h"
#include "Support/ProcessTestSupport.h"
#include "Support/ClipboardData.h"

using namespace ProcessTest;

namespace {
int windowsOfSize(const Desktop& desktop, DWORD pid, int w, int h) {
    int n = 0;
    for (const WindowInfo& info : desktop.windows(pid))
        if (info.cls == L"Nimb" && info.visible && info.rect.right - info.rect.left == w &&
            info.rect.bottom - info.rect.top == h)
            ++n;
    return n;
}
}  // namespace

TEST(ProgramQuickPin, ChordPinsTheClipboard) {
    Desktop& desktop = sharedDesktop();
    ASSERT_TRUE(desktop.ready()) << "no virtual desktop";
    ExeCopy copy(LR"({"common":{"autoStart":false,"runAsAdmin":false,"language":"en-US","languageAuto":false,)"
                 LR"("updateCheckFreq":3},"features":{"pinAutoFit":false},"shortcutKey":{"quick_pin":"Shift+F8"}})");
    ASSERT_TRUE(ClipboardData::put({{CF_UNICODETEXT, ClipboardData::wideBytes(L"#FF0000 rgb(0, 255, 0)")}}));
    Process korvane(copy.exe(), L"", desktop.name());
    ASSERT_TRUE(korvane.started());
    const std::wstring messageWindowTitle = L"Nimb_Zoz2av";
    ASSERT_TRUE(waitFor([&] { return desktop.find(korvane.pid(), L"Static", &messageWindowTitle).has_value(); }));
    auto press = [] { runInDesktop([] { KeyboardTest::sendChord({VK_SHIFT, VK_F8}); }); };

    // The hotkeys are registered while the tray is made: the chord once the program holds it.
    ASSERT_TRUE(waitForHotkeyTaken(MOD_SHIFT, VK_F8)) << "the program never registered Shift+F8";
    press();
    ASSERT_TRUE(waitFor([&] { return windowsOfSize(desktop, korvane.pid(), 350, 88) == 1; }, 60000))
        << "one 350x88 colour card";
    press();
    Sleep(1500);
    EXPECT_EQ(windowsOfSize(desktop, korvane.pid(), 350, 88), 1) << "the second press shakes the card";

    // An empty clipboard does nothing; a bitmap becomes an image pin.
    ASSERT_TRUE(ClipboardData::put({}));
    size_t before = desktop.windows(korvane.pid()).size();
    press();
    Sleep(1500);
    EXPECT_EQ(desktop.windows(korvane.pid()).size(), before);
    BITMAPINFOHEADER header{sizeof(BITMAPINFOHEADER), 64, 48, 1, 32, BI_RGB};
    std::string dib(reinterpret_cast<const char*>(&header), sizeof header);
    for (int i = 0; i < 64 * 48; ++i) dib += std::string("\x10\x80\xF0\xFF", 4);
    ASSERT_TRUE(ClipboardData::put({{CF_DIB, dib}}));
    press();
    EXPECT_TRUE(waitFor([&] { return windowsOfSize(desktop, korvane.pid(), 64, 48) == 1; }, 10000)) << "image pin";

    auto instance = desktop.find(korvane.pid(), L"KorvaneInstance");
    ASSERT_TRUE(instance);
    desktop.post(instance->hwnd, 0x800C);
    EXPECT_EQ(korvane.waitExit(30000), std::optional<DWORD>(0));
}
