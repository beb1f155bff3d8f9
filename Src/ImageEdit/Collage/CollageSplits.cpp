// Split cells: which cell a drawn cut splits, the cut-line hit test and the rebuilding of a split group's pieces
// from its outline, cuts and gap.
#include <algorithm>
#include <cmath>
#include <limits>

#include "ImageEdit/Collage/CollageGeometry.h"
#include "ImageEdit/ImageEditCollage.h"

namespace {

// In square board units, so a 5 by 5 piece just passes and thinner slivers are dropped.
constexpr float kMinPieceArea = 25;

bool keepsPiece(const CollageOutline& piece) {
    // The absolute value makes the test independent of the direction in which the outline's points
    // run.
    return piece.size() >= 3 && std::fabs(outlineArea(piece)) >= kMinPieceArea;
}

}  // namespace

// Clips the line from a to b against the cell's bounding box, one axis at a time, keeping the
// range of t in which the line is inside on both axes. enter and leave are written only when the
// result is true.
bool ImageEditCollage::cellCrossedByCut(int index, D2D1_POINT_2F a, D2D1_POINT_2F b, D2D1_POINT_2F& enter,
                                        D2D1_POINT_2F& leave) const {
    if (!isValidCell(index)) return false;
    const int id = board.cells[index].groupId;
    // A piece of a split group is tested against the outline of the whole group, because a new cut
    // is stored with the group and applied to the whole of it.
    const CollageOutline& ref =
        id >= 0 && board.splitGroups.count(id) ? board.splitGroups.at(id).outline : board.cells[index].outline;
    if (ref.size() < 3) return false;
    const D2D1_POINT_2F d{b.x - a.x, b.y - a.y};
    // A line shorter than one unit has no usable direction and counts as no cut.
    if (std::hypot(d.x, d.y) < 1) return false;
    const D2D1_RECT_F box = outlineBounds(ref);
    float entry = std::numeric_limits<float>::lowest(), exit = std::numeric_limits<float>::max();
    auto clipAxis = [&](float start, float delta, float low, float high) {
        // A line parallel to this axis's edges never crosses them. It is either between them along
        // its whole length or outside, and dividing by delta would blow up.
        if (std::fabs(delta) < 0.0001f) return start >= low && start <= high;
        float t1 = (low - start) / delta, t2 = (high - start) / delta;
        // A line drawn right to left or upwards meets the high edge first; the swap makes t1 the
        // entry in either case.
        if (t1 > t2) std::swap(t1, t2);
        entry = std::max(entry, t1);
        exit = std::min(exit, t2);
        return true;
    };
    if (!clipAxis(a.x, d.x, box.left, box.right) || !clipAxis(a.y, d.y, box.top, box.bottom)) return false;
    // Both ends of the drawn line must lie outside the box. Drawn from x 0 to 200 across a box
    // from 50 to 150, entry is 0.25 and exit 0.75, which passes; a line starting inside has entry
    // at or below 0 and fails.
    if (!(exit > entry) || !(entry > 0.001f) || !(exit < 0.999f)) return false;
    enter = {a.x + entry * d.x, a.y + entry * d.y};
    leave = {a.x + exit * d.x, a.y + exit * d.y};
    return true;
}

// Chooses in order of preference: the selected cell if the line crosses it, then the first cell
// holding the line's midpoint, then the first cell crossed at all. Cells of a layout group are
// passed over at each step.
int ImageEditCollage::cellForCut(D2D1_POINT_2F a, D2D1_POINT_2F b) const {
    D2D1_POINT_2F enter, leave;
    if (hasSelection() && layoutGroupOfCell(selected) < 0 && cellCrossedByCut(selected, a, b, enter, leave))
        return selected;
    const D2D1_POINT_2F mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
    // This match does not require a full crossing, so commitCut checks cellCrossedByCut again
    // before it changes anything.
    for (int i = 0; i < int(board.cells.size()); ++i)
        if (layoutGroupOfCell(i) < 0 && outlineContains(board.cells[i], mid)) return i;
    for (int i = 0; i < int(board.cells.size()); ++i)
        if (layoutGroupOfCell(i) < 0 && cellCrossedByCut(i, a, b, enter, leave)) return i;
    return -1;
}

