// The board's fixed size, strip boards (units of lone cells and groups standing in a row), their re-layout on gap
// and border changes, reordering by drag, and pushing neighbours apart on a free board.
#include <algorithm>
#include <cmath>

#include "ImageEdit/Collage/CollageGeometry.h"
#include "ImageEdit/ImageEditCollage.h"

namespace {

constexpr int kMaxBoard = 10000;

}  // namespace

void ImageEditCollage::setFixedSize(bool horizontal, int size) {
    size = size <= 0 ? 0 : std::min(size, kMaxBoard);
    const D2D1_RECT_F b = contentBounds();
    if (horizontal) {
        if (size != 0 && (!fixedWidthOn || fixedWidth <= 0)) boardX = int(std::lround(b.left));
        fixedWidth = size;
        fixedWidthOn = size != 0;
    } else {
        if (size != 0 && (!fixedHeightOn || fixedHeight <= 0)) boardY = int(std::lround(b.top));
        fixedHeight = size;
        fixedHeightOn = size != 0;
    }
    dropSpacingBaseline();
    if (onChanged) onChanged();
    redraw();
}

bool ImageEditCollage::horizontalStrip() const {
    return fixedHeightOn && fixedHeight >= 1 && !(fixedWidthOn && fixedWidth >= 1);
}

std::vector<CollageStripGroup> ImageEditCollage::buildStripGroups() const {
    std::vector<CollageStripGroup> out;
    std::vector<bool> taken(cells.size(), false);
    for (int i = 0; i < int(cells.size()); ++i) {
        if (taken[i]) continue;
        CollageStripGroup group;
        const int id = cells[i].groupId;
        if (id < 0) {
            group.members = {i};
        } else {
            for (int j = i; j < int(cells.size()); ++j)
                if (cells[j].groupId == id) group.members.push_back(j);
        }
        group.bounds = emptyBounds();
        for (int m : group.members) {
            taken[m] = true;
            group.bounds = unionBounds(group.bounds, outlineBounds(cells[m]));
        }
        out.push_back(std::move(group));
    }
    return out;
}

void ImageEditCollage::sortStripGroups() {
    const bool along = horizontalStrip();
    std::stable_sort(stripGroups.begin(), stripGroups.end(), [along](const auto& a, const auto& b) {
        const float ca = along ? a.bounds.left + a.bounds.right : a.bounds.top + a.bounds.bottom;
        const float cb = along ? b.bounds.left + b.bounds.right : b.bounds.top + b.bounds.bottom;
        return ca < cb;
    });
}

D2D1_RECT_F ImageEditCollage::stripGroupBounds(int index) const {
    D2D1_RECT_F u = emptyBounds();
    if (index < 0 || index >= int(stripGroups.size())) return u;
    for (int m : stripGroups[index].members)
        if (isValidCell(m)) u = unionBounds(u, outlineBounds(cells[m]));
    return u;
}

void ImageEditCollage::moveStripGroup(int index, const D2D1_RECT_F& target) {
    const D2D1_RECT_F b = stripGroupBounds(index);
    if (b.left > b.right) return;
    const float fx = std::max(target.right - target.left, 0.01f) / std::max(b.right - b.left, 0.01f);
    const float fy = std::max(target.bottom - target.top, 0.01f) / std::max(b.bottom - b.top, 0.01f);
    if (std::fabs(fx - 1) < 0.0001f && std::fabs(fy - 1) < 0.0001f && std::fabs(target.left - b.left) <= 0.01f &&
        std::fabs(target.top - b.top) <= 0.01f)
        return;
    auto map = [&](float& x, float& y) {
        x = (x - b.left) * fx + target.left;
        y = (y - b.top) * fy + target.top;
    };
    std::vector<int> splitDone, layoutDone;
    for (int m : stripGroups[index].members) {
        if (!isValidCell(m)) continue;
        for (auto& p : cells[m].outline) map(p.x, p.y);
        const int id = cells[m].groupId;
        if (id < 0) continue;
        if (splitGroups.count(id) && std::find(splitDone.begin(), splitDone.end(), id) == splitDone.end()) {
            splitDone.push_back(id);
            auto& split = splitGroups[id];
            for (auto& p : split.outline) map(p.x, p.y);
            for (auto& cut : split.cuts) {
                map(cut.x1, cut.y1);
                map(cut.x2, cut.y2);
            }
        }
        if (isLayoutGroup(id) && std::find(layoutDone.begin(), layoutDone.end(), id) == layoutDone.end()) {
            layoutDone.push_back(id);
            auto& bounds = layoutGroups[id].bounds;
            map(bounds.left, bounds.top);
            map(bounds.right, bounds.bottom);
        }
    }
}

