// The tray icon and the tray menu, in a Wine virtual desktop whose taskbar takes the icon.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>

#include "App/App.h"
#include "App/Tray.h"
#include "App/TrayMenuWindow.h"
#include "Capture/WinCap.h"
#include "Core/CoreTestSupport.h"
#include "Core/ImageFile.h"
#include "Core/SettingFixture.h"
#include "Nimb/Button.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Lang.h"
#include "Nimb/Theme.h"
#include "Setting/WinSetting.h"
#include "Support/ProcessTestSupport.h"
#include "Support/TestUtil.h"

using namespace ProcessTest;

namespace {

// Checks the tray icon and its menu in a virtual desktop, judging them by pixels, window
// rectangles and the app's global state. Most tests pass a body to inDesktop, which builds a fresh
// App, Setting and Lang around it and destroys them with any window the body opened. readIcon
// turns an icon handle into pixel counts and an ink box, and menuTexts turns a menu into strings,
// so tests compare plain values. A menu has two states that the tests follow: trayMenu is the open
// one, and preparedTrayMenu() gives the window that is kept while hidden.
struct IconPixels {
    int width = 0, height = 0;
    std::vector<uint8_t> bgra;
    // Opaque pixels, and those of them within 40 of the colour (0xRRGGBB) in every channel.
    int opaque = 0, ofColour = 0;
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // box of the opaque pixels
};

// Copies the icon's colour bitmap into 32-bit BGRA and measures it. A null or unreadable icon
// gives the default result, with width 0 and no opaque pixels, so a test's size check fails
// instead of the read crashing.
IconPixels readIcon(HICON icon, uint32_t rgb) {
    IconPixels out;
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info)) return out;
    BITMAP bm{};
    GetObjectW(info.hbmColor, sizeof bm, &bm);
    out.width = bm.bmWidth;
    out.height = bm.bmHeight;
    BITMAPINFO bi{};
    // The negative height asks for rows from the top down. With a positive one row 0 would be the
    // bottom row, and top and bottom of the ink box would be swapped.
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), bm.bmWidth, -bm.bmHeight, 1, 32, BI_RGB};
    out.bgra.resize(size_t(bm.bmWidth) * bm.bmHeight * 4);
    HDC dc = GetDC(nullptr);
    GetDIBits(dc, info.hbmColor, 0, bm.bmHeight, out.bgra.data(), &bi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    // GetIconInfo hands out copies of both bitmaps, which the caller must delete. The icon itself
    // still belongs to whoever made it.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            const uint8_t* p = &out.bgra[(size_t(y) * out.width + x) * 4];
            // Pixels with alpha below 200 are left out of both the box and the counts, so the soft
            // edge of a glyph does not blur the colour ratio.
            if (p[3] < 200) continue;
            ++out.opaque;
            out.left = std::min(out.left, x);
            out.right = std::max(out.right, x);
            out.top = std::min(out.top, y);
            out.bottom = std::max(out.bottom, y);
            // Bytes are in the order blue, green, red, alpha, so red is p[2]. For 0x34C759 the
            // wanted red is 52, and values from 12 to 92 pass.
            if (std::abs(p[2] - int(rgb >> 16 & 0xFF)) <= 40 && std::abs(p[1] - int(rgb >> 8 & 0xFF)) <= 40 &&
                std::abs(p[0] - int(rgb & 0xFF)) <= 40)
                ++out.ofColour;
        }
    return out;
}

