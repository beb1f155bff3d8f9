// Korvane.exe itself opens the clipboard panel with Alt+V beside the cursor, leaves the window in front as it was
// and closes the panel with the same chord; at 144 DPI the panel is half as large again.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <optional>

#include "Core/KeyboardTestSupport.h"
#include "Support/ProcessTestSupport.h"
#include "Core/SingleInstance.h"

using namespace ProcessTest;

namespace {

const wchar_t kPanelTitle[] = L"Korvane 剪切板";

HWND foreground(const Desktop& desktop) {
    HWND front = nullptr;
    desktop.inside([&] { front = GetForegroundWindow(); });
    return front;
}

MONITORINFO screenInfo(const Desktop& desktop) {
    MONITORINFO info{sizeof(info)};
    desktop.inside([&] { GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info); });
    return info;
}

std::optional<RECT> panelRect(const Desktop& desktop, DWORD pid) {
    for (const WindowInfo& info : desktop.windows(pid))
        if (info.title == kPanelTitle && info.visible) return info.rect;
    return std::nullopt;
}

bool pointerAt(const Desktop& desktop, int x, int y) {
    return waitFor([&] {
        desktop.moveMouse(x, y);
        POINT p{};
        desktop.inside([&] { GetCursorPos(&p); });
        return p.x == x && p.y == y;
    }, 30000);
}

void pressAltV() { runInDesktop([] { KeyboardTest::sendChord({VK_MENU, 'V'}); }); }

// The system DPI of the programs started from now on in this Wine session; the old value comes back at the end.
class SystemDpi {
public:
    explicit SystemDpi(DWORD dpi) {
        RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                        nullptr, &key_, nullptr);
        DWORD size = sizeof(old_);
        had_ = RegQueryValueExW(key_, L"LogPixels", nullptr, nullptr, reinterpret_cast<BYTE*>(&old_), &size) ==
               ERROR_SUCCESS;
        set_ = RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof(dpi)) ==
               ERROR_SUCCESS;
    }
    ~SystemDpi() {
        if (had_) RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&old_), sizeof(old_));
        else RegDeleteValueW(key_, L"LogPixels");
        RegCloseKey(key_);
    }
    bool set() const { return set_; }

private:
    HKEY key_ = nullptr;
    DWORD old_ = 0;
    bool had_ = false, set_ = false;
};

// Starts Korvane.exe, opens the panel with Alt+V at the screen's top-left and bottom-right corners and closes it
// with Alt+V again, checking its size in pixels, its corners and the window in front each time.
void panelFollowsTheChord(int width, int height) {
    Desktop& desktop = sharedDesktop();
    ASSERT_TRUE(desktop.ready()) << "no virtual desktop";
    ASSERT_TRUE(findOtherInstanceProcesses().empty()) << "a Korvane process already runs in this Wine session";
    ExeCopy copy(LR"({"common":{"autoStart":false,"runAsAdmin":false,"language":"en-US","languageAuto":false,)"
                 LR"("updateCheckFreq":3}})");
    // A plain window of this test in front, as the window the user works in.
    std::atomic<HWND> front{nullptr};
    DesktopWindowThread frontThread(desktop.name(), [&] {
        HWND window = CreateWindowExW(0, L"STATIC", L"front", WS_POPUP | WS_VISIBLE, 700, 500, 200, 100, nullptr,
                                      nullptr, nullptr, nullptr);
        SetForegroundWindow(window);
        front = window;
        return window;
    });
    ASSERT_TRUE(front.load());
    ASSERT_TRUE(waitFor([&] { return foreground(desktop) == front; }, 30000));
    Process korvane(copy.exe(), L"", desktop.name());
    ASSERT_TRUE(korvane.started());
    // The hotkeys are registered while the tray is made: the chord is pressed once the program holds it.
    ASSERT_TRUE(waitFor([] {
        bool free = true;
        runInDesktop([&] { free = KeyboardTest::chordIsFree(MOD_ALT, 'V'); });
        return !free;
    }, 60000)) << "Alt+V was never registered";

    const MONITORINFO screen = screenInfo(desktop);
    const RECT& work = screen.rcWork;
    ASSERT_GT(work.right - work.left, width);
    ASSERT_GT(work.bottom - work.top, height);
    struct Corner {
        POINT cursor;
        const char* name;
    };
    const Corner corners[] = {{{screen.rcMonitor.left, screen.rcMonitor.top}, "top-left"},
                              {{screen.rcMonitor.right - 1, screen.rcMonitor.bottom - 1}, "bottom-right"}};
    for (const Corner& corner : corners) {
        SCOPED_TRACE(corner.name);
        ASSERT_TRUE(pointerAt(desktop, corner.cursor.x, corner.cursor.y));
        pressAltV();
        std::optional<RECT> r;
        ASSERT_TRUE(waitFor([&] { return (r = panelRect(desktop, korvane.pid())).has_value(); }, 60000));
        EXPECT_EQ(r->right - r->left, width);
        EXPECT_EQ(r->bottom - r->top, height);
        if (corner.cursor.x == screen.rcMonitor.left) {
            EXPECT_EQ(r->left, work.left);
            EXPECT_EQ(r->top, work.top);
        } else {
            EXPECT_EQ(r->right, work.right);
            EXPECT_EQ(r->bottom, work.bottom);
        }
        EXPECT_EQ(foreground(desktop), front.load()) << "the panel took the foreground";

        // The pointer leaves the panel first: under Wine an Alt+V sent while the pointer rests over the panel was
        // lost in most runs under load (the cause is not known yet), which this test does not cover.
        ASSERT_TRUE(pointerAt(desktop, work.right - width - 40, work.top + 10));
        pressAltV();
        EXPECT_TRUE(waitFor([&] { return !panelRect(desktop, korvane.pid()); }, 60000)) << "Alt+V did not close it";
        EXPECT_EQ(foreground(desktop), front.load());
    }

    auto instance = desktop.find(korvane.pid(), L"KorvaneInstance");
    ASSERT_TRUE(instance);
    desktop.post(instance->hwnd, 0x800C);  // a newer version asks it to quit
    EXPECT_EQ(korvane.waitExit(30000), std::optional<DWORD>(0));
}

}  // namespace

TEST(ProgramClipboardPanel, AltVOpensThePanelAtTheCursorCornerAndClosesIt) { panelFollowsTheChord(360, 520); }

TEST(ProgramClipboardPanel, At144DpiThePanelIsHalfAsLargeAgain) {
    SystemDpi dpi(144);
    ASSERT_TRUE(dpi.set());
    panelFollowsTheChord(540, 780);
}
