// Link points: what a pin's import asks of the image editor comes with the editor's collage view.
#include "ImageEdit/WinImageEdit.h"

void WinImageEdit::applyKeepOnTop() {}
AnnotHost* WinImageEdit::annotationHost() { return nullptr; }
bool WinImageEdit::lastImageBounds(D2D1_RECT_F&, D2D1_POINT_2F&) { return false; }
void WinImageEdit::refreshAfterImport() {}
