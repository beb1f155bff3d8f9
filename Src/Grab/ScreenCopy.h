#pragma once
// A GDI copy of the screen kept open for a series of frames (the recorders): the screen's device context, a memory
// one and a 32-bit DIB section of the frame's size, so each frame is one BitBlt into memory read in place.
#include <windows.h>

#include <cstdint>

class ScreenCopy {
public:
    ScreenCopy() = default;
    ~ScreenCopy() { close(); }
    ScreenCopy(const ScreenCopy&) = delete;
    ScreenCopy& operator=(const ScreenCopy&) = delete;

    // Closes first. False (and closed) when a side is below 1 or a device context or the DIB cannot be made.
    bool open(int width, int height, bool bottomUp);
    // Safe to call twice.
    void close();
    bool isOpen() const { return memory_ != nullptr; }

    // The screen's pixels of the frame's size at (left, top) with BitBlt's raster operation (SRCCOPY, or with
    // CAPTUREBLT to include layered windows); false when the copy fails or nothing is open.
    bool copy(int left, int top, DWORD rop);
    // width x height BGRA pixels, 4 bytes each, rows in the order open chose; the fourth byte as GDI left it.
    const uint8_t* pixels() const { return bits_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    HDC screen_ = nullptr, memory_ = nullptr;
    HBITMAP dib_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    uint8_t* bits_ = nullptr;
    int width_ = 0, height_ = 0;
};
