// Layout groups: their cells from bounds, kind, counts, ratio and fractions; fitting a group to the current
// template; dividers and their drag; turning and mirroring a group; removing a cell with its indices.
#include <algorithm>
#include <cmath>

#include "ImageEdit/Collage/CollageGeometry.h"
#include "ImageEdit/ImageEditCollage.h"

// Works out the cell rectangles first, as a flat list in member order, and then hands rectangle i
// to member i. The methods that change a group's counts, fractions, ratio or member order end
// here, because those values reach the cells' outlines only through this step.
void ImageEditCollage::relayoutGroup(int groupId) {
    if (!isLayoutGroup(groupId)) return;
    const CollageLayoutGroup& group = board.layoutGroups.at(groupId);
    const float x0 = group.bounds.left, y0 = group.bounds.top, x1 = group.bounds.right, y1 = group.bounds.bottom;
    const float w = x1 - x0, h = y1 - y0, g = board.gap;
    std::vector<D2D1_RECT_F> rects;
    // With bounds under 4 units in either direction the list stays empty, so the last loop runs
    // zero times and the cells keep their previous outlines.
    if (w >= 4 && h >= 4) {
        if (group.kind == CollageLayoutKind::Grid) {
            // A grid without a row or a column becomes one rectangle over the whole bounds, which
            // goes to the first member.
            if (group.firstCount < 1 || group.secondCount < 1) {
                rects.push_back(group.bounds);
            } else {
                // The gaps between rows come off the height before the fractions are applied. With
                // a height of 320, three rows and a gap of 10, 300 units are shared out: fractions
                // 0.5, 0.25 and 0.25 give rows of 150, 75 and 75 starting at 0, 160 and 245.
                const float hr = h - (group.firstCount - 1) * g;
                if (hr >= 4) {
                    float y = y0;
                    // Limited by the number of stored fractions as well, so the index below stays
                    // in range even when the count and the vector disagree.
                    const int rows = std::min(group.firstCount, int(group.secondaryFractions.size()));
                    for (int i = 0; i < rows; ++i) {
                        const float thickness = hr * group.secondaryFractions[i];
                        layoutRowRun(group.primaryFractions, x0, y, thickness, w, rects);
                        y += thickness + g;
                    }
                }
            }
        } else {
            const bool topBottom = group.kind == CollageLayoutKind::TopBottom;
            const bool hasFirst = group.firstCount >= 1, hasSecond = group.secondCount >= 1;
            // From here on, length is measured in the direction in which the two parts follow each
            // other, and across is the extent at right angles to it. One set of formulas thereby
            // serves both kinds.
            const float length = topBottom ? h : w, across = topBottom ? w : h;
            const float start = topBottom ? y0 : x0, side = topBottom ? x0 : y0;
            auto run = [&](const std::vector<float>& fractions, float from, float extent) {
                if (topBottom) layoutRowRun(fractions, side, from, extent, across, rects);
                else layoutColumnRun(fractions, side, from, extent, across, rects);
            };
            if (!hasFirst && !hasSecond) {
                rects.push_back(group.bounds);
            } else if (!hasSecond) {
                // A part that stands alone gets the full length; neither the ratio nor a gap is
                // applied.
                run(group.primaryFractions, start, length);
            } else if (!hasFirst) {
                run(group.secondaryFractions, start, length);
            } else {
                // The ratio divides what is left after the gap between the parts. A length of 410
                // with a gap of 10 and a ratio of 0.25 gives a first part of 100, and the second
                // starts at 110 and is 300 long. groupDividers uses the same formula and has to
                // stay in step with it.
                const float firstExtent = (length - g) * group.ratio;
                run(group.primaryFractions, start, firstExtent);
                run(group.secondaryFractions, start + firstExtent + g, length - firstExtent - g);
            }
        }
    }
    // Images keep their place on the board while their cells change.
    std::vector<std::pair<bool, CollageImageBox>> images;
    // The boxes are read before any outline is overwritten. Members without an image or with an
    // invalid index get an entry too, so that images[i] goes on matching members[i].
    for (int m : group.members) {
        const bool keep = isValidCell(m) && !board.cells[m].imagePath.empty();
        images.push_back({keep, keep ? imageBoxOf(board.cells[m]) : CollageImageBox{}});
    }
    // Stops at the shorter list: surplus members keep their old outline, and surplus rectangles
    // are dropped.
    for (size_t i = 0; i < group.members.size() && i < rects.size(); ++i) {
        const int m = group.members[i];
        if (!isValidCell(m)) continue;
        CollageCell& cell = board.cells[m];
        // A zoom of zero or less counts as 1 when the image box is restored.
        const float z = cell.zoom > 0 ? cell.zoom : 1.0f;
        cell.groupId = groupId;
        cell.outline = rectOutline(rects[i].left, rects[i].top, rects[i].right, rects[i].bottom);
        if (images[i].first && !cell.imagePath.empty()) keepImageBox(cell, images[i].second, z);
    }
}

