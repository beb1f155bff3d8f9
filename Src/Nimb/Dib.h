#pragma once
// Top-down 32-bit BGRA device-independent bitmaps, as every GDI read and write of pixels here uses.
#include <windows.h>

#include <cstdint>

namespace Nimb {

inline BITMAPINFO topDownBitmapInfo(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// A DIB section selected into a memory DC of its own: a window's frame that GDI shows and code reads directly.
class DibSection {
public:
    DibSection() = default;
    ~DibSection() { release(); }
    DibSection(const DibSection&) = delete;
    DibSection& operator=(const DibSection&) = delete;

    // Makes the bitmap width x height (contents lost) unless it has that size; false when it cannot be made.
    bool resize(int width, int height);
    void release();
    // Trades bitmaps with other (one made on another thread is handed over this way).
    void swap(DibSection& other) noexcept;

    HDC dc() const { return dc_; }
    uint32_t* bits() const { return bits_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // The pixel at (x, y); 0 outside the bitmap.
    uint32_t pixel(int x, int y) const {
        return bits_ && x >= 0 && y >= 0 && x < width_ && y < height_ ? bits_[size_t(y) * width_ + x] : 0;
    }

private:
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ oldBitmap_ = nullptr;
    uint32_t* bits_ = nullptr;
    int width_ = 0, height_ = 0;
};

}  // namespace Nimb
