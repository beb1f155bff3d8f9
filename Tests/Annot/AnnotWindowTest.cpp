// What the annotation layer draws and shows on screen: glyph cursors made from the icon font, the selection
// chrome of shapes and connectors rendered on the toolkit's device, and a real host window.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>

#include "Annot/AnnotDevice.h"
#include "Annot/GlyphCursor.h"
#include "Support/TestApp.h"
#include "Nimb/Dib.h"
#include "Support/Pixels.h"
#include "Support/TestUtil.h"
#include "TestShapes.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr float kPi = 3.14159265f;

class AnnotWindow : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!AppContext::instance) AppContext::instance = new TestApp();
        TestUtil::addIconFont();
    }

    static std::vector<uint8_t> render(int w, int h, const std::function<void(ID2D1DeviceContext*)>& draw) {
        return Pixels::render(w, h, draw);
    }
    static uint32_t pixel(const std::vector<uint8_t>& px, int w, int x, int y) { return Pixels::pixel(px, w, x, y); }
    static bool isAccent(uint32_t argb) { return Pixels::isAccent(argb); }
};

TEST_F(AnnotWindow, GlyphCursorAngleSteps) {
    struct Case {
        float degrees;
        int step;
    } cases[] = {{0, 0}, {360, 0}, {-15, 23}, {8, 1}, {7, 0}, {15, 1}, {180, 12}, {-180, 12}, {345, 23}, {-375, 23}};
    for (const Case& c : cases) EXPECT_EQ(GlyphCursorCache::angleStep(c.degrees * kPi / 180), c.step) << c.degrees;
}

TEST_F(AnnotWindow, GlyphCursorIsTheTurnedGlyph) {
    HCURSOR cursor = GlyphCursorCache::get(0xE667, 0);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(GlyphCursorCache::get(0xE667, 2 * kPi), cursor);
    EXPECT_NE(GlyphCursorCache::get(0xE667, kPi / 2), cursor);

    int n = std::max(GetSystemMetrics(SM_CXCURSOR), 16);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(cursor, &info));
    EXPECT_FALSE(info.fIcon);
    EXPECT_EQ(info.xHotspot, DWORD(n / 2));
    EXPECT_EQ(info.yHotspot, DWORD(n / 2));
    ASSERT_NE(info.hbmColor, nullptr);
    BITMAP bm{};
    GetObjectW(info.hbmColor, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, n);
    EXPECT_EQ(bm.bmHeight, n);
    // A white glyph with a dark halo on a transparent square.
    BITMAPINFO bi = Nimb::topDownBitmapInfo(n, n);
    std::vector<uint32_t> px(n * n);
    HDC dc = GetDC(nullptr);
    GetDIBits(dc, info.hbmColor, 0, n, px.data(), &bi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    int white = 0, dark = 0;
    for (uint32_t p : px) {
        if ((p >> 24) < 0xC0) continue;
        if ((p & 0xFFFFFF) == 0xFFFFFF) ++white;
        if ((p & 0xFFFFFF) < 0x404040) ++dark;
    }
    EXPECT_GT(white, 4);
    EXPECT_GT(dark, 4);
    EXPECT_EQ(px[0] >> 24, 0u);
}

TEST_F(AnnotWindow, GlyphCursorCacheSize) {
    // Fill the cache to 200 entries with new glyph and step pairs.
    uint16_t glyph = 0xE603;
    int step = 0;
    auto fresh = [&] {
        HCURSOR c = GlyphCursorCache::get(glyph, step * 2 * kPi / 24);
        if (++step == 24) {
            step = 0;
            ++glyph;
        }
        return c;
    };
    while (GlyphCursorCache::size() < 200) ASSERT_NE(fresh(), nullptr);
    ASSERT_NE(fresh(), nullptr);
    EXPECT_EQ(GlyphCursorCache::size(), 201u);  // at 200 the cache simply grows
    ASSERT_NE(fresh(), nullptr);
    EXPECT_EQ(GlyphCursorCache::size(), 1u);  // a miss with 201 cached starts afresh
}

TEST_F(AnnotWindow, BoxDraggerDrawsFrameAndCornerHandles) {
    AnnotHost host;
    TestBox shape(&host, D2D1::RectF(20, 20, 120, 80));
    ASSERT_NE(shape.accentBrush, nullptr);
    ASSERT_NE(dashedFrameStyle(), nullptr);
    std::vector<D2D1_RECT_F> handles;
    resizeHandleRects(handles, shape.draggerFrame(shape.box), shape.handleHitSize / 2);
    auto px = render(160, 120, [&](ID2D1DeviceContext* dc) { shape.paintBoxDragger(dc, shape.box, 0, handles, true, 2); });
    ASSERT_FALSE(px.empty());
    EXPECT_TRUE(isAccent(pixel(px, 160, 18, 18)));    // corner handle disc at the frame's top-left
    EXPECT_TRUE(isAccent(pixel(px, 160, 122, 82)));   // and bottom-right
    // The frame's top line (y = 18, one pixel wide) in dashes.
    int drawnOnTop = 0;
    for (int x = 30; x < 110; ++x) drawnOnTop += (pixel(px, 160, x, 17) | pixel(px, 160, x, 18)) >> 24 != 0;
    EXPECT_GT(drawnOnTop, 20);
    EXPECT_LT(drawnOnTop, 70);                       // a dashed line, not a solid one
    EXPECT_EQ(pixel(px, 160, 70, 18 + 5) >> 24, 0u);  // no edge handles drawn
    // The radius handle of the selected corner (top-right, 2) is filled with the accent, the others white.
    D2D1_POINT_2F tr = radiusHandlePos(11, shape.box, 14), tl = radiusHandlePos(10, shape.box, 14);
    EXPECT_TRUE(isAccent(pixel(px, 160, int(tr.x), int(tr.y))));
    EXPECT_EQ(pixel(px, 160, int(tl.x), int(tl.y)), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(px, 160, 70, 50), 0u);  // inside the box nothing
}

