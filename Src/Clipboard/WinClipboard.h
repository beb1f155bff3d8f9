#pragma once
// The clipboard history panel: what the rest of the program reaches of it so far.
#include <windows.h>

class WinClipboard {
public:
    // The panel, or null.
    static WinClipboard* instance;
    HWND hwnd = nullptr;  // set while the panel is open
    bool pinned = false;  // a pinned panel stays open when another command runs

    // Opens the panel, or fades it out when it is shown.
    static void toggle();
    // Fades the panel out and closes it, re-activating the previous window when asked.
    void fadeClose(bool refocusPrevious);
};
