#pragma once
// The selection-translate popup: what the rest of the program reaches of it so far.
#include <windows.h>

class WinQuickTranslate {
public:
    // The popup, or null.
    static WinQuickTranslate* instance;
    HWND hwnd = nullptr;  // set while the popup is open
    bool pinned = false;  // a pinned popup stays open when another command runs

    // Opens the popup, or hides it when it is open.
    static void toggle();
    // Fades the popup out and destroys it, re-activating the previous window when asked.
    void hide(bool restoreFocus);
};
