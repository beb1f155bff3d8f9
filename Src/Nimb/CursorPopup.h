#pragma once
// A popup that opens at the mouse pointer: a top-most tool window that does not take the focus when it shows,
// fades in and out in steps of 8 ms, and while it is open watches the mouse and keyboard of the whole desktop
// through low-level hooks (to close on a click elsewhere or on Escape). Popup is the derived class; each kind of
// popup holds its own pair of hooks. A click into it may let it take the focus after all; closing gives the focus
// back. Popup provides:
//   bool onMouseHook(WPARAM message, const MSLLHOOKSTRUCT& event);     true swallows the event
//   bool onKeyboardHook(WPARAM message, const KBDLLHOOKSTRUCT& event);  true swallows the event
//   void fadedOut();                                                   the fade-out has ended
#include <windows.h>

#include <algorithm>

#include "Nimb/CallbackGuard.h"
#include "Nimb/Node.h"
#include "Nimb/Tip.h"
#include "Nimb/Visual.h"
#include "Nimb/WinBase.h"

namespace Nimb {

// The pointer, the scale of the monitor under it (1 when unknown) and that monitor's work area.
struct CursorMonitor {
    POINT cursor{};
    float scale = 1;
    RECT work{};
    bool hasWork = false;
};

inline CursorMonitor monitorAtCursor() {
    CursorMonitor at;
    GetCursorPos(&at.cursor);
    HMONITOR monitor = MonitorFromPoint(at.cursor, MONITOR_DEFAULTTONEAREST);
    float s = monitorScale(monitor);
    at.scale = s > 0 ? s : 1.0f;
    MONITORINFO info{sizeof(info)};
    at.hasWork = GetMonitorInfoW(monitor, &info) != 0;
    if (at.hasWork) at.work = info.rcWork;
    return at;
}

template <class Popup>
class CursorPopup : public WinBase {
public:
    // The popup of this kind whose hooks are installed, and the hooks; null while none.
    static inline Popup* hookOwner = nullptr;
    static inline HHOOK mouseHook = nullptr, keyboardHook = nullptr;

    // The window's opacity; fadingIn until the fade-in has reached 1.
    float opacity = 0;
    bool fadingIn = true;
    // The popup took the focus; the window that had it then.
    bool activated = false;
    HWND previousForeground = nullptr;

protected:
    static constexpr unsigned kFadeTimer = 0x5161;

    // Creates the hidden window, width x height DIPs at the scale of the monitor under the pointer.
    void createAtCursor(float width, float height) {
        scale = monitorAtCursor().scale;
        setSize(width, height);
        create(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, WS_POPUP);
        if (!hwnd) return;
        disableTransitions();
        setSquareCorners();
    }

    // The fade changes only the opacity the window shows its frame with: its steps draw nothing anew.
    void startFadeIn() {
        fadingIn = true;
        opacity = 0;
        setFrameOpacity(0);
        setTimer(8, kFadeTimer);
    }
    // Only a fully shown popup fades out; one still fading in is closed at once by its owner.
    bool fullyShown() const { return !fadingIn && opacity >= 0.999f; }
    void startFadeOut() {
        fadingIn = false;
        opacity = 1;
        setTimer(8, kFadeTimer);
    }
    void onFadeTick() {
        if (!hwnd) return;
        KillTimer(hwnd, kFadeTimer + 0x8000);
        if (fadingIn) {
            opacity = std::min(opacity + 0.5f, 1.0f);
            if (opacity < 1) setTimer(8, kFadeTimer);
            else fadingIn = false;
            setFrameOpacity(opacity);
        } else {
            opacity = std::max(opacity - 0.5f, 0.0f);
            if (opacity <= 0) {
                static_cast<Popup*>(this)->fadedOut();
                return;
            }
            setTimer(8, kFadeTimer);
            setFrameOpacity(opacity);
        }
    }

    // Takes the focus (to type in the popup); the window in front is remembered to be given it back.
    void takeFocus() {
        activated = true;
        if (!previousForeground) {
            HWND front = GetForegroundWindow();
            previousForeground = front == hwnd ? nullptr : front;
        }
        SetWindowLongPtrW(hwnd, GWL_EXSTYLE, GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & ~LONG_PTR(WS_EX_NOACTIVATE));
        SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        SetForegroundWindow(hwnd);
        SetFocus(hwnd);
    }
    // Gives the focus back to the remembered window if the popup took it and still has it.
    void giveFocusBack() {
        if (activated) {
            activated = false;
            if (GetForegroundWindow() == hwnd && previousForeground && IsWindow(previousForeground))
                SetForegroundWindow(previousForeground);
        }
        previousForeground = nullptr;
    }

    void installHooks() {
        hookOwner = static_cast<Popup*>(this);
        HINSTANCE module = GetModuleHandleW(nullptr);
        if (!mouseHook) mouseHook = SetWindowsHookExW(WH_MOUSE_LL, guardedHookProc<mouseProc>, module, 0);
        if (!keyboardHook) keyboardHook = SetWindowsHookExW(WH_KEYBOARD_LL, guardedHookProc<keyboardProc>, module, 0);
    }
    void removeHooks() {
        if (hookOwner != static_cast<Popup*>(this)) return;
        if (keyboardHook) UnhookWindowsHookEx(keyboardHook);
        if (mouseHook) UnhookWindowsHookEx(mouseHook);
        keyboardHook = mouseHook = nullptr;
        hookOwner = nullptr;
    }

private:
    static LRESULT CALLBACK mouseProc(int code, WPARAM message, LPARAM data) {
        Popup* popup = hookOwner;
        if (code == HC_ACTION && popup && popup->hwnd &&
            popup->onMouseHook(message, *reinterpret_cast<const MSLLHOOKSTRUCT*>(data)))
            return 1;
        return CallNextHookEx(nullptr, code, message, data);
    }
    static LRESULT CALLBACK keyboardProc(int code, WPARAM message, LPARAM data) {
        Popup* popup = hookOwner;
        if (code == HC_ACTION && popup && popup->hwnd &&
            popup->onKeyboardHook(message, *reinterpret_cast<const KBDLLHOOKSTRUCT*>(data)))
            return 1;
        return CallNextHookEx(nullptr, code, message, data);
    }
};

}  // namespace Nimb
