#pragma once
// The system colour dialog, owned by a window, fully open, with the caller's 16 custom colours.
#include <windows.h>

#include <cstdint>

// initial and chosen are 0xRRGGBBAA (chosen has alpha 0xFF); true on OK.
bool systemColorDialog(HWND owner, uint32_t initial, COLORREF* customColors, uint32_t& chosen);
