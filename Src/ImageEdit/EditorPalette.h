#pragma once
// The image editor's theme colours (0xRRGGBBAA), filled for the light or the dark theme when the editor is made.
// Entries the collage canvas paints with so far.
#include <cstdint>

struct EditorPalette {
    bool dark = false;
    uint32_t floatingPanel = 0;         // canvas bar and action bar background
    uint32_t floatingHover = 0;         // hovered canvas-bar or action-bar button
    uint32_t floatingText = 0;          // glyphs of those buttons
    uint32_t guideLine = 0;             // snap guides
    uint32_t canvasGrid = 0;            // backdrop crosses
    uint32_t transparentBackdrop = 0;   // outline of a transparent board
    uint32_t whiteBackdropOutline = 0;  // outline of a white board in the light theme
    uint32_t emptyCellFill = 0;
    uint32_t emptyCellOutline = 0;
    uint32_t rubberBand = 0;
    uint32_t emptyCellPlus = 0;  // plus sign of the empty-cell hint
    uint32_t emptyCellHint = 0;  // hint text of an empty cell

    static EditorPalette forTheme(bool dark);
};

// The palette in use; light until the editor sets it.
EditorPalette& editorPalette();
