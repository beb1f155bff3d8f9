#include "Annot/ShapeArea.h"

#include "Annot/AnnotHost.h"

ShapeArea::ShapeArea(AnnotHost* h) : ShapeBase(h) {}

void ShapeArea::updateHandles() {
    resizeHandleRects(handleRects, draggerFrame(box), handleHitSize / 2);
}

ShapeWatermark::ShapeWatermark(AnnotHost* h) : ShapeArea(h) {
    applyToolStyle();
}

void ShapeWatermark::paint(ID2D1DeviceContext*) {
    // The tiled text comes with the watermark shape.
}

ShapePatina::ShapePatina(AnnotHost* h) : ShapeArea(h) {
    applyToolStyle();
}

void ShapePatina::paint(ID2D1DeviceContext*) {
    // The processed area comes with the aged-repost effect.
}

void ShapePatina::rebuild() {
    // The pixel processing comes with the aged-repost effect.
    dirty = false;
}

void paintHighlightOverlay(ID2D1DeviceContext*, AnnotHost*, const std::vector<ShapeHighlight*>&) {
    // link point: comes with the highlight effect
}
