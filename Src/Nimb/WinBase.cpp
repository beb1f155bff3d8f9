#include "Nimb/WinBase.h"

#include <dwmapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "Nimb/CallbackGuard.h"
#include "Nimb/CpuDrawing.h"
#include "Nimb/Host.h"
#include "Nimb/Dib.h"
#include "Nimb/FrameTrace.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Node.h"
#include "Nimb/VisualAnimation.h"

#ifndef DWMWA_WINDOW_CORNER_PREFERENCE
#define DWMWA_WINDOW_CORNER_PREFERENCE 33
#endif

namespace Nimb {

namespace {

const wchar_t* const kClassName = L"Nimb";
std::once_flag classOnce;
std::once_flag iconOnce;
HICON largeIcon = nullptr, smallIcon = nullptr;

void registerClass() {
    std::call_once(classOnce, [] {
        WNDCLASSEXW wc{sizeof wc};
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = Nimb::guardedWndProc<WinBase::windowProc>;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(1));
        wc.hIconSm = wc.hIcon;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = kClassName;
        RegisterClassExW(&wc);
    });
}

void loadIcons() {
    std::call_once(iconOnce, [] {
        HINSTANCE module = GetModuleHandleW(nullptr);
        largeIcon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                                  GetSystemMetrics(SM_CYICON), 0));
        smallIcon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                  GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    });
}

// The window timer that asks for the next frame of running animations.
constexpr UINT_PTR kAnimationTimer = 0x7FF0;

POINT pointOf(LPARAM lParam) { return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

void unite(RECT& into, const RECT& r) { UnionRect(&into, &into, &r); }

bool hasCaption(DWORD style) { return (style & WS_CAPTION) == WS_CAPTION; }

}  // namespace

WinBase::WinBase() {
    compositor = Compositor::create();
    if (auto* list = host().openWindows ? host().openWindows() : nullptr) list->push_back(this);
    scale = GetDpiForSystem() / 96.0f;
}

WinBase::~WinBase() {
    if (hwnd && IsWindow(hwnd)) {
        // The owner did not destroy the window: detach it first, so no message reaches a half-destroyed object.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        DestroyWindow(hwnd);
    }
    target.reset();
    root.reset();
    graphicsDevice.reset();
    if (auto* list = host().openWindows ? host().openWindows() : nullptr)
        list->erase(std::remove(list->begin(), list->end(), this), list->end());
}

void WinBase::create(DWORD exStyle, DWORD style) {
    registerClass();
    // Without a caption the window shows its frame with per-pixel alpha, so whatever the tree leaves
    // transparent stays transparent on the desktop; an opaque window does without.
    if (!hasCaption(style) && !opaqueFrame) exStyle |= WS_EX_LAYERED;
    layered = (exStyle & WS_EX_LAYERED) != 0;
    hwnd = CreateWindowExW(exStyle, kClassName, title.c_str(), style, x, y, int(width), int(height), nullptr,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!hwnd) return;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // Tool windows too: under Wine a pin without its icon reaches the screen 600-700 ms late (its first frame waits).
    loadIcons();
    SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(largeIcon));
    SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon));
    target = compositor->createDesktopWindowTarget(hwnd);
    root = std::make_unique<Node>(this);
    target->setRoot(root->visual);
    onCreated();
    // A window that painted its first frame in onCreated is laid out already.
    if (layoutDirty) render();
}

void WinBase::render() {
    if (!root) return;
    YGNodeRef node = root->yogaNode;
    auto points = [](float v) { return std::isfinite(v) ? v : YGUndefined; };
    YGNodeStyleSetWidth(node, points(width));
    YGNodeStyleSetHeight(node, points(height));
    YGNodeCalculateLayout(node, width, height, YGDirectionLTR);
    root->applyLayout();
}

LRESULT WinBase::hitTest(POINT) { return HTCLIENT; }

void WinBase::onGetMinMaxInfo(MINMAXINFO* info) {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    info->ptMaxSize = POINT{work.right - work.left, work.bottom - work.top};
    info->ptMaxPosition = POINT{work.left, work.top};
    info->ptMinTrackSize = POINT{int(minWidth), int(minHeight)};
}

LRESULT WinBase::onSetCursor() {
    bool handled = false;
    setCursorEvent.invoke(&handled);
    if (!handled) SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    return TRUE;
}

void WinBase::requestLayout() {
    layoutDirty = true;
    if (hwnd) InvalidateRect(hwnd, nullptr, FALSE);
}

