// Mouse editing, typed text and the input method switch come with the annotation editing;
// until then the annotation layer takes no input.
#include "Annot/AnnotHost.h"
#include "Annot/ShapeStore.h"

bool AnnotHost::onMouseDown(POINT, bool) {
    return false;  // link point
}

void AnnotHost::onMouseMove(POINT) {}  // link point

void AnnotHost::onMouseUp(POINT, bool) {}  // link point

void AnnotHost::onTextChar(unsigned) {}  // link point

ShapeBase* AnnotHost::pickShape(float, float) {
    return nullptr;  // link point
}

ShapeBase* AnnotHost::findShapeAt(float, float, ShapeBase*) {
    return nullptr;  // link point
}

bool AnnotHost::hasShapes() const {
    if (!shapeStore) return false;
    for (const auto& entry : shapeStore->entries)
        if (entry && !entry->undone) return true;
    return false;
}

void setImeEnabled(HWND, bool) {}  // link point
