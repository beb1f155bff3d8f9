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

// How far in DIPs a pressed row moves before it is dragged, and the drag ghost's width for a row of a group
// member and for a top-level row.
constexpr float kDragStartDistance = 4;
constexpr float kChildGhostWidth = 68;
constexpr float kGhostWidth = 84;

// The items top-most first, with the moving ones (top-first too) put before the target item (or at the end for
// -1). Empty when the target is not among the staying items.
std::vector<int> restackedOrder(int count, const std::vector<bool>& moving, int target) {
    std::vector<int> moved, staying;
    for (int i = count - 1; i >= 0; --i) (moving[i] ? moved : staying).push_back(i);
    auto at = target < 0 ? staying.end() : std::find(staying.begin(), staying.end(), target);
    if (target >= 0 && at == staying.end()) return {};
    staying.insert(at, moved.begin(), moved.end());
    return staying;
}

}  // namespace

void WinImageEdit::resetLayerPointer() {
    layerPanel.rowPressed = layerPanel.dragging = false;
    layerPanel.dropIndex = -1;
    setLayerAddHover(-1);
    if (layerPanel.dragGhost) layerPanel.dragGhost->hide();
    if (layerPanel.dropIndicator) layerPanel.dropIndicator->hide();
}

void WinImageEdit::onLayerMouseDown(POINT p, bool right) {
    resetLayerPointer();
    if (right || !layerPanel.open || !collage) return;
    const int row = layerRowAt(p);
    if (row < 0) return;
    layerPanel.pressedRow = row;
    layerPanel.pressPoint = p;
    layerPanel.rowPressed = true;
    // A drag released outside the window still ends here.
    if (hwnd) SetCapture(hwnd);
}

void WinImageEdit::onLayerMouseMove(POINT p) {
    if (!layerPanel.rowPressed) {
        setLayerAddHover(layerAddButtonAt(p));
        return;
    }
    setLayerAddHover(-1);
    const float s = scale > 0 ? scale : 1.0f;
    const bool first = !layerPanel.dragging;
    if (first) {
        const long moved = std::max(std::labs(p.x - layerPanel.pressPoint.x), std::labs(p.y - layerPanel.pressPoint.y));
        if (moved < long(kDragStartDistance * s)) return;
        layerPanel.dragging = true;
    }
    if (!layerPanel.root || !layerPanel.clip || !layerPanel.dragGhost || !layerPanel.dropIndicator ||
        layerPanel.pressedRow < 0 || layerPanel.pressedRow >= int(layerPanel.rows.size()))
        return;
    const LayerRow& pressed = layerPanel.rows[layerPanel.pressedRow];
    if (first) startLayerDrag(pressed);

    const float ghostWidth = pressed.child() ? kChildGhostWidth : kGhostWidth;
    layerPanel.dragGhost->setPosition(Nimb::Flex::EdgeLeft, (float(p.x) - canvasPanel->left) / s - ghostWidth / 2);
    layerPanel.dragGhost->setPosition(Nimb::Flex::EdgeTop, (float(p.y) - canvasPanel->top) / s - pressed.height / 2);
    const float y = (float(p.y) - layerPanel.clip->top) / s + layerPanel.scroll;
    int drop = int(layerPanel.rows.size());
    for (size_t i = 0; i < layerPanel.rows.size(); ++i) {
        if (layerPanel.rows[i].top + layerPanel.rows[i].height / 2 > y) {
            drop = int(i);
            break;
        }
    }
    if (first || drop != layerPanel.dropIndex) {
        layerPanel.dropIndex = drop;
        float top = 4;
        if (drop < int(layerPanel.rows.size())) top = layerPanel.rows[drop].top - 4;
        else if (!layerPanel.rows.empty()) top = layerPanel.rows.back().bottom() + 4;
        layerPanel.dropIndicator->setPosition(Nimb::Flex::EdgeTop, std::max(top - layerPanel.scroll, 0.0f));
        layerPanel.dropIndicator->show();
    }
    repaint();
}

