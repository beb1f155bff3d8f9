// The capture window's life: the start from a command through the grab worker, creation over the virtual
// screen, the shield that catches clicks made while it starts, the Esc hotkey, closing and the final release.
#include "Capture/CaptureTimers.h"
#include "Capture/DemoCanvasMode.h"
#include "Capture/RecognitionSession.h"
#include "Capture/WinCap.h"

#include <windows.h>
#include <commctrl.h>
#include <dwmapi.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "Annot/AnnotDevice.h"
#include "Capture/CaptureLinks.h"
#include "Capture/Magnifier.h"
#include "Capture/SelectionChrome.h"
#include "Capture/WindowTrail.h"
#include "Core/AppContext.h"
#include "Core/FeatureLaunch.h"
#include "Core/ImageFile.h"
#include "Core/Setting.h"
#include "Core/SystemInfo.h"
#include "Core/UpdateCheck.h"
#include "Grab/ScreenGrab.h"
#include "Nimb/CallbackGuard.h"
#include "Nimb/Canvas.h"
#include "Nimb/Dib.h"
#include "Nimb/FrameTrace.h"
#include "Nimb/Tip.h"
#include "Ocr/OcrOverlay.h"
#include "Ocr/OcrServices.h"
#include "Ocr/ToolOcr.h"
#include "Tool/ToolCap.h"
#include "Tool/ToolSub.h"
#include "Translate/WinQuickTranslate.h"
#include "Video/CapVideo.h"
#include "Video/MagLens.h"
#include "Scroll/LongCapture.h"
#include "Nimb/Runtime/DetachedThread.h"
#include "Nimb/Runtime/Parts.h"

WinCap* WinCap::instance = nullptr;
DWORD WinCap::idleReleaseDelayMs = 60000;

std::chrono::milliseconds captureShieldStartWait{2000};

namespace {

constexpr UINT kShieldTimer = 0x5A17;
constexpr UINT kShieldLifeMs = 2000;  // the shield goes by itself after this, should the window never take over
constexpr UINT kShieldReplayMessage = 0x8421;
constexpr UINT kShieldCloseMessage = 0x8422;
constexpr UINT_PTR kImeSubclassId = 0x4B43;
constexpr UINT_PTR kStackingSubclassId = 0x4B44;

// Cursor snapshot taken before the window exists.
struct CursorSnapshot {
    HCURSOR handle = nullptr;
    POINT position{};
} cursorSnapshot;

struct PresetSelection {
    RECT rect{};
    bool pending = false;
    bool focused = false;
} preset;

// The shield's thread: it makes the window, runs its messages and takes it down. Wine's X11 driver makes whoever
// takes a full-screen popup down wait for a window manager (2 s without one); that wait stays on this thread.
struct ShieldThread {
    std::mutex mutex;
    std::condition_variable changed;
    // handed: the caller gave the grab (or went on without one); started: the thread took it; abandoned: the caller
    // stopped waiting and went on without a shield.
    bool handed = false, started = false, ready = false, closed = false, abandoned = false;
    // The grab an opaque shield shows, readable until the shield has taken it or the caller stopped waiting; the
    // capture window's first frame, when there is one, shown instead.
    const ScreenPixels* screen = nullptr;
    std::shared_ptr<Nimb::DibSection> frame;
    ScreenRect rect{};  // the virtual screen the window covers
    void mark(bool ShieldThread::*flag) {
        std::lock_guard lock(mutex);
        this->*flag = true;
        changed.notify_all();
    }
    bool waitFor(bool ShieldThread::*flag, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return this->*flag; });
    }
};

struct CaptureShield {
    HWND window = nullptr;
    HWND target = nullptr;
    POINT pressPoint{}, latestPoint{};
    bool caught = false, left = false, released = false;
    std::shared_ptr<ShieldThread> thread;
} shield;
// Guards shield between the UI thread and the shield's thread.
std::mutex shieldMutex;
// When a shield last showed a capture window's first frame (under shieldMutex).
std::chrono::steady_clock::time_point shieldFrameShownAt;
// The shield made for the next capture while its grab runs, and the one showing the grab while the capture window
// is made (UI thread only).
std::shared_ptr<ShieldThread> preparedShield, startingShield;

// Objects whose window is gone and whose final step is queued; whoever deletes one first takes it out.
std::vector<WinCap*> closedWindows;
// The object whose window was destroyed without a dispatcher queue to delete it later.
WinCap* orphanedWindow = nullptr;

