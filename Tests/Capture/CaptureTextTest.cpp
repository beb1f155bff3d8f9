// Typing on the capture window with the real pointer and keyboard: a free text and its outline stroke in the
// image that Enter writes, Ctrl+Z taking the typed text back out, an empty text leaving the store, and empty
// callouts staying as outlines.
#include <gtest/gtest.h>

#include <windows.h>

#include "Annot/ShapeStore.h"
#include "Annot/ShapeText.h"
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

class CaptureText : public TempSettingTest {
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

    WinCap* openWithTool(const wchar_t* tool, float width) {
        WinCap* cap = CaptureTest::openWithSelection(kArea);
        if (!cap) return nullptr;
        cap->ensureAnnotation();
        if (!cap->toolCap) cap->toolCap = std::make_unique<ToolCap>();
        cap->toolCap->currentTool = tool;
        ToolSub& sub = *cap->toolSub;
        sub.colorIndex = 2;
        sub.currentWidth = width;
        sub.textStrokeColor = 4;  // black
        sub.textStrokeWidth = 2;
        cap->annotating = true;
        return cap;
    }
    CaptureTest::Png finish(WinCap* cap) {
        SendMessageW(cap->hwnd, WM_KEYDOWN, VK_RETURN, 1);
        TestUtil::pumpUntil([] { return WinCap::instance == nullptr; }, std::chrono::seconds(5));
        std::vector<std::wstring> files = TestUtil::filesIn(shotDir());
        if (files.size() != 1) return {};
        CaptureTest::Png png = CaptureTest::readPng(shotDir() + L"\\" + files[0]);
        DeleteFileW((shotDir() + L"\\" + files[0]).c_str());
        return png;
    }
    static ShapeText* liveText(WinCap* cap) {
        for (const auto& e : cap->shapeStore->entries)
            if (auto* t = dynamic_cast<ShapeText*>(e.get()); t && !t->undone) return t;
        return nullptr;
    }
    // Clicks at (x, y) and types the text with the real keyboard; the text shape that received it, or null.
    static ShapeText* typeAt(WinCap* cap, int x, int y, const std::string& typed) {
        SetForegroundWindow(cap->hwnd);
        std::string click = "mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1";
        if (CaptureTest::xdotool(click) != 0) return nullptr;
        if (!TestUtil::pumpUntil([cap] { return cap->editingText() != nullptr; }, std::chrono::seconds(5)))
            return nullptr;
        ShapeText* t = cap->editingText();
        if (CaptureTest::xdotool("type --delay 30 " + typed) != 0) return nullptr;
        std::wstring want(typed.begin(), typed.end());
        TestUtil::pumpUntil([t, want] { return t->text == want; }, std::chrono::seconds(10));
        return t;
    }
    // Pixels of the image inside the box (content = screen coordinates) close to the colour.
    static int countNear(const CaptureTest::Png& png, const D2D1_RECT_F& box, uint32_t rgb, int tolerance) {
        int n = 0;
        for (int y = int(box.top); y < int(box.bottom); ++y)
            for (int x = int(box.left); x < int(box.right); ++x)
                n += Pixels::channelDistance(png.at(x - kArea.left, y - kArea.top) & 0xFFFFFF, rgb) <= tolerance;
        return n;
    }

    std::unique_ptr<PatternWindow> pattern;
};

TEST_F(CaptureText, TypedTextIsInTheImageRingedByItsStroke) {
    for (bool stroke : {false, true}) {
        SCOPED_TRACE(stroke ? "stroke" : "plain");
        WinCap* cap = openWithTool(L"text", 24);
        ASSERT_TRUE(cap);
        cap->toolSub->textStroke = stroke;
        ShapeText* t = typeAt(cap, 250, 250, "abc");
        ASSERT_TRUE(t);
        EXPECT_EQ(t->text, L"abc");
        // A click outside ends the edit (and starts an empty text there, which goes when its edit ends).
        ASSERT_EQ(CaptureTest::xdotool("mousemove 450 480 click 1"), 0);
        ASSERT_TRUE(TestUtil::pumpUntil([&] { return !t->editing; }, std::chrono::seconds(5)));
        ShapeText* empty = cap->editingText();
        ASSERT_TRUE(empty && empty != t);
        SendMessageW(cap->hwnd, WM_KEYDOWN, VK_ESCAPE, 1);
        EXPECT_TRUE(TestUtil::pumpUntil([&] { return !cap->shapeStore->contains(empty); }, std::chrono::seconds(5)));
        D2D1_RECT_F box = t->box;
        CaptureTest::Png png = finish(cap);
        ASSERT_EQ(png.width, 500u);
        EXPECT_GT(countNear(png, box, kBlue, 60), 20);
        int black = countNear(png, box, 0x000000, 60);  // the pattern is white there
        if (stroke) EXPECT_GT(black, 20);
        else EXPECT_EQ(black, 0);
    }
}

TEST_F(CaptureText, CtrlZTakesTheTypedTextOut) {
    WinCap* cap = openWithTool(L"text", 24);
    ASSERT_TRUE(cap);
    ShapeText* t = typeAt(cap, 250, 250, "abc");
    ASSERT_TRUE(t);
    D2D1_RECT_F box = t->box;
    SendMessageW(cap->hwnd, WM_KEYDOWN, VK_ESCAPE, 1);  // ends the edit, as one undo step
    ASSERT_FALSE(t->editing);
    {
        HeldKey ctrl(VK_CONTROL);
        SendMessageW(cap->hwnd, WM_KEYDOWN, 'Z', 1);
    }
    EXPECT_EQ(t->text, L"");
    CaptureTest::Png png = finish(cap);
    ASSERT_EQ(png.width, 500u);
    EXPECT_EQ(countNear(png, box, kBlue, 60), 0);
}

TEST_F(CaptureText, AnEmptyCalloutStaysAsItsOutline) {
    for (int form : {2, 5}) {
        SCOPED_TRACE(form);
        WinCap* cap = openWithTool(L"arrow", 6);
        ASSERT_TRUE(cap);
        cap->toolSub->lineMode = true;
        cap->toolSub->lineForm = form;
        ASSERT_EQ(CaptureTest::xdotool("mousemove 250 250 mousedown 1 mousemove 300 280 mousemove 400 330 "
                                       "mousemove 450 350 mouseup 1"),
                  0);
        ASSERT_TRUE(TestUtil::pumpUntil([cap] { return cap->editingText() != nullptr; }, std::chrono::seconds(5)));
        ShapeText* callout = cap->editingText();
        SendMessageW(cap->hwnd, WM_KEYDOWN, VK_ESCAPE, 1);
        TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(300));
        ASSERT_TRUE(cap->shapeStore->contains(callout));
        D2D1_RECT_F b = callout->box;
        // A point of the outline: the middle of the bubble's left side, the burst's left spike tip.
        float x = form == 2 ? b.left : b.left + 1.567f * (b.right - b.left) / 637;
        float y = form == 2 ? (b.top + b.bottom) / 2 : b.top + 163.536f * (b.bottom - b.top) / 521;
        CaptureTest::Png png = finish(cap);
        ASSERT_EQ(png.width, 500u);
        EXPECT_LE(Pixels::channelDistance(png.at(int(x) - kArea.left + 1, int(y) - kArea.top) & 0xFFFFFF, kBlue), 60);
        int cx = int((b.left + b.right) / 2), cy = int((b.top + b.bottom) / 2);
        EXPECT_EQ(png.at(cx - kArea.left, cy - kArea.top) & 0xFFFFFF, PatternWindow::colorAt(cx, cy));  // not filled
    }
}

}  // namespace