void WinBase::setSize(float w, float h) {
    width = w * scale;
    height = h * scale;
    if (hwnd)
        SetWindowPos(hwnd, nullptr, 0, 0, int(width), int(height),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
}

void WinBase::setPosition(int px, int py) {
    x = px;
    y = py;
    if (hwnd) SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
}

void WinBase::setBounds(int px, int py, float w, float h) {
    x = px;
    y = py;
    width = w * scale;
    height = h * scale;
    if (hwnd)
        SetWindowPos(hwnd, nullptr, x, y, int(width), int(height), SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
}

void WinBase::centerInWorkArea() {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    setPosition(work.left + int((work.right - work.left - width) * 0.5f),
                work.top + int((work.bottom - work.top - height) * 0.5f));
}

void WinBase::setTitle(const std::wstring& text) {
    title = text;
    if (hwnd) SetWindowTextW(hwnd, title.c_str());
}

void WinBase::setTimer(unsigned elapseMs, unsigned id) {
    if (hwnd) SetTimer(hwnd, id + 0x8000, elapseMs, nullptr);
}

void WinBase::disableTransitions() {
    BOOL on = TRUE;
    DwmSetWindowAttribute(hwnd, DWMWA_TRANSITIONS_FORCEDISABLED, &on, sizeof on);
}

void WinBase::setSquareCorners() {
    int preference = 1;  // DWMWCP_DONOTROUND
    DwmSetWindowAttribute(hwnd, DWMWA_WINDOW_CORNER_PREFERENCE, &preference, sizeof preference);
}

void WinBase::enableShadow() {
    if (!hwnd || hasCaption(DWORD(GetWindowLongPtrW(hwnd, GWL_STYLE)))) return;
    MARGINS margins{1, 1, 1, 1};
    DwmExtendFrameIntoClientArea(hwnd, &margins);
    int policy = 2;
    DwmSetWindowAttribute(hwnd, DWMWA_NCRENDERING_POLICY, &policy, sizeof policy);
    DwmSetWindowAttribute(hwnd, DWMWA_ALLOW_NCPAINT, &policy, sizeof policy);
}

std::wstring WinBase::pickOpenFile(const COMDLG_FILTERSPEC* specs, UINT count) {
    ComPtr<IFileOpenDialog> dialog;
    ComPtr<IShellItem> item;
    PWSTR path = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&dialog))) ||
        FAILED(dialog->SetFileTypes(count, specs)) || FAILED(dialog->Show(hwnd)) ||
        FAILED(dialog->GetResult(&item)) || FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)))
        return {};
    std::wstring out = path ? path : L"";
    CoTaskMemFree(path);
    return out;
}

SurfaceDevice* WinBase::ensureGraphicsDevice() {
    if (graphicsDevice && deviceGeneration_ != GraphicsDevice::generation()) recreateGraphics();
    if (!graphicsDevice) {
        auto* device = GraphicsDevice::instance();
        deviceGeneration_ = GraphicsDevice::generation();
        if (device->d2dDevice) graphicsDevice = compositor->createGraphicsDevice(device->d2dDevice);
    }
    return graphicsDevice.get();
}

void WinBase::recreateGraphics() {
    graphicsDevice.reset();
    auto each = [](Node* node, auto&& self, auto&& visit) -> void {
        visit(node);
        for (auto& child : node->children) self(child.get(), self, visit);
    };
    if (root) each(root.get(), each, [](Node* n) { n->releaseDeviceResources(); });
    if (!ensureGraphicsDevice()) return;
    render();
    // The nodes draw their own content again with the next paint (a render may change the tree).
    if (root) each(root.get(), each, [](Node* n) { n->requestRedraw(); });
}

std::shared_ptr<DrawingSurface> WinBase::createDrawingSurface(float w, float h) {
    auto* device = ensureGraphicsDevice();
    return device ? device->createDrawingSurface(Vec2{w, h}) : nullptr;
}

bool WinBase::isBlockedByModal(Node* node, POINT p) const {
    if (!modalNode || !node) return false;
    if (p.x < modalRect.left || p.x >= modalRect.right || p.y < modalRect.top || p.y >= modalRect.bottom)
        return false;
    for (Node* n = node; n; n = n->parent)
        if (n == modalNode) return false;
    return true;
}

void WinBase::handleMouseMove(POINT p) {
    if (!trackingMouse) {
        trackingMouse = true;
        TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, hwnd, 0};
        TrackMouseEvent(&tme);
    }
    mouseMoveEvent.invoke(p);
}

