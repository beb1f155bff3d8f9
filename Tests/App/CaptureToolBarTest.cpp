// The capture window's main bar and tools with the real window, pointer and keyboard: where the bar goes beside
// the selection, a tool key and a drag drawing, the pin button, the right button backing off a level at a time,
// group buttons remembering their member, and the recording stage's answer to a right click.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cmath>
#include <functional>
#include <thread>

#include "Annot/ShapeStore.h"
#include "Capture/CaptureTestSupport.h"
#include "Capture/WinCap.h"
#include "Core/TempSetting.h"
#include "Nimb/Button.h"
#include "Nimb/InputDriver.h"
#include "Pin/WinPin.h"
#include "Support/DialogDriver.h"
#include "Support/KeyState.h"
#include "Support/TestUtil.h"
#include "Tool/ToolCap.h"
#include "Tool/ToolSub.h"
#include "Tool/ToolbarMetrics.h"
#include "Video/CapVideo.h"
#include "Scroll/LongCapture.h"
#include "Scroll/ToolLong.h"

using CaptureTest::PatternWindow;

namespace {

class CaptureToolBar : public TempSettingTest {
protected:
    static void SetUpTestSuite() { CaptureTest::ensureApp(); }
    void SetUp() override {
        TempSettingTest::SetUp();
        setting->setFeatureInt(L"captureFinishAction", 0);
        CaptureTest::xdotool("mousemove 1500 1000");
    }
    void TearDown() override {
        if (WinCap::instance && WinCap::instance->capVideo) WinCap::instance->capVideo->mp4.reset();
        CaptureTest::closeCapture();
        for (WinPin* pin : std::vector<WinPin*>(openPins)) DestroyWindow(pin->hwnd);
        TestUtil::pumpUntil([] { return openPins.empty(); }, std::chrono::seconds(5));
        TempSettingTest::TearDown();
    }

