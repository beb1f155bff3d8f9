// The board alone (background and cells, no overlays, grid or annotations) at one document unit per pixel, as
// premultiplied BGRA: what the editor saves.
#include <cmath>
#include <cstring>

#include "Core/AnimatedImage.h"
#include "ImageEdit/CollageDrawing.h"
#include "ImageEdit/ImageEditCollage.h"
#include "Nimb/GraphicsDevice.h"

using Microsoft::WRL::ComPtr;

// Draws the collage into an off-screen WIC bitmap and copies it out as tightly packed rows of four
// bytes per pixel. The size comes from contentBounds, and drawCells is shifted by the bounds'
// top-left corner so that the board starts at pixel (0, 0). The editor's own drawing state is
// swapped out for the drawing and is back before its result is tested. On failure the three output
// arguments stay untouched.
bool ImageEditCollage::renderToPixels(std::vector<uint8_t>& pixels, int& outWidth, int& outHeight) {
    const D2D1_RECT_F b = contentBounds();
    // An empty board has zero bounds and ends here; a width of 100.4 gives 100 pixels.
    const long w = std::lround(b.right - b.left), h = std::lround(b.bottom - b.top);
    if (w < 1 || h < 1) return false;
    ComPtr<IWICImagingFactory> wic;
    wic.Attach(wicFactory());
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

    // Bitmaps belong to the target that made them: the screen's are set aside and put back afterwards.
    auto screenBitmaps = std::move(bitmapCache);
    bitmapCache.clear();
    ID2D1RenderTarget* screenContext = bitmapContext;
    bitmapContext = nullptr;
    exporting = true;
    target->BeginDraw();
    target->Clear(D2D1::ColorF(0, 0, 0, 0));
    if (auto fill = solidBrush(target.Get(), background)) target->FillRectangle({0, 0, float(w), float(h)}, fill.Get());
    drawCells(target.Get(), -b.left, -b.top, 1, false);
    // The result is tested only after the editor's state is back, so a failed drawing cannot leave
    // export mode on.
    const HRESULT drawn = target->EndDraw();
    exporting = false;
    bitmapCache = std::move(screenBitmaps);
    bitmapContext = screenContext;
    target.Reset();
    if (FAILED(drawn)) return false;

    ComPtr<IWICBitmapLock> lock;
    const WICRect all{0, 0, INT(w), INT(h)};
    UINT stride = 0, size = 0;
    BYTE* data = nullptr;
    if (FAILED(bitmap->Lock(&all, WICBitmapLockRead, &lock)) || FAILED(lock->GetStride(&stride)) ||
        FAILED(lock->GetDataPointer(&size, &data)) || !data || stride < UINT(w) * 4)
        return false;
    pixels.resize(size_t(w) * size_t(h) * 4);
    // Copied row by row, as the bitmap's stride may be wider than its pixels: a 3 x 2 image fills
    // 24 bytes, its second row starting at 12.
    for (long y = 0; y < h; ++y) std::memcpy(&pixels[size_t(y) * w * 4], data + size_t(y) * stride, size_t(w) * 4);
    outWidth = int(w);
    outHeight = int(h);
    return true;
}
