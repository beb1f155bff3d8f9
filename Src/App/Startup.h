#pragma once
// The steps of start-up that WinMain runs in order, the three thread timers, the idle release and the ordered
// shutdown.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/AppContext.h"
#include "Core/Setting.h"

// Notes a step of start-up with the milliseconds since the process was created (the start-up log).
void noteStartupStep(const wchar_t* step);
// Notes a step of start-up with the milliseconds since the process was created (the start-up log).
void noteStartupStep(const wchar_t* step);
// Libraries loaded by name come from the system folder (and folders added on purpose), never from the program's
// folder or the current one, which a user may write to. The first step of start-up.
void limitLibrarySearch();
// On the App's exit event: a recording in progress is dropped.
void registerExitHandler();
// --wait-pid: waits up to 15 s for that process to end; an unreadable number is ignored.
void waitForProcess(const std::wstring& pidText);
// Makes the setting the global one (an older one is destroyed) and runs the start-up clean-ups of the
// configuration, the local state and the cache.
void startSetting(Setting* setting);
// The start-up clean-ups of the stores that the first window does not need (orphaned clipboard images, history
// retention, duplicates and the clipboard history's bound), then the clipboard watch.
void tidyStoresAfterStart();
// Creates the global language object afresh and loads the configured language.
void loadLanguage();
// With run-as-administrator, relaunches elevated; true when that relaunch started and this process must end.
bool restartAsAdministratorIfAsked();
// Auto-quit mode opens the capture window; otherwise the tray, then what --enter asks for.
void openFirstWindow();
void startThreadTimers();

void CALLBACK releaseDeviceWhenIdle(HWND, UINT, UINT_PTR id, DWORD);
void CALLBACK warmUpTooltips(HWND, UINT, UINT_PTR id, DWORD);
void CALLBACK watchFullscreenForeground(HWND, UINT, UINT_PTR id, DWORD);
// The window covers its monitor (within a pixel), is not a maximised captioned window and is not the desktop
// or the taskbar.
bool isFullscreenWindow(HWND window);

// Releases that the idle release has run (for tests).
extern uint32_t idleReleaseCount;
// AppContext::scheduleIdleRelease of the running App: one idle-release check delayMs from now.
void requestIdleRelease(DWORD delayMs);

// The ordered teardown after the message loop.
void shutdownApplication();
// Releases the graphics device and the App, then COM.
void releaseApp();

// ---- clipboard de-duplication
// 64-bit FNV-1a over the UTF-16 units, from the start value the content keys use.
uint64_t clipTextHash(const std::wstring& text);
std::vector<std::wstring> clipboardContentKeys(const Setting::ClipboardItem& item);
// Drops the later copies of the same content (tags merged into the first copy, image files of dropped copies
// deleted unless the first copy uses them); true when anything changed.
bool dedupeClipboardItems(std::vector<Setting::ClipboardItem>& items);
