#pragma once
// Shared pieces of the tests that work on the screen: the App object with its dispatcher queue, running Unix tools
// (xdotool, ImageMagick) from inside Wine, PNG reading, and a window that fills the screen with a known pattern. The
// capture tests add the capture window's helpers (Capture/CaptureTestSupport.h).
#include <windows.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Support/TestApp.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/WinBase.h"
#include "Support/Photograph.h"
#include "Support/TestUtil.h"

namespace CaptureTest {

inline void ensureApp() {
    if (!AppContext::instance) AppContext::instance = new TestApp();
    if (!AppContext::instance->dispatcherQueue) AppContext::instance->dispatcherQueue = Rt::DispatcherQueue::CreateOnCurrentThread();
    // The message loop runs: the capture shield acts.
    if (!runGuard) runGuard = std::make_unique<RunGuard>();
    TestUtil::addIconFont();
}

using TestUtil::Png;
using TestUtil::readPng;
using TestUtil::unixPath;

// Runs a Unix command line with /bin/sh while pumping this thread's messages; its exit code, or -1. Wine does not
// signal the handle of a Unix process, so the command leaves its exit code in a file that is waited for.
// A visible top-level window of the process whose screen rectangle matches.
inline std::optional<HWND> processWindow(DWORD pid, const std::function<bool(const RECT&)>& match) {
    struct Search {
        DWORD pid;
        const std::function<bool(const RECT&)>& match;
        std::optional<HWND> found;
    } search{pid, match, std::nullopt};
    EnumWindows(
        [](HWND w, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            RECT r{};
            if (owner == s->pid && IsWindowVisible(w) && GetWindowRect(w, &r) && s->match(r)) s->found = w;
            return TRUE;
        },
        LPARAM(&search));
    return search.found;
}

// A visible top-level window of the process exactly over a rectangle (screen pixels).
inline std::optional<HWND> windowOver(DWORD pid, const RECT& rect) {
    return processWindow(pid, [&](const RECT& r) { return EqualRect(&r, &rect) != FALSE; });
}

// The capture window of the process shows over the whole screen.
inline bool captureShown(DWORD pid) {
    const RECT screen{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                      GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                      GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    return windowOver(pid, screen).has_value();
}

inline int runUnix(const std::string& command, DWORD timeoutMs = 30000) {
    static int counter = 0;
    std::wstring done = TestUtil::moduleDir() + L"\\unix-" + TestUtil::processTag() + L"-" +
                        std::to_wstring(++counter) + L".rc";
    DeleteFileW(done.c_str());
    std::string marker = unixPath(done);
    if (marker.empty()) return -1;
    std::string script = command + "; echo $? > '" + marker + ".tmp' && mv '" + marker + ".tmp' '" + marker + "'";
    if (!TestUtil::startHostShell(script)) return -1;
    bool finished = TestUtil::pumpUntil([&] { return GetFileAttributesW(done.c_str()) != INVALID_FILE_ATTRIBUTES; },
                                        std::chrono::milliseconds(timeoutMs));
    if (!finished) return -1;
    std::string text = TestUtil::readFileBytes(done);
    DeleteFileW(done.c_str());
    return text.empty() ? -1 : std::atoi(text.c_str());
}

inline int xdotool(const std::string& args) {
    return runUnix("xdotool " + args);
}

// Moves the pointer to (x, y) over the window and waits until the window gets it there. Wine shows a layered
// window's X window only once it has been drawn; until then the X server hands the pointer, and presses, to the
// window under it. The pointer wiggles by a pixel so that the window sees a move once it is on screen.
inline bool pointAt(Nimb::WinBase& window, int x, int y) {
    bool arrived = false;
    const Rt::EventToken token = window.mouseMoveEvent.add([&](POINT) { arrived = true; });
    const DWORD start = GetTickCount();
    for (int i = 0; !arrived && GetTickCount() - start < 15000; ++i) {
        xdotool("mousemove " + std::to_string(x + i % 2) + " " + std::to_string(y) + " mousemove " +
                std::to_string(x) + " " + std::to_string(y));
        TestUtil::pumpUntil([&] { return arrived; }, std::chrono::milliseconds(200));
    }
    window.mouseMoveEvent.remove(token);
    return arrived;
}

// A screenshot of the whole X display, as the user sees it.
inline Png screenshot(const std::wstring& name) {
    std::wstring shot = TestUtil::moduleDir() + L"\\" + name;
    DeleteFileW(shot.c_str());
    std::string target = unixPath(shot);
    if (target.empty() || runUnix("import -window root '" + target + "'") != 0) return {};
    return readPng(shot);
}

// A plain Win32 window over the whole virtual screen painted with a fixed pattern: four coloured quadrants
// of 960 x 540 (when the screen is 1920 x 1080) with a white square at (100, 100)-(400, 400).
class PatternWindow {
public:
    static constexpr COLORREF kColors[4] = {RGB(200, 40, 40), RGB(40, 160, 60), RGB(40, 80, 200), RGB(230, 200, 40)};

    PatternWindow() {
        static bool registered = false;
        if (!registered) {
            WNDCLASSW wc{};
            wc.lpfnWndProc = proc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
            wc.lpszClassName = L"KorvaneTestPattern";
            RegisterClassW(&wc);
            registered = true;
        }
        int w = GetSystemMetrics(SM_CXVIRTUALSCREEN), h = GetSystemMetrics(SM_CYVIRTUALSCREEN);
        hwnd = CreateWindowExW(WS_EX_TOOLWINDOW, L"KorvaneTestPattern", L"pattern", WS_POPUP | WS_VISIBLE,
                               GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN), w, h, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
        UpdateWindow(hwnd);
        // Until a grab of the screen shows the quadrants and the white square (under Wine the X screen shows them
        // then too).
        TestUtil::pumpUntil([this] { return shownOnScreen(); }, std::chrono::seconds(10));
    }
    ~PatternWindow() { DestroyWindow(hwnd); }

    // The colour the pattern has at a client point, 0xRRGGBB.
    static uint32_t colorAt(int x, int y) {
        COLORREF c;
        if (x >= 100 && x < 400 && y >= 100 && y < 400) c = RGB(255, 255, 255);
        else c = kColors[(x >= 960 ? 1 : 0) + (y >= 540 ? 2 : 0)];
        return uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c);
    }

    HWND hwnd = nullptr;

private:
    // Every fourth pixel of every fourth row of the screen under the window is the pattern's: a window of an earlier
    // test that is still going (Wine takes its time) would be in a capture of the pattern.
    bool shownOnScreen() const {
        RECT r{};
        GetWindowRect(hwnd, &r);
        const int w = r.right - r.left, h = r.bottom - r.top;
        HDC screen = GetDC(nullptr);
        if (!screen) return false;
        if (w <= 0 || h <= 0) {
            ReleaseDC(nullptr, screen);
            return false;
        }
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        HDC memory = CreateCompatibleDC(screen);
        HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        bool all = false;
        if (memory && dib) {
            HGDIOBJ old = SelectObject(memory, dib);
            if (BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY)) {
                const uint32_t* pixels = static_cast<const uint32_t*>(bits);
                all = true;
                for (int y = 0; y < h && all; y += 4)
                    for (int x = 0; x < w && all; x += 4)
                        all = (pixels[size_t(y) * w + x] & 0xFFFFFF) == colorAt(x, y);
            }
            SelectObject(memory, old);
        }
        if (dib) DeleteObject(dib);
        if (memory) DeleteDC(memory);
        ReleaseDC(nullptr, screen);
        return all;
    }
    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        if (msg == WM_PAINT) {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            for (int q = 0; q < 4; ++q) {
                RECT r{q % 2 ? 960 : 0, q / 2 ? 540 : 0, q % 2 ? 4000 : 960, q / 2 ? 4000 : 540};
                HBRUSH b = CreateSolidBrush(kColors[q]);
                FillRect(dc, &r, b);
                DeleteObject(b);
            }
            RECT white{100, 100, 400, 400};
            FillRect(dc, &white, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
            EndPaint(hwnd, &ps);
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
};

}  // namespace CaptureTest
