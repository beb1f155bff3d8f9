/*
 * Turns window messages into application events and keeps the notification-area icon in step with
 * what was asked for. Start-up goes through createApp, which publishes the object in
 * App::instance; the hidden window's procedure then finds it through the window's user data.
 * trayIconWanted records the request and trayIconAdded whether the shell last accepted it, and
 * addTrayIcon closes the gap, by timer if the message window exists. The remaining functions build
 * a command line for a relaunch and query the process token.
 */
#include "Core/App.h"

#include <shellapi.h>
#include <shobjidl.h>

#include <cwchar>

#include "Core/KeyboardHook.h"
#include "Nimb/CallbackGuard.h"
#include "Nimb/Files.h"
#include "Nimb/Host.h"

App* App::instance = nullptr;
bool autoQuitMode = false;

// The shell reads the structure's size to tell its version. A 32-bit build has a different size
// and stops here.
static_assert(sizeof(NOTIFYICONDATAW) == 976, "tray entry data of the current shell");

// The hooks capture nothing and look up App::instance at call time, so they stay callable after
// this object is gone: post then returns false and openWindows returns null.
App::App() {
    Nimb::HostHooks& host = Nimb::host();
    host.post = [](std::function<void()> task) {
        return App::instance && App::instance->dispatcherQueue && App::instance->dispatcherQueue->TryEnqueue(std::move(task));
    };
    host.openWindows = []() -> std::vector<Nimb::WinBase*>* { return App::instance ? &App::instance->windows : nullptr; };
}

App* createApp() {
    // Made first, so that a failure returns before an existing App is touched.
    auto queue = Rt::DispatcherQueue::CreateOnCurrentThread();
    if (!queue) return nullptr;
    auto* app = new App();
    app->dispatcherQueue = std::move(queue);
    SetCurrentProcessExplicitAppUserModelID(app->appUserModelId.c_str());
    app->taskbarCreatedMessage = RegisterWindowMessageW(L"TaskbarCreated");
    App* old = App::instance;
    // Published before the old object is destroyed: destroy clears the pointer only if it still
    // names the object being freed.
    App::instance = app;
    App::destroy(old);
    return app;
}

std::unordered_map<std::wstring, std::wstring> parseCommandLineArgs(const wchar_t* commandLine) {
    std::unordered_map<std::wstring, std::wstring> map;
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(commandLine, &count);
    if (!argv) return map;
    for (int i = 1; i < count; ++i) {
        std::wstring arg = argv[i];
        // The first equals sign splits, so "--x=a=b" maps "--x" to "a=b". A later "key=value"
        // overwrites an earlier entry, but a bare argument does not: "--a=1 --a" leaves "1".
        size_t eq = arg.find(L'=');
        if (eq != std::wstring::npos) map[arg.substr(0, eq)] = arg.substr(eq + 1);
        else map.emplace(arg, L"true");
    }
    LocalFree(argv);
    return map;
}

void quitApplication() {
    if (!App::instance) return;
    App::instance->exitEvent.invoke();
    // The quit message goes to the calling thread's queue, so this must run on the thread with the
    // main message loop.
    PostQuitMessage(0);
}

