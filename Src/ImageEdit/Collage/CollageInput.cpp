// The collage canvas's button release, wheel, keys and middle button: the ends of the gestures the press
// started, zoom about the pointer, deleting, copying and pasting cells, undo and redo, and panning.
#include <algorithm>
#include <cmath>

#include "Annot/AnnotHost.h"
#include "Annot/ShapeBase.h"
#include "Annot/ShapeStore.h"
#include "ImageEdit/Collage/CollageGeometry.h"
#include "ImageEdit/ImageEditCollage.h"
#include "ImageEdit/WinImageEdit.h"
#include "Tool/ToolSub.h"

namespace {

// Boxes that only share an edge count as touching, so even a band of zero size picks what lies
// under it.
bool touches(const D2D1_RECT_F& box, const D2D1_RECT_F& band) {
    return box.right >= band.left && box.left <= band.right && box.bottom >= band.top && box.top <= band.bottom;
}

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
long roundAway(float v) {
    return std::lround(v);
}

}  // namespace

// Selects what the rubber band touches, first cells and then annotation shapes. One touched member
// brings in its whole group. Unless the band is additive, both old selections are dropped first.
void ImageEditCollage::finishBand() {
    // The drag may run in any direction, so the corners are sorted before use.
    const D2D1_RECT_F band{
        std::min(gesture.marqueeStart.x, gesture.marqueeEnd.x), std::min(gesture.marqueeStart.y, gesture.marqueeEnd.y),
        std::max(gesture.marqueeStart.x, gesture.marqueeEnd.x), std::max(gesture.marqueeStart.y, gesture.marqueeEnd.y)};
    if (!gesture.marqueeAdditive) clearSelection();
    auto add = [this](int i) {
        // A group is added again for each of its touched members; this check keeps its cells from
        // being listed twice.
        if (isCellSelected(i)) return;
        if (!isValidCell(selected)) selected = i;
        else extraSelected.push_back(i);
    };
    for (int i = 0; i < int(board.cells.size()); ++i) {
        if (!touches(outlineBounds(board.cells[i]), band)) continue;
        if (board.cells[i].groupId < 0) {
            add(i);
            continue;
        }
        for (int j = 0; j < int(board.cells.size()); ++j)
            if (board.cells[j].groupId == board.cells[i].groupId) add(j);
    }
    if (!annotHost || !annotHost->shapeStore) return;
    const D2D1_RECT_F b = contentBounds();
    // Shape bounds are measured from the top left of the content, not in board coordinates. With
    // content starting at 100, a band edge at 150 becomes 50.
    const D2D1_RECT_F shapeBand{band.left - b.left, band.top - b.top, band.right - b.left, band.bottom - b.top};
    if (!gesture.marqueeAdditive) annotHost->clearSelection(true);
    for (auto& entry : annotHost->shapeStore->entries) {
        ShapeBase* shape = entry.get();
        if (shape->undone || annotHost->isSelected(shape) || !touches(shape->bounds(), shapeBand)) continue;
        if (!annotHost->selected) annotHost->selected = shape;
        else annotHost->multiSelection.push_back(shape);
    }
    annotHost->refreshGroupFrame();
    if (annotHost->toolSub && !annotHost->multiSelection.empty())
        annotHost->toolSub->loadStyleFromShapes(annotHost->selectedShapes());
    annotHost->repaint();
}

