/*
 * Chooses each interface colour from a dark and a light value and holds one shared palette.
 * forTheme builds a fresh value and leaves the shared one alone; a theme takes effect once such a
 * value is assigned through the reference that editorPalette returns.
 */
#include "ImageEdit/EditorPalette.h"

EditorPalette EditorPalette::forTheme(bool dark) {
    // A field that gets no line below keeps its default 0, which is fully transparent.
    EditorPalette p;
    p.dark = dark;
    p.floatingPanel = dark ? 0x232323F2 : 0xE9E9E9F2;
    p.floatingHover = dark ? 0x3A3A3AFF : 0xD4D4D8FF;
    p.floatingText = dark ? 0xFAFAFAFF : 0x18181BFF;
    // The last byte is the alpha: 0x80 is about half opaque, so what lies under the line shows
    // through.
    p.guideLine = dark ? 0xFFFFFF80 : 0x00000080;
    p.canvasGrid = dark ? 0xFFFFFF0D : 0x0000000D;
    p.transparentBackdrop = dark ? 0x333333FF : 0xBFBFBFFF;
    p.whiteBackdropOutline = dark ? 0xFFFFFF1F : 0xBDBDC2FF;
    p.emptyCellFill = dark ? 0x232323FF : 0xF2F2F2FF;
    p.emptyCellOutline = dark ? 0xFFFFFF1A : 0x00000014;
    p.rubberBand = dark ? 0xFAFAFAFF : 0x18181BFF;
    p.emptyCellPlus = dark ? 0xFFFFFF99 : 0x00000099;
    p.emptyCellHint = dark ? 0xFFFFFF80 : 0x00000080;
    p.text = dark ? 0xFAFAFAFF : 0x18181BFF;
    p.pageFill = dark ? 0x333333FF : 0xF0F0F0FF;
    p.pageText = dark ? 0xA3A3A3FF : 0x52525BFF;
    p.layerRowFill = dark ? 0x171717FF : 0xFFFFFFFF;
    p.layerChildRowFill = dark ? 0x232323FF : 0xF2F2F2FF;
    p.dragGhostFill = dark ? 0x171717C0 : 0xFFFFFFC0;
    p.primaryHover = dark ? 0xE5E5E5FF : 0x3F3F46FF;
    p.primaryText = dark ? 0x171717FF : 0xFAFAFAFF;
    p.sliderThumb = dark ? 0xD9D9D9FF : 0x52525BFF;
    p.sliderThumbHover = dark ? 0xFFFFFFFF : 0x18181BFF;
    p.unitText = dark ? 0xFFFFFF33 : 0x00000055;
    p.divider = dark ? 0x222222FF : 0xE7E4E4FF;
    p.sliderTrack = dark ? 0x333333FF : 0xD4D4D8FF;
    p.placeholderText = dark ? 0x737373FF : 0xA1A1AAFF;
    p.buttonHover = dark ? 0x2E2E2EFF : 0xD4D4D8FF;
    p.secondaryText = dark ? 0xA3A3A3FF : 0x71717AFF;
    p.disabledText = dark ? 0x4A4A4AFF : 0xC4C4C8FF;
    p.labelText = dark ? 0xD9D9D9FF : 0x3F3F46FF;
    p.buttonFill = dark ? 0x232323FF : 0xE5E5E5FF;
    p.inputFill = dark ? 0x232323FF : 0xFAFAFAFF;
    p.segmentFill = dark ? 0x232323FF : 0xE5E5E5FF;
    p.toolHover = dark ? 0x333333FF : 0xD9D9D9FF;
    p.windowBackground = dark ? 0x262626FF : 0xF3F3F3FF;
    p.canvasBackground = dark ? 0x171717FF : 0xFFFFFFFF;
    return p;
}

// The palette is made at the first call. Callers share the one object, so a change through the
// reference is seen by later readers.
EditorPalette& editorPalette() {
    static EditorPalette palette = EditorPalette::forTheme(false);
    return palette;
}
