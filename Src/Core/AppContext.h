#pragma once
// What every part of the program reaches of the running application: the UI thread's dispatcher queue, the
// command-line argument map, the list of open toolkit windows, the exit event, and the hidden message window with
// the events it feeds (show settings, global hotkeys). The shell's App (App/App.h) is this plus the tray icon and
// start-up; services and features see only this part. Also quitting and the relaunch helpers.
#include <windows.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Nimb/Runtime/Dispatcher.h"
#include "Nimb/Runtime/Event.h"

namespace Nimb {
class WinBase;
}

class AppContext {
public:
    // The running application; null before start-up made it and after it was destroyed.
    static AppContext* instance;

    // Also lets the toolkit post to the instance's queue and list its windows there.
    AppContext();
    virtual ~AppContext() = default;

    // Fired by whoever quits, just before the quit message is posted.
    Rt::Event<> exitEvent;
    // Message 0x8001 reached the message window.
    Rt::Event<> showSettingsEvent;
    // WM_HOTKEY with the registered id less 0x8000.
    Rt::Event<unsigned> hotkeyEvent;
    // Command-line arguments: "--key=value" maps key to value, any other argument maps to "true".
    std::unordered_map<std::wstring, std::wstring> args;
    std::shared_ptr<Rt::DispatcherQueue> dispatcherQueue;
    // Every open toolkit window, appended by the window base constructor and removed by its destructor.
    std::vector<Nimb::WinBase*> windows;
    HWND messageWindow = nullptr;

    // Makes the hidden message window once.
    virtual void ensureMessageWindow() = 0;
    // One idle-release check delayMs from now; a later request replaces it, also one with a shorter delay. Start-up
    // defines what is released.
    static void scheduleIdleRelease(DWORD delayMs = 1200);
    // Shows the tray icon again as the settings ask (on or off, style, colour, custom image); nothing without a tray.
    virtual void refreshTrayIcon() {}
    // Flashes the tray icon once after a capture was saved; nothing without a tray.
    virtual void flashTrayIcon() {}
};

// Installed by start-up once it is complete; the silent captures do nothing before. Destroying it unloads the
// plug-in.
struct RunGuard {
    ~RunGuard();
};
extern std::unique_ptr<RunGuard> runGuard;

// Set when start-up runs with --auto-quit=true: the first window closing ends the program.
extern bool autoQuitMode;
// Fires the exit event and posts the quit message (exit code 0); nothing without an application.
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
