// Layout templates: the cells of a grid, top-bottom or left-right template in a rectangle, turning a selected cell
// into a layout group, and resizing the selection to a typed size.
#include <algorithm>
#include <cmath>

#include "ImageEdit/Collage/CollageGeometry.h"
#include "ImageEdit/ImageEditCollage.h"

namespace {

constexpr int kMaxCount = 6;
constexpr float kMinCell = 8;

// Gives no outlines when the area itself is too small, and the whole area as a single outline when
// the template does not fit. A caller can therefore take fewer than two outlines as "no division".
std::vector<CollageOutline> templateCells(const D2D1_RECT_F& area, int kind, int first, int second, float g) {
    const float l = area.left, t = area.top, r = area.right, b = area.bottom;
    const float w = r - l, h = b - t;
    if (w < kMinCell || h < kMinCell) return {};
    const std::vector<CollageOutline> whole{rectOutline(l, t, r, b)};
    std::vector<CollageOutline> out;
    if (kind == CollageLayoutKind::Grid) {
        const int rows = std::min(first, kMaxCount), cols = std::min(second, kMaxCount);
        if (rows < 1 || cols < 1) return whole;
        // The gaps come off before dividing: a width of 320 with three columns and a gap of 10
        // gives 100 each, starting at 0, 110 and 220.
        const float cw = (w - (cols - 1) * g) / cols, rh = (h - (rows - 1) * g) / rows;
        if (cw < kMinCell || rh < kMinCell) return whole;
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < cols; ++j) {
                const float x = l + (cw + g) * j, y = t + (rh + g) * i;
                out.push_back(rectOutline(x, y, x + cw, y + rh));
            }
        return out;
    }
    // Here counts below 1 are raised to 1, whereas the grid above answers them with the undivided
    // area.
    const int a = std::max(std::min(first, kMaxCount), 1), c = std::max(std::min(second, kMaxCount), 1);
    if (kind == CollageLayoutKind::TopBottom) {
        if ((h - g) / 2 < kMinCell) return whole;
        const float tw = (w - (a - 1) * g) / a, bw = (w - (c - 1) * g) / c;
        if (tw < kMinCell || bw < kMinCell) return whole;
        // The lower edge of the top row; the bottom row starts at m + g. From 0 to 210 with a gap
        // of 10, the rows are 0 to 100 and 110 to 210.
        const float m = (t + b - g) / 2;
        for (int i = 0; i < a; ++i) out.push_back(rectOutline(l + (tw + g) * i, t, l + (tw + g) * i + tw, m));
        for (int j = 0; j < c; ++j) out.push_back(rectOutline(l + (bw + g) * j, m + g, l + (bw + g) * j + bw, b));
        return out;
    }
    // Any kind other than the two above ends up here: two columns of equal width, with first
    // counting the cells on the left and second those on the right.
    if ((w - g) / 2 < kMinCell) return whole;
    const float lh = (h - (a - 1) * g) / a, rh = (h - (c - 1) * g) / c;
    if (lh < kMinCell || rh < kMinCell) return whole;
    const float m = (l + r - g) / 2;
    for (int i = 0; i < a; ++i) out.push_back(rectOutline(l, t + (lh + g) * i, m, t + (lh + g) * i + lh));
    for (int j = 0; j < c; ++j) out.push_back(rectOutline(m + g, t + (rh + g) * j, r, t + (rh + g) * j + rh));
    return out;
}

int clampCount(int n) {
    return std::clamp(n, 1, kMaxCount);
}

// Scales every point about the origin (ox, oy).
void scalePoint(float& x, float& y, float ox, float oy, float fx, float fy) {
    x = ox + (x - ox) * fx;
    y = oy + (y - oy) * fy;
}

}  // namespace

std::vector<CollageOutline> ImageEditCollage::templateOutlines(const D2D1_RECT_F& area) const {
    // The counts go in as stored, so a grid count below 1 gives the undivided area.
    return templateCells(area, board.layoutKind, board.firstCount, board.secondCount, board.gap);
}

