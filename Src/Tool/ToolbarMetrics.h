#pragma once
// What every tool bar and its popups share: the colour table, recomputed from the palette setting by
// refreshToolbarColors, and five sizes in DIPs that follow the "toolbarSize" setting.
#include <cstdint>

#include "Nimb/Color.h"

// Colours of the bars and popups, read when a bar or popup paints or builds its controls.
struct ToolbarColors {
    Nimb::Color background = Nimb::Color::fromRgba(0x1E1E1FFF);  // bodies
    Nimb::Color hover = Nimb::Color::fromRgba(0x333333FF);       // hover backgrounds, slider tracks
    Nimb::Color text = Nimb::Color::fromRgba(0xE0E0E5FF);        // glyphs, labels, slider thumbs
    Nimb::Color border = Nimb::Color::fromRgba(0xE0E0E526);      // body outlines, separators
    Nimb::Color dimmedText = Nimb::Color::fromRgba(0xE0E0E566);  // disabled buttons
    Nimb::Color mutedText = Nimb::Color::fromRgba(0xE0E0E580);   // drag handles
    Nimb::Color accent = Nimb::Color::fromRgba(0x34C759FF);      // the selected tool, slider fills
    Nimb::Color selection = Nimb::Color::fromRgba(0x34C759FF);   // the capture selection's outline
};
extern ToolbarColors toolbarColors;

// A colour of the table packed as 0xRRGGBBAA.
inline uint32_t packedRgba(const Nimb::Color& c) {
    return uint32_t(c.r) << 24 | uint32_t(c.g) << 16 | uint32_t(c.b) << 8 | c.a;
}

// Five colours 0xRRGGBBAA: background, hover, text, accent, selection (there is no c2).
struct ToolbarPalette {
    uint32_t c0, c1, c3, c4, c5;
};
constexpr ToolbarPalette kDarkToolbarPalette{0x1E1E1FFF, 0x333333FF, 0xE0E0E5FF, 0x34C759FF, 0x34C759FF};
constexpr ToolbarPalette kLightToolbarPalette{0xFFFFFFFF, 0xE5E5E5FF, 0x515151FF, 0x34C759FF, 0x34C759FF};

// While set, refreshToolbarColors takes the override palette instead of the configured one (the image editor's
// own bars).
extern bool toolbarColorOverride;
extern ToolbarPalette toolbarOverridePalette;

// Recomputes the colour table from the override palette or the configured one.
void refreshToolbarColors();
// The table for a palette: the border and the dimmed and muted texts are the text colour at alpha 0x26, 0x66, 0x80.
ToolbarColors toolbarColorsFor(const ToolbarPalette& palette);

// The shared sizes in DIPs; bars write them when they lay out for "toolbarSize".
namespace ToolbarMetrics {
extern float buttonSize;       // bar height and the slot of one button
extern float innerButtonSize;  // the visible button face
extern float iconSize;         // icon-font size of glyphs
extern float sidePadding;      // left and right padding of the style bar and the popups
extern float smallSize;        // a popup cell is smallSize + iconSize wide

struct Sizes {
    float buttonSize, innerButtonSize, iconSize, sidePadding, smallSize;
};
// The sizes of a "toolbarSize" value: 0 large, 2 small, any other medium.
Sizes forToolbarSize(int toolbarSize);
// Writes the five sizes of a "toolbarSize" value.
void apply(int toolbarSize);
// The "toolbarSize" setting (1 without settings).
int configuredToolbarSize();
// The end margin of a bar's row per "toolbarSize" (DIPs).
float endMargin(int toolbarSize);
}  // namespace ToolbarMetrics