// Erasing shifts the cells behind index down by one, so the indices stored in groups and in the
// selection are shifted too. A member equal to index is not taken out of its group; that is the
// caller's part. Removing cell 3 turns the members {2, 3, 5} into {2, 3, 4}, where 3 now means the
// former cell 4.
void ImageEditCollage::removeCellAt(int index) {
    if (!isValidCell(index)) return;
    board.cells.erase(board.cells.begin() + index);
    for (auto& [id, group] : board.layoutGroups)
        for (int& m : group.members)
            if (m > index) --m;
    if (selected == index) selected = -1;
    else if (selected > index) --selected;
    std::vector<int> kept;
    // Unlike the group members, the removed index itself is dropped here, and the higher ones move
    // down.
    for (int i : extraSelected)
        if (i != index) kept.push_back(i > index ? i - 1 : i);
    extraSelected = kept;
}

// Applies the board's current template to an existing group. The work is done on a copy of the
// group, which is stored back once its members, counts and fractions are complete; the undo step
// is taken before the first change.
void ImageEditCollage::regroupLayout(int groupId) {
    if (!isLayoutGroup(groupId)) return;
    pushUndo();
    CollageLayoutGroup copy = board.layoutGroups.at(groupId);
    const int kind = std::clamp(board.layoutKind, 0, 2);
    const int first = std::clamp(board.firstCount, 1, 6), second = std::clamp(board.secondCount, 1, 6);
    // A grid needs rows times columns and the other kinds need the sum: 2 and 3 give 6 cells or 5.
    // As both counts are at least 1, a target of 1 comes up for a 1 by 1 grid alone, and that case
    // dissolves the group below.
    const size_t target = size_t(kind == CollageLayoutKind::Grid ? first * second : first + second);
    if (target > 1) {
        // Surplus cells go from the end of the member list. removeCellAt renumbers the groups
        // stored on the board but not this copy, so the copy's remaining indices are shifted by
        // hand; the last member need not have the highest cell index.
        while (copy.members.size() > target) {
            const int removed = copy.members.back();
            copy.members.pop_back();
            removeCellAt(removed);
            for (int& m : copy.members)
                if (m > removed) --m;
        }
        while (copy.members.size() < target) {
            CollageCell cell;
            // The full bounds serve as a starting outline until relayoutGroup assigns the member
            // its own rectangle.
            cell.outline = rectOutline(copy.bounds.left, copy.bounds.top, copy.bounds.right, copy.bounds.bottom);
            cell.groupId = groupId;
            board.cells.push_back(cell);
            copy.members.push_back(int(board.cells.size()) - 1);
        }
        copy.kind = kind;
        copy.firstCount = first;
        copy.secondCount = second;
        initLayoutFractions(copy);
        // The copy has to be stored before the next call, since relayoutGroup reads the group from
        // the board.
        board.layoutGroups[groupId] = copy;
        relayoutGroup(groupId);
        selected = copy.members.empty() ? -1 : copy.members.front();
        // The first member is the main selection and the rest are the extra ones. With one member
        // or none the range is empty, which clears the list.
        extraSelected.assign(copy.members.size() > 1 ? copy.members.begin() + 1 : copy.members.end(),
                             copy.members.end());
    } else {
        // A single cell needs no group: the group entry goes, and its first member stays on as a
        // free cell that fills the former bounds. The bounds are taken from the copy because the
        // entry is erased next.
        const D2D1_RECT_F bounds = copy.bounds;
        board.layoutGroups.erase(groupId);
        int keep = copy.members.empty() ? -1 : copy.members.front();
        for (size_t i = copy.members.size(); i-- > 1;) {
            const int removed = copy.members[i];
            removeCellAt(removed);
            if (removed < keep) --keep;
        }
        if (isValidCell(keep)) {
            CollageCell& cell = board.cells[keep];
            cell.groupId = -1;
            cell.outline = rectOutline(bounds.left, bounds.top, bounds.right, bounds.bottom);
            // The image is fitted anew with coverImage here, whereas relayoutGroup restores its
            // earlier box.
            if (!cell.imagePath.empty()) coverImage(cell);
        }
        selected = isValidCell(keep) ? keep : -1;
        extraSelected.clear();
    }
    notifyChanged(true);
    redraw();
}

