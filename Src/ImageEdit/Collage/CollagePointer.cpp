// The pointer side of the collage canvas: what a left or right press starts (pan, action-bar button, divider,
// cut line, frame handle, image adjusting, move, cut drawing, new layout group, rubber band, annotation) and how
// the pointer's moves carry the gesture on. The release in the editor's handlers ends it.
#include <algorithm>
#include <cmath>

#include "Annot/AnnotHost.h"
#include "ImageEdit/Collage/CollageGeometry.h"
#include "ImageEdit/ImageEditCollage.h"

namespace {

constexpr float kPi = 3.14159265358979f;

bool keyHeld(int vk) {
    return GetKeyState(vk) < 0;
}

float positiveOr1(float v) {
    return v <= 0 ? 1.0f : v;
}

bool hasHorizontalPart(int handle) {
    return handle != 1 && handle != 5;
}

bool hasVerticalPart(int handle) {
    return handle != 3 && handle != 7;
}

}  // namespace

void ImageEditCollage::commitStep() {
    dropSpacingBaseline();
    if (onChanged) onChanged();
    redraw();
}

bool ImageEditCollage::hitCutLine(POINT client, int& groupId, int& line, int& end) {
    groupId = line = end = -1;
    const int id = selectedGroupId();
    auto it = splitGroups.find(id);
    if (id < 0 || it == splitGroups.end()) return false;
    const D2D1_POINT_2F p = clientToDoc(client);
    const float s = std::max(viewScale(), 0.01f);
    const float r = 10 / s, t = 6 / s;
    const auto& cuts = it->second.cuts;
    for (int i = 0; i < int(cuts.size()); ++i) {
        const CollageCutLine& c = cuts[i];
        int hitEnd = -2;
        if (std::hypot(p.x - c.x1, p.y - c.y1) <= r) hitEnd = 0;
        else if (std::hypot(p.x - c.x2, p.y - c.y2) <= r) hitEnd = 1;
        else {
            const float dx = c.x2 - c.x1, dy = c.y2 - c.y1, len2 = dx * dx + dy * dy;
            if (len2 >= 1) {
                const float k = std::clamp(((p.x - c.x1) * dx + (p.y - c.y1) * dy) / len2, 0.0f, 1.0f);
                if (std::hypot(p.x - (c.x1 + k * dx), p.y - (c.y1 + k * dy)) <= t) hitEnd = -1;
            }
        }
        if (hitEnd != -2) {
            groupId = id;
            line = i;
            end = hitEnd;
            return true;
        }
    }
    return false;
}

void ImageEditCollage::selectCellFromPanel(int index) {
    if (!isValidCell(index)) return;
    imageAdjust = false;
    selectCell(index);
    commitStep();
}

bool ImageEditCollage::isDoubleClick(int cell, POINT client) const {
    return cell >= 0 && cell == lastClickCell && GetTickCount64() - lastClickTime <= GetDoubleClickTime() &&
           std::abs(client.x - lastClickPoint.x) < 4 && std::abs(client.y - lastClickPoint.y) < 4;
}

void ImageEditCollage::rememberClick(int cell, POINT client) {
    lastClickCell = cell;
    lastClickTime = GetTickCount64();
    lastClickPoint = client;
}

bool ImageEditCollage::hookTakes(POINT pt) {
    if (!annotationMouseHook || !annotationMouseHook(pt)) return false;
    if (dragging || frameDrag) {
        dragging = frameDrag = false;
        redraw();
    }
    return true;
}

// ---- Press ----------------------------------------------------------------------------------------------------

