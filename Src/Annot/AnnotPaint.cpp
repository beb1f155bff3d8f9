// How a host paints its shapes and editing chrome.
#include "Annot/AnnotHost.h"
#include "Annot/ShapeStore.h"

void AnnotHost::paintShapes(ID2D1DeviceContext* ctx, bool, bool skipTransient) {
    if (!ctx || !shapeStore) return;
    for (const auto& entry : shapeStore->entries) {
        ShapeBase* shape = entry.get();
        if (!shape || shape->undone || (skipTransient && shape->isTransient())) continue;
        shape->paint(ctx);
    }
}
