// The board's fixed size, strip boards (units of lone cells and groups standing in a row), their re-layout on gap
// and border changes, reordering by drag, and pushing neighbours apart on a free board.
#include <algorithm>
#include <cmath>

#include "ImageEdit/Collage/CollageGeometry.h"
#include "ImageEdit/ImageEditCollage.h"

namespace {

// Upper limit for a fixed board side; larger sizes are cut down to it.
constexpr int kMaxBoard = 10000;

}  // namespace

// A size of zero or less frees the side again. The content bounds are read before the fields
// change, so they still describe the board as it was.
void ImageEditCollage::setFixedSize(bool horizontal, int size) {
    size = size <= 0 ? 0 : std::min(size, kMaxBoard);
    const D2D1_RECT_F b = contentBounds();
    if (horizontal) {
        // When a side becomes fixed, the board's origin is pinned to where the content starts now,
        // so the board does not jump. A change from one fixed size to another keeps the origin.
        if (size != 0 && (!board.fixedWidthOn || board.fixedWidth <= 0)) board.x = int(std::lround(b.left));
        board.fixedWidth = size;
        board.fixedWidthOn = size != 0;
    } else {
        if (size != 0 && (!board.fixedHeightOn || board.fixedHeight <= 0)) board.y = int(std::lround(b.top));
        board.fixedHeight = size;
        board.fixedHeightOn = size != 0;
    }
    // The saved layout belongs to the old board size; the next spacing change must take a new one.
    dropSpacingBaseline();
    if (onChanged) onChanged();
    redraw();
}

bool ImageEditCollage::horizontalStrip() const {
    // A row needs a fixed height and a free width. With both sides fixed, or neither, the strip
    // runs downwards.
    return board.fixedHeightOn && board.fixedHeight >= 1 && !(board.fixedWidthOn && board.fixedWidth >= 1);
}

// Puts each cell into exactly one unit: a lone cell by itself, a grouped one with the cells
// sharing its groupId, even if they are scattered in the list. Units come out in the order of
// their first member.
std::vector<CollageStripGroup> ImageEditCollage::buildStripGroups() const {
    std::vector<CollageStripGroup> out;
    std::vector<bool> taken(board.cells.size(), false);
    for (int i = 0; i < int(board.cells.size()); ++i) {
        if (taken[i]) continue;
        CollageStripGroup group;
        const int id = board.cells[i].groupId;
        if (id < 0) {
            group.members = {i};
        } else {
            // Starting at i is enough: an earlier member would already have collected this cell
            // and marked it taken.
            for (int j = i; j < int(board.cells.size()); ++j)
                if (board.cells[j].groupId == id) group.members.push_back(j);
        }
        group.bounds = emptyBounds();
        for (int m : group.members) {
            taken[m] = true;
            group.bounds = unionBounds(group.bounds, outlineBounds(board.cells[m]));
        }
        out.push_back(std::move(group));
    }
    return out;
}

void ImageEditCollage::sortStripGroups() {
    const bool along = horizontalStrip();
    // Compares low plus high edge, twice the centre, which orders the same way: units at 0 to 100
    // and 110 to 150 give 100 and 260. The stable sort leaves units with equal centres in their
    // former order.
    std::stable_sort(reorder.stripGroups.begin(), reorder.stripGroups.end(), [along](const auto& a, const auto& b) {
        const float ca = along ? a.bounds.left + a.bounds.right : a.bounds.top + a.bounds.bottom;
        const float cb = along ? b.bounds.left + b.bounds.right : b.bounds.top + b.bounds.bottom;
        return ca < cb;
    });
}

// Measured from the cells as they are now, because the bounds stored in the unit are not updated
// when moveStripGroup moves its cells. An unknown index gives empty bounds.
D2D1_RECT_F ImageEditCollage::stripGroupBounds(int index) const {
    D2D1_RECT_F u = emptyBounds();
    if (index < 0 || index >= int(reorder.stripGroups.size())) return u;
    for (int m : reorder.stripGroups[index].members)
        if (isValidCell(m)) u = unionBounds(u, outlineBounds(board.cells[m]));
    return u;
}

