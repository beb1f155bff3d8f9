// The magnifier panel of the capture window: a 9x enlargement of the pixels around the pointer with a
// cross-hair, the pointer's coordinates and the colour of the pixel under it, placed beside the pointer.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Annot/AnnotDevice.h"
#include "Capture/CaptureLinks.h"
#include "Capture/WinCap.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Tip.h"

using Microsoft::WRL::ComPtr;

int placeMagnifier(float x, float y, float width, float height, float gap, float left, float top, float right,
                   float bottom, D2D1_POINT_2F* out) {
    const D2D1_POINT_2F candidates[4] = {{x + gap, y + gap},
                                         {x - gap - width, y + gap},
                                         {x + gap, y - gap - height},
                                         {x - gap - width, y - gap - height}};
    for (int i = 0; i < 4; ++i) {
        const D2D1_POINT_2F& c = candidates[i];
        if (left <= c.x && top <= c.y && c.x + width <= right && c.y + height <= bottom) {
            if (out) *out = c;
            return i;
        }
    }
    if (out) {
        out->x = std::clamp(x + gap, left, std::max(right - width, left));
        out->y = std::clamp(y + gap, top, std::max(bottom - height, top));
    }
    return -1;
}

bool WinCap::magnifierVisible() {
    if ((!baseImage && screenGrab.image.empty()) || !cutMask) return false;
    if (stage == Selecting && !press.held && !demo) return true;
    if (stage == Selecting && press.held && press.dragStarted) return true;
    if (cutMask->dragMode > 1 && (press.selectionDrag || (press.held && (stage == Selected || recordingAreaPending()))))
        return true;
    return stage == Selecting && !press.held && colorCopiedUntil > GetTickCount64();
}

void WinCap::readPixel() {
    const int w = std::max(static_cast<int>(width), 1), h = std::max(static_cast<int>(height), 1);
    const POINT p{std::clamp<LONG>(magnifierSample.x, 0, w - 1), std::clamp<LONG>(magnifierSample.y, 0, h - 1)};
    if (p.x == pixelReadPoint.x && p.y == pixelReadPoint.y) return;
    // From the grab kept on the CPU when there is one.
    if (screenGrab.image.size() == static_cast<size_t>(w) * h * 4) {
        const uint8_t* px = &screenGrab.image[(static_cast<size_t>(p.y) * w + p.x) * 4];
        pixelColor = px[2] | px[1] << 8 | px[0] << 16;
        pixelReadPoint = p;
        return;
    }
    if (!baseImage) return;
    ID2D1DeviceContext* dc = annotContext();
    if (!dc) return;
    if (!pixelReadback) {
        FLOAT dpiX = 96, dpiY = 96;
        baseImage->GetDpi(&dpiX, &dpiY);
        const D2D1_BITMAP_PROPERTIES1 props = D2D1::BitmapProperties1(
            D2D1_BITMAP_OPTIONS_CPU_READ | D2D1_BITMAP_OPTIONS_CANNOT_DRAW, baseImage->GetPixelFormat(), dpiX, dpiY);
        if (FAILED(dc->CreateBitmap(D2D1::SizeU(1, 1), nullptr, 0, props, &pixelReadback))) return;
    }
    const D2D1_POINT_2U origin{0, 0};
    const D2D1_RECT_U source{static_cast<UINT32>(p.x), static_cast<UINT32>(p.y), static_cast<UINT32>(p.x + 1),
                             static_cast<UINT32>(p.y + 1)};
    D2D1_MAPPED_RECT mapped{};
    if (FAILED(pixelReadback->CopyFromBitmap(&origin, baseImage.Get(), &source)) ||
        FAILED(pixelReadback->Map(D2D1_MAP_OPTIONS_READ, &mapped)))
        return;
    pixelColor = mapped.bits[2] | mapped.bits[1] << 8 | mapped.bits[0] << 16;
    pixelReadback->Unmap();
    pixelReadPoint = p;
}

std::wstring WinCap::pixelColorText() {
    const int r = pixelColor & 0xFF, g = (pixelColor >> 8) & 0xFF, b = (pixelColor >> 16) & 0xFF;
    wchar_t text[32];
    if (pixelFormatRgb) swprintf(text, 32, L"%d,%d,%d", r, g, b);
    else swprintf(text, 32, L"#%02X%02X%02X", r, g, b);
    return text;
}

