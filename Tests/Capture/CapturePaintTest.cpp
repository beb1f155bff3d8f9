// What the capture window paints, read back from its frame: the magnifier panel and its colour readout, the
// mask in each stage, guide lines, the captured cursor, the selection's pixels; and the pieces behind them
// (magnifier placement, cursor bitmaps, the self-test checks).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <utility>
#include <vector>

#include "CaptureTestSupport.h"
#include "Annot/AnnotDevice.h"
#include "Capture/CaptureLinks.h"
#include "Capture/DemoCanvasMode.h"
#include "Capture/Magnifier.h"
#include "Capture/WinCap.h"
#include "Core/SelfTest.h"
#include "Core/Setting.h"
#include "Core/ImageFile.h"
#include "Nimb/Util.h"
#include "Video/CapVideo.h"
#include "Support/Pixels.h"

using CaptureTest::PatternWindow;
using Microsoft::WRL::ComPtr;

namespace {

// ---- placement

TEST(MagnifierPlacement, TakesTheFirstQuadrantThatFitsElseClampsIntoTheRegion) {
    struct Case {
        float x, y, left, top, right, bottom;
        int quadrant;
        float boxX, boxY;
    } cases[] = {
        {500, 500, 0, 0, 1920, 1080, 0, 512, 512},         // room everywhere: right-below
        {1900, 500, 0, 0, 1920, 1080, 1, 1760, 512},       // right edge: left-below
        {1900, 1060, 0, 0, 1920, 1080, 3, 1760, 858},      // bottom-right corner: left-above
        {500, 1060, 0, 0, 1920, 1080, 2, 512, 858},        // bottom edge: right-above
        {1900, 10, 0, 0, 1920, 1080, 1, 1760, 22},         // top-right corner: left-below
        {2500, 500, 1920, 0, 3840, 1080, 0, 2512, 512},    // a second monitor's region
        {1780, 878, 0, 0, 1920, 1080, 0, 1792, 890},       // the box touches the region's edge exactly
        {50, 50, 0, 0, 100, 100, -1, 0, 0},                // too small a region: clamped, may cover the point
        {10, 10, 0, 0, 140, 150, -1, 12, 0},               // wide enough only: x kept, y clamped
    };
    for (const Case& c : cases) {
        D2D1_POINT_2F box{-1, -1};
        EXPECT_EQ(placeMagnifier(c.x, c.y, 128, 190, 12, c.left, c.top, c.right, c.bottom, &box), c.quadrant)
            << c.x << "," << c.y;
        EXPECT_EQ(box.x, c.boxX) << c.x << "," << c.y;
        EXPECT_EQ(box.y, c.boxY) << c.x << "," << c.y;
    }
    EXPECT_EQ(placeMagnifier(1900, 1060, 128, 190, 12, 0, 0, 1920, 1080, nullptr), 3);
}

// ---- cursor bitmaps

struct Bitmaps {
    std::vector<HBITMAP> all;
    ~Bitmaps() {
        for (HBITMAP b : all) DeleteObject(b);
    }
    // A 1-bit mask from rows of '0'/'1' characters, top row first.
    HBITMAP mask(const std::vector<std::string>& rows) {
        const int w = int(rows[0].size()), h = int(rows.size()), stride = ((w + 15) / 16) * 2;
        std::vector<uint8_t> bits(size_t(stride) * h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (rows[y][x] == '1') bits[size_t(y) * stride + x / 8] |= uint8_t(0x80 >> (x % 8));
        all.push_back(CreateBitmap(w, h, 1, 1, bits.data()));
        return all.back();
    }
    // A 32-bit colour bitmap of one BGRA value.
    HBITMAP color(int w, int h, uint32_t bgra) {
        BITMAPINFO bi{};
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB};
        void* bits = nullptr;
        HBITMAP b = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        for (int i = 0; i < w * h; ++i) static_cast<uint32_t*>(bits)[i] = bgra;
        all.push_back(b);
        return b;
    }
};

uint32_t pixelAt(const std::vector<uint8_t>& bgra, int width, int x, int y) {
    const uint8_t* p = &bgra[(size_t(y) * width + x) * 4];
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

class CursorBitmap : public ::testing::Test {
protected:
    void SetUp() override { dc = CreateCompatibleDC(nullptr); }
    void TearDown() override { DeleteDC(dc); }
    HDC dc = nullptr;
    Bitmaps bitmaps;
};

TEST_F(CursorBitmap, MonochromeMasksGiveBlackWhiteTransparentAndInvertMarks) {
    // Columns: AND 0 XOR 0 black, AND 0 XOR 1 white, AND 1 XOR 1 inverting, AND 1 XOR 0 transparent.
    ICONINFO icon{};
    icon.hbmMask = bitmaps.mask({"0011", "0011", "0011", "0110", "0110", "0110"});  // 4 x 3, AND over XOR
    int w = 0, h = 0;
    ASSERT_TRUE(cursorBitmapSize(icon, &w, &h));
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 3);
    std::vector<uint8_t> bgra, marks{9, 9};
    ASSERT_TRUE(cursorBitmapPixels(dc, icon, w, h, bgra, &marks));
    ASSERT_EQ(bgra.size(), 4u * 3 * 4);
    ASSERT_EQ(marks.size(), 4u * 3);
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(pixelAt(bgra, w, 0, y), 0xFF000000u);
        EXPECT_EQ(pixelAt(bgra, w, 1, y), 0xFFFFFFFFu);
        EXPECT_EQ(pixelAt(bgra, w, 2, y), 0xFFFFFFFFu);
        EXPECT_EQ(pixelAt(bgra, w, 3, y), 0u);
        EXPECT_EQ(marks[y * 4 + 0] + marks[y * 4 + 1] + marks[y * 4 + 3], 0);
        EXPECT_EQ(marks[y * 4 + 2], 1);
    }
    // Without a place for the marks the pixels are the same.
    std::vector<uint8_t> again;
    ASSERT_TRUE(cursorBitmapPixels(dc, icon, w, h, again, nullptr));
    EXPECT_EQ(again, bgra);
}

