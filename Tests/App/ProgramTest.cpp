// Korvane.exe itself under Wine: started resident in a virtual desktop with a taskbar, driven through its tray
// icon with the X server's mouse, watched through the windows it shows, and always ended.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "App/App.h"
#include "App/TrayMenuWindow.h"
#include "Core/AutoStart.h"
#include "Core/Setting.h"
#include "Core/SingleInstance.h"
#include "Nimb/Lang.h"
#include "Nimb/Util.h"
#include "Support/ProcessTestSupport.h"
#include "Core/SettingFixture.h"

using namespace ProcessTest;

namespace {

// Portable configuration of the runs: English, no autostart entry, no update checks over the network.
const wchar_t kConfig[] = LR"({"common":{"autoStart":false,"runAsAdmin":false,"language":"en-US",)"
                          LR"("languageAuto":false,"updateCheckFreq":3}})";
const std::wstring kMessageWindowTitle = L"Nimb_Zoz2av";
const std::wstring kCaptureTitle = L"Korvane 墨川";
const std::wstring kImageEditTitle = L"Image Edit";
const std::wstring kSettingsTitle = L"Korvane Settings";

// The tray menu as this process draws it for the same settings and language: 0xAARRGGBB pixels.
std::vector<uint32_t> renderMenuInProcess(int width, int height) {
    std::vector<uint32_t> pixels;
    runInDesktop([&] {
        TestUtil::TempDir data, exeDir;
        Setting setting(data.path(), exeDir.path());
        setting.configDoc = Rt::JsonObject::Parse(kConfig);
        Setting* previousSetting = Setting::instance;
        Setting::instance = &setting;
        Lang* previousLang = Lang::instance;
        Lang::instance = nullptr;
        Lang::load(L"en-US");
        {
            TrayMenuWindow menu;
            menu.create(0x08000088, WS_POPUP);
            menu.setSize(168, 293);
            menu.setPosition(-1000, -1000);
            ShowWindow(menu.hwnd, SW_SHOWNOACTIVATE);
            RedrawWindow(menu.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) pixels.push_back(menu.framePixel(x, y));
        }
        delete Lang::instance;
        Lang::instance = previousLang;
        Setting::instance = previousSetting;
    });
    return pixels;
}

class Program : public ProgramInDesktop {
protected:
    std::optional<WindowInfo> waitWindow(DWORD pid, const std::wstring& cls, const std::wstring* title = nullptr,
                                         DWORD ms = 60000) {
        std::optional<WindowInfo> found;
        waitFor([&] { return (found = desktop.find(pid, cls, title)).has_value(); }, ms);
        return found;
    }
    // Start-up is through the single-instance policy once the instance window exists.
    std::optional<WindowInfo> waitInstance(DWORD pid) { return waitWindow(pid, L"KorvaneInstance"); }
    // The tray is made once the message window exists.
    std::optional<WindowInfo> waitTray(DWORD pid) { return waitWindow(pid, L"Static", &kMessageWindowTitle); }

    // Waits until the screen shows, in the rectangle, the tray menu as this process draws it for the same settings
    // and language (its corners left out: they show through).
    static const std::vector<uint32_t>& expectedMenu() {
        static const std::vector<uint32_t> expected = renderMenuInProcess(168, 293);
        return expected;
    }
    // The menu's bottom 8 rows on the screen, but for the rounded corners, as this process draws them.
    bool bottomRowsDrawn(const RECT& r) {
        LoadedImage shot = desktop.screenshot(r);
        if (shot.width != 168 || shot.height != 293) return false;
        int differing = 0;
        for (int y = 293 - 8; y < 293; ++y)
            for (int x = 16; x < 168 - 16; ++x) {
                const uint8_t* p = &shot.pixels[(size_t(y) * 168 + x) * 4];
                const uint32_t want = expectedMenu()[size_t(y) * 168 + x];
                for (int c = 0; c < 3; ++c) differing += std::abs(int(p[c]) - int((want >> (8 * c)) & 0xFF)) > 2;
            }
        return differing == 0;
    }
    bool waitMenuDrawn(const RECT& r) {
        const std::vector<uint32_t>& expected = expectedMenu();
        const int compared = (293 - 16) * (168 - 16);
        int differing = compared;
        for (int attempt = 0; attempt < 40 && differing >= compared / 200; ++attempt) {
            if (attempt) Sleep(250);
            LoadedImage shot = desktop.screenshot(r);
            if (shot.width != 168 || shot.height != 293) continue;
            differing = 0;
            for (int y = 8; y < 293 - 8; ++y)
                for (int x = 8; x < 168 - 8; ++x) {
                    const uint8_t* p = &shot.pixels[(size_t(y) * 168 + x) * 4];
                    uint32_t want = expected[size_t(y) * 168 + x];
                    if (std::abs(int(p[0]) - int(want & 0xFF)) > 2 || std::abs(int(p[1]) - int((want >> 8) & 0xFF)) > 2 ||
                        std::abs(int(p[2]) - int((want >> 16) & 0xFF)) > 2)
                        ++differing;
                }
        }
        EXPECT_LT(differing, compared / 200) << differing << " of " << compared << " pixels differ";
        return differing < compared / 200;
    }
};

}  // namespace

