#include "Core/KeyboardHook.h"

#include <cwctype>
#include <memory>

#include "Core/AppContext.h"
#include "Nimb/CallbackGuard.h"
#include "Nimb/Util.h"

std::vector<HookBinding> commandHookBindings;
std::vector<HookBinding> hotkeyHookBindings;
std::atomic<bool> winCombosBound{false};

namespace {

// One row of the hook table. Only the hook thread writes the flags and ticks.
struct HookEntry {
    int32_t mods = 0;
    int32_t vk = 0;
    uint8_t down = 0;        // the key is held and its press was taken by this entry
    uint8_t swallowed = 0;   // the key-down was swallowed, so the key-up is swallowed too
    uint8_t doubleTap = 0;   // vk 0 and mods exactly Alt, Ctrl or Shift
    uint8_t firstTapSeen = 0;
    uint64_t firstTapTick = 0;
};
using HookTable = std::vector<HookEntry>;

// What a hook thread is started with. The thread owns its table for as long as it runs, so a thread that outlives
// a stop never reads freed memory.
struct ThreadStart {
    std::shared_ptr<HookTable> table;
    std::shared_ptr<void> startEvent;
};

std::atomic<int> hookGeneration{0};
std::atomic<int> captureGeneration{0};
std::atomic<int> modifierState{0};
std::atomic<HWND> hookWindow{nullptr};
HANDLE hookThread = nullptr;
DWORD hookThreadId = 0;
std::atomic<HHOOK> hookHandle{nullptr};
std::atomic<bool> winHeld{false}, winUsed{false}, winReplayed{false};
std::atomic<bool> hookInstalled{false};
std::atomic<bool> keyCapture{false};

// UI thread: the installed table, the actions beside it and the key-capture callback.
std::shared_ptr<HookTable> hookTable = std::make_shared<HookTable>();
std::vector<std::function<void()>> hookActions;
std::function<void(unsigned, bool, unsigned)> captureCallback;

// Hook thread: the generation it was started with and its table.
thread_local int threadGeneration = -1;
thread_local HookTable* threadTable = nullptr;

const wchar_t* const kHookWindowClass = L"KorvaneHotkeyHook";

LRESULT passOn(int code, WPARAM wParam, LPARAM lParam) { return CallNextHookEx(nullptr, code, wParam, lParam); }

void sendWinKey(bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = VK_LWIN;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &input, sizeof input);
}

INPUT keyInput(WORD vk, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

unsigned genericModifierKey(unsigned vk) {
    switch (vk) {
        case VK_LSHIFT: case VK_RSHIFT: return VK_SHIFT;
        case VK_LCONTROL: case VK_RCONTROL: return VK_CONTROL;
        case VK_LMENU: case VK_RMENU: return VK_MENU;
        default: return vk;
    }
}

void setModifier(int bit, bool down) {
    if (down) modifierState |= bit;
    else modifierState &= ~bit;
}

LRESULT CALLBACK keyboardHookProc(int code, WPARAM wParam, LPARAM lParam) {
    if (code != HC_ACTION) return passOn(code, wParam, lParam);
    if (threadGeneration != hookGeneration.load()) {
        // A newer table (or none) replaced this thread's: end the thread.
        PostQuitMessage(0);
        return passOn(code, wParam, lParam);
    }
    const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    if (key->flags & LLKHF_INJECTED) return passOn(code, wParam, lParam);
    unsigned vk = key->vkCode;
    int bit = modifierBitForVk(vk);
    bool down = !(key->flags & LLKHF_UP);
    HookTable& table = *threadTable;

    if (keyCapture) {
        if (bit) setModifier(bit, down);
        HWND window = hookWindow;
        if (window) {
            WPARAM packed = genericModifierKey(vk) | (static_cast<WPARAM>(modifierState.load()) << 16);
            PostMessageW(window, kHookCapturedKeyMessage, packed, down ? 0 : 1);
        }
        return 1;
    }

    if (bit == MOD_WIN && winCombosBound) {
        if (down) {
            setModifier(MOD_WIN, true);
            winHeld = true;
            winUsed = false;
            winReplayed = false;
            return 1;
        }
        setModifier(MOD_WIN, false);
        bool held = winHeld.exchange(false), used = winUsed.exchange(false), replayed = winReplayed.exchange(false);
        if (held && !used) {
            // A lone tap: give it to the system after all (the Start menu).
            sendWinKey(false);
            sendWinKey(true);
        }
        return replayed ? passOn(code, wParam, lParam) : 1;
    }

    if (bit) {
        setModifier(bit, down);
        for (size_t i = 0; i < table.size(); ++i) {
            HookEntry& e = table[i];
            if (!e.doubleTap || e.mods != bit) continue;
            if (!down) {
                e.down = 0;
            } else if (!e.down) {
                e.down = 1;
                uint64_t now = GetTickCount64();
                if (e.firstTapSeen && now - e.firstTapTick <= kDoubleTapMs) {
                    e.firstTapSeen = 0;
                    if (HWND window = hookWindow) PostMessageW(window, kHookHotkeyMessage, i, threadGeneration);
                } else {
                    e.firstTapSeen = 1;
                    e.firstTapTick = now;
                }
            }
        }
        return passOn(code, wParam, lParam);
    }

    if (down) {
        for (auto& e : table)
            if (e.doubleTap) e.firstTapSeen = 0;
        if (winHeld) {
            bool bound = false;
            for (auto& e : table)
                if (static_cast<unsigned>(e.vk) == vk && (e.mods & MOD_WIN)) bound = true;
            if (bound) {
                winUsed = true;
            } else {
                // A Win shortcut of someone else: let the system see the held Win key after all.
                sendWinKey(false);
                winHeld = false;
                winReplayed = true;
            }
        }
    }
    int held = modifierState;
    for (size_t i = 0; i < table.size(); ++i) {
        HookEntry& e = table[i];
        if (static_cast<unsigned>(e.vk) != vk) continue;
        if (down) {
            if ((e.mods & held) != e.mods) continue;
            if (e.down) return 1;  // auto-repeat of a chord already fired
            HWND window = hookWindow;
            if (window && PostMessageW(window, kHookHotkeyMessage, i, threadGeneration)) {
                e.down = e.swallowed = 1;
                if (e.mods & MOD_ALT) keepForegroundOutOfMenuMode();
                return 1;
            }
            e.down = e.swallowed = 0;
            return passOn(code, wParam, lParam);
        }
        if (!e.down) continue;
        e.down = 0;
        if (e.swallowed) {
            e.swallowed = 0;
            return 1;
        }
        return passOn(code, wParam, lParam);
    }
    return passOn(code, wParam, lParam);
}

}  // namespace