// An App, a Setting on scratch folders and the language of the test, all on the desktop's thread; everything is put
// back afterwards.
class TrayTest : public testing::Test {
protected:
    // The config text is parsed into the Setting before the body runs, so a test can fix options
    // that are read when the tray or menu is made. A failed ASSERT inside the body returns from
    // the body alone, and the cleanup after it still runs.
    void inDesktop(const std::function<void(Setting&)>& body, const std::wstring& config = L"{}",
                   const std::wstring& language = L"en-US") {
        runInDesktop([&] {
            App* previousApp = App::current();
            Setting* previousSetting = Setting::instance;
            Lang* previousLang = Lang::instance;
            // Both pointers are cleared, not just remembered, because the cleanup destroys
            // whatever they hold at the end. That has to be the test's own App and Lang, never the
            // previous ones.
            App::instance = nullptr;
            Lang::instance = nullptr;
            ASSERT_TRUE(createApp());
            TestUtil::addIconFont();
            TestUtil::TempDir data, exe;
            Setting setting(data.path(), exe.path());
            setting.configDoc = Rt::JsonObject::Parse(config);
            Setting::instance = &setting;
            Lang::load(language);

            body(setting);

            // The tray and the windows go while the App, Setting and Lang are still there. The
            // Setting is a local of this lambda, so Setting::instance must point back to the
            // previous one before the lambda ends.
            destroyTray();
            destroyTrayFlash();
            delete WinSetting::instance;
            WinSetting::instance = nullptr;
            delete WinCap::instance;
            WinCap::instance = nullptr;
            App::destroy(App::instance);
            delete Lang::instance;
            App::instance = previousApp;
            Setting::instance = previousSetting;
            Lang::instance = previousLang;
        });
    }
    // The handle stays with the app's tray data, so callers must not destroy it. It is null until
    // tray data exists.
    static HICON shownIcon() { return App::current()->trayIconData ? App::current()->trayIconData->hIcon : nullptr; }
    // The condition never holds, so messages are handled for the whole time. Use it to show that
    // something does not happen.
    static void pump(int ms) { TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(ms)); }
    static int iconSize() { return std::max(16, GetSystemMetrics(SM_CXSMICON)); }
};

struct MenuText {
    std::wstring text, chord;
};

// An entry's chord is its last child, if that is a Text other than the label. Without one the
// chord is left empty, which is what the tests expect for entries that have no shortcut.
std::vector<MenuText> menuTexts(TrayMenuWindow& menu) {
    std::vector<MenuText> out;
    for (auto& entry : menu.entries) {
        MenuText t{entry.button->label->text(), L""};
        if (auto* chord = dynamic_cast<Nimb::Text*>(entry.button->children.back().get());
            chord && chord != entry.button->label)
            t.chord = chord->text();
        out.push_back(t);
    }
    return out;
}

}  // namespace

// The menu is 168 by 293 with a gap of 2 to the pointer. For x 1900 the right edge would be 2068,
// past 1920, so the menu goes left to 1732. For y 50 the top would be 50 - 295, above the monitor,
// so it opens below at 52. The last case is held to the edges: x 0 and y 1080 - 293 = 787.
TEST(TrayMenuPlacement, OpensAboveAndLeftOfAPointNearTheBottomRightAndStaysOnTheMonitor) {
    RECT monitor{0, 0, 1920, 1080};
    struct Case {
        POINT point;
        POINT expected;
    } cases[] = {
        {{1900, 1070}, {1900 - 168, 1070 - 293 - 2}},  // near the bottom-right corner: above, to the left
        {{100, 500}, {100, 500 - 293 - 2}},            // room everywhere: above, to the right
        {{100, 50}, {100, 52}},                        // no room above: below
        {{1800, 100}, {1800 - 168, 102}},
        {{-50, 2000}, {0, 1080 - 293}},                // outside the monitor: pulled onto it
    };
    for (auto& c : cases) {
        POINT at = placeTrayMenu(c.point, 168, 293, monitor);
        EXPECT_EQ(at.x, c.expected.x) << c.point.x << "," << c.point.y;
        EXPECT_EQ(at.y, c.expected.y) << c.point.x << "," << c.point.y;
    }
}

// The two heights differ by 28, the share of the one history entry. The window tests below rely on
// the same 293 and 265.
TEST(TrayMenuTable, HeightsWithAndWithoutTheHistoryEntry) {
    EXPECT_EQ(trayMenuHeight(trayMenuEntries(true)), 293.0f);
    EXPECT_EQ(trayMenuHeight(trayMenuEntries(false)), 265.0f);
    EXPECT_EQ(trayMenuEntries(false).size(), 11u);  // 8 entries, 3 separators
}

