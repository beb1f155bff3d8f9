#pragma once
// The glyph of the tray icon (icon font) and its colour per icon style: the tray draws it, the settings page shows it.
#include <cstdint>

constexpr wchar_t kTrayGlyph = 0xE636;

// The glyph colour (0xRRGGBBAA) of a style; false for the image-file style 3.
bool trayGlyphColor(int style, uint32_t& color);