TEST_F(CursorBitmap, ColourWithoutAlphaTakesTheAndMaskAndSizesAreClamped) {
    ICONINFO icon{};
    icon.hbmColor = bitmaps.color(48, 48, 0x000000FF);  // blue, alpha 0 everywhere
    std::vector<std::string> andRows(48, std::string(24, '1') + std::string(24, '0'));  // left half transparent
    icon.hbmMask = bitmaps.mask(andRows);
    int w = 0, h = 0;
    ASSERT_TRUE(cursorBitmapSize(icon, &w, &h));
    ASSERT_EQ(w, 48);
    ASSERT_EQ(h, 48);
    std::vector<uint8_t> bgra, marks{1};
    ASSERT_TRUE(cursorBitmapPixels(dc, icon, w, h, bgra, &marks));
    EXPECT_TRUE(marks.empty());
    EXPECT_EQ(pixelAt(bgra, w, 5, 5), 0u);
    EXPECT_EQ(pixelAt(bgra, w, 23, 40), 0u);
    EXPECT_EQ(pixelAt(bgra, w, 24, 40), 0xFF0000FFu);
    EXPECT_EQ(pixelAt(bgra, w, 47, 0), 0xFF0000FFu);

    // A colour cursor with alpha keeps it; a fully transparent one reports no visible pixel.
    icon.hbmColor = bitmaps.color(8, 8, 0x80102030);
    ASSERT_TRUE(cursorBitmapPixels(dc, icon, 8, 8, bgra, nullptr));
    EXPECT_EQ(pixelAt(bgra, 8, 3, 3), 0x80102030u);
    std::vector<std::string> allAnd(8, std::string(8, '1'));
    ICONINFO invisible{};
    invisible.hbmColor = bitmaps.color(8, 8, 0x00FFFFFF);
    invisible.hbmMask = bitmaps.mask(allAnd);
    EXPECT_FALSE(cursorBitmapPixels(dc, invisible, 8, 8, bgra, nullptr));

    // Sizes.
    ICONINFO wide{};
    wide.hbmColor = bitmaps.color(300, 20, 0xFF000000);
    ASSERT_TRUE(cursorBitmapSize(wide, &w, &h));
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 20);
    ICONINFO oneRowMask{};
    oneRowMask.hbmMask = bitmaps.mask({"0101"});
    EXPECT_FALSE(cursorBitmapSize(oneRowMask, &w, &h));
    EXPECT_FALSE(cursorBitmapSize(ICONINFO{}, &w, &h));
    EXPECT_FALSE(cursorBitmapPixels(nullptr, icon, 8, 8, bgra, nullptr));
    EXPECT_FALSE(cursorBitmapPixels(dc, icon, 0, 8, bgra, nullptr));
}

TEST_F(CursorBitmap, MaskRowsAreReadTopDownAndOutOfRangeRequestsFail) {
    HBITMAP m = bitmaps.mask({"10000000001", "01000000010", "00100000100"});  // 11 wide: crosses a byte
    std::vector<uint8_t> out;
    ASSERT_TRUE(readMaskBits(dc, m, 11, 2, 1, out));
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0,  //
                                         0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0}));
    EXPECT_FALSE(readMaskBits(dc, m, 12, 1, 0, out));  // wider than the bitmap
    EXPECT_FALSE(readMaskBits(dc, m, 11, 2, 2, out));  // below its last row
    EXPECT_FALSE(readMaskBits(dc, m, 11, 0, 0, out));
    EXPECT_FALSE(readMaskBits(dc, nullptr, 11, 1, 0, out));
}