TEST_F(TrayTest, MenuShowsTheEntriesInOrderWithTheirChords) {
    inDesktop([](Setting&) {
        TrayMenuWindow menu;
        menu.create(0x08000088, WS_POPUP);
        std::vector<std::pair<std::wstring, std::wstring>> expected = {
            {L"Capture", L"F1"},          {L"Fullscreen Capture", L""}, {L"Screen Recording", L"F2"},
            {L"Demo Canvas", L"F3"},       {L"Image Edit", L""},         {L"History", L""},
            {L"Open Folder", L""},         {L"Settings", L""},           {L"Exit", L""}};
        auto texts = menuTexts(menu);
        // entries holds only the clickable rows, not the separators, so its indexes run from 0 for
        // "Capture" to 8 for "Exit".
        ASSERT_EQ(texts.size(), expected.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(texts[i].text, expected[i].first) << i;
            EXPECT_EQ(texts[i].chord, expected[i].second) << i;
        }
    });
    // A chord set by the user, the Chinese texts, and no history entry while the history is disabled.
    inDesktop(
        [](Setting&) {
            TrayMenuWindow menu;
            menu.create(0x08000088, WS_POPUP);
            auto texts = menuTexts(menu);
            // Without the history entry the later ones move up by one: the folder entry is at 5
            // instead of 6, and exit at 7 instead of 8.
            ASSERT_EQ(texts.size(), 8u);
            EXPECT_EQ(texts[0].text, L"截图");
            EXPECT_EQ(texts[0].chord, L"Ctrl+Shift+A");
            EXPECT_EQ(texts[5].text, L"打开目录");
            EXPECT_EQ(texts[7].text, L"退出");
        },
        LR"({"features":{"disableCaptureHistory":true},"shortcutKey":{"capture":"Ctrl+Shift+A"}})", L"zh-CN");
}

// The first argument of onTrayMouse tells a press from a release, the second the right button from
// the left. The menu opens on the release.
TEST_F(TrayTest, RightClickOpensTheMenuAtTheCursorAndAnEntryRunsOnPressAndRelease) {
    inDesktop([](Setting&) {
        MONITORINFO info{sizeof info};
        GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
        // A point 5 pixels from the bottom-right corner forces the menu to open up and to the
        // left. The cursor is read back so that the expected place is worked out from where the
        // pointer really is.
        POINT corner{info.rcMonitor.right - 5, info.rcMonitor.bottom - 5};
        SetCursorPos(corner.x, corner.y);
        POINT cursor{};
        GetCursorPos(&cursor);
        onTrayMouse(true, true);  // presses do nothing
        EXPECT_FALSE(trayMenu);
        onTrayMouse(false, true);
        ASSERT_TRUE(trayMenu);
        RECT r{};
        GetWindowRect(trayMenu->hwnd, &r);
        EXPECT_EQ(r.right - r.left, 168);
        EXPECT_EQ(r.bottom - r.top, 293);
        POINT expected = placeTrayMenu(cursor, 168, 293, info.rcMonitor);
        EXPECT_EQ(r.left, expected.x);
        EXPECT_EQ(r.top, expected.y);
        EXPECT_LE(r.right, info.rcMonitor.right);
        EXPECT_LE(r.bottom, info.rcMonitor.bottom);
        TrayMenuWindow* menu = trayMenu;
        onTrayMouse(false, true);  // one menu at a time
        EXPECT_EQ(trayMenu, menu);

        // Gives the middle of an entry in the menu's client coordinates, packed as the lParam of a
        // mouse message. Index 7 is "Settings".
        auto centre = [&](int index) {
            auto* b = menu->entries[index].button;
            return MAKELPARAM(int(b->left + b->width / 2), int(b->top + b->height / 2));
        };
        // Pressed on one entry and released on another, or with the right button: nothing runs.
        SendMessageW(menu->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, centre(0));
        SendMessageW(menu->hwnd, WM_LBUTTONUP, 0, centre(1));
        SendMessageW(menu->hwnd, WM_RBUTTONDOWN, MK_RBUTTON, centre(7));
        SendMessageW(menu->hwnd, WM_RBUTTONUP, 0, centre(7));
        // Leaves time for an action that was only posted to show itself before the checks that
        // nothing ran.
        pump(300);
        EXPECT_EQ(trayMenu, menu);
        EXPECT_FALSE(WinCap::instance);

        // "Settings": the menu closes and the settings open on their first page.
        SendMessageW(menu->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, centre(7));
        SendMessageW(menu->hwnd, WM_LBUTTONUP, 0, centre(7));
        EXPECT_TRUE(TestUtil::pumpUntil([] { return WinSetting::instance != nullptr; }));
        EXPECT_FALSE(trayMenu);
        ASSERT_TRUE(WinSetting::instance);
        EXPECT_EQ(WinSetting::instance->currentPage, 0);
    });
}

