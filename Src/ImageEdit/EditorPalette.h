#pragma once
// The image editor's theme colours (0xRRGGBBAA), filled for the light or the dark theme when the editor is made.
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
    uint32_t text = 0;           // primary text and glyphs
    uint32_t pageFill = 0;       // page cards of the document list
    uint32_t pageText = 0;       // names under the page cards
    uint32_t layerRowFill = 0;
    uint32_t layerChildRowFill = 0;
    uint32_t dragGhostFill = 0;
    uint32_t primaryHover = 0;  // Save button under the pointer
    uint32_t primaryText = 0;   // Save button text
    uint32_t sliderThumb = 0;
    uint32_t sliderThumbHover = 0;
    uint32_t unitText = 0;  // "PX" unit labels
    uint32_t divider = 0;
    uint32_t sliderTrack = 0;
    uint32_t placeholderText = 0;
    uint32_t buttonHover = 0;
    uint32_t secondaryText = 0;
    uint32_t disabledText = 0;  // unavailable tools
    uint32_t labelText = 0;     // captions and row labels
    uint32_t buttonFill = 0;
    uint32_t inputFill = 0;
    uint32_t segmentFill = 0;  // mode switch
    uint32_t toolHover = 0;    // tool-button hover and tool-capsule separators
    uint32_t windowBackground = 0;
    uint32_t canvasBackground = 0;

    static EditorPalette forTheme(bool dark);
};

// The palette in use; light until the editor sets it.
EditorPalette& editorPalette();