void App::ensureMessageWindow() {
    if (messageWindow) return;
    // A hidden top-level window and not a message-only one, because the "TaskbarCreated" broadcast
    // does not reach message-only windows.
    messageWindow = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", appUserModelId.c_str(), WS_POPUP, 0, 0, 0, 0,
                                    nullptr, nullptr, nullptr, nullptr);
    if (!messageWindow) return;
    // Messages that arrive before the next line sets the user data find null there and get default
    // handling.
    SetWindowLongPtrW(messageWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Nimb::guardedWndProc<App::messageWindowProc>));
    SetWindowLongPtrW(messageWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

bool App::addTrayIcon() {
    if (!trayIconData || !trayIconWanted) return false;
    // Adding fails if the shell still holds an entry with the same window and id, so a leftover is
    // removed first. Having nothing to delete is normal, and the result is ignored.
    Shell_NotifyIconW(NIM_DELETE, trayIconData.get());
    if (Shell_NotifyIconW(NIM_ADD, trayIconData.get())) {
        trayIconAdded = true;
        if (messageWindow) KillTimer(messageWindow, kTrayRetryTimer);
        return true;
    }
    trayIconAdded = false;
    // Setting a timer with the same id restarts it, so repeated refusals leave one timer running.
    if (messageWindow) SetTimer(messageWindow, kTrayRetryTimer, 1000, nullptr);
    return false;
}

void App::setTrayIcon(HICON icon) {
    if (!trayIconData || !icon) return;
    trayIconData->uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    trayIconData->hIcon = icon;
    // While hidden, the icon is just stored; the next setTrayIconVisible(true) shows it.
    if (!trayIconWanted) return;
    if (trayIconAdded) {
        // A refused change means the shell may have lost the entry, so it is added afresh, with
        // the retry timer behind it.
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
    // False here means the shell refused for now. trayIconWanted stays set, so the timer can still
    // bring the icon up later.
    if (visible) return trayIconAdded ? true : addTrayIcon();
    if (messageWindow) KillTimer(messageWindow, kTrayRetryTimer);
    if (trayIconAdded) Shell_NotifyIconW(NIM_DELETE, trayIconData.get());
    trayIconAdded = false;
    return true;
}

void App::destroy(App* app) {
    if (!app) return;
    if (app->messageWindow) KillTimer(app->messageWindow, kTrayRetryTimer);
    app->trayIconWanted = false;
    if (app->trayIconData) {
        Shell_NotifyIconW(NIM_DELETE, app->trayIconData.get());
        app->trayIconData.reset();
    }
    app->trayIconAdded = false;
    if (app->messageWindow) {
        // Cleared before DestroyWindow, which sends further messages to the procedure; they then
        // bypass the object being torn down.
        SetWindowLongPtrW(app->messageWindow, GWLP_USERDATA, 0);
        DestroyWindow(app->messageWindow);
        app->messageWindow = nullptr;
    }
    if (App::instance == app) App::instance = nullptr;
    delete app;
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
        // An id of 0x8003 reaches the handlers as 3.
        app->hotkeyEvent.invoke(unsigned(wParam - 0x8000));
        return 0;
    }
    if (msg == WM_TIMER && wParam == kTrayRetryTimer) {
        app->addTrayIcon();
        return 0;
    }
    // A failed registration leaves 0, which is also WM_NULL; the first test keeps that message
    // from matching. The taskbar has been recreated without its old icons, so the added flag is
    // reset before adding again.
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
            default: break;
        }
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// ---- relaunch

namespace {

// One argument as the command-line parser reads it back: unchanged unless it is empty or holds a blank or a
// quote; then quoted, with quotes escaped and the backslashes before them (and at the end) doubled.
std::wstring quoteArgument(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
        else out.append(backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

}  // namespace

std::wstring buildRestartArgs(bool elevated) {
    std::wstring out;
    if (App* app = App::instance) {
        for (auto& [key, value] : app->args) {
            if (key == L"--elevated" || key == L"--wait-pid") continue;
            // The parser stores "true" for a bare argument, so "--x=true" goes out as "--x" and
            // reads back the same. The map is unordered, so the arguments may change order.
            out += L" " + quoteArgument(value == L"true" ? key : key + L"=" + value);
        }
    }
    if (elevated) out += L" --elevated";
    out += L" --wait-pid=" + std::to_wstring(GetCurrentProcessId());
    return out;
}

bool relaunchElevated(const std::wstring& parameters) {
    std::wstring exe = ownExePath();
    SHELLEXECUTEINFOW info{sizeof info};
    info.lpVerb = L"runas";
    info.lpFile = exe.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    return ShellExecuteExW(&info) != FALSE;
}

bool restartElevated() {
    // The new process must have started before this one quits; if elevation is declined, this one
    // keeps running.
    if (!relaunchElevated(buildRestartArgs(true))) return false;
    quitApplication();
    return true;
}

bool isProcessElevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    bool elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
                    elevation.TokenIsElevated != 0;
    CloseHandle(token);
    return elevated;
}

bool isBuiltinAdministrator() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    DWORD size = 0;
    // This call supplies no buffer and just reports the size needed, since the account's SID
    // varies in length.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    bool builtin = false;
    if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
        if (IsValidSid(sid)) {
            UCHAR count = *GetSidSubAuthorityCount(sid);
            // A SID such as S-1-5-21-a-b-c-500 has five sub-authorities, and the last, at index 4,
            // is the account's number. The minimum count rules out short SIDs such as S-1-5-18.
            builtin = count >= 4 && *GetSidSubAuthority(sid, count - 1) == DOMAIN_USER_RID_ADMIN;
        }
    }
    CloseHandle(token);
    return builtin;
}
