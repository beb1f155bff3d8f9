#include "Nimb/Pixels.h"

#include <wrl/client.h>

#include <atomic>
#include <cstring>

#include "Nimb/Dib.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Runtime/KeptThreads.h"

namespace {

// The device context of the toolkit's graphics device (null when there is no hardware device).
ID2D1DeviceContext* toolkitDeviceContext() {
    auto device = Nimb::GraphicsDevice::instance();
    return device ? device->d2dContext.Get() : nullptr;
}

}  // namespace

uint64_t pixelBufferBytes(int width, int height) {
    if (width < 1 || height < 1) return 0;
    return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4u;
}

void createBitmapFromBgra(int width, int height, const std::vector<uint8_t>& pixels, ID2D1Bitmap1** out) {
    if (!out || width <= 0 || height <= 0 || pixels.size() < pixelBufferBytes(width, height)) return;
    createBitmapFromBgra(toolkitDeviceContext(), width, height, pixels, out);
}

void createBitmapFromBgra(ID2D1DeviceContext* context, int width, int height, const std::vector<uint8_t>& pixels,
                          ID2D1Bitmap1** out) {
    if (!out || width <= 0 || height <= 0 || pixels.size() < pixelBufferBytes(width, height)) return;
    *out = nullptr;
    if (!context || static_cast<uint64_t>(width) * 4 > UINT32_MAX) return;
    D2D1_BITMAP_PROPERTIES1 props{};
    props.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE};
    props.dpiX = 96.0f;
    props.dpiY = 96.0f;
    props.bitmapOptions = D2D1_BITMAP_OPTIONS_NONE;
    props.colorContext = nullptr;
    if (FAILED(context->CreateBitmap(D2D1::SizeU(width, height), pixels.data(), static_cast<UINT32>(width) * 4, &props,
                                     out)))
        *out = nullptr;
}

void copyPackedRows(const uint8_t* src, size_t srcPitch, uint8_t* dst, size_t rowBytes, int rows) {
    for (int y = 0; y < rows; ++y) std::memcpy(dst + rowBytes * size_t(y), src + srcPitch * size_t(y), rowBytes);
}

bool readBitmapPixels(ID2D1DeviceContext* context, ID2D1Bitmap* bitmap, const D2D1_RECT_U& part,
                      std::vector<uint8_t>& out) {
    out.clear();
    if (!context || !bitmap || part.right <= part.left || part.bottom <= part.top) return false;
    const UINT32 w = part.right - part.left, h = part.bottom - part.top;
    Microsoft::WRL::ComPtr<ID2D1Bitmap1> readback;
    const D2D1_BITMAP_PROPERTIES1 props = D2D1::BitmapProperties1(
        D2D1_BITMAP_OPTIONS_CPU_READ | D2D1_BITMAP_OPTIONS_CANNOT_DRAW, bitmap->GetPixelFormat(), 96, 96);
    const D2D1_POINT_2U origin{0, 0};
    D2D1_MAPPED_RECT mapped{};
    if (FAILED(context->CreateBitmap(D2D1::SizeU(w, h), nullptr, 0, props, &readback)) ||
        FAILED(readback->CopyFromBitmap(&origin, bitmap, &part)) || FAILED(readback->Map(D2D1_MAP_OPTIONS_READ, &mapped)))
        return false;
    out.resize(size_t(w) * h * 4);
    copyPackedRows(mapped.bits, mapped.pitch, out.data(), size_t(w) * 4, int(h));
    readback->Unmap();
    return true;
}

namespace {

// Reads one band of the screen into out (packed rows of 4-byte pixels); false when the copy or the read failed.
bool grabScreenBand(int x, int y, int width, int height, uint8_t* out) {
    HDC screen = GetDC(nullptr);
    if (!screen) return false;
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = memory ? CreateCompatibleBitmap(screen, width, height) : nullptr;
    bool read = false;
    if (bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        const BOOL copied = BitBlt(memory, 0, 0, width, height, screen, x, y, SRCCOPY);
        SelectObject(memory, old);
        BITMAPINFO info = Nimb::topDownBitmapInfo(width, height);
        read = copied && GetDIBits(memory, bitmap, 0, height, out, &info, DIB_RGB_COLORS) == height;
        DeleteObject(bitmap);
    }
    if (memory) DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return read;
}

}  // namespace

bool grabScreenGdiInto(int x, int y, int width, int height, uint8_t* out) {
    if (pixelBufferBytes(width, height) == 0 || !out) return false;
    // A large area is read in bands, each on a kept thread: under Wine each thread reads through its own connection
    // to the display, and four bands side by side take about a quarter of one read of the whole. (Threads made for
    // each read opened their connections every time: 15 ms each, and memory the process kept after captures.)
    constexpr int kBands = 4, kMinBandRows = 64;
    constexpr uint64_t kBandedPixels = 1u << 20;
    const int bands =
        (uint64_t(width) * uint64_t(height) >= kBandedPixels && height >= kBands * kMinBandRows) ? kBands : 1;
    std::atomic<bool> read{true};
    Rt::runOnKeptThreads(bands, [&](int band) {
        const int top = int(int64_t(height) * band / bands), bottom = int(int64_t(height) * (band + 1) / bands);
        if (!grabScreenBand(x, y + top, width, bottom - top, out + size_t(top) * size_t(width) * 4)) read = false;
    });
    return read;
}

std::vector<uint8_t> grabScreenGdi(int x, int y, int width, int height) {
    const uint64_t bytes = pixelBufferBytes(width, height);
    if (bytes == 0 || bytes > SIZE_MAX) return {};
    std::vector<uint8_t> out(static_cast<size_t>(bytes));
    // A failed read gives no image rather than a buffer of undefined content.
    if (!grabScreenGdiInto(x, y, width, height, out.data())) out.clear();
    return out;
}

D2D1_BITMAP_PROPERTIES1 bgraBitmapProps(D2D1_BITMAP_OPTIONS options) {
    return D2D1::BitmapProperties1(options, D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED),
                                   96, 96);
}