TEST_F(Program, TrayMenuOpensOnTheIconAndExitEndsTheProgram) {
    ExeCopy copy(kConfig);
    Process korvane(copy.exe(), L"", desktop.name());
    ASSERT_TRUE(waitTray(korvane.pid()));

    // The icon appears at the right end of the taskbar (the only one there): the green glyph of the default style.
    RECT bar{};
    ASSERT_TRUE(waitFor([&] { return (bar = desktop.taskbar()).right > 0; }));
    RECT cell{bar.right - 20, bar.top, bar.right, bar.top + 20};
    EXPECT_TRUE(waitFor([&] { return countNear(desktop.screenshot(cell), 0x34C759) >= 20; }))
        << "no green tray icon on the taskbar";

    POINT icon{bar.right - 10, bar.top + 10};
    std::optional<WindowInfo> menu = openTrayMenu(desktop, korvane.pid(), icon);
    ASSERT_TRUE(menu) << "no menu after right clicks on the tray icon";

    // 168 x (8 + 9 x 28 + 3 x 11) pixels, above and to the left of the click (the monitor's right edge is near).
    RECT r = menu->rect;
    EXPECT_EQ(r.right - r.left, 168);
    EXPECT_EQ(r.bottom - r.top, 293);
    EXPECT_EQ(r.left, icon.x - 168);
    EXPECT_EQ(r.top, icon.y - 293 - 2);

    // What the screen shows is the menu with the entries and chords this process draws for the same settings.
    EXPECT_TRUE(waitMenuDrawn(r));

    // "Exit" is the last entry: 4 + 4 x 28 + 11 + 28 + 11 + 2 x 28 + 11 + 28 down, 28 high.
    ASSERT_TRUE(desktop.click(r.left + 84, r.top + 261 + 14, 1));
    EXPECT_EQ(korvane.waitExit(30000), std::optional<DWORD>(0));
}

TEST_F(Program, ClickOutsideTheTrayMenuClosesItAndReachesNothingElse) {
    ExeCopy copy(kConfig);
    Process korvane(copy.exe(), L"", desktop.name());
    ASSERT_TRUE(waitTray(korvane.pid()));
    RECT bar{};
    ASSERT_TRUE(waitFor([&] { return (bar = desktop.taskbar()).right > 0; }));
    const POINT icon{bar.right - 10, bar.top + 10};
    auto menu = openTrayMenu(desktop, korvane.pid(), icon);
    ASSERT_TRUE(menu);
    ASSERT_TRUE(waitMenuDrawn(menu->rect));
    // The pointer over the first entry lights it up.
    const LoadedImage unhovered = desktop.screenshot(menu->rect);
    ASSERT_TRUE(desktop.moveMouse(menu->rect.left + 84, menu->rect.top + 5 + 14));
    EXPECT_TRUE(waitFor([&] { return desktop.screenshot(menu->rect).pixels != unhovered.pixels; }, 10000))
        << "the entry under the pointer did not light up";

    // A click on the taskbar's Start button: the menu closes and the Start menu does not open.
    ASSERT_TRUE(desktop.click(bar.left + 20, (bar.top + bar.bottom) / 2, 1));
    auto menuShown = [&] {
        auto w = desktop.find(korvane.pid(), L"Nimb");
        return w && w->visible;
    };
    EXPECT_TRUE(waitFor([&] { return !menuShown(); }, 10000));
    Sleep(500);
    for (auto& w : desktop.windows()) EXPECT_FALSE(w.visible && w.cls == L"#32768") << "the Start menu opened";
    EXPECT_TRUE(korvane.running());

    // Opened again, the menu shows whole, with no entry lit.
    menu = openTrayMenu(desktop, korvane.pid(), icon);
    ASSERT_TRUE(menu);
    EXPECT_TRUE(waitMenuDrawn(menu->rect));
    // Its bottom rows, where it overlaps the taskbar, show its border (the pointer leaves the icon first, so that the
    // icon's tooltip does not come over them).
    ASSERT_TRUE(desktop.moveMouse(menu->rect.left + 84, menu->rect.top + 2));
    EXPECT_TRUE(waitFor([&] { return bottomRowsDrawn(menu->rect); }, 10000)) << "the taskbar lies over the menu";
    EXPECT_EQ(quit(korvane), std::optional<DWORD>(0));
}

