#pragma once
// The global hotkeys: the 17 commands (hotkeyCommands in Setting.h) are registered with the system on the App's
// message window, chords it cannot serve go to the keyboard hook and refused chords are retried every 30 s.
// Setting::runCommand runs a command by name. (Start-up pauses the hotkeys while a full-screen program is in front.)
#include <windows.h>

#include <functional>
#include <string>

// Hotkey ids are the command ids plus this offset.
constexpr int kHotkeyIdOffset = 0x8000;
constexpr UINT_PTR kHotkeyRetryTimerId = 23064;
constexpr UINT kHotkeyRetryMs = 30000;

// Procedure of the retry timer: applies the hotkeys again when the timer is the stored one.
void CALLBACK hotkeyRetryTimerProc(HWND, UINT, UINT_PTR id, DWORD);
// Told the name of every command that Setting::runCommand dispatches by name (a debug trace; tests listen here).
extern std::function<void(const std::wstring& name)> commandRunObserver;