// Maps the unit's present bounds onto target, scaling the two axes separately, and carries the
// data of its split and layout groups along with the cells.
void ImageEditCollage::moveStripGroup(int index, const D2D1_RECT_F& target) {
    const D2D1_RECT_F b = stripGroupBounds(index);
    // Empty bounds, with left beyond right, mean there is nothing to move.
    if (b.left > b.right) return;
    // The floors keep a flat unit from dividing by zero and a flat target from collapsing the
    // outline to a line.
    const float fx = std::max(target.right - target.left, 0.01f) / std::max(b.right - b.left, 0.01f);
    const float fy = std::max(target.bottom - target.top, 0.01f) / std::max(b.bottom - b.top, 0.01f);
    if (std::fabs(fx - 1) < 0.0001f && std::fabs(fy - 1) < 0.0001f && std::fabs(target.left - b.left) <= 0.01f &&
        std::fabs(target.top - b.top) <= 0.01f)
        return;
    auto map = [&](float& x, float& y) {
        // With b from 100 to 200 and a target from 0 to 50, fx is 0.5 and x 150 lands on 25.
        x = (x - b.left) * fx + target.left;
        y = (y - b.top) * fy + target.top;
    };
    // Group data is shared by several cells and must be mapped once; a second pass would scale it
    // again. These are lists because beginReorder can merge several groups into one unit.
    std::vector<int> splitDone, layoutDone;
    for (int m : reorder.stripGroups[index].members) {
        if (!isValidCell(m)) continue;
        for (auto& p : board.cells[m].outline) map(p.x, p.y);
        const int id = board.cells[m].groupId;
        if (id < 0) continue;
        if (board.splitGroups.count(id) && std::find(splitDone.begin(), splitDone.end(), id) == splitDone.end()) {
            splitDone.push_back(id);
            auto& split = board.splitGroups[id];
            // rebuildSplitGroup makes the pieces from this outline and these cuts. Left behind,
            // they would throw the pieces back to the old place at the next rebuild.
            for (auto& p : split.outline) map(p.x, p.y);
            for (auto& cut : split.cuts) {
                map(cut.x1, cut.y1);
                map(cut.x2, cut.y2);
            }
        }
        if (isLayoutGroup(id) && std::find(layoutDone.begin(), layoutDone.end(), id) == layoutDone.end()) {
            layoutDone.push_back(id);
            auto& bounds = board.layoutGroups[id].bounds;
            map(bounds.left, bounds.top);
            map(bounds.right, bounds.bottom);
        }
    }
}

// Places the units of reorder.stripGroups one after another inside reorder.board, in the given
// order. Both must be filled beforehand: beginReorder does so for a drag, applySpacingChange for a
// new gap or border.
void ImageEditCollage::layoutStrip(const std::vector<int>& order) {
    if (order.empty()) return;
    const D2D1_RECT_F r = reorder.board;
    const float b = board.border, g = board.gap;
    const float innerLeft = r.left + b, innerTop = r.top + b;
    const float innerWidth = std::max(r.right - r.left - 2 * b, 0.0f);
    const float innerHeight = std::max(r.bottom - r.top - 2 * b, 0.0f);
    const bool horizontal = horizontalStrip();
    // Indices out of range are dropped first, so that they do not count towards the sizes or gaps.
    std::vector<int> groups;
    for (int i : order)
        if (i >= 0 && i < int(reorder.stripGroups.size())) groups.push_back(i);
    if (groups.empty()) return;
    float sum = 0, maxAcross = 0;
    for (int i : groups) {
        const D2D1_RECT_F gb = stripGroupBounds(i);
        const float w = std::max(gb.right - gb.left, 1.0f), h = std::max(gb.bottom - gb.top, 1.0f);
        sum += horizontal ? w : h;
        maxAcross = std::max(maxAcross, horizontal ? h : w);
    }
    const float n = float(groups.size());
    const bool acrossFixed =
        horizontal ? board.fixedHeightOn && board.fixedHeight >= 1 : board.fixedWidthOn && board.fixedWidth >= 1;
    const bool alongFixed =
        horizontal ? board.fixedWidthOn && board.fixedWidth >= 1 : board.fixedHeightOn && board.fixedHeight >= 1;
    const float innerAcross = horizontal ? innerHeight : innerWidth;
    const float innerAlong = horizontal ? innerWidth : innerHeight;
    float scale = 1;
    // Units shrink to fit and never grow. With 200 available across and a tallest unit of 400 the
    // scale is 0.5; with a tallest of 150 it stays 1. If the side across is free, nothing is
    // scaled.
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
            // Centres the unit across the strip: a height of 150 in 200 starts 25 down. A unit
            // taller than the space starts at the inner top edge instead of above it.
            const float top = innerTop + std::max((innerHeight - h) / 2, 0.0f);
            target = {pos, top, pos + w, top + h};
            // The next unit starts one gap on: from 0 with a width of 100 and a gap of 10, at 110.
            pos += w + g;
        } else {
            const bool widthFixed = board.fixedWidthOn && board.fixedWidth >= 1;
            // Without a fixed width there is no set width to centre in, so units align at the
            // left.
            const float left = widthFixed ? innerLeft + std::max((innerWidth - w) / 2, 0.0f) : innerLeft;
            target = {left, pos, left + w, pos + h};
            pos += h + g;
        }
        moveStripGroup(i, target);
    }
}