// The final step after the window is gone: drop the object, trim memory, and end an auto-quit run.
void finishClosedWindow(WinCap* window) {
    auto it = std::find(closedWindows.begin(), closedWindows.end(), window);
    if (it == closedWindows.end()) return;  // deleted by its owner already (shutdown)
    closedWindows.erase(it);
    if (WinCap::instance == window) {
        WinCap::instance = nullptr;
        CaptureSurface::setCurrent(nullptr);
    }
    if (window->hwnd && !IsWindow(window->hwnd)) window->hwnd = nullptr;
    delete window;
    SetProcessWorkingSetSize(GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
    AppContext::scheduleIdleRelease(WinCap::idleReleaseDelayMs);
    if (featureLaunch().anyPinOpen()) return;
    AppContext* app = AppContext::instance;
    bool autoQuit = false;
    if (app) {
        auto it = app->args.find(L"--auto-quit");
        autoQuit = it != app->args.end() && it->second == L"true";
    }
    if (autoQuit) quitApplication();
    else runScheduledUpdateChecks();
}

void CALLBACK finishOrphanedWindow(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    if (WinCap* window = orphanedWindow) {
        orphanedWindow = nullptr;
        finishClosedWindow(window);
    }
}

POINT screenPointOf(HWND hwnd, LPARAM lParam) {
    POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    ClientToScreen(hwnd, &p);
    return p;
}

// On the UI thread: the click goes to the target, then the shield goes.
void handOverShieldClick(HWND target) {
    AppContext* app = AppContext::instance;
    if (app && app->dispatcherQueue)
        app->dispatcherQueue->TryEnqueue([target] {
            replayShieldClick(target);
            destroyCaptureShield();
        });
}

// The grabbed screen an opaque shield shows, in a memory device context of the shield's thread.
struct ShieldPicture {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    int width = 0, height = 0;
    // The capture window's first frame (the grab under the dim), borrowed for the shield's first paint only: the
    // capture window takes it over once the shield is up. Shown at once, it needs no copy of the screen.
    std::shared_ptr<Nimb::DibSection> frame;

    bool borrow(std::shared_ptr<Nimb::DibSection> dimmed, const ScreenRect& vs) {
        if (!dimmed || !dimmed->bits() || dimmed->width() != vs.width || dimmed->height() != vs.height) return false;
        frame = std::move(dimmed);
        width = vs.width;
        height = vs.height;
        return true;
    }

    bool take(const ScreenPixels& screen) {
        width = screen.rect.width;
        height = screen.rect.height;
        if (width < 1 || height < 1 || screen.bgra.size() != size_t(width) * size_t(height) * 4) return false;
        BITMAPINFO bi{};
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB};
        void* bits = nullptr;
        bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        dc = CreateCompatibleDC(nullptr);
        if (!bitmap || !bits || !dc) return false;
        memcpy(bits, screen.bgra.data(), screen.bgra.size());
        previous = SelectObject(dc, bitmap);
        return true;
    }
    ~ShieldPicture() {
        if (dc && previous) SelectObject(dc, previous);
        if (dc) DeleteDC(dc);
        if (bitmap) DeleteObject(bitmap);
    }
};

