// Captures without the capture window: the whole virtual screen, the focused window and the last area again.
// With the feature silentCapture off each opens the capture window with its rectangle selected instead.
#include <windows.h>
#include <dwmapi.h>
#include <mmsystem.h>

#include <string>
#include <vector>

#include "Capture/WinCap.h"
#include "Core/AppContext.h"
#include "Core/ClipboardTransfer.h"
#include "Core/FeatureLaunch.h"
#include "Core/FileNames.h"
#include "Core/ImageFile.h"
#include "Core/Setting.h"
#include "Core/SystemInfo.h"
#include "Grab/ScreenGrab.h"

namespace {

// Resource number of the sound, looked up in the program's own module.
constexpr int kCaptureSound = 1001;

// Without a Setting instance captures are silent.
bool silentEnabled() {
    return !Setting::instance || Setting::instance->getFeatureBool(L"silentCapture", true);
}

// Saves and copies a grab by the finish action, records it and flashes the tray icon.
void finishSilently(const std::vector<uint8_t>& pixels, int x, int y, int w, int h, const std::wstring& source,
                    const std::wstring& appName, bool focusTemplate, bool remember) {
    // A failed or empty grab ends here, before the sound, the clipboard and the history are
    // touched.
    if (pixels.empty() || w <= 0 || h <= 0) return;
    // Asynchronous, so saving does not wait for the sound to end; a missing resource stays silent
    // instead of playing the system's default sound.
    PlaySoundW(MAKEINTRESOURCEW(kCaptureSound), GetModuleHandleW(nullptr), SND_RESOURCE | SND_NODEFAULT | SND_ASYNC);
    const int action = Setting::instance ? Setting::instance->getCaptureFinishAction() : 0;
    std::wstring path;
    // Action 3 saves no file: the path stays empty, so the image itself is copied and no history
    // item is added.
    if (action != 3)
        path = focusTemplate ? saveCaptureWithFocusTemplate(pixels, w, h)
                             : saveCaptureWithUserTemplate(pixels, w, h, appName);
    // Action 1 copies the file and 2 cuts it. Any other action copies the image, and so do 1 and 2
    // when saving gave no path, so the capture still reaches the clipboard.
    if (!path.empty() && action == 1) copyFileToClipboard(path);
    else if (!path.empty() && action == 2) cutFileToClipboard(path);
    else copyImageToClipboard(w, h, pixels.data());
    if (remember && Setting::instance) Setting::instance->setLastCaptureRect(x, y, w, h);
    if (!path.empty() && Setting::instance) Setting::instance->addHistoryItem(path, w, h, source, pixels);
    if (AppContext::instance) AppContext::instance->flashTrayIcon();
}

// The capture window opens with the rectangle (screen pixels) selected.
void openPreselected(const RECT& rect, bool focused) {
    // A capture window that is already open keeps its own selection. The preset has to be stored
    // before init, which opens the window.
    if (WinCap::instance) return;
    WinCap::presetSelection(rect, focused);
    WinCap::init(WinCap::Capture);
}

}  // namespace

void captureFullscreen() {
    // The origin is negative where a monitor stands left of or above the primary one, so x and y
    // are passed along with the size.
    const ScreenRect vs = virtualScreenRect();
    if (vs.width <= 0 || vs.height <= 0) return;
    if (!silentEnabled()) {
        openPreselected(RECT{vs.x, vs.y, vs.x + vs.width, vs.y + vs.height}, false);
        return;
    }
    finishSilently(grabScreen(vs.x, vs.y, vs.width, vs.height), vs.x, vs.y, vs.width, vs.height, L"fullscreen", L"",
                   false, true);
}

void captureFocusedWindow() {
    HWND window = GetForegroundWindow();
    if (!window) return;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    // The number stays 0 if the window went away in the meantime.
    if (pid == 0) return;
    const bool own = pid == GetCurrentProcessId();
    if (own) {
        // Of the program's own windows only the settings window and the image editor are captured.
        AppContext* app = AppContext::instance;
        if (!app) return;
        bool allowed = false;
        // Windows are matched by handle; one of the program's own that is not in this list is
        // refused as well.
        for (Nimb::WinBase* w : app->windows)
            if (w && w->hwnd == window)
                allowed = featureLaunch().capturable(*w);
        if (!allowed) return;
    }
    RECT r{};
    // The extended frame bounds leave out the invisible resize borders that GetWindowRect
    // includes; the latter serves only when the DWM call fails.
    if (FAILED(DwmGetWindowAttribute(window, DWMWA_EXTENDED_FRAME_BOUNDS, &r, sizeof r)) && !GetWindowRect(window, &r))
        return;
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return;
    if (!silentEnabled()) {
        openPreselected(r, true);
        return;
    }
    std::wstring appName = foregroundProcessName();
    if (appName.empty() && own) appName = L"Korvane";
    const bool focusTemplate = Setting::instance && Setting::instance->getFeatureBool(L"saveWindowName", false);
    finishSilently(grabScreen(r.left, r.top, w, h), r.left, r.top, w, h, L"focused", appName, focusTemplate, true);
}

// The stored area may lie partly outside the present screens, for example after a monitor was
// removed, so it is clipped to the virtual screen first.
void captureRepeat() {
    int x = 0, y = 0, w = 0, h = 0;
    if (!Setting::instance || !Setting::instance->getLastCaptureRect(x, y, w, h)) return;
    const ScreenRect vs = virtualScreenRect();
    if (vs.width <= 0 || vs.height <= 0) return;
    // Left and top come first, because the right and bottom limits need the corrected origin. On a
    // screen starting at 0, x = -100 with w = 400 becomes x = 0 with w = 300.
    if (x < vs.x) {
        w += x - vs.x;
        x = vs.x;
    }
    if (y < vs.y) {
        h += y - vs.y;
        y = vs.y;
    }
    if (x + w > vs.x + vs.width) w = vs.x + vs.width - x;
    if (y + h > vs.y + vs.height) h = vs.y + vs.height - y;
    // An area wholly off the screen ends up here: x = -500 with w = 400 gives w = -100.
    if (w <= 0 || h <= 0) return;
    if (!silentEnabled()) {
        openPreselected(RECT{x, y, x + w, y + h}, false);
        return;
    }
    // Not remembered, since the clipped rectangle would replace the full one that was stored.
    finishSilently(grabScreen(x, y, w, h), x, y, w, h, L"capture", L"", false, false);
}
