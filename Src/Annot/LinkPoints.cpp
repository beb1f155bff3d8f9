#include <cstring>

#include "Annot/AnnotServices.h"

// Link point: the shape clipboard comes with the annotation model.
void clearShapeClipboard() {}

// Stands here until the annotation model brings its bitmap helpers; the tray icon is made from it.
HBITMAP makeArgbBitmap(int size, const std::vector<uint8_t>& bgra) {
    if (size <= 0 || bgra.size() < size_t(size) * size * 4) return nullptr;
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = size;
    header.bV5Height = -size;
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap =
        CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (bitmap && !bits) {
        DeleteObject(bitmap);
        return nullptr;
    }
    if (bitmap) std::memcpy(bits, bgra.data(), size_t(size) * size * 4);
    return bitmap;
}