// Runs on the shield's thread.
LRESULT CALLBACK captureShieldProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            // An opaque shield shows the screen as it was grabbed (a borrowed frame stays as its first paint left
            // it); a layered one is nearly transparent anyway.
            auto* picture = reinterpret_cast<ShieldPicture*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
            if (picture && picture->dc)
                BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
                       ps.rcPaint.bottom - ps.rcPaint.top, picture->dc, ps.rcPaint.left, ps.rcPaint.top, SRCCOPY);
            else if (!picture)
                FillRect(dc, &ps.rcPaint, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_MOUSEACTIVATE:
            return MA_NOACTIVATE;
        case WM_MOUSEMOVE: {
            // Only a held button drags; once it is let go, the drag ends where it was released.
            std::lock_guard lock(shieldMutex);
            if (shield.caught && !shield.released) shield.latestPoint = screenPointOf(hwnd, lParam);
            return 0;
        }
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN: {
            std::lock_guard lock(shieldMutex);
            shield.pressPoint = shield.latestPoint = screenPointOf(hwnd, lParam);
            if (!shield.caught) {
                shield.caught = true;
                shield.released = false;
                shield.left = msg == WM_LBUTTONDOWN;
            }
            return 0;
        }
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP: {
            HWND target = nullptr;
            {
                std::lock_guard lock(shieldMutex);
                shield.latestPoint = screenPointOf(hwnd, lParam);
                shield.released = true;
                if (shield.window == hwnd) target = shield.target;
            }
            if (target) handOverShieldClick(target);
            return 0;
        }
        case kShieldReplayMessage:
            handOverShieldClick(reinterpret_cast<HWND>(wParam));
            return 0;
        case WM_TIMER:
            // Its time is up: the UI thread takes it down once it is free, after a hand-over it may still post.
            if (wParam == kShieldTimer) {
                KillTimer(hwnd, kShieldTimer);
                AppContext* app = AppContext::instance;
                if (!app || !app->dispatcherQueue || !app->dispatcherQueue->TryEnqueue([] { destroyCaptureShield(); }))
                    DestroyWindow(hwnd);
            }
            return 0;
        case kShieldCloseMessage:
            KillTimer(hwnd, kShieldTimer);
            DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY: {
            std::lock_guard lock(shieldMutex);
            if (shield.window == hwnd) {
                shield.window = nullptr;
                shield.target = nullptr;
            }
            PostQuitMessage(0);
            return 0;
        }
        default:
            return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

void runCaptureShield(std::shared_ptr<ShieldThread> thread, ScreenRect vs) {
    static bool classRegistered = false;
    if (!classRegistered) {
        WNDCLASSEXW wc{sizeof wc};
        wc.lpfnWndProc = Nimb::guardedWndProc<captureShieldProc>;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = L"KorvaneCaptureShield";
        classRegistered = RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }
    // The window is made hidden while the grab is still running (under Wine a thread's first window and a
    // full-screen one take a good part of the grab's time).
    const bool composed = layeredWindowsComposed();
    HWND hwnd = classRegistered ? CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST |
                                                      (composed ? WS_EX_LAYERED : 0),
                                                  L"KorvaneCaptureShield", L"", WS_POPUP, vs.x, vs.y, vs.width,
                                                  vs.height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr)
                                : nullptr;
    // Where nothing composes a layered window over the screen, the shield is opaque and shows the capture window's
    // first frame when the grab worker made it (the dim shows as soon as the shield does), else the grab, which is
    // what the screen showed: nothing flashes before the capture window's first frame. Either is read before the
    // caller goes on.
    ShieldPicture picture;
    bool opaque = false;
    {
        std::unique_lock lock(thread->mutex);
        thread->changed.wait_for(lock, captureShieldStartWait, [&] { return thread->handed; });
        // Too late: the capture window may be up already, and this would cover it.
        if (!thread->handed || thread->abandoned) {
            thread->abandoned = true;
            lock.unlock();
            if (hwnd) DestroyWindow(hwnd);
            thread->mark(&ShieldThread::closed);
            return;
        }
        const ScreenPixels* screen = thread->screen;
        thread->screen = nullptr;
        opaque = screen && !composed && screen->rect.x == vs.x && screen->rect.y == vs.y &&
                 (picture.borrow(std::move(thread->frame), vs) || picture.take(*screen));
        thread->frame.reset();
        if (hwnd) {
            std::lock_guard shieldLock(shieldMutex);
            shield = CaptureShield{};
            shield.window = hwnd;
            shield.thread = thread;
        }
        thread->started = true;
        thread->changed.notify_all();
    }
    if (hwnd) {
        if (opaque) {
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&picture));
        } else {
            if (!composed) SetWindowLongPtrW(hwnd, GWL_EXSTYLE, GetWindowLongPtrW(hwnd, GWL_EXSTYLE) | WS_EX_LAYERED);
            SetLayeredWindowAttributes(hwnd, 0, 1, LWA_ALPHA);
        }
        if (supportsExcludeFromCapture()) SetWindowDisplayAffinity(hwnd, WDA_EXCLUDEFROMCAPTURE);
        ShowWindow(hwnd, SW_SHOWNOACTIVATE);
        if (opaque) {
            // The grab goes in at once: UpdateWindow would first take the window's exposure (Wine), and a window
            // surface exposed before it holds the picture goes out black when another thread flushes it.
            HDC dc = GetDC(hwnd);
            bool frameShown = false;
            {
                // A borrowed frame is the capture window's once the caller stopped waiting.
                std::lock_guard lock(thread->mutex);
                if (!thread->abandoned) {
                    BitBlt(dc, 0, 0, picture.width, picture.height, picture.frame ? picture.frame->dc() : picture.dc,
                           0, 0, SRCCOPY);
                    frameShown = picture.frame != nullptr;
                }
                picture.frame.reset();
            }
            ReleaseDC(hwnd, dc);
            if (frameShown) {
                std::lock_guard lock(shieldMutex);
                shieldFrameShownAt = std::chrono::steady_clock::now();
            }
            ValidateRect(hwnd, nullptr);
        } else {
            UpdateWindow(hwnd);
        }
        SetWindowPos(hwnd, HWND_TOPMOST, vs.x, vs.y, vs.width, vs.height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
        SetTimer(hwnd, kShieldTimer, kShieldLifeMs, nullptr);
    }
    thread->mark(&ShieldThread::ready);
    if (hwnd) {
        {
            std::lock_guard lock(thread->mutex);
            if (thread->abandoned) DestroyWindow(hwnd);
        }
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    }
    thread->mark(&ShieldThread::closed);
}

}  // namespace

// ---- capture shield

HWND captureShieldWindow() {
    std::lock_guard lock(shieldMutex);
    return shield.window;
}

std::chrono::steady_clock::time_point captureShieldFrameShownAt() {
    std::lock_guard lock(shieldMutex);
    return shieldFrameShownAt;
}

namespace {

void startShieldThread(const std::shared_ptr<ShieldThread>& thread) {
    Rt::runDetached([thread] { runCaptureShield(thread, thread->rect); });
}

// Waits until the shield's thread got so far. A shield that came up after the caller went on would cover the capture
// window (an opaque one with the undimmed grab, one without the grab black where nothing composes windows): it does
// not come at all then.
bool waitOrAbandon(ShieldThread& thread, bool ShieldThread::*flag) {
    std::unique_lock lock(thread.mutex);
    if (thread.changed.wait_for(lock, captureShieldStartWait, [&] { return thread.*flag; })) return true;
    thread.abandoned = true;
    thread.screen = nullptr;  // the caller may drop or move the grab from now on
    thread.frame.reset();
    return false;
}

// The shield's thread goes without showing anything.
void letGo(const std::shared_ptr<ShieldThread>& thread) {
    if (!thread) return;
    std::lock_guard lock(thread->mutex);
    thread->abandoned = thread->handed = true;
    thread->changed.notify_all();
}

}  // namespace

void prepareCaptureShield() {
    if (!runGuard) return;
    ScreenRect vs = virtualScreenRect();
    letGo(std::exchange(preparedShield, nullptr));  // an earlier one that never got its grab
    if (vs.width < 1 || vs.height < 1) return;
    preparedShield = std::make_shared<ShieldThread>();
    preparedShield->rect = vs;
    startShieldThread(preparedShield);
}