void ImageEditCollage::onMouseDown(POINT pt, bool right) {
    if (panning) return;
    if (hookTakes(pt)) return;
    if (!hitTest(pt)) return;
    if (!right && !spaceHeld) {
        const int button = hitActionBar(pt);
        if (button >= 0) {
            runAction(button);
            return;
        }
    }
    if (spaceHeld) {
        panning = true;
        panStartPoint = pt;
        panStartOffsetX = panX;
        panStartOffsetY = panY;
        if (window && window->hwnd) SetCapture(window->hwnd);
        return;
    }
    if (annotationToolActive()) {
        annotHost->onMouseDown(pt, right);
        return;
    }
    if (right) {
        pressRight(pt);
        return;
    }
    if (pressImageHandles(pt)) return;
    const D2D1_POINT_2F doc = clientToDoc(pt);
    if (tool == CollageTool::Split) pressSplitTool(pt, doc);
    else if (tool == CollageTool::Layout) pressLayoutTool(pt, doc);
    else pressNoTool(pt, doc);
}

void ImageEditCollage::pressRight(POINT pt) {
    if (reorderActive) cancelReorder();
    dragging = false;
    const D2D1_POINT_2F doc = clientToDoc(pt);
    if (tool == CollageTool::Split) {
        int cell = cellAt(doc);
        if (cell < 0) cell = selected;
        const int id = isValidCell(cell) ? cells[cell].groupId : -1;
        int cut = -1;
        if (id >= 0 && splitGroups.count(id) && cutLineNear(id, doc, 12 / std::max(viewScale(), 0.01f), cut)) {
            pushUndo();
            auto& cuts = splitGroups[id].cuts;
            cuts.erase(cuts.begin() + cut);
            rebuildSplitGroup(id);
            return;
        }
    }
    if (imageAdjust) imageAdjust = false;
    else if (isValidCell(selected) || !extraSelected.empty()) clearSelection();
    else if (!annotHost || (!annotHost->selected && annotHost->multiSelection.empty())) {
        if (onEmptyClick) onEmptyClick();
    } else {
        annotHost->clearSelection(true);
    }
    commitStep();
}

bool ImageEditCollage::pressImageHandles(POINT pt) {
    if (!imageAdjust || adjustingCellIndex() < 0) return false;
    int handle = -1, corner = -1;
    const int kind = hitCellHandles(pt, handle, corner);
    CollageCell& cell = cells[selected];
    const CollageImagePlacement pl = imagePlacement(cell);
    if (!pl.valid) return false;
    const D2D1_POINT_2F doc = clientToDoc(pt);
    if (kind == 4) {  // rotation zone
        pushUndo();
        imageRotate = true;
        anchorPoint = currentPoint = doc;
        imageStartAngle = std::atan2(doc.y - pl.centerY, doc.x - pl.centerX);
        imageStartRotation = cell.rotation;
        shiftAtStart = keyHeld(VK_SHIFT);
        redraw();
        return true;
    }
    if (kind == 2 || kind == 3) {  // corner or edge handle
        pushUndo();
        if (cell.fillCell) {  // the same box, with scales that a stretch can change
            cell.fillCell = false;
            cell.scaleX = cell.scaleY = 1;
        }
        imageResize = true;
        imageHandle = handle;
        imageStartZoom = positiveOr1(cell.zoom);
        imageStartScaleX = positiveOr1(cell.scaleX);
        imageStartScaleY = positiveOr1(cell.scaleY);
        const float dx = doc.x - pl.centerX, dy = doc.y - pl.centerY;
        const float c = std::cos(pl.angle), s = std::sin(pl.angle);
        imageStartLocal = {dx * c + dy * s, dy * c - dx * s};
        anchorPoint = currentPoint = doc;
        redraw();
        return true;
    }
    return false;
}

void ImageEditCollage::pressSplitTool(POINT pt, D2D1_POINT_2F doc) {
    const int cell = cellAt(doc);
    if (cell >= 0 && isDoubleClick(cell, pt)) {
        lastClickCell = -1;
        imagePan = false;
        if (selected != cell) selectCell(cell);
        if (cells[cell].imagePath.empty()) replaceSelectedImage();
        commitStep();
        return;
    }
    if (cell >= 0) {
        rememberClick(cell, pt);
        if (imageAdjust && cell == selected && !cells[cell].imagePath.empty()) {
            startImagePan(doc);
            return;
        }
    }
    dragging = true;
    anchorPoint = currentPoint = doc;
    shiftAtStart = keyHeld(VK_SHIFT);
    cutDrag = false;
    cutLine = -1;
    commitStep();
}

