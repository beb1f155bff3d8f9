// Rounded corners and the drop shadow of the selection: on screen around it, and baked into the output image.
// The shadow is a set of fading rings. What would be a layer with a geometric mask is done with a bitmap brush:
// the rings are drawn into a bitmap of their own, which then fills the area outside the selection's shape (Wine's
// Direct2D has no layers and cannot combine geometries; the pixels are the same on Windows).
#include <algorithm>
#include <cmath>

#include "Annot/AnnotDevice.h"
#include "Capture/CutMask.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Pixels.h"
#include "Tool/ToolbarChrome.h"

using Microsoft::WRL::ComPtr;

namespace {

// An outline of fewer than three points adds nothing to the path. The first point starts the
// figure and the rest become lines; closing the figure supplies the last edge, so a rectangle
// passes four points but adds three lines.
void addFigure(ID2D1GeometrySink* sink, const ToolbarChrome::Outline& outline) {
    if (outline.size() < 3) return;
    sink->BeginFigure(outline.front(), D2D1_FIGURE_BEGIN_FILLED);
    sink->AddLines(outline.data() + 1, static_cast<UINT32>(outline.size() - 1));
    sink->EndFigure(D2D1_FIGURE_END_CLOSED);
}

// The figures filled even-odd: a ring between two outlines, or a rectangle less a shape.
ComPtr<ID2D1PathGeometry> evenOddPath(ID2D1Factory* factory, const std::vector<ToolbarChrome::Outline>& figures) {
    // Returns null when any step fails, so callers must test the result. A point inside two of the
    // figures counts as outside, which is how the inner outline cuts a hole; a single figure is
    // simply filled. The sink has to be closed before the geometry can be drawn.
    ComPtr<ID2D1PathGeometry> path;
    ComPtr<ID2D1GeometrySink> sink;
    if (!factory || FAILED(factory->CreatePathGeometry(&path)) || FAILED(path->Open(&sink))) return nullptr;
    sink->SetFillMode(D2D1_FILL_MODE_ALTERNATE);
    for (const auto& figure : figures) addFigure(sink.Get(), figure);
    if (FAILED(sink->Close())) return nullptr;
    return path;
}

// A negative amount shrinks the rectangle; drawShadowRings gets the inner edge of a ring that way.
D2D1_RECT_F grownBy(const D2D1_RECT_F& r, float by) {
    return D2D1::RectF(r.left - by, r.top - by, r.right + by, r.bottom + by);
}

ToolbarChrome::Outline rectOutline(const D2D1_RECT_F& r) {
    return {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
}

// The selection's shape: rounded with radius when radius > 0.5.
ToolbarChrome::Outline shapeOutline(const D2D1_RECT_F& r, float radius) {
    return radius > 0.5f ? ToolbarChrome::roundRectOutline(r, radius) : rectOutline(r);
}

// The rings of a drop shadow of size n around rect, drawn 1.25 wide and 1.5 pixels lower, as filled outlines.
void drawShadowRings(ID2D1DeviceContext* dc, const D2D1_RECT_F& rect, int n, float radius, uint32_t color) {
    ComPtr<ID2D1Factory> factory;
    dc->GetFactory(&factory);
    ComPtr<ID2D1SolidColorBrush> brush;
    // The colour is packed as red, green, blue, alpha from the highest byte down. The brush itself
    // is opaque, because the alpha byte goes into base and reaches the brush as opacity.
    const D2D1_COLOR_F rgb = D2D1::ColorF(((color >> 24) & 0xFF) / 255.0f, ((color >> 16) & 0xFF) / 255.0f,
                                          ((color >> 8) & 0xFF) / 255.0f, 1);
    if (!factory || FAILED(dc->CreateSolidColorBrush(rgb, &brush))) return;
    // The floor of 0.08 keeps a faint shadow even when the alpha byte is 0. The default 0x00000040
    // gives 64 / 255 * 0.9, about 0.226.
    const float base = std::max((color & 0xFF) / 255.0f, 0.08f) * 0.9f;
    constexpr float kHalf = 1.25f / 2;
    for (int i = 1; i <= n; ++i) {
        // The opacity falls with the square of the distance. With n = 10 and base 0.226, ring 1
        // gets 0.81 * 0.226 = 0.183, ring 7 gets 0.020, and ring 8 with 0.009 is below the limit
        // and skipped. Ring n has f = 0 and is never drawn.
        const float f = 1 - static_cast<float>(i) / static_cast<float>(std::max(n, 1));
        const float alpha = f * f * base;
        if (alpha < 0.012f) continue;
        const float fi = static_cast<float>(i);
        // Rings are one pixel apart but 1.25 wide, so neighbours overlap by a quarter pixel and
        // leave no gaps.
        const D2D1_RECT_F ring = D2D1::RectF(rect.left - fi, rect.top - fi + 1.5f, rect.right + fi, rect.bottom + fi + 1.5f);
        // Corners widen by a quarter pixel per ring: radius 20 becomes 21 at ring 4, with 21.625
        // for the outer edge and 20.375 for the inner. A square selection keeps square rings.
        const float r = radius > 0.5f && radius + 0.25f * fi > 0.5f ? radius + 0.25f * fi : 0;
        auto path = evenOddPath(factory.Get(), {shapeOutline(grownBy(ring, kHalf), r > 0 ? r + kHalf : 0),
                                                shapeOutline(grownBy(ring, -kHalf), std::max(r - kHalf, 0.0f))});
        if (!path) continue;
        brush->SetOpacity(alpha);
        dc->FillGeometry(path.Get(), brush.Get());
    }
}

// Draws the shadow rings of rect into area (pixels of dc's target) except over the shape (rect rounded with
// radius): the rings go into a bitmap of their own, drawn by a second context, which fills the area less the
// shape.
bool paintMaskedShadow(ID2D1DeviceContext* dc, const D2D1_RECT_F& area, const D2D1_RECT_F& rect, int n,
                       float radius, uint32_t color) {
    // The bitmap covers whole pixels: an area from 10.4 to 50.2 starts at 10 and is 51 - 10 = 41
    // wide. The whole-numbered origin lets the bitmap be placed back without resampling.
    const float left = std::floor(area.left), top = std::floor(area.top);
    const UINT32 w = static_cast<UINT32>(std::ceil(area.right) - left), h = static_cast<UINT32>(std::ceil(area.bottom) - top);
    // An empty area counts as success, since there is nothing to draw.
    if (w == 0 || h == 0) return true;
    ComPtr<ID2D1Device> device;
    dc->GetDevice(&device);
    ComPtr<ID2D1DeviceContext> rings;
    ComPtr<ID2D1Bitmap1> bitmap;
    if (!device || FAILED(device->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, &rings)) ||
        FAILED(rings->CreateBitmap(D2D1::SizeU(w, h), nullptr, 0, bgraBitmapProps(D2D1_BITMAP_OPTIONS_TARGET), &bitmap)))
        return false;
    rings->SetDpi(96, 96);
    rings->SetTarget(bitmap.Get());
    rings->BeginDraw();
    rings->Clear(D2D1::ColorF(0, 0, 0, 0));
    rings->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
    // Moves the area's corner to the bitmap's origin, so the rings can be drawn in the same
    // coordinates as on dc.
    rings->SetTransform(D2D1::Matrix3x2F::Translation(-left, -top));
    drawShadowRings(rings.Get(), rect, n, radius, color);
    if (FAILED(rings->EndDraw())) return false;
    // Detaches the bitmap from the second context before dc uses it as a brush source.
    rings->SetTarget(nullptr);

    ComPtr<ID2D1Factory> factory;
    dc->GetFactory(&factory);
    ComPtr<ID2D1BitmapBrush1> brush;
    D2D1_BITMAP_BRUSH_PROPERTIES1 props =
        D2D1::BitmapBrushProperties1(D2D1_EXTEND_MODE_CLAMP, D2D1_EXTEND_MODE_CLAMP, D2D1_INTERPOLATION_MODE_NEAREST_NEIGHBOR);
    // The shape must lie inside the area: even-odd filling would otherwise paint the part sticking
    // out instead of sparing it.
    auto mask = evenOddPath(factory.Get(), {rectOutline(area), shapeOutline(rect, radius)});
    if (!mask || FAILED(dc->CreateBitmapBrush(bitmap.Get(), &props, nullptr, &brush))) return false;
    // Undoes the shift used while drawing the rings, so bitmap pixel (0, 0) lands on (left, top).
    brush->SetTransform(D2D1::Matrix3x2F::Translation(left, top));
    const D2D1_ANTIALIAS_MODE kept = dc->GetAntialiasMode();
    dc->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
    dc->FillGeometry(mask.Get(), brush.Get());
    dc->SetAntialiasMode(kept);
    return true;
}

}  // namespace

