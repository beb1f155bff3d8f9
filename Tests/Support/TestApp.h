#pragma once
// The application object of the tests below the shell: what the folders reach of the running program (the window
// list, the dispatcher queue, the arguments and the exit event), without the shell's tray and its message handling.
#include <windows.h>

#include "Core/AppContext.h"

class TestApp : public AppContext {
public:
    ~TestApp() override {
        if (messageWindow) DestroyWindow(messageWindow);
    }
    // A hidden window that only stands for the shell's (it answers no message of its own).
    void ensureMessageWindow() override {
        if (!messageWindow)
            messageWindow = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"KorvaneTestApp", WS_POPUP, 0, 0, 0, 0,
                                            nullptr, nullptr, nullptr, nullptr);
    }
    // The test program's application with a dispatcher queue on this thread, made on first use.
    static AppContext& ensure() {
        if (!instance) instance = new TestApp();
        if (!instance->dispatcherQueue) instance->dispatcherQueue = Rt::DispatcherQueue::CreateOnCurrentThread();
        return *instance;
    }
};

// For its scope, an application with a dispatcher queue on this thread is the instance; none is after it, so that
// code which posts only when there is an application runs as without one again.
struct AppOnThisThread {
    TestApp app;
    AppOnThisThread() {
        app.dispatcherQueue = Rt::DispatcherQueue::CreateOnCurrentThread();
        AppContext::instance = &app;
    }
    ~AppOnThisThread() {
        AppContext::instance = nullptr;
        app.dispatcherQueue->ShutdownQueue();
    }
    AppOnThisThread(const AppOnThisThread&) = delete;
    AppOnThisThread& operator=(const AppOnThisThread&) = delete;
};