void ImageEditCollage::pressLayoutTool(POINT pt, D2D1_POINT_2F doc) {
    const int cell = cellAt(doc);
    if (cell < 0) {
        drawingLayoutRect = true;
        cutDrag = false;
        shiftAtStart = keyHeld(VK_SHIFT);
        dragging = true;
        anchorPoint = currentPoint = doc;
        redraw();
        return;
    }
    drawingLayoutRect = false;
    if (!isCellSelected(cell)) selectCell(cell);
    if (isDoubleClick(cell, pt)) {
        runDoubleClickAction(cell);
    } else if (imageAdjust && cell == selected) {
        startImagePan(doc);
        return;
    } else {
        startMove(cell, pt, doc, false);
    }
    commitStep();
}

void ImageEditCollage::pressNoTool(POINT pt, D2D1_POINT_2F doc) {
    const bool shift = keyHeld(VK_SHIFT);
    int group = -1, line = -1, end = -1;
    if (hitCutLine(pt, group, line, end)) {
        pushUndo();
        cutDrag = true;
        cutGroup = group;
        cutLine = line;
        cutEnd = end;
        dragging = true;
        anchorPoint = currentPoint = doc;
        redraw();
        return;
    }
    int divider = -1;
    if (hitDivider(pt, group, divider) && isLayoutGroup(group)) {
        pushUndo();
        dividerDrag = true;
        dividerGroup = group;
        dividerIndex = divider;
        dividerStartGroup = layoutGroups.at(group);
        anchorPoint = doc;
        hoverDividerGroup = group;
        hoverDividerIndex = divider;
        redraw();
        return;
    }
    if (adjustingCellIndex() < 0) {
        const int handle = hitGroupFrame(pt);
        if (handle >= 0) {
            frameDrag = true;
            frameHandle = handle;
            pushUndo();
            anchorPoint = doc;
            shiftAtStart = shift;
            redraw();
            return;
        }
    }
    const D2D1_RECT_F board = contentBounds();
    if (annotHost && annotHost->pickShape(doc.x - board.left, doc.y - board.top)) {
        clearSelection();
        annotationDrag = true;
        annotHost->onMouseDown(pt, false);
        hoverDividerGroup = hoverDividerIndex = -1;
        commitStep();
        return;
    }
    const int cell = cellAt(doc);
    if (cell < 0) {
        if (!shift) {
            clearSelection();
            if (annotHost) annotHost->clearSelection(true);
        }
        marquee = true;
        marqueeAdditive = shift;
        marqueeStart = marqueeEnd = doc;
        commitStep();
        return;
    }
    const bool doubleClick = isDoubleClick(cell, pt);
    if (shift && !doubleClick) {
        if (cells[cell].groupId < 0) {
            if (cell == selected) {
                selected = extraSelected.empty() ? -1 : extraSelected.front();
                if (!extraSelected.empty()) extraSelected.erase(extraSelected.begin());
            } else if (isCellSelected(cell)) {
                extraSelected.erase(std::remove(extraSelected.begin(), extraSelected.end(), cell),
                                    extraSelected.end());
            } else if (!isValidCell(selected)) {
                selected = cell;
            } else {
                extraSelected.push_back(cell);
            }
            imageAdjust = false;
        } else if (isCellSelected(cell)) {
            clearSelection();
        } else {
            selectCell(cell);
        }
        commitStep();
        return;
    }
    const bool keep = imageAdjust && cell == selected && cells[cell].groupId < 0;
    if (!isCellSelected(cell)) selectCell(cell);
    if (keep) imageAdjust = true;
    if (doubleClick) {
        runDoubleClickAction(cell);
    } else if (imageAdjust && cell == selected) {
        startImagePan(doc);
        return;
    } else {
        startMove(cell, pt, doc, true);
    }
    commitStep();
}