void CutMask::paintShadow(ID2D1DeviceContext* dc) {
    const int n = shadowSize;
    // No shadow is painted while a drag is in progress.
    if (!dc || n <= 0 || dragMode != HitNone || !hasSelection()) return;
    const float s = selectionScale();
    const float w = selection.right - selection.left, h = selection.bottom - selection.top;
    // Limited to half the shorter side: a 100 x 40 selection at scale 1 with corner radius 30 gets
    // 20.
    const float rr = cornerRadius > 0 ? std::min(cornerRadius * s, std::min(w, h) / 2) : 0;
    const float reach = 2.5f * n;
    // Shifted down 1.5 pixels like the rings. Size 10 reaches 23.5 pixels above the selection and
    // 26.5 below.
    const D2D1_RECT_F area = D2D1::RectF(selection.left - reach, selection.top - reach + 1.5f, selection.right + reach,
                                         selection.bottom + reach + 1.5f);
    paintMaskedShadow(dc, area, selection, n, rr, shadowColor);
}

// Returns true with the image untouched when neither effect is on. The new pixels and dimensions
// are assigned together at the very end, after the readback has succeeded, so a caller that gets
// false must not expect a larger image.
bool CutMask::applySelectionEffects(std::vector<uint8_t>& bgra, int& width, int& height) {
    if (width < 1 || height < 1 || bgra.empty()) return false;
    if (cornerRadius <= 0 && shadowSize < 1) return true;
    if (bgra.size() < static_cast<size_t>(pixelBufferBytes(width, height))) return false;
    Nimb::GraphicsDevice* device = Nimb::GraphicsDevice::instance();
    if (!device || !device->d2dDevice) return false;
    ComPtr<ID2D1DeviceContext> dc;
    if (FAILED(device->d2dDevice->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, &dc))) return false;
    dc->SetDpi(96, 96);
    ComPtr<ID2D1Bitmap1> image, target;
    createBitmapFromBgra(dc.Get(), width, height, bgra, &image);
    const int n = shadowSize >= 1 ? shadowSize : 0;
    // The image gets a margin of twice the shadow size on each side: 200 x 100 with size 10
    // becomes 240 x 140, with the image at (20, 20). The outermost drawn ring, including its
    // lowering, needs at most n + 1.125 pixels, which fits.
    const int pad = 4 * n, offset = 2 * n;
    const UINT32 outW = static_cast<UINT32>(width + pad), outH = static_cast<UINT32>(height + pad);
    if (!image || FAILED(dc->CreateBitmap(D2D1::SizeU(outW, outH), nullptr, 0,
                                          bgraBitmapProps(D2D1_BITMAP_OPTIONS_TARGET), &target)))
        return false;
    const float o = static_cast<float>(offset);
    const D2D1_RECT_F placed = D2D1::RectF(o, o, o + width, o + height);
    const float r = std::min(std::max(cornerRadius, 0.0f), std::min(width, height) / 2.0f);
    dc->SetTarget(target.Get());
    dc->BeginDraw();
    dc->Clear(D2D1::ColorF(0, 0, 0, 0));
    dc->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
    bool drawn = true;
    // The shadow leaves out the image's shape, so it does not show through translucent image
    // pixels.
    if (n > 0)
        drawn = paintMaskedShadow(dc.Get(), D2D1::RectF(0, 0, static_cast<float>(outW), static_cast<float>(outH)), placed,
                                  n, r > 0.5f ? r : 0, shadowColor);
    if (r > 0.5f) {
        ComPtr<ID2D1Factory> factory;
        dc->GetFactory(&factory);
        ComPtr<ID2D1BitmapBrush1> brush;
        D2D1_BITMAP_BRUSH_PROPERTIES1 props =
            D2D1::BitmapBrushProperties1(D2D1_EXTEND_MODE_CLAMP, D2D1_EXTEND_MODE_CLAMP, D2D1_INTERPOLATION_MODE_LINEAR);
        // Uses the same rectangle and radius as the hole in the shadow, so the two edges meet.
        // Pixels outside the rounded corners keep the shadow or stay transparent.
        auto shape = evenOddPath(factory.Get(), {ToolbarChrome::roundRectOutline(placed, r)});
        if (shape && SUCCEEDED(dc->CreateBitmapBrush(image.Get(), &props, nullptr, &brush))) {
            // A bitmap brush starts at the target's origin, so it needs the same offset as the
            // shape; otherwise the image would appear shifted inside its outline.
            brush->SetTransform(D2D1::Matrix3x2F::Translation(o, o));
            dc->FillGeometry(shape.Get(), brush.Get());
        } else {
            drawn = false;
        }
    } else {
        dc->DrawBitmap(image.Get(), placed, 1, D2D1_INTERPOLATION_MODE_LINEAR, nullptr, nullptr);
    }
    // Runs even when a step above failed, to finish the drawing begun on this context; the failure
    // is handled after the target is detached.
    const HRESULT hr = dc->EndDraw();
    dc->SetTarget(nullptr);
    std::vector<uint8_t> out;
    if (!drawn || FAILED(hr) || !readBitmapPixels(dc.Get(), target.Get(), D2D1::RectU(0, 0, outW, outH), out))
        return false;
    bgra = std::move(out);
    width = static_cast<int>(outW);
    height = static_cast<int>(outH);
    return true;
}
