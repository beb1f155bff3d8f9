// The input display of recordings: the magnifier lens window, the selection chrome over the capture window, the
// keystroke display fed by the global hooks, and the click pulse of the captured cursor.
#include <gtest/gtest.h>

#include <cmath>

#include "CaptureTestSupport.h"
#include "Capture/CaptureLinks.h"
#include "Capture/SelectionChrome.h"
#include "Capture/WinCap.h"
#include "Core/KeyboardTestSupport.h"
#include "Core/Setting.h"
#include "Support/Pixels.h"
#include "Video/CapVideo.h"
#include "Video/MagLens.h"

using CaptureTest::PatternWindow;
using Pixels::channelDistance;

namespace {

// ---- the magnifier lens

HWND lensWindow() {
    return FindWindowW(kMagLensClass, nullptr);
}

bool lensShownAt(POINT center, int size) {
    HWND lens = lensWindow();
    RECT r{};
    if (!lens || !IsWindowVisible(lens) || !GetWindowRect(lens, &r)) return false;
    return r.left == center.x - size / 2 && r.top == center.y - size / 2 && r.right - r.left == size &&
           r.bottom - r.top == size;
}

// Waits until a screenshot satisfies the check (the lens draws on its own thread).
template <typename Check>
bool screenShows(Check check) {
    return TestUtil::pumpUntil(
        [&] {
            CaptureTest::Png shot = CaptureTest::screenshot(L"lens.png");
            return shot.width > 0 && check(shot);
        },
        std::chrono::seconds(30));
}

TEST(MagnifierLens, FollowsThePointsItIsShownAtAndLetsClicksThrough) {
    CaptureTest::ensureApp();
    PatternWindow pattern;
    MagLensHost& lens = MagLensHost::instance();
    lens.zoom = 1.5f;

    // Base size 230 at scale 1: a 230 x 230 window centred on the point, the pattern's pixel at its centre.
    const POINT first{930, 270};
    lens.showAt(first, 1.0f, 230);
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return lensShownAt(first, 230); }, std::chrono::seconds(20)));
    HWND window = lensWindow();
    const LONG_PTR ex = GetWindowLongPtrW(window, GWL_EXSTYLE);
    EXPECT_TRUE(ex & WS_EX_LAYERED);
    EXPECT_TRUE(ex & WS_EX_TRANSPARENT);
    DWORD_PTR hit = 0;
    ASSERT_TRUE(SendMessageTimeoutW(window, WM_NCHITTEST, 0, MAKELPARAM(first.x, first.y), SMTO_NORMAL, 10000, &hit));
    EXPECT_EQ(LRESULT(hit), HTTRANSPARENT);
    // The red quadrant ends at x 960: enlarged 1.5 times around 930, the lens still shows red at 970, where the
    // screen is green.
    const uint32_t red = PatternWindow::colorAt(930, 270);
    ASSERT_NE(PatternWindow::colorAt(970, 270), red);
    EXPECT_TRUE(screenShows([&](const CaptureTest::Png& shot) {
        return channelDistance(shot.at(first.x, first.y) & 0xFFFFFF, red) <= 2 &&
               channelDistance(shot.at(970, 270) & 0xFFFFFF, red) <= 2;
    }));

    // A recording that serves the lens replaces the screen grab.
    auto serve = [](size_t shortBy) {
        return [shortBy](const RECT& r, int& x, int& y, std::vector<uint8_t>& out) {
            x = r.left;
            y = r.top;
            out.assign(size_t(r.right - r.left) * (r.bottom - r.top) * 4 - shortBy, 0xFF);
            for (size_t i = 1; i < out.size(); i += 4) out[i] = 0;  // magenta
            return true;
        };
    };
    lens.setFrameSource(serve(0));
    EXPECT_TRUE(screenShows([&](const CaptureTest::Png& shot) {
        return channelDistance(shot.at(first.x, first.y) & 0xFFFFFF, 0xFF00FF) <= 2;
    }));

    // It follows the next point; at scale 1.5 it is 345 wide. An answer of the wrong size is not used: the lens
    // grabs the screen there.
    lens.setFrameSource(serve(4));
    const POINT second{1440, 810};
    lens.showAt(second, 1.5f, 230);
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return lensShownAt(second, 345); }, std::chrono::seconds(20)));
    EXPECT_TRUE(screenShows([&](const CaptureTest::Png& shot) {
        return channelDistance(shot.at(second.x, second.y) & 0xFFFFFF, PatternWindow::colorAt(1440, 810)) <= 2;
    }));
    lens.setFrameSource({});

    // A size under 32 gives 32.
    const POINT third{250, 250};
    lens.showAt(third, 1.0f, 20);
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return lensShownAt(third, 32); }, std::chrono::seconds(20)));

    lens.hide();
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return !IsWindowVisible(window); }, std::chrono::seconds(20)));
}

