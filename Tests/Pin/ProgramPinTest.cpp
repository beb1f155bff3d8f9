// Korvane.exe itself: the "restore_pin" chord reopens closed pins of the pin history, newest first.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <ctime>
#include <optional>

#include "Core/KeyboardTestSupport.h"
#include "Support/ProcessTestSupport.h"
#include "Support/ProgramRun.h"
#include "Support/TextInk.h"
#include "Core/ImageFile.h"
#include "Nimb/Files.h"

using namespace ProcessTest;
using ProgramRun::jsonEscaped;

namespace {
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
    std::wstring local = L"{\"history\":{\"items\":[" L"{\"id\":\"p2000-2\",\"filePath\":\"" + jsonEscaped(b) +
                         L"\",\"source\":\"pin\",\"width\":140,\"height\":90,\"createdAt\":2000}," +
                         L"{\"id\":\"p1000-1\",\"filePath\":\"" + jsonEscaped(a) +
                         L"\",\"source\":\"pin\",\"width\":120,\"height\":80,\"createdAt\":1000}]}}";
    KeptLocalState restore;
    CreateDirectoryW(roamingDataDir().c_str(), nullptr);  // a fresh prefix has no data folder yet
    TestUtil::writeFileBytes(restore.path, utf16WithBom(local));
    ASSERT_EQ(TestUtil::readFileBytes(restore.path), utf16WithBom(local));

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
    // the pointer moves onto B, and B is clicked once its close circle (a red cross) is on the screen.
    std::optional<WindowInfo> pinA = pinWindow(desktop, korvane.pid(), 120, 80);
    std::optional<WindowInfo> pinB = pinWindow(desktop, korvane.pid(), 140, 90);
    ASSERT_TRUE(pinA && pinB);
    desktop.inside([&] { SetWindowPos(pinA->hwnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE); });
    ASSERT_TRUE(waitFor([&] {
        for (const WindowInfo& info : desktop.windows(korvane.pid()))
            if (info.hwnd == pinA->hwnd) return info.rect.left == 0 && info.rect.top == 0;
        return false;
    }));
    const RECT closeCircle{pinB->rect.right - 42, pinB->rect.top + 10, pinB->rect.right - 10, pinB->rect.top + 42};
    const int cx = closeCircle.left + 16, cy = closeCircle.top + 16;
    desktop.moveMouse(cx - 3, cy - 3);
    ASSERT_TRUE(desktop.pointerAt(cx, cy));
    ASSERT_TRUE(waitFor([&] { return countNear(desktop.screenshot(closeCircle), 0xFF383C) >= 3; }))
        << "B shows no close circle under the pointer";
    desktop.click(cx, cy, 1);
    ASSERT_TRUE(waitFor([&] { return !isShown(desktop, korvane.pid(), pinB->hwnd); })) << "closed";
    // The pointer leaves the pins first, as a chord sent over the clipboard panel was seen lost under Wine.
    desktop.moveMouse(10, 10);
    waitFor([] { return false; }, 500);
    press();
    EXPECT_TRUE(waitFor([&] { return shown(140, 90); }, 60000)) << "B is back";
    quit(korvane);
}

// A point on an item of the pin's menu once it shows (14 items, 4 separators), by its index and the separators
// above it.
std::optional<POINT> pinMenuItem(const ProgramRun::Korvane& korvane, int index, int separatorsBefore) {
    std::optional<ProgramRun::Window> menu = korvane.waitWindow(
        [](const ProgramRun::Window& w) { return w.width() >= 168 && w.height() == 8 + 14 * 28 + 4 * 11; });
    if (!menu) return std::nullopt;
    return POINT{menu->rect.left + 40, menu->rect.top + 4 + index * 28 + separatorsBefore * 11 + 14};
}

// Pins the selection with the main bar's pin button once the capture window has gone: the pin lying where the
// selection was, or nothing (with the failure said).
std::optional<ProgramRun::Window> pinSelection(ProgramRun::Korvane& korvane, const RECT& selection) {
    using namespace ProgramRun;
    std::optional<Window> bar = selectArea(korvane, selection);
    if (!bar) {
        ADD_FAILURE() << "no main bar under the selection";
        return std::nullopt;
    }
    if (!click(mainBarButton(*bar, Bar::Pin))) return std::nullopt;
    if (!ProcessTest::waitFor([&] { return !korvane.captureOpen(); }, 30000)) {
        ADD_FAILURE() << "the capture window stays";
        return std::nullopt;
    }
    std::optional<Window> pin = korvane.waitWindow([&](const Window& w) { return EqualRect(&w.rect, &selection); });
    if (!pin) ADD_FAILURE() << "no pin where the selection was";
    return pin;
}

}  // namespace