TEST_F(Program, SecondStartHandsOverToTheFirstWhichOpensItsSettings) {
    ExeCopy copy(kConfig);
    Process first(copy.exe(), L"", desktop.name());
    ASSERT_TRUE(waitInstance(first.pid()));
    Process second(copy.exe(), L"", desktop.name());
    EXPECT_EQ(second.waitExit(60000), std::optional<DWORD>(0));
    auto settings = waitShown(first.pid(), kSettingsTitle);
    EXPECT_TRUE(settings) << "no settings window in the first instance";
    if (settings) {
        // The centre: 880 x 600 at 96 DPI, its grey sidebar beside the white page area.
        const RECT& r = settings->rect;
        EXPECT_EQ(r.right - r.left, 880);
        EXPECT_EQ(r.bottom - r.top, 600);
        LoadedImage shot;
        waitFor([&] {
            shot = desktop.screenshot(r);
            return countNear(shot, 0xF3F3F3) > 150 * 400 && countNear(shot, 0xFFFFFF) > 500 * 400;
        }, 20000);
        EXPECT_GT(countNear(shot, 0xF3F3F3), 150 * 400);
        EXPECT_GT(countNear(shot, 0xFFFFFF), 500 * 400);
    }
    EXPECT_TRUE(first.running());
    EXPECT_EQ(quit(first), std::optional<DWORD>(0));
}

TEST_F(Program, NewerVersionReplacesTheOlderRunningOne) {
    ExeCopy older(kConfig);
    ASSERT_TRUE(setFileVersion(older.exe(), 0x00000009, 0));  // 0.9.0.0
    ExeCopy newer(kConfig);
    Process old(older.exe(), L"", desktop.name());
    ASSERT_TRUE(waitInstance(old.pid()));
    Process current(newer.exe(), L"", desktop.name());
    EXPECT_EQ(old.waitExit(60000), std::optional<DWORD>(0));
    EXPECT_TRUE(waitInstance(current.pid()));
    EXPECT_TRUE(current.running());
    EXPECT_EQ(quit(current), std::optional<DWORD>(0));
}

TEST_F(Program, TheMirnEditionRunsBesideTheFullEdition) {
    ExeCopy full(kConfig);
    ExeCopy mirn(kConfig, L"KorvaneMirn.exe");
    Process first(full.exe(), L"", desktop.name());
    ASSERT_TRUE(waitInstance(first.pid()));
    Process second(mirn.exe(), L"", desktop.name());
    auto mirnInstance = waitInstance(second.pid());
    ASSERT_TRUE(mirnInstance);
    EXPECT_EQ(mirnInstance->title, L"Korvane.Mirn");
    auto fullInstance = desktop.find(first.pid(), L"KorvaneInstance");
    ASSERT_TRUE(fullInstance);
    EXPECT_EQ(fullInstance->title, L"Korvane");
    EXPECT_TRUE(first.running());
    EXPECT_EQ(quit(second), std::optional<DWORD>(0));
    EXPECT_EQ(quit(first), std::optional<DWORD>(0));
}

TEST_F(Program, AnInstallerNamedLikeTheProgramIsNeitherAskedToQuitNorTerminated) {
    // An older executable named korvane-setup.exe whose version resource names another program, still running.
    ExeCopy setup(kConfig, L"korvane-setup.exe");
    ASSERT_TRUE(renameInVersionResource(setup.exe(), L"Korvane.exe", L"KSetup1.exe"));
    ASSERT_TRUE(setFileVersion(setup.exe(), 0, 1));
    Process installer(setup.exe(), L"--auto-quit=true", desktop.name());
    auto installerWindow = waitShown(installer.pid(), kCaptureTitle);
    ASSERT_TRUE(installerWindow);

    ExeCopy copy(kConfig);
    Process korvane(copy.exe(), L"", desktop.name());
    // A take-over, with its wait for the other process to end, is over before the program makes its tray.
    ASSERT_TRUE(waitTray(korvane.pid()));
    EXPECT_TRUE(installer.running());
    EXPECT_TRUE(korvane.running());

    EXPECT_EQ(quit(korvane), std::optional<DWORD>(0));
    desktop.post(installerWindow->hwnd, WM_CLOSE);
    EXPECT_EQ(installer.waitExit(30000), std::optional<DWORD>(0));
}

