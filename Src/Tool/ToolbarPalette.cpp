/*
 * Supplies the palettes that the colour table is computed from: the configured mode and custom
 * colours, and the one matching the system theme.
 */
#include "Tool/ToolbarPalette.h"

#include "Core/Setting.h"
#include "Nimb/Theme.h"

ToolbarPaletteConfig toolbarPaletteConfig;

void loadToolbarPaletteConfig() {
    if (toolbarPaletteConfig.loaded) return;
    // Set before the settings are looked up, so a first call without them also counts and leaves
    // mode 0 with the dark colours.
    toolbarPaletteConfig.loaded = true;
    ToolbarPaletteConfig& c = toolbarPaletteConfig;
    c.mode = 0;
    c.custom = kDarkToolbarPalette;
    Setting* s = Setting::instance;
    if (!s) return;
    const std::wstring section = L"toolbarPalette";
    int mode = s->getToolPinInt(section, L"mode", 0);
    c.mode = mode >= 0 && mode <= 3 ? mode : 3;
    auto color = [&](const wchar_t* key, uint32_t def) {
        // Colours pass through int: 0xE0E0E5FF becomes -522131969 and the cast back restores the
        // same bits.
        return static_cast<uint32_t>(s->getToolPinInt(section, key, static_cast<int>(def)));
    };
    c.custom.c0 = color(L"c0", kDarkToolbarPalette.c0);
    c.custom.c1 = color(L"c1", kDarkToolbarPalette.c1);
    c.custom.c3 = color(L"c3", kDarkToolbarPalette.c3);
    c.custom.c4 = color(L"c4", kDarkToolbarPalette.c4);
    c.custom.c5 = color(L"c5", kDarkToolbarPalette.c5);
}

ToolbarPalette systemToolbarPalette() {
    return isSystemLightTheme() ? kLightToolbarPalette : kDarkToolbarPalette;
}
