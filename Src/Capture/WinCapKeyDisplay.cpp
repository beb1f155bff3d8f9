// The keystroke display of recordings: global low-level hooks turn key presses and mouse-button presses into short
// texts, of which the capture window shows the newest three until 1.5 s after the last one.
#include <windows.h>

#include <string>

#include "Capture/CaptureLinks.h"
#include "Capture/CaptureTimers.h"
#include "Capture/WinCap.h"
#include "Core/CommandKeys.h"
#include "Core/Setting.h"
#include "Nimb/CallbackGuard.h"

namespace {

// Serves both as the distance to the expiry tick and as the timer's period, so the two always
// agree.
constexpr uint64_t kKeyTextLifetimeMs = 1500;

HHOOK keyDisplayKeyboardHook = nullptr;
HHOOK keyDisplayMouseHook = nullptr;

// A key that fires a global command of the recording (mouse-through, record, magnifier) is not shown.
bool firesRecordingCommand(int vk) {
    // Walks every group at each key press rather than caching, so the answer follows whatever
    // commandKeyMatches reports at that moment. A definition counts only when it is both global
    // and valid in the recording context.
    for (const std::wstring& group : commandKeyGroups())
        for (const std::wstring& id : commandKeysInGroup(group)) {
            const CommandKeyDef* def = findCommandKeyDef(id);
            if (def && def->global && (def->contexts & kContextRecording) && commandKeyMatches(id, vk)) return true;
        }
    return false;
}

// The high bit of the SHORT result marks a key that is down now, which makes the value negative.
bool held(int vk) {
    return GetAsyncKeyState(vk) < 0;
}

std::wstring keyName(DWORD vk) {
    wchar_t name[64] = {};
    // GetKeyNameTextW expects the layout of a key message's lParam, with the scan code in bits 16
    // to 23. A scan code of 0x1E is therefore passed as 0x1E0000.
    const LONG keyData = LONG(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC) << 16);
    if (GetKeyNameTextW(keyData, name, 64) > 0) return name;
    // Without a name the key code itself becomes a single character, so the result is never an
    // empty string.
    return std::wstring(1, wchar_t(vk));
}

// A low-level hook runs before the async key state takes in the event, so held() does not yet see
// the key being pressed; the four flags add it. The modifiers have a fixed order, so Ctrl, Shift,
// S gives "Ctrl + ", "Ctrl + Shift + ", "Ctrl + Shift + S", each a prefix of the next, which
// pushKeystrokeText relies on.
std::wstring keystrokeText(DWORD vk) {
    const bool ctrl = vk == VK_CONTROL || vk == VK_LCONTROL || vk == VK_RCONTROL;
    const bool shift = vk == VK_SHIFT || vk == VK_LSHIFT || vk == VK_RSHIFT;
    const bool alt = vk == VK_MENU || vk == VK_LMENU || vk == VK_RMENU;
    const bool win = vk == VK_LWIN || vk == VK_RWIN;
    std::wstring text;
    if (ctrl || held(VK_CONTROL)) text += L"Ctrl + ";
    if (shift || held(VK_SHIFT)) text += L"Shift + ";
    if (alt || held(VK_MENU)) text += L"Alt + ";
    if (win || held(VK_LWIN) || held(VK_RWIN)) text += L"Win + ";
    if (!ctrl && !shift && !alt && !win) text += keyName(vk);
    return text;
}

}  // namespace