std::wstring WinCap::pixelColorCopyText() {
    if (!pixelFormatRgb) return pixelColorText();
    wchar_t text[32];
    swprintf(text, 32, L"rgb(%d,%d,%d)", pixelColor & 0xFF, (pixelColor >> 8) & 0xFF, (pixelColor >> 16) & 0xFF);
    return text;
}

namespace {

// A text in a box, aligned horizontally as asked and centred vertically; skipped when no layout can be made.
void drawBoxText(ID2D1DeviceContext* dc, const std::wstring& text, float fontSize, const D2D1_RECT_F& box,
                 DWRITE_TEXT_ALIGNMENT align, ID2D1Brush* brush) {
    if (!brush) return;
    ComPtr<IDWriteTextLayout> layout;
    layout.Attach(Nimb::createTextLayout(text, fontSize, box.right - box.left, box.bottom - box.top));
    if (!layout) return;
    layout->SetTextAlignment(align);
    layout->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
    layout->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
    dc->DrawTextLayout(D2D1::Point2F(box.left, box.top), layout.Get(), brush);
}

}  // namespace

float WinCap::magnifierPanelScale() {
    if (magnifierScale > 0) return magnifierScale;
    POINT screen = magnifierSample;
    return hwnd && ClientToScreen(hwnd, &screen) ? monitorScale(MonitorFromPoint(screen, MONITOR_DEFAULTTONEAREST))
                                                 : scale;
}