uint32_t* WinBase::ownFrameBits() {
    if (!drawsOwnFrame) return nullptr;
    const int w = int(width), h = int(height);
    if (ownFrame_.bits() && ownFrame_.width() == w && ownFrame_.height() == h) return ownFrame_.bits();
    if (!ownFrame_.resize(w, h)) return nullptr;
    ownFrameDirty_ = RECT{0, 0, w, h};
    return ownFrame_.bits();
}

bool WinBase::adoptOwnFrame(DibSection& frame) {
    const int w = int(width), h = int(height);
    if (!drawsOwnFrame || !frame.bits() || frame.width() != w || frame.height() != h) return false;
    ownFrame_.swap(frame);
    frame.release();
    ownFrameDirty_ = RECT{0, 0, w, h};
    return true;
}

void WinBase::addOwnFrameDirty(const RECT& rect) { unite(ownFrameDirty_, rect); }

void WinBase::showFrame(HDC source, int w, int h, const RECT& area) {
    if (layered) {
        // Only the area goes out; the system keeps the rest of what the window shows.
        POINT src{0, 0};
        SIZE size{w, h};
        BLENDFUNCTION blend{AC_SRC_OVER, 0, BYTE(std::lround(frameOpacity_ * 255)), AC_SRC_ALPHA};
        UPDATELAYEREDWINDOWINFO info{sizeof info};
        info.hdcSrc = source;
        info.pptSrc = &src;
        info.psize = &size;
        info.pblend = &blend;
        info.dwFlags = ULW_ALPHA;
        info.prcDirty = &area;
        if (!UpdateLayeredWindowIndirect(hwnd, &info))
            UpdateLayeredWindow(hwnd, nullptr, nullptr, &size, source, &src, 0, &blend, ULW_ALPHA);
    } else {
        HDC dc = GetDC(hwnd);
        BitBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, source, area.left, area.top,
               SRCCOPY);
        ReleaseDC(hwnd, dc);
    }
    traceStep("window: frame shown");
    presentedEvent.invoke(area);
}

void WinBase::presentOwnFrame() {
    // The window wrote its frame itself: only what it changed goes out. (Its own requests for a paint
    // invalidate the whole window; what the system shows is kept by the system, by DWM or Wine's surfaces.)
    compositor->beginFrame();
    compositor->endFrame();
    exposed_ = RECT{};
    uint32_t* bits = ownFrame_.bits();
    if (!bits) return;
    const int w = ownFrame_.width(), h = ownFrame_.height();
    const RECT all{0, 0, w, h};
    RECT dirty{};
    IntersectRect(&dirty, &ownFrameDirty_, &all);
    ownFrameDirty_ = RECT{};
    if (IsRectEmpty(&dirty)) return;
    if (layered)
        // Fully transparent pixels keep alpha 1, so the window still receives the mouse there.
        for (LONG row = dirty.top; row < dirty.bottom; ++row)
            for (uint32_t *p = bits + size_t(row) * w + dirty.left, *end = p + (dirty.right - dirty.left); p < end; ++p)
                if (!*p) *p = 0x01000000u;
    showFrame(ownFrame_.dc(), w, h, dirty);
}

void WinBase::setFrameOpacity(float opacity) {
    opacity = std::clamp(opacity, 0.0f, 1.0f);
    if (!layered) {
        if (root) root->visual->setOpacity(opacity);
        frameOpacity_ = opacity;
        return;
    }
    if (opacity == frameOpacity_) return;
    frameOpacity_ = opacity;
    frameOpacityDue_ = true;
    if (opacity > 0 && hwnd && IsWindowVisible(hwnd)) drawFrame();
}

void WinBase::showWithFirstFrame(int showCommand) {
    requestLayout();
    drawFrame();
    if (hwnd) ShowWindow(hwnd, showCommand);
}

void WinBase::drawFrame() {
    // Changes made while this frame is drawn are part of it: they ask for no further paint.
    traceStep("window: frame begins");
    compositor->beginFrame();
    if (layoutDirty) {
        layoutDirty = false;
        for (Node* n : redrawQueue) n->queued = false;
        redrawQueue.clear();
        render();
    } else if (!redrawQueue.empty()) {
        redrawing_.swap(redrawQueue);
        redrawQueue.clear();
        for (size_t i = 0; i < redrawing_.size(); ++i) {
            Node* n = redrawing_[i];
            if (!n) continue;  // destroyed by an earlier redraw
            n->queued = false;
            if (n->needsRedraw) n->render();
        }
        redrawing_.clear();
    }
    present();
    compositor->abortFrame();  // a frame that present did not take stays due
}

