#pragma once
// The process-wide application object of the shell: the shared part every folder reaches (Core/AppContext.h), the
// notification-area icon and the tray events of the hidden message window.
#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "Core/AppContext.h"

class App : public AppContext {
public:
    // The running App (the application the instance pointer holds is always one); null without one.
    static App* current() { return static_cast<App*>(instance); }

    // The tray icon's callback: (pressed, right button).
    Rt::Event<bool, bool> trayMouseEvent;
    // The pointer moved over the tray icon.
    Rt::Event<> trayHoverEvent;
    std::wstring appUserModelId = L"Nimb_Zoz2av";
    std::unique_ptr<NOTIFYICONDATAW> trayIconData;
    UINT trayCallbackMessage = 0;
    bool trayIconWanted = false;
    bool trayIconAdded = false;
    // An add was asked of the shell before: a retry removes what it may have kept of it first.
    bool trayIconAddTried = false;
    UINT taskbarCreatedMessage = 0;

    // The hidden message window (class "STATIC", titled with the user model id), made once.
    void ensureMessageWindow() override;
    void refreshTrayIcon() override;
    void flashTrayIcon() override;
    // (Re-)adds the tray entry; on refusal retries every second from the message window.
    bool addTrayIcon();
    void setTrayIcon(HICON icon);
    bool setTrayIconVisible(bool visible);
    // Removes the tray entry and the message window, then frees the object.
    static void destroy(AppContext* app);
    static LRESULT CALLBACK messageWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
};

// Timer of the message window that retries adding the tray icon.
constexpr UINT_PTR kTrayRetryTimer = 23072;
constexpr UINT kShowSettingsMessage = 0x8001;
constexpr UINT kTrayCallbackMessage = 0x8064;

// Start-up's App: the current thread's dispatcher queue, the process's user model id and the "TaskbarCreated"
// message; stored in the instance pointer (an older one is destroyed). Null when the dispatcher queue cannot be made.
App* createApp();
// The argument map of a command line (the first argument, the program path, is skipped).
std::unordered_map<std::wstring, std::wstring> parseCommandLineArgs(const wchar_t* commandLine);
