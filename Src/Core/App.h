#pragma once
// The process-wide application object: the UI thread's dispatcher queue, the list of open toolkit windows, and the
// hidden message window that receives the global hotkeys; start-up fills in the rest.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "Nimb/Runtime/Dispatcher.h"
#include "Nimb/Runtime/Event.h"

namespace Nimb {
class WinBase;
}

class App {
public:
    static App* instance;

    Rt::Event<> showSettingsEvent;    // message 0x8001 reached the message window
    Rt::Event<unsigned> hotkeyEvent;  // WM_HOTKEY, with the registered id less 0x8000
    std::wstring appUserModelId = L"Nimb_Zoz2av";
    std::shared_ptr<Rt::DispatcherQueue> dispatcherQueue;
    // Every open toolkit window, appended by the window base constructor and removed by its destructor.
    std::vector<Nimb::WinBase*> windows;
    // Hidden message window, made on demand; the global hotkeys are registered on it with ids 0x8000 + command id.
    HWND messageWindow = nullptr;

    void ensureMessageWindow();
    static LRESULT CALLBACK messageWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
};
