#pragma once
// One resident process per edition and logon. A later start of the same or an older version hands over to the
// running process (which opens its settings) and ends; a newer version replaces the older running one. The Mirn
// edition (its file name holds "mirn") runs beside the full edition and leaves the global hotkeys to it.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

struct InstanceDecision {
    uint8_t proceed = 1;        // 0: end this process
    uint8_t hotkeysActive = 1;  // 0: start with the global hotkeys suspended
};

struct InstanceInfo {
    DWORD processId = 0;
    uint64_t version = 0;
    bool isMirn = false;
    HWND instanceWindow = nullptr;
    bool largeWindow = false;  // a visible top-level window of at least 15 % of the virtual screen
    // The instance window, found again by class and identity when the stored one is gone.
    HWND window() const;
};

// Messages of the instance window.
constexpr UINT kInstanceShowSettings = 0x800B;
constexpr UINT kInstanceQuit = 0x800C;
constexpr UINT kInstanceSuspendHotkeys = 0x800D;
constexpr UINT kInstanceResumeHotkeys = 0x800E;

InstanceDecision enforceSingleInstance();
// Posts the resume message to every running Mirn edition (a full edition's exit handler).
void resumeMirnHotkeys();
std::vector<DWORD> findOtherInstanceProcesses();
bool inspectInstance(DWORD processId, InstanceInfo& info);
bool ensureInstanceWindow(const std::wstring& identity);
extern HWND instanceWindow;

// "korvane...exe", any case.
bool isProductExeName(const std::wstring& fileName);
// An executable of this program: its name passes isProductExeName and its version resource names this program
// (so that an installer or updater named like it is never taken for a running copy).
bool isProgramImage(const std::wstring& path);
bool isMirnExeName(const std::wstring& fileName);
// "Korvane.Mirn" or "Korvane".
std::wstring instanceIdentity(bool mirn);
// FileVersionMS << 32 | FileVersionLS of the version resource; 0 without one.
uint64_t fileVersion(const std::wstring& path);

// What a start does about the instances found of its own edition (the scan order kept).
struct TakeOverPlan {
    enum Kind { Start, HandOver, TakeOver } kind = Start;
    size_t target = 0;       // HandOver: the instance that gets the show-settings message
    bool ask = false;        // TakeOver: an older instance shows a large window, so the user is asked first
};
TakeOverPlan planTakeOver(uint64_t ownVersion, const std::vector<InstanceInfo>& sameEdition);