void keepForegroundOutOfMenuMode() {
    // The system's state of Alt is in input order: while it is down, the program in front gets the mask key before
    // the release; once it is up, the release is already queued and the Alt tap around the mask key comes after it
    // (an Alt press also closes the menu bar that the release opened).
    auto altHeld = [] { return (GetAsyncKeyState(VK_MENU) & 0x8000) != 0; };
    auto sendMask = [](bool withAltTap) {
        INPUT keys[4];
        UINT count = 0;
        if (withAltTap) keys[count++] = keyInput(VK_MENU, false);
        keys[count++] = keyInput(kMenuMaskKey, false);
        keys[count++] = keyInput(kMenuMaskKey, true);
        if (withAltTap) keys[count++] = keyInput(VK_MENU, true);
        SendInput(count, keys, sizeof(INPUT));
    };
    const bool heldBefore = altHeld();
    sendMask(!heldBefore);
    // Released between the look and the mask key, the release may have come first: the Alt tap then follows.
    if (heldBefore && !altHeld()) sendMask(true);
}

namespace {

DWORD WINAPI hookThreadMain(void* param) {
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(param));
    MSG msg;
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    threadTable = start->table.get();
    HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, Nimb::guardedHookProc<keyboardHookProc>, GetModuleHandleW(nullptr), 0);
    hookHandle = hook;
    hookInstalled = hook != nullptr;
    threadGeneration = hookGeneration;
    SetEvent(start->startEvent.get());
    if (!hook) return 0;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    UnhookWindowsHookEx(hook);
    hookHandle.compare_exchange_strong(hook, nullptr);
    return 0;
}

void deliverCapturedKey(const std::function<void(unsigned, bool, unsigned)>& callback, unsigned vk, bool up,
                        unsigned mods, int generation) {
    if (!keyCapture || generation != captureGeneration || !callback) return;
    try {
        callback(vk, up, mods);
    } catch (...) {
    }
}

