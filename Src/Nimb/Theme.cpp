/*
 * Chooses between the light and dark tables for windows and menus. applyAppTheme copies the chosen
 * table into the shared theme and sets isDarkTheme beside it, while menuPalette ignores both and
 * asks the host for the setting each time. Both decide through wantsDark, which reads the system
 * setting only when the app follows it.
 */
#include "Nimb/Theme.h"

#include <windows.h>

#include "Nimb/Host.h"

// Values match the fields of ThemeColors by order alone, so a field added or moved there needs the
// same change in both tables.
const ThemeColors kLightTheme = {
    0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xF5F4F4FF, 0x09090BFF, 0xF3F3F3FF,
    0xEEEEEEFF, 0xE7E4E4FF, 0xE7E4E4FF, 0xE5E5E5FF, 0xE5E5E5FF, 0xE5E5E5FF, 0xF5F4F4FF, 0xF5F4F4FF, 0xF5F4F4FF,
    0x18181BFF, 0x27272AFF, 0xFAFAFAFF, 0xFAFAFAFF, 0x09090BFF, 0x09090BFF, 0x09090BFF, 0x71717AFF, 0x71717AFF,
    0xA1A1AAFF, 0x71717AFF, 0x71717AFF, 0x5EC322FF, 0x5EC322FF, 0x248A3DFF, 0xE4F9ECFF, 0x86EFACFF, 0xF0FDF4FF,
};

const ThemeColors kDarkTheme = {
    0x171717FF, 0x171717FF, 0x171717FF, 0x171717FF, 0x171717FF, 0x262626FF, 0x424242FF, 0xFFFFFFFF, 0x262626FF,
    0x262626FF, 0x222222FF, 0x222222FF, 0x424242FF, 0x424242FF, 0x424242FF, 0x262626FF, 0x262626FF, 0x0F0F0FFF,
    0xFAFAFAFF, 0xE5E5E5FF, 0x171717FF, 0x171717FF, 0xFAFAFAFF, 0xFAFAFAFF, 0xFAFAFAFF, 0xA3A3A3FF, 0xA3A3A3FF,
    0x737373FF, 0xA3A3A3FF, 0x737373FF, 0x4ADE80FF, 0x4ADE80FF, 0x5BE37AFF, 0x1B3F28FF, 0x1F6B3AFF, 0x14311FFF,
};

// A copy, overwritten in place by applyAppTheme: colours already taken from it stay old until they
// are read again.
ThemeColors theme = kLightTheme;
bool isDarkTheme = false;

namespace {
constexpr MenuPalette kLightMenu = {0xFFFFFFFF, 0x0000001A, 0x0B0C0EE0, 0xF4F4F5FF, 0x0000000D};
constexpr MenuPalette kDarkMenu = {0x1F1F1FFF, 0xFFFFFF1A, 0xF5F5F5E6, 0x363635FF, 0xFFFFFF14};

bool wantsDark(int appTheme) { return appTheme == 2 || (appTheme == 0 && !isSystemLightTheme()); }
}  // namespace

bool isSystemLightTheme() {
    // Windows stores 0 for dark apps; a failed read counts as light.
    DWORD value = 1, size = sizeof value;
    LSTATUS rc = RegGetValueW(HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                              L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    return rc != ERROR_SUCCESS || value != 0;
}

uint32_t applyAppTheme(int appTheme) {
    isDarkTheme = wantsDark(appTheme);
    theme = isDarkTheme ? kDarkTheme : kLightTheme;
    return theme.windowBackground;
}

MenuPalette menuPalette() {
    int appTheme = Nimb::hostAppTheme();
    if (appTheme < 0) return kLightMenu;
    return wantsDark(appTheme) ? kDarkMenu : kLightMenu;
}
