// Aged-repost benchmark: rebuilding the effect at strength 100 over a 1920 x 1080 area of a frozen screen (the
// pixels below, 40 generations on the 480-pixel work copy, scale-up, bitmap), against a bare loop of 40 WIC JPEG
// round trips (quality 72) of a work copy of that size, written here as a plain program would (a fresh stream,
// encoder, decoder and converter each round), in the same run. Prints the best of a few runs of each and their
// ratio (ours / bare loop; goal at most 1.0).
#include <windows.h>
#include <wincodec.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "Annot/ShapeArea.h"
#include "Annot/ShapeStore.h"
#include "BenchAnnot.h"
#include "BenchUtil.h"
#include "Nimb/Wic.h"

namespace {

using Microsoft::WRL::ComPtr;

constexpr int kWidth = 1920, kHeight = 1080, kRuns = 3;

// A host that keeps its picture on the CPU too, as the capture window keeps the frozen screen.
struct ScreenHost : AnnotHost {
    const std::vector<uint8_t>* picture = nullptr;
    const uint8_t* baseBitmapPixels() override { return picture->data(); }
};

// One JPEG encode and decode of 32-bit pixels (packed to 24-bit rows for the encoder) through the imaging factory.
bool bareRoundTrip(IWICImagingFactory* factory, std::vector<uint8_t>& pixels, UINT w, UINT h, float quality) {
    std::vector<uint8_t> packed(size_t(w) * 3 * h);
    for (size_t i = 0; i < size_t(w) * h; ++i) std::memcpy(&packed[i * 3], &pixels[i * 4], 3);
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
    value.fltVal = quality;
    bag->Write(1, &option, &value);
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    if (FAILED(frame->Initialize(bag.Get())) || FAILED(frame->SetSize(w, h)) || FAILED(frame->SetPixelFormat(&format)) ||
        FAILED(frame->WritePixels(h, w * 3, UINT(packed.size()), packed.data())) || FAILED(frame->Commit()) ||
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
           SUCCEEDED(converter->CopyPixels(nullptr, w * 4, UINT(pixels.size()), pixels.data()));
}

}  // namespace

int wmain() {
    Bench::startCaptureApp();
    std::vector<uint8_t> picture = Bench::noisyPicture(kWidth, kHeight, 77);
    ScreenHost host;
    host.picture = &picture;
    if (!Bench::hostOverPicture(host, picture, kWidth, kHeight)) {
        std::printf("no Direct2D device\n");
        return 1;
    }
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
    std::vector<uint8_t> small = Bench::noisyPicture(w, h, 77);
    ComPtr<IWICImagingFactory> factory = newWicFactory();
    double bareMs = Bench::bestMs(kRuns, [&] {
        for (int i = 0; i < 40; ++i)
            if (!factory || !bareRoundTrip(factory.Get(), small, w, h, 0.72f)) return false;
        return true;
    });
    if (bareMs < 0) {
        std::printf("the bare WIC loop failed\n");
        return 1;
    }
    std::printf("aged-repost rebuild %dx%d at strength 100, best of %d: ours %.1f ms, 40 bare WIC JPEG round trips of "
                "%ux%u %.1f ms, ratio %.2f (goal: at most 1.0)\n",
                kWidth, kHeight, kRuns, oursMs, w, h, bareMs, oursMs / bareMs);
    return 0;
}
