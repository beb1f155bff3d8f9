/*
 * Supplies the collage canvas with file checks, brushes, small painted marks and a way to draw
 * into memory. The painting helpers draw on whatever target they are given and get their brushes
 * anew on each call, since a brush belongs to its target. The dash style and the hint's text
 * layout do not depend on the target, so they are kept between calls and rebuilt when the factory,
 * or the device or scale, has changed. Off-screen drawing hands a temporary target to a callback
 * and copies the finished pixels out afterwards.
 */
#include "ImageEdit/Collage/CollageDrawing.h"

#include <cstring>
#include <cwctype>

#include "Core/AnimatedImage.h"
#include "ImageEdit/EditorPalette.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Lang.h"

using Microsoft::WRL::ComPtr;

bool isCollageImageFile(const std::wstring& path) {
    // A dot in a folder name does no harm: "a.b\file" yields ".b\file", which matches no entry.
    const size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos) return false;
    std::wstring ext = path.substr(dot);
    for (auto& ch : ext) ch = wchar_t(std::towlower(ch));
    for (const wchar_t* accepted : {L".png", L".jpg", L".jpeg", L".webp", L".bmp", L".gif", L".tif", L".tiff"})
        if (ext == accepted) return true;
    return false;
}

const std::vector<COMDLG_FILTERSPEC>& collageOpenFilter() {
    static const std::vector<COMDLG_FILTERSPEC> filter{
        {L"图片文件", L"*.png;*.jpg;*.jpeg;*.webp;*.bmp;*.gif;*.tif;*.tiff"},
        {L"所有文件", L"*.*"},
    };
    return filter;
}

ComPtr<ID2D1SolidColorBrush> solidBrush(ID2D1RenderTarget* target, uint32_t rgba) {
    ComPtr<ID2D1SolidColorBrush> brush;
    if (!target) return brush;
    // Red sits in the top byte and alpha in the lowest. For 0x34C759FF red is 52 / 255, about 0.2,
    // and alpha is 255 / 255 = 1.
    const D2D1_COLOR_F color{float((rgba >> 24) & 0xFF) / 255, float((rgba >> 16) & 0xFF) / 255,
                             float((rgba >> 8) & 0xFF) / 255, float(rgba & 0xFF) / 255};
    if (FAILED(target->CreateSolidColorBrush(color, &brush))) brush.Reset();
    return brush;
}

ID2D1StrokeStyle* dashedStroke() {
    static ComPtr<ID2D1StrokeStyle> style;
    static ID2D1Factory* styleFactory = nullptr;
    auto* device = Nimb::GraphicsDevice::instance();
    ID2D1Factory* factory = device ? device->d2dFactory.Get() : nullptr;
    if (!factory) return nullptr;
    // A stroke style works only with the factory that made it, so it is reused only while that
    // factory is the current one. The caller gets a borrowed pointer.
    if (style && styleFactory == factory) return style.Get();
    style.Reset();
    styleFactory = nullptr;
    const float dashes[] = {4, 3};
    const auto props = D2D1::StrokeStyleProperties(D2D1_CAP_STYLE_FLAT, D2D1_CAP_STYLE_FLAT, D2D1_CAP_STYLE_FLAT,
                                                   D2D1_LINE_JOIN_MITER, 10, D2D1_DASH_STYLE_CUSTOM, 0);
    if (FAILED(factory->CreateStrokeStyle(props, dashes, 2, &style))) {
        style.Reset();
        return nullptr;
    }
    styleFactory = factory;
    return style.Get();
}

void drawHandleDot(ID2D1RenderTarget* target, float x, float y, float s) {
    auto shadow = solidBrush(target, 0x00000040);
    auto white = solidBrush(target, 0xFFFFFFFF);
    auto green = solidBrush(target, 0x34C759FF);
    // All three brushes are needed before anything is painted, so a dot is drawn whole or not at
    // all.
    if (!shadow || !white || !green) return;
    target->FillEllipse(D2D1::Ellipse({x, y}, 5 * s, 5 * s), shadow.Get());
    const auto dot = D2D1::Ellipse({x, y}, 4 * s, 4 * s);
    target->FillEllipse(dot, white.Get());
    // The ring is centred on radius 4 and 1.5 wide, so at scale 1 it covers 3.25 to 4.75 and
    // leaves a thin rim of the shadow, whose radius is 5.
    target->DrawEllipse(dot, green.Get(), 1.5f * s);
}