// Sets starting counts for the kind and applies it at once. Top-bottom starts as two halves,
// left-right as two cells beside one.
void ImageEditCollage::setLayoutKind(int kind) {
    board.layoutKind = std::clamp(kind, 0, 2);
    if (board.layoutKind == CollageLayoutKind::TopBottom) {
        board.firstCount = board.secondCount = 1;
    } else if (board.layoutKind == CollageLayoutKind::LeftRight) {
        board.firstCount = 2;
        board.secondCount = 1;
    } else if (layoutGroupOfCell(selected) < 0) {
        board.firstCount = board.secondCount = 1;
    }
    applyLayoutToSelection();
}

void ImageEditCollage::applyLayoutToSelection() {
    if (!hasSelection()) return;
    const int id = board.cells[selected].groupId;
    // Pieces of a split are shaped by their cuts and take no template.
    if (id >= 0 && board.splitGroups.count(id)) return;
    if (isLayoutGroup(id)) {
        // A cell already in a layout group has that group rearranged instead of being divided
        // further.
        regroupLayout(id);
        return;
    }
    const int a = selected;
    // A copy, because the cell is removed before the new ones are made from it.
    const CollageCell source = board.cells[a];
    const D2D1_RECT_F bounds = outlineBounds(source);
    const int first = clampCount(board.firstCount), second = clampCount(board.secondCount);
    const auto outlines = templateCells(bounds, board.layoutKind, first, second, board.gap);
    // Checked before pushUndo, so a template that does not fit leaves neither a change nor an undo
    // step.
    if (outlines.size() < 2) return;
    pushUndo();
    removeCellAt(a);
    std::vector<int> members;
    for (size_t i = 0; i < outlines.size(); ++i) {
        board.cells.insert(board.cells.begin() + a + int(i), cellWithOutline(source, outlines[i]));
        members.push_back(a + int(i));
    }
    // Cells after the inserted ones moved up: so do the indices other groups keep.
    const int added = int(outlines.size());
    // The new group is not in the map yet, so its own indices, already final, are not shifted.
    for (auto& [gid, group] : board.layoutGroups)
        for (int& m : group.members)
            if (m >= a) m += added;
    CollageLayoutGroup group;
    group.kind = board.layoutKind;
    group.firstCount = first;
    group.secondCount = second;
    group.members = members;
    group.bounds = bounds;
    const int newId = board.nextGroupId++;
    for (int m : members) board.cells[m].groupId = newId;
    initLayoutFractions(group);
    // The group must be stored, with its fractions set, before relayoutGroup, which is given
    // nothing but the id.
    board.layoutGroups[newId] = group;
    relayoutGroup(newId);
    selected = members.front();
    extraSelected.assign(members.begin() + 1, members.end());
    imageAdjust = false;
    notifyChanged(true);
    redraw();
}

// The three outputs are left untouched when the selected cell is in no layout group.
bool ImageEditCollage::selectedLayoutGroupInfo(int& kind, int& first, int& second) const {
    const int id = layoutGroupOfCell(selected);
    if (id < 0) return false;
    const auto& group = board.layoutGroups.at(id);
    kind = group.kind;
    first = group.firstCount;
    second = group.secondCount;
    return true;
}

D2D1_RECT_F ImageEditCollage::layoutGroupBounds(int id) const {
    if (!isLayoutGroup(id)) return {0, 0, 0, 0};
    const auto& group = board.layoutGroups.at(id);
    // The stored bounds come first; the union of the member cells stands in when they are empty.
    // If that has no area either, the result is all zeros.
    if (group.bounds.left < group.bounds.right && group.bounds.top < group.bounds.bottom) return group.bounds;
    D2D1_RECT_F u = emptyBounds();
    for (int m : group.members)
        if (isValidCell(m)) u = unionBounds(u, outlineBounds(board.cells[m]));
    if (!(u.left < u.right && u.top < u.bottom)) return {0, 0, 0, 0};
    return u;
}