// Finds the cut nearest to p, measured to the segment and not to the endless line. An unknown
// group returns before index is written; otherwise index is -1 when no cut is near enough.
bool ImageEditCollage::cutLineNear(int groupId, D2D1_POINT_2F p, float tolerance, int& index) const {
    if (groupId < 0 || !board.splitGroups.count(groupId)) return false;
    index = -1;
    float best = tolerance;
    const auto& cuts = board.splitGroups.at(groupId).cuts;
    for (int i = 0; i < int(cuts.size()); ++i) {
        const auto& c = cuts[i];
        const float dx = c.x2 - c.x1, dy = c.y2 - c.y1, len2 = dx * dx + dy * dy;
        // A cut of almost no length would make the projection below divide by nearly zero.
        if (len2 < 0.01f) continue;
        // Clamping t keeps the nearest point on the segment. For a cut from (0, 0) to (100, 0) and
        // p at (120, 0), t goes from 1.2 to 1 and the distance is 20.
        const float t = std::clamp(((p.x - c.x1) * dx + (p.y - c.y1) * dy) / len2, 0.0f, 1.0f);
        const float dist = std::hypot(p.x - (c.x1 + t * dx), p.y - (c.y1 + t * dy));
        // Here a distance equal to the tolerance counts, and on a tie the later cut wins.
        if (dist <= best) {
            index = i;
            best = dist;
        }
    }
    return index >= 0;
}

// Stores the cut clipped to the cell's box, then lets rebuildSplitGroup make the pieces. The
// checks come before pushUndo, so a refused cut leaves no undo step.
bool ImageEditCollage::commitCut(D2D1_POINT_2F a, D2D1_POINT_2F b) {
    const int index = cellForCut(a, b);
    D2D1_POINT_2F enter, leave;
    if (index < 0 || layoutGroupOfCell(index) >= 0 || !cellCrossedByCut(index, a, b, enter, leave)) return false;
    const CollageCutLine cut{enter.x, enter.y, leave.x, leave.y};
    const int id = board.cells[index].groupId;
    // The cell is already a piece of a split: the cut joins the existing ones, and the pieces are
    // derived again from the full list.
    if (id >= 0 && board.splitGroups.count(id)) {
        pushUndo();
        board.splitGroups[id].cuts.push_back(cut);
        rebuildSplitGroup(id);
        return true;
    }
    pushUndo();
    const int newId = board.nextGroupId++;
    CollageSplitGroup group;
    group.outline = board.cells[index].outline;
    // The template keeps the cell as it was before the split, image included. Pieces start as
    // copies of it, and it comes back when the split is dissolved.
    group.templateCell = board.cells[index];
    group.templateCell.groupId = newId;
    group.cuts = {cut};
    board.splitGroups[newId] = group;
    // The cell must carry the new id before the rebuild, which finds the cells to replace by their
    // groupId.
    board.cells[index].groupId = newId;
    rebuildSplitGroup(newId);
    return true;
}

