/*
 * Turns a glyph of the icon font and an angle into a mouse cursor and keeps the results for reuse.
 * A lookup rounds the angle to a step, packs glyph and step into one key and searches a
 * process-wide map; on a miss the glyph is drawn with Direct2D into a WIC bitmap, converted,
 * copied into a DIB section and turned into a cursor. The map owns its cursors and destroys them
 * when it is emptied. No lock guards it, so calls must not overlap on different threads.
 */
#include "Annot/GlyphCursor.h"

#include <wincodec.h>
#include <wrl/client.h>

#include <cmath>
#include <cstring>
#include <unordered_map>

#include "Annot/AnnotDevice.h"
#include "Nimb/Wic.h"

using Microsoft::WRL::ComPtr;

namespace {

std::unordered_map<uint32_t, HCURSOR>& cursorMap() {
    static std::unordered_map<uint32_t, HCURSOR> map;
    return map;
}

}  // namespace

int GlyphCursorCache::angleStep(float angle) {
    const double twoPi = 6.283185307179586;
    long long step = std::llround(angle / twoPi * 24.0);
    return static_cast<int>(((step % 24) + 24) % 24);
}

size_t GlyphCursorCache::size() {
    return cursorMap().size();
}

HCURSOR GlyphCursorCache::get(uint16_t glyph, float angle) {
    int step = angleStep(angle);
    // The step stays below 24 and fits the low 8 bits: glyph 0xE667 at step 3 gives key 0xE66703.
    uint32_t key = static_cast<uint32_t>(glyph) << 8 | static_cast<uint32_t>(step);
    auto& map = cursorMap();
    auto it = map.find(key);
    if (it != map.end()) return it->second;
    // The test runs before the insertion, so the map can reach 201 cursors; the next miss destroys
    // them all, and handles returned earlier become invalid.
    if (map.size() > 200) {
        for (auto& [k, cursor] : map) DestroyCursor(cursor);
        map.clear();
    }
    HCURSOR cursor = makeGlyphCursor(glyph, step);
    // A failure is not stored, so the next call for the same key tries again.
    if (cursor) map[key] = cursor;
    return cursor;
}

HBITMAP makeArgbBitmap(int size, const std::vector<uint8_t>& bgra) {
    // Keeps the memcpy below inside the source: size 32 needs 32 * 32 * 4 = 4096 bytes.
    if (size <= 0 || bgra.size() < static_cast<size_t>(size) * size * 4) return nullptr;
    BITMAPV5HEADER h{};
    h.bV5Size = sizeof h;
    h.bV5Width = size;
    h.bV5Height = -size;
    h.bV5Planes = 1;
    h.bV5BitCount = 32;
    h.bV5Compression = BI_BITFIELDS;
    h.bV5RedMask = 0x00FF0000;
    h.bV5GreenMask = 0x0000FF00;
    h.bV5BlueMask = 0x000000FF;
    h.bV5AlphaMask = 0xFF000000;
    HDC screen = GetDC(nullptr);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&h), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!bitmap) return nullptr;
    if (!bits) {
        DeleteObject(bitmap);
        return nullptr;
    }
    std::memcpy(bits, bgra.data(), static_cast<size_t>(size) * size * 4);
    return bitmap;
}

HCURSOR makeGlyphCursor(uint16_t glyph, int step) {
    int n = GetSystemMetrics(SM_CXCURSOR);
    // Also covers the 0 that GetSystemMetrics returns on failure.
    if (n <= 16) n = 16;
    ID2D1Factory1* factory = annotFactory();
    IDWriteFactory* write = annotWriteFactory();
    IDWriteTextFormat* format = annotTextFormat(L"font_family");
    if (!factory || !write || !format) return nullptr;

    ComPtr<IWICImagingFactory> wic = newWicFactory();
    if (!wic) return nullptr;
    ComPtr<IWICBitmap> bitmap;
    if (FAILED(wic->CreateBitmap(n, n, GUID_WICPixelFormat32bppPBGRA, WICBitmapCacheOnLoad, &bitmap))) return nullptr;
    ComPtr<ID2D1RenderTarget> target;
    if (FAILED(factory->CreateWicBitmapRenderTarget(bitmap.Get(), D2D1::RenderTargetProperties(), &target)))
        return nullptr;

    const wchar_t text[2] = {static_cast<wchar_t>(glyph), 0};
    ComPtr<IDWriteTextLayout> layout;
    float side = static_cast<float>(n);
    if (FAILED(write->CreateTextLayout(text, 1, format, side, side, &layout))) return nullptr;
    layout->SetFontSize(0.6f * side, DWRITE_TEXT_RANGE{0, 1});
    layout->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_CENTER);
    layout->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_CENTER);

    ComPtr<ID2D1SolidColorBrush> brush;
    if (FAILED(target->CreateSolidColorBrush(D2D1::ColorF(0, 0, 0, 1), &brush))) return nullptr;
    target->BeginDraw();
    target->Clear(D2D1::ColorF(0, 0, 0, 0));
    target->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
    target->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE);
    // Step 3 turns by 45 degrees about the centre, which is also the hotspot.
    target->SetTransform(D2D1::Matrix3x2F::Rotation(step * 360.0f / 24, D2D1::Point2F(side / 2, side / 2)));
    const D2D1_POINT_2F halo[4] = {{-0.8f, 0}, {0.8f, 0}, {0, -0.8f}, {0, 0.8f}};
    for (const D2D1_POINT_2F& offset : halo) target->DrawTextLayout(offset, layout.Get(), brush.Get());
    brush->SetColor(D2D1::ColorF(1, 1, 1, 1));
    target->DrawTextLayout(D2D1::Point2F(0, 0), layout.Get(), brush.Get());
    // The drawing calls return no result; their errors surface here.
    if (FAILED(target->EndDraw())) return nullptr;

    // The target holds premultiplied colour, while the cursor's bitmap needs straight alpha.
    ComPtr<IWICFormatConverter> converter;
    if (FAILED(wic->CreateFormatConverter(&converter)) ||
        FAILED(converter->Initialize(bitmap.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                     WICBitmapPaletteTypeCustom)))
        return nullptr;
    std::vector<uint8_t> pixels(static_cast<size_t>(n) * n * 4);
    if (FAILED(converter->CopyPixels(nullptr, 4 * n, static_cast<UINT>(pixels.size()), pixels.data()))) return nullptr;

    HBITMAP color = makeArgbBitmap(n, pixels);
    // Mask rows are padded to 16 bits: width 32 gives (47 / 16) * 2 = 4 bytes a row.
    std::vector<uint8_t> zeros(static_cast<size_t>((n + 15) / 16) * 2 * n, 0);
    HBITMAP mask = CreateBitmap(n, n, 1, 1, zeros.data());
    HCURSOR cursor = nullptr;
    if (color && mask) {
        ICONINFO info{};
        info.fIcon = FALSE;
        info.xHotspot = n / 2;
        info.yHotspot = n / 2;
        info.hbmMask = mask;
        info.hbmColor = color;
        cursor = CreateIconIndirect(&info);
    }
    // CreateIconIndirect copies both bitmaps, so they are deleted here whether it succeeded or
    // not.
    if (color) DeleteObject(color);
    if (mask) DeleteObject(mask);
    return cursor;
}