// ---- the capture window in a recording

class InputDisplay : public CaptureSettingTest {
protected:
    static void TearDownTestSuite() { KeyboardTest::closeFocusWindow(); }
    void TearDown() override {
        if (WinCap::instance) WinCap::instance->capVideo.reset();  // the stand-in stream records nothing
        CaptureSettingTest::TearDown();
    }
    // A capture window with the selection (500, 200)-(900, 500) in the recording stage, with a recording stream.
    static WinCap* openRecording() {
        WinCap* cap = CaptureTest::openWithSelection(RECT{500, 200, 900, 500});
        if (!cap) return nullptr;
        cap->stage = WinCap::Recording;
        cap->capVideo = std::make_unique<CapVideo>(cap);
        cap->capVideo->mp4 = std::make_unique<VideoMp4::DESKTOPCAPTUREPARAMS>();
        return cap;
    }
};

std::wstring keyName(UINT vk) {
    wchar_t name[64] = {};
    GetKeyNameTextW(LONG(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC) << 16), name, 64);
    return name;
}

TEST_F(InputDisplay, KeystrokesAndClicksShowAsChipsWhileTheWindowLetsTheMouseThrough) {
    setting->setKeyOverlayPos(0);
    WinCap* cap = openRecording();
    ASSERT_NE(cap, nullptr);
    cap->mouseThrough = true;
    cap->installInputDisplayHooks();
    KeyboardTest::FocusWindow& focus = KeyboardTest::focusWindow();
    using Texts = std::vector<std::wstring>;
    const std::wstring c = keyName('C');
    const struct {
        std::vector<std::string> steps;
        Texts expected;
    } cases[] = {
        {{"key --delay 60 ctrl+c"}, {L"Ctrl + " + c}},
        {{"key --delay 60 ctrl+shift+c"}, {L"Ctrl + Shift + " + c}},
        {{"key --delay 60 a b d e"}, {keyName('B'), keyName('D'), keyName('E')}},
    };
    for (const auto& k : cases) {
        cap->keystrokes.texts.clear();
        ASSERT_TRUE(KeyboardTest::xdotool(focus, k.steps));
        EXPECT_TRUE(TestUtil::pumpUntil([&] { return cap->keystrokes.texts == k.expected; }, std::chrono::seconds(10)))
            << k.steps[0] << ": " << cap->keystrokes.texts.size() << " entries, newest "
            << (cap->keystrokes.texts.empty() ? std::wstring() : cap->keystrokes.texts.back());
    }

    // The record key of the recording (F2) shows nothing.
    cap->keystrokes.texts.clear();
    focus.keysDown.clear();
    ASSERT_TRUE(KeyboardTest::xdotool(focus, {"key F2"}));
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return focus.received(VK_F2); }, std::chrono::seconds(10)));
    TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(cap->keystrokes.texts.empty());

    // Left, right, middle and left again leave the three newest; the capture window is out of the way.
    ShowWindow(cap->hwnd, SW_HIDE);
    cap->keystrokes.texts.clear();
    ASSERT_TRUE(KeyboardTest::xdotool(focus, {"mousemove 150 120", "click 1", "click 3", "click 2", "click 1"}));
    const Texts clicks{L"鼠标右键", L"鼠标中键", L"鼠标左键"};
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return cap->keystrokes.texts == clicks; }, std::chrono::seconds(10)));

    // 1500 ms after the last entry the list is empty, not before.
    const uint64_t expiry = cap->keystrokes.expiry;
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return cap->keystrokes.texts.empty(); }, std::chrono::seconds(20)));
    EXPECT_GE(GetTickCount64() + 20, expiry);
    EXPECT_EQ(cap->keystrokes.expiry, 0u);

    // Without mouse-through nothing is added.
    cap->mouseThrough = false;
    ASSERT_TRUE(KeyboardTest::xdotool(focus, {"click 1"}));
    TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_TRUE(cap->keystrokes.texts.empty());
    cap->removeInputDisplayHooks();
}