// A closed menu is hidden and kept: the next opening shows the same window again, with no entry left hovered, and
// the window stays out of the open windows (the idle release still comes), which drops it with the text engine.
TEST_F(TrayTest, ClosedMenuIsKeptAndOpensAgainUnhoveredUntilTheTextEngineGoes) {
    inDesktop([](Setting&) {
        // With the pointer at y 600 the menu spans 305 to 598, so the pointer lies just below it
        // and no entry starts out hovered. The reference pixel taken below depends on that.
        SetCursorPos(600, 600);
        onTrayMouse(false, true);
        ASSERT_TRUE(trayMenu);
        TrayMenuWindow* menu = trayMenu;
        const HWND hwnd = menu->hwnd;
        auto* first = menu->entries[0].button;
        const POINT inFirst{int(first->left) + 3, int(first->top + first->height / 2)};
        const uint32_t unhovered = menu->framePixel(inFirst.x, inFirst.y);
        SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(inFirst.x, inFirst.y));
        // Draws at once, so framePixel reads a frame with the hover in it without waiting for a
        // paint message.
        menu->drawFrame();
        EXPECT_NE(menu->framePixel(inFirst.x, inFirst.y), unhovered) << "the entry shows no hover";

        dismissTrayMenu();
        EXPECT_FALSE(trayMenu);
        // Dismissing clears trayMenu, but the window lives on behind preparedTrayMenu(). A null
        // trayMenu therefore means "not open", not "destroyed".
        EXPECT_EQ(preparedTrayMenu(), menu);
        EXPECT_FALSE(IsWindowVisible(hwnd));
        auto& open = App::current()->windows;
        EXPECT_EQ(std::count(open.begin(), open.end(), menu), 0) << "a hidden menu holds off the idle release";

        onTrayMouse(false, true);
        ASSERT_EQ(trayMenu, menu);
        EXPECT_TRUE(IsWindowVisible(hwnd));
        EXPECT_EQ(std::count(open.begin(), open.end(), menu), 1);
        EXPECT_EQ(menu->framePixel(inFirst.x, inFirst.y), unhovered) << "the entry hovered before shows hovered";
        // Its entries still run.
        const LPARAM settings = MAKELPARAM(int(menu->entries[7].button->left) + 20,
                                           int(menu->entries[7].button->top) + 14);
        SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, settings);
        SendMessageW(hwnd, WM_LBUTTONUP, 0, settings);
        EXPECT_TRUE(TestUtil::pumpUntil([] { return WinSetting::instance != nullptr; }));
        // Running an entry hides the menu just as a dismissal does, and the same window is kept.
        EXPECT_EQ(preparedTrayMenu(), menu);

        delete WinSetting::instance;
        WinSetting::instance = nullptr;
        // Releasing the graphics device destroys the kept menu and its window, so a TrayMenuWindow
        // pointer must not be used after a release.
        Nimb::GraphicsDevice::release();
        EXPECT_FALSE(preparedTrayMenu());
        EXPECT_FALSE(IsWindow(hwnd));
    });
}

