#include "Nimb/Pixels.h"

#include <d2d1_1.h>

#include <cstdint>

#include "Nimb/Dib.h"
#include "Nimb/GraphicsDevice.h"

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

std::vector<uint8_t> grabScreenGdi(int x, int y, int width, int height) {
    std::vector<uint8_t> out;
    const uint64_t bytes = pixelBufferBytes(width, height);
    if (bytes == 0 || bytes > SIZE_MAX) return out;
    HDC screen = GetDC(nullptr);
    if (!screen) return out;
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = memory ? CreateCompatibleBitmap(screen, width, height) : nullptr;
    if (!bitmap) {
        if (memory) DeleteDC(memory);
        ReleaseDC(nullptr, screen);
        return out;
    }
    HGDIOBJ old = SelectObject(memory, bitmap);
    BOOL copied = BitBlt(memory, 0, 0, width, height, screen, x, y, SRCCOPY);
    ReleaseDC(nullptr, screen);
    if (copied) {
        out.resize(static_cast<size_t>(bytes));
        BITMAPINFO info = Nimb::topDownBitmapInfo(width, height);
        SelectObject(memory, old);
        // A failed read gives no image rather than a buffer of undefined content.
        if (GetDIBits(memory, bitmap, 0, height, out.data(), &info, DIB_RGB_COLORS) != height) out.clear();
    } else {
        SelectObject(memory, old);
    }
    DeleteDC(memory);
    DeleteObject(bitmap);
    return out;
}