TEST_F(AnnotWindow, RotatedDraggerTurnsWithTheShape) {
    AnnotHost host;
    TestBox shape(&host, D2D1::RectF(40, 50, 120, 70));
    std::vector<D2D1_RECT_F> handles;
    resizeHandleRects(handles, shape.draggerFrame(shape.box), shape.handleHitSize / 2);
    auto px = render(160, 120, [&](ID2D1DeviceContext* dc) {
        shape.paintBoxDragger(dc, shape.box, kPi / 2, handles, false, -1);
    });
    ASSERT_FALSE(px.empty());
    // Turned upright about (80, 60): the frame's top-left corner (38, 48) lands at (92, 18).
    EXPECT_TRUE(isAccent(pixel(px, 160, 92, 18)));
    EXPECT_EQ(pixel(px, 160, 38, 48) >> 24, 0u);
}

TEST_F(AnnotWindow, InsertionHandlesUpToFourAnchors) {
    AnnotHost host;
    TestBox shape(&host, D2D1::RectF(0, 0, 1, 1));
    PenCurve four;
    four.anchors = {{10, 20}, {50, 20}, {90, 20}, {130, 20}};
    PenCurve five = four;
    five.anchors.push_back({170, 20});
    auto draw = [&](const PenCurve& c) {
        return render(200, 40, [&](ID2D1DeviceContext* dc) {
            c.paintAnchorHandles(dc, 1, shape.whiteBrush.Get(), shape.accentBrush.Get(), shape.shadowBrush.Get(), false,
                                 true);
        });
    };
    auto withFour = draw(four), withFive = draw(five);
    ASSERT_FALSE(withFour.empty());
    EXPECT_TRUE(isAccent(pixel(withFour, 200, 50, 20)));         // an anchor handle
    EXPECT_NE(pixel(withFour, 200, 30, 20) >> 24, 0u);           // a faint insertion handle at a midpoint
    EXPECT_FALSE(isAccent(pixel(withFour, 200, 30, 20)));
    EXPECT_EQ(pixel(withFive, 200, 30, 20) >> 24, 0u);           // none with five anchors
    four.startFree = true;
    auto ring = draw(four);
    EXPECT_NE(pixel(ring, 200, 17, 20) >> 24, 0u);              // the free-end ring of radius 7
    EXPECT_EQ(pixel(withFour, 200, 17, 20) >> 24, 0u);
}

class HostWindow : public AnnotHost {};

TEST_F(AnnotWindow, HostWindowRepaintsAndShowsRotationCursor) {
    HostWindow host;
    host.setPosition(60, 60);
    host.width = 200;
    host.height = 150;
    host.create(WS_EX_TOOLWINDOW, WS_POPUP);
    ASSERT_NE(host.hwnd, nullptr);
    ShowWindow(host.hwnd, SW_SHOWNOACTIVATE);
    RedrawWindow(host.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_FALSE(host.layoutDirty);
    EXPECT_FALSE(GetUpdateRect(host.hwnd, nullptr, FALSE));
    host.repaint();
    EXPECT_TRUE(host.layoutDirty);
    EXPECT_TRUE(GetUpdateRect(host.hwnd, nullptr, FALSE));
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return !host.layoutDirty; }));  // the window painted

    // A shape of the host shows the rotation cursor of its corner, turned with it.
    TestBox* box = draw<TestBox>(host, D2D1::RectF(20, 20, 80, 60));
    host.selected = box;
    box->activeHandle = 9;
    box->setBoxHandleCursor(2, kPi / 4);
    HCURSOR expected = GlyphCursorCache::get(0xE668, kPi / 4);
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(GetCursor(), expected);

    HWND hwnd = host.hwnd;
    host.clearShapes(false);
    EXPECT_TRUE(IsWindow(hwnd));
}

TEST_F(AnnotWindow, DeletingAHostDestroysItsWindowWithoutReachingItsHandlers) {
    // A window that derives from the host, as pins and the editor do; its handler reads its own member.
    struct Derived : AnnotHost {
        int* reached;
        explicit Derived(int* r) : reached(r) {
            destroyEvent.add([this] { ++*reached; });
        }
    };
    int reached = 0;
    auto host = std::make_unique<Derived>(&reached);
    host->width = host->height = 50;
    host->create(WS_EX_TOOLWINDOW, WS_POPUP);
    HWND hwnd = host->hwnd;
    ASSERT_TRUE(IsWindow(hwnd));
    host.reset();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(reached, 0) << "WM_DESTROY reached the destroyed window's handler";
}

}  // namespace
