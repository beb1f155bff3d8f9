#pragma once
// The process-wide application object: the event lists that its hidden message window feeds (show settings,
// global hotkeys, tray icon mouse), the exit event, the command-line argument map, the UI thread's dispatcher
// queue, the list of open toolkit windows and the notification-area icon. Also the relaunch helpers.
#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Nimb/Runtime/Dispatcher.h"
#include "Nimb/Runtime/Event.h"

namespace Nimb {
class WinBase;
}

class App {
public:
    static App* instance;

    // Also lets the toolkit post to App::instance's queue and list its windows there.
    App();

    // Fired by whoever quits, just before the quit message is posted.
    Rt::Event<> exitEvent;
    // Message 0x8001 reached the message window.
    Rt::Event<> showSettingsEvent;
    // WM_HOTKEY with the registered id less 0x8000.
    Rt::Event<unsigned> hotkeyEvent;
    // The tray icon's callback: (pressed, right button).
    Rt::Event<bool, bool> trayMouseEvent;
    std::wstring appUserModelId = L"Nimb_Zoz2av";
    // Command-line arguments: "--key=value" maps key to value, any other argument maps to "true".
    std::unordered_map<std::wstring, std::wstring> args;
    std::shared_ptr<Rt::DispatcherQueue> dispatcherQueue;
    // Every open toolkit window, appended by the window base constructor and removed by its destructor.
    std::vector<Nimb::WinBase*> windows;
    HWND messageWindow = nullptr;
    std::unique_ptr<NOTIFYICONDATAW> trayIconData;
    UINT trayCallbackMessage = 0;
    bool trayIconWanted = false;
    bool trayIconAdded = false;
    UINT taskbarCreatedMessage = 0;

    // The hidden message window (class "STATIC", titled with the user model id), made once.
    void ensureMessageWindow();
    // (Re-)adds the tray entry; on refusal retries every second from the message window.
    bool addTrayIcon();
    void setTrayIcon(HICON icon);
    bool setTrayIconVisible(bool visible);
    // Removes the tray entry and the message window, then frees the object.
    static void destroy(App* app);
    // One idle-release check delayMs from now; a later request replaces it, also one with a shorter delay.
    static void scheduleIdleRelease(DWORD delayMs = 1200);
    static LRESULT CALLBACK messageWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
};

// Timer of the message window that retries adding the tray icon.
constexpr UINT_PTR kTrayRetryTimer = 23072;
constexpr UINT kShowSettingsMessage = 0x8001;
constexpr UINT kTrayCallbackMessage = 0x8064;

// Start-up's App: the current thread's dispatcher queue, the process's user model id and the "TaskbarCreated"
// message; stored in App::instance (an older one is destroyed). Null when the dispatcher queue cannot be made.
App* createApp();
// The argument map of a command line (the first argument, the program path, is skipped).
std::unordered_map<std::wstring, std::wstring> parseCommandLineArgs(const wchar_t* commandLine);
// Set when start-up runs with --auto-quit=true: the first window closing ends the program.
extern bool autoQuitMode;
// Fires the exit event and posts the quit message (exit code 0); nothing without an App.
void quitApplication();

// The parameters of a relaunch of this program with the same arguments (less --elevated and --wait-pid), then
// " --elevated" when asked, then " --wait-pid=<own process id>". An argument that holds a blank or a quote is
// quoted so that it reaches the new process unchanged.
std::wstring buildRestartArgs(bool elevated);
// Relaunches elevated; on success fires the exit event and posts the quit message.
bool restartElevated();
bool isProcessElevated();
// True when the process runs as the built-in Administrator account (RID 500).
bool isBuiltinAdministrator();
// Starts the own executable with the verb "runas" and the parameters.
bool relaunchElevated(const std::wstring& parameters);
