#pragma once
#include <windows.h>

// The platform part of the system OCR engine: Windows.Media.Ocr through hand-declared WinRT interfaces.
#include <cstdint>
#include <string>
#include <vector>

#include "Ocr/SystemOcr.h"

struct SystemOcrRun {
    std::vector<SystemOcrLine> lines;
    std::wstring error;  // empty on success; every failure here lets the other engine run
};

// The platform's message text for an error code, never the bare code: the system's message, or its words for
// the codes of a missing platform engine, or a failure text that names the code.
std::wstring platformErrorText(HRESULT hr);

// Recognises a BGRA image (rows top-down, width * 4 bytes each) of at least 1 x 1 pixels.
SystemOcrRun runPlatformOcr(int32_t width, int32_t height, const uint8_t* pixels);