    // The capture window with the screen rectangle selected and its main bar shown.
    static WinCap* openWithBar(RECT selection) {
        WinCap* cap = CaptureTest::openWithSelection(selection);
        if (!cap || !cap->toolCap || !cap->toolCap->hwnd) return nullptr;
        TestUtil::pumpUntil([cap] { return cap->toolCap->shown() && !cap->toolCap->layoutDirty; });
        return cap;
    }
    static RECT windowRect(HWND hwnd) {
        RECT r{};
        GetWindowRect(hwnd, &r);
        return r;
    }
    static void key(WinCap* cap, WPARAM vk) { SendMessageW(cap->hwnd, WM_KEYDOWN, vk, 1); }
    static bool rightClick(int x, int y) {
        return CaptureTest::xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 3") == 0;
    }
    static bool highlighted(ToolCap* bar, const wchar_t* id) {
        Nimb::Button* button = bar->findButton(id);
        return button && packedRgba(button->textColor) == packedRgba(toolbarColors.accent);
    }
    // Draws a rectangle with the tool key "1" and a drag from (x0, y0) to (x1, y1); false when no shape came.
    static bool drawRectangle(WinCap* cap, int x0, int y0, int x1, int y1) {
        key(cap, '1');
        if (cap->currentTool() != ToolId::Rect) return false;
        auto at = [](int x, int y) { return " mousemove " + std::to_string(x) + " " + std::to_string(y); };
        std::string drag = at(x0, y0) + " mousedown 1" + at((x0 + x1) / 2, (y0 + y1) / 2) + at(x1, y1) + " mouseup 1";
        if (CaptureTest::xdotool(drag.substr(1)) != 0) return false;
        return TestUtil::pumpUntil([cap] { return cap->hasShapes() && !cap->mouseDown; }, std::chrono::seconds(5));
    }
};

TEST_F(CaptureToolBar, TheMainBarSitsBesideTheSelectionInsideTheWorkArea) {
    MONITORINFO info{sizeof info};
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info));
    const RECT work = info.rcWork;
    // Expected top-left for a bar of w x h (scale 1: the gap is 2 + the frame's 2).
    struct Case {
        const char* name;
        RECT selection;
        int align;
        std::function<POINT(int w, int h)> expected;
    } cases[] = {
        {"below, left edges lined up", {100, 100, 300, 250}, 0, [](int, int) { return POINT{100, 254}; }},
        {"right edges lined up", {1000, 100, 1600, 250}, 1, [](int w, int) { return POINT{1600 - w, 254}; }},
        {"right alignment stops at the work area's left", {100, 100, 300, 250}, 1,
         [&](int, int) { return POINT{work.left, 254}; }},
        {"centred", {1000, 100, 1600, 250}, 2, [](int w, int) { return POINT{1000 + (600 - w) / 2, 254}; }},
        {"kept inside on the right", {1800, 300, 1900, 400}, 0, [&](int w, int) { return POINT{work.right - w, 404}; }},
        {"above when touching the bottom", {100, work.bottom - 200, 300, work.bottom}, 0,
         [&](int, int h) { return POINT{100, work.bottom - 200 - 4 - h}; }},
        {"inside, centred, when covering the work area", work, 1, [&](int w, int h) {
             return POINT{work.left + (work.right - work.left - w) / 2, work.bottom - h - 15};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setting->setFeatureInt(L"captureToolbarAlign", c.align);
        WinCap* cap = openWithBar(c.selection);
        ASSERT_TRUE(cap);
        RECT bar = windowRect(cap->toolCap->hwnd);
        POINT want = c.expected(bar.right - bar.left, bar.bottom - bar.top);
        EXPECT_EQ(bar.left, want.x);
        EXPECT_EQ(bar.top, want.y);
        // The bar belongs to the capture window.
        EXPECT_EQ(HWND(GetWindowLongPtrW(cap->toolCap->hwnd, GWLP_HWNDPARENT)), cap->hwnd);
        CaptureTest::closeCapture();
    }

    // The demo canvas's bar is centred 12 pixels below the top of the primary work area.
    WinCap* demo = CaptureTest::openCapture(WinCap::DemoCanvas);
    ASSERT_TRUE(demo && demo->toolCap);
    if (!demo->toolCap->hwnd) demo->showToolCap();  // until the demo canvas shows its bar itself
    ASSERT_TRUE(demo->toolCap->hwnd);
    TestUtil::pumpUntil([demo] { return demo->toolCap->shown() && !demo->toolCap->layoutDirty; });
    RECT bar = windowRect(demo->toolCap->hwnd);
    EXPECT_EQ(bar.left, work.left + (work.right - work.left - (bar.right - bar.left)) / 2);
    EXPECT_EQ(bar.top, work.top + 12);
}

TEST_F(CaptureToolBar, KeyOneAndADrawARectangleAndThePinButtonPinsTheComposedImage) {
    PatternWindow pattern;
    WinCap* cap = openWithBar(RECT{100, 100, 300, 250});
    ASSERT_TRUE(cap);
    ASSERT_TRUE(drawRectangle(cap, 140, 130, 260, 220));
    EXPECT_EQ(cap->toolCap->currentTool, L"rect");
    EXPECT_TRUE(highlighted(cap->toolCap.get(), L"rect"));
    EXPECT_TRUE(cap->toolSub->rowActive && cap->style.toolId == ToolId::Rect) << "the rectangle's style row";

    Nimb::Button* pin = cap->toolCap->findButton(L"pin");
    ASSERT_TRUE(pin);
    InputDriver::clickAt(InputDriver::toScreen(*cap->toolCap, POINT{LONG(pin->left + pin->width / 2),
                                                                    LONG(pin->top + pin->height / 2)}));
    ASSERT_TRUE(TestUtil::pumpUntil([] { return WinCap::instance == nullptr; }, std::chrono::seconds(10)))
        << "the capture window stays";
    ASSERT_EQ(openPins.size(), 1u);
    WinPin* pinned = openPins[0];
    EXPECT_EQ(pinned->x, 100);
    EXPECT_EQ(pinned->y, 100);
    // The pin shows the selection with the rectangle drawn over it.
    std::vector<uint8_t> pixels;
    SIZE size{};
    ASSERT_TRUE(pinned->renderToPixels(pixels, size, nullptr, false));
    ASSERT_EQ(size.cx, 200);
    ASSERT_EQ(size.cy, 150);
    auto at = [&](int sx, int sy) {
        const uint8_t* p = &pixels[(size_t(sy - 100) * 200 + (sx - 100)) * 4];
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    };
    EXPECT_EQ(at(200, 175), PatternWindow::colorAt(200, 175)) << "inside the rectangle";
    EXPECT_EQ(at(110, 110), PatternWindow::colorAt(110, 110)) << "outside the rectangle";
    EXPECT_NE(at(140, 175), PatternWindow::colorAt(140, 175)) << "the rectangle's left edge";
    EXPECT_NE(at(200, 220), PatternWindow::colorAt(200, 220)) << "the rectangle's bottom edge";
}

TEST_F(CaptureToolBar, TheRightButtonBacksOffOneLevelAtATimeThenClosesOnRelease) {
    WinCap* cap = openWithBar(RECT{200, 150, 700, 550});
    ASSERT_TRUE(cap);
    ASSERT_TRUE(drawRectangle(cap, 300, 250, 500, 400));
    if (!cap->selected) cap->selected = cap->shapeStore->entries.back().get();
    const int x = 1000, y = 300;  // beside the selection, away from the bar

    ASSERT_TRUE(rightClick(x, y));
    TestUtil::pumpUntil([cap] { return cap->selected == nullptr; }, std::chrono::seconds(5));
    EXPECT_EQ(cap->selected, nullptr) << "first the shape is let go";
    EXPECT_EQ(cap->toolCap->currentTool, L"rect");

    ASSERT_TRUE(rightClick(x, y));
    TestUtil::pumpUntil([cap] { return cap->toolCap->currentTool.empty(); }, std::chrono::seconds(5));
    EXPECT_TRUE(cap->toolCap->currentTool.empty()) << "then the tool";
    EXPECT_FALSE(highlighted(cap->toolCap.get(), L"rect"));
    EXPECT_FALSE(cap->toolSub->rowActive);
    EXPECT_EQ(cap->stage, WinCap::Selected);
    EXPECT_TRUE(cap->hasShapes());

    ASSERT_TRUE(rightClick(x, y));
    TestUtil::pumpUntil([cap] { return cap->stage == WinCap::Selecting; }, std::chrono::seconds(5));
    EXPECT_EQ(cap->stage, WinCap::Selecting) << "then the selection";
    // What shows now is at most the window proposed under the pointer, never the selection that was let go.
    const D2D1_RECT_F shown = cap->cutMask->selection;
    EXPECT_FALSE(cap->cutMask->hasSelection() && shown.left == 200 && shown.top == 150 && shown.right == 700 &&
                 shown.bottom == 550);
    EXPECT_FALSE(cap->hasShapes());
    EXPECT_FALSE(cap->annotating);
    EXPECT_FALSE(IsWindowVisible(cap->toolCap->hwnd));

    // Nothing is left: the press is held, and its release closes the window.
    ASSERT_EQ(CaptureTest::xdotool("mousemove 1000 300 mousedown 3"), 0);
    TestUtil::pumpUntil([cap] { return cap->press.rightPending; }, std::chrono::seconds(5));
    EXPECT_EQ(WinCap::instance, cap);
    ASSERT_EQ(CaptureTest::xdotool("mouseup 3"), 0);
    EXPECT_TRUE(TestUtil::pumpUntil([] { return WinCap::instance == nullptr; }, std::chrono::seconds(5)));
}

TEST_F(CaptureToolBar, AGroupMemberChosenByItsKeyLightsTheGroupButtonAndIsRemembered) {
    WinCap* cap = openWithBar(RECT{200, 150, 700, 550});
    ASSERT_TRUE(cap);
    ToolCap* bar = cap->toolCap.get();
    key(cap, '8');  // the watermark
    EXPECT_EQ(bar->currentTool, L"mosaic");
    EXPECT_TRUE(highlighted(bar, L"mosaic"));
    EXPECT_EQ(bar->resolveGroupTool(L"mosaic"), L"watermark");
    EXPECT_EQ(cap->currentTool(), ToolId::Watermark);
    EXPECT_TRUE(cap->toolSub->rowActive && cap->style.toolId == ToolId::Watermark);

    key(cap, '1');
    EXPECT_FALSE(highlighted(bar, L"mosaic"));
    EXPECT_TRUE(highlighted(bar, L"rect"));
    // The group button brings back the member last chosen.
    Nimb::Button* mosaic = bar->findButton(L"mosaic");
    ASSERT_TRUE(mosaic);
    InputDriver::clickAt(InputDriver::toScreen(*bar, POINT{LONG(mosaic->left + mosaic->width / 2),
                                                           LONG(mosaic->top + mosaic->height / 2)}));
    EXPECT_TRUE(TestUtil::pumpUntil([cap] { return cap->currentTool() == ToolId::Watermark; }, std::chrono::seconds(5)));
    EXPECT_FALSE(highlighted(bar, L"rect"));

    // "line" goes on the arrow button the same way.
    key(cap, '1');
    cap->selectTool(ToolId::Line);
    EXPECT_EQ(bar->currentTool, L"arrow");
    EXPECT_EQ(bar->resolveGroupTool(L"arrow"), L"line");
    EXPECT_TRUE(highlighted(bar, L"arrow"));
}

TEST_F(CaptureToolBar, InTheRecordingStageARightClickClosesOnlyWhenNothingIsActiveAndNothingRecords) {
    WinCap* cap = openWithBar(RECT{300, 300, 500, 450});
    ASSERT_TRUE(cap);
    cap->toolCap->hide();
    cap->stage = WinCap::Recording;
    cap->capVideo = std::make_unique<CapVideo>(cap);
    cap->capVideo->bar = new ToolVideo();
    cap->capVideo->mp4 = std::make_unique<VideoMp4::DESKTOPCAPTUREPARAMS>();

    // A tool of the recording bar goes first.
    cap->selectRecordingTool(ToolId::Rect);
    EXPECT_EQ(cap->currentTool(), ToolId::Rect);
    EXPECT_TRUE(cap->annotating);
    EXPECT_EQ(cap->cancelStep(false), false);
    EXPECT_TRUE(cap->currentTool() == ToolId::None);
    EXPECT_FALSE(cap->toolSub->rowActive);

    // While recording, nothing is left to back off but the window stays.
    EXPECT_EQ(cap->cancelStep(false), false);
    ASSERT_TRUE(rightClick(1000, 800));
    TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(WinCap::instance, cap);
    EXPECT_FALSE(cap->press.rightPending);

    // Not recording: true, and the right click closes the window.
    cap->capVideo->mp4.reset();
    EXPECT_EQ(cap->cancelStep(false), true);
    ASSERT_TRUE(rightClick(1000, 800));
    EXPECT_TRUE(TestUtil::pumpUntil([] { return WinCap::instance == nullptr; }, std::chrono::seconds(5)));
}

TEST_F(CaptureToolBar, TabCyclesTheMainBarsDrawingToolsInTheSelectedStage) {
    WinCap* cap = openWithBar(RECT{200, 150, 700, 550});
    ASSERT_TRUE(cap);
    ToolCap* bar = cap->toolCap.get();
    // The drawing tools of the built-in layout in bar order, then round again; the show-cursor toggle and the
    // buttons after the tools are passed over.
    const wchar_t* cycle[] = {L"rect", L"arrow", L"pen", L"text", L"number", L"mosaic", L"eraser", L"rect"};
    for (const wchar_t* tool : cycle) {
        key(cap, VK_TAB);
        EXPECT_EQ(bar->currentTool, tool);
        EXPECT_TRUE(highlighted(bar, tool)) << std::string(tool, tool + wcslen(tool));
        EXPECT_TRUE(cap->annotating);
    }
    EXPECT_EQ(cap->currentTool(), ToolId::Rect);
    ASSERT_TRUE(cap->toolSub);
    EXPECT_TRUE(cap->toolSub->rowActive && cap->style.toolId == ToolId::Rect);
    EXPECT_FALSE(cap->effects.showCursor);
    // From a group member chosen by its key the cycle goes on after its group's button.
    key(cap, '9');
    ASSERT_EQ(bar->currentTool, L"mosaic");
    key(cap, VK_TAB);
    EXPECT_EQ(bar->currentTool, L"eraser");
}

TEST_F(CaptureToolBar, InTheRecordingStageToolKeysAndTabMarkTheRecordingBarAndTheStyleRowPointsThere) {
    WinCap* cap = openWithBar(RECT{300, 200, 700, 450});
    ASSERT_TRUE(cap);
    cap->startVideo();
    ASSERT_EQ(cap->stage, WinCap::Recording);
    ASSERT_TRUE(cap->capVideo && cap->capVideo->bar);
    ToolVideo* bar = cap->capVideo->bar;
    ASSERT_TRUE(TestUtil::pumpUntil([bar] { return bar->hwnd && IsWindowVisible(bar->hwnd) && !bar->layoutDirty; }));
    auto button = [bar](const std::wstring& id) -> Nimb::Button* {
        for (size_t i = 0; i < bar->toolIds.size(); ++i)
            if (bar->toolIds[i] == id) return bar->toolButtons[i];
        return nullptr;
    };
    auto lit = [&](const std::wstring& id) {
        Nimb::Button* b = button(id);
        return b && packedRgba(b->textColor) == 0x34C759FF;
    };
    // Where the style row's caret points, against the centre of the bar's button (screen pixels).
    auto caretOffset = [&](Nimb::Button* target) {
        ToolSub* sub = cap->toolSub.get();
        if (!target || !sub || !sub->visible) return 1e6f;
        const RECT row = windowRect(sub->hwnd), strip = windowRect(bar->hwnd);
        return float(row.left) + sub->chrome.caretX - (float(strip.left) + target->left + target->width / 2);
    };
    // The style row hangs under the marked button for the tools that have a row on this stage.
    struct Step {
        WPARAM vk;
        const wchar_t *marked, *tool;
        bool row;
    } steps[] = {
        {'1', L"rect", L"rect", true},
        {'7', L"mosaic", L"patina", false},  // a group member marks its group's button
        {VK_TAB, L"eraser", L"eraser", false},
        {VK_TAB, L"rect", L"rect", true},
        {'3', L"pen", L"pen", true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << std::string(step.tool, step.tool + wcslen(step.tool)));
        key(cap, step.vk);
        EXPECT_EQ(bar->currentTool, step.marked);
        EXPECT_TRUE(lit(step.marked));
        EXPECT_EQ(cap->currentTool(), toolIdFromName(step.tool));
        EXPECT_TRUE(cap->annotating);
        EXPECT_EQ(cap->toolSub->rowActive, step.row);
        if (step.row) {
            TestUtil::pumpUntil([cap] { return cap->toolSub->visible && !cap->toolSub->layoutDirty; });
            EXPECT_LE(std::fabs(caretOffset(button(step.marked))), 2.0f);
        }
    }
    for (const std::wstring& id : bar->toolIds) {
        if (id != L"pen") EXPECT_FALSE(lit(id)) << std::string(id.begin(), id.end());
    }
}

TEST_F(CaptureToolBar, InTheScrollingStageToolKeysAndTabSetTheScrollingBarsTool) {
    PatternWindow pattern;
    WinCap* cap = openWithBar(RECT{500, 300, 800, 500});
    ASSERT_TRUE(cap);
    cap->startLongCapture();
    ASSERT_EQ(cap->stage, WinCap::Scrolling);
    ASSERT_TRUE(cap->longCapture && cap->longCapture->bar);
    ToolLong* bar = cap->longCapture->bar;
    EXPECT_FALSE(bar->drawingToolActive);
    // The first key opens the bar's editing mode with that tool; Tab goes on through the bar's tools.
    struct Step {
        WPARAM vk;
        const wchar_t *marked, *tool;
    } steps[] = {
        {'2', L"arrow", L"arrow"},
        {VK_TAB, L"pen", L"pen"},
        {'9', L"mosaic", L"highlight"},
        {VK_TAB, L"eraser", L"eraser"},
        {VK_TAB, L"rect", L"rect"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << std::string(step.tool, step.tool + wcslen(step.tool)));
        key(cap, step.vk);
        EXPECT_TRUE(bar->editing);
        EXPECT_EQ(bar->currentTool, step.marked);
        EXPECT_TRUE(bar->drawingToolActive) << "the wheel draws, it does not scroll";
        EXPECT_EQ(cap->currentTool(), toolIdFromName(step.tool));
        for (size_t i = 0; i < bar->toolIds.size(); ++i)
            EXPECT_EQ(packedRgba(bar->toolButtons[i]->textColor) == 0x34C759FF, bar->toolIds[i] == step.marked);
    }
}

// The z-order places the system announces to a window (WM_WINDOWPOSCHANGING), in order.
std::vector<HWND> announcedPlaces;
LRESULT CALLBACK recordPlaces(HWND window, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    if (msg == WM_WINDOWPOSCHANGING)
        if (auto* pos = reinterpret_cast<WINDOWPOS*>(lParam); pos && !(pos->flags & SWP_NOZORDER))
            announcedPlaces.push_back(pos->hwndInsertAfter);
    return DefSubclassProc(window, msg, wParam, lParam);
}

TEST_F(CaptureToolBar, TheMainBarLeavesTheTopMostBandWhileTheSaveDialogAsks) {
    PatternWindow pattern;
    WinCap* cap = openWithBar(RECT{300, 200, 600, 400});
    ASSERT_TRUE(cap);
    const HWND bar = cap->toolCap->hwnd;
    // Wine keeps a window owned by a top-most window in the band whatever it is asked, so what the bar is asked is
    // read from the messages the system sends it before it moves.
    announcedPlaces.clear();
    ASSERT_TRUE(SetWindowSubclass(bar, recordPlaces, 1, 0));
    TestUtil::TempDir out;
    // Ctrl+S, answered by the driver; the last place asked of the bar while the dialog showed.
    auto saveAnswering = [&](const std::wstring& name) {
        HWND askedWhileOpen = nullptr;
        std::thread driver = TestUtil::driveDialogOf(GetCurrentThreadId(), [&](HWND dialog) {
            askedWhileOpen = announcedPlaces.empty() ? nullptr : announcedPlaces.back();
            if (name.empty()) {
                PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
            } else {
                SetWindowTextW(GetDlgItem(dialog, 1152), out.file(name).c_str());
                PostMessageW(dialog, WM_COMMAND, IDOK, 0);
            }
        });
        {
            HeldKey ctrl(VK_CONTROL);
            key(cap, 'S');
        }
        driver.join();
        return askedWhileOpen;
    };
    // Cancelled: the bar goes back into the band and the window stays.
    EXPECT_EQ(saveAnswering(L""), HWND_NOTOPMOST);
    ASSERT_EQ(WinCap::instance, cap);
    ASSERT_FALSE(announcedPlaces.empty());
    EXPECT_EQ(announcedPlaces.back(), HWND_TOPMOST);
    EXPECT_TRUE(GetWindowLongPtrW(bar, GWL_EXSTYLE) & WS_EX_TOPMOST);
    // Saved: the file is written and the window closes.
    EXPECT_EQ(saveAnswering(L"shot.png"), HWND_NOTOPMOST);
    EXPECT_TRUE(TestUtil::pumpUntil([] { return WinCap::instance == nullptr; }, std::chrono::seconds(5)));
    const CaptureTest::Png png = CaptureTest::readPng(out.file(L"shot.png"));
    EXPECT_EQ(png.width, 300u);
    EXPECT_EQ(png.height, 200u);
}

}  // namespace
