#pragma once
// The process-wide tool-bar colour table (packed 0xRRGGBBAA), also read by the selection frame and handles.
#include <windows.h>

#include <cstdint>

struct ToolbarColors {
    uint32_t highlight = 0x34C759FF;  // selection frame and handle outlines
    uint32_t surface = 0x333333FF;
    uint32_t accent = 0x34C759FF;
    uint32_t text = 0xE0E0E5FF;
};

extern ToolbarColors toolbarColors;
// Recomputes the table from the palette settings.
void refreshToolbarColors();

// The work area of the monitor nearest the rectangle.
RECT monitorWorkArea(const RECT& rect);