TEST(ProgramPins, RestoreChordReopensClosedPinsNewestFirst) { restoreChordFlow(false); }

TEST(ProgramPins, PinClosedByItsCircleComesBackAtTheNextPress) { restoreChordFlow(true); }

// A capture pinned by the main bar's pin button, then rotated through its menu, zoomed with the wheel and closed
// through its menu: what the pin shows follows each step, and closing the last pin ends the run.
TEST(ProgramPins, PinRotateZoomClose) {
    using namespace ProgramRun;
    xdotool("mousemove 1800 1000");
    PatternScreen pattern;
    Korvane korvane;
    ASSERT_TRUE(korvane.started());
    const RECT selection{300, 300, 600, 500};
    std::optional<Window> pin = pinSelection(korvane, selection);
    ASSERT_TRUE(pin);
    const HWND pinWindow = pin->hwnd;
    auto pinNow = [&] {
        return korvane.waitWindow([&](const Window& w) { return w.hwnd == pinWindow; }, 5000);
    };

    // Transform is the menu's seventh item; Rotate right the second of its submenu.
    auto menuItem = [&](int index, int separatorsBefore) { return pinMenuItem(korvane, index, separatorsBefore); };
    ASSERT_TRUE(click(POINT{450, 400}, 3));
    std::optional<POINT> transform = menuItem(6, 1);
    ASSERT_TRUE(transform) << "no pin menu";
    ASSERT_TRUE(xdotool("mousemove " + std::to_string(transform->x) + " " + std::to_string(transform->y)));
    // (Menus are at least 168 wide, wider where a text and its chord need it.)
    std::optional<Window> sub = korvane.waitWindow([](const Window& w) { return w.width() >= 168 && w.height() == 120; });
    ASSERT_TRUE(sub) << "no Transform submenu";
    ASSERT_TRUE(click(POINT{sub->rect.left + 40, sub->rect.top + 4 + 28 + 14}));
    // Turned right about its centre: 200 x 300, and its picture the selection turned clockwise.
    ASSERT_TRUE(ProcessTest::waitFor([&] { pin = pinNow(); return pin && pin->width() == 200 && pin->height() == 300; }))
        << "the pin did not turn";
    EXPECT_EQ(pin->rect.left, 350);
    EXPECT_EQ(pin->rect.top, 250);
    xdotool("mousemove 1800 1000");
    EXPECT_TRUE(waitScreen(pin->rect, [](const LoadedImage& s) {
        int differ = 0;
        for (int y = 20; y < 280; y += 13)
            for (int x = 20; x < 180; x += 13)
                if (channelDistance(at(s, x, y), patternColor(300 + y, 300 + 199 - x)) > 2) ++differ;
        return differ == 0;
    })) << "the pin does not show the selection turned clockwise";

    // The wheel over it zooms in about the pointer.
    ASSERT_TRUE(xdotool("mousemove 450 400 click 4"));
    ASSERT_TRUE(ProcessTest::waitFor([&] { pin = pinNow(); return pin && pin->width() > 200; })) << "no zoom";
    EXPECT_GT(pin->height(), 300);
    EXPECT_NEAR(double(pin->width()) / pin->height(), 200.0 / 300, 0.02);

    // Close pin, the menu's last item: the pin goes and with it the run.
    ASSERT_TRUE(click(POINT{(pin->rect.left + pin->rect.right) / 2, (pin->rect.top + pin->rect.bottom) / 2}, 3));
    std::optional<POINT> close = menuItem(13, 4);
    ASSERT_TRUE(close) << "no pin menu";
    ASSERT_TRUE(click(*close));
    EXPECT_EQ(korvane.waitExit(30000), std::optional<DWORD>(0)) << "the run did not end with its last pin";
}

