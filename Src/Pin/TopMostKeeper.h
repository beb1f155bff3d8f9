#pragma once
// Keeps a pin in the top-most band of windows while its top-most option is on, whatever other programs ask.
#include <windows.h>

#include <functional>

struct TopMostKeeper {
    std::function<bool()> shouldStayTopMost;  // empty counts as false
    std::function<void()> onReasserted;       // after the window was put back; may be empty
};

// Subclass id of the keeper.
constexpr UINT_PTR kTopMostKeeperId = 23153;

// Installs (or replaces) the keeper on the window; it lives until WM_NCDESTROY. False for a null window or when
// the subclass cannot be set.
bool installTopMostKeeper(HWND window, TopMostKeeper keeper);
LRESULT CALLBACK topMostKeeperProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR data);