// Scales the selected cell, or the group it belongs to, about its top left corner, which stays in
// place. Returns false when nothing is selected or the cell's group is unknown.
bool ImageEditCollage::resizeSelection(int newWidth, int newHeight) {
    if (!hasSelection()) return false;
    const int id = board.cells[selected].groupId;
    D2D1_RECT_F current;
    if (isLayoutGroup(id)) current = layoutGroupBounds(id);
    else if (id < 0) current = outlineBounds(board.cells[selected]);
    else if (board.splitGroups.count(id)) current = outlineBounds(board.splitGroups.at(id).outline);
    else return false;
    const float cw = current.right - current.left, ch = current.bottom - current.top;
    auto target = [](int requested, float now) {
        // A request below 1 keeps that side at its present size, rounded: 0 for a side of 199.6
        // gives 200. Larger requests stop at 10000.
        const float v = requested < 1 ? std::round(now) : float(std::min(requested, 10000));
        return std::max(v, 1.0f);
    };
    const float fx = target(newWidth, cw) / std::max(cw, 1.0f), fy = target(newHeight, ch) / std::max(ch, 1.0f);
    // The size is already right, which counts as success but adds no undo step.
    if (std::fabs(fx - 1) < 0.001f && std::fabs(fy - 1) < 0.001f) return true;
    const float ox = current.left, oy = current.top;
    auto scaleCell = [&](CollageCell& cell) {
        for (auto& p : cell.outline) scalePoint(p.x, p.y, ox, oy, fx, fy);
    };
    pushUndo();
    if (isLayoutGroup(id)) {
        auto& group = board.layoutGroups[id];
        for (int m : group.members)
            if (isValidCell(m)) scaleCell(board.cells[m]);
        // The stored bounds must follow the cells, because layoutGroupBounds prefers them to the
        // cells' own outlines.
        group.bounds = {ox, oy, ox + cw * fx, oy + ch * fy};
    } else if (id < 0) {
        scaleCell(board.cells[selected]);
    } else {
        auto& split = board.splitGroups[id];
        // The outline and cuts are scaled as well, since the next rebuild derives the pieces from
        // them.
        for (auto& p : split.outline) scalePoint(p.x, p.y, ox, oy, fx, fy);
        for (auto& cut : split.cuts) {
            scalePoint(cut.x1, cut.y1, ox, oy, fx, fy);
            scalePoint(cut.x2, cut.y2, ox, oy, fx, fy);
        }
        for (int i : selectedCells())
            if (board.cells[i].groupId == id) scaleCell(board.cells[i]);
    }
    // A kept baseline would bring back the old size at the next spacing change.
    dropSpacingBaseline();
    if (onChanged) onChanged();
    redraw();
    return true;
}

// Shares the space equally, so a count of 4 gives four fractions of 0.25, and a count of zero or
// less gives an empty list.
void ImageEditCollage::initLayoutFractions(CollageLayoutGroup& group) {
    auto equal = [](int n) { return n > 0 ? std::vector<float>(size_t(n), 1.0f / n) : std::vector<float>{}; };
    group.ratio = 0.5f;
    if (group.kind == CollageLayoutKind::Grid) {
        // In a grid the primary fractions are the column widths and the secondary ones the row
        // heights, hence the swapped counts. In the other kinds each list belongs to one of the
        // two halves.
        group.primaryFractions = equal(group.secondCount);
        group.secondaryFractions = equal(group.firstCount);
    } else {
        group.primaryFractions = equal(group.firstCount);
        group.secondaryFractions = equal(group.secondCount);
    }
}

// Appends one rectangle per fraction from left to right. The fractions divide what remains after
// the gaps, so they should add up to 1 to fill the length: three thirds of 320 with a gap of 10
// start at 0, 110 and 220, each 100 wide.
void ImageEditCollage::layoutRowRun(const std::vector<float>& fractions, float x, float y, float thickness,
                                    float length, std::vector<D2D1_RECT_F>& out) const {
    const size_t n = fractions.size();
    const float avail = length - float(n ? n - 1 : 0) * board.gap;
    // Too little space appends nothing at all, so out may hold fewer rectangles than there are
    // fractions.
    if (n == 0 || avail < 4) return;
    for (float f : fractions) {
        out.push_back({x, y, x + avail * f, y + thickness});
        x += avail * f + board.gap;
    }
}

// The same division running downwards. Note the parameter order: y, the running coordinate, comes
// before x.
void ImageEditCollage::layoutColumnRun(const std::vector<float>& fractions, float y, float x, float thickness,
                                       float length, std::vector<D2D1_RECT_F>& out) const {
    const size_t n = fractions.size();
    const float avail = length - float(n ? n - 1 : 0) * board.gap;
    if (n == 0 || avail < 4) return;
    for (float f : fractions) {
        out.push_back({x, y, x + thickness, y + avail * f});
        y += avail * f + board.gap;
    }
}