// The pointer over the icon makes the menu hidden with its frame drawn; the right click then shows that window.
TEST_F(TrayTest, PointerOverTheIconPreparesTheMenuThatTheRightClickShows) {
    inDesktop([](Setting&) {
        createTray();
        App* app = App::current();
        SetCursorPos(600, 600);
        EXPECT_FALSE(preparedTrayMenu());
        // The mouse message travels in lParam. Sending it to the message window takes the path
        // through the app's own handler instead of calling onTrayMouse directly.
        SendMessageW(app->messageWindow, app->trayCallbackMessage, 0, WM_MOUSEMOVE);
        TrayMenuWindow* prepared = preparedTrayMenu();
        ASSERT_TRUE(prepared);
        EXPECT_FALSE(trayMenu);
        EXPECT_FALSE(IsWindowVisible(prepared->hwnd));
        // x 84 is the middle of the 168 wide menu and y 2 lies just under its top edge. Alpha 255
        // there shows that the background is drawn although the window is still hidden.
        EXPECT_EQ(prepared->framePixel(84, 2) >> 24, 255u) << "no frame drawn ahead";
        SendMessageW(app->messageWindow, app->trayCallbackMessage, 0, WM_MOUSEMOVE);
        EXPECT_EQ(preparedTrayMenu(), prepared) << "made again for the same look";

        SendMessageW(app->messageWindow, app->trayCallbackMessage, 0, WM_RBUTTONDOWN);
        EXPECT_FALSE(trayMenu);
        SendMessageW(app->messageWindow, app->trayCallbackMessage, 0, WM_RBUTTONUP);
        EXPECT_EQ(trayMenu, prepared);
        EXPECT_TRUE(trayMenu && IsWindowVisible(trayMenu->hwnd));
    });
}

// A kept menu opens again only for the same texts, chords, entries and colours; otherwise a new one shows them.
TEST_F(TrayTest, KeptMenuIsMadeAgainWhenItsTextsChordsEntriesOrColoursChange) {
    // Each change is applied while the menu is closed and kept, and the remaining fields are what
    // the next opening must show. The dark theme leaves texts and chords alone, so only the pixel
    // checks can catch a menu reused by mistake.
    struct Case {
        const char* change;
        std::function<void(Setting&)> apply;
        size_t entries;
        std::wstring text, chord;  // of the first entry
    } cases[] = {
        {"chord", [](Setting& s) { s.setShortcutKey(L"capture", {L"Ctrl", L"Shift", L"A"}); }, 9, L"Capture",
         L"Ctrl+Shift+A"},
        {"history off", [](Setting& s) { s.setFeatureBool(L"disableCaptureHistory", true); }, 8, L"Capture", L"F1"},
        {"language", [](Setting&) { Lang::load(L"zh-CN"); }, 9, L"截图", L"F1"},
        {"dark theme", [](Setting& s) { s.setFeatureInt(L"appTheme", 2); }, 9, L"Capture", L"F1"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.change);
        // Every case gets its own desktop run, so one change does not carry over into the next.
        inDesktop([&](Setting& setting) {
            SetCursorPos(600, 600);
            onTrayMouse(false, true);
            ASSERT_TRUE(trayMenu);
            const uint32_t background = trayMenu->framePixel(84, 2);
            dismissTrayMenu();
            c.apply(setting);
            onTrayMouse(false, true);
            ASSERT_TRUE(trayMenu);
            auto texts = menuTexts(*trayMenu);
            ASSERT_EQ(texts.size(), c.entries);
            EXPECT_EQ(texts[0].text, c.text);
            EXPECT_EQ(texts[0].chord, c.chord);
            RECT r{};
            GetWindowRect(trayMenu->hwnd, &r);
            EXPECT_EQ(r.bottom - r.top, c.entries == 9 ? 293 : 265);
            const uint32_t wanted = menuPalette().background;
            // The palette holds 0xRRGGBBAA and the frame 0xAARRGGBB. The shift binds before the
            // OR: 0x34C759FF would become 0x0034C759, and then 0xFF34C759 with full alpha.
            EXPECT_EQ(trayMenu->framePixel(84, 2), 0xFF000000u | wanted >> 8);
            if (std::string(c.change) == "dark theme") EXPECT_NE(trayMenu->framePixel(84, 2), background);
        });
    }
}