void ImageEditCollage::runDoubleClickAction(int cell) {
    lastClickCell = -1;
    imagePan = false;
    if (!isValidCell(cell)) return;
    if (cells[cell].imagePath.empty()) {
        if (selected != cell) selectCell(cell);
        replaceSelectedImage();
    } else if (layoutGroupOfCell(cell) < 0) {
        if (selected != cell) selectCell(cell);
        imageAdjust = true;
    }
}

void ImageEditCollage::startImagePan(D2D1_POINT_2F doc) {
    moveTotalX = moveTotalY = 0;
    dragging = true;
    anchorPoint = currentPoint = doc;
    imagePan = true;
    shiftAtStart = keyHeld(VK_SHIFT);
    if (hasSelection()) {
        startOffsetX = cells[selected].offsetX;
        startOffsetY = cells[selected].offsetY;
    }
    pushUndo();
    redraw();
}

void ImageEditCollage::startMove(int cell, POINT pt, D2D1_POINT_2F doc, bool allowDuplicate) {
    rememberClick(cell, pt);
    imageAdjust = false;
    imagePan = false;
    dragging = true;
    anchorPoint = currentPoint = doc;
    shiftAtStart = keyHeld(VK_SHIFT);
    pushUndo();
    if (allowDuplicate && keyHeld(VK_MENU)) {
        const std::vector<int> originals = selectedCells();
        const int first = int(cells.size());
        for (int i : originals) {
            CollageCell copy = cells[i];
            copy.groupId = -1;
            cells.push_back(std::move(copy));
        }
        if (!originals.empty()) {
            selected = first;
            extraSelected.clear();
            for (int i = first + 1; i < int(cells.size()); ++i) extraSelected.push_back(i);
        }
    }
    moveTotalX = moveTotalY = 0;
    dragOutlines.clear();
    for (const auto& c : cells) dragOutlines.push_back(c.outline);
    dragCuts.clear();
    dragSplitOutlines.clear();
    for (const auto& [id, group] : splitGroups) {
        dragCuts[id] = group.cuts;
        dragSplitOutlines[id] = group.outline;
    }
    dragLayoutBounds.clear();
    for (const auto& [id, group] : layoutGroups) dragLayoutBounds[id] = group.bounds;
    beginReorder(doc);
}

// ---- Move -----------------------------------------------------------------------------------------------------