// Esc on a pin whose menu and a submenu are open: the pin goes and its menus with it, the pattern showing again
// where they were. The run stays resident (no auto-quit), so that only the pin's closing can take the menus.
TEST(ProgramPins, EscOnAPinWithItsMenuOpenTakesTheMenu) {
    using namespace ProgramRun;
    xdotool("mousemove 1800 1000");
    PatternScreen pattern;
    Korvane korvane(L"", L"--enter=capture");
    ASSERT_TRUE(korvane.started());
    const RECT selection{300, 300, 600, 500};
    std::optional<Window> pin = pinSelection(korvane, selection);
    ASSERT_TRUE(pin);

    ASSERT_TRUE(click(POINT{450, 400}, 3));
    std::optional<Window> menu = korvane.waitWindow(
        [](const Window& w) { return w.width() >= 168 && w.height() == 8 + 14 * 28 + 4 * 11; });
    ASSERT_TRUE(menu) << "no pin menu";
    // Transform, the seventh item, opens its submenu under the pointer.
    const int transformY = menu->rect.top + 4 + 6 * 28 + 11 + 14;
    ASSERT_TRUE(xdotool("mousemove " + std::to_string(menu->rect.left + 40) + " " + std::to_string(transformY)));
    std::optional<Window> sub = korvane.waitWindow([](const Window& w) { return w.width() >= 168 && w.height() == 120; });
    ASSERT_TRUE(sub) << "no Transform submenu";

    ASSERT_TRUE(key("Escape"));
    ASSERT_TRUE(ProcessTest::waitFor([&] {
        for (const Window& w : korvane.windows())
            if (w.hwnd == pin->hwnd) return false;
        return true;
    })) << "Esc did not close the pin";
    EXPECT_TRUE(ProcessTest::waitFor([&] {
        for (const Window& w : korvane.windows())
            if (w.cls == menu->cls) return false;
        return true;
    })) << "a menu window stays on the screen";
    for (const RECT& r : {pin->rect, menu->rect, sub->rect})
        EXPECT_TRUE(waitScreen(r, [&](const LoadedImage& s) {
            int differ = 0;
            for (int y = 0; y < s.height; y += 7)
                for (int x = 0; x < s.width; x += 7)
                    if (channelDistance(at(s, x, y), patternColor(r.left + x, r.top + y)) > 2) ++differ;
            return s.width > 0 && differ == 0;
        })) << "the pattern does not show again at " << r.left << "," << r.top;
    EXPECT_TRUE(korvane.running());
}

// A pinned capture's recognised text through its menu: the panel over the pin still shows the pin's picture (no
// recognition engine under Wine: the panel shows only the error); a drag on the panel moves the pin, the panel
// with it; a right press on it opens the pin's menu, and choosing the item again closes the panel.
TEST(ProgramPins, OcrPanelOverThePin) {
    using namespace ProgramRun;
    xdotool("mousemove 1800 1000");
    PatternScreen pattern;
    Korvane korvane;
    ASSERT_TRUE(korvane.started());
    RECT place{300, 300, 600, 500};
    std::optional<Window> pin = pinSelection(korvane, place);
    ASSERT_TRUE(pin);
    const HWND pinWindow = pin->hwnd;
    // The pin where it is, and the panel: another window of the process lying exactly over it.
    auto pinAt = [&](const RECT& r) {
        for (const Window& w : korvane.windows())
            if (w.hwnd == pinWindow) return EqualRect(&w.rect, &r) != FALSE;
        return false;
    };
    auto panelAt = [&](const RECT& r) {
        for (const Window& w : korvane.windows())
            if (w.hwnd != pinWindow && EqualRect(&w.rect, &r)) return true;
        return false;
    };

    // "Show recognized text", the fourth item.
    ASSERT_TRUE(click(POINT{450, 400}, 3));
    std::optional<POINT> ocr = pinMenuItem(korvane, 3, 0);
    ASSERT_TRUE(ocr) << "no pin menu";
    ASSERT_TRUE(click(*ocr));
    ASSERT_TRUE(ProcessTest::waitFor([&] { return panelAt(place); }, 30000)) << "no OCR panel over the pin";
    xdotool("mousemove 1800 1000");
    // Below the error's pill, inside the border: the selection's pixels.
    const RECT below{place.left + 10, place.top + 60, place.right - 10, place.bottom - 10};
    EXPECT_TRUE(waitScreen(below, [&](const LoadedImage& s) {
        int differ = 0;
        for (int y = 0; y < s.height; y += 11)
            for (int x = 0; x < s.width; x += 11)
                if (channelDistance(at(s, x, y), patternColor(below.left + x, below.top + y)) > 2) ++differ;
        return s.width > 0 && differ == 0;
    })) << "the panel hides the pin's picture";

    ASSERT_TRUE(drag(POINT{450, 420}, POINT{550, 470}));
    OffsetRect(&place, 100, 50);
    EXPECT_TRUE(ProcessTest::waitFor([&] { return pinAt(place) && panelAt(place); }))
        << "the drag did not move the pin";

    const POINT centre{(place.left + place.right) / 2, (place.top + place.bottom) / 2 + 20};
    ASSERT_TRUE(click(centre, 3));
    ocr = pinMenuItem(korvane, 3, 0);
    ASSERT_TRUE(ocr) << "a right press on the panel shows no pin menu";
    ASSERT_TRUE(click(*ocr));
    EXPECT_TRUE(ProcessTest::waitFor([&] { return !panelAt(place); })) << "the panel stays";
    EXPECT_TRUE(pinAt(place)) << "the pin went";

    PostMessageW(pinWindow, WM_CLOSE, 0, 0);
    EXPECT_EQ(korvane.waitExit(30000), std::optional<DWORD>(0)) << "the run did not end with its last pin";
}

