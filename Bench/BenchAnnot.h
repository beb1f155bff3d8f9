// Set-up shared by the benchmarks of area shapes: a photo-like picture and an annotation host drawing over it.
#pragma once

#include <cstdint>
#include <vector>

#include "Annot/AnnotDevice.h"
#include "Annot/AnnotHost.h"

namespace Bench {

// Gradients with noise, so that blocks and work copies differ; 32-bit BGRA, opaque.
inline std::vector<uint8_t> noisyPicture(int w, int h, uint32_t seed) {
    std::vector<uint8_t> px(size_t(w) * h * 4);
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

// Gives the host the picture as its base image and an empty annotation; false without a Direct2D device.
inline bool hostOverPicture(AnnotHost& host, const std::vector<uint8_t>& picture, int w, int h) {
    host.width = w;
    host.height = h;
    ID2D1DeviceContext* dc = annotContext();
    if (!dc || FAILED(dc->CreateBitmap(D2D1::SizeU(w, h), picture.data(), w * 4,
                                       D2D1::BitmapProperties(D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM,
                                                                                D2D1_ALPHA_MODE_PREMULTIPLIED)),
                                       &host.baseImage)))
        return false;
    host.ensureAnnotation();
    return true;
}

}  // namespace Bench
