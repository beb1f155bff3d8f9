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

// GetKeyState sets the top bit while a key is down, so the short it returns is negative. The low
// toggle bit leaves the sign alone, so a key that is merely toggled on does not count as held.
bool keyHeld(int vk) {
    return GetKeyState(vk) < 0;
}

// The resize start values pass through here because moveImageResize multiplies by them: a stored
// zero would hold the result at the lower clamp however far the handle is pulled.
float positiveOr1(float v) {
    return v <= 0 ? 1.0f : v;
}

// Handles 1 and 5 are the edges that move vertically and 3 and 7 those that move horizontally;
// even numbers are corners and have both parts. moveFrame uses these two tests to pick the axes
// that snap, and moveImageResize relies on the same numbering.
bool hasHorizontalPart(int handle) {
    return handle != 1 && handle != 5;
}

bool hasVerticalPart(int handle) {
    return handle != 3 && handle != 7;
}

}  // namespace

// Several move handlers call this on every pointer move, so onChanged can run many times in one
// gesture and should stay cheap. It records no undo step: callers push theirs before they change
// the board.
void ImageEditCollage::commitStep() {
    dropSpacingBaseline();
    if (onChanged) onChanged();
    redraw();
}

// Tests the cuts of the selected group and reports the part hit in end: 0 for the first end, 1 for
// the second, -1 for the line between them. On a miss the outputs stay -1, so callers must go by
// the return value, as -1 in end also means a hit on the line itself.
bool ImageEditCollage::hitCutLine(POINT client, int& groupId, int& line, int& end) {
    groupId = line = end = -1;
    const int id = selectedGroupId();
    auto it = board.splitGroups.find(id);
    if (id < 0 || it == board.splitGroups.end()) return false;
    const D2D1_POINT_2F p = clientToDoc(client);
    const float s = std::max(viewScale(), 0.01f);
    // Dividing by the view scale keeps the grab distance constant on screen. At scale 2 the ends
    // catch within 5 document units and the line within 3; the floor of 0.01 keeps the division
    // finite.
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
                // Projects the pointer onto the segment and clamps to its ends. For a cut from
                // (0,0) to (100,0) and a pointer at (30,4), k is 0.3, the nearest point is (30,0)
                // and the distance 4, a hit at scale 1. The length test above avoids dividing by
                // zero; a cut shorter than one unit can be caught by its ends alone.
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

// The second press must land on the same cell, within the system's double-click time and less than
// 4 pixels away on both axes, so 3 pixels pass and 4 do not. The check for cell >= 0 matters
// because -1 is also the reset value of lastClickCell.
bool ImageEditCollage::isDoubleClick(int cell, POINT client) const {
    return cell >= 0 && cell == gesture.lastClickCell &&
           GetTickCount64() - gesture.lastClickTime <= GetDoubleClickTime() &&
           std::abs(client.x - gesture.lastClickPoint.x) < 4 && std::abs(client.y - gesture.lastClickPoint.y) < 4;
}

// Call this after isDoubleClick has been asked about the same press. The other way round, the
// press would be compared with itself and count as a double click.
void ImageEditCollage::rememberClick(int cell, POINT client) {
    gesture.lastClickCell = cell;
    gesture.lastClickTime = GetTickCount64();
    gesture.lastClickPoint = client;
}

// The hook gets the first say on presses and moves. When it takes one, a running drag or frame
// drag is dropped, so that later moves do not carry on from an outdated anchor point.
bool ImageEditCollage::hookTakes(POINT pt) {
    if (!annotationMouseHook || !annotationMouseHook(pt)) return false;
    if (gesture.dragging || gesture.frameDrag) {
        gesture.dragging = gesture.frameDrag = false;
        redraw();
    }
    return true;
}

// ---- Press ----------------------------------------------------------------------------------------------------

void ImageEditCollage::onMouseDown(POINT pt, bool right) {
    // A second button pressed during a pan is ignored; otherwise it could start another gesture or
    // overwrite the point and offsets the pan is measured from.
    if (gesture.panning) return;
    if (hookTakes(pt)) return;
    if (!hitTest(pt)) return;
    // The action bar is tested before tools and cells, so a button lying over a cell wins the
    // press. With Space held the press starts a pan even on a button.
    if (!right && !gesture.spaceHeld) {
        const int button = hitActionBar(pt);
        if (button >= 0) {
            runAction(button);
            return;
        }
    }
    if (gesture.spaceHeld) {
        gesture.panning = true;
        gesture.panStartPoint = pt;
        gesture.panStartOffsetX = view.panX;
        gesture.panStartOffsetY = view.panY;
        // Capture keeps the moves coming when the pointer leaves the window. onMouseMove handles
        // panning ahead of its hit test for the same reason.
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
    // The handles of an image being adjusted come before the tool dispatch, so they work the same
    // under every tool. A false return lets the press go on to the tool.
    if (pressImageHandles(pt)) return;
    const D2D1_POINT_2F doc = clientToDoc(pt);
    if (tool == CollageTool::Split) pressSplitTool(pt, doc);
    else if (tool == CollageTool::Layout) pressLayoutTool(pt, doc);
    else pressNoTool(pt, doc);
}

// Backs out one level per press. With an image being adjusted, the first press ends the adjusting,
// the next clears the cell selection, and a further one clears selected annotations or, if there
// are none, calls onEmptyClick. Under the split tool, a cut near the pointer is removed instead
// and no level is left.
void ImageEditCollage::pressRight(POINT pt) {
    if (reorder.active) cancelReorder();
    gesture.dragging = false;
    const D2D1_POINT_2F doc = clientToDoc(pt);
    if (tool == CollageTool::Split) {
        int cell = cellAt(doc);
        // Next to a cell rather than on it, the selected cell's group is searched, so a cut can
        // still be caught from just outside the cells.
        if (cell < 0) cell = selected;
        const int id = isValidCell(cell) ? board.cells[cell].groupId : -1;
        int cut = -1;
        if (id >= 0 && board.splitGroups.count(id) && cutLineNear(id, doc, 12 / std::max(viewScale(), 0.01f), cut)) {
            pushUndo();
            auto& cuts = board.splitGroups[id].cuts;
            cuts.erase(cuts.begin() + cut);
            // The group is rebuilt from the cuts that remain, since erasing the line alone would
            // leave its cells divided as before.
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
    CollageCell& cell = board.cells[selected];
    const CollageImagePlacement pl = imagePlacement(cell);
    if (!pl.valid) return false;
    const D2D1_POINT_2F doc = clientToDoc(pt);
    if (kind == 4) {  // rotation zone
        pushUndo();
        gesture.imageRotate = true;
        gesture.anchorPoint = gesture.currentPoint = doc;
        // The angle at the press is kept so that the image turns by the pointer's change of angle.
        // Using the pointer's angle directly would make the image jump as soon as it moved.
        gesture.imageStartAngle = std::atan2(doc.y - pl.centerY, doc.x - pl.centerX);
        gesture.imageStartRotation = cell.rotation;
        gesture.shiftAtStart = keyHeld(VK_SHIFT);
        redraw();
        return true;
    }
    if (kind == 2 || kind == 3) {  // corner or edge handle
        // The undo step is taken before fillCell is cleared, so the switch to free scaling belongs
        // to the same step as the resize.
        pushUndo();
        if (cell.fillCell) {  // the same box, with scales that a stretch can change
            cell.fillCell = false;
            cell.scaleX = cell.scaleY = 1;
        }
        gesture.imageResize = true;
        gesture.imageHandle = handle;
        gesture.imageStartZoom = positiveOr1(cell.zoom);
        gesture.imageStartScaleX = positiveOr1(cell.scaleX);
        gesture.imageStartScaleY = positiveOr1(cell.scaleY);
        const float dx = doc.x - pl.centerX, dy = doc.y - pl.centerY;
        const float c = std::cos(pl.angle), s = std::sin(pl.angle);
        // Turns the offset from the centre back by the image's angle, giving a point along the
        // image's own axes. At 90 degrees an offset of (0,50) becomes (50,0), so a handle on the
        // width measures width whichever way the image is turned. moveImageResize applies the same
        // turn to the current point.
        gesture.imageStartLocal = {dx * c + dy * s, dy * c - dx * s};
        gesture.anchorPoint = gesture.currentPoint = doc;
        redraw();
        return true;
    }
    return false;
}

void ImageEditCollage::pressSplitTool(POINT pt, D2D1_POINT_2F doc) {
    const int cell = cellAt(doc);
    if (cell >= 0 && isDoubleClick(cell, pt)) {
        // Forgetting the click makes a third quick press start a new pair instead of counting as
        // another double click.
        gesture.lastClickCell = -1;
        gesture.imagePan = false;
        if (selected != cell) selectCell(cell);
        if (board.cells[cell].imagePath.empty()) replaceSelectedImage();
        commitStep();
        return;
    }
    if (cell >= 0) {
        rememberClick(cell, pt);
        if (imageAdjust && cell == selected && !board.cells[cell].imagePath.empty()) {
            startImagePan(doc);
            return;
        }
    }
    // No cell is needed here, so a cut can begin outside the cells and run across them. Resetting
    // cutDrag and cutLine clears what dragging an existing line may have left.
    gesture.dragging = true;
    gesture.anchorPoint = gesture.currentPoint = doc;
    gesture.shiftAtStart = keyHeld(VK_SHIFT);
    gesture.cutDrag = false;
    gesture.cutLine = -1;
    commitStep();
}

void ImageEditCollage::pressLayoutTool(POINT pt, D2D1_POINT_2F doc) {
    const int cell = cellAt(doc);
    if (cell < 0) {
        gesture.drawingLayoutRect = true;
        gesture.cutDrag = false;
        gesture.shiftAtStart = keyHeld(VK_SHIFT);
        gesture.dragging = true;
        gesture.anchorPoint = gesture.currentPoint = doc;
        redraw();
        return;
    }
    gesture.drawingLayoutRect = false;
    // A cell that is already selected is not selected again, which would reduce a multiple
    // selection to one cell just as the user starts to drag it.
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

// Targets are tried in a fixed order: cut lines, dividers, frame handles, annotations, then cells.
// The thin ones lie on or beside cells, so testing cells earlier would make them impossible to
// grab.
void ImageEditCollage::pressNoTool(POINT pt, D2D1_POINT_2F doc) {
    const bool shift = keyHeld(VK_SHIFT);
    int group = -1, line = -1, end = -1;
    if (hitCutLine(pt, group, line, end)) {
        pushUndo();
        gesture.cutDrag = true;
        gesture.cutGroup = group;
        gesture.cutLine = line;
        gesture.cutEnd = end;
        gesture.dragging = true;
        gesture.anchorPoint = gesture.currentPoint = doc;
        redraw();
        return;
    }
    int divider = -1;
    if (hitDivider(pt, group, divider) && isLayoutGroup(group)) {
        pushUndo();
        gesture.dividerDrag = true;
        gesture.dividerGroup = group;
        gesture.dividerIndex = divider;
        // The group is copied at the press and anchorPoint stays there, because onMouseMove passes
        // dragDivider the whole distance from the press rather than the step since the last move.
        gesture.dividerStartGroup = board.layoutGroups.at(group);
        gesture.anchorPoint = doc;
        hover.dividerGroup = group;
        hover.dividerIndex = divider;
        redraw();
        return;
    }
    if (adjustingCellIndex() < 0) {
        const int handle = hitGroupFrame(pt);
        if (handle >= 0) {
            gesture.frameDrag = true;
            gesture.frameHandle = handle;
            pushUndo();
            gesture.anchorPoint = doc;
            gesture.shiftAtStart = shift;
            redraw();
            return;
        }
    }
    const D2D1_RECT_F boardRect = contentBounds();
    // Shapes are picked in coordinates relative to the top left corner of the board's content, so
    // its origin is subtracted from the document point.
    if (annotHost && annotHost->pickShape(doc.x - boardRect.left, doc.y - boardRect.top)) {
        clearSelection();
        // This flag makes onMouseMove forward the moves to the annotation host although no
        // annotation tool is active.
        gesture.annotationDrag = true;
        annotHost->onMouseDown(pt, false);
        hover.dividerGroup = hover.dividerIndex = -1;
        commitStep();
        return;
    }
    const int cell = cellAt(doc);
    if (cell < 0) {
        // Shift keeps the present selection, and marqueeAdditive carries that choice through to
        // the end of the rubber band.
        if (!shift) {
            clearSelection();
            if (annotHost) annotHost->clearSelection(true);
        }
        gesture.marquee = true;
        gesture.marqueeAdditive = shift;
        gesture.marqueeStart = gesture.marqueeEnd = doc;
        commitStep();
        return;
    }
    const bool doubleClick = isDoubleClick(cell, pt);
    if (shift && !doubleClick) {
        // Shift toggles a cell that belongs to no group. Removing the primary cell promotes the
        // first extra one: with 2 selected and 5 and 7 extra, a press on 2 leaves 5 selected and 7
        // extra. A grouped cell is not mixed in: it replaces the selection, or clears it when
        // already selected.
        if (board.cells[cell].groupId < 0) {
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
    const bool keep = imageAdjust && cell == selected && board.cells[cell].groupId < 0;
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

// An empty cell asks for an image; a filled one starts image adjusting, except in a layout group,
// where the second press merely resets the click state.
void ImageEditCollage::runDoubleClickAction(int cell) {
    gesture.lastClickCell = -1;
    gesture.imagePan = false;
    if (!isValidCell(cell)) return;
    if (board.cells[cell].imagePath.empty()) {
        if (selected != cell) selectCell(cell);
        replaceSelectedImage();
    } else if (layoutGroupOfCell(cell) < 0) {
        if (selected != cell) selectCell(cell);
        imageAdjust = true;
    }
}

void ImageEditCollage::startImagePan(D2D1_POINT_2F doc) {
    gesture.moveTotalX = gesture.moveTotalY = 0;
    gesture.dragging = true;
    gesture.anchorPoint = gesture.currentPoint = doc;
    gesture.imagePan = true;
    gesture.shiftAtStart = keyHeld(VK_SHIFT);
    if (hasSelection()) {
        gesture.startOffsetX = board.cells[selected].offsetX;
        gesture.startOffsetY = board.cells[selected].offsetY;
    }
    // Nothing in the cell has changed yet, so the undo step holds the offsets from before the pan.
    pushUndo();
    redraw();
}

void ImageEditCollage::startMove(int cell, POINT pt, D2D1_POINT_2F doc, bool allowDuplicate) {
    rememberClick(cell, pt);
    imageAdjust = false;
    gesture.imagePan = false;
    gesture.dragging = true;
    gesture.anchorPoint = gesture.currentPoint = doc;
    gesture.shiftAtStart = keyHeld(VK_SHIFT);
    // Pushed before the copies are made, so a single undo takes back both the duplication and the
    // move.
    pushUndo();
    if (allowDuplicate && keyHeld(VK_MENU)) {
        const std::vector<int> originals = selectedCells();
        const int first = int(board.cells.size());
        for (int i : originals) {
            // The cell is copied into a local first, because push_back may move the vector's
            // storage and invalidate a reference into it.
            CollageCell copy = board.cells[i];
            copy.groupId = -1;
            board.cells.push_back(std::move(copy));
        }
        if (!originals.empty()) {
            // The copies become the selection and are what gets dragged, while the originals stay
            // put. With four cells and 1 and 3 selected, the copies are 4 and 5: 4 becomes primary
            // and 5 extra.
            selected = first;
            extraSelected.clear();
            for (int i = first + 1; i < int(board.cells.size()); ++i) extraSelected.push_back(i);
        }
    }
    gesture.moveTotalX = gesture.moveTotalY = 0;
    gesture.dragOutlines.clear();
    // Outlines are stored by cell index, so this has to follow the duplication; moveCells cannot
    // move a cell that has no entry here. The group snapshots below are stored by group id for the
    // same use.
    for (const auto& c : board.cells) gesture.dragOutlines.push_back(c.outline);
    gesture.dragCuts.clear();
    gesture.dragSplitOutlines.clear();
    for (const auto& [id, group] : board.splitGroups) {
        gesture.dragCuts[id] = group.cuts;
        gesture.dragSplitOutlines[id] = group.outline;
    }
    gesture.dragLayoutBounds.clear();
    for (const auto& [id, group] : board.layoutGroups) gesture.dragLayoutBounds[id] = group.bounds;
    beginReorder(doc);
}

// ---- Move -----------------------------------------------------------------------------------------------------

void ImageEditCollage::onMouseMove(POINT pt) {
    if (gesture.panning) {
        // Computed from the offset at the press plus the whole distance in client pixels, so
        // rounding does not build up and the view scale plays no part.
        view.panX = gesture.panStartOffsetX + float(pt.x - gesture.panStartPoint.x);
        view.panY = gesture.panStartOffsetY + float(pt.y - gesture.panStartPoint.y);
        redraw();
        return;
    }
    if (hookTakes(pt)) return;
    if (!hitTest(pt)) return;
    // During a gesture, and as long as an image is being adjusted, hover counts as nothing, so
    // cells and buttons do not light up under the drag.
    const bool busy = gesture.dragging || gesture.frameDrag || gesture.dividerDrag || gesture.panning ||
                      gesture.marquee || imageAdjust || gesture.imageRotate || gesture.imageResize;
    const int cellUnder = busy ? -1 : cellAt(clientToDoc(pt));
    const int buttonUnder = busy ? -1 : hitActionBar(pt);
    if (cellUnder != hover.cell || buttonUnder != hover.button) {
        hover.cell = cellUnder;
        hover.button = buttonUnder;
        redraw();
    }
    if (annotHost && (annotationToolActive() || gesture.annotationDrag)) {
        annotHost->onMouseMove(pt);
        redraw();
        return;
    }
    const D2D1_POINT_2F p = clientToDoc(pt);
    gesture.currentPoint = p;
    if (gesture.dividerDrag) {
        dragDivider(p.x - gesture.anchorPoint.x, p.y - gesture.anchorPoint.y);
        commitStep();
        return;
    }
    // A false return means the group or line no longer exists, and the move then falls through to
    // the handling below.
    if (tool == CollageTool::None && gesture.cutDrag && gesture.dragging && moveCutLine(p)) return;
    if (gesture.marquee) {
        gesture.marqueeEnd = p;
        redraw();
        return;
    }
    if (gesture.imageRotate && hasSelection()) {
        moveImageRotate(p);
        return;
    }
    if (gesture.imageResize && hasSelection()) {
        moveImageResize(p);
        return;
    }
    if (gesture.frameDrag && hasSelection()) {
        moveFrame(p);
        return;
    }
    if (gesture.dragging) {
        if (gesture.imagePan && imageAdjust && hasSelection()) {
            moveImagePan(p);
            return;
        }
        if (tool == CollageTool::Split) {
            if (gesture.shiftAtStart) {
                const float dx = p.x - gesture.anchorPoint.x, dy = p.y - gesture.anchorPoint.y;
                const float length = std::hypot(dx, dy);
                const float step = kPi / 4;
                // Rounds the direction to the nearest 45 degrees and keeps the length. A drag of
                // (100,30) has length 104.4 at 16.7 degrees and becomes (104.4, 0).
                const float angle = std::round(std::atan2(dy, dx) / step) * step;
                gesture.currentPoint = {gesture.anchorPoint.x + length * std::cos(angle),
                                        gesture.anchorPoint.y + length * std::sin(angle)};
            }
            redraw();
            return;
        }
        if (tool == CollageTool::Layout && gesture.drawingLayoutRect) {
            float dx = p.x - gesture.anchorPoint.x, dy = p.y - gesture.anchorPoint.y;
            if (gesture.shiftAtStart) {
                // Keeps the rectangle in the proportion of secondCount wide to firstCount high,
                // following the dominant side. With 3 and 2, k is 1.5: a drag of (300,100) becomes
                // (300,200), and (90,100) becomes (150,100). copysign preserves the direction of
                // the drag.
                const float k = float(board.secondCount) / float(std::max(board.firstCount, 1));
                if (std::fabs(dx) > k * std::fabs(dy)) dy = std::copysign(std::fabs(dx) / k, dy);
                else dx = std::copysign(std::fabs(dy) * k, dx);
                gesture.currentPoint = {gesture.anchorPoint.x + dx, gesture.anchorPoint.y + dy};
            }
            if (onSizeDragged) onSizeDragged(int(std::lround(std::fabs(dx))), int(std::lround(std::fabs(dy))), true);
            redraw();
            return;
        }
        if (hasSelection()) {
            // While a reorder is active it takes the moves in place of moveCells, so the outlines
            // are not shifted freely.
            if (reorder.active) {
                updateReorder(p);
                gesture.anchorPoint = p;
                redraw();
                return;
            }
            moveCells(p);
            return;
        }
    }
    if (tool == CollageTool::None) {
        if (hasSelection() && !gesture.dragging && !gesture.frameDrag && !gesture.dividerDrag) {
            int group = -1, index = -1;
            if (!hitDivider(pt, group, index)) group = index = -1;
            if (group != hover.dividerGroup || index != hover.dividerIndex) {
                hover.dividerGroup = group;
                hover.dividerIndex = index;
                redraw();
            }
        }
        if (hover.cell == -1 && annotHost && annotHost->hasShapes()) annotHost->onMouseMove(pt);
    }
    redraw();
}

bool ImageEditCollage::moveCutLine(D2D1_POINT_2F p) {
    auto it = board.splitGroups.find(gesture.cutGroup);
    if (gesture.cutGroup < 0 || it == board.splitGroups.end() || gesture.cutLine < 0 ||
        gesture.cutLine >= int(it->second.cuts.size()))
        return false;
    const D2D1_RECT_F b = outlineBounds(it->second.outline);
    // The end keeps the side of the box it is nearest to (top, bottom, left, right on ties) and slides along it.
    auto onSide = [&](D2D1_POINT_2F end, D2D1_POINT_2F target) {
        const float d[4] = {std::fabs(end.y - b.top), std::fabs(end.y - b.bottom), std::fabs(end.x - b.left),
                            std::fabs(end.x - b.right)};
        // An end at (40,0) in a box from (0,0) to (100,100) is nearest the top. Pulled towards
        // (130,20), it lands on (100,0): the side fixes y and x is clamped to the box.
        const int side = int(std::min_element(d, d + 4) - d);
        if (side < 2) return D2D1_POINT_2F{std::clamp(target.x, b.left, b.right), side == 0 ? b.top : b.bottom};
        return D2D1_POINT_2F{side == 2 ? b.left : b.right, std::clamp(target.y, b.top, b.bottom)};
    };
    CollageCutLine& cut = it->second.cuts[gesture.cutLine];
    D2D1_POINT_2F a{cut.x1, cut.y1}, e{cut.x2, cut.y2};
    if (gesture.cutEnd == 0) {
        a = onSide(a, p);
    } else if (gesture.cutEnd == 1) {
        e = onSide(e, p);
    } else {
        const float dx = p.x - gesture.anchorPoint.x, dy = p.y - gesture.anchorPoint.y;
        a = onSide(a, {a.x + dx, a.y + dy});
        e = onSide(e, {e.x + dx, e.y + dy});
        // This shift is added to the line's current ends, so the anchor must advance with each
        // move, or the same distance would be added again.
        gesture.anchorPoint = p;
    }
    cut = {a.x, a.y, e.x, e.y};
    rebuildSplitGroup(gesture.cutGroup);
    redraw();
    return true;
}

void ImageEditCollage::moveImageRotate(D2D1_POINT_2F p) {
    CollageCell& cell = board.cells[selected];
    const CollageImagePlacement pl = imagePlacement(cell);
    if (!pl.valid) return;
    const float angle = std::atan2(p.y - pl.centerY, p.x - pl.centerX);
    // A rotation of 10 with the pointer going from 0 to 30 degrees gives 40, and 45 with Shift.
    // When atan2 wraps at 180 degrees the result is a full turn off, which shows the same picture.
    float rotation = gesture.imageStartRotation + (angle - gesture.imageStartAngle) * 180 / kPi;
    if (keyHeld(VK_SHIFT)) rotation = std::round(rotation / 15) * 15;
    cell.rotation = rotation;
    commitStep();
}

void ImageEditCollage::moveImageResize(D2D1_POINT_2F p) {
    CollageCell& cell = board.cells[selected];
    const CollageImagePlacement pl = imagePlacement(cell);
    if (!pl.valid) return;
    const float dx = p.x - pl.centerX, dy = p.y - pl.centerY;
    const float c = std::cos(pl.angle), s = std::sin(pl.angle);
    const float lx = dx * c + dy * s, ly = dy * c - dx * s;
    const float sx = gesture.imageStartLocal.x, sy = gesture.imageStartLocal.y;
    const int h = gesture.imageHandle;
    const bool corner = h % 2 == 0;
    // Shift is read live here, so it can be pressed or released mid-drag. With it, width and
    // height stretch separately; without it, zoom changes and the proportions stay.
    if (keyHeld(VK_SHIFT)) {
        if ((corner || h == 3 || h == 7) && std::fabs(sx) > 1)
            cell.scaleX = std::clamp(std::fabs(lx) / std::fabs(sx) * gesture.imageStartScaleX, 0.05f, 12.0f);
        if ((corner || h == 1 || h == 5) && std::fabs(sy) > 1)
            cell.scaleY = std::clamp(std::fabs(ly) / std::fabs(sy) * gesture.imageStartScaleY, 0.05f, 12.0f);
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
        // Scales by the ratio of the distances from the centre: a handle pressed at 100 and now at
        // 150 takes a zoom of 1.2 to 1.8. A press within one unit of the centre is skipped, as the
        // ratio would be huge or undefined.
        if (reference > 1) cell.zoom = std::clamp(current / reference * gesture.imageStartZoom, 0.05f, 10.0f);
    }
    commitStep();
}

void ImageEditCollage::moveFrame(D2D1_POINT_2F p) {
    gesture.guides.clear();
    const float tolerance = 3 / std::max(viewScale(), 0.01f);
    // Candidates of one axis: the cells' edges (less the gap) and the board's inner edges, and the extents of
    // every cell's turned image.
    auto snapAxis = [&](bool horizontal, float& value) {
        std::vector<float> candidates = guideCoordinates(horizontal, {selected});
        for (auto& cell : board.cells) {
            const CollageImagePlacement pl = imagePlacement(cell);
            if (!pl.valid) continue;
            const float c = std::fabs(std::cos(pl.angle)), s = std::fabs(std::sin(pl.angle));
            // Half the extent of the turned image along this axis. An image 200 by 100 turned by
            // 90 degrees has a horizontal half of 50.
            const float half = horizontal ? (pl.drawWidth * c + pl.drawHeight * s) / 2
                                          : (pl.drawWidth * s + pl.drawHeight * c) / 2;
            const float centre = horizontal ? pl.centerX : pl.centerY;
            candidates.push_back(centre - half);
            candidates.push_back(centre + half);
        }
        float guide = 0;
        bool found = false;
        // The value goes in as both near and far edge, because a single coordinate is being
        // dragged rather than a box.
        const float offset = nearestGuide(value, value, candidates, tolerance, guide, found);
        if (found) {
            value += offset;
            gesture.guides.push_back({horizontal, guide});
        }
    };
    if (hasHorizontalPart(gesture.frameHandle)) snapAxis(true, p.x);
    if (hasVerticalPart(gesture.frameHandle)) snapAxis(false, p.y);
    dragFrameHandle(gesture.frameHandle, p, keyHeld(VK_SHIFT));
    commitStep();
}

void ImageEditCollage::moveImagePan(D2D1_POINT_2F p) {
    CollageCell& cell = board.cells[selected];
    const D2D1_RECT_F r = outlineBounds(cell);
    const float bw = std::max(r.right - r.left, 1.0f), bh = std::max(r.bottom - r.top, 1.0f);
    gesture.moveTotalX += p.x - gesture.anchorPoint.x;
    gesture.moveTotalY += p.y - gesture.anchorPoint.y;
    // Offsets are fractions of the cell's box, so 50 units in a cell 200 wide add 0.25. Starting
    // again from the press keeps earlier snap corrections out, which lets the image be pulled away
    // from a guide.
    cell.offsetX = gesture.startOffsetX + gesture.moveTotalX / bw;
    cell.offsetY = gesture.startOffsetY + gesture.moveTotalY / bh;
    gesture.guides.clear();
    // Snapping lines up the image's edges with the cell's, which makes sense only while they are
    // parallel, so a turned image is left out.
    if (!gesture.shiftAtStart && std::fabs(cell.rotation) <= 0.01f) {
        const CollageImageBox image = imageBoxOf(cell);
        const float tolerance = 3 / std::max(viewScale(), 0.01f);
        float guide = 0;
        bool found = false;
        float offset = nearestGuide(image.centerX - image.width / 2, image.centerX + image.width / 2,
                                    {r.left, r.right}, tolerance, guide, found);
        if (found) {
            cell.offsetX += offset / bw;
            gesture.guides.push_back({true, guide});
        }
        offset = nearestGuide(image.centerY - image.height / 2, image.centerY + image.height / 2, {r.top, r.bottom},
                              tolerance, guide, found);
        if (found) {
            cell.offsetY += offset / bh;
            gesture.guides.push_back({false, guide});
        }
    }
    // Below image zoom 0.5 the image is smaller than half its cover size and stays centred.
    const float limit = std::max((1 - 1 / std::max(cell.zoom, 0.2f)) * 0.5f + 0.5f, 0.0f);
    // The clamp comes after snapping and so has the last word. The limit is 0.5 at zoom 1 and 0.75
    // at zoom 2, and it stays below 1 however large the zoom.
    cell.offsetX = std::clamp(cell.offsetX, -limit, limit);
    cell.offsetY = std::clamp(cell.offsetY, -limit, limit);
    gesture.anchorPoint = p;
    redraw();
}

void ImageEditCollage::moveCells(D2D1_POINT_2F p) {
    gesture.moveTotalX += p.x - gesture.anchorPoint.x;
    gesture.moveTotalY += p.y - gesture.anchorPoint.y;
    float dx = gesture.moveTotalX, dy = gesture.moveTotalY;
    std::vector<int> moved = selectedCells();
    std::vector<int> groups;
    for (int i : moved)
        if (board.cells[i].groupId >= 0) groups.push_back(board.cells[i].groupId);
    // One selected cell brings its whole group along: with 0, 1 and 2 in a group and 1 selected,
    // moved becomes 1, 0, 2. Otherwise the cells would separate from the bounds or cuts they
    // share.
    for (int i = 0; i < int(board.cells.size()); ++i)
        if (board.cells[i].groupId >= 0 &&
            std::find(groups.begin(), groups.end(), board.cells[i].groupId) != groups.end() &&
            std::find(moved.begin(), moved.end(), i) == moved.end())
            moved.push_back(i);
    gesture.guides.clear();
    if (!gesture.shiftAtStart) {
        D2D1_RECT_F box = emptyBounds();
        for (int i : moved)
            if (i < int(gesture.dragOutlines.size())) box = unionBounds(box, outlineBounds(gesture.dragOutlines[i]));
        // Left beyond right means no moved cell had a stored outline, so there is no box to snap.
        if (box.left <= box.right) {
            const float tolerance = 3 / std::max(viewScale(), 0.01f);
            float guide = 0;
            bool found = false;
            float offset =
                nearestGuide(box.left + dx, box.right + dx, guideCoordinates(true, moved), tolerance, guide, found);
            if (found) {
                dx += offset;
                gesture.guides.push_back({true, guide});
            }
            offset =
                nearestGuide(box.top + dy, box.bottom + dy, guideCoordinates(false, moved), tolerance, guide, found);
            if (found) {
                dy += offset;
                gesture.guides.push_back({false, guide});
            }
        }
    }
    std::vector<int> movedGroups;
    for (int i : moved) {
        if (i < int(gesture.dragOutlines.size())) {
            // Each move starts from the outline at the press and adds the whole distance. With a
            // guide at 100, an edge at 97 snaps to 100; when the pointer brings it to 105 it goes
            // to 105, not 108.
            board.cells[i].outline = gesture.dragOutlines[i];
            translateOutline(board.cells[i], dx, dy);
        }
        const int id = board.cells[i].groupId;
        if (id >= 0 && std::find(movedGroups.begin(), movedGroups.end(), id) == movedGroups.end())
            movedGroups.push_back(id);
    }
    // The group's own geometry shifts by the same snapped distance as its cells. Without this, a
    // later rebuild from the cuts or bounds would work from the old place.
    for (int id : movedGroups) {
        if (auto lg = board.layoutGroups.find(id); lg != board.layoutGroups.end()) {
            if (auto start = gesture.dragLayoutBounds.find(id); start != gesture.dragLayoutBounds.end()) {
                const D2D1_RECT_F b = start->second;
                lg->second.bounds = {b.left + dx, b.top + dy, b.right + dx, b.bottom + dy};
            }
        } else if (auto sg = board.splitGroups.find(id); sg != board.splitGroups.end()) {
            if (auto outline = gesture.dragSplitOutlines.find(id); outline != gesture.dragSplitOutlines.end()) {
                sg->second.outline = outline->second;
                for (auto& q : sg->second.outline) q = {q.x + dx, q.y + dy};
            }
            if (auto cuts = gesture.dragCuts.find(id); cuts != gesture.dragCuts.end()) {
                sg->second.cuts = cuts->second;
                for (auto& c : sg->second.cuts) c = {c.x1 + dx, c.y1 + dy, c.x2 + dx, c.y2 + dy};
            }
        }
    }
    gesture.anchorPoint = p;
    redraw();
}