// The order of the result matters: hitDivider returns a position in this list, dragDivider looks
// it up again in a list built from the group as it was when the drag began, and drawGroupFrame
// uses it for the highlight.
std::vector<CollageDivider> ImageEditCollage::groupDividers(const CollageLayoutGroup& group) const {
    std::vector<CollageDivider> out;
    const float x0 = group.bounds.left, y0 = group.bounds.top, x1 = group.bounds.right, y1 = group.bounds.bottom;
    const float w = x1 - x0, h = y1 - y0, g = board.gap;
    if (w < 4 || h < 4) return out;
    // The dividers of one run: vertical ones (across a row run) reach from..to across the run.
    auto run = [&](const std::vector<float>& f, float start, float length, bool vertical, int part, float from,
                   float to) {
        const size_t n = f.size();
        if (n < 2) return;
        // The same sharing as in relayoutGroup, with the position set to the middle of the gap.
        // For a length of 320, a gap of 10 and fractions 0.5, 0.25 and 0.25, usable is 300 and the
        // dividers lie at 155 and 240. The stored index i names the fraction after the divider,
        // and i - 1 the one before it.
        const float usable = length - (n - 1) * g;
        if (usable < 4) return;
        float sum = 0;
        for (size_t i = 1; i < n; ++i) {
            sum += f[i - 1];
            out.push_back({vertical, part, int(i), start + usable * sum + (i - 1) * g + g / 2, from, to});
        }
    };
    if (group.kind == CollageLayoutKind::Grid) {
        // In a grid, part 0 stands for the column shares in primaryFractions and part 1 for the
        // row shares in secondaryFractions. These dividers span the whole bounds.
        run(group.primaryFractions, x0, w, true, 0, y0, y1);
        run(group.secondaryFractions, y0, h, false, 1, x0, x1);
        return out;
    }
    const bool topBottom = group.kind == CollageLayoutKind::TopBottom;
    const bool hasFirst = group.firstCount >= 1, hasSecond = group.secondCount >= 1;
    const float length = topBottom ? h : w, across = topBottom ? w : h;
    const float start = topBottom ? y0 : x0, end = topBottom ? y1 : x1;
    const float side = topBottom ? x0 : y0, sideEnd = topBottom ? x1 : y1;
    // Dividers inside a part cross the part's extent along the template (from..to).
    auto partRun = [&](const std::vector<float>& f, int part, float from, float to) {
        run(f, side, across, topBottom, part, from, to);
    };
    if (hasFirst && hasSecond) {
        const float firstExtent = (length - g) * group.ratio;
        // Part -1 marks the divider between the two parts, which dragDivider turns into a change
        // of ratio instead of fractions. For a length of 410, a gap of 10 and a ratio of 0.25 it
        // lies at 105.
        out.push_back({!topBottom, -1, -1, start + firstExtent + g / 2, side, sideEnd});
        partRun(group.primaryFractions, 0, start, start + firstExtent);
        partRun(group.secondaryFractions, 1, start + firstExtent + g, end);
    } else if (hasFirst) {
        partRun(group.primaryFractions, 0, start, end);
    } else if (hasSecond) {
        partRun(group.secondaryFractions, 1, start, end);
    }
    return out;
}

