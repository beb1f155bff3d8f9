/*
 * Keeps the colour table and the five shared sizes and passes both on to the sliders. Colours go
 * from a palette through toolbarColorsFor into toolbarColors, sizes from a toolbarSize value
 * through apply into the ToolbarMetrics variables. Neither path lays out or repaints a bar; that
 * is left to the caller.
 */
#include "Tool/ToolbarMetrics.h"

#include "Core/Setting.h"
#include "Nimb/PropSlider.h"
#include "Tool/ToolbarPalette.h"

ToolbarColors toolbarColors;
bool toolbarColorOverride = false;
ToolbarPalette toolbarOverridePalette = kDarkToolbarPalette;

// Slider rows mounted in the bars take the current sizes and colours.
static void syncSliderLook() {
    auto& look = PropSlider::barLook();
    look.buttonSize = ToolbarMetrics::buttonSize;
    look.innerButtonSize = ToolbarMetrics::innerButtonSize;
    look.smallSize = ToolbarMetrics::smallSize;
    look.thumb = toolbarColors.text;
    look.track = toolbarColors.hover;
    look.fill = toolbarColors.accent;
    look.valueText = toolbarColors.text;
}

ToolbarColors toolbarColorsFor(const ToolbarPalette& p) {
    // Keeps the text colour's RGB and swaps its alpha byte: the dark palette's 0xE0E0E5FF with
    // 0x26 gives 0xE0E0E526.
    auto withAlpha = [&](uint32_t alpha) { return Nimb::Color::fromRgba((p.c3 & 0xFFFFFF00u) | alpha); };
    ToolbarColors c;
    c.background = Nimb::Color::fromRgba(p.c0);
    c.hover = Nimb::Color::fromRgba(p.c1);
    c.text = Nimb::Color::fromRgba(p.c3);
    c.border = withAlpha(0x26);
    c.dimmedText = withAlpha(0x66);
    c.mutedText = withAlpha(0x80);
    c.accent = Nimb::Color::fromRgba(p.c4);
    c.selection = Nimb::Color::fromRgba(p.c5);
    return c;
}

void refreshToolbarColors() {
    ToolbarPalette palette = kDarkToolbarPalette;
    if (toolbarColorOverride) {
        palette = toolbarOverridePalette;
    } else {
        // Reads the settings on the first call only; later refreshes use the values held in
        // toolbarPaletteConfig, including any edits made to them.
        loadToolbarPaletteConfig();
        switch (toolbarPaletteConfig.mode) {
            case 0: palette = systemToolbarPalette(); break;
            case 2: palette = kLightToolbarPalette; break;
            case 3: palette = toolbarPaletteConfig.custom; break;
            default: break;  // 1 and anything else: dark
        }
    }
    toolbarColors = toolbarColorsFor(palette);
    syncSliderLook();
}

namespace ToolbarMetrics {

// The starting values equal the medium row of forToolbarSize, so they hold even before apply has
// run.
float buttonSize = 42;
float innerButtonSize = 34;
float iconSize = 22;
float sidePadding = 10;
float smallSize = 16;

Sizes forToolbarSize(int toolbarSize) {
    if (toolbarSize == 0) return {48, 40, 24, 12, 18};
    if (toolbarSize == 2) return {39, 31, 21, 9, 14};
    return {42, 34, 22, 10, 16};
}

void apply(int toolbarSize) {
    Sizes s = forToolbarSize(toolbarSize);
    buttonSize = s.buttonSize;
    innerButtonSize = s.innerButtonSize;
    iconSize = s.iconSize;
    sidePadding = s.sidePadding;
    smallSize = s.smallSize;
    syncSliderLook();
}

int configuredToolbarSize() {
    return Setting::instance ? Setting::instance->getFeatureInt(L"toolbarSize", 1) : 1;
}

// Picked from the same setting as the sizes but not part of Sizes, so apply does not store it.
float endMargin(int toolbarSize) {
    return toolbarSize == 0 ? 24.0f : toolbarSize == 2 ? 20.0f : 22.0f;
}

}  // namespace ToolbarMetrics
