/*
 * Keeps a memory device context with a 32-bit DIB selected into it, so that copy can blit the
 * screen straight into memory the caller reads through pixels(); open must succeed first.
 */
#include "Grab/ScreenCopy.h"

bool ScreenCopy::open(int width, int height, bool bottomUp) {
    close();
    if (width < 1 || height < 1) return false;
    screen_ = GetDC(nullptr);
    memory_ = screen_ ? CreateCompatibleDC(screen_) : nullptr;
    if (!memory_) {
        close();
        return false;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes the DIB top-down, so row 0 is the top of the copied area.
    info.bmiHeader.biHeight = bottomUp ? height : -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    dib_ = CreateDIBSection(screen_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!dib_ || !bits) {
        close();
        return false;
    }
    bits_ = static_cast<uint8_t*>(bits);
    previous_ = SelectObject(memory_, dib_);
    width_ = width;
    height_ = height;
    return true;
}

void ScreenCopy::close() {
    // GDI cannot delete a bitmap that is still selected into a device context, so the earlier one
    // goes back first.
    if (memory_ && previous_) SelectObject(memory_, previous_);
    previous_ = nullptr;
    if (dib_) DeleteObject(dib_);
    dib_ = nullptr;
    bits_ = nullptr;
    if (memory_) DeleteDC(memory_);
    memory_ = nullptr;
    if (screen_) ReleaseDC(nullptr, screen_);
    screen_ = nullptr;
    width_ = height_ = 0;
}

bool ScreenCopy::copy(int left, int top, DWORD rop) {
    if (!memory_ || !BitBlt(memory_, 0, 0, width_, height_, screen_, left, top, rop)) return false;
    // GDI may batch calls; the flush completes the blit before the bits are read directly.
    GdiFlush();
    return true;
}
