/*
 * Picks one full set of opaque colours by isDarkTheme at the moment of the call, so a palette kept
 * across a theme change is stale and has to be fetched again.
 */
#pragma once
// The colour roles of the translation page and its popup under the light and the dark theme.
#include "Nimb/Color.h"
#include "Nimb/Theme.h"

// Both lists in quickPalette fill these fields by position: adding or moving one needs the same
// change in each list, and as they all share one type, a slip still compiles.
struct QuickPalette {
    Nimb::Color pageBackground, surface, raisedSurface, softFill, strongFill, border, bodyText, menuText, mutedText,
        faintText, userBubble, userText;
};

inline QuickPalette quickPalette() {
    using Nimb::Color;
    if (isDarkTheme)
        return {Color::opaque(0x262626), Color::opaque(0x171717), Color::opaque(0x262626), Color::opaque(0x262626),
                Color::opaque(0x424242), Color::opaque(0x222222), Color::opaque(0xFAFAFA), Color::opaque(0xFFFFFF),
                Color::opaque(0xA3A3A3), Color::opaque(0x737373), Color::opaque(0xFAFAFA), Color::opaque(0x171717)};
    return {Color::opaque(0xF3F3F3), Color::opaque(0xFFFFFF), Color::opaque(0xFFFFFF), Color::opaque(0xF5F4F4),
            Color::opaque(0xF5F4F4), Color::opaque(0xE7E4E4), Color::opaque(0x09090B), Color::opaque(0x09090B),
            Color::opaque(0x71717A), Color::opaque(0xA1A1AA), Color::opaque(0x18181B), Color::opaque(0xFAFAFA)};
}

inline constexpr const wchar_t* kIconFont = L"font_family";
