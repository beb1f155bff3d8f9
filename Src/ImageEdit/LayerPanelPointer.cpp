// The layer panel's pointer handling on the editor window's button and move events: a press and release on a row
// selects its item, chooses an image or expands a group; a drag restacks the row's item or whole group, with a
// ghost under the pointer and a green line where it will land.
#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "ImageEdit/ImageEditCollage.h"
#include "ImageEdit/WinImageEdit.h"
#include "Nimb/ImageBox.h"
#include "Nimb/Node.h"

namespace {

// The items top-most first, with the moving ones (top-first too) put before the target item (or at the end for
// -1). Empty when the target is not among the staying items.
std::vector<int> restackedOrder(int count, const std::vector<bool>& moving, int target) {
    // The highest index is the top-most item, so counting down fills both lists top-first. With
    // count 4, items 3 and 1 moving and target 0, moved is 3, 1 and staying is 2, 0, which gives
    // 2, 3, 1, 0.
    std::vector<int> moved, staying;
    for (int i = count - 1; i >= 0; --i) (moving[i] ? moved : staying).push_back(i);
    auto at = target < 0 ? staying.end() : std::find(staying.begin(), staying.end(), target);
    if (target >= 0 && at == staying.end()) return {};
    staying.insert(at, moved.begin(), moved.end());
    return staying;
}

}  // namespace

// Ends any press or drag. layerPressedRow keeps its old value, which the handlers here read only
// while layerRowPressed is set.
void WinImageEdit::resetLayerPointer() {
    layerRowPressed = layerDragging = false;
    layerDropIndex = -1;
    setLayerAddHover(-1);
    if (dragGhost) dragGhost->hide();
    if (dropIndicator) dropIndicator->hide();
}

void WinImageEdit::onLayerMouseDown(POINT p, bool right) {
    resetLayerPointer();
    // The reset has already run, so a right press in the middle of a drag cancels it.
    if (right || !layerPanelOpen || !collage) return;
    const int row = layerRowAt(p);
    if (row < 0) return;
    layerPressedRow = row;
    layerPressPoint = p;
    layerRowPressed = true;
    // A drag released outside the window still ends here.
    if (hwnd) SetCapture(hwnd);
}

void WinImageEdit::onLayerMouseMove(POINT p) {
    if (!layerRowPressed) {
        setLayerAddHover(layerAddButtonAt(p));
        return;
    }
    setLayerAddHover(-1);
    // The divisions below need a positive scale, so an unset one counts as 1.
    const float s = scale > 0 ? scale : 1.0f;
    const bool first = !layerDragging;
    if (first) {
        const long moved = std::max(std::labs(p.x - layerPressPoint.x), std::labs(p.y - layerPressPoint.y));
        // A press becomes a drag after 4 DIPs along either axis: at scale 1.5 that is 6 pixels,
        // and 5 still count as a click. Once layerDragging is set, moving back to the start does
        // not undo it.
        if (moved < long(4 * s)) return;
        layerDragging = true;
    }
    if (!layerPanel || !layerClip || !dragGhost || !dropIndicator || layerPressedRow < 0 ||
        layerPressedRow >= int(layerRows.size()))
        return;
    const LayerRow& pressed = layerRows[layerPressedRow];
    if (first) startLayerDrag(pressed);

    const float ghostWidth = pressed.child() ? 68.0f : 84.0f;
    // Pointer pixels become DIPs relative to the canvas panel, less half the ghost so that it is
    // centred. With p.x 400, panel left 100, scale 2 and an 84 wide ghost, the left edge is 150 -
    // 42 = 108.
    dragGhost->setPosition(Nimb::Flex::EdgeLeft, (float(p.x) - canvasPanel->left) / s - ghostWidth / 2);
    dragGhost->setPosition(Nimb::Flex::EdgeTop, (float(p.y) - canvasPanel->top) / s - pressed.height / 2);
    // Adding the scroll offset puts the pointer in the same coordinates as the row tops.
    const float y = (float(p.y) - layerClip->top) / s + layerScroll;
    // The drop index is the first row whose middle lies below the pointer, or the row count when
    // there is none. With rows at 9 to 64 and 73 to 128 the middles are 36.5 and 100.5, so y = 50
    // gives 1.
    int drop = int(layerRows.size());
    for (size_t i = 0; i < layerRows.size(); ++i) {
        if (layerRows[i].top + layerRows[i].height / 2 > y) {
            drop = int(i);
            break;
        }
    }
    if (first || drop != layerDropIndex) {
        layerDropIndex = drop;
        float top = 4;
        if (drop < int(layerRows.size())) top = layerRows[drop].top - 4;
        else if (!layerRows.empty()) top = layerRows.back().bottom() + 4;
        // The line is placed in the visible area, so the scroll offset comes off again; a row
        // scrolled out above leaves the line at the top edge.
        dropIndicator->setPosition(Nimb::Flex::EdgeTop, std::max(top - layerScroll, 0.0f));
        dropIndicator->show();
    }
    repaint();
}