// Tests the dividers of the selected cell's layout group and no others. The first match in list
// order wins, and both output values stay untouched when nothing is hit.
bool ImageEditCollage::hitDivider(POINT client, int& groupId, int& index) {
    const int id = layoutGroupOfCell(selected);
    if (id < 0) return false;
    const D2D1_POINT_2F p = clientToDoc(client);
    // The tolerance is 6 units on screen, converted to document units: 3 at a view scale of 2. The
    // lower limit of 0.01 keeps the division away from zero.
    const float t = 6 / std::max(viewScale(), 0.01f);
    const auto dividers = groupDividers(board.layoutGroups.at(id));
    for (size_t i = 0; i < dividers.size(); ++i) {
        const auto& d = dividers[i];
        const float acrossLine = d.vertical ? p.x : p.y, alongLine = d.vertical ? p.y : p.x;
        if (std::fabs(acrossLine - d.position) <= t && d.from - t <= alongLine && alongLine <= d.to + t) {
            groupId = id;
            index = int(i);
            return true;
        }
    }
    return false;
}

// dx and dy are the whole movement since the drag began, in document units. They are applied to
// the saved start group, so rounding and clamping do not add up from one pointer move to the next.
void ImageEditCollage::dragDivider(float dx, float dy) {
    if (!isLayoutGroup(gesture.dividerGroup)) return;
    const CollageLayoutGroup& start = gesture.dividerStartGroup;
    const auto dividers = groupDividers(start);
    if (gesture.dividerIndex < 0 || gesture.dividerIndex >= int(dividers.size())) return;
    const CollageDivider& d = dividers[gesture.dividerIndex];
    CollageLayoutGroup& group = board.layoutGroups[gesture.dividerGroup];
    const float u = d.vertical ? dx : dy;
    float w = d.vertical ? start.bounds.right - start.bounds.left : start.bounds.bottom - start.bounds.top;
    if (d.part < 0) {
        w -= board.gap;
        // Movement becomes a share of the length without the gap: 40 units on a length of 410 with
        // a gap of 10 add 0.1 to the ratio. Neither part can fall below a tenth.
        if (w > 1) group.ratio = std::clamp(start.ratio + u / w, 0.1f, 0.9f);
    } else {
        const std::vector<float>& f = d.part == 0 ? start.primaryFractions : start.secondaryFractions;
        const int k = d.index;
        if (k >= 1 && int(f.size()) > k) {
            w -= (f.size() - 1) * board.gap;
            if (w > 1) {
                // A piece is meant to keep 24 units, expressed as a share of the usable length and
                // capped at one half. With w at 300, m is 0.08; for neighbours of 0.5 and 0.25, a
                // drag of 90 units would give 0.8 and is held at 0.67, which leaves 0.08 for the
                // other.
                const float m = std::min(24 / w, 0.5f);
                const float total = f[k - 1] + f[k];
                const float x = f[k - 1] + u / w;
                const float value = x > total - m ? total - m : x < m ? m : x;
                std::vector<float> next = f;
                next[k - 1] = value;
                // The two neighbours keep their common sum, so the other pieces of the run neither
                // move nor change size.
                next[k] = total - value;
                (d.part == 0 ? group.primaryFractions : group.secondaryFractions) = next;
            }
        }
    }
    relayoutGroup(gesture.dividerGroup);
}

void ImageEditCollage::rotateLayoutGroup(int groupId, int direction) {
    if (!isLayoutGroup(groupId)) return;
    CollageLayoutGroup& group = board.layoutGroups[groupId];
    for (int m : group.members) {
        if (!isValidCell(m) || board.cells[m].imagePath.empty()) continue;
        // fmod keeps the sign of its input, so a negative result is lifted by a full turn: 0
        // turned by -90 is stored as 270.
        float r = std::fmod(board.cells[m].rotation + 90.0f * direction, 360.0f);
        board.cells[m].rotation = r < 0 ? r + 360 : r;
    }
    const D2D1_RECT_F b = group.bounds;
    const float cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
    // The half extents change places around a fixed centre. Bounds of 400 by 200 at the origin
    // become 200 by 400, from (100, -100) to (300, 300).
    const float hw = (b.bottom - b.top) / 2, hh = (b.right - b.left) / 2;
    group.bounds = {cx - hw, cy - hh, cx + hw, cy + hh};
    // Counts and fractions are swapped together, since each vector has to go on matching its
    // count. In a grid the former column shares now serve as row shares, so 2 rows by 3 columns
    // become 3 by 2.
    std::swap(group.firstCount, group.secondCount);
    std::swap(group.primaryFractions, group.secondaryFractions);
    if (group.kind != CollageLayoutKind::Grid) {
        group.kind = group.kind == CollageLayoutKind::TopBottom ? CollageLayoutKind::LeftRight
                                                                 : CollageLayoutKind::TopBottom;
        // The former first part is now the second, so its share has to be counted from the other
        // end: 0.3 becomes 0.7.
        group.ratio = 1 - group.ratio;
    }
    relayoutGroup(groupId);
}