// The dimmed copy is the screen under black at 0.46, for every channel value, in the blocks and in the tail; both
// copies end up opaque, and a frame given to it holds the same dimmed copy.
TEST(ScreenImages, DimmedCopyIsEveryChannelUnderBlackAtPoint46AndBothAreOpaque) {
    std::vector<uint8_t> pixels;
    for (int v = 0; v < 256; ++v)
        for (uint8_t a : {uint8_t(0), uint8_t(200)})
            pixels.insert(pixels.end(), {uint8_t(v), uint8_t(255 - v), uint8_t(v / 2), a});
    pixels.insert(pixels.end(), {25, 75, 225, 0, 175, 125, 1, 0, 254, 2, 3, 0});  // a tail of three pixels
    const std::vector<uint8_t> original = pixels;
    std::vector<uint8_t> frame(pixels.size(), 7);
    const std::vector<uint8_t> dimmed = prepareScreenImages(pixels, frame.data());
    ASSERT_EQ(dimmed.size(), original.size());
    EXPECT_EQ(frame, dimmed);
    for (size_t i = 0; i < original.size(); ++i) {
        const bool alpha = i % 4 == 3;
        ASSERT_EQ(pixels[i], alpha ? 255 : original[i]) << "byte " << i;
        ASSERT_EQ(dimmed[i], alpha ? 255 : std::lround(original[i] * 0.54)) << "byte " << i;
    }
}

TEST(CaptureSelfChecks, MagnifierAndSystemCursorChecksPassUnderTheirNames) {
    TestUtil::TempDir dir;
    ASSERT_EQ(runSelfTestGroups(dir.file(L"capture.log"), {selfTestMagnifier, selfTestCursorBitmaps}), 0);
    std::wstring log = Nimb::fromUtf8(TestUtil::readFileBytes(dir.file(L"capture.log")).substr(3));
    const std::wstring expected[] = {
        L"[PASS] 放大镜落位 屏幕中央→右下 象限=0 盒=(1292,552)\r\n",
        L"[PASS] 放大镜落位 右边→左下 象限=1 盒=(2400,552)\r\n",
        L"[PASS] 放大镜落位 下边→右上 象限=2 盒=(1292,858)\r\n",
        L"[PASS] 放大镜落位 右下角→左上 象限=3 盒=(2400,858)\r\n",
        L"[PASS] 放大镜落位 左上角→右下 象限=0 盒=(17,17)\r\n",
        L"[PASS] 放大镜落位 全屏扫描均不出界、不压光标\r\n",
        L"[PASS] 放大镜落位 区域过小时夹回区域内\r\n",
    };
    for (const auto& line : expected) EXPECT_NE(log.find(line), std::wstring::npos) << Nimb::toUtf8(line);
    for (const wchar_t* name : {L"工字", L"箭头", L"手型", L"移动"})
        EXPECT_TRUE(std::regex_search(log, std::wregex(std::wstring(L"\\[PASS\\] 光标位图 ") + name +
                                                       L" 解析 [1-9]\\d*x[1-9]\\d* 且有不透明像素\\r\\n")))
            << Nimb::toUtf8(log);
    EXPECT_NE(log.find(L"\r\n失败项：0\r\n"), std::wstring::npos);
}

// ---- the painted window

using Pixels::channelDistance;
using Pixels::dimmed;

class CapturePaint : public CaptureSettingTest {
protected:
    void SetUp() override {
        CaptureSettingTest::SetUp();
        CaptureTest::xdotool("mousemove 1500 900");
    }
    static WinCap* open() { return CaptureTest::openCapture(); }
    // Paints the window at once and returns the colour of a client pixel, 0xRRGGBB.
    static uint32_t painted(WinCap* cap, int x, int y) { return cap->framePixel(x, y) & 0xFFFFFF; }
    static void paintNow(WinCap* cap) {
        cap->repaint();
        UpdateWindow(cap->hwnd);
    }
    static bool pointerSeenAt(WinCap* cap, POINT p) {
        if (CaptureTest::xdotool("mousemove " + std::to_string(p.x) + " " + std::to_string(p.y)) != 0) return false;
        return TestUtil::pumpUntil([&] { return cap->magnifier->sample.x == p.x && cap->magnifier->sample.y == p.y; });
    }
};