// Runs once per drag, when the threshold is passed. The caller has checked the ghost, the panel
// and the indicator; only the thumbnail is tested here.
void WinImageEdit::startLayerDrag(const LayerRow& row) {
    const float s = scale > 0 ? scale : 1.0f;
    dragGhost->setSize(row.child() ? 68.0f : 84.0f, row.height);
    if (dragGhostThumb) {
        if (row.header || row.empty) {
            dragGhostThumb->hide();
        } else {
            // Each side is 4 DIPs less than the ghost's: 80 by 51 in 84 by 55, and 64 by 46 in 68
            // by 50.
            const float w = row.child() ? 64 : 80, h = row.child() ? 46 : 51;
            dragGhostThumb->setSize(w, h);
            dragGhostThumb->loadFile(row.imagePath, w * s, h * s);
            dragGhostThumb->show();
        }
    }
    dragGhost->show();
    // The ghost is raised after the panel so that it ends up above it.
    canvasPanel->raiseChild(layerPanel);
    canvasPanel->raiseChild(dragGhost);
    layerPanel->raiseChild(dropIndicator);
}

void WinImageEdit::onLayerMouseUp(POINT p, bool right) {
    if (!layerRowPressed) {
        layerDragging = false;
        layerDropIndex = -1;
        if (dragGhost) dragGhost->hide();
        if (dropIndicator) dropIndicator->hide();
        return;
    }
    // Copied first, because the reset clears the drag flag and the drop index. It also has to come
    // before ReleaseCapture, which sends WM_CAPTURECHANGED at once.
    const int pressed = layerPressedRow;
    const bool dragged = layerDragging;
    const int drop = layerDropIndex;
    resetLayerPointer();
    if (GetCapture() == hwnd) ReleaseCapture();
    if (right || !collage || pressed < 0 || pressed >= int(layerRows.size())) return;
    // A drop uses the index from the last move, not the release point. A click counts only when
    // released on the row where it began.
    if (dragged) dropLayerRow(pressed, drop);
    else if (layerRowAt(p) == pressed) clickLayerRow(pressed, p);
}