void ImageEditCollage::layoutStrip(const std::vector<int>& order) {
    if (order.empty()) return;
    const D2D1_RECT_F r = reorderBoard;
    const float b = border, g = gap;
    const float innerLeft = r.left + b, innerTop = r.top + b;
    const float innerWidth = std::max(r.right - r.left - 2 * b, 0.0f);
    const float innerHeight = std::max(r.bottom - r.top - 2 * b, 0.0f);
    const bool horizontal = horizontalStrip();
    std::vector<int> groups;
    for (int i : order)
        if (i >= 0 && i < int(stripGroups.size())) groups.push_back(i);
    if (groups.empty()) return;
    float sum = 0, maxAcross = 0;
    for (int i : groups) {
        const D2D1_RECT_F gb = stripGroupBounds(i);
        const float w = std::max(gb.right - gb.left, 1.0f), h = std::max(gb.bottom - gb.top, 1.0f);
        sum += horizontal ? w : h;
        maxAcross = std::max(maxAcross, horizontal ? h : w);
    }
    const float n = float(groups.size());
    const bool acrossFixed = horizontal ? fixedHeightOn && fixedHeight >= 1 : fixedWidthOn && fixedWidth >= 1;
    const bool alongFixed = horizontal ? fixedWidthOn && fixedWidth >= 1 : fixedHeightOn && fixedHeight >= 1;
    const float innerAcross = horizontal ? innerHeight : innerWidth;
    const float innerAlong = horizontal ? innerWidth : innerHeight;
    float scale = 1;
    if (acrossFixed && maxAcross > 0.5f && innerAcross > 0.5f) {
        scale = std::min(innerAcross / maxAcross, 1.0f);
        if (alongFixed && sum > 0.5f && innerAlong > 0.5f)
            scale = std::min(scale, innerAlong / ((n - 1) * g + sum));
    }
    scale = std::clamp(scale, 0.05f, 1.0f);
    float pos = horizontal ? innerLeft : innerTop;
    for (int i : groups) {
        const D2D1_RECT_F gb = stripGroupBounds(i);
        const float w = std::max((gb.right - gb.left) * scale, 1.0f);
        const float h = std::max((gb.bottom - gb.top) * scale, 1.0f);
        D2D1_RECT_F target;
        if (horizontal) {
            const float top = innerTop + std::max((innerHeight - h) / 2, 0.0f);
            target = {pos, top, pos + w, top + h};
            pos += w + g;
        } else {
            const bool widthFixed = fixedWidthOn && fixedWidth >= 1;
            const float left = widthFixed ? innerLeft + std::max((innerWidth - w) / 2, 0.0f) : innerLeft;
            target = {left, pos, left + w, pos + h};
            pos += h + g;
        }
        moveStripGroup(i, target);
    }
}

void ImageEditCollage::cancelReorder() {
    reorderActive = false;
    stripGroups.clear();
    reorderDragged = -1;
    reorderInsert = -1;
    reorderMarkerValid = false;
    reorderOffset = {0, 0};
}