TEST_F(CapturePaint, MagnifierBesideThePointerShowsTheGridNineTimesAndReadsThePixel) {
    PatternWindow pattern;
    WinCap* cap = open();
    ASSERT_NE(cap, nullptr);
    ASSERT_EQ(cap->width, 1920);
    ASSERT_EQ(cap->height, 1080);
    // Near the bottom right the panel goes above right of the pointer; at the blue/yellow border below it,
    // the border shows 9 times enlarged in the zoom square.
    ASSERT_TRUE(pointerSeenAt(cap, {963, 1000}));
    EXPECT_TRUE(cap->magnifier->visible());
    EXPECT_EQ(cap->magnifier->origin.x, 975);
    EXPECT_EQ(cap->magnifier->origin.y, 798);
    paintNow(cap);
    const int X = cap->magnifier->origin.x, Y = cap->magnifier->origin.y;
    EXPECT_LE(channelDistance(painted(cap, X + 2, Y + 100), 0x1E1E1F), 1);  // the panel's margin
    // Source left edge 963 - 120/18; the border at x 960 falls 33 pixels into the square.
    const uint32_t blue = PatternWindow::colorAt(900, 1000), yellow = PatternWindow::colorAt(1000, 1000);
    for (int dx : {4, 20, 33 - 2}) EXPECT_LE(channelDistance(painted(cap, X + 4 + dx, Y + 30), blue), 2) << dx;
    for (int dx : {33 + 2, 50, 100}) EXPECT_LE(channelDistance(painted(cap, X + 4 + dx, Y + 30), yellow), 2) << dx;
    // The cross-hair through the middle of the square, in the accent colour.
    EXPECT_LT(int(painted(cap, X + 64, Y + 100) >> 16), 170);  // yellow's red mostly covered
    EXPECT_LE(channelDistance(painted(cap, X + 70, Y + 100), yellow), 2);
    // The readout: text in the rows, and the colour of the pixel under the pointer.
    int bright = 0;
    for (int x = X + 6; x < X + 122; ++x)
        for (int y = Y + 150; y < Y + 168; ++y) bright += (painted(cap, x, y) & 0xFF) > 160;
    EXPECT_GT(bright, 10) << "no value text in the colour row";
    EXPECT_EQ(cap->magnifier->pixelColor, 0x28C8E6);  // 230, 200, 40: red in the low byte
    EXPECT_EQ(cap->magnifier->colorText(), L"#E6C828");
    EXPECT_EQ(cap->magnifier->colorCopyText(), L"#E6C828");
    cap->magnifier->pixelFormatRgb = true;
    EXPECT_EQ(cap->magnifier->colorText(), L"230,200,40");
    EXPECT_EQ(cap->magnifier->colorCopyText(), L"rgb(230,200,40)");

    // A sample beyond the window reads its last column and first row.
    cap->magnifier->sample = POINT{5000, -40};
    cap->magnifier->readPixel();
    const uint32_t corner = PatternWindow::colorAt(1919, 0);
    EXPECT_EQ(cap->magnifier->pixelColor, int((corner >> 16) | (corner & 0xFF00) | (corner & 0xFF) << 16));
    EXPECT_EQ(cap->magnifier->pixelReadPoint.x, 1919);
    EXPECT_EQ(cap->magnifier->pixelReadPoint.y, 0);
}

TEST_F(CapturePaint, TheMaskDimsOnlyOnceASelectionIsDrawnAndTheMagnifierLeavesWithThePress) {
    PatternWindow pattern;
    WinCap* cap = open();
    ASSERT_NE(cap, nullptr);
    ASSERT_TRUE(pointerSeenAt(cap, {700, 700}));
    paintNow(cap);
    // Nothing found or drawn yet: the whole window dimmed.
    EXPECT_LE(channelDistance(painted(cap, 300, 300), dimmed(0xFFFFFF)), 2);
    EXPECT_LE(channelDistance(painted(cap, 1500, 300), dimmed(PatternWindow::colorAt(1500, 300))), 2);
    // A detected rectangle while selecting: framed without handles, nothing dimmed.
    cap->cutMask->selection = D2D1::RectF(500, 200, 900, 500);
    paintNow(cap);
    EXPECT_LE(channelDistance(painted(cap, 300, 300), 0xFFFFFF), 1);
    EXPECT_LE(channelDistance(painted(cap, 700, 350), PatternWindow::colorAt(700, 350)), 1);
    EXPECT_LE(channelDistance(painted(cap, 500, 350), 0x34C759), 8);
    EXPECT_LE(channelDistance(painted(cap, 504, 350), PatternWindow::colorAt(504, 350)), 1);  // no handle
    cap->cutMask->reset();

    ASSERT_EQ(CaptureTest::xdotool("mousemove 100 100 mousedown 1 mousemove 200 180 mousemove 300 250 mouseup 1"), 0);
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return cap->stage == WinCap::Selected && !cap->press.held; }));
    EXPECT_FALSE(cap->magnifier->visible());
    paintNow(cap);
    EXPECT_LE(channelDistance(painted(cap, 200, 175), 0xFFFFFF), 1);         // inside: untouched
    EXPECT_LE(channelDistance(painted(cap, 350, 175), dimmed(0xFFFFFF)), 2);  // outside: dimmed
    EXPECT_LE(channelDistance(painted(cap, 100, 140), 0x34C759), 8);          // the accent frame
    EXPECT_LE(channelDistance(painted(cap, 299, 140), 0x34C759), 8);
    EXPECT_LE(channelDistance(painted(cap, 101, 175), 0xFFFFFF), 2);          // the left handle's white
    // Where the panel was, the dimmed screen.
    EXPECT_LE(channelDistance(painted(cap, 720, 750), dimmed(PatternWindow::colorAt(720, 750))), 2);

    // Dragging an edge brings the magnifier back, sampling the edge.
    ASSERT_EQ(CaptureTest::xdotool("mousemove 300 175 mousedown 1 mousemove 320 176 mousemove 340 180"), 0);
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return cap->press.held && cap->cutMask->selection.right == 340; }));
    EXPECT_TRUE(cap->magnifier->visible());
    EXPECT_EQ(cap->magnifier->sample.x, 340);
    ASSERT_EQ(CaptureTest::xdotool("mouseup 1"), 0);
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return !cap->press.held; }));
    EXPECT_FALSE(cap->magnifier->visible());
}