// Turns the dragged rectangle into cells, one for each outline that templateOutlines returns. Two
// or more cells form a layout group; a single one stays ungrouped. Frames under 8 units on a side
// are ignored.
void ImageEditCollage::makeLayoutFrame() {
    const float l = float(roundAway(std::min(gesture.anchorPoint.x, gesture.currentPoint.x)));
    const float t = float(roundAway(std::min(gesture.anchorPoint.y, gesture.currentPoint.y)));
    const float r = float(roundAway(std::max(gesture.anchorPoint.x, gesture.currentPoint.x)));
    const float b = float(roundAway(std::max(gesture.anchorPoint.y, gesture.currentPoint.y)));
    if (r - l < 8 || b - t < 8) return;
    const D2D1_RECT_F rect{l, t, r, b};
    const auto outlines = templateOutlines(rect);
    if (outlines.empty()) return;
    // Recorded only after the early exits, so an ignored drag leaves no undo step.
    pushUndo();
    // A cell without an image, so cellWithOutline just copies it with the new outline.
    CollageCell source;
    source.outline = rectOutline(l, t, r, b);
    std::vector<int> members;
    for (const auto& outline : outlines) {
        board.cells.push_back(cellWithOutline(source, outline));
        members.push_back(int(board.cells.size()) - 1);
    }
    if (members.size() >= 2) {
        CollageLayoutGroup group;
        group.kind = board.layoutKind;
        group.firstCount = board.firstCount;
        group.secondCount = board.secondCount;
        group.members = members;
        group.bounds = rect;
        const int id = board.nextGroupId++;
        for (int m : members) board.cells[m].groupId = id;
        initLayoutFractions(group);
        // Stored before the next call, which gets only the id and so must find the group on the
        // board.
        board.layoutGroups[id] = group;
        relayoutGroup(id);
    }
    clearSelection();
    notifyChanged(true);
}

// Ends whichever gesture is running. The checks are in order of precedence and each branch
// returns, so one release finishes one gesture. Guides and the size readout are reset before them,
// for either button. A new gesture needs its flag cleared here, or it would go on after the
// release.
void ImageEditCollage::onMouseUp(POINT pt, bool right) {
    if (!gesture.guides.empty()) {
        gesture.guides.clear();
        redraw();
    }
    if (onSizeDragged) onSizeDragged(0, 0, false);
    if (gesture.panning) {
        gesture.panning = false;
        ReleaseCapture();
        return;
    }
    if (annotationMouseHook && annotationMouseHook(pt)) {
        // The hook has taken the release, so a cell or frame drag in progress is dropped without a
        // change notification.
        if (gesture.dragging || gesture.frameDrag) {
            gesture.dragging = gesture.frameDrag = false;
            cancelReorder();
            redraw();
        }
        return;
    }
    if (annotationToolActive()) {
        annotHost->onMouseUp(pt, right);
        redraw();
        return;
    }
    // Only panning, the hook and an active annotation tool see the right button; the gestures
    // below belong to the left one.
    if (right) return;
    if (gesture.annotationDrag) {
        gesture.annotationDrag = false;
        if (annotHost) annotHost->onMouseUp(pt, false);
        dropSpacingBaseline();
        if (onChanged) onChanged();
        redraw();
        return;
    }
    if (gesture.dividerDrag) {
        gesture.dividerDrag = false;
        gesture.dividerGroup = gesture.dividerIndex = -1;
        notifyChanged(true);
        redraw();
        return;
    }
    if (gesture.marquee) {
        gesture.marquee = false;
        finishBand();
        dropSpacingBaseline();
        if (onChanged) onChanged();
        redraw();
        return;
    }
    if (gesture.imageResize || gesture.imageRotate) {
        gesture.imageResize = gesture.imageRotate = false;
        notifyChanged(true);
        redraw();
        return;
    }
    if (gesture.frameDrag) {
        gesture.frameDrag = false;
        notifyChanged(true);
        redraw();
        return;
    }
    if (gesture.cutDrag) {
        // Dragging is cleared as well, otherwise the next release would reach the general case at
        // the end and finish a drag that is already over.
        gesture.cutDrag = gesture.dragging = false;
        gesture.cutGroup = gesture.cutLine = gesture.cutEnd = -1;
        notifyChanged(true);
        redraw();
        return;
    }
    if (reorder.active) {
        // Takes in the release point first, so the drop uses the final position and not that of
        // the last move.
        updateReorder(clientToDoc(pt));
        if (!dropReorder()) cancelReorder();
        gesture.dragging = false;
        notifyChanged(true);
        redraw();
        return;
    }
    if (!gesture.dragging) return;
    gesture.dragging = false;
    gesture.imagePan = false;
    // What is left is a plain drag, and the tool decides its result: a cut along the dragged line,
    // a new layout frame, or the end of a move.
    if (tool == CollageTool::Split) {
        commitCut(gesture.anchorPoint, gesture.currentPoint);
        gesture.cutGroup = gesture.cutLine = -1;
    } else if (tool == CollageTool::Layout && gesture.drawingLayoutRect) {
        gesture.drawingLayoutRect = false;
        makeLayoutFrame();
    } else {
        notifyChanged(true);
    }
    redraw();
}

