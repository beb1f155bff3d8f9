/*
 * Creates and destroys the application object, turns the command line into a map, and runs the
 * hidden window through which hotkeys, tray clicks and timers arrive. messageWindowProc finds the
 * App in the window's user data and passes input on through the App's events. The tray methods
 * share trayIconData and three flags: wanted is the wish, added is what the shell last confirmed,
 * and tried records an earlier attempt. After a refusal or a new taskbar, addTrayIcon is called
 * again. That needs ensureMessageWindow to have run, since without the window no retry timer is
 * set.
 */
#include "App/App.h"

#include <shellapi.h>
#include <shobjidl.h>

#include <cwchar>
#include <string_view>

#include "App/Startup.h"
#include "App/Tray.h"
#include "Core/KeyboardHook.h"
#include "Core/Setting.h"
#include "Nimb/CallbackGuard.h"
#include "Nimb/DeviceWarmUp.h"

static_assert(sizeof(NOTIFYICONDATAW) == 976, "tray entry data of the current shell");

// The new App is stored before the old one is destroyed. destroy() clears the instance pointer
// only if it still names the object being freed, so the new one stays in place.
App* createApp() {
    auto queue = Rt::DispatcherQueue::CreateOnCurrentThread();
    if (!queue) return nullptr;
    auto* app = new App();
    app->dispatcherQueue = std::move(queue);
    SetCurrentProcessExplicitAppUserModelID(app->appUserModelId.c_str());
    app->taskbarCreatedMessage = RegisterWindowMessageW(L"TaskbarCreated");
    App* old = App::current();
    App::instance = app;
    App::destroy(old);
    return app;
}

// Splits at the first "=": "--enter=edit" gives "--enter" the value "edit", while a bare
// "--elevated" gets "true". A later "key=value" replaces an earlier value, but a later bare key
// keeps it, because emplace does not overwrite.
std::unordered_map<std::wstring, std::wstring> parseCommandLineArgs(const wchar_t* commandLine) {
    std::unordered_map<std::wstring, std::wstring> map;
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(commandLine, &count);
    if (!argv) return map;
    for (int i = 1; i < count; ++i) {
        std::wstring arg = argv[i];
        size_t eq = arg.find(L'=');
        if (eq != std::wstring::npos) map[arg.substr(0, eq)] = arg.substr(eq + 1);
        else map.emplace(arg, L"true");
    }
    LocalFree(argv);
    return map;
}