void WinImageEdit::startLayerDrag(const LayerRow& row) {
    const float s = scale > 0 ? scale : 1.0f;
    layerPanel.dragGhost->setSize(row.child() ? kChildGhostWidth : kGhostWidth, row.height);
    if (layerPanel.dragGhostThumb) {
        if (row.header || row.empty) {
            layerPanel.dragGhostThumb->hide();
        } else {
            const float w = row.child() ? 64 : 80, h = row.child() ? 46 : 51;
            layerPanel.dragGhostThumb->setSize(w, h);
            layerPanel.dragGhostThumb->loadFile(row.imagePath, w * s, h * s);
            layerPanel.dragGhostThumb->show();
        }
    }
    layerPanel.dragGhost->show();
    canvasPanel->raiseChild(layerPanel.root);
    canvasPanel->raiseChild(layerPanel.dragGhost);
    layerPanel.root->raiseChild(layerPanel.dropIndicator);
}

void WinImageEdit::onLayerMouseUp(POINT p, bool right) {
    if (!layerPanel.rowPressed) {
        layerPanel.dragging = false;
        layerPanel.dropIndex = -1;
        if (layerPanel.dragGhost) layerPanel.dragGhost->hide();
        if (layerPanel.dropIndicator) layerPanel.dropIndicator->hide();
        return;
    }
    const int pressed = layerPanel.pressedRow;
    const bool dragged = layerPanel.dragging;
    const int drop = layerPanel.dropIndex;
    resetLayerPointer();
    if (GetCapture() == hwnd) ReleaseCapture();
    if (right || !collage || pressed < 0 || pressed >= int(layerPanel.rows.size())) return;
    if (dragged) dropLayerRow(pressed, drop);
    else if (layerRowAt(p) == pressed) clickLayerRow(pressed, p);
}

void WinImageEdit::dropLayerRow(int pressed, int drop) {
    const int dragged = layerPanel.rows[pressed].item;
    const int group = layerPanel.rows[pressed].groupId;
    auto inUnit = [&](const LayerRow& row) { return group < 0 ? row.item == dragged : row.groupId == group; };
    ImageEditCollage* c = collage;
    const int count = int(c->board.cells.size());
    int target = -1;
    for (int i = std::max(drop, 0); i < int(layerPanel.rows.size()); ++i) {
        const LayerRow& row = layerPanel.rows[i];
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
    if (dragged >= 0 && dragged < count) {
        if (target >= count) target = -1;
        const bool sameGroup = target >= 0 && group >= 0 && c->board.cells[target].groupId == group;
        if (target != dragged && !sameGroup) {
            std::vector<bool> moving(size_t(count), false);
            for (int i = 0; i < count; ++i)
                moving[i] = i == dragged || (group >= 0 && c->board.cells[i].groupId == group);
            const std::vector<int> order = restackedOrder(count, moving, target);
            bool changed = false;
            for (int k = 0; k < int(order.size()); ++k) changed = changed || order[k] != count - 1 - k;
            if (changed) {
                c->pushUndo();
                // order[k] (top-first) becomes index count - 1 - k.
                std::vector<int> newIndex(static_cast<size_t>(count), -1);
                std::vector<CollageCell> cells(static_cast<size_t>(count));
                for (int k = 0; k < count; ++k) {
                    newIndex[order[k]] = count - 1 - k;
                    cells[count - 1 - k] = c->board.cells[order[k]];
                }
                auto renumber = [&](int i) { return i >= 0 && i < count ? newIndex[i] : i; };
                c->board.cells = std::move(cells);
                c->selected = renumber(c->selected);
                for (int& i : c->extraSelected) i = renumber(i);
                for (auto& entry : c->board.layoutGroups)
                    for (int& m : entry.second.members) m = renumber(m);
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
    const LayerRow row = layerPanel.rows[pressed];
    if (!row.header) {
        if (row.empty) {
            if (layerAddButtonAt(p) == pressed) collage->chooseImageForCell(row.item);
            else collage->selectCellFromPanel(row.item);
            return;
        }
        const DWORD now = GetTickCount();
        if (row.item == layerPanel.lastClickedItem && now - layerPanel.lastClickedTick <= GetDoubleClickTime()) {
            layerPanel.lastClickedItem = -1;
            collage->chooseImageForCell(row.item);
        } else {
            layerPanel.lastClickedItem = row.item;
            layerPanel.lastClickedTick = now;
            collage->selectCellFromPanel(row.item);
        }
        return;
    }
    if (row.arrow) {
        if (layerPanel.expandedGroups.count(row.groupId)) layerPanel.expandedGroups.erase(row.groupId);
        else layerPanel.expandedGroups.insert(row.groupId);
        rebuildLayerPanel();
        repaint();
        return;
    }
    collage->selectCellFromPanel(row.item);
}