TEST_F(InputDisplay, DisplayOffInstallsNoHook) {
    setting->setKeyOverlayPos(2);
    WinCap* cap = openRecording();
    ASSERT_NE(cap, nullptr);
    cap->mouseThrough = true;
    cap->installInputDisplayHooks();
    KeyboardTest::FocusWindow& focus = KeyboardTest::focusWindow();
    ASSERT_TRUE(KeyboardTest::xdotool(focus, {"key x"}));
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return focus.received('X'); }, std::chrono::seconds(10)));
    TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(cap->keystrokes.texts.empty());
    cap->removeInputDisplayHooks();
}

// ---- the click pulse

// A 10 x 20 opaque blue cursor with its hotspot at (2, 4).
void giveCursor(WinCap* cap) {
    cap->effects.cursorValid = true;
    cap->effects.cursorWidth = 10;
    cap->effects.cursorHeight = 20;
    cap->effects.cursorHotspotX = 2;
    cap->effects.cursorHotspotY = 4;
    cap->effects.cursorPixels.assign(10 * 20 * 4, 0);
    for (size_t i = 0; i < cap->effects.cursorPixels.size(); i += 4) {
        cap->effects.cursorPixels[i] = 255;
        cap->effects.cursorPixels[i + 3] = 255;
    }
    cap->effectBrushes.cursor.Reset();
}

TEST_F(InputDisplay, ClickPulseGrowsTheCursorAboutItsHotspotAndEndsAt320Ms) {
    PatternWindow pattern;
    setting->setFeatureInt(L"mouseClickEffect", 1);
    WinCap* cap = openRecording();
    ASSERT_NE(cap, nullptr);
    ASSERT_EQ(CaptureTest::xdotool("mousemove 1300 300"), 0);
    POINT at{};
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return GetCursorPos(&at) && at.x == 1300 && at.y == 300; }));
    ScreenToClient(cap->hwnd, &at);
    giveCursor(cap);
    cap->effects.cursorHidden = true;
    const uint64_t click = GetTickCount64();
    cap->effects.clickMarks = {{POINT{700, 300}, click}};

    const struct {
        uint64_t age;
        float scale;  // 0: nothing drawn
    } ages[] = {{0, 1.0f}, {160, 1.8f}, {319, 1.0078525f}, {320, 0}, {2000, 0}};
    for (const auto& a : ages) {
        D2D1_RECT_F r{};
        const bool drawn = cap->clickPulseRect(click + a.age, r);
        ASSERT_EQ(drawn, a.scale > 0) << a.age;
        if (!drawn) continue;
        EXPECT_NEAR(r.left, at.x - 2 * a.scale, 1e-3) << a.age;
        EXPECT_NEAR(r.top, at.y - 4 * a.scale, 1e-3) << a.age;
        EXPECT_NEAR(r.right - r.left, 10 * a.scale, 1e-3) << a.age;
        EXPECT_NEAR(r.bottom - r.top, 20 * a.scale, 1e-3) << a.age;
    }
    D2D1_RECT_F r{};
    EXPECT_FALSE(cap->clickPulseRect(click - 5, r)) << "a click in the future";

    // Painted by the window: about 100 ms after the click the enlarged cursor reaches beyond its own size.
    const uint32_t blue = 0x0000FF;
    bool grown = false;
    for (int attempt = 0; attempt < 5 && !grown; ++attempt) {
        cap->effects.clickMarks = {{POINT{700, 300}, GetTickCount64() - 100}};
        cap->repaint();
        UpdateWindow(cap->hwnd);
        grown = channelDistance(cap->framePixel(at.x + 10, at.y + 20) & 0xFFFFFF, blue) <= 2;
    }
    EXPECT_TRUE(grown);

    // Nothing without a running recording, with the effect 0 or 2, or while the cursor is not hidden.
    const uint64_t now = GetTickCount64();
    cap->effects.clickMarks = {{POINT{700, 300}, now}};
    for (int effect : {0, 2}) {
        setting->setFeatureInt(L"mouseClickEffect", effect);
        EXPECT_FALSE(cap->clickPulseRect(now + 160, r)) << effect;
    }
    setting->setFeatureInt(L"mouseClickEffect", 3);
    EXPECT_TRUE(cap->clickPulseRect(now + 160, r));
    cap->effects.cursorHidden = false;
    EXPECT_FALSE(cap->clickPulseRect(now + 160, r));
    cap->effects.cursorHidden = true;
    cap->capVideo->mp4.reset();
    EXPECT_FALSE(cap->clickPulseRect(now + 160, r));
    cap->effects.cursorHidden = false;
}

