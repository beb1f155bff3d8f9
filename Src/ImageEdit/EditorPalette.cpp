#include "ImageEdit/EditorPalette.h"

EditorPalette EditorPalette::forTheme(bool dark) {
    EditorPalette p;
    p.dark = dark;
    p.floatingPanel = dark ? 0x232323F2 : 0xE9E9E9F2;
    p.floatingHover = dark ? 0x3A3A3AFF : 0xD4D4D8FF;
    p.floatingText = dark ? 0xFAFAFAFF : 0x18181BFF;
    p.guideLine = dark ? 0xFFFFFF80 : 0x00000080;
    p.canvasGrid = dark ? 0xFFFFFF0D : 0x0000000D;
    p.transparentBackdrop = dark ? 0x333333FF : 0xBFBFBFFF;
    p.whiteBackdropOutline = dark ? 0xFFFFFF1F : 0xBDBDC2FF;
    p.emptyCellFill = dark ? 0x232323FF : 0xF2F2F2FF;
    p.emptyCellOutline = dark ? 0xFFFFFF1A : 0x00000014;
    p.rubberBand = dark ? 0xFAFAFAFF : 0x18181BFF;
    p.emptyCellPlus = dark ? 0xFFFFFF99 : 0x00000099;
    p.emptyCellHint = dark ? 0xFFFFFF80 : 0x00000080;
    return p;
}

EditorPalette& editorPalette() {
    static EditorPalette palette = EditorPalette::forTheme(false);
    return palette;
}
