// The lens window: a layered, click-through disc on a thread of its own that follows the centre kept in the
// MagLensHost and shows the screen (or the running recording's frames) under it enlarged.
#include <windows.h>
#include <dwmapi.h>
#include <mmsystem.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "Grab/ScreenGrab.h"
#include "Nimb/CallbackGuard.h"
#include "Video/MagLens.h"
#include "Video/Overlays.h"
#include "Nimb/Runtime/DetachedThread.h"

namespace {

// Marks that no lens is shown; it matches the initial value of lastCenter.
constexpr int64_t kNoCenter = int64_t(uint32_t(INT32_MIN)) | int64_t(INT32_MIN) << 32;

// The casts through uint32_t keep the halves apart: a negative x such as -5 is stored as
// 0xFFFFFFFB without its sign spreading into y, and comes back here as -5.
POINT unpackPosition(int64_t packed) {
    return POINT{int32_t(uint32_t(packed)), int32_t(packed >> 32)};
}

bool rectContains(const RECT& outer, const RECT& inner) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// Waits for the compositor's next frame; where it answers at once (no compositor), sleeps about one frame instead
// so the loop does not spin.
void waitForNextFrame() {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    DwmFlush();
    const auto elapsed = Clock::now() - start;
    // A flush that returns after 1 ms is followed by a sleep of 15 ms.
    if (elapsed < std::chrono::milliseconds(2))
        std::this_thread::sleep_for(std::chrono::milliseconds(16) - elapsed);
}

}  // namespace

// Centre and size change under one lock, so the lens thread never combines a new centre with an
// old size. A baseSize of 230 at scale 1.5 gives 345.
void MagLensHost::showAt(POINT center, float scale, float baseSize) {
    {
        std::lock_guard guard(lock);
        position = int64_t(uint32_t(center.x)) | int64_t(center.y) << 32;
        size = std::max(32, int(std::lround(baseSize * scale)));
        active = true;
    }
    // The exchange lets only one caller start the thread; the flag is cleared again when the
    // window cannot be created.
    if (!threadStarted.exchange(true)) Rt::runDetached([this] { magLensThread(this); });
}

// Only the flag changes here. The window belongs to the lens thread, which hides it on its next
// pass.
void MagLensHost::hide() {
    std::lock_guard guard(lock);
    active = false;
}

void MagLensHost::hideWindow() {
    if (shown && window) ShowWindow(window, SW_HIDE);
    shown = false;
    // Tells readers of lastCenter that there is no lens to draw.
    lastCenter = kNoCenter;
}

