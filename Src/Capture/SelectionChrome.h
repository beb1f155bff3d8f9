#pragma once
// The frame window of a recording or demo recording, drawn outside the selection.
#include <windows.h>

class WinCap;

class SelectionChrome {
public:
    SelectionChrome(WinCap* window, bool drawSelection);
    ~SelectionChrome();
    HWND hwnd = nullptr;
};
