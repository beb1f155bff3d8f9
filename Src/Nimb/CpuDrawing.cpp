/*
 * Makes pixels in plain memory for windows marked by a property on their handle. Shapes become
 * coverage in two passes: each polygon edge adds signed area to a grid of cells, then a running
 * sum along each row turns the cells into shares from 0 to 1, the kind of share blendCoverage
 * takes to mix a colour into a pixel. Text takes its coverage from DirectWrite and ends up in a
 * PixelBrush, which makes a Direct2D bitmap only when a context asks for one.
 */
#include "Nimb/CpuDrawing.h"

#include <algorithm>
#include <cmath>

#include "Nimb/GraphicsDevice.h"
#include "Nimb/TextCoverage.h"
#include "Nimb/WinBase.h"

namespace Nimb {

namespace {
const wchar_t* const kCpuProperty = L"NimbDrawsOnCpu";
}

void setDrawsOnCpu(WinBase* window, bool on) {
    if (!window || !window->hwnd) return;
    // The value is only a non-null marker: drawsOnCpu tests whether the property is there.
    if (on) SetPropW(window->hwnd, kCpuProperty, HANDLE(1));
    else RemovePropW(window->hwnd, kCpuProperty);
}

bool drawsOnCpu(const WinBase* window) {
    return window && window->hwnd && GetPropW(window->hwnd, kCpuProperty) != nullptr;
}

ID2D1Bitmap* PixelBrush::bitmapOn(ID2D1DeviceContext* context) {
    if (!context || width_ <= 0 || height_ <= 0) return nullptr;
    ComPtr<ID2D1Device> device;
    context->GetDevice(&device);
    // A bitmap belongs to the device that made it, so a context of another device makes the pixels
    // upload again.
    if (bitmap_ && device == bitmapDevice_) return bitmap_.Get();
    D2D1_BITMAP_PROPERTIES1 props{};
    props.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
    props.dpiX = props.dpiY = 96;
    bitmap_.Reset();
    if (FAILED(context->CreateBitmap(D2D1::SizeU(UINT32(width_), UINT32(height_)), pixels_.data(),
                                     UINT32(width_) * 4, &props, &bitmap_)))
        return nullptr;
    bitmapDevice_ = device;
    return bitmap_.Get();
}

namespace {

// Adds the signed area that the edge a-b leaves to its right in each cell to the row-wise accumulation buffer
// (stride width + 2); the running sum of a row is then the winding-weighted coverage of its pixels.
void accumulateEdge(std::vector<float>& cells, int width, int height, D2D1_POINT_2F a, D2D1_POINT_2F b) {
    // A level edge encloses no area to its right and would divide by zero in the slope.
    if (a.y == b.y) return;
    float direction = 1;
    if (a.y > b.y) {
        std::swap(a, b);
        // Edges are walked downwards; the sign keeps the original direction, so a shape's two
        // sides cancel out beyond its far edge.
        direction = -1;
    }
    const float slope = (b.x - a.x) / (b.y - a.y);
    const size_t stride = size_t(width) + 2;
    const float maxX = float(width);
    float x = a.x;
    int y = int(std::floor(std::max(a.y, 0.0f)));
    // Moves x to where the edge enters row 0: from y = -2 with slope 0.5, x grows by 1.
    if (a.y < 0) x -= a.y * slope;
    const int yEnd = std::min(height, int(std::ceil(b.y)));
    for (; y < yEnd; ++y) {
        float* row = cells.data() + size_t(y) * stride;
        const float dy = std::min(float(y + 1), b.y) - std::max(float(y), a.y);
        const float xNext = x + slope * dy;
        const float d = dy * direction;
        // An edge left of the grid is clamped to column 0 and still covers the whole row; one to
        // the right lands in column width, which the summing never reads. Writing i0 + 1 there
        // needs the second spare column.
        const float x0 = std::clamp(std::min(x, xNext), 0.0f, maxX), x1 = std::clamp(std::max(x, xNext), 0.0f, maxX);
        const float x0Floor = std::floor(x0), x1Ceil = std::ceil(x1);
        const int i0 = int(x0Floor), i1 = int(x1Ceil);
        if (i1 <= i0 + 1) {
            // The edge stays within one column. Upright at x = 2.25 over a full row, it adds 0.75
            // to cell 2 and 0.25 to cell 3, so the running sum gives 0.75, then 1.
            const float middle = 0.5f * (x0 + x1) - x0Floor;
            row[i0] += d - d * middle;
            row[i0 + 1] += d * middle;
        } else {
            // The edge crosses several columns, with triangles at both ends and equal steps
            // between. From x = 0 to 3 over a full row the cells get 1/6, 1/3, 1/3 and 1/6, so the
            // sums are 1/6, 1/2, 5/6 and 1.
            const float s = 1 / (x1 - x0), f0 = x0 - x0Floor, f1 = x1 - x1Ceil + 1;
            const float first = 0.5f * s * (1 - f0) * (1 - f0), last = 0.5f * s * f1 * f1;
            row[i0] += d * first;
            if (i1 == i0 + 2) {
                row[i0 + 1] += d * (1 - first - last);
            } else {
                const float second = s * (1.5f - f0);
                row[i0 + 1] += d * (second - first);
                for (int i = i0 + 2; i < i1 - 1; ++i) row[i] += d * s;
                row[i1 - 1] += d * (1 - (second + float(i1 - i0 - 3) * s) - last);
            }
            row[i1] += d * last;
        }
        x = xNext;
    }
}

}  // namespace

std::vector<float> polygonCoverage(const std::vector<const Figure*>& polygons, int width, int height) {
    if (width <= 0 || height <= 0) return {};
    const size_t stride = size_t(width) + 2;
    std::vector<float> cells(stride * size_t(height), 0.0f);
    for (const Figure* polygon : polygons) {
        if (!polygon || polygon->size() < 3) continue;
        for (size_t i = 0; i < polygon->size(); ++i)
            accumulateEdge(cells, width, height, (*polygon)[i], (*polygon)[(i + 1) % polygon->size()]);
    }
    std::vector<float> coverage(size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        float sum = 0;
        for (int x = 0; x < width; ++x) {
            sum += cells[size_t(y) * stride + size_t(x)];
            // The absolute value makes either drawing direction count, and the cap turns a sum of
            // 2 from overlapping figures into 1.
            coverage[size_t(y) * width + x] = std::min(std::fabs(sum), 1.0f);
        }
    }
    return coverage;
}

void blendCoverage(uint32_t& pixel, Color color, float k) {
    if (k <= 0) return;
    if (k >= 1 && color.a == 255) {
        pixel = 0xFF000000u | uint32_t(color.r) << 16 | uint32_t(color.g) << 8 | color.b;
        return;
    }
    // Half coverage of an opaque colour gives 127.5 + 0.5, so a = 128 and inv = 127.
    const uint32_t a = uint32_t(float(color.a) * std::min(k, 1.0f) + 0.5f);
    if (!a) return;
    const uint32_t inv = 255 - a;
    // Adding 127 rounds the division to nearest. The old channel is premultiplied already, so it
    // is scaled by inv alone; passing 255 as c gives the new alpha.
    auto mix = [&](uint32_t c, int shift) { return (c * a + ((pixel >> shift) & 0xFF) * inv + 127) / 255; };
    pixel = mix(255, 24) << 24 | mix(color.r, 16) << 16 | mix(color.g, 8) << 8 | mix(color.b, 0);
}

std::shared_ptr<PixelBrush> textPixelBrush(WinBase* window, IDWriteTextLayout* layout, int width, int height,
                                           Color color) {
    GraphicsDevice* device = GraphicsDevice::getWithoutDevice();
    if (!window || !device || !device->dwriteFactory) return nullptr;
    std::vector<uint8_t> coverage = textCoverage(device->dwriteFactory.Get(), layout, width, height);
    if (coverage.empty()) return nullptr;
    std::vector<uint32_t> pixels(coverage.size());
    for (size_t i = 0; i < coverage.size(); ++i) {
        const uint32_t a = (uint32_t(color.a) * coverage[i] + 127) / 255;
        // Channels are premultiplied as PixelBrush expects: red 200 at a = 128 is stored as 100.
        auto channel = [a](uint8_t c) { return (uint32_t(c) * a + 127) / 255; };
        pixels[i] = a << 24 | channel(color.r) << 16 | channel(color.g) << 8 | channel(color.b);
    }
    return std::make_shared<PixelBrush>(window->compositor->weak_from_this(), width, height, std::move(pixels));
}

}  // namespace Nimb