// An ordinary invisible popup rather than a message-only window, which would not receive the
// "TaskbarCreated" broadcast. Between the two SetWindowLongPtrW calls the user data is still null,
// and messageWindowProc then falls back to default handling.
void App::ensureMessageWindow() {
    if (messageWindow) return;
    messageWindow = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", appUserModelId.c_str(), WS_POPUP, 0, 0, 0, 0,
                                    nullptr, nullptr, nullptr, nullptr);
    if (!messageWindow) return;
    SetWindowLongPtrW(messageWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Nimb::guardedWndProc<App::messageWindowProc>));
    SetWindowLongPtrW(messageWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

void App::refreshTrayIcon() { ::refreshTrayIcon(); }

void App::flashTrayIcon() { ::flashTrayIcon(); }

bool App::addTrayIcon() {
    if (!trayIconData || !trayIconWanted) return false;
    if (trayIconAddTried) Shell_NotifyIconW(NIM_DELETE, trayIconData.get());
    trayIconAddTried = true;
    if (Shell_NotifyIconW(NIM_ADD, trayIconData.get())) {
        trayIconAdded = true;
        noteStartupStep(L"tray icon added");
        if (messageWindow) KillTimer(messageWindow, kTrayRetryTimer);
        return true;
    }
    trayIconAdded = false;
    // Setting a timer with the same id replaces the running one, so repeated refusals do not pile
    // up timers.
    if (messageWindow) SetTimer(messageWindow, kTrayRetryTimer, 1000, nullptr);
    return false;
}

void App::setTrayIcon(HICON icon) {
    if (!trayIconData || !icon) return;
    trayIconData->uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    // Stored even while the icon is hidden, so a later show uses it. Only the handle is kept: it
    // must stay valid until replaced, because a re-add passes it to the shell again.
    trayIconData->hIcon = icon;
    if (!trayIconWanted) return;
    if (trayIconAdded) {
        // A refused change is taken to mean that the shell lost the entry, so it is added afresh.
        if (!Shell_NotifyIconW(NIM_MODIFY, trayIconData.get())) {
            trayIconAdded = false;
            Shell_NotifyIconW(NIM_DELETE, trayIconData.get());
            addTrayIcon();
        }
    } else {
        addTrayIcon();
    }
}

bool App::setTrayIconVisible(bool visible) {
    if (!trayIconData) return false;
    trayIconWanted = visible;
    if (visible) return trayIconAdded ? true : addTrayIcon();
    if (messageWindow) KillTimer(messageWindow, kTrayRetryTimer);
    if (trayIconAdded) Shell_NotifyIconW(NIM_DELETE, trayIconData.get());
    trayIconAdded = false;
    return true;
}

// Must run on the thread that made the message window, as DestroyWindow requires. The user data is
// zeroed first, so messages sent during destruction no longer reach the App.
void App::destroy(AppContext* context) {
    App* app = static_cast<App*>(context);
    if (!app) return;
    if (app->messageWindow) KillTimer(app->messageWindow, kTrayRetryTimer);
    app->trayIconWanted = false;
    if (app->trayIconData) {
        Shell_NotifyIconW(NIM_DELETE, app->trayIconData.get());
        app->trayIconData.reset();
    }
    app->trayIconAdded = false;
    if (app->messageWindow) {
        SetWindowLongPtrW(app->messageWindow, GWLP_USERDATA, 0);
        DestroyWindow(app->messageWindow);
        app->messageWindow = nullptr;
    }
    if (App::instance == app) App::instance = nullptr;
    delete app;
}

// A hotkey: a window is likely to open. Its graphics device is made ahead, and released again after a quiet minute
// when none opened.
static void prepareDeviceForAWindow() {
    Nimb::prepareGraphicsDevice();
    AppContext::scheduleIdleRelease(60000);
}

// The hotkeys that open the capture window: it makes its device itself after its first frame, and a device made on
// a worker meanwhile turned the screen black for a moment under Wine.
static bool opensCaptureWindow(unsigned id) {
    switch (HotkeyCommandId(id)) {
    case HotkeyCommandId::Capture:
    case HotkeyCommandId::CaptureFullscreen:
    case HotkeyCommandId::CaptureFocusedWindow:
    case HotkeyCommandId::CaptureRepeat:
    case HotkeyCommandId::FullscreenCanvas:
    case HotkeyCommandId::Record: return true;
    default: return false;
    }
}

LRESULT CALLBACK App::messageWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* app = reinterpret_cast<App*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!app) return DefWindowProcW(hwnd, msg, wParam, lParam);
    if (msg == kShowSettingsMessage) {
        app->showSettingsEvent.invoke();
        return 0;
    }
    if (msg == WM_HOTKEY) {
        if (LOWORD(lParam) & MOD_ALT) keepForegroundOutOfMenuMode();
        // Hotkey ids are the command number plus 0x8000: a wParam of 0x8003 is command 3.
        if (!opensCaptureWindow(unsigned(wParam - 0x8000))) prepareDeviceForAWindow();
        app->hotkeyEvent.invoke(unsigned(wParam - 0x8000));
        return 0;
    }
    if (msg == WM_TIMER && wParam == kTrayRetryTimer) {
        app->addTrayIcon();
        return 0;
    }
    // The message number is 0 if registering it failed, and 0 is also WM_NULL, hence the first
    // test. A new taskbar starts without the old entries, so trayIconAdded no longer holds.
    if (app->taskbarCreatedMessage && msg == app->taskbarCreatedMessage) {
        app->trayIconAdded = false;
        if (app->trayIconWanted && app->trayIconData) {
            Shell_NotifyIconW(NIM_DELETE, app->trayIconData.get());
            app->addTrayIcon();
        }
        return 0;
    }
    if (app->trayCallbackMessage && msg == app->trayCallbackMessage) {
        switch (LOWORD(lParam)) {
            case WM_LBUTTONDOWN: app->trayMouseEvent.invoke(true, false); break;
            case WM_RBUTTONDOWN: app->trayMouseEvent.invoke(true, true); break;
            case WM_LBUTTONUP: app->trayMouseEvent.invoke(false, false); break;
            case WM_RBUTTONUP: app->trayMouseEvent.invoke(false, true); break;
            case WM_MOUSEMOVE:
                // The tray menu is made ahead (on the CPU: a graphics device made on a worker meanwhile held up
                // its first frame under Wine); what it made goes again after a quiet minute.
                AppContext::scheduleIdleRelease(60000);
                app->trayHoverEvent.invoke();
                break;
            default: break;
        }
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