// Derives the pieces afresh from the stored outline, cuts and gap, never from the present pieces,
// so repeated rebuilds do not shrink them. The old pieces serve to keep their place in the cell
// list and images dropped on them.
void ImageEditCollage::rebuildSplitGroup(int groupId) {
    if (groupId < 0 || !board.splitGroups.count(groupId)) return;
    // A copy, so the data stays valid when the group is erased from the map further down.
    const CollageSplitGroup group = board.splitGroups.at(groupId);
    std::vector<CollageOutline> pieces{group.outline};
    // Each cut runs through the pieces left by the cuts before it, so two crossing cuts give four
    // pieces. Parts that are too small vanish here.
    for (const auto& cut : group.cuts) {
        const D2D1_POINT_2F a{cut.x1, cut.y1}, b{cut.x2, cut.y2};
        std::vector<CollageOutline> next;
        for (const auto& piece : pieces)
            for (bool positive : {true, false}) {
                CollageOutline part = clipOutline(piece, a, b, positive);
                if (keepsPiece(part)) next.push_back(std::move(part));
            }
        pieces = std::move(next);
    }
    std::vector<CollageCell> oldPieces;
    int insertAt = -1;
    for (int i = 0; i < int(board.cells.size()); ++i)
        if (board.cells[i].groupId == groupId) {
            // The new pieces go in where the first old one stood. Removing the old ones cannot
            // shift that index, since none of them lies before it.
            if (insertAt < 0) insertAt = i;
            oldPieces.push_back(board.cells[i]);
        }
    if (insertAt < 0) insertAt = int(board.cells.size());
    // Runs from the back so that a removal does not shift the indices still to be visited.
    for (int i = int(board.cells.size()) - 1; i >= 0; --i)
        if (board.cells[i].groupId == groupId) removeCellAt(i);
    // Indices of cells after the insertion point shift as pieces go in: keep the other groups' members right.
    auto insertCell = [&](const CollageCell& cell) {
        board.cells.insert(board.cells.begin() + insertAt, cell);
        for (auto& [id, g] : board.layoutGroups)
            for (int& m : g.members)
                if (m >= insertAt) ++m;
        // Returns the index just used and steps past it, so successive pieces keep their order.
        return insertAt++;
    };

    // Nothing is left to divide: one cell with the template's content and the full outline
    // replaces the pieces, and the group is dissolved.
    if (group.cuts.empty() || pieces.size() < 2) {
        CollageCell whole = group.templateCell;
        whole.outline = group.outline;
        whole.groupId = -1;
        const int at = insertCell(whole);
        board.splitGroups.erase(groupId);
        selected = at;
        extraSelected.clear();
        notifyChanged(true);
        redraw();
        return;
    }

    const CollageCell& tmpl = group.templateCell;
    CollageImageBox image;  // the template image over the whole outline; empty without an image
    if (!tmpl.imagePath.empty()) {
        CollageCell onOutline = tmpl;
        onOutline.outline = group.outline;
        image = imageBoxOf(onOutline);
    }
    std::vector<int> placed;
    for (CollageOutline piece : pieces) {
        // The mean of the corners, taken before trimming, tells on which side of each cut the
        // piece lies. It stays fixed while the piece is trimmed.
        D2D1_POINT_2F c{0, 0};
        for (const auto& p : piece) {
            c.x += p.x / piece.size();
            c.y += p.y / piece.size();
        }
        for (const auto& cut : group.cuts) {
            const float dx = cut.x2 - cut.x1, dy = cut.y2 - cut.y1, len = std::hypot(dx, dy);
            if (len < 1) continue;
            // The sign of the cross product of the cut's direction and the vector to c: 1 when c
            // lies on the side the normal (nx, ny) points to, otherwise -1.
            const float side = (c.y - cut.y1) * dx - (c.x - cut.x1) * dy >= 0 ? 1.0f : -1.0f;
            const float nx = -dy / len, ny = dx / len;
            float sx = 0, sy = 0;
            // Moves the cut half a gap towards the piece along the axis where the normal is
            // larger, so a slanted cut has its gap measured horizontally or vertically. With a
            // vertical cut at x 100 and a gap of 10, the left piece is trimmed at 95 and the right
            // one at 105.
            if (std::fabs(nx) > std::fabs(ny)) sx = board.gap / 2 * side * (nx > 0 ? 1.0f : nx < 0 ? -1.0f : 0.0f);
            else sy = board.gap / 2 * side * (ny > 0 ? 1.0f : ny < 0 ? -1.0f : 0.0f);
            // Without a gap the piece already ends on the cut.
            if (sx == 0 && sy == 0) continue;
            const D2D1_POINT_2F a{cut.x1 + sx, cut.y1 + sy}, b{cut.x2 + sx, cut.y2 + sy};
            // The side of the shifted line that holds c.
            const bool positive = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x) >= 0;
            CollageOutline reduced = clipOutline(piece, a, b, positive);
            // If trimming would leave too little, the piece stays untrimmed at this cut rather
            // than disappearing.
            if (keepsPiece(reduced)) piece = std::move(reduced);
        }
        CollageCell cell = tmpl;
        cell.outline = piece;
        cell.groupId = groupId;
        const D2D1_RECT_F r = outlineBounds(cell);
        const D2D1_POINT_2F m{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        // An old piece with an image other than the template's hands it to the new piece whose
        // centre m it contains. Without this, adding a cut would lose images put on single pieces.
        // The first match wins.
        const CollageCell* dropped = nullptr;
        for (const auto& old : oldPieces) {
            if (old.imagePath.empty() || (!tmpl.imagePath.empty() && old.imagePath == tmpl.imagePath)) continue;
            if (outlineContains(old, m)) {
                dropped = &old;
                break;
            }
        }
        if (dropped) {
            cell.imagePath = dropped->imagePath;
            cell.fillCell = dropped->fillCell;
            // The old zoom and offsets belonged to a piece of another shape, so placement starts
            // afresh.
            cell.zoom = 1;
            cell.offsetX = cell.offsetY = 0;
            cell.scaleX = cell.scaleY = 0;
            coverImage(cell);
        } else if (!cell.imagePath.empty() && image.width > 0 && image.height > 0) {
            // Pieces with the template's image all take their placement from the one box over the
            // whole outline, so together they go on showing one picture.
            keepImageBox(cell, image, cell.zoom);
        }
        placed.push_back(insertCell(cell));
    }
    // At least two pieces exist here, so front() is valid. The whole group ends up selected, with
    // its first piece as the main one.
    selected = placed.front();
    extraSelected.assign(placed.begin() + 1, placed.end());
    notifyChanged(true);
    redraw();
}