// Keeps one bitmap and rebuilds it only when the size changes; succeeds when there is memory to
// draw into.
bool MagLensHost::ensureSurface(int wanted) {
    wanted = std::max(wanted, 32);
    if (wanted != currentSize) {
        currentSize = wanted;
        // GDI does not delete a bitmap that is still selected into a device context, so the old
        // one goes back first.
        if (memoryDc && previousBitmap) SelectObject(memoryDc, previousBitmap);
        if (dib) DeleteObject(dib);
        if (memoryDc) DeleteDC(memoryDc);
        dib = nullptr;
        memoryDc = nullptr;
        previousBitmap = nullptr;
        bits = nullptr;
        HDC screen = GetDC(nullptr);
        memoryDc = CreateCompatibleDC(screen);
        ReleaseDC(nullptr, screen);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = currentSize;
        info.bmiHeader.biHeight = -currentSize;  // top-down
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* pixels = nullptr;
        if (memoryDc) dib = CreateDIBSection(memoryDc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
        if (dib) {
            previousBitmap = SelectObject(memoryDc, dib);
            bits = static_cast<uint8_t*>(pixels);
        }
        rendered = false;
    }
    return memoryDc && bits;
}

// The pixels of the wanted square: from the recording when it serves the lens, else from a screen grab shared
// between frames.
bool MagLensHost::sourcePixels(const RECT& wanted, std::vector<uint8_t>& out) {
    const int w = wanted.right - wanted.left, h = wanted.bottom - wanted.top;
    if (hasFrameSource) {
        int x = 0, y = 0;
        std::vector<uint8_t> answer;
        // An answer is taken only if it has exactly the wanted position and size, since the
        // renderer relies on the centre pixel's place.
        if (readFrameSource(wanted, x, y, answer) && x == wanted.left && y == wanted.top &&
            answer.size() == size_t(w) * h * 4) {
            out = std::move(answer);
            return true;
        }
    }
    const uint64_t now = GetTickCount64();
    // A grab is reused for up to 199 ms while it still contains the wanted square.
    if (cache.empty() || !rectContains(cacheRect, wanted) || now - cacheTick > 199) {
        // A square 157 pixels wide gets a margin of 78 on each side, so small movements need no
        // new grab.
        const int m = std::max(w / 2, 64);
        const RECT area{wanted.left - m, wanted.top - m, wanted.right + m, wanted.bottom + m};
        const int aw = area.right - area.left, ah = area.bottom - area.top;
        std::vector<uint8_t> grab = grabScreen(area.left, area.top, aw, ah);
        // A failed grab keeps the old cache, which still serves if it contains the square, even
        // when it is past its age.
        if (grab.size() == size_t(aw) * ah * 4) {
            cache = std::move(grab);
            cacheRect = area;
            cacheTick = now;
        }
    }
    if (cache.empty() || !rectContains(cacheRect, wanted)) return false;
    const int cacheWidth = cacheRect.right - cacheRect.left;
    out.resize(size_t(w) * h * 4);
    for (int row = 0; row < h; ++row) {
        const uint8_t* from =
            &cache[(size_t(wanted.top - cacheRect.top + row) * cacheWidth + (wanted.left - cacheRect.left)) * 4];
        std::copy_n(from, size_t(w) * 4, &out[size_t(row) * w * 4]);
    }
    return true;
}

// Draws one frame on the lens thread: hides the window when inactive, applies a pending change of
// stacking order, takes a snapshot of centre and size, renders the disc and updates the window.
void MagLensHost::renderFrame() {
    if (!active) {
        hideWindow();
        return;
    }
    // The flag is cleared before the anchor is read, so a change made meanwhile is picked up by
    // the next frame.
    if (zOrderDirty.exchange(false) && window) {
        const UINT flags = SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE;
        HWND anchor = anchorWindow;
        // SetWindowPos puts the lens directly behind the anchor. If the anchor is missing or
        // destroyed, the lens falls back to topmost and the state is updated to match.
        if (!topmost && anchor && IsWindow(anchor)) {
            SetWindowPos(window, anchor, 0, 0, 0, 0, flags);
        } else {
            SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, flags);
            topmost = true;
            anchorWindow = nullptr;
        }
    }
    POINT center{};
    int wantedSize = 0;
    {
        std::lock_guard guard(lock);
        // The lens may have been hidden since the first check, so the flag is tested again under
        // the lock that hide takes.
        if (!active) {
            hideWindow();
            return;
        }
        center = unpackPosition(position);
        wantedSize = size;
    }
    if (!window || !ensureSurface(wantedSize)) return;
    const float z = std::clamp(zoom.load(), 1.2f, 4.0f);
    // This must equal the offset that renderLensDisc derives from the same size and zoom: 230 at
    // 1.5 gives 78, so the patch is 2 * 78 + 1 = 157 pixels wide.
    const int r = std::max(int(std::ceil(std::max(currentSize / 2, 4) / z)) + 1, 2);
    // Right and bottom are exclusive; the extra 1 puts the centre pixel exactly in the middle.
    const RECT source{center.x - r, center.y - r, center.x + r + 1, center.y + r + 1};
    std::vector<uint8_t> pixels;
    // Without source pixels the bitmap keeps its previous picture, and the window still follows
    // the centre.
    if (sourcePixels(source, pixels)) {
        renderLensDisc(bits, currentSize, LensView{center.x, center.y, currentSize, z}, pixels.data(), 2 * r + 1);
        rendered = true;
    }
    lastCenter = int64_t(uint32_t(center.x)) | int64_t(center.y) << 32;
    lastZoom = z;
    POINT at{center.x - currentSize / 2, center.y - currentSize / 2};
    SIZE extent{currentSize, currentSize};
    POINT origin{0, 0};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // Moves, resizes and repaints the window in one step. The alpha must be premultiplied, which
    // the disc satisfies because its pixels are either opaque or all zero.
    UpdateLayeredWindow(window, nullptr, &at, &extent, memoryDc, &origin, 0, &blend, ULW_ALPHA);
    // The window is first shown after it has its content and position, so it does not appear empty
    // or in an old place.
    if (!shown) {
        ShowWindow(window, SW_SHOWNOACTIVATE);
        shown = true;
    }
}

// Creates the window and runs its loop on the same thread, because Windows delivers a window's
// messages to the thread that created it.
void magLensThread(MagLensHost* host) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{sizeof wc};
    wc.lpfnWndProc = Nimb::guardedWndProc<magLensWndProc>;
    wc.hInstance = instance;
    wc.lpszClassName = kMagLensClass;
    RegisterClassExW(&wc);
    HWND window = CreateWindowExW(
        WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kMagLensClass, L"",
        WS_POPUP, 0, 0, 230, 230, nullptr, nullptr, instance, host);
    if (!window) {
        host->threadStarted = false;  // a later show tries again
        return;
    }
    host->window = window;
    // Keeps the lens out of screen captures, so that its own grabs do not show the lens inside
    // itself.
    SetWindowDisplayAffinity(window, WDA_EXCLUDEFROMCAPTURE);
    // Starts just behind the taskbar, which then covers the lens where the two meet.
    if (HWND tray = FindWindowW(L"Shell_TrayWnd", nullptr))
        SetWindowPos(window, tray, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
    // Raises the timer resolution so that the short sleeps of the loop stay near their nominal
    // length; it needs the matching timeEndPeriod on exit.
    timeBeginPeriod(1);
    MSG msg;
    for (;;) {
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) break;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            // Waiting messages are all handled before the next frame is drawn.
            continue;
        }
        if (host->active) {
            host->renderFrame();
            waitForNextFrame();
        } else {
            // The inactive pass is still needed, as it is what hides the window after hide.
            host->renderFrame();
            Sleep(10);
        }
    }
    timeEndPeriod(1);
}

LRESULT CALLBACK magLensWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    // Messages that arrive before WM_CREATE find no host and go to the default procedure.
    auto* host = reinterpret_cast<MagLensHost*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (host) {
        switch (msg) {
            case WM_PAINT:
                ValidateRect(hwnd, nullptr);
                return 0;
            // Returning 1 reports both messages as handled, so the background is not erased and
            // the cursor is left alone.
            case WM_ERASEBKGND:
            case WM_SETCURSOR:
                return 1;
            case WM_MOUSEACTIVATE:
                return MA_NOACTIVATE;
            case WM_NCHITTEST:
                // Leaves the mouse to the windows underneath, together with the transparent and
                // layered styles given at creation.
                return HTTRANSPARENT;
            case WM_TIMER:
                if (wParam == 1) {
                    host->renderFrame();
                    return 0;
                }
                break;
            default:
                break;
        }
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}