// Ends a drag without touching any cell. Reorder mode itself stays on, and both the start and the
// end of a drag go through here.
void ImageEditCollage::cancelReorder() {
    reorder.active = false;
    reorder.stripGroups.clear();
    reorder.dragged = -1;
    reorder.insert = -1;
    reorder.markerValid = false;
    reorder.offset = {0, 0};
}

// Prepares a drag from point p: builds the units, joins the selected ones, sorts them and finds
// the dragged one. Nothing becomes active unless reorder mode is on, a cell is selected and there
// are at least two units.
void ImageEditCollage::beginReorder(D2D1_POINT_2F p) {
    cancelReorder();
    if (!reorder.mode || board.cells.empty()) return;
    const std::vector<int> sel = selectedCells();
    if (sel.empty()) return;
    reorder.stripGroups = buildStripGroups();
    auto touched = [&](const CollageStripGroup& g) {
        for (int m : g.members)
            if (std::find(sel.begin(), sel.end(), m) != sel.end()) return true;
        return false;
    };
    // A selection that touches several units is joined into one, so it moves as a block even if
    // its parts were not next to each other.
    if (std::count_if(reorder.stripGroups.begin(), reorder.stripGroups.end(), touched) >= 2) {
        CollageStripGroup merged;
        merged.bounds = emptyBounds();
        std::vector<CollageStripGroup> rest;
        for (auto& g : reorder.stripGroups) {
            if (touched(g)) {
                merged.members.insert(merged.members.end(), g.members.begin(), g.members.end());
                merged.bounds = unionBounds(merged.bounds, g.bounds);
            } else {
                rest.push_back(std::move(g));
            }
        }
        rest.push_back(std::move(merged));
        reorder.stripGroups = std::move(rest);
    }
    // Sorting has to follow the merge, since the joined unit has a new centre, and precede the
    // search for dragged, which is an index into the sorted list.
    sortStripGroups();
    for (int i = 0; i < int(reorder.stripGroups.size()); ++i)
        if (touched(reorder.stripGroups[i])) {
            reorder.dragged = i;
            break;
        }
    if (reorder.stripGroups.size() < 2 || reorder.dragged < 0) {
        cancelReorder();
        return;
    }
    // The board is measured once here; marker and final layout both use this rectangle for the
    // whole drag.
    reorder.board = contentBounds();
    reorder.start = p;
    reorder.offset = {0, 0};
    reorder.active = true;
}