void showCaptureShield(const ScreenPixels* screen, std::shared_ptr<Nimb::DibSection> dimmedFrame) {
    awaitCaptureShield();
    const ScreenRect vs = virtualScreenRect();
    bool wanted = runGuard && vs.width > 0 && vs.height > 0;  // only while the main loop runs
    if (wanted) {
        std::lock_guard lock(shieldMutex);
        if (shield.window) {
            shield.caught = shield.left = shield.released = false;
            wanted = false;
        }
    }
    // The prepared shield takes the grab when it still waits and covers the screen as it is; else it goes.
    std::shared_ptr<ShieldThread> thread;
    if (std::shared_ptr<ShieldThread> prepared = std::exchange(preparedShield, nullptr)) {
        std::lock_guard lock(prepared->mutex);
        const ScreenRect& r = prepared->rect;
        if (wanted && !prepared->abandoned && r.x == vs.x && r.y == vs.y && r.width == vs.width &&
            r.height == vs.height) {
            thread = prepared;
            thread->screen = screen;
            thread->frame = std::move(dimmedFrame);
        } else {
            prepared->abandoned = true;
        }
        prepared->handed = true;
        prepared->changed.notify_all();
    }
    if (!wanted) return;
    if (!thread) {
        thread = std::make_shared<ShieldThread>();
        thread->rect = vs;
        thread->screen = screen;
        thread->frame = std::move(dimmedFrame);
        thread->handed = true;
        startShieldThread(thread);
    }
    // The grab is read before the caller goes on; the capture window is made while the shield shows it.
    if (waitOrAbandon(*thread, &ShieldThread::started)) startingShield = thread;
}

void awaitCaptureShield() {
    if (std::shared_ptr<ShieldThread> thread = std::exchange(startingShield, nullptr))
        waitOrAbandon(*thread, &ShieldThread::ready);
}

void destroyCaptureShield() {
    awaitCaptureShield();
    HWND hwnd = nullptr;
    std::shared_ptr<ShieldThread> thread;
    {
        std::lock_guard lock(shieldMutex);
        shield.target = nullptr;
        hwnd = shield.window;
        thread = shield.thread;
        shield.window = nullptr;
    }
    if (!hwnd) return;
    PostMessageW(hwnd, kShieldCloseMessage, 0, 0);
    // Gone in a few milliseconds, unless the X11 driver waits for a window manager: then it goes on its own.
    if (thread) thread->waitFor(&ShieldThread::closed, std::chrono::milliseconds(100));
}

void replayShieldClick(HWND target) {
    CaptureShield taken;
    {
        std::lock_guard lock(shieldMutex);
        taken.caught = shield.caught;
        taken.left = shield.left;
        taken.released = shield.released;
        taken.pressPoint = shield.pressPoint;
        taken.latestPoint = shield.latestPoint;
        shield.caught = shield.left = shield.released = false;
    }
    if (taken.caught && taken.left && target && IsWindow(target)) {
        POINT press = taken.pressPoint, latest = taken.latestPoint;
        ScreenToClient(target, &press);
        ScreenToClient(target, &latest);
        PostMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(press.x, press.y));
        PostMessageW(target, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(latest.x, latest.y));
        if (taken.released) PostMessageW(target, WM_LBUTTONUP, 0, MAKELPARAM(latest.x, latest.y));
        else SetCapture(target);
    }
}

// ---- start

void WinCap::presetSelection(const RECT& rect, bool focused) {
    preset.rect = rect;
    preset.pending = true;
    preset.focused = focused;
}

