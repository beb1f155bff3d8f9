#pragma once
// A full-screen white window with lines of black printed text at given points, for the recognition tests over a
// capture. The offline OCR stand-in is told the same lines with boxes in the pixels of the selection.
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "Support/TestUtil.h"

class LinesWindow {
public:
    struct Line {
        int x, y;  // screen pixels of the text's top left
        std::wstring text;
    };
    static constexpr int kLineHeight = 28;

    explicit LinesWindow(std::vector<Line> lines) : lines_(std::move(lines)) {
        static bool registered = false;
        if (!registered) {
            WNDCLASSW wc{};
            wc.lpfnWndProc = proc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"KorvaneTestLines";
            wc.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
            RegisterClassW(&wc);
            registered = true;
        }
        hwnd = CreateWindowExW(WS_EX_TOOLWINDOW, L"KorvaneTestLines", L"lines", WS_POPUP, 0, 0,
                               GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, LONG_PTR(this));
        ShowWindow(hwnd, SW_SHOW);
        UpdateWindow(hwnd);
        // Until the screen shows the text (a program started at once would freeze the screen before it).
        TestUtil::pumpUntil([this] { return shownOnScreen(); }, std::chrono::seconds(20));
        TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(300));  // and the X server a moment
    }
    ~LinesWindow() { DestroyWindow(hwnd); }

    HWND hwnd = nullptr;

private:
    // Every line's box on the screen, read through GDI, holds dark ink on the white page.
    bool shownOnScreen() const {
        HDC screen = GetDC(nullptr);
        if (!screen) return false;
        HDC memory = CreateCompatibleDC(screen);
        const int w = 160, h = kLineHeight;
        BITMAPINFO bi{};
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB};
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(memory, bitmap);
        bool all = bits != nullptr;
        for (const Line& line : lines_) {
            if (!all) break;
            BitBlt(memory, 0, 0, w, h, screen, line.x, line.y, SRCCOPY);
            const auto* p = static_cast<const uint32_t*>(bits);
            bool ink = false, page = false;
            for (int i = 0; i < w * h; ++i) {
                const uint32_t c = p[i] & 0xFFFFFF;
                ink = ink || c == 0;
                page = page || c == 0xFFFFFF;
            }
            all = ink && page;
        }
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(nullptr, screen);
        return all;
    }
    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<LinesWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (msg != WM_PAINT || !self) return DefWindowProcW(hwnd, msg, wParam, lParam);
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        HFONT font = CreateFontW(-kLineHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, ANTIALIASED_QUALITY,
                                 0, L"Arial");
        HGDIOBJ old = SelectObject(dc, font);
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkMode(dc, TRANSPARENT);
        for (const Line& line : self->lines_) TextOutW(dc, line.x, line.y, line.text.c_str(), int(line.text.size()));
        SelectObject(dc, old);
        DeleteObject(font);
        EndPaint(hwnd, &ps);
        return 0;
    }
    std::vector<Line> lines_;
};
