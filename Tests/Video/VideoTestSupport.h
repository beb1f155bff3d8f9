#pragma once
// Shared pieces of the recording tests: a window whose picture moves all the time, Unix tools read from Wine and
// the clipboard's file list.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "Support/ScreenTestSupport.h"
#include "Support/TestUtil.h"

namespace VideoTest {

// A top-most window over a screen rectangle: dark blue with a light bar that runs across it, repainted every
// 10 ms (while the calling thread pumps messages).
class MovingPattern {
public:
    explicit MovingPattern(RECT r) {
        static bool registered = false;
        if (!registered) {
            WNDCLASSW wc{};
            wc.lpfnWndProc = proc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"KorvaneTestMovingPattern";
            RegisterClassW(&wc);
            registered = true;
        }
        hwnd = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, L"KorvaneTestMovingPattern", L"moving",
                               WS_POPUP | WS_VISIBLE, r.left, r.top, r.right - r.left, r.bottom - r.top, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
        SetTimer(hwnd, 1, 10, nullptr);
        UpdateWindow(hwnd);
        TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(200));
    }
    ~MovingPattern() { DestroyWindow(hwnd); }
    HWND hwnd = nullptr;

    static constexpr COLORREF kBackground = RGB(20, 30, 120);

private:
    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        if (msg == WM_TIMER) {
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        }
        if (msg == WM_PAINT) {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            RECT client;
            GetClientRect(hwnd, &client);
            HBRUSH back = CreateSolidBrush(kBackground);
            FillRect(dc, &client, back);
            DeleteObject(back);
            const int span = std::max<int>(client.right - 40, 1);
            const int x = int(GetTickCount64() / 7 % uint64_t(span));
            RECT bar{x, 0, x + 40, client.bottom};
            HBRUSH light = CreateSolidBrush(RGB(240, 220, 60));
            FillRect(dc, &bar, light);
            DeleteObject(light);
            EndPaint(hwnd, &ps);
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
};

// A file of the build folder that a Unix tool can reach, unique to this process.
inline std::wstring sharedFile(const std::wstring& name) {
    return TestUtil::moduleDir() + L"\\" + TestUtil::processTag() + L"-" + name;
}

// Runs a Unix command on a file of the build folder; its standard output and error, or "<failed>".
inline std::string unixOutput(const std::string& command) {
    const std::wstring out = sharedFile(L"tool-output.txt");
    DeleteFileW(out.c_str());
    const int rc = CaptureTest::runUnix(command + " > '" + CaptureTest::unixPath(out) + "' 2>&1", 60000);
    std::string text = TestUtil::readFileBytes(out);
    DeleteFileW(out.c_str());
    return rc == 0 ? text : "<failed " + std::to_string(rc) + ">\n" + text;
}

// The paths of the clipboard's file list (CF_HDROP); empty without one.
inline std::vector<std::wstring> clipboardFiles() {
    std::vector<std::wstring> files;
    if (!OpenClipboard(nullptr)) return files;
    if (HANDLE data = GetClipboardData(CF_HDROP)) {
        auto drop = static_cast<HDROP>(GlobalLock(data));
        const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            wchar_t path[MAX_PATH];
            if (DragQueryFileW(drop, i, path, MAX_PATH)) files.push_back(path);
        }
        GlobalUnlock(data);
    }
    CloseClipboard();
    return files;
}

}  // namespace VideoTest