// Each move of a selection drag draws again only where the frame changed: what the window holds and what the
// screen shows must be what a whole redraw of the same state shows, as the selection grows, shrinks, is moved
// and has an edge dragged.
TEST_F(CapturePaint, EachSelectionDragFrameShowsAWholeRedraw) {
    PatternWindow pattern;
    WinCap* cap = open();
    ASSERT_NE(cap, nullptr);
    const int w = int(cap->width), h = int(cap->height);
    auto frameNow = [&] {
        std::vector<uint32_t> pixels(size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) pixels[size_t(y) * w + x] = painted(cap, x, y);
        return pixels;
    };
    // Pixels of the screen (less the windows over the capture window) that differ from the frame, once the screen
    // shows it or after 5 s; then pixels of the frame that differ from a whole redraw.
    auto staleAgainstWholeRedraw = [&] {
        const std::vector<uint32_t> shown = frameNow();
        int screenStale = -1;
        TestUtil::pumpUntil(
            [&] {
                // The windows above it, and the windows it owns: they show above it although Wine's stacking order
                // may drift to put the capture window first.
                std::vector<RECT> above;
                bool beneath = false;
                for (HWND o = GetWindow(cap->hwnd, GW_HWNDFIRST); o; o = GetWindow(o, GW_HWNDNEXT)) {
                    if (o == cap->hwnd) beneath = true;
                    else if (RECT r{}; IsWindowVisible(o) && GetWindowRect(o, &r) &&
                                       (!beneath || GetWindow(o, GW_OWNER) == cap->hwnd))
                        above.push_back(r);
                }
                const CaptureTest::Png screen = CaptureTest::screenshot(L"selection-drag.png");
                if (screen.width != UINT(w) || screen.height != UINT(h)) return false;
                screenStale = 0;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const POINT p{x, y};
                        if (std::none_of(above.begin(), above.end(), [&](const RECT& r) { return PtInRect(&r, p); }))
                            screenStale += (screen.at(x, y) & 0xFFFFFF) != shown[size_t(y) * w + x];
                    }
                return screenStale == 0;
            },
            std::chrono::seconds(5));
        cap->shownFrame.record.valid = false;
        paintNow(cap);
        const std::vector<uint32_t> whole = frameNow();
        int frameStale = 0;
        for (size_t i = 0; i < whole.size(); ++i) frameStale += shown[i] != whole[i];
        return std::pair{frameStale, screenStale};
    };
    struct Step {
        const char* name;
        std::string gesture;
        D2D1_RECT_F selection;  // once the gesture is seen
    } steps[] = {
        {"grown", "mousemove 200 150 mousedown 1 mousemove 400 300 mousemove 1100 800", {200, 150, 1100, 800}},
        {"shrunk", "mousemove 700 450", {200, 150, 700, 450}},
        {"across the press", "mousemove 120 90", {120, 90, 200, 150}},
        {"drawn", "mousemove 900 600 mouseup 1", {200, 150, 900, 600}},
        {"moved", "mousemove 500 400 mousedown 1 mousemove 560 430 mousemove 640 470", {340, 220, 1040, 670}},
        {"moved back", "mousemove 600 450 mouseup 1", {300, 200, 1000, 650}},
        {"edge dragged", "mousemove 1000 420 mousedown 1 mousemove 1100 430 mousemove 1250 440",
         {300, 200, 1250, 650}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_EQ(CaptureTest::xdotool(step.gesture), 0);
        const D2D1_RECT_F want = step.selection;
        ASSERT_TRUE(TestUtil::pumpUntil([&] {
            const D2D1_RECT_F& s = cap->cutMask->selection;
            return s.left == want.left && s.top == want.top && s.right == want.right && s.bottom == want.bottom &&
                   !cap->layoutDirty;
        })) << cap->cutMask->selection.left << "," << cap->cutMask->selection.top << ","
            << cap->cutMask->selection.right << "," << cap->cutMask->selection.bottom;
        auto [frameStale, screenStale] = staleAgainstWholeRedraw();
        EXPECT_EQ(frameStale, 0);
        EXPECT_EQ(screenStale, 0);
    }
    ASSERT_EQ(CaptureTest::xdotool("mouseup 1"), 0);
}

TEST_F(CapturePaint, GuideLinesReplaceTheCursorWhileSelecting) {
    setting->setFeatureBool(L"captureGuideLines", true);
    PatternWindow pattern;
    WinCap* cap = open();
    ASSERT_NE(cap, nullptr);
    ASSERT_TRUE(pointerSeenAt(cap, {600, 200}));
    paintNow(cap);
    // Half a pixel wide at x + 0.5 and y + 0.5: only column 600 and row 200 change, towards the accent's green.
    auto green = [](uint32_t rgb) { return int((rgb >> 8) & 0xFF); };
    const uint32_t blue = dimmed(PatternWindow::colorAt(600, 700)), red = dimmed(PatternWindow::colorAt(50, 200));
    EXPECT_GT(green(painted(cap, 600, 700)), green(blue) + 20);
    EXPECT_LE(channelDistance(painted(cap, 599, 700), blue), 2);
    EXPECT_LE(channelDistance(painted(cap, 601, 700), blue), 2);
    EXPECT_GT(green(painted(cap, 50, 200)), green(red) + 20);
    EXPECT_LE(channelDistance(painted(cap, 50, 199), red), 2);
    EXPECT_LE(channelDistance(painted(cap, 50, 201), red), 2);
    cap->onSetCursor();
    EXPECT_EQ(GetCursor(), nullptr);
    setting->setFeatureBool(L"captureGuideLines", false);
    cap->onSetCursor();
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_CROSS));
}