void WinCap::init(int mode) {
    if (instance) {
        preset.pending = preset.focused = false;
        return;
    }
    std::wstring option;
    if (AppContext* app = AppContext::instance) {
        auto it = app->args.find(L"--enter");
        if (it != app->args.end()) {
            option = it->second;
            app->args.erase(it);
            if (option == L"demo" || option == L"canvas") {
                mode = DemoCanvas;
                option.clear();
            }
        }
    }
    Nimb::traceStart("capture: command");
    // The cursor as the user sees it over the window under the pointer.
    cursorSnapshot = CursorSnapshot{};
    POINT pos{};
    GetCursorPos(&pos);
    CURSORINFO info{sizeof info};
    if (GetCursorInfo(&info)) {
        cursorSnapshot.handle = info.hCursor;
        cursorSnapshot.position = info.ptScreenPos;
    }
    HWND under = WindowFromPoint(pos);
    DWORD pid = 0;
    if (under) GetWindowThreadProcessId(under, &pid);
    if (under && pid != GetCurrentProcessId() && (!cursorSnapshot.handle || cursorSnapshot.handle == GetCursor())) {
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE),
                            SMTO_BLOCK | SMTO_ABORTIFHUNG, 80, &ignored);
        CURSORINFO again{sizeof again};
        if (GetCursorInfo(&again) && again.hCursor) {
            cursorSnapshot.handle = again.hCursor;
            cursorSnapshot.position = again.ptScreenPos;
        }
        if (cursorSnapshot.handle == GetCursor())
            if (auto classCursor = reinterpret_cast<HCURSOR>(GetClassLongPtrW(under, GCLP_HCURSOR)))
                cursorSnapshot.handle = classCursor;
    }
    Nimb::traceStep("capture: cursor taken");
    AppContext* app = AppContext::instance;
    if (app && app->dispatcherQueue) {
        auto pixels = std::make_shared<ScreenPixels>();
        pixels->rect = virtualScreenRect();
        prepareCaptureShield();
        std::shared_ptr<Rt::DispatcherQueue> queue = app->dispatcherQueue;
        Rt::runDetached([pixels, mode, option, queue] {
            const ScreenRect& rect = pixels->rect;
            // The window's first frame is made here too, while the UI thread readies the graphics device: a bitmap
            // of the screen's size holding the grab under the dim.
            auto frame = std::make_shared<Nimb::DibSection>();
            if (mode != DemoCanvas) {
                const size_t bytes = size_t(pixelBufferBytes(rect.width, rect.height));
                if (bytes && frame->resize(rect.width, rect.height)) {
                    // The grab goes straight into the frame bitmap while the buffer for the grab's own copy is made
                    // (under Wine the first touch of a screen's worth of new memory takes about 30 ms).
                    auto* frameBytes = reinterpret_cast<uint8_t*>(frame->bits());
                    bool grabbed = false;
                    Rt::runInParts(2, [&](int part) {
                        if (part == 0) grabbed = grabScreenInto(rect.x, rect.y, rect.width, rect.height, frameBytes);
                        else pixels->bgra.resize(bytes);
                    });
                    Nimb::traceStep("capture: grabbed");
                    if (grabbed) {
                        prepareScreenImages(frameBytes, bytes, pixels->bgra.data(), frameBytes, nullptr);
                    } else {
                        pixels->bgra.clear();
                        frame.reset();
                    }
                } else {
                    frame.reset();
                    pixels->bgra = grabScreen(rect.x, rect.y, rect.width, rect.height);
                    Nimb::traceStep("capture: grabbed");
                }
                Nimb::traceStep("capture: dimmed");
            }
            queue->TryEnqueue([pixels, frame, mode, option] {
                Nimb::traceStep("capture: grab reached the UI thread");
                showCaptureShield(pixels->bgra.empty() ? nullptr : pixels.get(), frame);
                Nimb::traceStep("capture: shield started");
                initNow(mode, pixels, option, frame);
            });
        });
        // The chrome of the window needs the graphics device: made now, in parallel with the grab. (Made on a worker
        // while the window shows, the screen went black for a moment under Wine before the first frame.)
        annotContext();
        Nimb::traceStep("capture: graphics device ready");
        return;
    }
    showCaptureShield();
    initNow(mode, nullptr, option);
}

WinCap::WinCap()
    : recognition(std::make_unique<RecognitionSession>(*this)), magnifier(std::make_unique<Magnifier>(*this)) {
    OcrOverlayCache::instance().invalidate();  // what an earlier capture recognised is never shown again
    ScreenRect vs = virtualScreenRect();
    x = vs.x;
    y = vs.y;
    width = static_cast<float>(vs.width);
    height = static_cast<float>(vs.height);
    minWidth = minHeight = 0;
    title = L"Korvane 墨川";
    drawsOwnFrame = true;
    startOptions.foregroundApp = foregroundProcessName();
    mouseDownEvent.add([this](POINT p, bool right) { onButtonDown(p, right); });
    mouseMoveEvent.add([this](POINT p) { onMouseMoveRouted(p); });
    mouseUpEvent.add([this](POINT p, bool right) { onMouseUpRouted(p, right); });
    keyDownEvent.add([this](unsigned vk) { onKeyRouted(vk); });
    keyUpEvent.add([this](unsigned vk) {
        if (press.heldToggleKey == static_cast<int>(vk)) press.heldToggleKey = 0;
    });
    charEvent.add([this](unsigned ch) { onCharRouted(ch); });
    timerEvent.add([this](unsigned id) { onTimerRouted(id); });
    wheelEvent.add([this](POINT p, float delta) { onWheelRouted(p, delta); });
    destroyEvent.add([this] { onClosed(); });
    dpiEvent.add([this] { dpiChanged = true; });
    sizeEvent.add([this] { onResized(); });
}