void ImageEditCollage::updateReorder(D2D1_POINT_2F p) {
    if (!reorder.active || reorder.stripGroups.empty() || reorder.dragged < 0) return;
    gesture.guides.clear();
    // Set before the bounds check, so the offset follows the pointer beyond the board. Out there
    // no marker is valid, and dropReorder cancels.
    reorder.offset = {p.x - reorder.start.x, p.y - reorder.start.y};
    reorder.markerValid = false;
    reorder.insert = -1;
    const D2D1_RECT_F boardRect = reorder.board;
    if (p.x < boardRect.left || p.x > boardRect.right || p.y < boardRect.top || p.y > boardRect.bottom) return;
    const bool horizontal = horizontalStrip();
    const float a = horizontal ? p.x : p.y;
    // These pointers lead into reorder.stripGroups, which must not be changed while they are in
    // use.
    std::vector<const CollageStripGroup*> others;
    for (int i = 0; i < int(reorder.stripGroups.size()); ++i)
        if (i != reorder.dragged) others.push_back(&reorder.stripGroups[i]);
    auto centre = [&](const CollageStripGroup* g) {
        return horizontal ? (g->bounds.left + g->bounds.right) / 2 : (g->bounds.top + g->bounds.bottom) / 2;
    };
    // The place is counted among the units without the dragged one. With their centres at 50, 150
    // and 250 and the pointer at 170, insert is 2; past the last centre it stays at the end.
    int insert = int(others.size());
    for (int i = 0; i < int(others.size()); ++i)
        if (centre(others[i]) > a) {
            insert = i;
            break;
        }
    const float x1 = boardRect.left + board.border, y1 = boardRect.top + board.border;
    // Keeps the far limits from falling below the near ones when the border is wider than the
    // board; std::clamp requires ordered limits.
    const float x2 = std::max(boardRect.right - board.border, x1), y2 = std::max(boardRect.bottom - board.border, y1);
    float at;
    if (others.empty()) at = horizontal ? x1 : y1;
    else if (insert < int(others.size())) at = horizontal ? others[insert]->bounds.left : others[insert]->bounds.top;
    else at = horizontal ? others.back()->bounds.right : others.back()->bounds.bottom;
    if (horizontal) {
        at = std::clamp(at, x1, x2);
        reorder.marker = {at, y1, at, y2};
    } else {
        at = std::clamp(at, y1, y2);
        reorder.marker = {x1, at, x2, at};
    }
    reorder.insert = insert;
    reorder.markerValid = true;
}

// Returns true only when a valid place was marked and the strip was laid out again; otherwise the
// drag is cancelled and the cells stay put.
bool ImageEditCollage::dropReorder() {
    if (!reorder.active || !reorder.markerValid || reorder.insert < 0) {
        cancelReorder();
        return false;
    }
    std::vector<int> order;
    for (int i = 0; i < int(reorder.stripGroups.size()); ++i)
        if (i != reorder.dragged) order.push_back(i);
    // insert already leaves out the dragged unit, so it applies directly to this shorter list.
    // Dragging unit 0 of three with insert 1 gives the order 1, 0, 2.
    const int at = std::clamp(reorder.insert, 0, int(order.size()));
    order.insert(order.begin() + at, reorder.dragged);
    // Must run before cancelReorder, which clears the units it works on.
    layoutStrip(order);
    cancelReorder();
    notifyChanged(true);
    redraw();
    return true;
}

void ImageEditCollage::dropSpacingBaseline() {
    baseline.on = false;
    baseline.cells.clear();
    baseline.splitGroups.clear();
    baseline.layoutGroups.clear();
}