TEST_F(CapturePaint, TheCapturedCursorIsDrawnAtItsHotspotOnlyWhenShown) {
    PatternWindow pattern;
    WinCap* cap = open();
    ASSERT_NE(cap, nullptr);
    ASSERT_TRUE(pointerSeenAt(cap, {300, 900}));
    // A 6 x 6 cursor of half-transparent white with its hotspot at (1, 1), over the green quadrant.
    cap->effects.cursorValid = true;
    cap->effects.cursorWidth = cap->effects.cursorHeight = 6;
    cap->effects.cursorHotspotX = cap->effects.cursorHotspotY = 1;
    cap->effects.cursorPixels.assign(6 * 6 * 4, 0);
    for (size_t i = 0; i < cap->effects.cursorPixels.size(); i += 4) {
        std::fill_n(&cap->effects.cursorPixels[i], 3, uint8_t(255));
        cap->effects.cursorPixels[i + 3] = 128;
    }
    cap->effectBrushes.cursor.Reset();
    cap->press.cursorScreenPos = POINT{cap->x + 1201, cap->y + 301};
    const uint32_t green = dimmed(PatternWindow::colorAt(1200, 300));  // nothing is selected
    cap->effects.showCursor = false;
    paintNow(cap);
    EXPECT_LE(channelDistance(painted(cap, 1202, 302), green), 2);
    cap->effects.showCursor = true;
    paintNow(cap);
    uint32_t expect = 0;
    for (int shift : {0, 8, 16}) expect |= uint32_t(((green >> shift) & 0xFF) * 127 / 255 + 128) << shift;
    for (POINT p : {POINT{1200, 300}, POINT{1205, 305}})
        EXPECT_LE(channelDistance(painted(cap, p.x, p.y), expect), 3) << p.x << "," << p.y;
    EXPECT_LE(channelDistance(painted(cap, 1199, 300), green), 2);
    EXPECT_LE(channelDistance(painted(cap, 1206, 306), green), 2);
}

TEST_F(CapturePaint, SelectionPixelsCursorsByHitAndViewMapping) {
    PatternWindow pattern;
    WinCap* cap = open();
    ASSERT_NE(cap, nullptr);
    // The crop spans the selection rounded outwards.
    cap->cutMask->selection = D2D1::RectF(900.5f, 500.2f, 1000.5f, 600.7f);
    ComPtr<ID2D1Bitmap> crop = cap->cropSelectionBitmap();
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->GetPixelSize().width, 101u);
    EXPECT_EQ(crop->GetPixelSize().height, 101u);
    ComPtr<ID2D1Bitmap1> readback;
    ID2D1DeviceContext* dc = annotContext();
    ASSERT_TRUE(SUCCEEDED(dc->CreateBitmap(
        D2D1::SizeU(101, 101), nullptr, 0,
        D2D1::BitmapProperties1(D2D1_BITMAP_OPTIONS_CPU_READ | D2D1_BITMAP_OPTIONS_CANNOT_DRAW, crop->GetPixelFormat()),
        &readback)));
    D2D1_POINT_2U origin{0, 0};
    D2D1_RECT_U all{0, 0, 101, 101};
    ASSERT_TRUE(SUCCEEDED(readback->CopyFromBitmap(&origin, crop.Get(), &all)));
    D2D1_MAPPED_RECT mapped{};
    ASSERT_TRUE(SUCCEEDED(readback->Map(D2D1_MAP_OPTIONS_READ, &mapped)));
    for (POINT p : {POINT{0, 0}, POINT{59, 39}, POINT{60, 40}, POINT{100, 100}, POINT{60, 0}, POINT{0, 40}}) {
        const uint8_t* px = mapped.bits + p.y * mapped.pitch + p.x * 4;
        EXPECT_EQ(uint32_t(px[2]) << 16 | uint32_t(px[1]) << 8 | px[0], PatternWindow::colorAt(900 + p.x, 500 + p.y))
            << p.x << "," << p.y;
    }
    readback->Unmap();
    cap->cutMask->selection = D2D1::RectF(10, 10, 10, 50);
    EXPECT_FALSE(cap->cropSelectionBitmap());

    const struct {
        int hit;
        LPCWSTR cursor;
    } cursors[] = {{CutMask::HitNone, IDC_ARROW},       {CutMask::HitMove, IDC_SIZEALL},
                   {CutMask::HitLeft, IDC_SIZEWE},      {CutMask::HitRight, IDC_SIZEWE},
                   {CutMask::HitTop, IDC_SIZENS},       {CutMask::HitBottom, IDC_SIZENS},
                   {CutMask::HitTopLeft, IDC_SIZENWSE}, {CutMask::HitBottomRight, IDC_SIZENWSE},
                   {CutMask::HitTopRight, IDC_SIZENESW}, {CutMask::HitBottomLeft, IDC_SIZENESW},
                   {42, IDC_ARROW}};
    for (const auto& c : cursors) {
        setCursorForHit(c.hit);
        EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, c.cursor)) << c.hit;
    }

    D2D1_POINT_2F w = cap->contentToWindow(10, 20);
    EXPECT_EQ(w.x, 10);
    EXPECT_EQ(w.y, 20);
    cap->zoom = 2;
    w = cap->contentToWindow(10, 20);
    D2D1_POINT_2F c = cap->windowToContent(10, 20);
    cap->zoom = 1;
    EXPECT_EQ(w.x, 20);
    EXPECT_EQ(w.y, 40);
    EXPECT_EQ(c.x, 5);
    EXPECT_EQ(c.y, 10);
}