void WinCap::initNow(int mode, std::shared_ptr<ScreenPixels> pixels, const std::wstring& option,
                     std::shared_ptr<Nimb::DibSection> dimmedFrame) {
    if (instance) return;
    auto* window = new WinCap();
    instance = window;
    setCurrent(window);
    window->startOptions.pendingOption = option;
    window->effects.showCursor =
        Setting::instance && Setting::instance->getToolDesignInt(L"show-cursor", L"enabled", 0) != 0;
    window->cutMask = std::make_unique<CutMask>(window);
    window->cutMask->onSelectionChanged = [window] { window->refreshPlacements(); };
    window->screenGrab.pixels = std::move(pixels);
    window->screenGrab.dimmedFrame = std::move(dimmedFrame);
    // Only the demo canvas lets the desktop show through; the capture covers the screen with the grab.
    if (mode != DemoCanvas) window->opaqueFrame = true;
    bool presetApplied = false;
    if (mode == DemoCanvas) {
        window->demo = std::make_unique<DemoCanvasMode>(*window);
        window->screenGrab.absent = true;
        window->stage = Selected;
        CutMask& mask = *window->cutMask;
        mask.selection = D2D1::RectF(0, 0, window->width, window->height);
        mask.fixed = true;
        mask.showDim = mask.showHandles = mask.showBorder = false;
    } else if (mode == Capture) {
        if (preset.pending) {
            bool focused = preset.focused;
            preset.pending = preset.focused = false;
            auto clampX = [&](LONG v) { return std::clamp(static_cast<float>(v - window->x), 0.0f, window->width); };
            auto clampY = [&](LONG v) { return std::clamp(static_cast<float>(v - window->y), 0.0f, window->height); };
            D2D1_RECT_F r = D2D1::RectF(clampX(preset.rect.left), clampY(preset.rect.top), clampX(preset.rect.right),
                                        clampY(preset.rect.bottom));
            if (r.right > r.left && r.bottom > r.top) {
                window->cutMask->selection = r;
                window->stage = Selected;
                window->startOptions.focusedWindowSelection = focused;
                presetApplied = true;
            }
        }
        window->trail = std::make_unique<WindowTrail>(*window);
    }
    Nimb::traceStep("capture: window object made");
    window->create(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, WS_POPUP);
    Nimb::traceStep("capture: window made");
    if (!window->hwnd) {
        // No window: nothing is shown, and the next capture may start again.
        instance = nullptr;
        setCurrent(nullptr);
        delete window;
        destroyCaptureShield();
        return;
    }
    if (mode == DemoCanvas) {
        window->repaint();
        window->setTimer(kFrameTickMs, LensEffect);
        if (!window->toolCap) {
            window->toolbarMoved = false;
            window->toolCap = std::make_unique<ToolCap>(window);
            window->toolCap->enterDemoMode();
            window->toolCap->create(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, WS_POPUP);
            if (window->toolCap->hwnd)
                SetWindowLongPtrW(window->toolCap->hwnd, GWLP_HWNDPARENT, LONG_PTR(window->hwnd));
        }
        window->placeToolbar();
        int tool = Setting::instance ? Setting::instance->getFeatureInt(L"demoDefaultTool", 0) : 0;
        if (tool == 0 || tool == 1) {
            window->selectDemoDefaultTool(tool == 0);
            if (window->toolSub) window->toolSub->closeRow();
        }
        syncGlobalCommandKeys(4, false);
    } else if (mode == Record) {
        window->startOptions.recordOnSelect = true;
        window->cutMask->confineToMonitor = true;
        window->cutMask->monitors = listMonitors();
    } else if (presetApplied) {
        window->cutMask->relayout();
        window->refreshPlacements();
        window->repaint();
        window->showToolCap();
        window->recognition->scheduleCodeScan(true);
    }
}

// ---- window creation

void WinCap::onCreated() {
    SetWindowSubclass(hwnd, Nimb::guardedSubclassProc<imeKeySubclassProc>, kImeSubclassId, 0);
    SetWindowSubclass(hwnd, Nimb::guardedSubclassProc<toolStackingSubclassProc>, kStackingSubclassId, 0);
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    // The grab counts only when it covers the window exactly: the virtual screen may have changed since.
    const bool grabFits = screenGrab.pixels && screenGrab.pixels->rect.x == x && screenGrab.pixels->rect.y == y &&
                          screenGrab.pixels->rect.width == w && screenGrab.pixels->rect.height == h &&
                          screenGrab.pixels->bgra.size() == size_t(w) * size_t(h) * 4;
    if (!grabFits) {
        screenGrab.pixels.reset();
        screenGrab.dimmedFrame.reset();
        if (!screenGrab.absent) {
            std::vector<uint8_t> grabbed = grabScreen(x, y, w, h);
            if (!grabbed.empty())
                screenGrab.pixels = std::make_shared<ScreenPixels>(ScreenPixels{{x, y, w, h}, std::move(grabbed)});
        }
    }
    Nimb::traceStep("capture: window created");
    if (trail) trail->join();
    Nimb::traceStep("capture: trail joined");
    // The shield has shown the frame (or given up) before the window takes it over.
    awaitCaptureShield();
    Nimb::traceStep("capture: shield shown");
    if (screenGrab.pixels && screenGrab.pixels->bgra.size() == static_cast<size_t>(w) * h * 4) {
        // The grab stays on the CPU (its dimmed copy follows the first frame). The worker's frame bitmap holds
        // the grab under the dim: the first frame is shown from it as it is.
        screenGrab.image = std::move(screenGrab.pixels->bgra);
        shownFrame.dimmedAhead = screenGrab.dimmedFrame && adoptOwnFrame(*screenGrab.dimmedFrame);
    }
    screenGrab.pixels.reset();
    screenGrab.dimmedFrame.reset();
    takeCursorImage();
    Nimb::traceStep("capture: cursor image taken");
    canvasNode = root->add<Nimb::Canvas>();
    canvasNode->setSizePercent(100, 100);
    POINT cursor{};
    if (GetCursorPos(&cursor)) {
        cursor.x -= x;
        cursor.y -= y;
        magnifier->placeAt(cursor, cursor);
    }
    // Keys reach the window from the moment it can be seen: Esc, and the rest once it is in front.
    registerEscHotkey(hwnd);
    Nimb::traceStep("capture: showing");
    ShowWindow(hwnd, SW_SHOW);
    forceForeground();
    Nimb::traceStep("capture: shown");
    // The first frame now, before anything else can queue up in front of it: the screen from the CPU alone. It is
    // drawn directly: UpdateWindow would first take the window's exposure (Wine), and a window surface exposed
    // before it holds the frame goes out black to the screen when another thread flushes it.
    drawFrame();
    shownFrame.firstAt = std::chrono::steady_clock::now();
    Nimb::traceStep("capture: first frame");
    ensureDimmedImage();
    // Then what Direct2D draws: the base bitmap, the brushes, and the frame with its chrome.
    if (!screenGrab.image.empty()) {
        Microsoft::WRL::ComPtr<ID2D1Bitmap1> bitmap;
        createBitmapFromBgra(w, h, screenGrab.image, &bitmap);
        baseImage = bitmap;
    }
    magnifier->createBrushes(annotContext());
    render();
    present();
    Nimb::traceStep("capture: chrome frame");
    forceForeground();
    Nimb::traceStep("capture: in front");
    setImeEnabled(hwnd, false);
    std::lock_guard lock(shieldMutex);
    if (shield.window) {
        bool buttonDown = GetAsyncKeyState(VK_LBUTTON) < 0 || GetAsyncKeyState(VK_RBUTTON) < 0 ||
                          GetAsyncKeyState(VK_MBUTTON) < 0;
        if (!shield.caught && buttonDown) shield.target = hwnd;
        else PostMessageW(shield.window, kShieldReplayMessage, reinterpret_cast<WPARAM>(hwnd), 0);
    }
}