void WinBase::present() {
    if (!hwnd || !target) return;
    if (drawsOwnFrame) return presentOwnFrame();
    RECT exposed{};
    std::swap(exposed, exposed_);
    RECT window{}, client{};
    GetWindowRect(hwnd, &window);
    GetClientRect(hwnd, &client);
    // A layered window shows its whole window rectangle; the tree is drawn at the client area's place in it.
    POINT origin{0, 0};
    int w = client.right, h = client.bottom;
    if (layered) {
        ClientToScreen(hwnd, &origin);
        origin.x -= window.left;
        origin.y -= window.top;
        w = window.right - window.left;
        h = window.bottom - window.top;
    }
    if (w <= 0 || h <= 0) return;
    // Fully transparent pixels keep alpha 1 so that the window receives the mouse there, unless it lets every
    // click through anyway.
    const bool alphaFloor = layered && !(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TRANSPARENT);
    compositor->beginFrame();
    const bool animating = target->root() && advanceAnimations(*target->root(), GetTickCount64());
    RECT area{};
    if (compositor->dirty() || target->frameWidth() != w || target->frameHeight() != h) {
        // A window drawn on the CPU needs the device only for what that cannot draw.
        traceStep("window: render begins");
        bool drawn = drawsOnCpu(this) && target->renderFrame(nullptr, w, h, origin, alphaFloor, area);
        traceStep("window: rendered");
        SurfaceDevice* device = nullptr;
        if (!drawn) {
            device = ensureGraphicsDevice();
            drawn = device && target->renderFrame(device->device(), w, h, origin, alphaFloor, area);
        }
        if (!drawn && device && GraphicsDevice::reportDeviceLoss(target->lastError())) {
            // The device is gone: everything is made again on a new one, and the frame drawn once more.
            device = ensureGraphicsDevice();
            drawn = device && target->renderFrame(device->device(), w, h, origin, alphaFloor, area);
        }
        if (!drawn) {
            compositor->abortFrame();
            return;
        }
    }
    compositor->endFrame();
    // Running animations draw their next frame a moment later.
    if (animating) SetTimer(hwnd, kAnimationTimer, 15, nullptr);
    // A layered window keeps what it shows (only a frame drawn before it showed goes out again); another gets
    // back what the system lost as well.
    unite(area, exposed);
    const RECT frame{0, 0, w, h};
    if (layered && frameOpacityDue_) area = frame;
    IntersectRect(&area, &area, &frame);
    if (layered && frameOpacity_ <= 0) {
        // Nothing shows at opacity 0: the frame goes out when it becomes visible.
        exposed_ = area;
        return;
    }
    frameOpacityDue_ = false;
    if (!IsRectEmpty(&area)) showFrame(target->frameDC(), w, h, area);
}

uint32_t WinBase::framePixel(int px, int py) const {
    if (drawsOwnFrame) return ownFrame_.pixel(px, py);
    if (!target) return 0;
    if (layered && hwnd) {
        RECT window{};
        GetWindowRect(hwnd, &window);
        POINT origin{0, 0};
        ClientToScreen(hwnd, &origin);
        px += origin.x - window.left;
        py += origin.y - window.top;
    }
    return target->pixel(px, py);
}

LRESULT CALLBACK WinBase::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<WinBase*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
    return self->handleMessage(msg, wParam, lParam);
}

void WinBase::onSize(WPARAM wParam, LPARAM lParam) {
    if (wParam == SIZE_MINIMIZED) {
        handleMouseMove(kFarAway);
        minimizeEvent.invoke();
        return;
    }
    if (wParam == SIZE_MAXIMIZED) {
        maximized = true;
        maximizeEvent.invoke();
    } else if (wParam == SIZE_RESTORED && maximized) {
        maximized = false;
        restoreEvent.invoke();
        mouseMoveEvent.invoke(kFarAway);
    }
    width = float(GET_X_LPARAM(lParam));
    height = float(GET_Y_LPARAM(lParam));
    if (width > 0 && height > 0) {
        // A hidden window is laid out with the frame it shows with.
        if (IsWindowVisible(hwnd)) render();
        else layoutDirty = true;
        sizeEvent.invoke();
    }
}