TEST_F(CapturePaint, RecordingPointerEffectsShowOnlyWhileFramesAreWritten) {
    PatternWindow pattern;
    WinCap* cap = open();
    ASSERT_NE(cap, nullptr);
    ASSERT_TRUE(pointerSeenAt(cap, {500, 300}));
    setting->setMouseTrailEffect(0);
    setting->setFeatureInt(L"mouseClickEffect", 0);
    cap->stage = WinCap::Recording;
    cap->capVideo = std::make_unique<CapVideo>(cap);
    float dx = 0, dy = 0;
    cursorVisualCenterOffset(dx, dy);
    const int hx = 500 + int(std::lround(dx)), hy = 300 + int(std::lround(dy));
    const uint32_t red = PatternWindow::colorAt(hx, hy);
    auto blend = [](uint32_t under, uint32_t over, float a) {
        uint32_t out = 0;
        for (int shift : {0, 8, 16})
            out |= uint32_t(std::lround(((under >> shift) & 0xFF) * (1 - a) + ((over >> shift) & 0xFF) * a)) << shift;
        return out;
    };
    // Not yet writing: no highlight.
    paintNow(cap);
    EXPECT_LE(channelDistance(painted(cap, hx, hy), red), 1);

    cap->capVideo->mp4 = std::make_unique<VideoMp4::DESKTOPCAPTUREPARAMS>();
    paintNow(cap);
    // A disc of radius 25 in the highlight colour at 0.2 around the cursor's visual centre.
    EXPECT_LE(channelDistance(painted(cap, hx, hy), blend(red, 0x0FDC78, 0.2f)), 3);
    EXPECT_LE(channelDistance(painted(cap, hx + 22, hy), blend(red, 0x0FDC78, 0.2f)), 3);
    EXPECT_LE(channelDistance(painted(cap, hx + 28, hy), red), 1);

    // A click mark 260 ms old: a ring of radius about 29 at a quarter of the colour, nothing inside it.
    setting->setMouseTrailEffect(2);
    cap->effects.clickMarks = {{POINT{300, 200}, GetTickCount64() - 260}};
    paintNow(cap);
    int strongest = 0;
    for (int x = 300 + 20; x <= 300 + 45; ++x) strongest = std::max(strongest, int((painted(cap, x, 200) >> 8) & 0xFF));
    EXPECT_GT(strongest, 70);  // red's green is 40; a quarter of the highlight's 220 on top
    EXPECT_LE(channelDistance(painted(cap, 300, 200), PatternWindow::colorAt(300, 200)), 1);
    // Older than 520 ms: gone.
    cap->effects.clickMarks = {{POINT{300, 200}, GetTickCount64() - 600}};
    paintNow(cap);
    for (int x = 300 + 20; x <= 300 + 60; ++x)
        EXPECT_LE(channelDistance(painted(cap, x, 200), PatternWindow::colorAt(x, 200)), 1) << x;
    cap->capVideo.reset();
}

TEST_F(CapturePaint, KeyChipsSitInTheCornerOrInsideTheSelection) {
    PatternWindow pattern;
    WinCap* cap = open();
    ASSERT_NE(cap, nullptr);
    ASSERT_TRUE(pointerSeenAt(cap, {1500, 300}));
    const uint32_t grey = 0x1E1E1F;
    const struct {
        int position;
        bool selection;
        POINT chip, clear;
    } cases[] = {
        {0, false, {24, 1056}, {1896, 1056}},  // 20 from the bottom-left corner
        {1, false, {1896, 1056}, {24, 1056}},  // right-aligned
        {2, false, {-1, -1}, {24, 1056}},      // off: neither corner
        {0, true, {518, 582}, {904, 582}},     // 14 inside the selection (500, 200)-(900, 600)
        {1, true, {882, 582}, {518, 582}},
    };
    for (const auto& c : cases) {
        setting->setKeyOverlayPos(c.position);
        cap->cutMask->selection = c.selection ? D2D1::RectF(500, 200, 900, 600) : D2D1::RectF(0, 0, 0, 0);
        cap->keystrokes.texts = {L"Ctrl", L"C"};
        cap->keystrokes.expiry = GetTickCount64() + 60000;
        paintNow(cap);
        if (c.chip.x >= 0) {
            EXPECT_LE(channelDistance(painted(cap, c.chip.x, c.chip.y), grey), 1) << c.position;
        } else {
            EXPECT_GT(channelDistance(painted(cap, 1896, 1056), grey), 20);
        }
        EXPECT_GT(channelDistance(painted(cap, c.clear.x, c.clear.y), grey), 20) << c.position;
    }
    // Expired texts are not drawn.
    setting->setKeyOverlayPos(0);
    cap->cutMask->selection = D2D1::RectF(0, 0, 0, 0);
    cap->keystrokes.expiry = GetTickCount64() - 1;
    paintNow(cap);
    EXPECT_GT(channelDistance(painted(cap, 24, 1056), grey), 20);
}