void drawEmptyCellHint(ID2D1RenderTarget* target, const D2D1_RECT_F& cell, float s) {
    // Small cells get no hint, as the text would not fit; at scale 1.5 the limit is 135 x 105.
    if (!target || cell.right - cell.left < 90 * s || cell.bottom - cell.top < 70 * s) return;
    const EditorPalette& palette = editorPalette();
    const float cx = (cell.left + cell.right) / 2, cy = (cell.top + cell.bottom) / 2;
    if (auto plus = solidBrush(target, palette.emptyCellPlus)) {
        // The plus is centred 15 units above the middle and the text 8 below it, so the two do not
        // overlap.
        target->DrawLine({cx - 6 * s, cy - 15 * s}, {cx + 6 * s, cy - 15 * s}, plus.Get(), 1.2f * s);
        target->DrawLine({cx, cy - 21 * s}, {cx, cy - 9 * s}, plus.Get(), 1.2f * s);
    }
    // The hint's layout is kept for the device and scale it was made for.
    static ComPtr<IDWriteTextLayout> layout;
    static Nimb::GraphicsDevice* layoutDevice = nullptr;
    static float layoutScale = 0;
    auto* device = Nimb::GraphicsDevice::instance();
    if (!layout || layoutDevice != device || layoutScale != s) {
        // The huge layout box keeps the text from wrapping; its measured size then serves to
        // centre it. If creation fails, the empty layout makes the next call try again.
        layout = Nimb::createTextLayout(tr(L"imageEdit.emptyCellHint"), 12 * s, 100000, 100000);
        layoutDevice = device;
        layoutScale = s;
    }
    if (!layout) return;
    DWRITE_TEXT_METRICS metrics{};
    if (FAILED(layout->GetMetrics(&metrics))) return;
    if (auto text = solidBrush(target, palette.emptyCellHint))
        target->DrawTextLayout({cx - metrics.width / 2, cy + 8 * s - metrics.height / 2}, layout.Get(), text.Get());
}

bool renderOffscreen(int w, int h, const std::function<void(ID2D1RenderTarget*)>& draw, std::vector<uint8_t>& pixels) {
    using Microsoft::WRL::ComPtr;
    if (w < 1 || h < 1) return false;
    ComPtr<IWICImagingFactory> wic;
    wic = wicFactory();  // shared for the process: the ComPtr takes a reference of its own
    auto* device = Nimb::GraphicsDevice::getWithoutDevice();
    ComPtr<IWICBitmap> bitmap;
    ComPtr<ID2D1RenderTarget> target;
    const auto props =
        D2D1::RenderTargetProperties(D2D1_RENDER_TARGET_TYPE_DEFAULT,
                                     D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED), 96,
                                     96);
    if (!wic || !device || !device->d2dFactory ||
        FAILED(wic->CreateBitmap(UINT(w), UINT(h), GUID_WICPixelFormat32bppPBGRA, WICBitmapCacheOnLoad, &bitmap)) ||
        FAILED(device->d2dFactory->CreateWicBitmapRenderTarget(bitmap.Get(), props, &target)))
        return false;
    target->BeginDraw();
    target->Clear(D2D1::ColorF(0, 0, 0, 0));
    // The callback runs between BeginDraw and EndDraw and must not keep the target, which is
    // released right afterwards. Errors of its drawing calls surface in EndDraw.
    draw(target.Get());
    const HRESULT drawn = target->EndDraw();
    // The target is let go before the bitmap is locked for reading, so nothing still holds it for
    // drawing.
    target.Reset();
    if (FAILED(drawn)) return false;
    ComPtr<IWICBitmapLock> lock;
    const WICRect all{0, 0, INT(w), INT(h)};
    UINT stride = 0, size = 0;
    BYTE* data = nullptr;
    if (FAILED(bitmap->Lock(&all, WICBitmapLockRead, &lock)) || FAILED(lock->GetStride(&stride)) ||
        FAILED(lock->GetDataPointer(&size, &data)) || !data || stride < UINT(w) * 4)
        return false;
    // Reached only when every step has succeeded, so on failure the caller's pixels stay
    // untouched.
    pixels.resize(size_t(w) * size_t(h) * 4);
    // Rows are copied singly because the bitmap may pad them to its stride, while the result is
    // packed: at width 3 a row takes 12 bytes and row 2 starts at byte 24.
    for (int y = 0; y < h; ++y) std::memcpy(&pixels[size_t(y) * w * 4], data + size_t(y) * stride, size_t(w) * 4);
    return true;
}