void ImageEditCollage::beginReorder(D2D1_POINT_2F p) {
    cancelReorder();
    if (!reorderMode || cells.empty()) return;
    const std::vector<int> sel = selectedCells();
    if (sel.empty()) return;
    stripGroups = buildStripGroups();
    auto touched = [&](const CollageStripGroup& g) {
        for (int m : g.members)
            if (std::find(sel.begin(), sel.end(), m) != sel.end()) return true;
        return false;
    };
    if (std::count_if(stripGroups.begin(), stripGroups.end(), touched) >= 2) {
        CollageStripGroup merged;
        merged.bounds = emptyBounds();
        std::vector<CollageStripGroup> rest;
        for (auto& g : stripGroups) {
            if (touched(g)) {
                merged.members.insert(merged.members.end(), g.members.begin(), g.members.end());
                merged.bounds = unionBounds(merged.bounds, g.bounds);
            } else {
                rest.push_back(std::move(g));
            }
        }
        rest.push_back(std::move(merged));
        stripGroups = std::move(rest);
    }
    sortStripGroups();
    for (int i = 0; i < int(stripGroups.size()); ++i)
        if (touched(stripGroups[i])) {
            reorderDragged = i;
            break;
        }
    if (stripGroups.size() < 2 || reorderDragged < 0) {
        cancelReorder();
        return;
    }
    reorderBoard = contentBounds();
    reorderStart = p;
    reorderOffset = {0, 0};
    reorderActive = true;
}

void ImageEditCollage::updateReorder(D2D1_POINT_2F p) {
    if (!reorderActive || stripGroups.empty() || reorderDragged < 0) return;
    guides.clear();
    reorderOffset = {p.x - reorderStart.x, p.y - reorderStart.y};
    reorderMarkerValid = false;
    reorderInsert = -1;
    const D2D1_RECT_F board = reorderBoard;
    if (p.x < board.left || p.x > board.right || p.y < board.top || p.y > board.bottom) return;
    const bool horizontal = horizontalStrip();
    const float a = horizontal ? p.x : p.y;
    std::vector<const CollageStripGroup*> others;
    for (int i = 0; i < int(stripGroups.size()); ++i)
        if (i != reorderDragged) others.push_back(&stripGroups[i]);
    auto centre = [&](const CollageStripGroup* g) {
        return horizontal ? (g->bounds.left + g->bounds.right) / 2 : (g->bounds.top + g->bounds.bottom) / 2;
    };
    int insert = int(others.size());
    for (int i = 0; i < int(others.size()); ++i)
        if (centre(others[i]) > a) {
            insert = i;
            break;
        }
    const float x1 = board.left + border, y1 = board.top + border;
    const float x2 = std::max(board.right - border, x1), y2 = std::max(board.bottom - border, y1);
    float at;
    if (others.empty()) at = horizontal ? x1 : y1;
    else if (insert < int(others.size())) at = horizontal ? others[insert]->bounds.left : others[insert]->bounds.top;
    else at = horizontal ? others.back()->bounds.right : others.back()->bounds.bottom;
    if (horizontal) {
        at = std::clamp(at, x1, x2);
        reorderMarker = {at, y1, at, y2};
    } else {
        at = std::clamp(at, y1, y2);
        reorderMarker = {x1, at, x2, at};
    }
    reorderInsert = insert;
    reorderMarkerValid = true;
}

bool ImageEditCollage::dropReorder() {
    if (!reorderActive || !reorderMarkerValid || reorderInsert < 0) {
        cancelReorder();
        return false;
    }
    std::vector<int> order;
    for (int i = 0; i < int(stripGroups.size()); ++i)
        if (i != reorderDragged) order.push_back(i);
    const int at = std::clamp(reorderInsert, 0, int(order.size()));
    order.insert(order.begin() + at, reorderDragged);
    layoutStrip(order);
    cancelReorder();
    notifyChanged(true);
    redraw();
    return true;
}