LRESULT CALLBACK keyDisplayKeyboardProc(int code, WPARAM wParam, LPARAM lParam) {
    // Keys pressed while Alt is held arrive as WM_SYSKEYDOWN, so both messages are needed to show
    // Alt chords.
    if (code == HC_ACTION && (wParam == WM_KEYDOWN || wParam == WM_SYSKEYDOWN)) {
        const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
        WinCap* cap = WinCap::instance;
        if (!(info->flags & LLKHF_INJECTED) && cap && cap->mouseThrough && !firesRecordingCommand(int(info->vkCode)))
            cap->pushKeystrokeText(keystrokeText(info->vkCode));
    }
    // The event is passed on in every case, so the display does not swallow input. The first
    // argument is ignored by Windows and may be null.
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK keyDisplayMouseProc(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION) {
        const auto* info = reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam);
        std::wstring text;
        switch (wParam) {
            case WM_LBUTTONDOWN:
                text = L"鼠标左键";
                break;
            case WM_RBUTTONDOWN:
                text = L"鼠标右键";
                break;
            case WM_MBUTTONDOWN:
                text = L"鼠标中键";
                break;
            case WM_MOUSEWHEEL:
                // The wheel delta is a signed value in the high word. Without the cast to short, a
                // turn down of -120 would read as 65416 and count as up.
                text = static_cast<short>(HIWORD(info->mouseData)) > 0 ? L"滚轮 ↑" : L"滚轮 ↓";
                break;
            default:
                break;
        }
        WinCap* cap = WinCap::instance;
        if (!text.empty() && !(info->flags & LLMHF_INJECTED) && cap && cap->mouseThrough && Setting::instance &&
            Setting::instance->getKeyOverlayPos() != 2)
            cap->pushKeystrokeText(text);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void WinCap::installInputDisplayHooks() {
    if (!Setting::instance || Setting::instance->getKeyOverlayPos() == 2) return;
    HINSTANCE module = GetModuleHandleW(nullptr);
    // The null checks make a repeated call harmless and let a later call retry a hook that failed
    // to install. Thread id 0 hooks the whole desktop, and Windows calls the procedures on the
    // installing thread, which must keep pumping messages.
    if (!keyDisplayKeyboardHook)
        keyDisplayKeyboardHook = SetWindowsHookExW(WH_KEYBOARD_LL, Nimb::guardedHookProc<keyDisplayKeyboardProc>, module, 0);
    if (!keyDisplayMouseHook) keyDisplayMouseHook = SetWindowsHookExW(WH_MOUSE_LL, Nimb::guardedHookProc<keyDisplayMouseProc>, module, 0);
}

void WinCap::removeInputDisplayHooks() {
    if (keyDisplayKeyboardHook) UnhookWindowsHookEx(keyDisplayKeyboardHook);
    if (keyDisplayMouseHook) UnhookWindowsHookEx(keyDisplayMouseHook);
    // Null handles let installInputDisplayHooks set the hooks again.
    keyDisplayKeyboardHook = keyDisplayMouseHook = nullptr;
    keystrokes.texts.clear();
    keystrokes.expiry = 0;
    if (hwnd) KillTimer(hwnd, windowTimerId(KeyTextsExpire));
}

void WinCap::pushKeystrokeText(const std::wstring& text) {
    if (text.empty() || !mouseThrough) return;
    if (keystrokes.texts.empty()) {
        keystrokes.texts.push_back(text);
    } else {
        std::wstring& last = keystrokes.texts.back();
        // Auto-repeat of a held key yields an equal text, which also passes this test, so it only
        // renews the lifetime instead of filling the list.
        if (text.size() >= last.size() && text.compare(0, last.size(), last) == 0) {
            last = text;  // the same chord grown by a further key
        } else {
            keystrokes.texts.push_back(text);
            // Texts are added one at a time, so testing for exactly 4 is enough to keep three. The
            // reference last is no longer valid after push_back and must not be used here.
            if (keystrokes.texts.size() == 4) keystrokes.texts.erase(keystrokes.texts.begin());
        }
    }
    keystrokes.expiry = GetTickCount64() + kKeyTextLifetimeMs;
    // Setting a timer with an id already in use restarts it, so each push moves the end of the
    // whole list, not just of the newest text.
    if (hwnd) SetTimer(hwnd, windowTimerId(KeyTextsExpire), UINT(kKeyTextLifetimeMs), nullptr);
    repaint();
}