void ImageEditCollage::onMouseMove(POINT pt) {
    if (panning) {
        panX = panStartOffsetX + float(pt.x - panStartPoint.x);
        panY = panStartOffsetY + float(pt.y - panStartPoint.y);
        redraw();
        return;
    }
    if (hookTakes(pt)) return;
    if (!hitTest(pt)) return;
    const bool busy =
        dragging || frameDrag || dividerDrag || panning || marquee || imageAdjust || imageRotate || imageResize;
    const int cellUnder = busy ? -1 : cellAt(clientToDoc(pt));
    const int buttonUnder = busy ? -1 : hitActionBar(pt);
    if (cellUnder != hoverCell || buttonUnder != hoverButton) {
        hoverCell = cellUnder;
        hoverButton = buttonUnder;
        redraw();
    }
    if (annotHost && (annotationToolActive() || annotationDrag)) {
        annotHost->onMouseMove(pt);
        redraw();
        return;
    }
    const D2D1_POINT_2F p = clientToDoc(pt);
    currentPoint = p;
    if (dividerDrag) {
        dragDivider(p.x - anchorPoint.x, p.y - anchorPoint.y);
        commitStep();
        return;
    }
    if (tool == CollageTool::None && cutDrag && dragging && moveCutLine(p)) return;
    if (marquee) {
        marqueeEnd = p;
        redraw();
        return;
    }
    if (imageRotate && hasSelection()) {
        moveImageRotate(p);
        return;
    }
    if (imageResize && hasSelection()) {
        moveImageResize(p);
        return;
    }
    if (frameDrag && hasSelection()) {
        moveFrame(p);
        return;
    }
    if (dragging) {
        if (imagePan && imageAdjust && hasSelection()) {
            moveImagePan(p);
            return;
        }
        if (tool == CollageTool::Split) {
            if (shiftAtStart) {
                const float dx = p.x - anchorPoint.x, dy = p.y - anchorPoint.y;
                const float length = std::hypot(dx, dy);
                const float step = kPi / 4;
                const float angle = std::round(std::atan2(dy, dx) / step) * step;
                currentPoint = {anchorPoint.x + length * std::cos(angle), anchorPoint.y + length * std::sin(angle)};
            }
            redraw();
            return;
        }
        if (tool == CollageTool::Layout && drawingLayoutRect) {
            float dx = p.x - anchorPoint.x, dy = p.y - anchorPoint.y;
            if (shiftAtStart) {
                const float k = float(secondCount) / float(std::max(firstCount, 1));
                if (std::fabs(dx) > k * std::fabs(dy)) dy = std::copysign(std::fabs(dx) / k, dy);
                else dx = std::copysign(std::fabs(dy) * k, dx);
                currentPoint = {anchorPoint.x + dx, anchorPoint.y + dy};
            }
            if (onSizeDragged) onSizeDragged(int(std::lround(std::fabs(dx))), int(std::lround(std::fabs(dy))), true);
            redraw();
            return;
        }
        if (hasSelection()) {
            if (reorderActive) {
                updateReorder(p);
                anchorPoint = p;
                redraw();
                return;
            }
            moveCells(p);
            return;
        }
    }
    if (tool == CollageTool::None) {
        if (hasSelection() && !dragging && !frameDrag && !dividerDrag) {
            int group = -1, index = -1;
            if (!hitDivider(pt, group, index)) group = index = -1;
            if (group != hoverDividerGroup || index != hoverDividerIndex) {
                hoverDividerGroup = group;
                hoverDividerIndex = index;
                redraw();
            }
        }
        if (hoverCell == -1 && annotHost && annotHost->hasShapes()) annotHost->onMouseMove(pt);
    }
    redraw();
}

bool ImageEditCollage::moveCutLine(D2D1_POINT_2F p) {
    auto it = splitGroups.find(cutGroup);
    if (cutGroup < 0 || it == splitGroups.end() || cutLine < 0 || cutLine >= int(it->second.cuts.size()))
        return false;
    const D2D1_RECT_F b = outlineBounds(it->second.outline);
    // The end keeps the side of the box it is nearest to (top, bottom, left, right on ties) and slides along it.
    auto onSide = [&](D2D1_POINT_2F end, D2D1_POINT_2F target) {
        const float d[4] = {std::fabs(end.y - b.top), std::fabs(end.y - b.bottom), std::fabs(end.x - b.left),
                            std::fabs(end.x - b.right)};
        const int side = int(std::min_element(d, d + 4) - d);
        if (side < 2) return D2D1_POINT_2F{std::clamp(target.x, b.left, b.right), side == 0 ? b.top : b.bottom};
        return D2D1_POINT_2F{side == 2 ? b.left : b.right, std::clamp(target.y, b.top, b.bottom)};
    };
    CollageCutLine& cut = it->second.cuts[cutLine];
    D2D1_POINT_2F a{cut.x1, cut.y1}, e{cut.x2, cut.y2};
    if (cutEnd == 0) {
        a = onSide(a, p);
    } else if (cutEnd == 1) {
        e = onSide(e, p);
    } else {
        const float dx = p.x - anchorPoint.x, dy = p.y - anchorPoint.y;
        a = onSide(a, {a.x + dx, a.y + dy});
        e = onSide(e, {e.x + dx, e.y + dy});
        anchorPoint = p;
    }
    cut = {a.x, a.y, e.x, e.y};
    rebuildSplitGroup(cutGroup);
    redraw();
    return true;
}

void ImageEditCollage::moveImageRotate(D2D1_POINT_2F p) {
    CollageCell& cell = cells[selected];
    const CollageImagePlacement pl = imagePlacement(cell);
    if (!pl.valid) return;
    const float angle = std::atan2(p.y - pl.centerY, p.x - pl.centerX);
    float rotation = imageStartRotation + (angle - imageStartAngle) * 180 / kPi;
    if (keyHeld(VK_SHIFT)) rotation = std::round(rotation / 15) * 15;
    cell.rotation = rotation;
    commitStep();
}

