/*
 * Keeps a pixel buffer, its bitmap and the memory DC that holds it as one unit. A resize to
 * another size frees the old set before building the next, so a failure leaves the object empty.
 * Swapping exchanges whole sets, and each destructor then frees what its object holds at that
 * time.
 */
#include "Nimb/Dib.h"

#include <utility>

namespace Nimb {

bool DibSection::resize(int width, int height) {
    if (bits_ && width == width_ && height == height_) return true;
    release();
    if (width <= 0 || height <= 0) return false;
    BITMAPINFO info = topDownBitmapInfo(width, height);
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap_) return false;
    dc_ = CreateCompatibleDC(nullptr);
    oldBitmap_ = SelectObject(dc_, bitmap_);
    bits_ = static_cast<uint32_t*>(bits);
    width_ = width;
    height_ = height;
    return true;
}

void DibSection::swap(DibSection& other) noexcept {
    std::swap(dc_, other.dc_);
    std::swap(bitmap_, other.bitmap_);
    std::swap(oldBitmap_, other.oldBitmap_);
    std::swap(bits_, other.bits_);
    std::swap(width_, other.width_);
    std::swap(height_, other.height_);
}

void DibSection::release() {
    if (dc_) {
        // GDI does not delete a bitmap that is selected into a DC, so the DC gets its first bitmap
        // back before both go.
        SelectObject(dc_, oldBitmap_);
        DeleteDC(dc_);
    }
    if (bitmap_) DeleteObject(bitmap_);
    dc_ = nullptr;
    bitmap_ = nullptr;
    oldBitmap_ = nullptr;
    bits_ = nullptr;
    width_ = height_ = 0;
}

}  // namespace Nimb
