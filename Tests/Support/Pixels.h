#pragma once
// Drawing on the toolkit's device into an off-screen bitmap and reading the pixels back, and comparing colours,
// for tests that check what a window paints.
#include <d2d1_1.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "Annot/AnnotDevice.h"

namespace Pixels {

// Draws into a w x h premultiplied bitmap on the toolkit's device context and returns its pixels
// (BGRA, top-down); empty when there is no device.
inline std::vector<uint8_t> render(int w, int h, const std::function<void(ID2D1DeviceContext*)>& draw) {
    using Microsoft::WRL::ComPtr;
    ID2D1DeviceContext* dc = annotContext();
    if (!dc) return {};
    D2D1_BITMAP_PROPERTIES1 props = D2D1::BitmapProperties1(
        D2D1_BITMAP_OPTIONS_TARGET, D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED));
    ComPtr<ID2D1Bitmap1> target, readback;
    if (FAILED(dc->CreateBitmap(D2D1::SizeU(w, h), nullptr, 0, props, &target))) return {};
    ComPtr<ID2D1Image> old;
    dc->GetTarget(&old);
    dc->SetTarget(target.Get());
    dc->BeginDraw();
    dc->SetTransform(D2D1::Matrix3x2F::Identity());
    dc->Clear(D2D1::ColorF(0, 0, 0, 0));
    draw(dc);
    dc->SetTransform(D2D1::Matrix3x2F::Identity());
    HRESULT hr = dc->EndDraw();
    dc->SetTarget(old.Get());
    if (FAILED(hr)) return {};
    props.bitmapOptions = D2D1_BITMAP_OPTIONS_CPU_READ | D2D1_BITMAP_OPTIONS_CANNOT_DRAW;
    if (FAILED(dc->CreateBitmap(D2D1::SizeU(w, h), nullptr, 0, props, &readback))) return {};
    D2D1_POINT_2U origin{0, 0};
    D2D1_RECT_U all{0, 0, static_cast<UINT32>(w), static_cast<UINT32>(h)};
    readback->CopyFromBitmap(&origin, target.Get(), &all);
    D2D1_MAPPED_RECT mapped;
    if (FAILED(readback->Map(D2D1_MAP_OPTIONS_READ, &mapped))) return {};
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) memcpy(&out[y * w * 4], mapped.bits + y * mapped.pitch, w * 4);
    readback->Unmap();
    return out;
}

// A bitmap on the toolkit's device from top-down premultiplied BGRA; null when there is no device.
inline Microsoft::WRL::ComPtr<ID2D1Bitmap> bitmap(const std::vector<uint8_t>& bgra, int w, int h) {
    Microsoft::WRL::ComPtr<ID2D1Bitmap> out;
    if (ID2D1DeviceContext* dc = annotContext())
        dc->CreateBitmap(D2D1::SizeU(w, h), bgra.data(), w * 4,
                         D2D1::BitmapProperties(D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM,
                                                                  D2D1_ALPHA_MODE_PREMULTIPLIED)),
                         &out);
    return out;
}

// 0xAARRGGBB of a pixel.
inline uint32_t pixel(const std::vector<uint8_t>& px, int w, int x, int y) {
    const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

inline bool close(uint32_t argb, uint32_t expected, int tolerance = 12) {
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int((argb >> shift) & 0xFF) - int((expected >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

inline bool isAccent(uint32_t argb) {
    return close(argb, 0xFF34C759);
}

// The largest difference of the red, green and blue channels of two 0xRRGGBB colours.
inline int channelDistance(uint32_t a, uint32_t b) {
    int d = 0;
    for (int shift : {0, 8, 16}) d = std::max(d, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return d;
}

// A 0xRRGGBB colour under the capture window's dim (black at 0.46).
inline uint32_t dimmed(uint32_t rgb) {
    uint32_t out = 0;
    for (int shift : {0, 8, 16}) out |= uint32_t(std::lround(((rgb >> shift) & 0xFF) * 0.54)) << shift;
    return out;
}

}  // namespace Pixels
