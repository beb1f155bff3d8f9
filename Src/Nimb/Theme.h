#pragma once
// The light and dark palettes of the program's own windows. Colours are 0xRRGGBBAA.
#include <cstdint>

struct ThemeColors {
    uint32_t windowBackground, baseBackground, panelBackground, inputBackground, surface, popupPanel, popupHover,
        popupText, subtleSurface, plainSurface, border, inputBorder, divider, dividerStrong, toggleOff,
        pillsBackground, ghostHover, outlineHover, primaryFill, primaryHover, primaryText, inverseText, buttonText,
        titleText, textPrimary, textSecondary, textMuted, textFaint, secondaryForeground, mutedForeground, accent,
        accentAlt, successText, successFill, successBorder, successSurface;
};

extern const ThemeColors kLightTheme;
extern const ThemeColors kDarkTheme;
// The process-wide table that windows read when they build their nodes; light until applyAppTheme runs.
extern ThemeColors theme;
extern bool isDarkTheme;

struct MenuPalette {
    uint32_t background, border, text, hoverFill, separator;
};

// True when Windows apps use the light theme (also when the setting is missing).
bool isSystemLightTheme();
// appTheme: 0 follows the system, 1 light, 2 dark (other values: light). Returns the window background.
uint32_t applyAppTheme(int appTheme);
// Palette of the tray menu and popup menus, read afresh for each menu.
MenuPalette menuPalette();
