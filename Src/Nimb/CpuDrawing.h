#pragma once
// Drawing without the Direct3D device. A window that asks for it has its frames composed on the CPU while its
// visual tree holds only what that composer draws (colour fills, rounded clips and shapes, opacity, pixel brushes),
// and its texts rasterised by DirectWrite's GDI renderer into pixel brushes. Its first frame then needs no device:
// under Wine the device and a Direct2D frame of a full window cost hundreds of milliseconds, this path a few.
// Anything else in the tree (images, canvases, gradients, turned visuals) draws through Direct2D as before.
#include <d2d1.h>
#include <dwrite.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Nimb/Visual.h"

namespace Nimb {

class WinBase;

// Chosen once the window exists (it is kept as a property of the window handle).
void setDrawsOnCpu(WinBase* window, bool on = true);
bool drawsOnCpu(const WinBase* window);

// Premultiplied BGRA pixels made on the CPU, shown at their own size; a Direct2D frame uploads them once.
class PixelBrush : public Brush {
public:
    PixelBrush(std::weak_ptr<Compositor> c, int width, int height, std::vector<uint32_t> pixels)
        : Brush(std::move(c)), width_(width), height_(height), pixels_(std::move(pixels)) {}
    int width() const { return width_; }
    int height() const { return height_; }
    const uint32_t* pixels() const { return pixels_.data(); }
    // The pixels as a bitmap of the context's device, or null.
    ID2D1Bitmap* bitmapOn(ID2D1DeviceContext* context);

private:
    int width_, height_;
    std::vector<uint32_t> pixels_;
    ComPtr<ID2D1Bitmap1> bitmap_;
    ComPtr<ID2D1Device> bitmapDevice_;
};

// Area coverage (0..1) of each pixel of a width x height grid by the filled polygons (points in pixels, y down;
// nonzero winding, a pixel covered twice counts once): antialiased fills without Direct2D.
using Figure = std::vector<D2D1_POINT_2F>;
std::vector<float> polygonCoverage(const std::vector<const Figure*>& polygons, int width, int height);
// Source-over of a straight-alpha colour at the share k (0..1) of its alpha onto a premultiplied 0xAARRGGBB pixel.
void blendCoverage(uint32_t& pixel, Color color, float k);

// The layout drawn at (0, 0) in the colour into a width x height pixel brush of the window; null on failure.
std::shared_ptr<PixelBrush> textPixelBrush(WinBase* window, IDWriteTextLayout* layout, int width, int height,
                                           Color color);

}  // namespace Nimb