// A large capture pinned by the main bar: the wheel right after the pin shows zooms it, and the run ended at once by
// closing it still leaves the pin's history PNG (written after the pin showed) with its item in the history.
TEST(ProgramPins, WheelRightAfterThePinShowsAndTheHistoryPngOfARunEndedAtOnce) {
    using namespace ProgramRun;
    xdotool("mousemove 1800 1000");
    PatternScreen pattern;
    TestUtil::TempDir cache;
    KeptLocalState restore;
    Korvane korvane(L",\"cacheDir\":\"" + jsonEscaped(cache.path()) + L"\"");
    ASSERT_TRUE(korvane.started());
    const RECT selection{200, 150, 1400, 850};
    std::optional<Window> bar = selectArea(korvane, selection);
    ASSERT_TRUE(bar) << "no main bar under the selection";
    ASSERT_TRUE(click(mainBarButton(*bar, Bar::Pin)));
    std::optional<Window> pin = korvane.waitWindow([&](const Window& w) { return EqualRect(&w.rect, &selection); });
    ASSERT_TRUE(pin) << "no pin where the selection was";
    const HWND pinWindow = pin->hwnd;
    // The pin shows while the capture window is still being closed (by the same click); a wheel that came then
    // would be the closing window's. Right after it has gone:
    ASSERT_TRUE(ProcessTest::waitFor([&] { return !korvane.captureOpen(); }, 10000)) << "the capture stays open";
    ASSERT_TRUE(xdotool("mousemove 800 500 click 4"));
    EXPECT_TRUE(ProcessTest::waitFor([&] {
        pin = korvane.waitWindow([&](const Window& w) { return w.hwnd == pinWindow; }, 5000);
        return pin && pin->width() > 1200;
    })) << "the wheel right after the pin showed did not zoom it";

    PostMessageW(pinWindow, WM_CLOSE, 0, 0);
    ASSERT_EQ(korvane.waitExit(30000), std::optional<DWORD>(0)) << "the run did not end with its last pin";
    std::wstring png;
    for (const HistoryItem& item : historyItems())
        if (item.source == L"pin" && item.filePath.rfind(cache.path(), 0) == 0) {
            png = item.filePath;
            EXPECT_NE(GetFileAttributesW(item.filePath.c_str()), INVALID_FILE_ATTRIBUTES) << "listed but missing";
        }
    ASSERT_FALSE(png.empty()) << "the pin is not in the history";
    EXPECT_EQ(shell("identify -format '%w %h' " + ProgramRun::quoted(png)), "1200 700");
    for (POINT p : {POINT{0, 0}, POINT{611, 345}, POINT{1199, 699}}) {
        char expected[8];
        snprintf(expected, sizeof expected, "%06X", patternColor(200 + p.x, 150 + p.y));
        const std::string hex = shell("convert " + ProgramRun::quoted(png) + " -format '%[hex:p{" + std::to_string(p.x) + "," +
                                      std::to_string(p.y) + "}]' info:");
        EXPECT_EQ(hex.substr(0, 6), expected) << p.x << "," << p.y;
    }
}