TEST_F(TrayTest, LeftClickRunsTheConfiguredAction) {
    // Action 0 starts a capture, 1 opens the settings and 2 does neither. 7 must give the same
    // result as 0.
    struct Case {
        int action;
        bool capture, settings;
    } cases[] = {{0, true, false}, {1, false, true}, {2, false, false}, {7, true, false}};
    for (auto& c : cases) {
        inDesktop(
            [&](Setting&) {
                onTrayMouse(true, false);
                EXPECT_FALSE(WinCap::instance);
                onTrayMouse(false, false);
                // The capture window appears only after messages have been handled, so it is
                // waited for. The settings window must exist as soon as the release returns.
                if (c.capture) TestUtil::pumpUntil([] { return WinCap::instance != nullptr; });  // after its grab
                EXPECT_EQ(WinCap::instance != nullptr, c.capture) << c.action;
                EXPECT_EQ(WinSetting::instance != nullptr, c.settings) << c.action;
            },
            L"{\"features\":{\"trayClickAction\":" + std::to_wstring(c.action) + L"}}");
    }
}

TEST_F(TrayTest, ExitEntryFiresTheExitEventAndPostsTheQuitMessage) {
    inDesktop([](Setting&) {
        int exits = 0;
        App::instance->exitEvent.add([&] { ++exits; });
        // The 9 is the item's own number, not its index in entries, where exit stands at 8.
        runTrayMenuItem(9);
        EXPECT_EQ(exits, 1);
        MSG msg;
        // Taking WM_QUIT out of the queue matters beyond the check: left there, it would end the
        // next message loop on this thread.
        ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
        EXPECT_EQ(msg.wParam, 0u);
    });
}

TEST_F(TrayTest, IconIsTheGlyphEdgeToEdgeInTheStyleColour) {
    // The glyph colours are 0xRRGGBBAA. Style 3, which a later test uses for a custom image, has
    // no glyph colour and returns false, while the number 9 still gets one.
    uint32_t colour = 0;
    EXPECT_TRUE(trayGlyphColor(1, colour));
    EXPECT_EQ(colour, 0x34C759FFu);
    EXPECT_FALSE(trayGlyphColor(3, colour));
    EXPECT_TRUE(trayGlyphColor(9, colour));
    EXPECT_EQ(colour, 0xE5E7EBFFu);

    inDesktop([](Setting&) {
        createTray();
        ASSERT_TRUE(App::current()->trayIconAdded) << "the taskbar refused the icon";
        EXPECT_EQ(App::current()->trayCallbackMessage, kTrayCallbackMessage);
        EXPECT_STREQ(App::current()->trayIconData->szTip, L"Korvane 墨川");
        int size = iconSize();
        IconPixels green = readIcon(shownIcon(), 0x34C759);  // style 1 by default
        EXPECT_EQ(green.width, size);
        // More than nine tenths of the opaque pixels must match: of 100, at least 91. An icon with
        // no opaque pixels fails too, since 0 is not greater than 0.
        EXPECT_GT(green.ofColour, green.opaque * 9 / 10);
        // The glyph's ink fills the icon from one edge to the other.
        EXPECT_TRUE((green.left == 0 && green.right == size - 1) || (green.top == 0 && green.bottom == size - 1))
            << green.left << "," << green.top << "," << green.right << "," << green.bottom;

        // renderGlyphIcon takes the colour with its alpha in the last byte, while readIcon takes
        // plain 0xRRGGBB. The handle belongs to the caller here, so it is destroyed after reading.
        HICON rendered = renderGlyphIcon(0xFF0000FF, 32, kTrayGlyph);
        IconPixels red = readIcon(rendered, 0xFF0000);
        EXPECT_EQ(red.width, 32);
        EXPECT_GT(red.ofColour, 50);
        DestroyIcon(rendered);
    });
}

