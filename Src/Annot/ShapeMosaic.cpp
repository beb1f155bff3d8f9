// Mosaic and blur: the pixels under the region and the shapes below it are rendered off screen around the
// region's bounds, processed on the CPU and drawn back through a bitmap brush filling the region. The layer mask
// the effect would use elsewhere is left out (Wine has none): the region is filled with the brush inside an
// axis-aligned clip of the effect rectangle, which gives the same pixels.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Annot/AnnotDevice.h"
#include "Annot/AnnotHost.h"
#include "Annot/ShapeArea.h"
#include "Annot/ShapeStore.h"
#include "Nimb/Pixels.h"
#include "Core/ImageFile.h"

using Microsoft::WRL::ComPtr;

namespace {

// One pass of a box filter of radius k along rows (step 4, count width) or columns; edges repeat.
void boxPass(const uint8_t* in, uint8_t* out, uint32_t pitch, uint32_t width, uint32_t height, int k, bool rows) {
    // Rows and columns share one loop by swapping the two strides. in and out must be different
    // buffers, because source samples are still read after their neighbours' results have been
    // written.
    uint32_t lines = rows ? height : width, length = rows ? width : height;
    size_t lineStep = rows ? pitch : 4, step = rows ? 4 : pitch;
    const int span = 2 * k + 1;
    for (uint32_t line = 0; line < lines; ++line) {
        const uint8_t* src = in + line * lineStep;
        uint8_t* dst = out + line * lineStep;
        auto at = [&](int i, int c) { return src[std::clamp(i, 0, int(length) - 1) * step + c]; };
        for (int c = 0; c < 4; ++c) {
            int sum = 0;
            // The sum slides along the line, so the cost doesn't grow with k. With k = 1 and
            // samples 10, 20, 30 it starts at 10+10+20 = 40 and gives 13; adding 30 and dropping
            // 10 makes 60 and gives 20. Division rounds down.
            for (int i = -k; i <= k; ++i) sum += at(i, c);
            for (int i = 0; i < int(length); ++i) {
                dst[i * step + c] = static_cast<uint8_t>(sum / span);
                sum += at(i + k + 1, c) - at(i - k, c);
            }
        }
    }
}

}  // namespace

// Replaces each block by its mean colour in place, which works because a block is fully summed
// before it is written. Null pixels, an empty image or a block of 0 leave everything untouched.
void pixelateBgra(uint8_t* pixels, uint32_t pitch, uint32_t width, uint32_t height, uint32_t block) {
    if (!pixels || block == 0 || width == 0 || height == 0) return;
    for (uint32_t by = 0; by < height; by += block) {
        // Blocks at the right and bottom edges are cut to what is left and averaged over their
        // real size: width 10 with block 4 gives 4, 4 and 2.
        uint32_t bh = std::min(block, height - by);
        for (uint32_t bx = 0; bx < width; bx += block) {
            uint32_t bw = std::min(block, width - bx);
            uint64_t sum[4] = {0, 0, 0, 0};
            for (uint32_t y = by; y < by + bh; ++y) {
                const uint8_t* p = pixels + size_t(y) * pitch + size_t(bx) * 4;
                for (uint32_t x = 0; x < bw; ++x, p += 4)
                    for (int c = 0; c < 4; ++c) sum[c] += p[c];
            }
            uint64_t count = uint64_t(bw) * bh;
            uint8_t mean[4];
            for (int c = 0; c < 4; ++c) mean[c] = static_cast<uint8_t>(sum[c] / count);
            for (uint32_t y = by; y < by + bh; ++y) {
                uint8_t* p = pixels + size_t(y) * pitch + size_t(bx) * 4;
                for (uint32_t x = 0; x < bw; ++x, p += 4) std::memcpy(p, mean, 4);
            }
        }
    }
}

// Two rounds of a row and a column pass give a softer falloff than a single box. A pixel is
// thereby influenced from up to 2k away, which sets the margin that buildEffectBitmap adds.
void boxBlurBgra(uint8_t* pixels, uint32_t pitch, uint32_t width, uint32_t height, int radius) {
    if (!pixels || radius <= 0 || width == 0 || height == 0) return;
    int k = std::min(radius, 24);
    // The buffer has the same pitch as the image, so both passes can use the same row offsets.
    std::vector<uint8_t> temp(size_t(height) * pitch);
    for (int iteration = 0; iteration < 2; ++iteration) {
        boxPass(pixels, temp.data(), pitch, width, height, k, true);
        boxPass(temp.data(), pixels, pitch, width, height, k, false);
    }
}

