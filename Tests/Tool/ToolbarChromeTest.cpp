// The painters of the bar bodies: radius and caret limits, the inset outline of the inner border, and the pixels
// of a caret body drawn off screen (fill, border in the table's or a given colour, caret).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "Nimb/GraphicsDevice.h"
#include "Tool/ToolbarChrome.h"
#include "Tool/ToolbarMetrics.h"

using Microsoft::WRL::ComPtr;
using namespace ToolbarChrome;

namespace {

TEST(ToolbarChromeGeometry, RadiusAndCaretStayInsideTheBody) {
    EXPECT_FLOAT_EQ(bodyRadius(D2D1::RectF(0, 0, 300, 40), 20), 19);
    EXPECT_FLOAT_EQ(bodyRadius(D2D1::RectF(0, 0, 300, 40), -5), 0);
    EXPECT_FLOAT_EQ(bodyRadius(D2D1::RectF(0, 0, 300, 40), 10), 10);
    struct Case {
        const char* name;
        D2D1_RECT_F body;
        float caretX, expectTipX;
    } cases[] = {
        {"caret at 0 on a 100-pixel popup", D2D1::RectF(1, 1, 99, 40), 0, 17},
        {"caret past the right end", D2D1::RectF(1, 1, 99, 40), 200, 83},
        {"body narrower than radius and caret", D2D1::RectF(1, 1, 30, 40), 15, 30 - 10 - 6},
        {"caret inside", D2D1::RectF(1, 1, 99, 40), 50, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outline top = caretOutline(c.body, 10, c.caretX, c.body.top - 6, c.body.top);
        Outline below = caretOutline(c.body, 10, c.caretX, c.body.bottom + 6, c.body.bottom);
        EXPECT_FLOAT_EQ(top.front().x, c.expectTipX);
        EXPECT_FLOAT_EQ(top.front().y, c.body.top - 6);
        EXPECT_FLOAT_EQ(below.front().x, c.expectTipX);
        EXPECT_FLOAT_EQ(top[1].x, c.expectTipX + 6);  // 45-degree sides: the base is twice the height
        EXPECT_FLOAT_EQ(top[1].y, c.body.top);
    }
}

TEST(ToolbarChromeGeometry, InsetOutlineMovesEveryEdgeInwards) {
    Outline square = roundRectOutline(D2D1::RectF(0, 0, 10, 10), 0);
    ASSERT_EQ(square.size(), 4u);
    Outline inset = insetOutline(square, 1);
    ASSERT_EQ(inset.size(), 4u);
    for (const D2D1_POINT_2F& p : inset) {
        EXPECT_NEAR(std::fabs(p.x - 5), 4, 1e-4);
        EXPECT_NEAR(std::fabs(p.y - 5), 4, 1e-4);
    }
    Outline backwards(square.rbegin(), square.rend());  // the same for the other winding
    for (const D2D1_POINT_2F& p : insetOutline(backwards, 1)) EXPECT_NEAR(std::fabs(p.x - 5), 4, 1e-4);
    // A rounded outline's corners stay within a tenth of a pixel of the circle.
    Outline round = roundRectOutline(D2D1::RectF(0, 0, 100, 60), 20);
    for (const D2D1_POINT_2F& p : round)
        if (p.x < 20 && p.y < 20) {
            EXPECT_NEAR(std::hypot(p.x - 20, p.y - 20), 20, 0.1);
        }
}

// Draws into a fresh w x h bitmap cleared to transparent and reads it back (premultiplied 0xAARRGGBB).
std::vector<uint32_t> drawOffscreen(int w, int h, const std::function<void(ID2D1DeviceContext*)>& draw) {
    auto* device = Nimb::GraphicsDevice::instance();
    if (!device || !device->d2dContext) return {};
    ID2D1DeviceContext* dc = device->d2dContext.Get();
    auto props = [](D2D1_BITMAP_OPTIONS options) {
        return D2D1::BitmapProperties1(
            options, D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED), 96, 96);
    };
    ComPtr<ID2D1Bitmap1> target, readback;
    if (FAILED(dc->CreateBitmap(D2D1::SizeU(w, h), nullptr, 0, props(D2D1_BITMAP_OPTIONS_TARGET), &target)))
        return {};
    ComPtr<ID2D1Image> previous;
    dc->GetTarget(&previous);
    dc->SetTarget(target.Get());
    dc->BeginDraw();
    dc->SetTransform(D2D1::Matrix3x2F::Identity());
    dc->Clear(D2D1::ColorF(0, 0, 0, 0));
    draw(dc);
    dc->EndDraw();
    dc->SetTarget(previous.Get());
    if (FAILED(dc->CreateBitmap(D2D1::SizeU(w, h), nullptr, 0,
                                props(D2D1_BITMAP_OPTIONS_CPU_READ | D2D1_BITMAP_OPTIONS_CANNOT_DRAW), &readback)))
        return {};
    D2D1_POINT_2U origin{0, 0};
    D2D1_RECT_U all{0, 0, UINT32(w), UINT32(h)};
    D2D1_MAPPED_RECT mapped;
    if (FAILED(readback->CopyFromBitmap(&origin, target.Get(), &all)) ||
        FAILED(readback->Map(D2D1_MAP_OPTIONS_READ, &mapped)))
        return {};
    std::vector<uint32_t> out(size_t(w) * h);
    for (int y = 0; y < h; ++y) std::memcpy(&out[size_t(y) * w], mapped.bits + size_t(mapped.pitch) * y, size_t(w) * 4);
    readback->Unmap();
    return out;
}

TEST(ToolbarChromePixels, PopupBodyWithCaretAndInnerBorder) {
    toolbarColors = toolbarColorsFor(kDarkToolbarPalette);
    const int W = 120, H = 60;
    for (uint32_t borderColor : {0u, 0xFF0000FFu}) {
        SCOPED_TRACE(borderColor);
        std::vector<uint32_t> px = drawOffscreen(W, H, [&](ID2D1DeviceContext* dc) {
            ComPtr<ID2D1SolidColorBrush> body = makeSolidBrush(dc, 0x1E1E1FFF);
            paintPopupBackground(dc, W, H, 1, body.Get(), 60, true, 1, borderColor);
        });
        ASSERT_EQ(px.size(), size_t(W * H));
        auto at = [&](int x, int y) { return px[size_t(y) * W + x]; };
        EXPECT_EQ(at(60, 25), 0xFF1E1E1Fu);  // the body
        // The border row one pixel inside the window's edge: red, or the text colour at alpha 0x26 over the body.
        uint32_t edge = at(60, 1);
        if (borderColor) {
            EXPECT_GT(int((edge >> 16) & 0xFF), 160) << std::hex << edge;
            EXPECT_LT(int(edge & 0xFF), 90) << std::hex << edge;
        } else {
            for (int shift : {16, 8, 0}) EXPECT_NEAR(int((edge >> shift) & 0xFF), 59, 10) << std::hex << edge;
        }
        EXPECT_EQ(at(60, 0) >> 24, 0u);  // outside the inset
        EXPECT_EQ(at(1, 1) >> 24, 0u);   // outside the rounded corner
        // The caret below the body, 6 high, centred at 60.
        EXPECT_GT(int(at(60, H - 3) >> 24), 128);
        EXPECT_EQ(at(50, H - 3) >> 24, 0u);
        EXPECT_EQ(at(20, H - 3) >> 24, 0u);
    }
}

}  // namespace

