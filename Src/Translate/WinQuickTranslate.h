#pragma once
// What the application core uses of the translation: the selection-translate popup and the offline engine.
#include <windows.h>

#include "Translate/OfflineTranslator.h"

class WinQuickTranslate {
public:
    // The one popup; null while none exists.
    static WinQuickTranslate* instance;
    HWND hwnd = nullptr;
    // A pinned popup stays open when another hotkey or tray entry runs.
    bool pinned = false;
    // Opens the popup, or hides it when it is open.
    static void toggle();
    // Fades the popup out and destroys it.
    void hide(bool restoreFocus);
};
