/*
 * Decodes an image file into a Direct2D bitmap and paints it on a drawing surface of the node's
 * laid-out size. loadFile swaps in the new bitmap and marks both the picture and the Yoga node
 * dirty; layout then asks measure for a size, and applyLayout paints when the picture or its
 * whole-pixel size has changed.
 */
#include "Nimb/Image.h"

#include <wincodec.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Nimb/Files.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Util.h"
#include "Nimb/Wic.h"

namespace Nimb {

// Yoga calls measure as a plain function, so the node's context carries the pointer back to this
// object.
Image::Image(WinBase* w) : Node(w) {
    YGNodeSetContext(yogaNode, this);
    YGNodeSetMeasureFunc(yogaNode, &Image::measure);
}

Image::~Image() {
    bitmap.Reset();
    surface.reset();
}

void Image::loadFile(const std::wstring& path, float maxWidth, float maxHeight) {
    ComPtr<IWICImagingFactory> factory = newWicFactory();
    if (!factory) return;
    std::vector<uint8_t> bytes;
    if (!readFileWhole(path, UINT32_MAX, bytes) || bytes.empty()) return;

    // The stream reads from bytes without copying them, and WIC decodes only when pixels are
    // pulled, so bytes must live until CreateBitmapFromWicBitmap has returned.
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    if (FAILED(factory->CreateStream(&stream)) ||
        FAILED(stream->InitializeFromMemory(bytes.data(), DWORD(bytes.size()))) ||
        FAILED(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnLoad, &decoder)) ||
        FAILED(decoder->GetFrame(0, &frame)))
        return;

    ComPtr<IWICBitmapSource> source = frame;
    UINT w = 0, h = 0;
    if (maxWidth > 0 && maxHeight > 0 && SUCCEEDED(frame->GetSize(&w, &h)) && w && h) {
        // The smaller ratio makes both sides fit: 4000x3000 within 800x800 gives k = 0.2 and
        // 800x600. The lower bound of 1 keeps a very thin image from rounding to an empty side.
        float k = std::min(maxHeight / float(h), maxWidth / float(w));
        if (k < 1) {
            ComPtr<IWICBitmapScaler> scaler;
            UINT sw = std::max(1u, UINT(float(w) * k + 0.5f)), sh = std::max(1u, UINT(float(h) * k + 0.5f));
            if (FAILED(factory->CreateBitmapScaler(&scaler)) ||
                FAILED(scaler->Initialize(frame.Get(), sw, sh, WICBitmapInterpolationModeFant)))
                return;
            source = scaler;
        }
    }
    ComPtr<IWICFormatConverter> converter;
    if (FAILED(factory->CreateFormatConverter(&converter)) ||
        FAILED(converter->Initialize(source.Get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr,
                                     0, WICBitmapPaletteTypeMedianCut)))
        return;
    auto* device = GraphicsDevice::instance();
    ComPtr<ID2D1Bitmap> decoded;
    if (!device->d2dContext ||
        FAILED(device->d2dContext->CreateBitmapFromWicBitmap(converter.Get(), nullptr, &decoded)))
        return;
    bitmap = decoded;
    dirty = true;
    // Yoga reuses earlier measurements until the node is marked, so the new bitmap's size would
    // otherwise go unnoticed.
    YGNodeMarkDirty(yogaNode);
}

YGSize Image::measure(YGNodeRef node, float width, YGMeasureMode widthMode, float height,
                      YGMeasureMode heightMode) {
    auto* self = static_cast<Image*>(YGNodeGetContext(node));
    if (!self || !self->bitmap) return YGSize{0, 0};
    D2D1_SIZE_F size = self->bitmap->GetSize();
    float bw = size.width, bh = size.height;
    // An undefined mode sets no limit on that side. k only shrinks: a 400x300 bitmap in 200x200
    // gets 0.5 from the width, the height's 0.67 does not replace it, and the result is 200x150.
    float aw = widthMode == YGMeasureModeUndefined ? bw : width;
    float ah = heightMode != YGMeasureModeUndefined ? height : bh;
    float k = 1;
    if (bw > aw && aw / bw < 1) k = aw / bw;
    if (bh > ah && ah / bh < k) k = ah / bh;
    return YGSize{std::ceil(k * bw), std::ceil(k * bh)};
}

void Image::releaseDeviceResources() {
    // The visual lets go of its brush before the surface it shows is dropped.
    if (surface) visual->setBrush(nullptr);
    surface.reset();
    dirty = true;
}

void Image::applyLayout() {
    Node::applyLayout();
    int w = int(width), h = int(height);
    // Each early return from here on leaves dirty and the painted size untouched, so the next
    // layout tries again.
    if (!(dirty || w != paintedWidth || h != paintedHeight) || w < 1 || h < 1 || !bitmap) return;
    if (surface) {
        Vec2 size = surface->size();
        if ((size.x != w || size.y != h) && !surface->resize(w, h)) return;
    } else {
        surface = window->createDrawingSurface(float(w), float(h));
        if (!surface) return;
        auto brush = window->compositor->createSurfaceBrush(surface);
        brush->setStretch(Stretch::None);
        visual->setBrush(brush);
    }
    // Drawing starts at the offset that beginDraw reports, hence the translation. The surface is
    // reused between paints, so it is cleared or old pixels would show through transparent parts.
    POINT offset{};
    auto ctx = surface->beginDraw(&offset);
    if (!ctx) return;
    ctx->SetTransform(D2D1::Matrix3x2F::Translation(float(offset.x), float(offset.y)));
    ctx->Clear(D2D1::ColorF(0, 0));
    ctx->DrawBitmap(bitmap.Get(), D2D1::RectF(0, 0, width, height), 1.0f, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
    surface->endDraw();
    dirty = false;
    paintedWidth = w;
    paintedHeight = h;
}

}  // namespace Nimb