// GDI draws the tray's glyphs as DirectWrite does: the same ink box and about the same ink; another font standing
// in, a wrong size or a wrong place on the canvas would show here.
TEST_F(TrayTest, GdiDrawsTheIconFontsGlyphsAsDirectWriteDoes) {
    // Drawing glyph coverage needs no App or tray, so this test skips inDesktop and has to add the
    // icon font itself.
    TestUtil::addIconFont();
    struct Ink {
        int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
        double sum = 0;
    };
    auto inkOf = [](const std::vector<uint8_t>& coverage, int canvas) {
        Ink ink;
        for (int y = 0; y < canvas; ++y)
            for (int x = 0; x < canvas; ++x) {
                uint8_t c = coverage[size_t(y) * canvas + x];
                // Every pixel counts towards the total ink, but only values above 8 widen the box.
                // The faint fringe, which the two renderers smooth differently, then cannot shift
                // an edge.
                ink.sum += c;
                if (c <= 8) continue;
                ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
            }
        return ink;
    };
    const int canvas = 96;
    std::vector<double> sums;
    for (wchar_t glyph : {kTrayGlyph, kTrayFlashGlyph}) {
        SCOPED_TRACE(int(glyph));
        std::vector<uint8_t> gdi = gdiGlyphCoverage(glyph, canvas), dwrite = directWriteGlyphCoverage(glyph, canvas);
        ASSERT_EQ(gdi.size(), size_t(canvas) * canvas);
        ASSERT_EQ(dwrite.size(), gdi.size());
        Ink a = inkOf(gdi, canvas), b = inkOf(dwrite, canvas);
        EXPECT_NEAR(a.right - a.left, b.right - b.left, 2);
        EXPECT_NEAR(a.bottom - a.top, b.bottom - b.top, 2);
        EXPECT_NEAR(a.sum, b.sum, b.sum * 0.05);
        sums.push_back(a.sum);
    }
    EXPECT_GT(std::abs(sums[0] - sums[1]), sums[0] * 0.1) << "the two glyphs drawn alike";
    EXPECT_TRUE(gdiGlyphCoverage(0xE000 - 1, canvas).empty()) << "a code point the font lacks";
}

TEST_F(TrayTest, IconsAreCachedByStyleAndRenderedAgainForANewCustomColour) {
    inDesktop([](Setting& setting) {
        createTray();
        HICON styleOne = shownIcon();
        setting.setFeatureInt(L"trayIconStyle2", 2);
        refreshTrayIcon();
        HICON styleTwo = shownIcon();
        EXPECT_NE(styleTwo, styleOne);
        setting.setFeatureInt(L"trayIconStyle2", 1);
        refreshTrayIcon();
        // Handles are compared, not pixels: getting the same handle back shows that the icon was
        // reused and not drawn again.
        EXPECT_EQ(shownIcon(), styleOne);  // cached

        // Style 2 was already drawn above without a custom colour. The blue can show only if the
        // cache tells the two colours apart.
        setting.features().Insert(L"trayCustomColor", Rt::JsonValue::CreateNumberValue(0x3366FFFF));
        setting.setFeatureInt(L"trayIconStyle2", 2);
        refreshTrayIcon();
        IconPixels blue = readIcon(shownIcon(), 0x3366FF);
        EXPECT_GT(blue.ofColour, blue.opaque * 9 / 10);
    });
}

TEST_F(TrayTest, ClearingTheIconCacheKeepsTheShownIconUntilAnotherShows) {
    inDesktop([](Setting& setting) {
        createTray();
        HICON shown = shownIcon();
        // GetIconInfo fails for a destroyed handle, which makes it a test of life. Its bitmap
        // copies are deleted again on success.
        auto alive = [](HICON icon) {
            ICONINFO info{};
            if (!GetIconInfo(icon, &info)) return false;
            DeleteObject(info.hbmColor);
            DeleteObject(info.hbmMask);
            return true;
        };
        clearTrayIconCache();
        EXPECT_TRUE(alive(shown)) << "the icon in the tray data was destroyed";
        // Showing another icon is the moment when the old one, no longer in the cache, must be
        // freed. Earlier the tray data would hold a dead handle, and later the handle would leak.
        setting.setFeatureInt(L"trayIconStyle2", 2);
        refreshTrayIcon();
        ASSERT_NE(shownIcon(), shown);
        EXPECT_FALSE(alive(shown)) << "the replaced icon was kept";
    });
}

