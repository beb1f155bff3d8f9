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

bool touches(const D2D1_RECT_F& box, const D2D1_RECT_F& band) {
    return box.right >= band.left && box.left <= band.right && box.bottom >= band.top && box.top <= band.bottom;
}

long roundAway(float v) {
    return std::lround(v);
}

}  // namespace

void ImageEditCollage::finishBand() {
    const D2D1_RECT_F band{std::min(marqueeStart.x, marqueeEnd.x), std::min(marqueeStart.y, marqueeEnd.y),
                           std::max(marqueeStart.x, marqueeEnd.x), std::max(marqueeStart.y, marqueeEnd.y)};
    if (!marqueeAdditive) clearSelection();
    auto add = [this](int i) {
        if (isCellSelected(i)) return;
        if (!isValidCell(selected)) selected = i;
        else extraSelected.push_back(i);
    };
    for (int i = 0; i < int(cells.size()); ++i) {
        if (!touches(outlineBounds(cells[i]), band)) continue;
        if (cells[i].groupId < 0) {
            add(i);
            continue;
        }
        for (int j = 0; j < int(cells.size()); ++j)
            if (cells[j].groupId == cells[i].groupId) add(j);
    }
    if (!annotHost || !annotHost->shapeStore) return;
    const D2D1_RECT_F b = contentBounds();
    const D2D1_RECT_F shapeBand{band.left - b.left, band.top - b.top, band.right - b.left, band.bottom - b.top};
    if (!marqueeAdditive) annotHost->clearSelection(true);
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

void ImageEditCollage::makeLayoutFrame() {
    const float l = float(roundAway(std::min(anchorPoint.x, currentPoint.x)));
    const float t = float(roundAway(std::min(anchorPoint.y, currentPoint.y)));
    const float r = float(roundAway(std::max(anchorPoint.x, currentPoint.x)));
    const float b = float(roundAway(std::max(anchorPoint.y, currentPoint.y)));
    if (r - l < 8 || b - t < 8) return;
    const D2D1_RECT_F rect{l, t, r, b};
    const auto outlines = templateOutlines(rect);
    if (outlines.empty()) return;
    pushUndo();
    CollageCell source;
    source.outline = rectOutline(l, t, r, b);
    std::vector<int> members;
    for (const auto& outline : outlines) {
        cells.push_back(cellWithOutline(source, outline));
        members.push_back(int(cells.size()) - 1);
    }
    if (members.size() >= 2) {
        CollageLayoutGroup group;
        group.kind = layoutKind;
        group.firstCount = firstCount;
        group.secondCount = secondCount;
        group.members = members;
        group.bounds = rect;
        const int id = nextGroupId++;
        for (int m : members) cells[m].groupId = id;
        initLayoutFractions(group);
        layoutGroups[id] = group;
        relayoutGroup(id);
    }
    clearSelection();
    notifyChanged(true);
}

void ImageEditCollage::onMouseUp(POINT pt, bool right) {
    if (!guides.empty()) {
        guides.clear();
        redraw();
    }
    if (onSizeDragged) onSizeDragged(0, 0, false);
    if (panning) {
        panning = false;
        ReleaseCapture();
        return;
    }
    if (annotationMouseHook && annotationMouseHook(pt)) {
        if (dragging || frameDrag) {
            dragging = frameDrag = false;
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
    if (right) return;
    if (annotationDrag) {
        annotationDrag = false;
        if (annotHost) annotHost->onMouseUp(pt, false);
        dropSpacingBaseline();
        if (onChanged) onChanged();
        redraw();
        return;
    }
    if (dividerDrag) {
        dividerDrag = false;
        dividerGroup = dividerIndex = -1;
        notifyChanged(true);
        redraw();
        return;
    }
    if (marquee) {
        marquee = false;
        finishBand();
        dropSpacingBaseline();
        if (onChanged) onChanged();
        redraw();
        return;
    }
    if (imageResize || imageRotate) {
        imageResize = imageRotate = false;
        notifyChanged(true);
        redraw();
        return;
    }
    if (frameDrag) {
        frameDrag = false;
        notifyChanged(true);
        redraw();
        return;
    }
    if (cutDrag) {
        cutDrag = dragging = false;
        cutGroup = cutLine = cutEnd = -1;
        notifyChanged(true);
        redraw();
        return;
    }
    if (reorderActive) {
        updateReorder(clientToDoc(pt));
        if (!dropReorder()) cancelReorder();
        dragging = false;
        notifyChanged(true);
        redraw();
        return;
    }
    if (!dragging) return;
    dragging = false;
    imagePan = false;
    if (tool == CollageTool::Split) {
        commitCut(anchorPoint, currentPoint);
        cutGroup = cutLine = -1;
    } else if (tool == CollageTool::Layout && drawingLayoutRect) {
        drawingLayoutRect = false;
        makeLayoutFrame();
    } else {
        notifyChanged(true);
    }
    redraw();
}

void ImageEditCollage::onWheel(POINT pt, float delta) {
    if (annotationMouseHook && annotationMouseHook(pt)) {
        if (dragging) {
            dragging = false;
            cutDrag = false;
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
    if (imageAdjust && isValidCell(selected) && !cells[selected].imagePath.empty()) {
        cells[selected].zoom = std::max(std::min(cells[selected].zoom * f, 5.0f), 0.2f);
        redraw();
        return;
    }
    if (tool != CollageTool::None) return;
    const float s0 = viewScale();
    float ox = 0, oy = 0;
    viewOrigin(ox, oy);
    const D2D1_RECT_F b = contentBounds();
    const float cx = (float(pt.x) - left - ox) / s0 + b.left;
    const float cy = (float(pt.y) - top - oy) / s0 + b.top;
    zoom = std::max(std::min(zoom * f, 10.0f), 0.05f);
    const float s1 = viewScale();
    panX = (float(pt.x) - left) - width / 2 - cx * s1;
    panY = (float(pt.y) - top) - height / 2 - cy * s1;
    if (onViewChanged) onViewChanged();
    redraw();
}

void ImageEditCollage::deleteSelection() {
    const bool hostTakes =
        annotHost && (annotHost->editingText() || annotHost->selected || !annotHost->multiSelection.empty());
    if (hostTakes) annotHost->onKeyDown(VK_DELETE);
    const std::vector<int> sel = selectedCells();
    if (!sel.empty()) {
        pushUndo();
        std::vector<int> doomed = sel;
        for (int i : sel) {
            const int id = cells[i].groupId;
            if (id < 0) continue;
            for (int j = 0; j < int(cells.size()); ++j)
                if (cells[j].groupId == id) doomed.push_back(j);
            splitGroups.erase(id);
            layoutGroups.erase(id);
        }
        std::sort(doomed.begin(), doomed.end());
        doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
        for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) removeCellAt(*it);
        clearSelection();
        hoverCell = -1;
        notifyChanged(true);
    } else if (hostTakes) {
        notifyChanged(true);
    }
    redraw();
}

bool ImageEditCollage::pasteCells() {
    if (annotationToolActive() || copiedCells.empty()) return false;
    pushUndo();
    const float d = 24.0f * float(++pasteCount);
    const int first = int(cells.size());
    for (CollageCell cell : copiedCells) {
        translateOutline(cell, d, d);
        cells.push_back(cell);
    }
    selected = first;
    extraSelected.clear();
    for (int i = first + 1; i < int(cells.size()); ++i) extraSelected.push_back(i);
    const D2D1_RECT_F b = contentBounds();
    float mx = 3.4e38f, my = 3.4e38f;
    for (int i = first; i < int(cells.size()); ++i) {
        const D2D1_RECT_F r = outlineBounds(cells[i]);
        mx = std::min(mx, r.left);
        my = std::min(my, r.top);
    }
    const float dx = std::max(b.left + border - mx, 0.0f), dy = std::max(b.top + border - my, 0.0f);
    if (dx > 0 || dy > 0)
        for (int i = first; i < int(cells.size()); ++i) translateOutline(cells[i], dx, dy);
    notifyChanged(true);
    redraw();
    return true;
}

void ImageEditCollage::onKeyDown(unsigned vk) {
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    if (vk == VK_BACK || vk == VK_DELETE) {
        deleteSelection();
        return;
    }
    if (vk == VK_SPACE) {
        spaceHeld = true;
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
    if (vk == 'Z' && hostSelection) {
        if (ctrl) annotHost->onKey(int(vk));
        return;
    }
    if (vk == VK_ESCAPE) {
        if (dragging || frameDrag) {
            dragging = frameDrag = false;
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
        copiedCells.clear();
        for (int i : selectedCells()) {
            CollageCell copy = cells[i];
            copy.groupId = -1;
            copiedCells.push_back(copy);
        }
        return;
    }
    if (vk == 'Z' && ctrl) {
        if (GetKeyState(VK_SHIFT) < 0) redo();
        else undo();
    }
}

void ImageEditCollage::onKeyUp(unsigned vk) {
    if (vk == VK_SPACE) spaceHeld = false;
}

void ImageEditCollage::onMiddleDown(POINT pt) {
    if (!hitTest(pt)) return;
    panStartPoint = pt;
    panStartOffsetX = panX;
    panStartOffsetY = panY;
    panning = true;
    if (window && window->hwnd) SetCapture(window->hwnd);
}

void ImageEditCollage::onMiddleUp(POINT) {
    if (!panning) return;
    panning = false;
    ReleaseCapture();
}