LRESULT CALLBACK hookWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kHookHotkeyMessage) {
        if (static_cast<int>(lParam) != hookGeneration || wParam >= hookActions.size()) return 0;
        // A copy: the action may rebuild the hook and so replace the list it came from.
        std::function<void()> action = hookActions[wParam];
        if (action) action();
        return 0;
    }
    if (msg == kHookCapturedKeyMessage) {
        int generation = captureGeneration;
        auto callback = captureCallback;
        unsigned vk = LOWORD(wParam), mods = HIWORD(wParam);
        bool up = lParam != 0;
        auto queue = AppContext::instance ? AppContext::instance->dispatcherQueue : nullptr;
        if (!queue || !queue->TryEnqueue([=] { deliverCapturedKey(callback, vk, up, mods, generation); }))
            deliverCapturedKey(callback, vk, up, mods, generation);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

bool ensureHookWindow() {
    if (hookWindow) return true;
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = Nimb::guardedWndProc<hookWndProc>;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kHookWindowClass;
        if (!RegisterClassW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
        registered = true;
    }
    hookWindow = CreateWindowExW(0, kHookWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    return hookWindow != nullptr;
}

bool startHookThread() {
    if (hookThread) return hookInstalled;
    if (!ensureHookWindow()) return false;
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event) return false;
    std::shared_ptr<void> startEvent(event, CloseHandle);
    hookInstalled = false;
    auto* start = new ThreadStart{hookTable, startEvent};
    hookThread = CreateThread(nullptr, 0, hookThreadMain, start, 0, &hookThreadId);
    if (!hookThread) {
        delete start;
        hookThreadId = 0;
        return false;
    }
    WaitForSingleObject(event, 500);
    return hookInstalled;
}

// Parses a binding's chord into an entry; false when it has neither key nor modifier.
bool parseHookChord(const std::wstring& chord, HookEntry& entry) {
    std::wstring text = Nimb::toLower(chord);
    entry = HookEntry{};
    for (auto& part : Nimb::splitString(text, L'+')) {
        if (part == L"ctrl") entry.mods |= MOD_CONTROL;
        else if (part == L"alt") entry.mods |= MOD_ALT;
        else if (part == L"shift") entry.mods |= MOD_SHIFT;
        else if (part == L"win" || part == L"lwin" || part == L"rwin") entry.mods |= MOD_WIN;
        else entry.vk = static_cast<int32_t>(Nimb::vkFromKeyName(part));
    }
    entry.doubleTap = entry.vk == 0 && (entry.mods == MOD_ALT || entry.mods == MOD_CONTROL || entry.mods == MOD_SHIFT);
    return entry.vk != 0 || entry.mods != 0;
}

void appendHookEntries(const std::vector<HookBinding>& bindings, HookTable& table,
                       std::vector<std::function<void()>>& actions) {
    for (auto& binding : bindings) {
        HookEntry entry;
        if (!parseHookChord(binding.chord, entry)) continue;
        table.push_back(entry);
        actions.push_back(binding.action);
    }
}

// Ends the hook thread before the process frees the tables at exit.
struct StopHookAtExit {
    ~StopHookAtExit() { stopKeyboardHook(); }
} stopHookAtExit;

}  // namespace

int modifierBitForVk(unsigned vk) {
    switch (vk) {
        case VK_SHIFT: case VK_LSHIFT: case VK_RSHIFT: return MOD_SHIFT;
        case VK_CONTROL: case VK_LCONTROL: case VK_RCONTROL: return MOD_CONTROL;
        case VK_MENU: case VK_LMENU: case VK_RMENU: return MOD_ALT;
        case VK_LWIN: case VK_RWIN: return MOD_WIN;
        default: return 0;
    }
}

void rebuildKeyboardHook() {
    stopKeyboardHook();
    auto table = std::make_shared<HookTable>();
    std::vector<std::function<void()>> actions;
    appendHookEntries(commandHookBindings, *table, actions);
    appendHookEntries(hotkeyHookBindings, *table, actions);
    if (table->empty()) return;
    modifierState = 0;
    ++hookGeneration;
    hookTable = std::move(table);
    hookActions = std::move(actions);
    if (!startHookThread()) stopKeyboardHook();
}

void stopKeyboardHook() {
    keyCapture = false;
    ++captureGeneration;
    captureCallback = nullptr;
    if (hookThread) {
        if (hookThreadId) PostThreadMessageW(hookThreadId, WM_QUIT, 0, 0);
        WaitForSingleObject(hookThread, 1500);
        CloseHandle(hookThread);
        hookThread = nullptr;
        hookThreadId = 0;
    }
    ++hookGeneration;
    hookTable = std::make_shared<HookTable>();
    hookActions.clear();
    if (HWND window = hookWindow.exchange(nullptr)) DestroyWindow(window);
}

bool beginHookKeyCapture(std::function<void(unsigned vk, bool up, unsigned mods)> callback) {
    captureCallback = std::move(callback);
    ++captureGeneration;
    keyCapture = true;
    if (!hookThread) modifierState = 0;
    if (startHookThread()) return true;
    keyCapture = false;
    captureCallback = nullptr;
    stopKeyboardHook();
    return false;
}

void endHookKeyCapture() {
    if (!keyCapture.exchange(false)) return;
    ++captureGeneration;
    captureCallback = nullptr;
    if (hookThread && hookTable->empty()) stopKeyboardHook();
}

bool keyboardHookRunning() { return hookThread != nullptr && hookInstalled; }
