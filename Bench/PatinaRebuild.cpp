// Aged-repost benchmark: rebuilding the effect at strength 100 over a 1920 x 1080 area (capture, read-back, 40
// generations on the 480-pixel work copy, scale-up, bitmap), against a bare loop of 40 WIC JPEG encode and decode
// round trips of a work copy of that size, in the same run. Prints the best of a few runs of each and their ratio
// (ours / bare loop; goal at most 1.5).
#include <windows.h>
#include <wincodec.h>

#include <cstdio>
#include <vector>

#include "Annot/AnnotDevice.h"
#include "Annot/AnnotHost.h"
#include "Annot/ShapeArea.h"
#include "Annot/ShapeStore.h"
#include "BenchUtil.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kRuns = 3;

std::vector<uint8_t> makePicture(int w, int h) {
    std::vector<uint8_t> px(size_t(w) * h * 4);
    uint32_t seed = 77;
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        seed = seed * 1664525u + 1013904223u;
        int x = int(i % w), y = int(i / w);
        px[i * 4] = uint8_t(x * 200 / w + (seed >> 28));
        px[i * 4 + 1] = uint8_t(y * 200 / h + ((seed >> 20) & 15));
        px[i * 4 + 2] = uint8_t((x + y) / 16 + ((seed >> 12) & 15));
        px[i * 4 + 3] = 255;
    }
    return px;
}

// One JPEG encode (24-bit, quality 0.72) into memory and decode back to 32-bit BGRA, with nothing around it.
bool bareRoundTrip(IWICImagingFactory* factory, std::vector<uint8_t>& bgr, std::vector<uint8_t>& bgra, UINT w, UINT h) {
    ComPtr<IStream> stream;
    ComPtr<IWICBitmapEncoder> encoder;
    ComPtr<IWICBitmapFrameEncode> frame;
    ComPtr<IPropertyBag2> bag;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) ||
        FAILED(factory->CreateEncoder(GUID_ContainerFormatJpeg, nullptr, &encoder)) ||
        FAILED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)) ||
        FAILED(encoder->CreateNewFrame(&frame, &bag)))
        return false;
    PROPBAG2 option{};
    option.pstrName = const_cast<LPOLESTR>(L"ImageQuality");
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_R4;
    value.fltVal = 0.72f;
    bag->Write(1, &option, &value);
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    if (FAILED(frame->Initialize(bag.Get())) || FAILED(frame->SetSize(w, h)) || FAILED(frame->SetPixelFormat(&format)) ||
        FAILED(frame->WritePixels(h, w * 3, UINT(bgr.size()), bgr.data())) || FAILED(frame->Commit()) ||
        FAILED(encoder->Commit()))
        return false;
    LARGE_INTEGER start{};
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> decoded;
    ComPtr<IWICFormatConverter> converter;
    return SUCCEEDED(stream->Seek(start, STREAM_SEEK_SET, nullptr)) &&
           SUCCEEDED(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand, &decoder)) &&
           SUCCEEDED(decoder->GetFrame(0, &decoded)) && SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
           SUCCEEDED(converter->Initialize(decoded.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                           nullptr, 0, WICBitmapPaletteTypeCustom)) &&
           SUCCEEDED(converter->CopyPixels(nullptr, w * 4, UINT(bgra.size()), bgra.data()));
}

}  // namespace

int wmain() {
    Bench::startCaptureApp();
    std::vector<uint8_t> picture = makePicture(kWidth, kHeight);
    AnnotHost host;
    host.width = kWidth;
    host.height = kHeight;
    ID2D1DeviceContext* dc = annotContext();
    if (!dc || FAILED(dc->CreateBitmap(D2D1::SizeU(kWidth, kHeight), picture.data(), kWidth * 4,
                                       D2D1::BitmapProperties(D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM,
                                                                                D2D1_ALPHA_MODE_PREMULTIPLIED)),
                                       &host.baseImage))) {
        std::printf("no Direct2D device\n");
        return 1;
    }
    host.ensureAnnotation();
    auto owned = std::make_unique<ShapePatina>(&host);
    ShapePatina* patina = owned.get();
    host.shapeStore->append(std::move(owned));
    patina->box = D2D1::RectF(0, 0, kWidth, kHeight);
    patina->strength = 100;
    double oursMs = Bench::bestMs(kRuns, [&] {
        patina->rebuild();
        return patina->result != nullptr && patina->lastGenerations == 40;
    });
    if (oursMs < 0) {
        std::printf("the aged-repost area was not built\n");
        return 1;
    }

    const UINT w = 480, h = 270;  // the work copy of a 1920 x 1080 area
    ComPtr<IWICImagingFactory> factory;
    CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory));
    std::vector<uint8_t> small = makePicture(w, h), bgr(size_t(w) * h * 3), bgra(size_t(w) * h * 4);
    for (size_t i = 0; i < size_t(w) * h; ++i)
        for (int c = 0; c < 3; ++c) bgr[i * 3 + c] = small[i * 4 + c];
    double bareMs = Bench::bestMs(kRuns, [&] {
        for (int i = 0; i < 40; ++i)
            if (!factory || !bareRoundTrip(factory.Get(), bgr, bgra, w, h)) return false;
        return true;
    });
    if (bareMs < 0) {
        std::printf("the bare WIC loop failed\n");
        return 1;
    }
    std::printf("aged-repost rebuild %dx%d at strength 100, best of %d: ours %.1f ms, 40 bare WIC JPEG round trips of "
                "%ux%u %.1f ms, ratio %.2f\n",
                kWidth, kHeight, kRuns, oursMs, w, h, bareMs, oursMs / bareMs);
    return 0;
}