TEST_F(TrayTest, CustomImageIsFittedIntoTheIconAndAMissingOneShowsTheThemeGlyph) {
    TestUtil::TempDir dir;
    std::vector<uint8_t> wide(40 * 20 * 4);
    // The bytes are blue, green, red, alpha, so each pixel is an opaque 0xE04020, the colour
    // looked for below.
    for (size_t i = 0; i < wide.size(); i += 4) {
        wide[i] = 0x20;
        wide[i + 1] = 0x40;
        wide[i + 2] = 0xE0;
        wide[i + 3] = 0xFF;
    }
    ASSERT_TRUE(saveImageFile(dir.file(L"wide.png"), 40, 20, wide.data(), 0));
    std::wstring config = L"{\"features\":{\"trayIconStyle2\":3,\"trayCustomIconPath\":\"" +
                          CoreTest::jsonPath(dir.file(L"wide.png")) + L"\"}}";
    inDesktop(
        [](Setting& setting) {
            createTray();
            int size = iconSize();
            IconPixels image = readIcon(shownIcon(), 0xE04020);
            EXPECT_EQ(image.width, size);
            // 40 x 20 fitted into size x size: full width, half the height, centred.
            EXPECT_EQ(image.left, 0);
            EXPECT_EQ(image.right, size - 1);
            // For a size of 16 the picture is 16 wide and 8 high, from row 4 to row 11, and 11 - 4
            // + 1 = 8. One pixel of slack allows for rounding.
            EXPECT_NEAR(image.top, size / 4, 1);
            EXPECT_NEAR(image.bottom - image.top + 1, size / 2, 1);
            EXPECT_GT(image.ofColour, image.opaque * 9 / 10);

            setting.setFeatureString(L"trayCustomIconPath", L"C:\\no\\such\\icon.png");
            refreshTrayIcon();
            // With the file missing, style 3 falls back to the glyph in the colour of style 0. The
            // shift drops the alpha byte for readIcon.
            uint32_t theme = 0;
            trayGlyphColor(0, theme);
            IconPixels glyph = readIcon(shownIcon(), theme >> 8);
            EXPECT_GT(glyph.ofColour, glyph.opaque * 9 / 10);
        },
        config);
}

TEST_F(TrayTest, FlashShowsTheGreenFlashGlyphThenTheIconAgain) {
    inDesktop([](Setting& setting) {
        // The default style 1 is the same green as the flash. Style 0 keeps the two apart, so the
        // green found below comes from the flash.
        setting.setFeatureInt(L"trayIconStyle2", 0);
        createTray();
        HICON normal = shownIcon();
        flashTrayIcon();
        ASSERT_TRUE(TestUtil::pumpUntil([&] { return shownIcon() != normal; }));
        HICON flash = shownIcon();
        EXPECT_GT(readIcon(flash, 0x34C759).ofColour, 10);
        EXPECT_TRUE(TestUtil::pumpUntil([&] { return shownIcon() != flash; }));
        // The very same handle must return, so the normal icon has to stay alive while the flash
        // is shown.
        EXPECT_EQ(shownIcon(), normal);
    });
}

TEST_F(TrayTest, IconCanBeHiddenAndComesBackWhenTheTaskbarIsMadeAgain) {
    inDesktop([](Setting& setting) {
        createTray();
        App* app = App::current();
        ASSERT_TRUE(app->trayIconAdded);
        EXPECT_TRUE(app->setTrayIconVisible(false));
        EXPECT_FALSE(app->trayIconAdded);
        // trayIconWanted records what was asked for, trayIconAdded whether the taskbar has the
        // icon. Hiding clears both.
        EXPECT_FALSE(app->trayIconWanted);
        EXPECT_TRUE(app->setTrayIconVisible(true));
        EXPECT_TRUE(app->trayIconAdded);

        // Only the added flag is cleared. The icon is still wanted, so the taskbar's message must
        // add it again.
        app->trayIconAdded = false;  // as if Explorer had restarted
        SendMessageW(app->messageWindow, app->taskbarCreatedMessage, 0, 0);
        EXPECT_TRUE(app->trayIconAdded);

        setting.setFeatureBool(L"trayEnabled", false);
        refreshTrayIcon();
        EXPECT_FALSE(app->trayIconAdded);
        flashTrayIcon();  // nothing while the tray icon is off
        // The wait gives a flash time to run its course, so an icon added by it or by its end
        // would be noticed.
        pump(500);
        EXPECT_FALSE(app->trayIconAdded);
    });
}
