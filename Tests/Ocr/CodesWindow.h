#pragma once
// A full-screen white window showing the two QR codes of the test data (made by qrencode), each drawn twice its
// size, for the code-scan tests.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "Core/ImageFile.h"
#include "Nimb/Util.h"
#include "Support/TestUtil.h"

constexpr wchar_t kText[] = L"Korvane QR 墨川 test";
constexpr wchar_t kLink[] = L"https://example.invalid/korvane?q=1";

// A full-screen white window with the two QR codes of the test data, each drawn twice its size.
class CodesWindow {
public:
    static constexpr RECT kTextCode{300, 300, 300 + 232, 300 + 232};
    static constexpr RECT kLinkCode{700, 320, 700 + 264, 320 + 264};

    CodesWindow() {
        const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
        pixels_.assign(size_t(w) * h, 0xFFFFFFFF);
        width_ = w;
        paste(L"qr-text.png", kTextCode);
        paste(L"qr-link.png", kLinkCode);
        static bool registered = false;
        if (!registered) {
            WNDCLASSW wc{};
            wc.lpfnWndProc = proc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"KorvaneTestCodes";
            RegisterClassW(&wc);
            registered = true;
        }
        hwnd = CreateWindowExW(WS_EX_TOOLWINDOW, L"KorvaneTestCodes", L"codes", WS_POPUP, 0, 0, w, h, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, LONG_PTR(this));
        ShowWindow(hwnd, SW_SHOW);
        UpdateWindow(hwnd);
        // Until the screen shows the codes (a program started at once would freeze the screen before them).
        TestUtil::pumpUntil([this] { return shownOnScreen(); }, std::chrono::seconds(20));
        TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(300));  // and the X server a moment
    }
    ~CodesWindow() { DestroyWindow(hwnd); }

    HWND hwnd = nullptr;

    // The screen, read through GDI, holds the window's pixels at a grid of points over both codes.
    bool shownOnScreen() const {
        HDC screen = GetDC(nullptr);
        bool same = screen != nullptr;
        for (const RECT& code : {kTextCode, kLinkCode})
            for (int y = code.top + 4; same && y < code.bottom; y += 24)
                for (int x = code.left + 4; same && x < code.right; x += 24)
                    same = (GetPixel(screen, x, y) & 0xFFFFFF) == rgbOf(pixels_[size_t(y) * width_ + x]);
        if (screen) ReleaseDC(nullptr, screen);
        return same;
    }

private:
    static COLORREF rgbOf(uint32_t argb) { return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF); }
    void paste(const wchar_t* name, const RECT& at) {
        LoadedImage picture = loadImageFile(Nimb::fromUtf8(KORVANE_TESTS_DIR "/Ocr/Data") + L"\\codes\\" + name);
        const int zoom = (at.right - at.left) / std::max(1, picture.width);
        for (int y = 0; y < at.bottom - at.top; ++y)
            for (int x = 0; x < at.right - at.left; ++x) {
                const uint8_t* p = &picture.pixels[(size_t(y / zoom) * picture.width + x / zoom) * 4];
                pixels_[size_t(at.top + y) * width_ + at.left + x] = 0xFF000000u | p[2] << 16 | p[1] << 8 | p[0];
            }
    }
    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<CodesWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (msg != WM_PAINT || !self) return DefWindowProcW(hwnd, msg, wParam, lParam);
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        const int h = int(self->pixels_.size() / self->width_);
        BITMAPINFO bi{};
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), self->width_, -h, 1, 32, BI_RGB};
        SetDIBitsToDevice(dc, 0, 0, self->width_, h, 0, 0, 0, h, self->pixels_.data(), &bi, DIB_RGB_COLORS);
        EndPaint(hwnd, &ps);
        return 0;
    }
    std::vector<uint32_t> pixels_;
    int width_ = 0;
};

