/*
 * Maps a tray icon style number to its glyph colour; style 3 returns false and leaves the caller's
 * color untouched, while unknown styles get a fixed light grey.
 */
#include "Core/TrayGlyph.h"

#include "Core/Setting.h"
#include "Nimb/Theme.h"

bool trayGlyphColor(int style, uint32_t& color) {
    switch (style) {
        case 0: color = isSystemLightTheme() ? 0x0B0C0EFF : 0xE5E7EBFF; return true;
        case 1: color = 0x34C759FF; return true;
        case 2: color = Setting::instance ? Setting::instance->getTrayCustomColor() : 0x34C759FF; return true;
        case 3: return false;
        default: color = 0xE5E7EBFF; return true;
    }
}
