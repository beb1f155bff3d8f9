#pragma once
// The low-level keyboard hook service. It serves the chords that the system's hotkey registration cannot: chords
// with the Windows key, a single modifier pressed twice, chords another program holds, and the capture window's
// command keys that must work while it lacks the focus. The hook runs on a thread of its own, swallows the chords
// it serves and runs their actions on the UI thread. In key-capture mode it swallows every key and hands it to a
// callback on the UI thread (the shortcut recorder).
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

// A chord (the format of the hotkeys: "Ctrl+Shift+A", "Win+S", "Ctrl") with what it does.
struct HookBinding {
    std::wstring chord;
    std::function<void()> action;
};

// The capture window's global command keys (written by the capture window).
extern std::vector<HookBinding> commandHookBindings;
// The global hotkeys that the system registration does not serve (written by Setting::applyHotkeys).
extern std::vector<HookBinding> hotkeyHookBindings;
// At least one global hotkey combines Win with a key: the hook then holds back the Win key itself.
extern std::atomic<bool> winCombosBound;

// Messages of the hook window: a served chord (wParam entry index, lParam hook generation) and a captured key
// (wParam vk | modifiers << 16, lParam 1 for a key-up).
constexpr UINT kHookHotkeyMessage = 0x8422;
constexpr UINT kHookCapturedKeyMessage = 0x8423;
// Two presses of a lone modifier within this time make a double tap.
constexpr unsigned kDoubleTapMs = 450;

// Rebuilds the hook table from both binding lists and runs the hook thread when it is not empty.
void rebuildKeyboardHook();
// Leaves key-capture mode, ends the hook thread (waiting for it), empties the table and destroys the hook window.
void stopKeyboardHook();
// Key-capture mode: every key goes to the callback (vk, up, modifier bits) on the UI thread and to no one else.
// False when the hook could not be started.
bool beginHookKeyCapture(std::function<void(unsigned vk, bool up, unsigned mods)> callback);
void endHookKeyCapture();
// The hook thread runs with its hook installed.
bool keyboardHookRunning();
// A chord that holds Alt has just been taken from the program in front (by the system's hotkey registration or by
// the hook): that program saw Alt go down and will see it come up with nothing between, which opens its menu bar and
// sends the keys that follow (a paste, a copy) to the menu. A key that means nothing is injected so that the Alt
// release finds a key pressed under it; when Alt is already up the injected Alt tap closes the menu bar again.
void keepForegroundOutOfMenuMode();
// The unassigned virtual key injected for it.
constexpr WORD kMenuMaskKey = 0xE8;
// The modifier bit of a modifier key (Shift 4, Ctrl 2, Alt 1, Win 8, left and right keys included); 0 for others.
int modifierBitForVk(unsigned vk);
