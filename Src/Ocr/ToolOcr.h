#pragma once
// The recognition panel and the decoded-code popup that the capture window holds.
#include <windows.h>

#include <string>

#include "Ocr/ToolQrcode.h"

class ToolOcr {
public:
    HWND hwnd = nullptr;
    bool translateMode = false;
    ~ToolOcr();
};