TEST_F(CapturePaint, DemoBoardPageTabsShrinkButNeverBelowTheirMinimum) {
    WinCap::init(WinCap::DemoCanvas);
    ASSERT_TRUE(TestUtil::pumpUntil([] { return WinCap::instance && WinCap::instance->hwnd; },
                                    std::chrono::seconds(15)));
    WinCap* cap = WinCap::instance;
    ASSERT_TRUE(cap->demo);
    cap->demo->boardMode = 2;
    const struct {
        int pages;
        float tabWidth;
    } cases[] = {{1, 0}, {2, 26}, {60, (1536 - 4 * 59) / 60.0f}, {100, 14}};
    for (const auto& c : cases) {
        cap->demo->boardPages.clear();
        for (int i = 0; i < c.pages; ++i) cap->demo->boardPages.push_back(std::make_shared<DemoCanvasState::DemoBoardPage>());
        paintNow(cap);
        ASSERT_EQ(cap->demo->pageTabRects.size(), c.pages < 2 ? 0u : size_t(c.pages)) << c.pages;
        if (c.pages < 2) continue;
        const D2D1_RECT_F& first = cap->demo->pageTabRects.front();
        const D2D1_RECT_F& last = cap->demo->pageTabRects.back();
        EXPECT_NEAR(first.right - first.left, c.tabWidth, 0.01) << c.pages;
        EXPECT_NEAR(first.left, 1920 - last.right, 0.01) << c.pages;  // centred
        EXPECT_EQ(first.top, 1080 - 34);
        EXPECT_EQ(first.bottom, 1080 - 14);
    }
    // Two pages: the current tab in the accent, the other black at 0.55 over the see-through canvas.
    cap->demo->boardPages.resize(2);
    cap->demo->boardPageIndex = 0;
    paintNow(cap);
    const D2D1_RECT_F& current = cap->demo->pageTabRects[0];
    const D2D1_RECT_F& other = cap->demo->pageTabRects[1];
    EXPECT_LE(channelDistance(painted(cap, int(current.left) + 4, int(current.top) + 10), 0x34C759), 2);
    EXPECT_NEAR(double(cap->framePixel(int(other.left) + 4, int(other.top) + 10) >> 24), 140, 2);
    cap->demo->boardPages.clear();
}

TEST_F(CapturePaint, CursorsFollowTheStageAndWhatIsUnderThePointer) {
    PatternWindow pattern;
    WinCap* cap = open();
    ASSERT_NE(cap, nullptr);
    auto cursorAt = [&](POINT p) {
        EXPECT_EQ(CaptureTest::xdotool("mousemove " + std::to_string(p.x) + " " + std::to_string(p.y)), 0);
        TestUtil::pumpUntil([&] {
            POINT now{};
            GetCursorPos(&now);
            return now.x == p.x && now.y == p.y;
        });
        cap->onSetCursor();
        return GetCursor();
    };
    EXPECT_EQ(cursorAt({700, 700}), LoadCursorW(nullptr, IDC_CROSS));

    cap->stage = WinCap::Selected;
    cap->cutMask->selection = D2D1::RectF(100, 100, 300, 250);
    const struct {
        POINT at;
        LPCWSTR cursor;
    } selected[] = {
        {{200, 175}, IDC_SIZEALL}, {{100, 175}, IDC_SIZEWE},   {{200, 250}, IDC_SIZENS},
        {{300, 100}, IDC_SIZENESW}, {{300, 250}, IDC_SIZENWSE}, {{700, 700}, IDC_ARROW},
    };
    for (const auto& c : selected) EXPECT_EQ(cursorAt(c.at), LoadCursorW(nullptr, c.cursor)) << c.at.x << "," << c.at.y;
    // While a press drags the left edge, its cursor stays, also away from the edge.
    cap->press.held = true;
    cap->cutMask->dragMode = CutMask::HitLeft;
    EXPECT_EQ(cursorAt({700, 700}), LoadCursorW(nullptr, IDC_SIZEWE));
    cap->press.held = false;
    cap->cutMask->dragMode = CutMask::HitNone;
    cap->cutMask->selection = D2D1::RectF(100, 100, 300, 250);
    // Annotating with no tool: inside the selection the selection moves, as long as no shape is drawn.
    cap->annotating = true;
    EXPECT_EQ(cursorAt({200, 175}), LoadCursorW(nullptr, IDC_SIZEALL));
    EXPECT_EQ(cursorAt({100, 175}), LoadCursorW(nullptr, IDC_SIZEWE));
    EXPECT_EQ(cursorAt({700, 700}), LoadCursorW(nullptr, IDC_CROSS));
    cap->annotating = false;
}

}  // namespace
