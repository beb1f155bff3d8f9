// The board alone (background and cells, no overlays, grid or annotations) at one document unit per pixel, as
// premultiplied BGRA: what the editor saves.
#include <cmath>
#include <cstring>

#include "Core/AnimatedImage.h"
#include "ImageEdit/Collage/CollageDrawing.h"
#include "ImageEdit/ImageEditCollage.h"
#include "Nimb/GraphicsDevice.h"

using Microsoft::WRL::ComPtr;

bool ImageEditCollage::renderToPixels(std::vector<uint8_t>& pixels, int& outWidth, int& outHeight) {
    const D2D1_RECT_F b = contentBounds();
    const long w = std::lround(b.right - b.left), h = std::lround(b.bottom - b.top);
    if (w < 1 || h < 1) return false;
    // Bitmaps belong to the target that made them: the screen's are set aside and put back afterwards.
    auto screenBitmaps = std::move(images.bitmaps);
    images.bitmaps.clear();
    ID2D1RenderTarget* screenContext = images.context;
    images.context = nullptr;
    exporting = true;
    const bool ok = renderOffscreen(
        int(w), int(h),
        [&](ID2D1RenderTarget* target) {
            if (auto fill = solidBrush(target, board.background))
                target->FillRectangle({0, 0, float(w), float(h)}, fill.Get());
            drawCells(target, -b.left, -b.top, 1, false);
        },
        pixels);
    exporting = false;
    images.bitmaps = std::move(screenBitmaps);
    images.context = screenContext;
    if (!ok) return false;
    outWidth = int(w);
    outHeight = int(h);
    return true;
}
