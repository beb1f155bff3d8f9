// The highlight disc and the fading trail around the pointer, drawn with Direct2D on a patch no larger than
// 1024 x 1024 and pasted into the frame.
#include <d2d1_1.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "Video/Overlays.h"

using Microsoft::WRL::ComPtr;

// Returns true only when a patch was produced, and the output arguments are written only after
// every Direct2D and WIC step has succeeded. The patch holds premultiplied BGRA rows of exactly
// width * 4 bytes, and left and top use the same coordinates as centerX and the trail points.
bool renderPointerOverlay(const PointerOverlay& overlay, std::vector<uint8_t>& patch, int& left, int& top,
                          int& width, int& height, uint64_t now) {
    if (!overlay.enabled || (!overlay.highlight && !overlay.trail)) return false;
    // Starting from inverted limits lets the first add() set all four edges. If nothing is added
    // they stay inverted, and the size test below ends the call.
    int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
    auto add = [&](int a0, int b0, int a1, int b1) {
        x0 = std::min(x0, a0);
        y0 = std::min(y0, b0);
        x1 = std::max(x1, a1);
        y1 = std::max(y1, b1);
    };
    // A scale of zero or less counts as 1. At scale 1 the radius is 25 and the half extent below
    // 27, which leaves 2 pixels around the disc for its smoothed edge.
    const float radius = (overlay.scale > 0 ? overlay.scale : 1.0f) * 25;
    if (overlay.highlight) {
        const int e = int(std::ceil(radius)) + 2;
        add(overlay.centerX - e, overlay.centerY - e, overlay.centerX + e, overlay.centerY + e);
    }
    const TimedTrail& trail = overlay.trailPoints;
    if (overlay.trail && trail.points.size() >= 2) {
        const float e = std::ceil(std::max(trail.width, 1.0f)) + 2;
        for (const TrailPoint& p : trail.points)
            add(int(std::floor(p.x - e)), int(std::floor(p.y - e)), int(std::ceil(p.x + e)), int(std::ceil(p.y + e)));
    }
    if (x1 <= x0 || y1 <= y0) return false;
    // The box is cut at its right and bottom, since left and top stay at x0 and y0. A trail
    // spanning 1500 pixels keeps its leftmost 1024.
    const int w = std::min(x1 - x0, 1024), h = std::min(y1 - y0, 1024);
    if (!ensureD2dFactories()) return false;
    ComPtr<IWICBitmap> bitmap;
    ComPtr<ID2D1RenderTarget> target;
    const D2D1_RENDER_TARGET_PROPERTIES props = D2D1::RenderTargetProperties(
        D2D1_RENDER_TARGET_TYPE_DEFAULT, D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED),
        96, 96);
    if (FAILED(threadWicFactory()->CreateBitmap(UINT(w), UINT(h), GUID_WICPixelFormat32bppPBGRA,
                                                WICBitmapCacheOnLoad, &bitmap)) ||
        FAILED(threadD2dFactory()->CreateWicBitmapRenderTarget(bitmap.Get(), props, &target)))
        return false;
    // Red sits in the top byte, then green, then blue; the lowest byte is not read, because the
    // opacities are fixed below. 0xFF800000 gives r = 1, g = 0.502 and b = 0.
    const float r = ((overlay.colour >> 24) & 0xFF) / 255.0f, g = ((overlay.colour >> 16) & 0xFF) / 255.0f,
                b = ((overlay.colour >> 8) & 0xFF) / 255.0f;
    target->BeginDraw();
    target->Clear(D2D1::ColorF(0, 0, 0, 0));
    if (overlay.highlight) {
        ComPtr<ID2D1SolidColorBrush> brush;
        if (SUCCEEDED(target->CreateSolidColorBrush(D2D1::ColorF(r, g, b, 0.2f), &brush)))
            target->FillEllipse(D2D1::Ellipse(D2D1::Point2F(float(overlay.centerX - x0), float(overlay.centerY - y0)),
                                              radius, radius),
                                brush.Get());
    }
    // The trail needs the device context interface. Where the target does not offer it, the patch
    // is still delivered with the highlight alone.
    ComPtr<ID2D1DeviceContext> context;
    if (overlay.trail && trail.points.size() >= 2 && SUCCEEDED(target.As(&context))) {
        // The points are shifted into patch coordinates on a copy, as the caller's overlay is
        // const.
        TimedTrail moved = trail;
        for (TrailPoint& p : moved.points) {
            p.x -= float(x0);
            p.y -= float(y0);
        }
        ComPtr<ID2D1SolidColorBrush> brush;
        if (SUCCEEDED(context->CreateSolidColorBrush(D2D1::ColorF(r, g, b, 1.0f), &brush))) {
            brush->SetOpacity(0.5f);
            paintTimedTrail(context.Get(), brush.Get(), moved, now);
        }
    }
    // Direct2D reports errors of the drawing calls here, so a failure discards the whole patch.
    if (FAILED(target->EndDraw())) return false;
    WICRect all{0, 0, w, h};
    ComPtr<IWICBitmapLock> lock;
    UINT size = 0, stride = 0;
    BYTE* data = nullptr;
    if (FAILED(bitmap->Lock(&all, WICBitmapLockRead, &lock)) || FAILED(lock->GetStride(&stride)) ||
        FAILED(lock->GetDataPointer(&size, &data)) || !data)
        return false;
    patch.resize(size_t(w) * h * 4);
    // The bitmap's stride may be larger than the visible row, so rows are copied one by one into
    // the tightly packed patch.
    for (int y = 0; y < h; ++y) std::copy_n(data + size_t(y) * stride, size_t(w) * 4, &patch[size_t(y) * w * 4]);
    left = x0;
    top = y0;
    width = w;
    height = h;
    return true;
}