// Expects board.gap and board.border to hold the new values already; the deltas serve to work out
// the old ones. A free board pushes neighbours apart, while a board with a fixed side is laid out
// again as a strip.
void ImageEditCollage::applySpacingChange(float gapDelta, float borderDelta) {
    const bool fixedBoard =
        (board.fixedWidthOn && board.fixedWidth > 0) || (board.fixedHeightOn && board.fixedHeight > 0);
    if (!fixedBoard) {
        dropSpacingBaseline();
        // A gap of 12 reached by a delta of 4 means the neighbours still stand 8 apart.
        spreadNeighbours(true, gapDelta, board.gap - gapDelta);
        spreadNeighbours(false, gapDelta, board.gap - gapDelta);
        redraw();
        return;
    }
    if (board.cells.empty()) return;
    // The first change keeps the layout as it was. Later ones start from that copy again, so
    // shrinking a strip step by step does not add up and can be taken back.
    if (!baseline.on) {
        baseline.cells = board.cells;
        baseline.splitGroups = board.splitGroups;
        baseline.layoutGroups = board.layoutGroups;
        baseline.gap = board.gap - gapDelta;
        baseline.border = board.border - borderDelta;
        baseline.on = true;
    }
    board.cells = baseline.cells;
    board.splitGroups = baseline.splitGroups;
    board.layoutGroups = baseline.layoutGroups;
    // Back at the spacing the baseline was taken with: the restored cells are already right, and
    // no new layout is needed.
    if (std::fabs(board.gap - baseline.gap) <= 0.01f && std::fabs(board.border - baseline.border) <= 0.01f) {
        dropSpacingBaseline();
        redraw();
        return;
    }
    D2D1_RECT_F u = emptyBounds();
    for (const auto& cell : board.cells)
        if (cell.outline.size() >= 3) u = unionBounds(u, outlineBounds(cell));
    if (u.left <= u.right && u.top <= u.bottom) {
        // On a free side the board follows the cells plus the new border; a fixed side replaces
        // this with the board's own origin and size.
        D2D1_RECT_F area{u.left - board.border, u.top - board.border, u.right + board.border, u.bottom + board.border};
        if (board.fixedWidthOn && board.fixedWidth > 0) {
            area.left = float(board.x);
            area.right = float(board.x + board.fixedWidth);
        }
        if (board.fixedHeightOn && board.fixedHeight > 0) {
            area.top = float(board.y);
            area.bottom = float(board.y + board.fixedHeight);
        }
        // layoutStrip reads its units and board from the reorder state, so these are borrowed for
        // the call and put back afterwards.
        const auto savedGroups = std::move(reorder.stripGroups);
        const D2D1_RECT_F savedBoard = reorder.board;
        reorder.stripGroups = buildStripGroups();
        sortStripGroups();
        reorder.board = area;
        std::vector<int> order(reorder.stripGroups.size());
        // The units are already sorted by position, so the plain sequence 0, 1, 2 keeps their
        // present order.
        for (int i = 0; i < int(order.size()); ++i) order[i] = i;
        layoutStrip(order);
        reorder.stripGroups = savedGroups;
        reorder.board = savedBoard;
    }
    redraw();
}

// Moves two neighbouring cells half of delta each in opposite directions. With an old gap of 8 and
// a delta of 4, a lone pair standing 8 apart ends up 12 apart; a negative delta draws them
// together. Cells in groups stay where they are.
void ImageEditCollage::spreadNeighbours(bool horizontal, float delta, float oldGap) {
    if (std::fabs(delta) < 0.01f || board.cells.empty()) return;
    // Cells count as neighbours up to two units beyond the old gap, which allows for slightly
    // uneven placement.
    const float h = delta / 2, t = std::max(oldGap, 0.0f) + 2;
    const int n = int(board.cells.size());
    for (int i = 0; i < n; ++i) {
        if (board.cells[i].groupId >= 0) continue;
        for (int j = i + 1; j < n; ++j) {
            if (board.cells[j].groupId >= 0) continue;
            // Read again for each pair, since an earlier pair may have moved either cell.
            const D2D1_RECT_F a = outlineBounds(board.cells[i]), b = outlineBounds(board.cells[j]);
            // Edges along the axis and the overlap across it.
            const float aLow = horizontal ? a.left : a.top, aHigh = horizontal ? a.right : a.bottom;
            const float bLow = horizontal ? b.left : b.top, bHigh = horizontal ? b.right : b.bottom;
            const float overlap = horizontal ? std::min(a.bottom, b.bottom) - std::max(a.top, b.top)
                                             : std::min(a.right, b.right) - std::max(a.left, b.left);
            // Cells that merely touch at a corner, or stand diagonally, are not neighbours on this
            // axis.
            if (overlap <= 1) continue;
            float moveA = 0;
            // The half unit still accepts cells that overlap by a trace.
            if (bLow >= aHigh - 0.5f && bLow - aHigh <= t) moveA = -h;
            else if (aLow >= bHigh - 0.5f && aLow - bHigh <= t) moveA = h;
            else continue;
            translateOutline(board.cells[i], horizontal ? moveA : 0, horizontal ? 0 : moveA);
            translateOutline(board.cells[j], horizontal ? -moveA : 0, horizontal ? 0 : -moveA);
        }
    }
}