// Mirrors the images, then the fractions and the member order, so that a cell's place in the list
// follows the mirrored template. The outlines are derived from these by the closing relayoutGroup.
void ImageEditCollage::mirrorLayoutGroup(int groupId, bool horizontal) {
    if (!isLayoutGroup(groupId)) return;
    CollageLayoutGroup& group = board.layoutGroups[groupId];
    for (int m : group.members) {
        if (!isValidCell(m) || board.cells[m].imagePath.empty()) continue;
        mirrorImage(board.cells[m], horizontal);
    }
    auto& members = group.members;
    if (group.kind == CollageLayoutKind::Grid) {
        const int rows = group.firstCount, cols = group.secondCount;
        // Besides skipping an empty template, this keeps cols from being zero, which would make
        // the row loop endless and the division below invalid.
        if (rows >= 1 && cols >= 1) {
            if (horizontal) {
                std::reverse(group.primaryFractions.begin(), group.primaryFractions.end());
                // Members are stored row by row, so a left-right flip reverses each row on its
                // own. The end is limited for an incomplete last row: {0, 1, 2, 3, 4} with 3
                // columns becomes {2, 1, 0, 4, 3}.
                for (size_t start = 0; start < members.size(); start += size_t(cols))
                    std::reverse(members.begin() + start, members.begin() + std::min(start + cols, members.size()));
            } else {
                std::reverse(group.secondaryFractions.begin(), group.secondaryFractions.end());
                std::vector<int> flipped;
                // Whole rows change order, while the members of an incomplete row stay at the end:
                // {0, 1, 2, 3, 4} with 2 columns becomes {2, 3, 0, 1, 4}.
                const int fullRows = std::min(rows, int(members.size()) / cols);
                for (int r = fullRows - 1; r >= 0; --r)
                    flipped.insert(flipped.end(), members.begin() + r * cols, members.begin() + (r + 1) * cols);
                flipped.insert(flipped.end(), members.begin() + fullRows * cols, members.end());
                members = flipped;
            }
        }
    } else {
        // True when the flip runs along the cells inside the parts, as a horizontal flip of top
        // and bottom rows does. Each part is then reversed in itself; otherwise the two parts
        // change places.
        const bool acrossRuns = (group.kind == CollageLayoutKind::TopBottom) == horizontal;
        if (acrossRuns) {
            std::reverse(group.primaryFractions.begin(), group.primaryFractions.end());
            std::reverse(group.secondaryFractions.begin(), group.secondaryFractions.end());
            // The first part's members come first in the list, so this is the border between the
            // parts. With a first count of 2, {0, 1, 2, 3, 4} becomes {1, 0, 4, 3, 2}.
            const size_t split = std::min(size_t(std::max(group.firstCount, 0)), members.size());
            std::reverse(members.begin(), members.begin() + split);
            std::reverse(members.begin() + split, members.end());
        } else {
            // Remembered before the swap, because the rotation below needs the length of the
            // former first part. With 2 it turns {0, 1, 2, 3, 4} into {2, 3, 4, 0, 1}.
            const int oldFirst = group.firstCount;
            std::swap(group.firstCount, group.secondCount);
            std::swap(group.primaryFractions, group.secondaryFractions);
            group.ratio = 1 - group.ratio;
            if (group.firstCount > 0 && group.secondCount > 0) {
                const size_t split = std::min(size_t(oldFirst), members.size());
                std::rotate(members.begin(), members.begin() + split, members.end());
            }
        }
    }
    relayoutGroup(groupId);
}
