#pragma once
// The bars' colour theme as config.json "toolPin"."toolbarPalette" stores it: a mode (0 follow the system, 1 dark,
// 2 light, 3 custom) and five custom colours, read once per process; the settings centre writes its edits into the
// process-wide values too.
#include "Tool/ToolbarMetrics.h"

struct ToolbarPaletteConfig {
    bool loaded = false;
    int mode = 0;
    ToolbarPalette custom = kDarkToolbarPalette;
};
extern ToolbarPaletteConfig toolbarPaletteConfig;

// Fills toolbarPaletteConfig on the first call; later calls do nothing. A mode outside 0..3 reads as 3.
void loadToolbarPaletteConfig();
// The light palette, or the dark one when the system's apps use the dark theme.
ToolbarPalette systemToolbarPalette();
