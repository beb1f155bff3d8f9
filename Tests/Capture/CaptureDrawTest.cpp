// Drawing and typing on the capture window with the real pointer and keyboard: the shapes a drag (or a click) of a
// tool leaves in the image that Enter writes, typed text and its outline stroke, empty texts and callouts, and
// Ctrl+Z taking them back out.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

#include "Annot/ShapeArea.h"
#include "Annot/ShapeBox.h"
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

class CaptureDraw : public PatternCaptureTest {
protected:
    void SetUp() override {
        PatternCaptureTest::SetUp();
        setting->setFeatureInt(L"captureFinishAction", 0);
    }

    // The capture window with the area selected and a tool picked, annotating.
    WinCap* openWithTool(const wchar_t* tool, bool lineMode, float width) {
        WinCap* cap = CaptureTest::openWithSelection(kArea);
        if (!cap) return nullptr;
        cap->ensureAnnotation();
        if (!cap->toolCap) cap->toolCap = std::make_unique<ToolCap>(cap);
        cap->toolCap->currentTool = tool;
        ToolSub& sub = *cap->toolSub;
        sub.shapeStyle().colorIndex = 2;
        sub.shapeStyle().currentWidth = width;
        sub.shapeStyle().lineMode = lineMode;
        sub.shapeStyle().lineForm = LineForm::Plain;
        sub.shapeStyle().arrowHead = 0;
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

    // The text tool with a 24 px font in blue, its outline stroke black and 2 px wide.
    WinCap* openWithText() {
        WinCap* cap = openWithTool(L"text", false, 24);
        if (cap) {
            cap->style.textStrokeColor = 4;
            cap->style.textStrokeWidth = 2;
        }
        return cap;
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

TEST_F(CaptureDraw, TypedTextIsInTheImageRingedByItsStroke) {
    for (bool stroke : {false, true}) {
        SCOPED_TRACE(stroke ? "stroke" : "plain");
        WinCap* cap = openWithText();
        ASSERT_TRUE(cap);
        cap->style.textStroke = stroke;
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

TEST_F(CaptureDraw, CtrlZTakesTheTypedTextOut) {
    WinCap* cap = openWithText();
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

TEST_F(CaptureDraw, AnEmptyCalloutStaysAsItsOutline) {
    for (int form : {2, 5}) {
        SCOPED_TRACE(form);
        WinCap* cap = openWithTool(L"arrow", true, 6);
        ASSERT_TRUE(cap);
        cap->style.lineMode = true;
        cap->style.lineForm = LineForm(form);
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

// The first live shape of the kind in the window's store.
template <class T>
T* liveShape(WinCap* cap) {
    for (const auto& e : cap->shapeStore->entries)
        if (auto* shape = dynamic_cast<T*>(e.get()); shape && !shape->undone) return shape;
    return nullptr;
}

TEST_F(CaptureDraw, PageWideEffectsAndTheHighlightDimCoverOnlyTheSelection) {
    WinCap* cap = CaptureTest::openWithSelection(kArea);
    ASSERT_TRUE(cap);
    auto key = [cap](WPARAM vk) { SendMessageW(cap->hwnd, WM_KEYDOWN, vk, 1); };
    auto shown = [cap](int x, int y) { return cap->framePixel(x, y) & 0xFFFFFF; };
    auto paintNow = [cap] {
        cap->repaint();
        UpdateWindow(cap->hwnd);
    };
    // Every fourth pixel of a band 60 pixels wide around the selection, clear of its frame, its handles and the
    // information bar above it: the pixels that are not the mask's dim over the bare screen.
    auto outsideChanged = [&] {
        const D2D1_RECT_F& bar = cap->cutMask->infoBarRect;
        const D2D1_RECT_F infoBar = D2D1::RectF(bar.left - 4, bar.top - 4, bar.right + 4, bar.bottom + 4);
        int n = 0;
        for (int y = kArea.top - 60; y < kArea.bottom + 60; y += 4)
            for (int x = kArea.left - 60; x < kArea.right + 60; x += 4) {
                const bool band =
                    x < kArea.left - 12 || x >= kArea.right + 12 || y < kArea.top - 12 || y >= kArea.bottom + 12;
                if (band && !rectContainsPoint(infoBar, POINT{x, y}) &&
                    Pixels::channelDistance(shown(x, y), Pixels::dimmed(PatternWindow::colorAt(x, y))) > 2)
                    ++n;
            }
        return n;
    };
    // Every other pixel of the rectangle (less a margin) that is not the bare screen.
    auto insideChanged = [&](int left, int top, int right, int bottom) {
        int n = 0;
        for (int y = top + 8; y < bottom - 8; y += 2)
            for (int x = left + 8; x < right - 8; x += 2)
                n += Pixels::channelDistance(shown(x, y), PatternWindow::colorAt(x, y)) > 6;
        return n;
    };
    auto coversSelection = [](const D2D1_RECT_F& r) {
        return r.left == kArea.left && r.top == kArea.top && r.right == kArea.right && r.bottom == kArea.bottom;
    };

    // The watermark (key 8) is laid over the selection, its text inside it.
    key('8');
    ASSERT_EQ(cap->currentTool(), ToolId::Watermark);
    ShapeWatermark* watermark = liveShape<ShapeWatermark>(cap);
    ASSERT_TRUE(watermark);
    EXPECT_TRUE(coversSelection(watermark->box));
    paintNow();
    EXPECT_EQ(outsideChanged(), 0);
    EXPECT_GT(insideChanged(kArea.left, kArea.top, kArea.right, kArea.bottom), 200) << "the watermark's text";

    // The aged repost (key 7) is rendered from the selection's pixels, its stamp placed in the selection.
    key('7');
    ASSERT_EQ(cap->currentTool(), ToolId::Patina);
    ShapePatina* patina = liveShape<ShapePatina>(cap);
    ASSERT_TRUE(patina);
    EXPECT_TRUE(coversSelection(patina->box));
    ASSERT_TRUE(patina->result);
    EXPECT_EQ(patina->result->GetPixelSize().width, UINT32(kArea.right - kArea.left));
    EXPECT_EQ(patina->result->GetPixelSize().height, UINT32(kArea.bottom - kArea.top));
    paintNow();
    EXPECT_EQ(outsideChanged(), 0);
    EXPECT_GT(insideChanged(kArea.left, kArea.top, kArea.right, kArea.bottom), 1000) << "the re-encoded, tinted copy";

    // A highlight (key 9) dims the rest of the selection, not the screen around it.
    key('9');
    ASSERT_EQ(cap->currentTool(), ToolId::Highlight);
    ASSERT_TRUE(drawnBy(cap, "mousemove 300 250 mousedown 1 mousemove 400 300 mousemove 500 350 mouseup 1"));
    paintNow();
    EXPECT_EQ(outsideChanged(), 0);
    EXPECT_EQ(insideChanged(300, 250, 500, 350), 0) << "the highlighted area shows the screen";
    for (POINT p : {POINT{250, 200}, POINT{650, 500}, POINT{600, 270}}) {
        const uint32_t screen = PatternWindow::colorAt(p.x, p.y);
        EXPECT_LE(Pixels::channelDistance(shown(p.x, p.y), Pixels::dimmed(screen)), 4) << p.x << "," << p.y;
    }
}

// While a shape is dragged or text is typed the window draws again only where shapes changed: what it shows must
// be what a whole redraw of the same state shows, on screen too, with nothing stale left where a shape was; and a
// typed key or a caret blink reads back a box about the text's size from the graphics device, not the window.
TEST_F(CaptureDraw, WhileAnnotatingTheWindowShowsAWholeRedrawAndAKeyReadsBackABox) {
    WinCap* cap = openWithTool(L"rect", false, 4);
    ASSERT_TRUE(cap);
    const int w = int(cap->width), h = int(cap->height);
    const uint64_t windowPixels = uint64_t(w) * h, boxPixels = 256 * 256;
    auto frameNow = [&] {
        std::vector<uint32_t> pixels(size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) pixels[size_t(y) * w + x] = cap->framePixel(x, y) & 0xFFFFFF;
        return pixels;
    };
    auto settled = [&] { return TestUtil::pumpUntil([&] { return !cap->layoutDirty; }, std::chrono::seconds(5)); };
    // Pixels of the frame, and of the screen around the selection (less the windows over the capture window), that
    // differ from a whole redraw; the caret's box is left out (it blinks).
    auto staleAgainstWholeRedraw = [&](const RECT& caret) {
        std::vector<RECT> above;
        for (HWND o = GetWindow(cap->hwnd, GW_HWNDPREV); o; o = GetWindow(o, GW_HWNDPREV))
            if (RECT r{}; IsWindowVisible(o) && GetWindowRect(o, &r)) above.push_back(r);
        const std::vector<uint32_t> shown = frameNow();
        const CaptureTest::Png screen = CaptureTest::screenshot(L"annotating.png");
        cap->repaint();
        UpdateWindow(cap->hwnd);
        const std::vector<uint32_t> whole = frameNow();
        int frameStale = 0, screenStale = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const POINT p{x, y};
                if (PtInRect(&caret, p)) continue;
                const uint32_t want = whole[size_t(y) * w + x];
                frameStale += shown[size_t(y) * w + x] != want;
                const bool around = x >= kArea.left - 30 && x < kArea.right + 30 && y >= kArea.top - 30 &&
                                    y < kArea.bottom + 30;
                if (around && std::none_of(above.begin(), above.end(), [&](const RECT& r) { return PtInRect(&r, p); }))
                    screenStale += (screen.at(x, y) & 0xFFFFFF) != want;
            }
        EXPECT_EQ(screen.width, UINT(w));
        return std::pair{frameStale, screenStale};
    };

    // A rectangle drawn, then dragged by its stroke: the frames of the drag are boxes, and where it was shows the
    // screen again.
    ASSERT_TRUE(drawnBy(cap, "mousemove 260 200 mousedown 1 mousemove 300 240 mousemove 380 300 mouseup 1"));
    ShapeRect* rect = liveShape<ShapeRect>(cap);
    ASSERT_TRUE(rect);
    const D2D1_RECT_F drawn = rect->box;
    // The press draws the whole window; the move after it is drawn on its own.
    ASSERT_EQ(CaptureTest::xdotool("mousemove 260 250 mousedown 1 mousemove 290 260"), 0);
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return rect->box.left >= drawn.left + 30; }, std::chrono::seconds(5)));
    ASSERT_TRUE(settled());
    ASSERT_EQ(CaptureTest::xdotool("mousemove 380 300"), 0);
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return rect->box.left >= drawn.left + 120; }, std::chrono::seconds(5)));
    ASSERT_TRUE(settled());
    EXPECT_LT(cap->shownFrame.readbackPixels, windowPixels / 4);
    auto [frameStale, screenStale] = staleAgainstWholeRedraw(RECT{});
    EXPECT_EQ(frameStale, 0);
    EXPECT_EQ(screenStale, 0);
    ASSERT_EQ(CaptureTest::xdotool("mouseup 1"), 0);
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return !cap->mouseDown; }, std::chrono::seconds(5)));

    // Text typed beside it: each key and each blink of the caret reads back a box of the text.
    cap->toolCap->currentTool = L"text";
    cap->toolSub->shapeStyle().currentWidth = 24;
    ShapeText* t = typeAt(cap, 560, 460, "ab");
    ASSERT_TRUE(t);
    ASSERT_EQ(t->text, L"ab");
    ASSERT_TRUE(settled());
    EXPECT_LE(cap->shownFrame.readbackPixels, boxPixels) << "a typed key";
    bool presented = false;
    const Rt::EventToken token = cap->presentedEvent.add([&](RECT) { presented = true; });
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return presented; }, std::chrono::seconds(3)));
    cap->presentedEvent.remove(token);
    EXPECT_LE(cap->shownFrame.readbackPixels, boxPixels) << "a caret blink";
    float caretHeight = 0;
    const D2D1_POINT_2F caret = t->caretPosition(&caretHeight);
    std::tie(frameStale, screenStale) = staleAgainstWholeRedraw(
        RECT{LONG(caret.x) - 4, LONG(caret.y) - 2, LONG(caret.x) + 5, LONG(caret.y + caretHeight) + 3});
    EXPECT_EQ(frameStale, 0);
    EXPECT_EQ(screenStale, 0);
}

}  // namespace
