#include "Tool/ToolbarMetrics.h"

namespace ToolbarMetrics {
float barHeight = 42;
float rowHeight = 34;
float smallSize = 16;
float iconSize = 24;
}  // namespace ToolbarMetrics

ToolbarColors toolbarColors = {
    Nimb::Color::opaque(0xD9D9D9),
    Nimb::Color::opaque(0x333333),
    Nimb::Color::opaque(0x34C759),
    Nimb::Color::opaque(0x515151),
};

// Link point: the palette settings come with the tool bars; the table keeps its defaults.
void refreshToolbarColors() {}
