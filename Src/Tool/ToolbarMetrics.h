#pragma once
// Sizes and colours that the tool bars share with the widgets built like them (property slider rows). The tool
// bars rewrite them when they lay out for the "toolbarSize" setting and when the theme or palette changes.
#include "Nimb/Color.h"

namespace ToolbarMetrics {
// DIPs: bar height 48, 42 or 39 (large, medium, small), row height = bar height - 8, small size 18, 16 or 14,
// icon size 24, 22 or 21.
extern float barHeight;
extern float rowHeight;
extern float smallSize;
extern float iconSize;
}  // namespace ToolbarMetrics

struct ToolbarColors {
    Nimb::Color sliderThumb;
    Nimb::Color sliderTrack;
    Nimb::Color accent;
    Nimb::Color secondaryText;
    Nimb::Color highlight = Nimb::Color::opaque(0x34C759);  // the selection frame and handle outlines
    Nimb::Color surface = Nimb::Color::opaque(0x333333);
    Nimb::Color text = Nimb::Color::opaque(0xE0E0E5);
};

extern ToolbarColors toolbarColors;
// Recomputes the table from the palette settings.
void refreshToolbarColors();
