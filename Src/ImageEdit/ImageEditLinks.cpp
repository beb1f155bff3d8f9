// Link points: the size fields, the document properties, saving and exporting, and the layer panel come with
// their own parts of the editor.
#include "ImageEdit/WinImageEdit.h"

void WinImageEdit::refreshSizeFields() {}
void WinImageEdit::applySizeFields(Nimb::TextBox*) {}
void WinImageEdit::buildDocProps() {}
void WinImageEdit::refreshDocProps() {}
void WinImageEdit::saveOutput() {}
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