// The wheel serves the first taker: the annotation hook, the stroke width of an active annotation
// tool, the zoom of the image being adjusted, and last the view, which zooms only while no collage
// tool is chosen.
void ImageEditCollage::onWheel(POINT pt, float delta) {
    if (annotationMouseHook && annotationMouseHook(pt)) {
        if (gesture.dragging) {
            gesture.dragging = false;
            gesture.cutDrag = false;
            redraw();
        }
        return;
    }
    if (delta == 0 || !hitTest(pt)) return;
    if (annotationToolActive()) {
        if (annotHost->toolSub) annotHost->toolSub->stepWidth(delta > 0 ? 1 : -1);
        redraw();
        return;
    }
    const float f = delta > 0 ? 1.1f : 0.9f;
    if (imageAdjust && isValidCell(selected) && !board.cells[selected].imagePath.empty()) {
        board.cells[selected].zoom = std::max(std::min(board.cells[selected].zoom * f, 5.0f), 0.2f);
        redraw();
        return;
    }
    if (tool != CollageTool::None) return;
    const float s0 = viewScale();
    float ox = 0, oy = 0;
    viewOrigin(ox, oy);
    const D2D1_RECT_F b = contentBounds();
    // The document point under the pointer, computed with the old scale before the zoom changes.
    const float cx = (float(pt.x) - left - ox) / s0 + b.left;
    const float cy = (float(pt.y) - top - oy) / s0 + b.top;
    view.zoom = std::max(std::min(view.zoom * f, 10.0f), 0.05f);
    // Read again because the new zoom changes it; the pan must be solved with the new scale.
    const float s1 = viewScale();
    // Chooses the pan that puts the same document point back under the pointer. With width 800,
    // the pointer at 500, cx = 50 and a new scale of 2, it is 500 - 400 - 100 = 0.
    view.panX = (float(pt.x) - left) - width / 2 - cx * s1;
    view.panY = (float(pt.y) - top) - height / 2 - cy * s1;
    if (onViewChanged) onViewChanged();
    redraw();
}

// Deletes selected annotations and selected cells in one go. A cell in a group takes the whole
// group and its layout or split record with it.
void ImageEditCollage::deleteSelection() {
    // Decided before the host gets the key, since handling it can change the host's selection that
    // is tested here.
    const bool hostTakes =
        annotHost && (annotHost->editingText() || annotHost->selected || !annotHost->multiSelection.empty());
    if (hostTakes) annotHost->onKeyDown(VK_DELETE);
    const std::vector<int> sel = selectedCells();
    if (!sel.empty()) {
        pushUndo();
        std::vector<int> doomed = sel;
        for (int i : sel) {
            const int id = board.cells[i].groupId;
            if (id < 0) continue;
            for (int j = 0; j < int(board.cells.size()); ++j)
                if (board.cells[j].groupId == id) doomed.push_back(j);
            board.splitGroups.erase(id);
            board.layoutGroups.erase(id);
        }
        // Selected members of one group each add all its cells, so duplicates must go before
        // removal.
        std::sort(doomed.begin(), doomed.end());
        doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
        // From the highest index down, so the indices still to come stay right. Removing 2 before
        // 5 would shift cell 5 to 4.
        for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) removeCellAt(*it);
        clearSelection();
        hover.cell = -1;
        notifyChanged(true);
    } else if (hostTakes) {
        notifyChanged(true);
    }
    redraw();
}