TEST_F(Program, AutoQuitOpensTheCaptureAtOnceWithoutTrayAndEndsWithIt) {
    ExeCopy copy(kConfig);
    Process korvane(copy.exe(), L"--auto-quit=true", desktop.name());
    auto capture = waitShown(korvane.pid(), kCaptureTitle);
    ASSERT_TRUE(capture);
    EXPECT_FALSE(desktop.find(korvane.pid(), L"Static", &kMessageWindowTitle)) << "a tray was made";
    EXPECT_FALSE(desktop.find(korvane.pid(), L"KorvaneInstance")) << "the single-instance policy ran";

    desktop.post(capture->hwnd, WM_CLOSE);
    EXPECT_EQ(korvane.waitExit(30000), std::optional<DWORD>(0));
}

TEST_F(Program, AutoQuitCaptureSelectsByDragAndClosesWithTheRightButton) {
    const RECT area{0, 0, 700, 400};
    auto at = [](const LoadedImage& image, int x, int y) {
        const uint8_t* p = &image.pixels[(size_t(y) * image.width + x) * 4];
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    };
    // The desktop as it shows once its background is painted (the new desktop is black a moment before).
    LoadedImage before;
    waitFor([&] {
        before = desktop.screenshot(area);
        return before.width == 700 && at(before, 200, 180) != 0 && at(before, 650, 380) != 0;
    }, 20000);
    ASSERT_EQ(before.width, 700);
    ASSERT_NE(at(before, 200, 180), 0u) << "the desktop's background never showed";
    auto similar = [](uint32_t a, uint32_t b, int tolerance) {
        for (int shift : {0, 8, 16})
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
        return true;
    };
    auto dimmed = [](uint32_t rgb) {
        uint32_t out = 0;
        for (int shift : {0, 8, 16}) out |= uint32_t(std::lround(((rgb >> shift) & 0xFF) * 0.54)) << shift;
        return out;
    };
    // Until the screen shows the expected pixels (the window paints after each input).
    auto waitScreen = [&](const std::function<bool(const LoadedImage&)>& check) {
        for (int attempt = 0; attempt < 40; ++attempt) {
            LoadedImage shot = desktop.screenshot(area);
            if (shot.width == 700 && check(shot)) return true;
            Sleep(250);
        }
        return false;
    };
    const uint32_t inside = at(before, 200, 180), outside = at(before, 500, 330), edge = at(before, 100, 140);

    ExeCopy copy(kConfig);
    Process korvane(copy.exe(), L"--auto-quit=true", desktop.name());
    auto capture = waitShown(korvane.pid(), kCaptureTitle);
    ASSERT_TRUE(capture);
    // The screen shows dimmed, or undimmed in the accent frame of the desktop proposed under the pointer.
    auto desktopProposedOrDimmed = [&](const LoadedImage& s) {
        return similar(at(s, 200, 180), dimmed(inside), 3) ||
               (similar(at(s, 200, 180), inside, 3) && similar(at(s, 1, 140), 0x34C759, 8));
    };
    EXPECT_TRUE(waitScreen(desktopProposedOrDimmed));

    // A drag of 4 x 100 pixels selects nothing: everything stays dimmed.
    ASSERT_TRUE(runShell("xdotool mousemove 500 200 mousedown 1 mousemove 502 250 mousemove 504 300 mouseup 1"));
    Sleep(500);
    EXPECT_TRUE(waitScreen([&](const LoadedImage& s) {
        return similar(at(s, 502, 250), dimmed(at(before, 502, 250)), 3) && similar(at(s, 200, 180), dimmed(inside), 3);
    }));

    // A drag from (100, 100) to (300, 250) selects 200 x 150 there: the selection shows undimmed in its accent
    // frame, the rest dimmed.
    ASSERT_TRUE(runShell("xdotool mousemove 100 100 mousedown 1 mousemove 180 160 mousemove 300 250 mouseup 1"));
    EXPECT_TRUE(waitScreen([&](const LoadedImage& s) {
        return similar(at(s, 200, 180), inside, 3) && similar(at(s, 500, 330), dimmed(outside), 3) &&
               similar(at(s, 100, 140), 0x34C759, 8) && similar(at(s, 299, 140), 0x34C759, 8) &&
               similar(at(s, 99, 140), dimmed(edge), 3) && similar(at(s, 302, 140), dimmed(at(before, 302, 140)), 3) &&
               similar(at(s, 150, 99), dimmed(at(before, 150, 99)), 3) &&
               similar(at(s, 150, 251), dimmed(at(before, 150, 251)), 3);
    }));

    // The first right click drops the selection (its frame goes; the window under the pointer, here the desktop, is
    // proposed at once), the second closes the window on its release; the run ends.
    ASSERT_TRUE(desktop.click(600, 350, 3));
    EXPECT_TRUE(waitScreen([&](const LoadedImage& s) {
        return desktopProposedOrDimmed(s) && !similar(at(s, 100, 140), 0x34C759, 8) &&
               !similar(at(s, 299, 140), 0x34C759, 8);
    }));
    EXPECT_TRUE(korvane.running());
    ASSERT_TRUE(desktop.click(600, 350, 3));
    EXPECT_EQ(korvane.waitExit(30000), std::optional<DWORD>(0));
}