// ---- the selection chrome

TEST_F(InputDisplay, SelectionChromeDrawsTheFrameOutsideTheSelectionAndPassesClicks) {
    PatternWindow pattern;
    WinCap* cap = CaptureTest::openWithSelection(RECT{500, 200, 900, 500});
    ASSERT_NE(cap, nullptr);
    cap->cutMask->shadowSize = 10;
    cap->selectionChrome = std::make_unique<SelectionChrome>(cap, true);
    SelectionChrome* chrome = cap->selectionChrome.get();
    ASSERT_NE(chrome->hwnd, nullptr);
    chrome->setPosition(cap->x, cap->y);
    chrome->setSize(cap->width / chrome->scale, cap->height / chrome->scale);
    ShowWindow(chrome->hwnd, SW_SHOWNOACTIVATE);
    cap->repaint();
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return (chrome->framePixel(498, 350) >> 24) == 0xFF; },
                                    std::chrono::seconds(15)));

    const LONG_PTR ex = GetWindowLongPtrW(chrome->hwnd, GWL_EXSTYLE);
    const LONG_PTR flags[] = {WS_EX_LAYERED, WS_EX_TRANSPARENT, WS_EX_TOPMOST, WS_EX_NOACTIVATE, WS_EX_TOOLWINDOW};
    for (LONG_PTR flag : flags) EXPECT_TRUE(ex & flag) << flag;
    EXPECT_EQ(SendMessageW(chrome->hwnd, WM_NCHITTEST, 0, MAKELPARAM(700, 350)), HTTRANSPARENT);

    // The frame lies outside the selection, the inside stays clear, a shadow falls below it, and the information
    // bar has pixels of its own.
    EXPECT_LE(channelDistance(chrome->framePixel(498, 350) & 0xFFFFFF, 0x34C759), 8);
    EXPECT_EQ(chrome->framePixel(502, 350) >> 24, 0u);
    EXPECT_EQ(chrome->framePixel(700, 350) >> 24, 0u);
    EXPECT_GT(chrome->framePixel(700, 506) >> 24, 0u) << "shadow";
    const D2D1_RECT_F bar = cap->cutMask->infoBarRect;
    ASSERT_GT(bar.right - bar.left, 0);
    EXPECT_GT(chrome->framePixel(int(bar.left + bar.right) / 2, int(bar.top + bar.bottom) / 2) >> 24, 0u);

    // On the screen: the capture window leaves the frame to the chrome, which shows over it.
    EXPECT_TRUE(TestUtil::pumpUntil(
        [&] {
            CaptureTest::Png shot = CaptureTest::screenshot(L"chrome.png");
            return channelDistance(shot.at(498, 350) & 0xFFFFFF, 0x34C759) <= 8;
        },
        std::chrono::seconds(30)));

    // A press over the chrome reaches the capture window below.
    ASSERT_EQ(CaptureTest::xdotool("mousemove 700 350 mousedown 1"), 0);
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return cap->press.held; }, std::chrono::seconds(10)));
    ASSERT_EQ(CaptureTest::xdotool("mouseup 1"), 0);
    TestUtil::pumpUntil([&] { return !cap->press.held; }, std::chrono::seconds(10));
}

}  // namespace