// A capture of the history (local.json and its PNG) pinned from its card on the History page as a person does it:
// the pointer over the card brings its pin button, a click on it shows a pin with the PNG's pixels.
class ProgramHistoryPin : public ProgramInDesktop {};

TEST_F(ProgramHistoryPin, ACardPinsItsCapture) {
    using ProgramRun::patternColor;
    ExeCopy copy(LR"({"common":{"autoStart":false,"runAsAdmin":false,"language":"en-US","languageAuto":false,)"
                 LR"("updateCheckFreq":3},"features":{"pinAutoFit":false},)"
                 LR"("shortcutKey":{"open_history":"Ctrl+Alt+H"}})");
    const int w = 240, h = 160;
    std::vector<uint8_t> pixels(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = patternColor(x, y);
            uint8_t* p = &pixels[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16), p[3] = 0xFF;
        }
    const std::wstring png = copy.folder() + L"\\shot.png";
    ASSERT_TRUE(saveImageFile(png, w, h, pixels.data(), 0));
    const std::wstring local = L"{\"history\":{\"items\":[{\"id\":\"c1\",\"filePath\":\"" + jsonEscaped(png) +
                               L"\",\"source\":\"capture\",\"width\":240,\"height\":160,\"createdAt\":" +
                               std::to_wstring(int64_t(time(nullptr)) * 1000) + L"}]}}";
    HistoryPageRun run(desktop, copy, local);
    ASSERT_EQ(run.failure(), "");
    Process& korvane = run.process();
    const RECT client = run.client();
    // The card, first in the grid (client coordinates, scale 1): its preview box 120..194 high, right edge at 410; its
    // pin button (right 38, bottom 6, 26 across) shows while the pointer is over the box.
    const RECT button{client.left + 346, client.top + 162, client.left + 372, client.top + 188};
    LoadedImage before;
    ASSERT_TRUE(waitFor([&] {
        before = desktop.screenshot(button);
        return before.width == 26 && countNear(before, 0xF5F4F4) < 26 * 26 / 2;
    })) << "the card shows no picture";
    ASSERT_TRUE(desktop.pointerAt(client.left + 300, client.top + 150));
    ASSERT_TRUE(desktop.pointerAt(client.left + 359, client.top + 175));
    ASSERT_TRUE(waitFor([&] {
        const LoadedImage now = desktop.screenshot(button);
        int changed = 0;
        for (int y = 0; y < now.height && now.width == before.width; ++y)
            for (int x = 0; x < now.width; ++x)
                if (TextInk::distance(TextInk::rgbAt(now, x, y), TextInk::rgbAt(before, x, y)) > 24) ++changed;
        return changed > 100;
    })) << "the pin button did not show over the card";
    ASSERT_TRUE(desktop.click(client.left + 359, client.top + 175, 1));

    // A pin of the capture's size shows it, pixel for pixel, opaque over the centre below it (inside the pin's
    // border: 2 wide, its corners rounded).
    std::optional<WindowInfo> pin;
    ASSERT_TRUE(waitFor([&] { return (pin = pinWindow(desktop, korvane.pid(), w, h)).has_value(); }))
        << "no pin of the capture's size";
    ASSERT_TRUE(desktop.pointerAt(client.left + 100, client.top + 500));  // off the pin, onto the sidebar
    const LoadedImage capture = loadImageFile(png);
    ASSERT_EQ(capture.width, w);
    LoadedImage shot;
    int differ = -1;
    waitFor([&] {
        shot = desktop.screenshot(pin->rect);
        if (shot.width != w || shot.height != h) return false;
        differ = 0;
        for (int y = 2; y < h - 2; ++y)
            for (int x = 2; x < w - 2; ++x)
                if ((std::min(x, w - 1 - x) >= 8 || std::min(y, h - 1 - y) >= 8) &&
                    TextInk::distance(TextInk::rgbAt(shot, x, y), TextInk::rgbAt(capture, x, y)) > 2)
                    ++differ;
        return differ == 0;
    });
    EXPECT_EQ(differ, 0) << "pixels of the pin unlike the capture's PNG";
    EXPECT_EQ(quit(korvane), std::optional<DWORD>(0));
}