namespace {

// The information bar's background: a rounded body without the inner border.
TEST(ToolbarChromePixels, ABorderlessBarIsBodyUpToItsEdge) {
    toolbarColors = toolbarColorsFor(kDarkToolbarPalette);
    const int W = 120, H = 40;
    for (float border : {0.0f, 1.0f}) {
        SCOPED_TRACE(border);
        std::vector<uint32_t> px = drawOffscreen(W, H, [&](ID2D1DeviceContext* dc) {
            ComPtr<ID2D1SolidColorBrush> body = makeSolidBrush(dc, 0x1E1E1FFF);
            paintRoundBar(dc, D2D1::RectF(0, 0, W, H), 10, body.Get(), border);
        });
        ASSERT_EQ(px.size(), size_t(W * H));
        const uint32_t edge = px[size_t(1) * W + 60], inside = px[size_t(20) * W + 60];
        EXPECT_EQ(inside, 0xFF1E1E1Fu);
        if (border == 0) EXPECT_EQ(edge, inside) << std::hex << edge;
        else EXPECT_NE(edge, inside) << std::hex << edge;
    }
}

}  // namespace

namespace {

// The bodies composed on the CPU (the style bar's frames) look like Direct2D's: the same pixels away from the
// outlines, and along them no more than antialiasing apart.
TEST(ToolbarChromePixels, CpuBodiesMatchDirect2DBodies) {
    toolbarColors = toolbarColorsFor(kDarkToolbarPalette);
    struct Case {
        const char* name;
        int w, h;
        float scale, caretX, border;
        bool caretBelow, caret;
        uint32_t borderColor;
    } cases[] = {
        {"caret on top", 260, 46, 1, 40, 1, false, true, 0},
        {"caret below, near the right end", 260, 46, 1, 250, 1, true, true, 0},
        {"scaled, red border", 390, 69, 1.5f, 120, 1, false, true, 0xFF0000FFu},
        {"borderless", 200, 46, 1, 100, 0, false, true, 0},
        {"round bar", 300, 40, 1, 0, 1, false, false, 0},
        {"round bar, scaled", 450, 60, 1.5f, 0, 1.5f, false, false, 0},
    };
    auto channelGap = [](uint32_t a, uint32_t b) {
        int gap = 0;
        for (int shift = 0; shift < 32; shift += 8)
            gap = std::max(gap, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
        return gap;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> gpu = drawOffscreen(c.w, c.h, [&](ID2D1DeviceContext* dc) {
            ComPtr<ID2D1SolidColorBrush> body = makeSolidBrush(dc, packedRgba(toolbarColors.background));
            if (c.caret)
                paintPopupBackground(dc, float(c.w), float(c.h), c.scale, body.Get(), c.caretX, c.caretBelow,
                                     c.border, c.borderColor);
            else
                paintRoundBar(dc, D2D1::RectF(0, 0, float(c.w), float(c.h)), 10 * c.scale, body.Get(), c.border);
        });
        std::vector<uint32_t> cpu =
            c.caret ? popupBackgroundPixels(c.w, c.h, c.scale, toolbarColors.background, c.caretX, c.caretBelow,
                                            c.border, c.borderColor)
                    : roundBarPixels(c.w, c.h, 10 * c.scale, toolbarColors.background, c.border);
        ASSERT_EQ(gpu.size(), size_t(c.w) * c.h);
        ASSERT_EQ(cpu.size(), gpu.size());
        int apart = 0, worst = 0;
        for (size_t i = 0; i < cpu.size(); ++i) {
            const int gap = channelGap(cpu[i], gpu[i]);
            worst = std::max(worst, gap);
            if (gap > 40) ++apart;
        }
        // Only pixels along the outline may differ, and few of them by much.
        EXPECT_LT(apart, (c.w + c.h) / 4) << "worst channel gap " << worst;
        const uint32_t inside = cpu[size_t(c.h / 2) * c.w + c.w / 2];
        EXPECT_EQ(inside, gpu[size_t(c.h / 2) * c.w + c.w / 2]);
        EXPECT_EQ(inside, 0xFF1E1E1Fu);
        if (c.caret) {  // the caret's middle, at its clamped place
            const int tipX = std::min(int(c.caretX), c.w - int(11 * c.scale) - int(6 * c.scale));
            const int tipY = c.caretBelow ? c.h - int(3 * c.scale) : int(3 * c.scale);
            EXPECT_EQ(cpu[size_t(tipY) * c.w + tipX] >> 24, 255u);
            EXPECT_EQ(gpu[size_t(tipY) * c.w + tipX] >> 24, 255u);
        }
        EXPECT_EQ(cpu[0], 0u);  // the corner stays transparent
        EXPECT_EQ(cpu[size_t(c.w) * c.h - 1], 0u);
    }
}

}  // namespace
