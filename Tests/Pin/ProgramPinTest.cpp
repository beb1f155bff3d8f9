// Korvane.exe itself: the "restore_pin" chord reopens closed pins of the pin history, newest first.
#include <gtest/gtest.h>

#include <windows.h>

#include <optional>

#include "Core/KeyboardTestSupport.h"
#include "Support/ProcessTestSupport.h"
#include "Core/ImageFile.h"
#include "Nimb/Files.h"

using namespace ProcessTest;

namespace {
// The text as UTF-16 with its byte-order mark.
std::string utf16(const std::wstring& text) {
    std::string bytes = "\xFF\xFE";
    for (wchar_t c : text) {
        bytes += char(c & 0xFF);
        bytes += char(c >> 8);
    }
    return bytes;
}

std::wstring jsonPath(const std::wstring& path) {
    std::wstring out;
    for (wchar_t c : path) out += c == L'\\' ? std::wstring(L"\\\\") : std::wstring(1, c);
    return out;
}

// The visible pin windows of the process with that client size.
int pinsOfSize(const Desktop& desktop, DWORD pid, int w, int h) {
    int n = 0;
    for (const WindowInfo& info : desktop.windows(pid))
        if (info.cls == L"Nimb" && info.visible && info.rect.right - info.rect.left == w &&
            info.rect.bottom - info.rect.top == h)
            ++n;
    return n;
}

std::optional<WindowInfo> pinWindow(const Desktop& desktop, DWORD pid, int w, int h) {
    for (const WindowInfo& info : desktop.windows(pid))
        if (info.cls == L"Nimb" && info.visible && info.rect.right - info.rect.left == w &&
            info.rect.bottom - info.rect.top == h)
            return info;
    return std::nullopt;
}

bool isShown(const Desktop& desktop, DWORD pid, HWND window) {
    for (const WindowInfo& info : desktop.windows(pid))
        if (info.hwnd == window && info.visible) return true;
    return false;
}

void quit(Process& korvane) {
    Desktop& desktop = sharedDesktop();
    auto instance = desktop.find(korvane.pid(), L"KorvaneInstance");
    ASSERT_TRUE(instance);
    desktop.post(instance->hwnd, 0x800C);
    EXPECT_EQ(korvane.waitExit(30000), std::optional<DWORD>(0));
}

// Pins A and B in the history (B newer): the restore chord opens B, then A, then nothing; with closeB, B closed by
// its close circle comes back at the next press.
void restoreChordFlow(bool closeB) {
    Desktop& desktop = sharedDesktop();
    ASSERT_TRUE(desktop.ready()) << "no virtual desktop";
    ExeCopy copy(LR"({"common":{"autoStart":false,"runAsAdmin":false,"language":"en-US","languageAuto":false,)"
                 LR"("updateCheckFreq":3},"features":{"pinAutoFit":false},"shortcutKey":{"restore_pin":"Shift+F7"}})");
    std::wstring a = copy.folder() + L"\\a.png", b = copy.folder() + L"\\b.png";
    std::vector<uint8_t> pa(120 * 80 * 4, 0xA0), pb(140 * 90 * 4, 0x50);
    ASSERT_TRUE(saveImageFile(a, 120, 80, pa.data(), 0) && saveImageFile(b, 140, 90, pb.data(), 0));
    std::wstring local = L"{\"history\":{\"items\":[" L"{\"id\":\"p2000-2\",\"filePath\":\"" + jsonPath(b) +
                         L"\",\"source\":\"pin\",\"width\":140,\"height\":90,\"createdAt\":2000}," +
                         L"{\"id\":\"p1000-1\",\"filePath\":\"" + jsonPath(a) +
                         L"\",\"source\":\"pin\",\"width\":120,\"height\":80,\"createdAt\":1000}]}}";
    // The program keeps its history in the user's data folder; what was there is put back afterwards.
    struct Restore {
        std::wstring path = roamingDataDir() + L"\\local.json";
        std::string saved = TestUtil::readFileBytes(path);
        ~Restore() {
            if (saved.empty()) DeleteFileW(path.c_str());
            else TestUtil::writeFileBytes(path, saved);
        }
    } restore;
    CreateDirectoryW(roamingDataDir().c_str(), nullptr);  // a fresh prefix has no data folder yet
    TestUtil::writeFileBytes(restore.path, utf16(local));
    ASSERT_EQ(TestUtil::readFileBytes(restore.path), utf16(local));

    Process korvane(copy.exe(), L"", desktop.name());
    ASSERT_TRUE(korvane.started());
    const std::wstring messageWindowTitle = L"Nimb_Zoz2av";
    ASSERT_TRUE(waitFor([&] { return desktop.find(korvane.pid(), L"Static", &messageWindowTitle).has_value(); }));
    auto press = [] { runInDesktop([] { KeyboardTest::sendChord({VK_SHIFT, VK_F7}); }); };
    auto shown = [&](int w, int h) { return pinsOfSize(desktop, korvane.pid(), w, h) == 1; };

    // The hotkeys are registered while the tray is made: the chord is pressed once the program holds it, so that
    // no press goes astray and each one stands for one restore.
    ASSERT_TRUE(waitForHotkeyTaken(MOD_SHIFT, VK_F7)) << "the chord was never registered";
    press();
    ASSERT_TRUE(waitFor([&] { return shown(140, 90); }, 60000)) << "B (newer) comes first";
    EXPECT_EQ(pinsOfSize(desktop, korvane.pid(), 120, 80), 0);
    press();
    EXPECT_TRUE(waitFor([&] { return shown(120, 80); }, 60000)) << "then A";
    press();
    waitFor([] { return false; }, 3000);
    EXPECT_EQ(pinsOfSize(desktop, korvane.pid(), 140, 90), 1) << "then nothing";
    EXPECT_EQ(pinsOfSize(desktop, korvane.pid(), 120, 80), 1);
    if (!closeB) return quit(korvane);

    // B closed by its close circle comes back at the next press. Both pins are centred and A, the newer, lies over
    // B's close circle: A moves to the work area's corner first. The circles show while the pointer is over the pin:
    // the pointer moves onto it and clicks until the pin has gone.
    std::optional<WindowInfo> pinA = pinWindow(desktop, korvane.pid(), 120, 80);
    std::optional<WindowInfo> pinB = pinWindow(desktop, korvane.pid(), 140, 90);
    ASSERT_TRUE(pinA && pinB);
    desktop.inside([&] { SetWindowPos(pinA->hwnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE); });
    ASSERT_TRUE(waitFor([&] {
        for (const WindowInfo& info : desktop.windows(korvane.pid()))
            if (info.hwnd == pinA->hwnd) return info.rect.left == 0 && info.rect.top == 0;
        return false;
    }));
    int cx = pinB->rect.right - 42 + 16, cy = pinB->rect.top + 26;
    bool closed = false;
    for (int attempt = 0; attempt < 10 && !closed; ++attempt) {
        desktop.moveMouse(cx - 3, cy - 3);
        waitFor([] { return false; }, 300);
        desktop.moveMouse(cx, cy);
        waitFor([] { return false; }, 300);
        desktop.click(cx, cy, 1);
        closed = waitFor([&] { return !isShown(desktop, korvane.pid(), pinB->hwnd); }, 15000);
    }
    ASSERT_TRUE(closed) << "closed";
    // The pointer leaves the pins first, as a chord sent over the clipboard panel was seen lost under Wine.
    desktop.moveMouse(10, 10);
    waitFor([] { return false; }, 500);
    press();
    EXPECT_TRUE(waitFor([&] { return shown(140, 90); }, 60000)) << "B is back";
    quit(korvane);
}

}  // namespace

TEST(ProgramPins, RestoreChordReopensClosedPinsNewestFirst) { restoreChordFlow(false); }

TEST(ProgramPins, PinClosedByItsCircleComesBackAtTheNextPress) { restoreChordFlow(true); }
