// Region effects drawn on the capture window with the real pointer over the screen pattern: highlights dimming
// everything else, and mosaics pixelating what lies below them, as the image that Enter writes shows them. Also a
// mosaic on a host without a frozen image, which works on a grab of the screen under its window.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>

#include "Annot/ShapeArea.h"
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
constexpr uint32_t kBlue = 0x1677FF, kRed = 0xFF272C;  // the style bar's third and first colours

// The pattern under the highlight overlay's dim: black at alpha 0.45.
uint32_t dim(uint32_t rgb) {
    uint32_t out = 0;
    for (int shift : {0, 8, 16}) out |= uint32_t(std::lround(((rgb >> shift) & 0xFF) * 0.55)) << shift;
    return out;
}

class CaptureRegion : public PatternCaptureTest {
protected:
    void SetUp() override {
        PatternCaptureTest::SetUp();
        setting->setFeatureInt(L"captureFinishAction", 0);
    }

    WinCap* open() {
        WinCap* cap = CaptureTest::openWithSelection(kArea);
        if (!cap) return nullptr;
        cap->ensureAnnotation();
        if (!cap->toolCap) cap->toolCap = std::make_unique<ToolCap>(cap);
        cap->annotating = true;
        return cap;
    }
    static void pick(WinCap* cap, const wchar_t* tool, int colorIndex, float width) {
        cap->toolCap->currentTool = tool;
        cap->style.toolId = toolIdFromName(tool);
        cap->style.colorIndex = colorIndex;
        cap->style.currentWidth = width;
        cap->style.lineMode = false;
        cap->style.arrowHead = 0;
    }
    // A drag from (x0, y0) to (x1, y1) in a few steps; true once it made a new shape.
    static bool drag(WinCap* cap, int x0, int y0, int x1, int y1) {
        size_t before = cap->shapeStore->entries.size();
        std::string gesture = "mousemove " + std::to_string(x0) + " " + std::to_string(y0) + " mousedown 1";
        for (int i = 1; i <= 4; ++i)
            gesture += " mousemove " + std::to_string(x0 + (x1 - x0) * i / 4) + " " + std::to_string(y0 + (y1 - y0) * i / 4);
        gesture += " mouseup 1";
        if (CaptureTest::xdotool(gesture) != 0) return false;
        return TestUtil::pumpUntil(
            [&] { return cap->shapeStore->entries.size() > before && !cap->mouseDown; }, std::chrono::seconds(5));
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
    // Pixels (screen coordinates) for which expected gives another colour, skipping those it gives -1 for.
    template <class Expected>
    static int misses(const CaptureTest::Png& png, Expected expected) {
        int wrong = 0;
        for (UINT y = 0; y < png.height; ++y)
            for (UINT x = 0; x < png.width; ++x) {
                int sx = kArea.left + int(x), sy = kArea.top + int(y);
                int64_t e = expected(sx, sy);
                if (e >= 0 && Pixels::channelDistance(png.at(x, y) & 0xFFFFFF, uint32_t(e)) > 2) ++wrong;
            }
        return wrong;
    }
    static uint32_t at(const CaptureTest::Png& png, int sx, int sy) { return png.at(sx - kArea.left, sy - kArea.top) & 0xFFFFFF; }

};

// Within m pixels of the rectangle's outline.
bool nearEdge(int x, int y, const RECT& r, int m) {
    bool inOuter = x >= r.left - m && x < r.right + m && y >= r.top - m && y < r.bottom + m;
    bool inInner = x >= r.left + m && x < r.right - m && y >= r.top + m && y < r.bottom - m;
    return inOuter && !inInner;
}

bool inside(int x, int y, const RECT& r) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

TEST_F(CaptureRegion, HighlightsDimEverythingElseAndShareOneOutline) {
    const RECT first{260, 200, 460, 350}, second{400, 300, 600, 480};

    // One highlight: its inside untouched, everything else dimmed.
    WinCap* cap = open();
    ASSERT_TRUE(cap);
    pick(cap, L"highlight", 2, 4);
    ASSERT_TRUE(drag(cap, first.left, first.top, first.right, first.bottom));
    CaptureTest::Png png = finish(cap);
    ASSERT_EQ(png.width, 500u);
    EXPECT_EQ(misses(png, [&](int x, int y) -> int64_t {
                  if (nearEdge(x, y, first, 2)) return -1;
                  uint32_t c = PatternWindow::colorAt(x, y);
                  return inside(x, y, first) ? c : dim(c);
              }),
              0);

    // Two overlapping bordered highlights: one outline round their union, in the later one's colour.
    cap = open();
    ASSERT_TRUE(cap);
    pick(cap, L"highlight", 2, 4);
    cap->style.highlightBorder = true;
    ASSERT_TRUE(drag(cap, first.left, first.top, first.right, first.bottom));
    pick(cap, L"highlight", 0, 4);
    ASSERT_TRUE(drag(cap, second.right, second.bottom, second.left, second.top));  // starts outside the first
    png = finish(cap);
    ASSERT_EQ(png.width, 500u);
    EXPECT_LE(Pixels::channelDistance(at(png, first.right, 250), kRed), 30);   // the first's edge, outside the second
    EXPECT_LE(Pixels::channelDistance(at(png, 500, second.top), kRed), 30);    // the second's edge, outside the first
    EXPECT_LE(Pixels::channelDistance(at(png, 330, first.top), kRed), 30);
    EXPECT_EQ(at(png, first.right, 330), PatternWindow::colorAt(first.right, 330));  // inside the union: no line
    EXPECT_EQ(at(png, 430, second.top), PatternWindow::colorAt(430, second.top));
    for (int x = kArea.left; x < kArea.right; x += 3)
        for (int y = kArea.top; y < kArea.bottom; y += 3)
            ASSERT_GT(Pixels::channelDistance(at(png, x, y), kBlue), 30) << x << "," << y;

    // Drawn and taken back: nothing is dimmed.
    cap = open();
    ASSERT_TRUE(cap);
    pick(cap, L"highlight", 2, 4);
    ASSERT_TRUE(drag(cap, first.left, first.top, first.right, first.bottom));
    {
        HeldKey ctrl(VK_CONTROL);
        SendMessageW(cap->hwnd, WM_KEYDOWN, 'Z', 1);
    }
    png = finish(cap);
    ASSERT_EQ(png.width, 500u);
    EXPECT_EQ(misses(png, [](int x, int y) -> int64_t { return PatternWindow::colorAt(x, y); }), 0);

    // Only a highlight of no size: it is skipped and the whole area dimmed.
    cap = open();
    ASSERT_TRUE(cap);
    pick(cap, L"highlight", 2, 4);
    auto empty = std::make_unique<ShapeHighlight>(cap);
    empty->box = D2D1::RectF(300, 300, 300, 300);
    cap->shapeStore->append(std::move(empty));
    png = finish(cap);
    ASSERT_EQ(png.width, 500u);
    EXPECT_EQ(misses(png, [](int x, int y) -> int64_t { return dim(PatternWindow::colorAt(x, y)); }), 0);
}

TEST_F(CaptureRegion, AMosaicPixelatesTheArrowBelowItButNotTheOneDrawnAfter) {
    WinCap* cap = open();
    ASSERT_TRUE(cap);
    pick(cap, L"arrow", 2, 6);
    ASSERT_TRUE(drag(cap, 260, 300, 600, 470));
    pick(cap, L"mosaic", 0, 30);  // blocks of 8
    const RECT region{300, 250, 420, 420};
    ASSERT_TRUE(drag(cap, region.left, region.top, region.right, region.bottom));
    auto* mosaic = dynamic_cast<ShapeMosaic*>(cap->shapeStore->entries.back().get());
    ASSERT_NE(mosaic, nullptr);
    ASSERT_NE(mosaic->effectBrush, nullptr);
    const int ox = int(mosaic->effectOrigin.x), oy = int(mosaic->effectOrigin.y);
    pick(cap, L"arrow", 2, 6);
    const POINT from{250, 430}, to{440, 260};  // crosses the mosaic, starting outside it
    ASSERT_TRUE(drag(cap, from.x, from.y, to.x, to.y));
    CaptureTest::Png png = finish(cap);
    ASSERT_EQ(png.width, 500u);

    auto nearLater = [&](int x, int y) {
        float dx = float(to.x - from.x), dy = float(to.y - from.y), len = std::hypot(dx, dy);
        float t = std::clamp(((x - from.x) * dx + (y - from.y) * dy) / (len * len), 0.0f, 1.0f);
        return std::hypot(x - (from.x + t * dx), y - (from.y + t * dy)) < 24;
    };
    // Every block wholly inside the region and clear of the later arrow is one colour.
    int blocks = 0, uneven = 0, mixed = 0;
    for (int by = oy; by + 8 <= region.bottom; by += 8)
        for (int bx = ox; bx + 8 <= region.right; bx += 8) {
            if (bx < region.left || by < region.top) continue;
            bool clear = true;
            for (int y = by; y < by + 8 && clear; ++y)
                for (int x = bx; x < bx + 8 && clear; ++x) clear = !nearLater(x, y);
            if (!clear) continue;
            ++blocks;
            uint32_t c = at(png, bx, by);
            for (int y = by; y < by + 8; ++y)
                for (int x = bx; x < bx + 8; ++x) uneven += at(png, x, y) != c;
            uint32_t p = PatternWindow::colorAt(bx, by);
            if (Pixels::channelDistance(c, p) > 8 && Pixels::channelDistance(c, kBlue) > 8) ++mixed;
        }
    EXPECT_GT(blocks, 100);
    EXPECT_EQ(uneven, 0);
    EXPECT_GT(mixed, 3);  // blocks under the first arrow's edge (and the white square's) are averages
    // No pixel of the region keeps the first arrow's sharp blue, except along the later arrow.
    int sharpBlue = 0;
    for (int y = region.top; y < region.bottom; ++y)
        for (int x = region.left; x < region.right; ++x)
            if (!nearLater(x, y) && Pixels::channelDistance(at(png, x, y), kBlue) <= 20) ++sharpBlue;
    EXPECT_EQ(sharpBlue, 0);
    // The later arrow is sharp inside the region.
    for (float t : {0.35f, 0.5f, 0.65f}) {
        int x = int(from.x + t * (to.x - from.x)), y = int(from.y + t * (to.y - from.y));
        ASSERT_TRUE(inside(x, y, region));
        EXPECT_LE(Pixels::channelDistance(at(png, x, y), kBlue), 40) << t;
    }
}

TEST_F(CaptureRegion, WithoutAFrozenImageAMosaicWorksOnTheScreenUnderTheWindow) {
    // A host window over the pattern that has no base image, as the demo canvas; hidden, so the grab sees the pattern.
    AnnotHost host;
    host.setSize(400, 300);
    host.setPosition(150, 150);
    host.create(WS_EX_TOOLWINDOW, WS_POPUP);
    ASSERT_NE(host.hwnd, nullptr);
    host.ensureAnnotation();
    host.style.currentWidth = 30;
    auto owned = std::make_unique<ShapeMosaic>(&host);
    ShapeMosaic* m = owned.get();
    host.shapeStore->append(std::move(owned));
    ASSERT_NE(m->sourceBitmap, nullptr);
    // Across the white square's right edge (screen x 400 = content 250): a block of 2 white and 6 red columns.
    m->box = D2D1::RectF(200, 10, 300, 100);
    m->rebuildEffect();
    ASSERT_NE(m->effectBrush, nullptr);
    EXPECT_EQ(m->effectOrigin.x, 192);
    std::vector<uint8_t> px = Pixels::render(400, 300, [&](ID2D1DeviceContext* dc) { m->paint(dc); });
    ASSERT_FALSE(px.empty());
    uint32_t c = Pixels::pixel(px, 400, 250, 50) & 0xFFFFFF;
    EXPECT_LE(Pixels::channelDistance(c, 0xD55D5D), 3) << std::hex << c;  // (2 x 255 + 6 x 200) / 8, (2 x 255 + 6 x 40) / 8
    EXPECT_EQ(Pixels::pixel(px, 400, 251, 90), Pixels::pixel(px, 400, 249, 50));
    EXPECT_EQ(Pixels::pixel(px, 400, 100, 50) >> 24, 0u);  // nothing outside the region
    DestroyWindow(host.hwnd);
}

}  // namespace