LRESULT WinBase::handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (auto result = onWindowMessage(msg, wParam, lParam)) return *result;
    if (auto result = onPointerMessage(msg, wParam, lParam)) return *result;
    onKeyboardMessage(msg, wParam, lParam);
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Painting, placement, size, DPI, timers and destruction. Empty when the default handling is to follow.
std::optional<LRESULT> WinBase::onWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            traceStep("window: paint asked");
            BeginPaint(hwnd, &ps);
            EndPaint(hwnd, &ps);
            if (!layered && !IsRectEmpty(&ps.rcPaint)) unite(exposed_, ps.rcPaint);
            drawFrame();
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;
        case WM_SHOWWINDOW:
            if (wParam) return 1;
            break;
        case WM_WINDOWPOSCHANGED:
            // A layered window gets no paint when it shows, and what it asked for while hidden was dropped: its
            // frame is asked for now (Wine maps such a window only with its first frame).
            if (layered && (reinterpret_cast<const WINDOWPOS*>(lParam)->flags & SWP_SHOWWINDOW)) {
                // A frame drawn while hidden goes out again whole.
                unite(exposed_, RECT{0, 0, target ? target->frameWidth() : 0, target ? target->frameHeight() : 0});
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            break;
        case WM_TIMER:
            if (wParam == kAnimationTimer) {
                KillTimer(hwnd, kAnimationTimer);
                compositor->invalidate();
                return 0;
            }
            timerEvent.invoke(unsigned(wParam - 0x8000));
            break;
        case WM_GETMINMAXINFO:
            onGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam));
            break;
        case WM_MOVE:
            x = GET_X_LPARAM(lParam);
            y = GET_Y_LPARAM(lParam);
            moveEvent.invoke();
            break;
        case WM_DESTROY:
            destroyEvent.invoke();
            break;
        case WM_SIZE:
            onSize(wParam, lParam);
            return 0;
        case WM_DPICHANGED: {
            scale = HIWORD(wParam) / 96.0f;
            if (root) root->rescale();
            dpiEvent.invoke();
            if (!onDpiChanged()) {
                auto* r = reinterpret_cast<RECT*>(lParam);
                SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                             SWP_NOZORDER | SWP_NOACTIVATE);
            }
            break;
        }
        default:
            break;
    }
    return std::nullopt;
}

// Cursor, hit testing, activation by click, buttons, wheel, leaving and capture.
std::optional<LRESULT> WinBase::onPointerMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_SETCURSOR:
            if (LOWORD(lParam) == HTCLIENT) return onSetCursor();
            break;
        case WM_MOUSEACTIVATE:
            if (GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_NOACTIVATE) return MA_NOACTIVATE;
            break;
        case WM_NCHITTEST: {
            if (hasCaption(DWORD(GetWindowLongPtrW(hwnd, GWL_STYLE)))) {
                LRESULT def = DefWindowProcW(hwnd, msg, wParam, lParam);
                if (def != HTCLIENT) return def;
            }
            return hitTest(pointOf(lParam));
        }
        case WM_MOUSEMOVE:
            mouseKeys = wParam;
            handleMouseMove(pointOf(lParam));
            break;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
            mouseKeys = wParam;
            mouseDownEvent.invoke(pointOf(lParam), msg == WM_RBUTTONDOWN);
            return 0;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
            mouseKeys = wParam;
            mouseUpEvent.invoke(pointOf(lParam), msg == WM_RBUTTONUP);
            return 0;
        case WM_MBUTTONDOWN:
            middleDownEvent.invoke(pointOf(lParam));
            return 0;
        case WM_MBUTTONUP:
            middleUpEvent.invoke(pointOf(lParam));
            return 0;
        case WM_MOUSEWHEEL: {
            POINT p = pointOf(lParam);
            ScreenToClient(hwnd, &p);
            float delta = float(GET_WHEEL_DELTA_WPARAM(wParam)) / 120.0f * 60.0f * scale;
            wheelEvent.invoke(p, delta);
            break;
        }
        case WM_MOUSELEAVE:
            trackingMouse = false;
            mouseMoveEvent.invoke(kFarAway);
            break;
        case WM_CAPTURECHANGED:
            if (lParam && HWND(lParam) != hwnd) captureLostEvent.invoke();
            break;
        default:
            break;
    }
    return std::nullopt;
}

// Keys, typed characters, hotkeys, the input method and focus: all go on to the default handling.
void WinBase::onKeyboardMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            keyDownEvent.invoke(unsigned(wParam));
            break;
        case WM_HOTKEY:
            keyDownEvent.invoke(HIWORD(lParam));
            break;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            keyUpEvent.invoke(unsigned(wParam));
            break;
        case WM_CHAR:
            charEvent.invoke(unsigned(wParam));
            break;
        case WM_IME_STARTCOMPOSITION:
            imeStartEvent.invoke();
            break;
        case WM_SETFOCUS:
            focusEvent.invoke();
            break;
        case WM_KILLFOCUS:
            blurEvent.invoke();
            break;
        default:
            break;
    }
}

}  // namespace Nimb