void ImageEditCollage::dropSpacingBaseline() {
    spacingBaselineOn = false;
    baselineCells.clear();
    baselineSplitGroups.clear();
    baselineLayoutGroups.clear();
}

void ImageEditCollage::applySpacingChange(float gapDelta, float borderDelta) {
    const bool fixedBoard = (fixedWidthOn && fixedWidth > 0) || (fixedHeightOn && fixedHeight > 0);
    if (!fixedBoard) {
        dropSpacingBaseline();
        spreadNeighbours(true, gapDelta, gap - gapDelta);
        spreadNeighbours(false, gapDelta, gap - gapDelta);
        redraw();
        return;
    }
    if (cells.empty()) return;
    if (!spacingBaselineOn) {
        baselineCells = cells;
        baselineSplitGroups = splitGroups;
        baselineLayoutGroups = layoutGroups;
        baselineGap = gap - gapDelta;
        baselineBorder = border - borderDelta;
        spacingBaselineOn = true;
    }
    cells = baselineCells;
    splitGroups = baselineSplitGroups;
    layoutGroups = baselineLayoutGroups;
    if (std::fabs(gap - baselineGap) <= 0.01f && std::fabs(border - baselineBorder) <= 0.01f) {
        dropSpacingBaseline();
        redraw();
        return;
    }
    D2D1_RECT_F u = emptyBounds();
    for (const auto& cell : cells)
        if (cell.outline.size() >= 3) u = unionBounds(u, outlineBounds(cell));
    if (u.left <= u.right && u.top <= u.bottom) {
        D2D1_RECT_F area{u.left - border, u.top - border, u.right + border, u.bottom + border};
        if (fixedWidthOn && fixedWidth > 0) {
            area.left = float(boardX);
            area.right = float(boardX + fixedWidth);
        }
        if (fixedHeightOn && fixedHeight > 0) {
            area.top = float(boardY);
            area.bottom = float(boardY + fixedHeight);
        }
        const auto savedGroups = std::move(stripGroups);
        const D2D1_RECT_F savedBoard = reorderBoard;
        stripGroups = buildStripGroups();
        sortStripGroups();
        reorderBoard = area;
        std::vector<int> order(stripGroups.size());
        for (int i = 0; i < int(order.size()); ++i) order[i] = i;
        layoutStrip(order);
        stripGroups = savedGroups;
        reorderBoard = savedBoard;
    }
    redraw();
}

void ImageEditCollage::spreadNeighbours(bool horizontal, float delta, float oldGap) {
    if (std::fabs(delta) < 0.01f || cells.empty()) return;
    const float h = delta / 2, t = std::max(oldGap, 0.0f) + 2;
    const int n = int(cells.size());
    for (int i = 0; i < n; ++i) {
        if (cells[i].groupId >= 0) continue;
        for (int j = i + 1; j < n; ++j) {
            if (cells[j].groupId >= 0) continue;
            const D2D1_RECT_F a = outlineBounds(cells[i]), b = outlineBounds(cells[j]);
            // Edges along the axis and the overlap across it.
            const float aLow = horizontal ? a.left : a.top, aHigh = horizontal ? a.right : a.bottom;
            const float bLow = horizontal ? b.left : b.top, bHigh = horizontal ? b.right : b.bottom;
            const float overlap = horizontal ? std::min(a.bottom, b.bottom) - std::max(a.top, b.top)
                                             : std::min(a.right, b.right) - std::max(a.left, b.left);
            if (overlap <= 1) continue;
            float moveA = 0;
            if (bLow >= aHigh - 0.5f && bLow - aHigh <= t) moveA = -h;
            else if (aLow >= bHigh - 0.5f && aLow - bHigh <= t) moveA = h;
            else continue;
            translateOutline(cells[i], horizontal ? moveA : 0, horizontal ? 0 : moveA);
            translateOutline(cells[j], horizontal ? -moveA : 0, horizontal ? 0 : -moveA);
        }
    }
}
