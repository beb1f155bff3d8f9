#include "App/Tray.h"

#include <shellapi.h>
#include <shlobj.h>
#include <wrl/client.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Annot/GlyphCursor.h"
#include "App/App.h"
#include "App/Startup.h"
#include "App/TrayMenuWindow.h"
#include "Capture/WinCap.h"
#include "Clipboard/ClipboardServices.h"
#include "Core/FileNames.h"
#include "Core/ImageFile.h"
#include "Core/Setting.h"
#include "ImageEdit/WinImageEdit.h"
#include "Nimb/CallbackGuard.h"
#include "Nimb/DeviceWarmUp.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Node.h"
#include "Nimb/TextCoverage.h"
#include "Nimb/Theme.h"
#include "Nimb/Tip.h"
#include "Nimb/Util.h"
#include "Setting/WinSetting.h"
#include "Translate/WinQuickTranslate.h"

using Microsoft::WRL::ComPtr;

Tray* Tray::instance = nullptr;
TrayMenuWindow* trayMenu = nullptr;

namespace {

// Tray icons by size + style x 1024 (styles 0-3) and size + 4096 (the flash icon).
std::unordered_map<uint32_t, HICON> iconCache;
// An icon dropped from the cache while the tray data still showed it: destroyed once another one shows.
HICON retiredIcon = nullptr;
void destroyRetiredIcon();
std::wstring lastCustomPath;
uint32_t lastCustomColor = 0;
bool customColorSeen = false;

HWND flashWindow = nullptr;
UINT flashDuration = 1200;

HHOOK menuHook = nullptr;
bool swallowNextButtonUp = false;

int trayIconSize() { return std::max(16, GetSystemMetrics(SM_CXSMICON)); }

// One axis of a Fant (area-averaging) scale: for each target pixel, the source pixels it covers and their weights.
struct AreaTap {
    int first;
    std::vector<float> weights;
};
std::vector<AreaTap> areaTaps(int from, int to) {
    std::vector<AreaTap> taps(size_t(std::max(to, 0)));
    const double step = double(from) / to;
    for (int i = 0; i < to; ++i) {
        const double a = i * step, b = (i + 1) * step;
        AreaTap& tap = taps[size_t(i)];
        tap.first = std::min(int(a), from - 1);
        for (int j = tap.first; j < from && j < b; ++j)
            tap.weights.push_back(float((std::min(b, j + 1.0) - std::max(a, double(j))) / step));
    }
    return taps;
}

// Scales a width x height part of straight BGRA pixels (rows of stride pixels, from (x, y)) to outWidth x outHeight
// with the Fant filter: each target pixel is the average of the source area it covers, channel by channel.
std::vector<uint8_t> scaleFant(const uint8_t* pixels, int stride, int x, int y, int width, int height, int outWidth,
                               int outHeight) {
    const std::vector<AreaTap> across = areaTaps(width, outWidth), down = areaTaps(height, outHeight);
    std::vector<float> rows(size_t(height) * outWidth * 4);
    for (int row = 0; row < height; ++row)
        for (int i = 0; i < outWidth; ++i) {
            float* out = &rows[(size_t(row) * outWidth + i) * 4];
            const AreaTap& tap = across[size_t(i)];
            for (size_t k = 0; k < tap.weights.size(); ++k) {
                const uint8_t* in = &pixels[(size_t(y + row) * stride + x + tap.first + int(k)) * 4];
                for (int c = 0; c < 4; ++c) out[c] += tap.weights[k] * in[c];
            }
        }
    std::vector<uint8_t> out(size_t(outWidth) * outHeight * 4);
    for (int j = 0; j < outHeight; ++j)
        for (int i = 0; i < outWidth; ++i) {
            const AreaTap& tap = down[size_t(j)];
            float sum[4] = {};
            for (size_t k = 0; k < tap.weights.size(); ++k)
                for (int c = 0; c < 4; ++c)
                    sum[c] += tap.weights[k] * rows[((size_t(tap.first) + k) * outWidth + i) * 4 + size_t(c)];
            for (int c = 0; c < 4; ++c)
                out[(size_t(j) * outWidth + i) * 4 + size_t(c)] = uint8_t(std::clamp(std::lround(sum[c]), 0L, 255L));
        }
    return out;
}

// The pixels centred on a transparent size x size image, made into an icon.
HICON iconCentred(const std::vector<uint8_t>& pixels, int width, int height, int size) {
    std::vector<uint8_t> square(size_t(size) * size * 4, 0);
    int left = (size - width) / 2, top = (size - height) / 2;
    for (int y = 0; y < height; ++y)
        std::copy_n(&pixels[size_t(y) * width * 4], size_t(width) * 4, &square[(size_t(top + y) * size + left) * 4]);
    return iconFromBitmap(makeArgbBitmap(size, square), size);
}

// Fits a width x height part of straight BGRA pixels (rows of stride pixels, from (x, y)) into size x size keeping
// its aspect ratio.
HICON iconFittedFrom(const uint8_t* pixels, int stride, int x, int y, int width, int height, int size) {
    if (width <= 0 || height <= 0) return nullptr;
    double factor = double(size) / std::max(width, height);
    int w = std::clamp(int(std::lround(width * factor)), 1, size);
    int h = std::clamp(int(std::lround(height * factor)), 1, size);
    return iconCentred(scaleFant(pixels, stride, x, y, width, height, w, h), w, h, size);
}

HICON loadCustomIcon(const std::wstring& path, int size) {
    if (path.size() > 3 && _wcsicmp(path.c_str() + path.size() - 4, L".ico") == 0) {
        if (HANDLE icon = LoadImageW(nullptr, path.c_str(), IMAGE_ICON, size, size, LR_LOADFROMFILE))
            return static_cast<HICON>(icon);
    }
    LoadedImage image = loadImageFile(path);
    if (image.pixels.size() < size_t(image.width) * image.height * 4) return nullptr;
    return iconFittedFrom(image.pixels.data(), image.width, 0, 0, image.width, image.height, size);
}

HICON cachedIcon(uint32_t key) {
    auto it = iconCache.find(key);
    return it == iconCache.end() ? nullptr : it->second;
}

LRESULT CALLBACK trayFlashWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_TIMER && wParam == kFlashDelayTimer) {
        KillTimer(hwnd, kFlashDelayTimer);
        if (App* app = App::current()) {
            int size = trayIconSize();
            uint32_t key = uint32_t(size) + 4096;
            HICON icon = cachedIcon(key);
            if (!icon && (icon = renderGlyphIcon(0x34C759FF, size, kTrayFlashGlyph))) iconCache[key] = icon;
            app->setTrayIcon(icon);
            destroyRetiredIcon();
        }
        SetTimer(hwnd, kFlashTimer, flashDuration, nullptr);
        return 0;
    }
    if (msg == WM_TIMER && wParam == kFlashTimer) {
        KillTimer(hwnd, kFlashTimer);
        refreshTrayIcon();
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK menuMouseProc(int code, WPARAM wParam, LPARAM lParam) {
    if (code != HC_ACTION) return CallNextHookEx(nullptr, code, wParam, lParam);
    bool down = wParam == WM_LBUTTONDOWN || wParam == WM_RBUTTONDOWN || wParam == WM_MBUTTONDOWN;
    bool up = wParam == WM_LBUTTONUP || wParam == WM_RBUTTONUP || wParam == WM_MBUTTONUP;
    if (!down && !up) return CallNextHookEx(nullptr, code, wParam, lParam);
    if (up && swallowNextButtonUp) {
        swallowNextButtonUp = false;
        return 1;
    }
    if (trayMenu && trayMenu->hwnd) {
        RECT r{};
        GetWindowRect(trayMenu->hwnd, &r);
        POINT pt = reinterpret_cast<MSLLHOOKSTRUCT*>(lParam)->pt;
        if (!PtInRect(&r, pt)) {
            if (App::instance && App::instance->dispatcherQueue)
                App::instance->dispatcherQueue->TryEnqueue(dismissTrayMenu);
            if (down) swallowNextButtonUp = true;
            return 1;
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The menu hidden after its last opening, kept with its window, laid-out entries and drawn frame, so that the next
// opening only places and shows it. It is not among the open windows (so the idle release still comes), and goes
// with the text engine when that is released.
TrayMenuWindow* keptMenu = nullptr;

void dropKeptMenu() {
    TrayMenuWindow* menu = keptMenu;
    keptMenu = nullptr;
    delete menu;
}

std::vector<Nimb::WinBase*>* openWindows() { return App::instance ? &App::instance->windows : nullptr; }

void leaveOpenWindows(Nimb::WinBase* window) {
    if (auto* list = openWindows()) list->erase(std::remove(list->begin(), list->end(), window), list->end());
}

// The scale of the monitor.
float menuScale(HMONITOR monitor) {
    const float scale = monitorScale(monitor);
    return scale > 0 ? scale : GetDpiForSystem() / 96.0f;
}

// A hidden menu of the look with its first frame drawn; null when its window cannot be made.
TrayMenuWindow* buildMenu(const TrayMenuLook& look) {
    // The text engine measures the entries first, so the window is made at its size at once.
    Nimb::GraphicsDevice::getWithoutDevice();
    Nimb::GraphicsDevice::addReleaseListener([] {
        // A window goes only on its own thread.
        if (keptMenu && (!IsWindow(keptMenu->hwnd) ||
                         GetWindowThreadProcessId(keptMenu->hwnd, nullptr) == GetCurrentThreadId()))
            dropKeptMenu();
    });
    auto* menu = new TrayMenuWindow();
    menu->scale = look.scale;
    menu->look = look;
    menu->setSize(trayMenuWidth(look), trayMenuHeight(look.entries));
    menu->create(0x08000088, WS_POPUP);
    if (!menu->hwnd) {
        delete menu;
        return nullptr;
    }
    leaveOpenWindows(menu);
    menu->drawFrame();
    return menu;
}

// The kept menu when it shows the look, else a new one (the old one dropped).
TrayMenuWindow* menuFor(const TrayMenuLook& look) {
    if (keptMenu && keptMenu->hwnd && IsWindow(keptMenu->hwnd) && keptMenu->look == look)
        return std::exchange(keptMenu, nullptr);
    dropKeptMenu();
    return buildMenu(look);
}

void openTrayMenu() {
    POINT pt{};
    if (trayMenu || !GetCursorPos(&pt)) return;
    HMONITOR monitor = MonitorFromPoint(pt, MONITOR_DEFAULTTONEAREST);
    TrayMenuWindow* menu = menuFor(trayMenuLook(menuScale(monitor)));
    if (!menu) return;
    int w = int(std::lround(menu->width)), h = int(std::lround(menu->height));
    MONITORINFO info{sizeof info};
    RECT area{pt.x - w, pt.y - h, pt.x + w, pt.y + h};
    if (GetMonitorInfoW(monitor, &info)) area = info.rcMonitor;
    POINT at = placeTrayMenu(pt, w, h, area);
    trayMenu = menu;
    if (auto* list = openWindows()) list->push_back(menu);
    // Drawn already: what is left (nothing, for a kept menu) is drawn before the window shows. It shows on top at
    // its place, its frame goes out again (Wine drops what a hidden layered window showed), and only then does it
    // become the active window as a plain show makes it: activating takes longer than the frame (the first time in
    // a process under Wine several times longer).
    menu->drawFrame();
    SetWindowPos(menu->hwnd, HWND_TOPMOST, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    menu->drawFrame();
    SetForegroundWindow(menu->hwnd);
    swallowNextButtonUp = false;
    menuHook = SetWindowsHookExW(WH_MOUSE_LL, Nimb::guardedHookProc<menuMouseProc>, GetModuleHandleW(nullptr), 0);
    // The entries open windows that draw with the graphics device: it is made now, after the menu's first frame.
    Nimb::prepareGraphicsDevice();
}

}  // namespace

// ---- Tray

Tray::Tray() {
    App* app = App::current();
    if (app && !app->trayIconData) {
        app->ensureMessageWindow();
        auto data = std::make_unique<NOTIFYICONDATAW>();
        ZeroMemory(data.get(), sizeof(NOTIFYICONDATAW));
        data->cbSize = sizeof(NOTIFYICONDATAW);
        data->hWnd = app->messageWindow;
        data->uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
        data->uCallbackMessage = kTrayCallbackMessage;
        data->hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
        wcsncpy(data->szTip, L"Korvane 墨川", 127);
        app->trayCallbackMessage = kTrayCallbackMessage;
        app->trayIconData = std::move(data);
        app->trayIconWanted = true;
        app->addTrayIcon();
    }
    refreshTrayIcon();
    if (Setting::instance) Setting::instance->initShortcutKeys();
    if (app) {
        mouseToken_ = app->trayMouseEvent.add(onTrayMouse);
        hoverToken_ = app->trayHoverEvent.add(prepareTrayMenu);
    }
}

Tray::~Tray() {
    if (App::instance) {
        App::current()->trayMouseEvent.remove(mouseToken_);
        App::current()->trayHoverEvent.remove(hoverToken_);
    }
    closeTrayMenu();
    dropKeptMenu();
    destroyTrayFlash();
}

void createTray() {
    Tray* old = Tray::instance;
    Tray::instance = nullptr;
    delete old;
    Tray::instance = new Tray();
}

void destroyTray() {
    Tray* tray = Tray::instance;
    Tray::instance = nullptr;
    delete tray;
    closeTrayMenu();
    dropKeptMenu();
}

// ---- icon

HICON iconFromBitmap(HBITMAP bitmap, int size) {
    if (!bitmap) return nullptr;
    std::vector<uint8_t> zeros(size_t((size + 15) / 16 * 2) * size, 0);
    HBITMAP mask = CreateBitmap(size, size, 1, 1, zeros.data());
    ICONINFO info{TRUE, 0, 0, mask, bitmap};
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(mask);
    DeleteObject(bitmap);
    return icon;
}

// GDI draws the tray glyph: a resident copy that shows no window loads no DirectWrite for its icon.
std::vector<uint8_t> gdiGlyphCoverage(wchar_t glyph, int canvas) {
    static const bool fontAdded = [] {
        auto [bytes, data] = Nimb::loadResourceData(L"icon.ttf");
        DWORD fonts = 0;
        return data && bytes && AddFontMemResourceEx(const_cast<void*>(data), bytes, nullptr, &fonts);
    }();
    if (!fontAdded) return {};
    HFONT font = CreateFontW(-int(0.9f * canvas), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_TT_ONLY_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, L"font_family");
    HDC dc = CreateCompatibleDC(nullptr);
    std::vector<uint8_t> coverage;
    if (font && dc) {
        HGDIOBJ old = SelectObject(dc, font);
        wchar_t face[LF_FACESIZE] = {};
        WORD index = 0;
        GLYPHMETRICS metrics{};
        const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
        DWORD bytes = GDI_ERROR;
        // Another font standing in for a missing one, or a code point the font lacks, draws nothing of ours.
        if (GetTextFaceW(dc, LF_FACESIZE, face) && wcscmp(face, L"font_family") == 0 &&
            GetGlyphIndicesW(dc, &glyph, 1, &index, GGI_MARK_NONEXISTING_GLYPHS) == 1 && index != 0xFFFF)
            bytes = GetGlyphOutlineW(dc, glyph, GGO_GRAY8_BITMAP, &metrics, 0, nullptr, &identity);
        if (bytes != GDI_ERROR && bytes > 0) {
            std::vector<uint8_t> bitmap(bytes);
            const int width = int(metrics.gmBlackBoxX), height = int(metrics.gmBlackBoxY), pitch = (width + 3) & ~3;
            if (GetGlyphOutlineW(dc, glyph, GGO_GRAY8_BITMAP, &metrics, bytes, bitmap.data(), &identity) != GDI_ERROR &&
                width <= canvas && height <= canvas && size_t(pitch) * height <= bitmap.size()) {
                // Placed in the middle of the canvas: only the box of the ink counts below.
                coverage.assign(size_t(canvas) * canvas, 0);
                const int left = (canvas - width) / 2, top = (canvas - height) / 2;
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x)
                        coverage[size_t(top + y) * canvas + left + x] =
                            uint8_t(std::min(64, int(bitmap[size_t(y) * pitch + x])) * 255 / 64);
            }
        }
        SelectObject(dc, old);
    }
    if (dc) DeleteDC(dc);
    if (font) DeleteObject(font);
    return coverage;
}

std::vector<uint8_t> directWriteGlyphCoverage(wchar_t glyph, int canvas) {
    auto* device = Nimb::GraphicsDevice::textEngine();
    if (!device || !device->dwriteFactory) return {};
    ComPtr<IDWriteTextLayout> layout;
    if (FAILED(device->dwriteFactory->CreateTextLayout(&glyph, 1, device->textFormat(L"font_family"), float(canvas),
                                                       float(canvas), &layout)))
        return {};
    layout->SetFontSize(0.9f * canvas, DWRITE_TEXT_RANGE{0, 1});
    layout->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_CENTER);
    layout->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
    return Nimb::textCoverage(device->dwriteFactory.Get(), layout.Get(), canvas, canvas);
}

HICON renderGlyphIcon(uint32_t color, int size, wchar_t glyph) {
    if (size <= 0) return nullptr;
    const int canvas = std::max(96, 3 * size);
    std::vector<uint8_t> coverage = gdiGlyphCoverage(glyph, canvas);
    if (coverage.empty()) coverage = directWriteGlyphCoverage(glyph, canvas);
    if (coverage.empty()) return nullptr;

    // Straight alpha: the ink's colour with the coverage times its alpha, then the box of the visible ink.
    std::vector<uint8_t> pixels(size_t(canvas) * canvas * 4);
    const uint32_t inkAlpha = color & 0xFF;
    for (size_t i = 0; i < coverage.size(); ++i) {
        uint8_t* p = &pixels[i * 4];
        p[0] = uint8_t((color >> 8) & 0xFF);
        p[1] = uint8_t((color >> 16) & 0xFF);
        p[2] = uint8_t((color >> 24) & 0xFF);
        p[3] = uint8_t((coverage[i] * inkAlpha + 127) / 255);
    }
    int left = canvas, top = canvas, right = -1, bottom = -1;
    for (int y = 0; y < canvas; ++y)
        for (int x = 0; x < canvas; ++x)
            if (pixels[(size_t(y) * canvas + x) * 4 + 3] > 8) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0) return nullptr;

    return iconFittedFrom(pixels.data(), canvas, left, top, right - left + 1, bottom - top + 1, size);
}

namespace {

HICON shownTrayIcon() {
    App* app = App::current();
    return app && app->trayIconData ? app->trayIconData->hIcon : nullptr;
}

// Destroys the retired icon unless the tray data shows it.
void destroyRetiredIcon() {
    if (retiredIcon && retiredIcon != shownTrayIcon()) {
        DestroyIcon(retiredIcon);
        retiredIcon = nullptr;
    }
}

}  // namespace

void clearTrayIconCache() {
    const HICON shown = shownTrayIcon();
    for (auto& [key, icon] : iconCache) {
        if (icon != shown) {
            DestroyIcon(icon);
            continue;
        }
        destroyRetiredIcon();
        retiredIcon = icon;  // the tray still shows it
    }
    iconCache.clear();
}

void refreshTrayIcon() {
    Setting* setting = Setting::instance;
    App* app = App::current();
    if (!setting || !app) return;
    std::wstring path = setting->getFeatureString(L"trayCustomIconPath", L"");
    if (path != lastCustomPath) {
        lastCustomPath = path;
        clearTrayIconCache();
    }
    uint32_t customColor = setting->getTrayCustomColor();
    if (!customColorSeen || customColor != lastCustomColor) {
        customColorSeen = true;
        lastCustomColor = customColor;
        clearTrayIconCache();
    }
    if (!setting->getFeatureBool(L"trayEnabled", true)) {
        app->setTrayIconVisible(false);
        return;
    }
    if (app->trayIconData) {
        app->trayIconWanted = true;
        if (!app->trayIconAdded) app->addTrayIcon();
    }
    int style = setting->getTrayIconStyle();
    int size = trayIconSize();
    uint32_t key = uint32_t(size) + uint32_t(style) * 1024;
    HICON icon = cachedIcon(key);
    if (!icon && style == 3 && !path.empty()) {
        if ((icon = loadCustomIcon(path, size))) iconCache[key] = icon;
    }
    if (!icon) {
        // A custom image that could not be made shows the system-theme glyph, not kept under the custom key,
        // so that the file is tried again next time.
        uint32_t color = 0;
        trayGlyphColor(style == 3 ? 0 : style, color);
        uint32_t glyphKey = style == 3 ? uint32_t(size) : key;
        if (!(icon = cachedIcon(glyphKey)) && (icon = renderGlyphIcon(color, size, kTrayGlyph)))
            iconCache[glyphKey] = icon;
    }
    if (icon) app->setTrayIcon(icon);
    destroyRetiredIcon();
}

// ---- flash

void flashTrayIcon() {
    Setting* setting = Setting::instance;
    if (!setting || !App::instance || !setting->getFeatureBool(L"trayEnabled", true)) return;
    flashDuration = 1200;
    if (!flashWindow) {
        static ATOM atom = [] {
            WNDCLASSEXW wc{sizeof wc};
            wc.lpfnWndProc = Nimb::guardedWndProc<trayFlashWindowProc>;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"KorvaneTrayFlash";
            return RegisterClassExW(&wc);
        }();
        if (atom)
            flashWindow = CreateWindowExW(WS_EX_TOOLWINDOW, L"KorvaneTrayFlash", L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                          nullptr, GetModuleHandleW(nullptr), nullptr);
        if (!flashWindow) return;
    }
    KillTimer(flashWindow, kFlashDelayTimer);
    KillTimer(flashWindow, kFlashTimer);
    SetTimer(flashWindow, kFlashDelayTimer, 160, nullptr);
}

void destroyTrayFlash() {
    if (flashWindow) {
        KillTimer(flashWindow, kFlashDelayTimer);
        KillTimer(flashWindow, kFlashTimer);
        DestroyWindow(flashWindow);
        flashWindow = nullptr;
    }
    clearTrayIconCache();
}

// ---- mouse and menu

void onTrayMouse(bool pressed, bool right) {
    const int action = Setting::instance ? Setting::instance->getFeatureInt(L"trayClickAction", 0) : 0;
    if (pressed) {
        // The settings' graphics device is made ahead (the capture window makes its own after its first frame).
        if (right) prepareTrayMenu();
        else if (action == 1) Nimb::prepareGraphicsDevice();
        return;
    }
    if (!right) {
        if (action == 1) WinSetting::show(0);
        else if (action != 2) WinCap::init(0);
        return;
    }
    openTrayMenu();
}

void prepareTrayMenu() {
    POINT pt{};
    if (trayMenu || !GetCursorPos(&pt)) return;
    keptMenu = menuFor(trayMenuLook(menuScale(MonitorFromPoint(pt, MONITOR_DEFAULTTONEAREST))));
}

TrayMenuWindow* preparedTrayMenu() { return keptMenu; }

void closeTrayMenu() {
    if (menuHook) {
        UnhookWindowsHookEx(menuHook);
        menuHook = nullptr;
    }
    if (TrayMenuWindow* menu = trayMenu) {
        trayMenu = nullptr;
        leaveOpenWindows(menu);
        if (menu->hwnd && IsWindow(menu->hwnd)) {
            // Hidden and kept for the next opening, in the state it opens with.
            ShowWindow(menu->hwnd, SW_HIDE);
            menu->forgetPointer();
            dropKeptMenu();
            keptMenu = menu;
        } else {
            delete menu;
        }
    }
    swallowNextButtonUp = false;
}

void dismissTrayMenu() {
    closeTrayMenu();
    // The text engine stays for the next opening; with no window open, a quiet minute gives it back.
    if (App::instance && App::instance->windows.empty()) AppContext::scheduleIdleRelease(60000);
}

void runTrayMenuItem(int id) {
    closeTrayMenu();
    try {
        if (WinClipboard* panel = clipboardPanel; panel && panel->hwnd && !panel->pinned)
            panel->fadeClose(true);
        if (WinQuickTranslate* popup = WinQuickTranslate::instance; popup && popup->hwnd) {
            bool keepsPinned = id == 6 || id == 7 || id == 8;
            if (!keepsPinned || !popup->pinned) popup->hide(true);
        }
        switch (id) {
            case 1: WinCap::init(0); break;
            case 2:
                if (runGuard) captureFullscreen();
                break;
            case 3: WinCap::init(1); break;
            case 4: WinCap::init(2); break;
            case 5: WinImageEdit::show(); break;
            case 6:
                if (!(Setting::instance && Setting::instance->getFeatureBool(L"disableCaptureHistory", false)))
                    WinSetting::show(5);
                break;
            case 7: {
                std::wstring folder = screenshotFolder();
                if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES)
                    SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
                ShellExecuteW(nullptr, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
                break;
            }
            case 8: WinSetting::show(0); break;
            case 9: quitApplication(); break;
            default: break;
        }
    } catch (...) {
        OutputDebugStringW(L"[Korvane] tray menu entry failed\n");
    }
}