// Returns false when an annotation tool is active or no cells were copied, which lets onKeyDown
// try the system clipboard. The pasted cells become the selection.
bool ImageEditCollage::pasteCells() {
    if (annotationToolActive() || copied.cells.empty()) return false;
    pushUndo();
    // Each further paste lands 24 units further along, at 24, 48, 72, so copies don't hide one
    // another.
    const float d = 24.0f * float(++copied.pasteCount);
    const int first = int(board.cells.size());
    for (CollageCell cell : copied.cells) {
        translateOutline(cell, d, d);
        board.cells.push_back(cell);
    }
    selected = first;
    extraSelected.clear();
    for (int i = first + 1; i < int(board.cells.size()); ++i) extraSelected.push_back(i);
    const D2D1_RECT_F b = contentBounds();
    float mx = 3.4e38f, my = 3.4e38f;
    for (int i = first; i < int(board.cells.size()); ++i) {
        const D2D1_RECT_F r = outlineBounds(board.cells[i]);
        mx = std::min(mx, r.left);
        my = std::min(my, r.top);
    }
    // Moves the pasted cells together, and only right or down, when they reach into the border.
    // With the content at 0, a border of 10 and the leftmost cell at 4, dx is 6.
    const float dx = std::max(b.left + board.border - mx, 0.0f), dy = std::max(b.top + board.border - my, 0.0f);
    if (dx > 0 || dy > 0)
        for (int i = first; i < int(board.cells.size()); ++i) translateOutline(board.cells[i], dx, dy);
    notifyChanged(true);
    redraw();
    return true;
}

// The order of the tests decides who gets a key. Delete, Space and a successful paste come before
// the annotation tool; everything after that check is reached only when no such tool is active.
void ImageEditCollage::onKeyDown(unsigned vk) {
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    if (vk == VK_BACK || vk == VK_DELETE) {
        deleteSelection();
        return;
    }
    if (vk == VK_SPACE) {
        gesture.spaceHeld = true;
        return;
    }
    if (vk == 'V' && ctrl) {
        if (pasteCells()) return;
        if (WinImageEdit::instance && WinImageEdit::instance->pasteFromClipboard()) return;
    }
    if (annotationToolActive()) {
        annotHost->onKey(int(vk));
        return;
    }
    const bool hostSelection = annotHost && (annotHost->selected || !annotHost->multiSelection.empty());
    // While an annotation is selected, Z belongs to the annotation host, so the collage's own undo
    // at the end is not reached.
    if (vk == 'Z' && hostSelection) {
        if (ctrl) annotHost->onKey(int(vk));
        return;
    }
    // Each press backs out of one level: a running drag, then image adjustment, then the
    // selections of cells and annotations.
    if (vk == VK_ESCAPE) {
        if (gesture.dragging || gesture.frameDrag) {
            gesture.dragging = gesture.frameDrag = false;
        } else if (imageAdjust) {
            imageAdjust = false;
        } else {
            const bool hadCells = hasSelection() || !extraSelected.empty();
            if (hadCells) clearSelection();
            if (hostSelection) annotHost->clearSelection(true);
            if (!hadCells && !hostSelection) return;
            notifyChanged(false);
        }
        redraw();
        return;
    }
    if (vk == 'C' && ctrl) {
        copied.cells.clear();
        for (int i : selectedCells()) {
            CollageCell copy = board.cells[i];
            // Copies leave their group, so pasted cells don't join the one they came from.
            copy.groupId = -1;
            copied.cells.push_back(copy);
        }
        return;
    }
    if (vk == 'Z' && ctrl) {
        if (GetKeyState(VK_SHIFT) < 0) redo();
        else undo();
    }
}

void ImageEditCollage::onKeyUp(unsigned vk) {
    if (vk == VK_SPACE) gesture.spaceHeld = false;
}

void ImageEditCollage::onMiddleDown(POINT pt) {
    if (!hitTest(pt)) return;
    // Start point and pan are kept together, so the pan can be worked out from the whole distance
    // moved since the press.
    gesture.panStartPoint = pt;
    gesture.panStartOffsetX = view.panX;
    gesture.panStartOffsetY = view.panY;
    gesture.panning = true;
    // Capture delivers the release even when the pointer has left the window; without it, panning
    // could stay on.
    if (window && window->hwnd) SetCapture(window->hwnd);
}

void ImageEditCollage::onMiddleUp(POINT) {
    // onMouseUp can end the pan first, so capture is released only if panning is still on.
    if (!gesture.panning) return;
    gesture.panning = false;
    ReleaseCapture();
}
