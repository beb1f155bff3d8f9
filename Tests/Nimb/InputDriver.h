#pragma once
// Real input for the toolkit tests: SendInput for the mouse and the keyboard, xdotool for clicks that come
// from the X server like a user's, and waits until the window has seen them.
#include <windows.h>

#include <string>
#include <vector>

#include "Nimb/WinBase.h"
#include "Support/TestUtil.h"

namespace InputDriver {

inline INPUT keyInput(WORD vk, bool up) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return in;
}

inline INPUT charInput(wchar_t c, bool up) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wScan = c;
    in.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
    return in;
}

inline INPUT mouseInput(DWORD flags, int wheel = 0) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags;
    in.mi.mouseData = DWORD(wheel);
    return in;
}

// Makes the window the foreground window with the keyboard focus, so typed keys reach it.
inline bool activate(HWND hwnd) {
    for (int i = 0; i < 3; ++i) {
        SetForegroundWindow(hwnd);
        SetFocus(hwnd);
        if (TestUtil::pumpUntil([&] { return GetForegroundWindow() == hwnd && GetFocus() == hwnd; },
                                std::chrono::seconds(2)))
            return true;
    }
    return false;
}

// Sends the keyboard inputs to the focused window, then waits until they were all handled there: a final
// F24 release marks the end.
inline bool sendKeys(Nimb::WinBase& win, std::vector<INPUT> inputs) {
    if (GetForegroundWindow() != win.hwnd && !activate(win.hwnd)) return false;
    bool done = false;
    auto token = win.keyUpEvent.add([&](unsigned vk) {
        if (vk == VK_F24) done = true;
    });
    inputs.push_back(keyInput(VK_F24, false));
    inputs.push_back(keyInput(VK_F24, true));
    SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
    bool ok = TestUtil::pumpUntil([&] { return done; });
    win.keyUpEvent.remove(token);
    return ok;
}

inline bool typeText(Nimb::WinBase& win, const std::wstring& text) {
    std::vector<INPUT> inputs;
    for (wchar_t c : text) {
        inputs.push_back(charInput(c, false));
        inputs.push_back(charInput(c, true));
    }
    return sendKeys(win, inputs);
}

inline bool tap(Nimb::WinBase& win, WORD vk, WORD modifier = 0) {
    std::vector<INPUT> inputs;
    if (modifier) inputs.push_back(keyInput(modifier, false));
    inputs.push_back(keyInput(vk, false));
    inputs.push_back(keyInput(vk, true));
    if (modifier) inputs.push_back(keyInput(modifier, true));
    return sendKeys(win, inputs);
}

// Moves the pointer to the screen point with an absolute SendInput move.
inline void moveTo(POINT screen) {
    int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    INPUT in = mouseInput(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE);
    in.mi.dx = LONG((int64_t(screen.x) * 65536 + w - 1) / w);
    in.mi.dy = LONG((int64_t(screen.y) * 65536 + h - 1) / h);
    SendInput(1, &in, sizeof in);
}

inline POINT toScreen(const Nimb::WinBase& win, POINT client) {
    ClientToScreen(win.hwnd, &client);
    return client;
}

// Moves over a client point of the window and waits until the window saw the move there.
inline bool hover(Nimb::WinBase& win, POINT client) {
    bool seen = false;
    auto token = win.mouseMoveEvent.add([&](POINT p) {
        if (p.x == client.x && p.y == client.y) seen = true;
    });
    moveTo(toScreen(win, client));
    bool ok = TestUtil::pumpUntil([&] { return seen; });
    win.mouseMoveEvent.remove(token);
    return ok;
}

// Left (or right) clicks at a client point of the window, count times, and waits for the last release.
inline bool click(Nimb::WinBase& win, POINT client, bool right = false, int count = 1) {
    int ups = 0;
    auto token = win.mouseUpEvent.add([&](POINT, bool) { ++ups; });
    moveTo(toScreen(win, client));
    std::vector<INPUT> inputs;
    for (int i = 0; i < count; ++i) {
        inputs.push_back(mouseInput(right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN));
        inputs.push_back(mouseInput(right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP));
    }
    SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
    bool ok = TestUtil::pumpUntil([&] { return ups >= count; });
    win.mouseUpEvent.remove(token);
    return ok;
}

// One wheel notch (120) per unit of notches, at a client point of the window; waits for the window's wheel event.
inline bool wheel(Nimb::WinBase& win, POINT client, int notches) {
    bool seen = false;
    auto token = win.wheelEvent.add([&](POINT, float) { seen = true; });
    POINT now{}, target = toScreen(win, client);
    GetCursorPos(&now);
    if ((now.x != target.x || now.y != target.y) && !hover(win, client)) return false;
    INPUT in = mouseInput(MOUSEEVENTF_WHEEL, notches * WHEEL_DELTA);
    SendInput(1, &in, sizeof in);
    bool ok = TestUtil::pumpUntil([&] { return seen; });
    win.wheelEvent.remove(token);
    return ok;
}

// Starts a command of the X side. Its end is not awaited: callers wait for the command's effect.
inline bool startUnix(const std::string& command) { return TestUtil::startHostShell(command); }

// A click of the X server's pointer at a screen point, as a user's click arrives.
inline bool xClick(POINT screen, int button = 1) {
    return startUnix("xdotool mousemove " + std::to_string(screen.x) + " " + std::to_string(screen.y) + " click " +
                     std::to_string(button));
}

// A press and release at a screen point, without waiting for anything (the window under it may go away).
inline void clickAt(POINT screen, bool right = false) {
    moveTo(screen);
    INPUT inputs[2] = {mouseInput(right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN),
                       mouseInput(right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP)};
    SendInput(2, inputs, sizeof(INPUT));
}

}  // namespace InputDriver
