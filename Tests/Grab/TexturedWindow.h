/*
 * Covers the primary screen with a topmost popup in which a pixel's colour follows from its
 * coordinates, so a test can check a grab without a reference image. The constructor computes the
 * pixel buffer, creates the window, links the two and forces a paint; the window procedure then
 * draws from that buffer on WM_PAINT. The buffer therefore has to live as long as the window.
 */
#pragma once
// A full-screen window of the grab tests painting a pattern in which every pixel differs from its neighbours.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "Support/TestUtil.h"

class TexturedWindow {
public:
    static uint32_t colorAt(int x, int y) {  // 0xRRGGBB
        // At (10, 4) this gives r = 82, g = 10 ^ 20 = 30 and b = 40 >> 3 = 5, so 0x521E05.
        const uint32_t r = (x * 7 + y * 3) & 0xFF, g = (x ^ (y * 5)) & 0xFF, b = ((x * y) >> 3) & 0xFF;
        return r << 16 | g << 8 | b;
    }

    TexturedWindow() {
        width = GetSystemMetrics(SM_CXSCREEN);
        height = GetSystemMetrics(SM_CYSCREEN);
        pixels.resize(size_t(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) pixels[size_t(y) * width + x] = colorAt(x, y);
        WNDCLASSW wc{};
        wc.lpfnWndProc = proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KorvaneTexturedPattern";
        RegisterClassW(&wc);
        hwnd = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, wc.lpszClassName, L"pattern", WS_POPUP | WS_VISIBLE, 0,
                               0, width, height, nullptr, nullptr, wc.hInstance, this);
        // Until this pointer is set, proc leaves WM_PAINT to DefWindowProcW, so the forced repaint
        // must come after it.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        InvalidateRect(hwnd, nullptr, FALSE);
        UpdateWindow(hwnd);
        TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(400));
    }
    ~TexturedWindow() { DestroyWindow(hwnd); }

    HWND hwnd = nullptr;
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;

private:
    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<TexturedWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (msg == WM_PAINT && self) {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            BITMAPINFO info{};
            // The negative height makes the bitmap top-down: row 0 of pixels is the top line.
            info.bmiHeader = {sizeof(BITMAPINFOHEADER), self->width, -self->height, 1, 32, BI_RGB};
            SetDIBitsToDevice(dc, 0, 0, self->width, self->height, 0, 0, 0, self->height, self->pixels.data(), &info,
                              DIB_RGB_COLORS);
            EndPaint(hwnd, &ps);
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
};