TEST_F(Program, EnterChoosesTheFirstWindow) {
    struct Case {
        const wchar_t* args;
        const std::wstring* title;
    } cases[] = {{L"--enter=edit", &kImageEditTitle}, {L"--enter=Edit", &kCaptureTitle}};
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.args);
        ExeCopy copy(kConfig);
        Process korvane(copy.exe(), c.args, desktop.name());
        EXPECT_TRUE(waitShown(korvane.pid(), *c.title));
        EXPECT_TRUE(desktop.find(korvane.pid(), L"Static", &kMessageWindowTitle)) << "no tray";
        EXPECT_EQ(quit(korvane), std::optional<DWORD>(0));
    }
}

// Media Foundation is missing on the N editions of Windows: the program binds it on first use, so it still starts,
// shows its tray icon and ends on request. Wine leaves out the DLLs that its overrides for Korvane.exe disable.
TEST_F(Program, StartsToItsTrayWithoutMediaFoundation) {
    struct Overrides {
        Overrides() {
            for (const wchar_t* dll : {L"mfplat", L"mfreadwrite"})
                RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\Korvane.exe\\DllOverrides", dll, REG_SZ,
                                L"", sizeof(wchar_t));
        }
        ~Overrides() { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\Korvane.exe"); }
    } disabled;
    ExeCopy copy(kConfig);
    Process korvane(copy.exe(), L"", desktop.name());
    ASSERT_TRUE(waitTray(korvane.pid())) << "no tray: the program did not start";
    RECT bar{};
    ASSERT_TRUE(waitFor([&] { return (bar = desktop.taskbar()).right > 0; }));
    RECT cell{bar.right - 20, bar.top, bar.right, bar.top + 20};
    EXPECT_TRUE(waitFor([&] { return countNear(desktop.screenshot(cell), 0x34C759) >= 20; }))
        << "no green tray icon on the taskbar";
    EXPECT_EQ(quit(korvane), std::optional<DWORD>(0));
}

TEST_F(Program, StartupRegistersTheAutostartEntryOfTheExecutable) {
    // Whatever happens, no entry is left behind that Wine would start with its next session, and the state file
    // of the data folder is put back.
    struct Restore {
        std::wstring localJson = roamingDataDir() + L"\\local.json";
        std::string saved = TestUtil::readFileBytes(localJson);
        ~Restore() {
            HKEY key = nullptr;
            if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKeyPath, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
                RegDeleteValueW(key, kAutoStartName);
                RegCloseKey(key);
            }
            if (saved.empty()) DeleteFileW(localJson.c_str());
            else TestUtil::writeFileBytes(localJson, saved);
        }
    } restore;

    ExeCopy copy(LR"({"common":{"autoStart":true,"language":"en-US","languageAuto":false,"updateCheckFreq":3}})");
    Process korvane(copy.exe(), L"", desktop.name());
    ASSERT_TRUE(waitTray(korvane.pid()));
    std::string value = runConsole(L"reg.exe query HKCU\\" + std::wstring(kRunKeyPath) + L" /v Korvane");
    EXPECT_NE(value.find("\"" + Nimb::toUtf8(copy.exe()) + "\" --auto-start"), std::string::npos) << value;
    EXPECT_EQ(quit(korvane), std::optional<DWORD>(0));
}
