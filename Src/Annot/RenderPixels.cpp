// Rendering a host's image and shapes into plain pixels for output: top-down BGRA, premultiplied, 96 DPI,
// shapes in content coordinates so the output has the base image's pixel size whatever the window's zoom.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "Annot/AnnotDevice.h"
#include "Annot/AnnotHost.h"
#include "Annot/ShapeBox.h"
#include "Annot/ShapeConnector.h"
#include "Annot/ShapeStore.h"
#include "Annot/ShapeText.h"
#include "Nimb/Pixels.h"

using Microsoft::WRL::ComPtr;

namespace {

// Draws into a fresh w x h target cleared to transparent black and copies the result into out.
bool drawAndRead(ID2D1DeviceContext* dc, int w, int h, const std::function<void()>& draw, std::vector<uint8_t>& out) {
    ComPtr<ID2D1Bitmap1> target;
    if (FAILED(dc->CreateBitmap(D2D1::SizeU(w, h), nullptr, 0, bgraBitmapProps(D2D1_BITMAP_OPTIONS_TARGET), &target)))
        return false;
    ComPtr<ID2D1Image> previous;
    dc->GetTarget(&previous);
    dc->SetTarget(target.Get());
    dc->BeginDraw();
    dc->Clear(D2D1::ColorF(0, 0, 0, 0));
    draw();
    dc->SetTransform(D2D1::Matrix3x2F::Identity());
    HRESULT hr = dc->EndDraw();
    dc->SetTarget(previous.Get());
    if (FAILED(hr)) return false;

    return readBitmapPixels(dc, target.Get(), D2D1_RECT_U{0, 0, static_cast<UINT32>(w), static_cast<UINT32>(h)}, out);
}

// One axis of a crop: the start and length of [start, start + length) clipped to [0, limit).
// The length is measured from the floored start, so a crop that begins outside the image loses the outside part.
bool clipSpan(float from, float to, int limit, int& start, int& length) {
    float first = std::floor(from);
    float wanted = std::max(std::floor(to - from), 1.0f);
    float end = std::min(first + wanted, static_cast<float>(limit));
    first = std::max(first, 0.0f);
    if (end - first < 1) return false;
    start = static_cast<int>(first);
    length = static_cast<int>(end - first);
    return true;
}

// The spans of rows [from, to) of an image of the given height, whose first row is firstRow in the shapes'
// coordinates, that the live shapes can paint on; false when one of them may paint anywhere (a kind whose painted
// extent is not its bounds, such as overlays over the whole image, effects and labels placed while painting).
bool shapeRowSpans(const ShapeStore& store, int firstRow, int height, std::vector<std::pair<int, int>>& spans) {
    constexpr float kMargin = 4;  // antialiased edges
    spans.clear();
    for (const auto& entry : store.entries) {
        ShapeBase* shape = entry.get();
        if (!shape || shape->undone || shape->isTransient()) continue;
        if (!dynamic_cast<ShapeRect*>(shape) && !dynamic_cast<ShapeEllipse*>(shape) &&
            !dynamic_cast<ShapeArrow*>(shape) && !dynamic_cast<ShapeLine*>(shape))
            return false;
        const D2D1_RECT_F b = shape->bounds();
        if (!(b.right >= b.left && b.bottom >= b.top) || !std::isfinite(b.top) || !std::isfinite(b.bottom))
            return false;
        const int from = static_cast<int>(std::clamp(std::floor(b.top - kMargin) - firstRow, 0.0f, float(height)));
        const int to = static_cast<int>(std::clamp(std::ceil(b.bottom + kMargin) - firstRow, 0.0f, float(height)));
        if (from < to) spans.emplace_back(from, to);
    }
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<int, int>> merged;
    for (const auto& span : spans) {
        if (!merged.empty() && span.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, span.second);
        else
            merged.push_back(span);
    }
    spans.swap(merged);
    return true;
}

}  // namespace

bool AnnotHost::renderToPixels(std::vector<uint8_t>& bgra, SIZE& size, const D2D1_RECT_F* crop, bool withShapes) {
    ID2D1Bitmap* base = baseImage.Get();
    if (!base) return false;
    if (ShapeText* text = editingText()) text->finishEdit(true);
    D2D1_SIZE_U full = base->GetPixelSize();
    int W = static_cast<int>(full.width), H = static_cast<int>(full.height);
    int x0 = 0, y0 = 0, w = W, h = H;
    if (crop && (!clipSpan(crop->left, crop->right, W, x0, w) || !clipSpan(crop->top, crop->bottom, H, y0, h)))
        return false;
    if (w < 1 || h < 1) return false;
    ID2D1DeviceContext* dc = annotContext();
    if (!dc) return false;
    bool drawn = drawAndRead(
        dc, w, h,
        [&] {
            dc->SetTransform(D2D1::Matrix3x2F::Translation(static_cast<float>(-x0), static_cast<float>(-y0)));
            dc->DrawBitmap(base, D2D1::RectF(0, 0, static_cast<float>(W), static_cast<float>(H)), 1,
                           D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
            if (withShapes) paintShapes(dc, false, true);
        },
        bgra);
    if (!drawn) return false;
    size = SIZE{w, h};
    return true;
}

bool AnnotHost::composeShapesOver(const uint8_t* bgra, int width, int height, std::vector<uint8_t>& out,
                                  int firstRow) {
    if (!bgra || width < 1 || height < 1) return false;
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    if (!hasShapes()) {
        out.assign(bgra, bgra + rowBytes * height);
        return true;
    }
    if (ShapeText* text = editingText()) text->finishEdit(true);
    ID2D1DeviceContext* dc = annotContext();
    if (!dc) return false;
    // A tall image goes through in bands no taller than the device's largest bitmap, the shapes moved up by the
    // band's first row each time.
    const int limit = static_cast<int>(std::min<UINT32>(dc->GetMaximumBitmapSize(), 1u << 30));
    if (width > limit) return false;
    const int band = std::max(std::min(height, limit), 1);
    // Drawing the image through the device leaves its pixels as they are: only the rows that shapes paint on go
    // through it, the others are copied.
    std::vector<std::pair<int, int>> spans;
    if (!shapeRowSpans(*shapeStore, firstRow, height, spans)) spans.assign(1, {0, height});
    out.assign(bgra, bgra + rowBytes * height);
    std::vector<uint8_t> part;
    for (const auto& [from, to] : spans) {
        for (int top = from; top < to; top += band) {
            const int rows = std::min(band, to - top);
            ComPtr<ID2D1Bitmap1> source;
            if (FAILED(dc->CreateBitmap(D2D1::SizeU(width, rows), bgra + rowBytes * top, UINT32(rowBytes),
                                        bgraBitmapProps(D2D1_BITMAP_OPTIONS_NONE), &source)))
                return false;
            const float shift = -static_cast<float>(firstRow + top);
            const bool drawn = drawAndRead(
                dc, width, rows,
                [&] {
                    dc->SetTransform(D2D1::Matrix3x2F::Identity());
                    dc->DrawBitmap(source.Get(), D2D1::RectF(0, 0, static_cast<float>(width), static_cast<float>(rows)),
                                   1, D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR);
                    dc->SetTransform(D2D1::Matrix3x2F::Translation(0, shift));
                    paintShapes(dc, false, true);
                },
                part);
            if (!drawn || part.size() < rowBytes * rows) return false;
            std::copy(part.begin(), part.begin() + rowBytes * rows, out.begin() + rowBytes * top);
        }
    }
    return true;
}
