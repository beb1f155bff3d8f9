// The process-wide shape clipboard: copies made in one host can be pasted into the same or another host.
#include <algorithm>

#include "Annot/AnnotHost.h"
#include "Annot/ShapeStore.h"

namespace {

AnnotHost* sourceHost = nullptr;  // only compared, never used: it may be gone
// Pastes into the source host since the last copy; it sets the offset of the next one.
int pasteCount = 0;

}  // namespace

std::vector<std::unique_ptr<ShapeBase>>& shapeClipboard() {
    // The vector is never deleted, so no shape destructors run while the process shuts down.
    static auto* shapes = new std::vector<std::unique_ptr<ShapeBase>>();  // lives until the process ends
    return *shapes;
}

void clearShapeClipboard() {
    shapeClipboard().clear();
    sourceHost = nullptr;
    pasteCount = 0;
}

bool AnnotHost::copySelection() {
    if (!shapeStore) return false;
    std::vector<ShapeBase*> shapes = selectedShapes();
    if (shapes.empty()) return false;
    auto& clipboard = shapeClipboard();
    clipboard.clear();
    // The clones get a null host, so the clipboard does not depend on the host they came from.
    for (auto& clone : cloneShapesForHost(nullptr, shapes))
        if (!clone->isUnselectable()) clipboard.push_back(std::move(clone));
    if (clipboard.empty()) return false;
    sourceHost = this;
    pasteCount = 0;
    return true;
}

bool AnnotHost::pasteShapes() {
    auto& clipboard = shapeClipboard();
    if (!shapeStore || clipboard.empty()) return false;
    // Pasting clones the clipboard again, so the same contents can be pasted repeatedly.
    std::vector<std::unique_ptr<ShapeBase>> clones = cloneOwnedShapesForHost(this, clipboard);
    if (clones.empty()) return false;
    D2D1_RECT_F b = D2D1::RectF(0, 0, -1, -1);
    for (auto& c : clones) b = unionRects(b, c->bounds());
    if (!isEmptyRect(b)) {
        float dx, dy;
        if (sourceHost == this) {
            ++pasteCount;
            // Clones start at the copied position, so repeated pastes step away by 24, 48, 72 and
            // so on instead of piling up.
            dx = dy = 24.0f * pasteCount;
        } else {
            float a[4];
            contentArea(a);
            // An inverted area means there is no content to centre on, so the visible area is
            // used: a width of 800 at zoom 2 gives 400.
            if (a[0] > a[2] || a[1] > a[3]) {
                float z = zoom > 0 ? zoom : 1;
                a[0] = 0;
                a[1] = 0;
                a[2] = width / z;
                a[3] = height / z;
            }
            dx = (a[0] + a[2]) * 0.5f - (b.left + b.right) * 0.5f;
            dy = (a[1] + a[3]) * 0.5f - (b.top + b.bottom) * 0.5f;
        }
        if (dx != 0 || dy != 0)
            for (auto& c : clones) c->moveBy(dx, dy);
    }
    clearSelection(false);
    std::vector<ShapeBase*> added;
    for (auto& c : clones) {
        // The raw pointers stay valid because moving a unique_ptr does not move the shape.
        added.push_back(c.get());
        shapeStore->entries.push_back(std::move(c));  // after any undone tail, which stays redoable
    }
    selected = added.front();
    multiSelection.assign(added.begin() + 1, added.end());
    refreshGroupFrame();
    onShapesChanged();
    repaint();
    return true;
}