void ImageEditCollage::moveImageResize(D2D1_POINT_2F p) {
    CollageCell& cell = cells[selected];
    const CollageImagePlacement pl = imagePlacement(cell);
    if (!pl.valid) return;
    const float dx = p.x - pl.centerX, dy = p.y - pl.centerY;
    const float c = std::cos(pl.angle), s = std::sin(pl.angle);
    const float lx = dx * c + dy * s, ly = dy * c - dx * s;
    const float sx = imageStartLocal.x, sy = imageStartLocal.y;
    const int h = imageHandle;
    const bool corner = h % 2 == 0;
    if (keyHeld(VK_SHIFT)) {
        if ((corner || h == 3 || h == 7) && std::fabs(sx) > 1)
            cell.scaleX = std::clamp(std::fabs(lx) / std::fabs(sx) * imageStartScaleX, 0.05f, 12.0f);
        if ((corner || h == 1 || h == 5) && std::fabs(sy) > 1)
            cell.scaleY = std::clamp(std::fabs(ly) / std::fabs(sy) * imageStartScaleY, 0.05f, 12.0f);
    } else {
        float reference = 0, current = 0;
        if (h == 3 || h == 7) {
            reference = std::fabs(sx);
            current = std::fabs(lx);
        } else if (h == 1 || h == 5) {
            reference = std::fabs(sy);
            current = std::fabs(ly);
        } else {
            reference = std::hypot(sx, sy);
            current = std::hypot(lx, ly);
        }
        if (reference > 1) cell.zoom = std::clamp(current / reference * imageStartZoom, 0.05f, 10.0f);
    }
    commitStep();
}

void ImageEditCollage::moveFrame(D2D1_POINT_2F p) {
    guides.clear();
    const float tolerance = 3 / std::max(viewScale(), 0.01f);
    // Candidates of one axis: the cells' edges (less the gap) and the board's inner edges, and the extents of
    // every cell's turned image.
    auto snapAxis = [&](bool horizontal, float& value) {
        std::vector<float> candidates = guideCoordinates(horizontal, {selected});
        for (auto& cell : cells) {
            const CollageImagePlacement pl = imagePlacement(cell);
            if (!pl.valid) continue;
            const float c = std::fabs(std::cos(pl.angle)), s = std::fabs(std::sin(pl.angle));
            const float half = horizontal ? (pl.drawWidth * c + pl.drawHeight * s) / 2
                                          : (pl.drawWidth * s + pl.drawHeight * c) / 2;
            const float centre = horizontal ? pl.centerX : pl.centerY;
            candidates.push_back(centre - half);
            candidates.push_back(centre + half);
        }
        float guide = 0;
        bool found = false;
        const float offset = nearestGuide(value, value, candidates, tolerance, guide, found);
        if (found) {
            value += offset;
            guides.push_back({horizontal, guide});
        }
    };
    if (hasHorizontalPart(frameHandle)) snapAxis(true, p.x);
    if (hasVerticalPart(frameHandle)) snapAxis(false, p.y);
    dragFrameHandle(frameHandle, p, keyHeld(VK_SHIFT));
    commitStep();
}