ShapeMosaic::ShapeMosaic(AnnotHost* h) : ShapeArea(h) {
    selectionBrush = annotBrush(D2D1::ColorF(0.2039f, 0.7804f, 0.3490f, 0.35f));
    applyToolStyle();
    // A host with a window but no base bitmap has nothing to read from, so the screen under its
    // client area is captured now and serves as the source for later rebuilds. If the capture
    // fails, sourceBitmap stays null.
    if (!h || h->hasBaseBitmap() || !h->hwnd) return;
    RECT client{};
    GetClientRect(h->hwnd, &client);
    POINT origin{0, 0};
    ClientToScreen(h->hwnd, &origin);
    int w = client.right - client.left, ht = client.bottom - client.top;
    if (w <= 0 || ht <= 0) return;
    std::vector<uint8_t> pixels = grabScreenGdi(origin.x, origin.y, w, ht);
    if (pixels.empty()) return;
    ComPtr<ID2D1Bitmap1> bitmap;
    createBitmapFromBgra(w, ht, pixels, &bitmap);
    sourceBitmap = bitmap;
}

std::unique_ptr<ShapeBase> ShapeMosaic::cloneForHost(AnnotHost* target) {
    return copyForHost(*this, target);
}

// The strength is taken back to a dpi-independent 1 to 100 and 28% of it is the block edge: 50
// gives 14, 100 gives 28, and 10 would give 3 but is raised to 4.
int ShapeMosaic::blockSize() const {
    float m = std::clamp(strength / std::max(dpi(), 0.01f), 1.0f, 100.0f);
    long b = std::lround(m * 28 / 100);
    return b < 5 ? 4 : static_cast<int>(b);
}

// An eighth of the same normalized strength: 50 gives a radius of 6 and 100 gives 13, with 1 as
// the minimum.
int ShapeMosaic::blurRadius() const {
    float m = std::clamp(strength / std::max(dpi(), 0.01f), 1.0f, 100.0f);
    long r = std::min(std::lround(m * 0.125f), 24L);
    return r < 2 ? 1 : static_cast<int>(r);
}

void ShapeMosaic::applyToolStyle() {
    if (!host || !host->styleBar()) return;
    ShapeStyle& sub = host->style;
    strength = sub.currentWidth * host->styleBar()->styleScale();
    blur = sub.mosaicBlur;
    // paint draws just the cached brush, so the effect has to be rebuilt before the repaint for
    // the new style to show.
    rebuildEffect();
    host->repaint();
}

void ShapeMosaic::storeToolStyle() {
    if (!host || !host->styleBar()) return;
    host->style.mosaicBlur = blur;
    host->styleBar()->setToolWidth(ToolId::Mosaic, strength);
}

