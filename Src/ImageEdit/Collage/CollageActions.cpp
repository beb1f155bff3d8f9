// The floating action bar over the selection (turn right or left, mirror, bring to front), the actions it runs on
// the adjusted image, a layout group, a split group or free cells, and the resize of the selection by its frame.
#include <algorithm>
#include <cmath>

#include "ImageEdit/Collage/CollageGeometry.h"
#include "ImageEdit/ImageEditCollage.h"

namespace {

// fmod keeps the sign of its first argument, so turning left from 0 gives -90, which is lifted to
// 270; turning right from 270 gives 360, which becomes 0.
float normalizedDegrees(float degrees) {
    const float r = std::fmod(degrees, 360.0f);
    return r < 0 ? r + 360 : r;
}

// (x, y) turned by a quarter about c: clockwise for direction +1, counter-clockwise for -1.
D2D1_POINT_2F quarterTurn(D2D1_POINT_2F p, D2D1_POINT_2F c, int direction) {
    // With y growing downwards, the point 10 to the right of the centre goes to 10 below it for
    // direction +1, which is clockwise on the screen.
    if (direction > 0) return {c.x - (p.y - c.y), c.y + (p.x - c.x)};
    return {c.x + (p.y - c.y), c.y - (p.x - c.x)};
}

D2D1_POINT_2F centreOf(const D2D1_RECT_F& r) {
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// The box of an outline with sides of at least 1.
struct SizedBox {
    D2D1_POINT_2F centre;
    float width, height;
};

// The sides are raised to 1 so that callers can divide by them even for a flat outline; the centre
// comes from the true bounds.
SizedBox sizedBox(const CollageOutline& outline) {
    const D2D1_RECT_F r = outlineBounds(outline);
    return {centreOf(r), std::max(r.right - r.left, 1.0f), std::max(r.bottom - r.top, 1.0f)};
}

bool validBox(const CollageImageBox& box) {
    return box.width > 0 && box.height > 0;
}

}  // namespace

// ---- Bar ------------------------------------------------------------------------------------------------------

bool ImageEditCollage::actionBarLayout(float& x, float& y, float& w, float& h, D2D1_RECT_F buttons[5],
                                       bool& below) {
    // On false the output values are left unset, so callers must not read them.
    if (!hasSelection() || exporting) return false;
    const float d = dpiScale();
    const int id = selectedGroupId();
    D2D1_RECT_F box = outlineBounds(board.cells[selected]);
    // The bar follows what the actions will affect: the image being adjusted, else the layout
    // group, else the split group, else the primary cell. An image without a valid placement falls
    // back to its cell.
    if (adjustingCellIndex() >= 0) {
        const CollageImagePlacement pl = imagePlacement(board.cells[selected]);
        if (pl.valid) {
            const float c = std::cos(pl.angle), s = std::sin(pl.angle);
            box = emptyBounds();
            for (float u : {-0.5f, 0.5f})
                for (float v : {-0.5f, 0.5f}) {
                    // Each corner lies half the drawn size from the image centre and is turned by
                    // its angle; the union of the four is the upright box around the tilted image.
                    const float lx = u * pl.drawWidth, ly = v * pl.drawHeight;
                    const float px = pl.centerX + lx * c - ly * s, py = pl.centerY + lx * s + ly * c;
                    box = unionBounds(box, {px, py, px, py});
                }
        }
    } else if (isLayoutGroup(id)) {
        box = layoutGroupBounds(id);
    } else if (id >= 0 && board.splitGroups.count(id)) {
        box = outlineBounds(board.splitGroups.at(id).outline);
    }
    const D2D1_POINT_2F tl = docToView({box.left, box.top}), br = docToView({box.right, box.bottom});
    // Four gaps of 2, five buttons of 28 and a padding of 4 at both ends: 8 + 140 + 8 = 156 at a
    // scale of 1, with a height of 28 + 8 = 36. The button loop below relies on the same numbers.
    w = 4 * 2 * d + 5 * 28 * d + 2 * 4 * d;
    h = 28 * d + 2 * 4 * d;
    x = (tl.x + br.x) / 2 - w / 2;
    // The right limit is applied first and the left one last, so in a view narrower than the bar
    // the left end stays visible.
    x = std::min(x, width - w - 4 * d);
    x = std::max(x, 4 * d);
    y = tl.y - h - 8 * d;
    below = false;
    // The bar goes above the box, then below it, and as a last resort over it. At scale 1 in a
    // view 600 high, a box from 30 to 580 gives 30 - 36 - 8 = -14 above and 588 + 36 = 624 below;
    // neither fits, so y becomes 4 and below is false again.
    if (y < 4 * d) {
        y = br.y + 8 * d;
        below = true;
        if (y + h > height - 4 * d) {
            y = std::max(tl.y - h - 8 * d, 4 * d);
            below = false;
        }
    }
    for (int i = 0; i < 5; ++i) {
        // Buttons follow each other every 30 units at a scale of 1, so the third starts at x + 4 +
        // 60.
        const float left = x + 4 * d + i * (28 * d + 2 * d), top = y + 4 * d;
        buttons[i] = {left, top, left + 28 * d, top + 28 * d};
    }
    return true;
}

int ImageEditCollage::hitActionBar(POINT client) {
    float x, y, w, h;
    D2D1_RECT_F buttons[5];
    bool below = false;
    if (!actionBarLayout(x, y, w, h, buttons, below)) return -1;
    // The layout is relative to the collage's own corner, so the client point is brought there
    // first. Button edges count as hits; the gaps and the padding give -1.
    const float px = float(client.x) - left, py = float(client.y) - top;
    for (int i = 0; i < 5; ++i)
        if (buttons[i].left <= px && px <= buttons[i].right && buttons[i].top <= py && py <= buttons[i].bottom)
            return i;
    return -1;
}

// ---- Actions --------------------------------------------------------------------------------------------------

void ImageEditCollage::runAction(int action) {
    // The range test relies on RotateRight being the first action value and BringToFront the last.
    if (!hasSelection() || action < CollageAction::RotateRight || action > CollageAction::BringToFront) return;
    // The undo step is taken after the checks and before the first change: a refused action leaves
    // none, and undoing restores the state before the whole action.
    pushUndo();
    const bool rotate = action == CollageAction::RotateRight || action == CollageAction::RotateLeft;
    // Means something only when rotate is true; for the other actions it is -1 and unused.
    const int direction = action == CollageAction::RotateRight ? 1 : -1;
    const bool horizontal = action == CollageAction::MirrorHorizontal;
    const int id = selectedGroupId();
    // The order of these branches sets the priority. Bringing to front works for any selection,
    // and an image being adjusted comes before its group, so that only the image turns and not the
    // group around it.
    if (action == CollageAction::BringToFront) {
        bringSelectionToFront();
    } else if (adjustingCellIndex() >= 0) {
        if (rotate) rotateAdjustedImage(direction);
        else mirrorImage(board.cells[selected], horizontal);
    } else if (isLayoutGroup(id)) {
        if (rotate) rotateLayoutGroup(id, direction);
        else mirrorLayoutGroup(id, horizontal);
    } else if (id >= 0) {
        turnSplitGroup(id, action);
    } else if (rotate) {
        rotateSelectedCells(direction);
    } else {
        mirrorSelectedCells(horizontal);
    }
    notifyChanged(true);
    redraw();
}

// With an image only its angle changes and the outline stays as it is; in an empty cell the
// outline itself turns.
void ImageEditCollage::rotateAdjustedImage(int direction) {
    if (!hasSelection()) return;
    CollageCell& cell = board.cells[selected];
    if (!cell.imagePath.empty()) {
        cell.rotation = normalizedDegrees(cell.rotation + 90.0f * direction);
        return;
    }
    const D2D1_POINT_2F c = centreOf(outlineBounds(cell));
    for (auto& p : cell.outline) p = quarterTurn(p, c, direction);
}

void ImageEditCollage::rotateSelectedCells(int direction) {
    for (int i : selectedCells()) {
        CollageCell& cell = board.cells[i];
        const SizedBox before = sizedBox(cell.outline);
        // Measured before the outline turns, because the image's scale and offset are fractions of
        // the cell's box and would give another size afterwards.
        const CollageImageBox image = imageBoxOf(cell);
        for (auto& p : cell.outline) p = quarterTurn(p, before.centre, direction);
        if (cell.imagePath.empty()) continue;
        cell.rotation = normalizedDegrees(cell.rotation + 90.0f * direction);
        if (cell.flipX != cell.flipY) std::swap(cell.flipX, cell.flipY);
        cell.fillCell = false;
        const SizedBox after = sizedBox(cell.outline);
        if (cell.zoom > 0) {
            // Chosen so that the image keeps its size: a 150 by 100 image at zoom 1 in a 200 by
            // 100 cell, which becomes 100 by 200, gets scales of 150 / 100 = 1.5 and 100 / 200 =
            // 0.5. A zoom of 0 would divide by zero, so it is left out.
            cell.scaleX = image.width / (after.width * cell.zoom);
            cell.scaleY = image.height / (after.height * cell.zoom);
        }
        // The offset is turned into a distance with the old width and back into a fraction with
        // the new one: 0.1 of 200 is 20, which is 0.2 of 100. The image centre thus keeps its
        // place on the board.
        cell.offsetX = (cell.offsetX * before.width + before.centre.x - after.centre.x) / after.width;
        cell.offsetY = (cell.offsetY * before.height + before.centre.y - after.centre.y) / after.height;
    }
}

void ImageEditCollage::mirrorSelectedCells(bool horizontal) {
    for (int i : selectedCells()) {
        CollageCell& cell = board.cells[i];
        // Each cell is mirrored about its own centre, so several selected cells keep their places.
        // With the centre at 50, a corner at x = 10 goes to 90.
        const D2D1_POINT_2F c = centreOf(outlineBounds(cell));
        for (auto& p : cell.outline) {
            if (horizontal) p.x = 2 * c.x - p.x;
            else p.y = 2 * c.y - p.y;
        }
        if (!cell.imagePath.empty()) mirrorImage(cell, horizontal);
    }
}

void ImageEditCollage::turnSplitGroup(int groupId, int action) {
    auto it = board.splitGroups.find(groupId);
    if (groupId < 0 || it == board.splitGroups.end()) return;
    CollageSplitGroup& group = it->second;
    // One centre serves the cells, the template cell, the cuts and the outline, so they still fit
    // together afterwards. It is computed once, before the outline it comes from is changed.
    const D2D1_POINT_2F c = centreOf(outlineBounds(group.outline));
    auto turn = [&](D2D1_POINT_2F p) -> D2D1_POINT_2F {
        switch (action) {
            case CollageAction::RotateRight:
                return quarterTurn(p, c, 1);
            case CollageAction::RotateLeft:
                return quarterTurn(p, c, -1);
            case CollageAction::MirrorHorizontal:
                return {2 * c.x - p.x, p.y};
            // The vertical mirror; runAction deals with BringToFront before it gets here.
            default:
                return {p.x, 2 * c.y - p.y};
        }
    };
    const bool rotate = action == CollageAction::RotateRight || action == CollageAction::RotateLeft;
    auto turnCell = [&](CollageCell& cell) {
        // The image box has to be read while the outline is still the old one.
        const CollageImageBox image = imageBoxOf(cell);
        for (auto& p : cell.outline) p = turn(p);
        if (cell.imagePath.empty()) return;
        // The image centre makes the same turn about the group's centre as the cell does, so the
        // image stays over the same part of its cell.
        const D2D1_POINT_2F imageCentre = turn({image.centerX, image.centerY});
        if (rotate) {
            cell.rotation = normalizedDegrees(cell.rotation + (action == CollageAction::RotateRight ? 90.0f : -90.0f));
            if (cell.flipX != cell.flipY) std::swap(cell.flipX, cell.flipY);
        } else {
            if (action == CollageAction::MirrorHorizontal) cell.flipX = !cell.flipX;
            else cell.flipY = !cell.flipY;
            // A mirror reverses the sense of a turn, so an angle of 30 becomes -30.
            cell.rotation = -cell.rotation;
        }
        const SizedBox after = sizedBox(cell.outline);
        // The image keeps its size in its own axes while its cell turns.
        if (rotate && cell.zoom > 0 && validBox(image)) {
            // A quarter turn swaps the sides of the cell's box, so the scales are worked out
            // again; a mirror leaves the sides alone and the scales with them.
            cell.fillCell = false;
            cell.scaleX = image.width / (after.width * cell.zoom);
            cell.scaleY = image.height / (after.height * cell.zoom);
        }
        // Back to a fraction of the cell: an image centre 30 to the right of the centre of a cell
        // 120 wide gives 0.25.
        cell.offsetX = (imageCentre.x - after.centre.x) / after.width;
        cell.offsetY = (imageCentre.y - after.centre.y) / after.height;
    };
    for (auto& cell : board.cells)
        if (cell.groupId == groupId) turnCell(cell);
    // The template cell is not among board.cells, so it has to be turned separately.
    turnCell(group.templateCell);
    for (auto& cut : group.cuts) {
        // Both ends are turned, so a vertical cut becomes a horizontal one under rotation and
        // keeps dividing the same cells.
        const D2D1_POINT_2F a = turn({cut.x1, cut.y1}), b = turn({cut.x2, cut.y2});
        cut = {a.x, a.y, b.x, b.y};
    }
    for (auto& p : group.outline) p = turn(p);
}

// Cells later in board.cells are the ones in front, so this moves the marked cells to the end.
// Groups move whole, even when only one of their cells is selected, and both halves keep their
// inner order.
void ImageEditCollage::bringSelectionToFront() {
    if (!hasSelection() || board.cells.empty()) return;
    std::vector<bool> marked(board.cells.size(), false);
    for (int i : selectedCells()) {
        marked[i] = true;
        const int id = board.cells[i].groupId;
        if (id < 0) continue;
        for (int j = 0; j < int(board.cells.size()); ++j)
            if (board.cells[j].groupId == id) marked[j] = true;
    }
    const auto count = std::count(marked.begin(), marked.end(), true);
    // With nothing or everything marked, the order would come out the same.
    if (count == 0 || count == int(board.cells.size())) return;
    std::vector<int> order;
    // The first pass takes the unmarked cells, the second the marked ones. Of five cells with 1
    // and 3 marked, the order is 0, 2, 4, 1, 3, and newIndex becomes 0, 3, 1, 4, 2.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < int(board.cells.size()); ++i)
            if (marked[i] == (pass == 1)) order.push_back(i);
    std::vector<int> newIndex(board.cells.size(), -1);
    std::vector<CollageCell> reordered;
    for (int i : order) {
        newIndex[i] = int(reordered.size());
        reordered.push_back(std::move(board.cells[i]));
    }
    board.cells = std::move(reordered);
    // Whatever refers to a cell by index must follow the move: the primary selection, the extra
    // ones and the layout group members. Split groups find their cells by groupId and need
    // nothing. An index out of range, such as -1, stays as it is.
    auto remap = [&](int& index) {
        if (index >= 0 && index < int(newIndex.size())) index = newIndex[index];
    };
    remap(selected);
    for (int& i : extraSelected) remap(i);
    for (auto& [id, group] : board.layoutGroups)
        for (int& m : group.members) remap(m);
}

// ---- Frame resize ---------------------------------------------------------------------------------------------

void ImageEditCollage::dragFrameHandle(int handle, D2D1_POINT_2F p, bool shift) {
    // Handles run clockwise from the top left corner: 0, 2, 4 and 6 are corners, 1 top, 3 right, 5
    // bottom, 7 left. The undo step and the redraw are left to the caller.
    if (!hasSelection() || handle < 0 || handle > 7) return;
    const int id = selectedGroupId();
    const bool layout = isLayoutGroup(id);
    const bool split = !layout && id >= 0 && board.splitGroups.count(id) > 0;
    bool hasImage = !board.cells[selected].imagePath.empty();
    // A split group counts as having an image as soon as one of its cells has one, not just the
    // selected cell.
    if (split) {
        hasImage = false;
        for (const auto& cell : board.cells)
            if (cell.groupId == id && !cell.imagePath.empty()) hasImage = true;
    }
    const D2D1_RECT_F box = layout ? layoutGroupBounds(id)
                            : split ? outlineBounds(board.splitGroups.at(id).outline)
                                    : outlineBounds(board.cells[selected]);
    const bool left = handle == 0 || handle == 6 || handle == 7, right = handle >= 2 && handle <= 4;
    const bool topEdge = handle <= 2, bottom = handle >= 4 && handle <= 6;
    float l = box.left, t = box.top, r = box.right, b = box.bottom;
    // The dragged edge stops 8 short of the opposite one, so the box can neither collapse nor turn
    // over: with a right edge at 200, a left edge dragged to 250 ends at 192.
    if (left) l = std::min(box.right - 8, p.x);
    if (right) r = std::max(l + 8, p.x);
    if (topEdge) t = std::min(box.bottom - 8, p.y);
    if (bottom) b = std::max(t + 8, p.y);

    // Units with an image hold their aspect unless Shift is held; layout groups and empty units only with Shift.
    const bool holdAspect = shift != (!layout && hasImage);
    if (holdAspect) {
        // The lower limits keep the aspect finite and above zero even for a flat box.
        const float w0 = box.right - box.left, h0 = std::max(box.bottom - box.top, 1.0f);
        const float a = std::max(w0, 0.01f) / h0;
        // The smallest sides that keep the aspect and are both at least 8.
        const float minW = std::max(8.0f, 8 * a), minH = std::max(8.0f, 8 / a);
        if (handle % 2 == 0) {
            // A corner: the larger of the two scales, the opposite corner staying where it is.
            float nw = std::max(r - l, minW), nh = std::max(b - t, minH);
            // For that aspect of 2, a drag to 300 by 120 gives 2.5, so the width leads and the
            // height becomes 150. With the height leading, 220 by 150 would become 300 by 150.
            if (a < nw / std::max(nh, 1.0f)) nh = nw / a;
            else nw = nh * a;
            if (left) l = r - nw;
            else r = l + nw;
            if (topEdge) t = b - nh;
            else b = t + nh;
        } else if (handle == 3 || handle == 7) {
            // On a side handle the width leads and the height follows, growing evenly about the
            // middle: 200 by 100 pulled to a width of 300 gets a height of 150, 25 more at the top
            // and at the bottom.
            float nw = r - l;
            if (nw < minW) {
                nw = minW;
                if (left) l = r - nw;
                else r = l + nw;
            }
            const float cy = (box.top + box.bottom) / 2, nh = nw / a;
            t = cy - nh / 2;
            b = cy + nh / 2;
        } else {
            // The same for the top and bottom handles, with the height leading and the width
            // spread about the middle.
            float nh = b - t;
            if (nh < minH) {
                nh = minH;
                if (topEdge) t = b - nh;
                else b = t + nh;
            }
            const float cx = (box.left + box.right) / 2, nw = nh * a;
            l = cx - nw / 2;
            r = cx + nw / 2;
        }
    }

    const float ow = box.right - box.left, oh = box.bottom - box.top;
    // A side of almost no length cannot be scaled, so it keeps a factor of 1 and its points are
    // only shifted.
    const float sx = ow <= 0.01f ? 1.0f : (r - l) / ow, sy = oh <= 0.01f ? 1.0f : (b - t) / oh;
    // Takes the old box onto the new one: box.left goes to l and box.right to r. The box is a
    // copy, so the mapping stays the same while the outlines it came from are being changed.
    auto map = [&](D2D1_POINT_2F q) { return D2D1_POINT_2F{(q.x - box.left) * sx + l, (q.y - box.top) * sy + t}; };
    auto mapCell = [&](CollageCell& cell) {
        for (auto& q : cell.outline) q = map(q);
    };

    if (layout) {
        CollageLayoutGroup& group = board.layoutGroups[id];
        // The image boxes are collected before the cells are mapped, since they depend on the
        // outlines; afterwards each is passed back with the cell's unchanged zoom.
        std::vector<std::pair<int, CollageImageBox>> images;
        for (int m : group.members)
            if (isValidCell(m) && !board.cells[m].imagePath.empty() && validBox(imageBoxOf(board.cells[m])))
                images.push_back({m, imageBoxOf(board.cells[m])});
        for (int m : group.members)
            if (isValidCell(m)) mapCell(board.cells[m]);
        // The bounds are stored on their own, apart from the members, so they must be set along
        // with them.
        group.bounds = {l, t, r, b};
        for (const auto& [m, image] : images)
            if (board.cells[m].zoom > 0) keepImageBox(board.cells[m], image, board.cells[m].zoom);
        return;
    }
    if (!split) {
        CollageCell& cell = board.cells[selected];
        const CollageImageBox image = imageBoxOf(cell);
        mapCell(cell);
        if (cell.imagePath.empty()) return;
        // Scale and offset are fractions of the cell, so with the aspect held the image grows with
        // it and nothing needs recomputing. Only an image without usable scales is fitted anew.
        if (holdAspect) {
            if (cell.scaleX <= 0 || cell.scaleY <= 0) coverImage(cell);
            return;
        }
        if (!validBox(image)) return;
        // The image covers the new box with its own aspect, centred, without stretching.
        const float ratio = image.width / std::max(image.height, 0.01f);
        const SizedBox now = sizedBox(cell.outline);
        // The side that would leave a gap is the one that leads. An image of ratio 1.5 in a 200 by
        // 200 cell gets 300 by 200, thus scales of 1.5 and 1; in a cell of 400 by 200 it gets 400
        // by about 267.
        const float iw = now.width / now.height > ratio ? now.width : now.height * ratio;
        const float ih = now.width / now.height > ratio ? now.width / ratio : now.height;
        cell.fillCell = false;
        cell.zoom = 1;
        cell.offsetX = cell.offsetY = 0;
        cell.scaleX = iw / now.width;
        cell.scaleY = ih / now.height;
        return;
    }
    CollageSplitGroup& group = board.splitGroups[id];
    std::vector<std::pair<int, CollageImageBox>> images;
    const std::vector<int> chosen = selectedCells();
    // With the aspect held the images simply scale with their cells, so their boxes are recorded
    // only for a free resize, and before any outline is mapped.
    if (!holdAspect)
        for (int i : chosen)
            if (board.cells[i].groupId == id && !board.cells[i].imagePath.empty() &&
                validBox(imageBoxOf(board.cells[i])))
                images.push_back({i, imageBoxOf(board.cells[i])});
    for (auto& q : group.outline) q = map(q);
    // The cuts are stored in board coordinates like the outlines, so they go through the same
    // mapping to stay on the borders between cells.
    for (auto& cut : group.cuts) {
        const D2D1_POINT_2F a = map({cut.x1, cut.y1}), e = map({cut.x2, cut.y2});
        cut = {a.x, a.y, e.x, e.y};
    }
    // The selection may also hold cells from outside this group; those are not touched.
    for (int i : chosen)
        if (board.cells[i].groupId == id) mapCell(board.cells[i]);
    for (const auto& [i, image] : images)
        if (board.cells[i].zoom > 0) keepImageBox(board.cells[i], image, board.cells[i].zoom);
}
