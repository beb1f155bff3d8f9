#pragma once
// The recognition panel and the decoded-code popup that the capture window holds.
#include <windows.h>

#include <string>

class ToolOcr {
public:
    HWND hwnd = nullptr;
    bool translateMode = false;
    ~ToolOcr();
};

class ToolQrcode {
public:
    HWND hwnd = nullptr;
    int boxIndex = -1;  // the code box whose result it shows
    ~ToolQrcode();
};
