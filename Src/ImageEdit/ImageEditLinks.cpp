// Link points: the layer panel comes with its own part of the editor.
#include "ImageEdit/WinImageEdit.h"

void WinImageEdit::rebuildLayerPanel() {}
void WinImageEdit::scrollLayerPanel(float offset) {
    layerScroll = offset < 0 ? 0 : offset;
}
int WinImageEdit::layerRowAt(POINT) {
    return -1;
}
int WinImageEdit::layerAddButtonAt(POINT) {
    return -1;
}
void WinImageEdit::setLayerAddHover(int) {}
void WinImageEdit::onLayerMouseDown(POINT, bool) {}
void WinImageEdit::onLayerMouseMove(POINT) {}
void WinImageEdit::onLayerMouseUp(POINT, bool) {}