// Renders and filters the surroundings of the box and returns the result, or null on failure. It
// also sets effectOrigin and effectRect, which rebuildEffect and paint rely on to place it.
ComPtr<ID2D1Bitmap> ShapeMosaic::buildEffectBitmap() {
    // Painting the shapes below may lead back here while the shared context is drawing into
    // another target; such a nested call gets null.
    if (effectContextBusy || !host || host->width <= 0 || host->height <= 0) return nullptr;
    ID2D1Bitmap* source = host->baseBitmap();
    if (!source) source = sourceBitmap.Get();
    if (!source) return nullptr;
    D2D1_SIZE_F size = source->GetSize();
    int sw = static_cast<int>(std::lround(size.width)), sh = static_cast<int>(std::lround(size.height));
    if (sw < 1 || sh < 1) return nullptr;

    int r = blurRadius(), b = blockSize();
    // The margin lets edge pixels of the region be computed from their real neighbours: twice the
    // radius for the two blur rounds, one block for the mosaic. With a radius of 6 and a left
    // bound of 50.4 the capture starts at 50 - 12 = 38.
    int d = blur ? 2 * r : b;
    D2D1_RECT_F bounds = rotatedBounds(box, angle);
    int left = std::clamp(static_cast<int>(std::floor(bounds.left)) - d, 0, sw);
    int top = std::clamp(static_cast<int>(std::floor(bounds.top)) - d, 0, sh);
    int right = std::clamp(static_cast<int>(std::ceil(bounds.right)) + d + 1, 0, sw);
    int bottom = std::clamp(static_cast<int>(std::ceil(bounds.bottom)) + d + 1, 0, sh);
    // Clamping to the source leaves nothing when the region lies wholly outside it.
    if (left >= right || top >= bottom) return nullptr;
    effectOrigin = D2D1::Point2F(float(left), float(top));
    effectRect = D2D1::RectF(float(left), float(top), float(right), float(bottom));
    UINT32 W = right - left, H = bottom - top;

    ID2D1DeviceContext* dc = effectContext();
    if (!dc) return nullptr;
    ComPtr<ID2D1Bitmap1> target, readback;
    if (FAILED(dc->CreateBitmap(D2D1::SizeU(W, H), nullptr, 0, bgraBitmapProps(D2D1_BITMAP_OPTIONS_TARGET), &target)))
        return nullptr;
    // The context's old target is kept and put back after drawing, together with an identity
    // transform, also when EndDraw fails.
    ComPtr<ID2D1Image> previous;
    dc->GetTarget(&previous);
    effectContextBusy = true;
    dc->SetTarget(target.Get());
    dc->BeginDraw();
    // Moves content point (left, top) to the target's corner, so the source and the shapes can be
    // drawn in content coordinates.
    dc->SetTransform(D2D1::Matrix3x2F::Translation(float(-left), float(-top)));
    dc->Clear(D2D1::ColorF(0, 0, 0, 0));
    dc->DrawBitmap(source, D2D1::RectF(0, 0, float(sw), float(sh)), 1, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
    if (host->shapeStore)
        for (const auto& e : host->shapeStore->entries) {
            // Stopping here keeps the shape itself and those after it in the store out of its own
            // effect.
            if (e.get() == this) break;
            if (e && !e->undone) e->paint(dc);
        }
    HRESULT hr = dc->EndDraw();
    dc->SetTransform(D2D1::Matrix3x2F::Identity());
    dc->SetTarget(previous.Get());
    effectContextBusy = false;
    if (FAILED(hr)) return nullptr;

    // A render target can't be mapped, so its pixels are copied to a second bitmap that is
    // CPU-readable and, as Direct2D demands for that, not drawable.
    if (FAILED(dc->CreateBitmap(D2D1::SizeU(W, H), nullptr, 0,
                                bgraBitmapProps(D2D1_BITMAP_OPTIONS_CPU_READ | D2D1_BITMAP_OPTIONS_CANNOT_DRAW), &readback)))
        return nullptr;
    D2D1_POINT_2U origin{0, 0};
    D2D1_RECT_U all{0, 0, W, H};
    D2D1_MAPPED_RECT mapped;
    if (FAILED(readback->CopyFromBitmap(&origin, target.Get(), &all)) ||
        FAILED(readback->Map(D2D1_MAP_OPTIONS_READ, &mapped)))
        return nullptr;
    // Rows may be padded beyond W * 4 bytes, so the mapped pitch is carried through the filter and
    // into the final bitmap.
    UINT32 pitch = mapped.pitch;
    std::vector<uint8_t> pixels(mapped.bits, mapped.bits + size_t(pitch) * H);
    readback->Unmap();

    if (blur) boxBlurBgra(pixels.data(), pitch, W, H, r);
    else pixelateBgra(pixels.data(), pitch, W, H, b);

    ComPtr<ID2D1Bitmap1> out;
    if (FAILED(dc->CreateBitmap(D2D1::SizeU(W, H), pixels.data(), pitch, bgraBitmapProps(D2D1_BITMAP_OPTIONS_NONE), &out)))
        return nullptr;
    return out;
}

void ShapeMosaic::rebuildEffect() {
    // A box without area, as at the start of a drag, leaves the current effect alone.
    if (box.left >= box.right || box.top >= box.bottom) return;
    effectBitmap = buildEffectBitmap();
    // The old brush goes even if the build failed, so a stale picture is never painted;
    // paintSelectedFill then has its turn.
    effectBrush.Reset();
    ID2D1DeviceContext* dc = annotContext();
    if (!effectBitmap || !dc) return;
    D2D1_BITMAP_BRUSH_PROPERTIES props = D2D1::BitmapBrushProperties(
        D2D1_EXTEND_MODE_CLAMP, D2D1_EXTEND_MODE_CLAMP, D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR);
    // A bitmap brush starts at the coordinate origin, so it is shifted to where the pixels were
    // captured.
    D2D1_BRUSH_PROPERTIES brushProps =
        D2D1::BrushProperties(1, D2D1::Matrix3x2F::Translation(effectOrigin.x, effectOrigin.y));
    if (FAILED(dc->CreateBitmapBrush(effectBitmap.Get(), props, brushProps, &effectBrush))) effectBrush.Reset();
}

void ShapeMosaic::releaseEffect() {
    effectBitmap.Reset();
    effectBrush.Reset();
    effectOrigin = D2D1::Point2F(0, 0);
    // An inverted rectangle marks that no effect area exists.
    effectRect = D2D1::RectF(0, 0, -1, -1);
}

void ShapeMosaic::paint(ID2D1DeviceContext* dc) {
    if (!dc || !effectBrush) return;
    ComPtr<ID2D1Geometry> region = areaGeometry(false);
    if (!region) return;
    D2D1_RECT_F clip = isEmptyRect(effectRect) ? box : effectRect;
    // Outside its bitmap the clamping brush would smear the border pixels, so the fill stops at
    // the captured rectangle.
    dc->PushAxisAlignedClip(clip, D2D1_ANTIALIAS_MODE_ALIASED);
    dc->FillGeometry(region.Get(), effectBrush.Get());
    dc->PopAxisAlignedClip();
}

void ShapeMosaic::paintSelectedFill(ID2D1DeviceContext* dc) {
    // The translucent tint shows the region only while there is no effect brush to paint it.
    if (!dc || effectBrush || !selectionBrush) return;
    if (ComPtr<ID2D1Geometry> region = areaGeometry(false)) dc->FillGeometry(region.Get(), selectionBrush.Get());
}