// Patch pixels outside the frame are skipped one by one, so the pointer may lie partly or wholly
// beyond its edges.
void compositePointerOverlay(OverlayFrame& frame, const PointerOverlay& overlay) {
    if (!frame.usable()) return;
    std::vector<uint8_t> patch;
    int left = 0, top = 0, w = 0, h = 0;
    if (!renderPointerOverlay(overlay, patch, left, top, w, h)) return;
    for (int y = 0; y < h; ++y) {
        const int fy = top - frame.originY + y;
        if (fy < 0 || fy >= frame.height) continue;
        for (int x = 0; x < w; ++x) {
            const int fx = left - frame.originX + x;
            if (fx < 0 || fx >= frame.width) continue;
            const uint8_t* src = &patch[(size_t(y) * w + x) * 4];
            const int a = src[3];
            if (a == 0) continue;
            uint8_t* dst = frame.at(fx, fy);
            // The source is premultiplied, so only the destination is scaled. A white disc at
            // opacity 0.2 has a = 51 and src = 51; over 200 that gives 200 * 204 / 255 + 51 = 211.
            for (int k = 0; k < 3; ++k) dst[k] = uint8_t(std::min(dst[k] * (255 - a) / 255 + src[k], 255));
            dst[3] = 255;
        }
    }
}

// The order of the calls is the stacking order: lens, pointer overlay, cursor image, then click
// effects, each drawn over what is already in the frame.
void drawRecordingOverlays(OverlayFrame& frame, const OverlayInputs& in, const CursorImage* cursor, POINT cursorPos,
                           float offsetX, float offsetY) {
    if (!frame.usable()) return;
    const POINT centre{cursorPos.x + int(offsetX), cursorPos.y + int(offsetY)};
    if (in.lens) drawLensOverlay(frame, LensView{centre.x, centre.y, std::max(32, in.lensSize), in.lensZoom});
    if (in.pointer.enabled) {
        if (in.pointer.highlight) {
            // The highlight is centred on the current cursor position in a copy of the settings;
            // the trail points keep their own coordinates.
            PointerOverlay moved = in.pointer;
            moved.centerX = centre.x;
            moved.centerY = centre.y;
            compositePointerOverlay(frame, moved);
        } else {
            // Without the highlight the centre is never read, so the settings can be passed on
            // unchanged.
            compositePointerOverlay(frame, in.pointer);
        }
    }
    if (in.drawCursor && !in.hideCursor && cursor && cursor->valid && cursor->showing)
        drawCursorImage(frame, cursor->position.x, cursor->position.y, *cursor, std::max(in.cursorScale, 1.0f));
    drawClickEffects(frame, in.click);
}
