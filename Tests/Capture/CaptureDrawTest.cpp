// Drawing on the capture window with the real pointer: the shapes a drag (or a click) of a tool leaves in the
// image that Enter writes, and Ctrl+Z taking them back out.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>

#include "Annot/ShapeStore.h"
#include "CaptureTestSupport.h"
#include "Capture/WinCap.h"
#include "Core/TempSetting.h"
#include "Support/KeyState.h"
#include "Support/Pixels.h"
#include "Support/TestUtil.h"
#include "Tool/ToolCap.h"
#include "Tool/ToolSub.h"

using CaptureTest::PatternWindow;

namespace {

const RECT kArea{200, 150, 700, 550};
constexpr uint32_t kBlue = 0x1677FF;  // the style bar's third colour

class CaptureDraw : public TempSettingTest {
protected:
    static void SetUpTestSuite() { CaptureTest::ensureApp(); }
    void SetUp() override {
        TempSettingTest::SetUp();
        setting->setFeatureInt(L"captureFinishAction", 0);
        CaptureTest::xdotool("mousemove 1500 900");
        pattern = std::make_unique<PatternWindow>();
    }
    void TearDown() override {
        if (WinCap::instance && WinCap::instance->hwnd) DestroyWindow(WinCap::instance->hwnd);
        TestUtil::pumpUntil([] { return WinCap::instance == nullptr; }, std::chrono::seconds(5));
        pattern.reset();
        TempSettingTest::TearDown();
    }

    // The capture window with the area selected and a tool picked, annotating.
    WinCap* openWithTool(const wchar_t* tool, bool lineMode, float width) {
        WinCap* cap = CaptureTest::openWithSelection(kArea);
        if (!cap) return nullptr;
        cap->ensureAnnotation();
        if (!cap->toolCap) cap->toolCap = std::make_unique<ToolCap>(cap);
        cap->toolCap->currentTool = tool;
        ToolSub& sub = *cap->toolSub;
        sub.colorIndex = 2;
        sub.currentWidth = width;
        sub.lineMode = lineMode;
        sub.lineForm = 0;
        sub.arrowHead = 0;
        cap->annotating = true;
        return cap;
    }
    // Enter, and the image it wrote.
    CaptureTest::Png finish(WinCap* cap) {
        SendMessageW(cap->hwnd, WM_KEYDOWN, VK_RETURN, 1);
        TestUtil::pumpUntil([] { return WinCap::instance == nullptr; }, std::chrono::seconds(5));
        std::vector<std::wstring> files = TestUtil::filesIn(shotDir());
        if (files.size() != 1) return {};
        CaptureTest::Png png = CaptureTest::readPng(shotDir() + L"\\" + files[0]);
        DeleteFileW((shotDir() + L"\\" + files[0]).c_str());
        return png;
    }
    static bool drawnBy(WinCap* cap, const std::string& gesture) {
        if (CaptureTest::xdotool(gesture) != 0) return false;
        return TestUtil::pumpUntil([cap] { return cap->hasShapes() && !cap->mouseDown; }, std::chrono::seconds(5));
    }
    // Pixels that differ from the screen pattern, leaving out those for which spare is true (screen coordinates).
    template <class Spare>
    static int patternMisses(const CaptureTest::Png& png, Spare spare) {
        int wrong = 0;
        for (UINT y = 0; y < png.height; ++y)
            for (UINT x = 0; x < png.width; ++x) {
                int sx = kArea.left + int(x), sy = kArea.top + int(y);
                if (!spare(sx, sy) && (png.at(x, y) & 0xFFFFFF) != PatternWindow::colorAt(sx, sy)) ++wrong;
            }
        return wrong;
    }
    static uint32_t at(const CaptureTest::Png& png, float sx, float sy) {
        return png.at(int(sx) - kArea.left, int(sy) - kArea.top) & 0xFFFFFF;
    }

    std::unique_ptr<PatternWindow> pattern;
};

TEST_F(CaptureDraw, ADragOrClickOfEachToolIsInTheImageAndCtrlZTakesItOut) {
    const POINT from{260, 300}, to{600, 470};
    const std::string drag = "mousemove 260 300 mousedown 1 mousemove 300 320 mousemove 400 370 mousemove 500 420 "
                             "mousemove 600 470 mouseup 1";
    auto offPath = [&](int x, int y) {
        float dx = float(to.x - from.x), dy = float(to.y - from.y), len = std::hypot(dx, dy);
        float t = std::clamp(((x - from.x) * dx + (y - from.y) * dy) / (len * len), 0.0f, 1.0f);
        return std::hypot(x - (from.x + t * dx), y - (from.y + t * dy)) > 30;
    };
    struct Case {
        const wchar_t* tool;
        bool lineMode;
    } cases[] = {{L"arrow", false}, {L"pen", false}, {L"arrow", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.lineMode ? "line" : "") << std::string(c.tool, c.tool + wcslen(c.tool)));
        WinCap* cap = openWithTool(c.tool, c.lineMode, 6);
        ASSERT_TRUE(cap);
        ASSERT_TRUE(drawnBy(cap, drag));
        CaptureTest::Png png = finish(cap);
        ASSERT_EQ(png.width, 500u);
        for (float t : {0.2f, 0.5f, 0.8f}) {
            float x = from.x + t * (to.x - from.x), y = from.y + t * (to.y - from.y);
            EXPECT_LE(Pixels::channelDistance(at(png, x, y), kBlue), 40) << t;
        }
        EXPECT_EQ(patternMisses(png, [&](int x, int y) { return !offPath(x, y); }), 0);
    }

    // A click of the number tool: a marker of radius 20 with its tail down.
    WinCap* cap = openWithTool(L"number", false, 20);
    ASSERT_TRUE(cap);
    ASSERT_TRUE(drawnBy(cap, "mousemove 450 350 click 1"));
    CaptureTest::Png png = finish(cap);
    ASSERT_EQ(png.width, 500u);
    EXPECT_LE(Pixels::channelDistance(at(png, 450 - 14, 350), kBlue), 40);
    EXPECT_LE(Pixels::channelDistance(at(png, 450, 350 + 22), kBlue), 40);  // the tail
    EXPECT_EQ(at(png, 450, 350 - 24), PatternWindow::colorAt(450, 350 - 24));
    EXPECT_EQ(patternMisses(png, [](int x, int y) { return std::hypot(x - 450, y - 350) <= 40; }), 0);

    // Drawn and taken back: the bare screen.
    cap = openWithTool(L"arrow", false, 6);
    ASSERT_TRUE(cap);
    ASSERT_TRUE(drawnBy(cap, drag));
    {
        HeldKey ctrl(VK_CONTROL);
        SendMessageW(cap->hwnd, WM_KEYDOWN, 'Z', 1);
    }
    EXPECT_FALSE(cap->hasShapes());
    png = finish(cap);
    ASSERT_EQ(png.width, 500u);
    EXPECT_EQ(patternMisses(png, [](int, int) { return false; }), 0);
}

}  // namespace