void WinImageEdit::dropLayerRow(int pressed, int drop) {
    const int dragged = layerRows[pressed].item;
    const int group = layerRows[pressed].groupId;
    // What moves is the lone item or, from a header or a child row alike, the whole group.
    auto inUnit = [&](const LayerRow& row) { return group < 0 ? row.item == dragged : row.groupId == group; };
    ImageEditCollage* c = collage;
    const int count = int(c->board.cells.size());
    int target = -1;
    // Rows of the moving unit cannot serve as a landmark, so the search goes on to the next
    // foreign row. Finding none leaves -1, the bottom of the stack.
    for (int i = std::max(drop, 0); i < int(layerRows.size()); ++i) {
        const LayerRow& row = layerRows[i];
        if (inUnit(row)) continue;
        target = row.item;
        // A header stands for its whole group: the block goes above the group's top-most item, never between
        // the group's items.
        if (row.header && row.groupId >= 0)
            for (int k = count - 1; k >= 0; --k)
                if (c->board.cells[k].groupId == row.groupId) {
                    target = k;
                    break;
                }
        break;
    }
    // A row of a layer without items carries -1 and moves nothing.
    if (dragged >= 0 && dragged < count) {
        if (target >= count) target = -1;
        const bool sameGroup = target >= 0 && group >= 0 && c->board.cells[target].groupId == group;
        if (target != dragged && !sameGroup) {
            std::vector<bool> moving(size_t(count), false);
            for (int i = 0; i < count; ++i)
                moving[i] = i == dragged || (group >= 0 && c->board.cells[i].groupId == group);
            const std::vector<int> order = restackedOrder(count, moving, target);
            bool changed = false;
            // The untouched order for count 3 is 2, 1, 0. Comparing with it keeps a drop in the
            // old place from adding an undo step; an empty order also counts as unchanged.
            for (int k = 0; k < int(order.size()); ++k) changed = changed || order[k] != count - 1 - k;
            if (changed) {
                c->pushUndo();
                // order[k] (top-first) becomes index count - 1 - k.
                std::vector<int> newIndex(static_cast<size_t>(count), -1);
                std::vector<CollageCell> cells(static_cast<size_t>(count));
                for (int k = 0; k < count; ++k) {
                    // For count 3 and order 0, 2, 1, item 0 becomes 2, item 2 becomes 1 and item 1
                    // becomes 0.
                    newIndex[order[k]] = count - 1 - k;
                    cells[count - 1 - k] = c->board.cells[order[k]];
                }
                // The selection and the layout groups refer to cells by index and must follow the
                // move. Values out of range, such as -1 for none, pass through.
                auto renumber = [&](int i) { return i >= 0 && i < count ? newIndex[i] : i; };
                c->board.cells = std::move(cells);
                c->selected = renumber(c->selected);
                for (int& i : c->extraSelected) i = renumber(i);
                for (auto& entry : c->board.layoutGroups)
                    for (int& m : entry.second.members) m = renumber(m);
                // Hover and last click are dropped rather than renumbered, so neither names
                // another cell under its old index.
                c->hover.cell = -1;
                c->gesture.lastClickCell = -1;
                c->notifyChanged(true);
                c->redraw();
            }
        }
    }
    rebuildLayerPanel();
    repaint();
}

void WinImageEdit::clickLayerRow(int pressed, POINT p) {
    // A copy, so that row stays valid whatever the calls below do to layerRows.
    const LayerRow row = layerRows[pressed];
    if (!row.header) {
        if (row.empty) {
            if (layerAddButtonAt(p) == pressed) collage->chooseImageForCell(row.item);
            else collage->selectCellFromPanel(row.item);
            return;
        }
        const DWORD now = GetTickCount();
        // The pair is matched by item, and the unsigned subtraction stays right when the tick
        // count wraps. The first click selects the item, the second opens the image choice.
        if (row.item == lastClickedLayerItem && now - lastClickedLayerTick <= GetDoubleClickTime()) {
            // Forgetting the item makes a third quick click start a new pair.
            lastClickedLayerItem = -1;
            collage->chooseImageForCell(row.item);
        } else {
            lastClickedLayerItem = row.item;
            lastClickedLayerTick = now;
            collage->selectCellFromPanel(row.item);
        }
        return;
    }
    if (row.arrow) {
        // Expansion is stored by group id, not by row, so it outlives the rebuilding of the rows.
        if (expandedGroups.count(row.groupId)) expandedGroups.erase(row.groupId);
        else expandedGroups.insert(row.groupId);
        rebuildLayerPanel();
        repaint();
        return;
    }
    collage->selectCellFromPanel(row.item);
}