void WinCap::takeCursorImage() {
    effects.cursorValid = false;
    effectBrushes.cursor.Reset();
    effects.cursorPixels.clear();
    effects.cursorWidth = effects.cursorHeight = 0;
    HCURSOR handle = cursorSnapshot.handle;
    POINT snapshotPos = cursorSnapshot.position;
    cursorSnapshot = CursorSnapshot{};
    CURSORINFO current{sizeof current};
    bool haveCurrent = GetCursorInfo(&current) != 0;
    if (!handle) handle = haveCurrent ? current.hCursor : GetCursor();
    ICONINFO icon{};
    bool haveIcon = handle && GetIconInfo(handle, &icon);
    if (!haveIcon && haveCurrent && current.hCursor && current.hCursor != handle) {
        handle = current.hCursor;
        haveIcon = GetIconInfo(handle, &icon);
    }
    if (!haveIcon) return;
    press.cursorScreenPos = haveCurrent ? current.ptScreenPos : snapshotPos;
    int w = 0, h = 0;
    std::vector<uint8_t> marks;
    HDC screen = GetDC(nullptr);
    if (cursorBitmapSize(icon, &w, &h) && w > 0 && h > 0) {
        std::vector<uint8_t> pixels;
        if (cursorBitmapPixels(screen, icon, w, h, pixels, &marks) &&
            pixels.size() == static_cast<size_t>(w) * h * 4) {
            effects.cursorPixels = std::move(pixels);
            effects.cursorValid = true;
        }
    }
    if (effects.cursorValid && marks.size() == static_cast<size_t>(w) * h && !screenGrab.image.empty()) {
        // Pixels that invert the screen take the inverted screen pixel under them.
        int left = press.cursorScreenPos.x - static_cast<int>(icon.xHotspot) - x;
        int top = press.cursorScreenPos.y - static_cast<int>(icon.yHotspot) - y;
        int x0 = std::max(0, left), y0 = std::max(0, top);
        int x1 = std::min(static_cast<int>(width), left + w), y1 = std::min(static_cast<int>(height), top + h);
        const int stride = static_cast<int>(width) * 4;
        for (int yy = y0; yy < y1; ++yy)
            for (int xx = x0; xx < x1; ++xx) {
                size_t i = static_cast<size_t>(yy - top) * w + (xx - left);
                if (!marks[i]) continue;
                const uint8_t* s = &screenGrab.image[static_cast<size_t>(yy) * stride + static_cast<size_t>(xx) * 4];
                uint8_t* d = &effects.cursorPixels[i * 4];
                d[0] = 255 - s[0];
                d[1] = 255 - s[1];
                d[2] = 255 - s[2];
                d[3] = 255;
            }
    }
    if (!effects.cursorValid) {
        // Drawn by the system into a black DIB: what is not black is the cursor.
        BITMAP bm{};
        HBITMAP shape = icon.hbmColor ? icon.hbmColor : icon.hbmMask;
        if (GetObjectW(shape, sizeof bm, &bm)) {
            w = bm.bmWidth;
            h = icon.hbmColor ? bm.bmHeight : bm.bmHeight / 2;
        }
        if (w > 0 && h > 0) {
            BITMAPINFO bi = Nimb::topDownBitmapInfo(w, h);
            void* bits = nullptr;
            HDC memory = CreateCompatibleDC(screen);
            HBITMAP dib = CreateDIBSection(memory, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
            if (dib && bits) {
                memset(bits, 0, static_cast<size_t>(w) * h * 4);
                HGDIOBJ old = SelectObject(memory, dib);
                DrawIconEx(memory, 0, 0, handle, w, h, 0, nullptr, DI_NORMAL);
                GdiFlush();
                SelectObject(memory, old);
                effects.cursorPixels.assign(static_cast<uint8_t*>(bits), static_cast<uint8_t*>(bits) + size_t(w) * h * 4);
                bool any = false;
                for (size_t i = 0; i < effects.cursorPixels.size(); i += 4) {
                    bool lit = effects.cursorPixels[i] || effects.cursorPixels[i + 1] || effects.cursorPixels[i + 2];
                    effects.cursorPixels[i + 3] = lit ? 255 : 0;
                    any = any || lit;
                }
                effects.cursorValid = any;
            }
            if (dib) DeleteObject(dib);
            DeleteDC(memory);
        }
    }
    ReleaseDC(nullptr, screen);
    if (effects.cursorValid) {
        effects.cursorWidth = w;
        effects.cursorHeight = h;
        effects.cursorHotspotX = static_cast<int>(icon.xHotspot);
        effects.cursorHotspotY = static_cast<int>(icon.yHotspot);
    } else {
        effects.cursorPixels.clear();
    }
    if (icon.hbmColor) DeleteObject(icon.hbmColor);
    if (icon.hbmMask) DeleteObject(icon.hbmMask);
}

void WinCap::forceForeground() {
    if (!hwnd) return;
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    if (!SetForegroundWindow(hwnd)) {
        SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        SetForegroundWindow(hwnd);
    }
    if (GetForegroundWindow() != hwnd) {
        HWND front = GetForegroundWindow();
        DWORD frontThread = front ? GetWindowThreadProcessId(front, nullptr) : 0;
        DWORD own = GetCurrentThreadId();
        if (frontThread && frontThread != own && AttachThreadInput(own, frontThread, TRUE)) {
            SetForegroundWindow(hwnd);
            AttachThreadInput(own, frontThread, FALSE);
        }
    }
    SetFocus(hwnd);
}

// ---- closing

void WinCap::onClosed() {
    if (closing) return;
    closing = true;
    setImeEnabled(hwnd, true);
    leaveTrail();
    RemoveWindowSubclass(hwnd, Nimb::guardedSubclassProc<imeKeySubclassProc>, kImeSubclassId);
    RemoveWindowSubclass(hwnd, Nimb::guardedSubclassProc<toolStackingSubclassProc>, kStackingSubclassId);
    press.rightPending = false;
    releaseEscHotkey(hwnd);
    for (CaptureTimer timer : {RecordingOverlay, LensEffect, DemoRecordingClock, CodeScanStart})
        KillTimer(hwnd, windowTimerId(timer));
    setLensWheelHook(false);
    syncRecordingDrawHook(nullptr);
    effects.lensOverride = -1;
    effects.lensZoom = 1.5f;
    MagLensHost& lens = MagLensHost::instance();
    lens.zoom = 1.5f;
    lens.active = false;
    if (effects.cursorHidden) {
        ShowCursor(TRUE);
        effects.cursorHidden = false;
    }
    if (capVideo) {
        if (capVideo->mp4) capVideo->mp4->hideCursor = false;
        if (capVideo->animated) capVideo->animated->hideCursor = false;
    }
    if (demo) demo->demoRecording = demo->demoRecordingPaused = false;
    annotating = false;
    selectionChrome.reset();
    unloadOfflineTranslator();
    releasePpOcrRuntime();
    syncGlobalCommandKeys(0, false);
    removeInputDisplayHooks();
    if (capVideo) {
        capVideo->discard();
        if (capVideo->bar && capVideo->bar->hwnd) DestroyWindow(capVideo->bar->hwnd);
    }
    // The scrolling capture stops here, but its engine and bar live on until this object goes: a press on the bar
    // (save, check) closes this window from within the bar's own handlers, which run on once the window is gone.
    if (longCapture) {
        for (UINT timer : {0x8012u, 0x8013u, 0x8014u}) KillTimer(hwnd, timer);
        longCapture->shutdown();
        if (ToolLong* bar = longCapture->bar; bar && bar->hwnd) {
            if (IsWindow(bar->hwnd)) DestroyWindow(bar->hwnd);
            bar->hwnd = nullptr;
        }
    }
    closeCodeResult();
    if (toolCap) toolCap->hide();
    if (toolSub) toolSub->hideAll();
    recognition->ocrPanel.reset();
    closedWindows.push_back(this);
    AppContext* app = AppContext::instance;
    if (app && app->dispatcherQueue && app->dispatcherQueue->TryEnqueue([this] { finishClosedWindow(this); })) return;
    // Without the queue a thread timer runs the same step once this message is handled.
    orphanedWindow = this;
    SetTimer(nullptr, 0, 0, finishOrphanedWindow);
}

WinCap::~WinCap() {
    // Deleted with its window still open (shutdown, tests): the close sequence runs first.
    if (hwnd && IsWindow(hwnd)) DestroyWindow(hwnd);
    std::erase(closedWindows, this);
    if (orphanedWindow == this) orphanedWindow = nullptr;
    chipTips.tip.reset();
    magnifier->releaseDeviceObjects();
    screenGrab.pixels.reset();
    effects.clickMarks.clear();
    keystrokes.texts.clear();
    effectBrushes.cursor.Reset();
    effects.cursorPixels.clear();
    demo.reset();
    selectionChrome.reset();
    recognition->codePopup.reset();
    recognition->ocrPanel.reset();
    capVideo.reset();
    longCapture.reset();
    cutMask.reset();
    if (instance == this) {
        instance = nullptr;
        setCurrent(nullptr);
    }
}

bool layeredWindowsComposed() {
    BOOL on = FALSE;
    return SUCCEEDED(DwmIsCompositionEnabled(&on)) && on;
}