void WinCap::paintMagnifier(ID2D1DeviceContext* dc) {
    if (!dc || !baseImage || !magnifierVisible() || !magnifierPanelBrush) return;
    const float s = magnifierPanelScale();
    const float X = static_cast<float>(magnifierOrigin.x), Y = static_cast<float>(magnifierOrigin.y);

    // 1. Shadow and panel.
    if (magnifierShadowBrush)
        dc->FillRoundedRectangle(D2D1::RoundedRect(D2D1::RectF(X, Y + s, X + 128 * s, Y + 191 * s), 6 * s, 6 * s),
                                 magnifierShadowBrush.Get());
    dc->FillRoundedRectangle(D2D1::RoundedRect(D2D1::RectF(X, Y, X + 128 * s, Y + 190 * s), 6 * s, 6 * s),
                             magnifierPanelBrush.Get());

    // 2-3. The zoom square: the grab around the sample point, 9x, nearest neighbour, in a rounded square. Layers
    // are not used: the square is filled with a bitmap brush through the rounded geometry (same pixels).
    const D2D1_RECT_F zoom = D2D1::RectF(X + 4 * s, Y + 4 * s, X + 124 * s, Y + 124 * s);
    const float radius = std::max(2 * s, 1.0f);
    if (!magnifierClipGeometry || magnifierClipTarget != dc || magnifierClipRadius != radius ||
        magnifierClipScale != s) {
        magnifierClipGeometry.Reset();
        ComPtr<ID2D1RoundedRectangleGeometry> rounded;
        ID2D1Factory1* factory = annotFactory();
        // The geometry is made at the origin and moved with the square, so it stays valid while the panel moves.
        if (factory && SUCCEEDED(factory->CreateRoundedRectangleGeometry(
                           D2D1::RoundedRect(D2D1::RectF(0, 0, 120 * s, 120 * s), radius, radius), &rounded)))
            magnifierClipGeometry = rounded;
        magnifierClipTarget = dc;
        magnifierClipRadius = radius;
        magnifierClipScale = s;
    }
    const float half = 120 * s / 18;
    const float srcLeft = magnifierSample.x - half, srcTop = magnifierSample.y - half;
    const float factor = (zoom.right - zoom.left) / (2 * half);  // 9
    // Where the grab lies inside the square: outside it the square stays panel-coloured.
    D2D1_SIZE_F grab = baseImage->GetSize();
    D2D1_RECT_F inside = D2D1::RectF(std::max(zoom.left, zoom.left + (0 - srcLeft) * factor),
                                     std::max(zoom.top, zoom.top + (0 - srcTop) * factor),
                                     std::min(zoom.right, zoom.left + (grab.width - srcLeft) * factor),
                                     std::min(zoom.bottom, zoom.top + (grab.height - srcTop) * factor));
    D2D1_MATRIX_3X2_F kept;
    dc->GetTransform(&kept);
    ComPtr<ID2D1BitmapBrush> imageBrush;
    // Grab pixels to the square's own coordinates (the geometry's space, before the world transform).
    const D2D1_MATRIX_3X2_F toSquare =
        D2D1::Matrix3x2F::Translation(-srcLeft, -srcTop) * D2D1::Matrix3x2F::Scale(factor, factor);
    if (magnifierClipGeometry && inside.right > inside.left && inside.bottom > inside.top &&
        SUCCEEDED(dc->CreateBitmapBrush(
            baseImage.Get(),
            D2D1::BitmapBrushProperties(D2D1_EXTEND_MODE_CLAMP, D2D1_EXTEND_MODE_CLAMP,
                                        D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR),
            D2D1::BrushProperties(1, toSquare), &imageBrush))) {
        dc->SetTransform(D2D1::Matrix3x2F::Translation(zoom.left, zoom.top) * kept);
        dc->FillGeometry(magnifierClipGeometry.Get(), magnifierPanelBrush.Get());
        dc->SetTransform(kept);
        dc->PushAxisAlignedClip(inside, D2D1_ANTIALIAS_MODE_ALIASED);
        dc->SetTransform(D2D1::Matrix3x2F::Translation(zoom.left, zoom.top) * kept);
        dc->FillGeometry(magnifierClipGeometry.Get(), imageBrush.Get());
        dc->SetTransform(kept);
        dc->PopAxisAlignedClip();
    } else {
        // Without the rounded geometry: a rectangular clip to the square.
        dc->PushAxisAlignedClip(zoom, D2D1_ANTIALIAS_MODE_ALIASED);
        dc->FillRectangle(zoom, magnifierPanelBrush.Get());
        dc->DrawBitmap(baseImage.Get(), zoom, 1, D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR,
                       D2D1::RectF(srcLeft, srcTop, srcLeft + 2 * half, srcTop + 2 * half));
        dc->PopAxisAlignedClip();
    }

    // 4. Cross-hair (it never reaches the rounded corners, so a rectangular clip gives the same pixels).
    if (magnifierAccentBrush) {
        dc->PushAxisAlignedClip(zoom, D2D1_ANTIALIAS_MODE_ALIASED);
        const float cx = (zoom.left + zoom.right) / 2, cy = (zoom.top + zoom.bottom) / 2;
        dc->DrawLine(D2D1::Point2F(cx, zoom.top), D2D1::Point2F(cx, zoom.bottom), magnifierAccentBrush.Get(), 1.5f * s);
        dc->DrawLine(D2D1::Point2F(zoom.left, cy), D2D1::Point2F(zoom.right, cy), magnifierAccentBrush.Get(), 1.5f * s);
        dc->PopAxisAlignedClip();
    }

    // 5. Coordinates and colour.
    readPixel();
    wchar_t coords[48];
    swprintf(coords, 48, L"%ld, %ld", magnifierSample.x, magnifierSample.y);
    const D2D1_RECT_F row1 = D2D1::RectF(X + 6 * s, Y + 130 * s, X + 122 * s, Y + 148 * s);
    const D2D1_RECT_F row2 = D2D1::RectF(X + 6 * s, Y + 150 * s, X + 122 * s, Y + 168 * s);
    drawBoxText(dc, L"坐标", 12 * s, row1, DWRITE_TEXT_ALIGNMENT_LEADING, magnifierLabelBrush.Get());
    drawBoxText(dc, coords, 12 * s, row1, DWRITE_TEXT_ALIGNMENT_TRAILING, magnifierValueBrush.Get());
    drawBoxText(dc, pixelFormatRgb ? L"RGB" : L"色值", 12 * s, row2, DWRITE_TEXT_ALIGNMENT_LEADING,
                magnifierLabelBrush.Get());
    drawBoxText(dc, pixelColorText(), 12 * s, row2, DWRITE_TEXT_ALIGNMENT_TRAILING, magnifierValueBrush.Get());

    // 6. Hint, or the notice after a colour copy.
    const D2D1_RECT_F hint = D2D1::RectF(X + 6 * s, Y + 170 * s, X + 122 * s, Y + 186 * s);
    if (colorCopiedUntil > GetTickCount64())
        drawBoxText(dc, L"色值复制成功！", 11 * s, hint, DWRITE_TEXT_ALIGNMENT_LEADING, magnifierAccentBrush.Get());
    else
        drawBoxText(dc, L"按 Ctrl+C 复制色值", 11 * s, hint, DWRITE_TEXT_ALIGNMENT_LEADING, magnifierHintBrush.Get());
}