void ImageEditCollage::moveImagePan(D2D1_POINT_2F p) {
    CollageCell& cell = cells[selected];
    const D2D1_RECT_F r = outlineBounds(cell);
    const float bw = std::max(r.right - r.left, 1.0f), bh = std::max(r.bottom - r.top, 1.0f);
    moveTotalX += p.x - anchorPoint.x;
    moveTotalY += p.y - anchorPoint.y;
    cell.offsetX = startOffsetX + moveTotalX / bw;
    cell.offsetY = startOffsetY + moveTotalY / bh;
    guides.clear();
    if (!shiftAtStart && std::fabs(cell.rotation) <= 0.01f) {
        const CollageImageBox image = imageBoxOf(cell);
        const float tolerance = 3 / std::max(viewScale(), 0.01f);
        float guide = 0;
        bool found = false;
        float offset = nearestGuide(image.centerX - image.width / 2, image.centerX + image.width / 2,
                                    {r.left, r.right}, tolerance, guide, found);
        if (found) {
            cell.offsetX += offset / bw;
            guides.push_back({true, guide});
        }
        offset = nearestGuide(image.centerY - image.height / 2, image.centerY + image.height / 2, {r.top, r.bottom},
                              tolerance, guide, found);
        if (found) {
            cell.offsetY += offset / bh;
            guides.push_back({false, guide});
        }
    }
    // Below image zoom 0.5 the image is smaller than half its cover size and stays centred.
    const float limit = std::max((1 - 1 / std::max(cell.zoom, 0.2f)) * 0.5f + 0.5f, 0.0f);
    cell.offsetX = std::clamp(cell.offsetX, -limit, limit);
    cell.offsetY = std::clamp(cell.offsetY, -limit, limit);
    anchorPoint = p;
    redraw();
}

void ImageEditCollage::moveCells(D2D1_POINT_2F p) {
    moveTotalX += p.x - anchorPoint.x;
    moveTotalY += p.y - anchorPoint.y;
    float dx = moveTotalX, dy = moveTotalY;
    std::vector<int> moved = selectedCells();
    std::vector<int> groups;
    for (int i : moved)
        if (cells[i].groupId >= 0) groups.push_back(cells[i].groupId);
    for (int i = 0; i < int(cells.size()); ++i)
        if (cells[i].groupId >= 0 && std::find(groups.begin(), groups.end(), cells[i].groupId) != groups.end() &&
            std::find(moved.begin(), moved.end(), i) == moved.end())
            moved.push_back(i);
    guides.clear();
    if (!shiftAtStart) {
        D2D1_RECT_F box = emptyBounds();
        for (int i : moved)
            if (i < int(dragOutlines.size())) box = unionBounds(box, outlineBounds(dragOutlines[i]));
        if (box.left <= box.right) {
            const float tolerance = 3 / std::max(viewScale(), 0.01f);
            float guide = 0;
            bool found = false;
            float offset =
                nearestGuide(box.left + dx, box.right + dx, guideCoordinates(true, moved), tolerance, guide, found);
            if (found) {
                dx += offset;
                guides.push_back({true, guide});
            }
            offset =
                nearestGuide(box.top + dy, box.bottom + dy, guideCoordinates(false, moved), tolerance, guide, found);
            if (found) {
                dy += offset;
                guides.push_back({false, guide});
            }
        }
    }
    std::vector<int> movedGroups;
    for (int i : moved) {
        if (i < int(dragOutlines.size())) {
            cells[i].outline = dragOutlines[i];
            translateOutline(cells[i], dx, dy);
        }
        const int id = cells[i].groupId;
        if (id >= 0 && std::find(movedGroups.begin(), movedGroups.end(), id) == movedGroups.end())
            movedGroups.push_back(id);
    }
    for (int id : movedGroups) {
        if (auto lg = layoutGroups.find(id); lg != layoutGroups.end()) {
            if (auto start = dragLayoutBounds.find(id); start != dragLayoutBounds.end()) {
                const D2D1_RECT_F b = start->second;
                lg->second.bounds = {b.left + dx, b.top + dy, b.right + dx, b.bottom + dy};
            }
        } else if (auto sg = splitGroups.find(id); sg != splitGroups.end()) {
            if (auto outline = dragSplitOutlines.find(id); outline != dragSplitOutlines.end()) {
                sg->second.outline = outline->second;
                for (auto& q : sg->second.outline) q = {q.x + dx, q.y + dy};
            }
            if (auto cuts = dragCuts.find(id); cuts != dragCuts.end()) {
                sg->second.cuts = cuts->second;
                for (auto& c : sg->second.cuts) c = {c.x1 + dx, c.y1 + dy, c.x2 + dx, c.y2 + dy};
            }
        }
    }
    anchorPoint = p;
    redraw();
}
