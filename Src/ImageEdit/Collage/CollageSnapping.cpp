// Snapping of cell edges to their neighbours, to the board's inner edges and to drag guides.
#include <algorithm>
#include <cmath>

#include "ImageEdit/Collage/CollageGeometry.h"
#include "ImageEdit/ImageEditCollage.h"

namespace {

// The low and high edge of a rectangle on one axis.
std::pair<float, float> edgesOf(const D2D1_RECT_F& r, bool horizontal) {
    return horizontal ? std::pair{r.left, r.right} : std::pair{r.top, r.bottom};
}

}  // namespace

float ImageEditCollage::snapCoordinate(float value, bool horizontal, int excludeIndex, float tolerance,
                                       bool& found) const {
    // found is cleared first and set only when a candidate wins, so a caller can tell "already on
    // a candidate" (found, value unchanged) from "nothing near".
    found = false;
    float result = value, best = tolerance;
    auto tryCandidate = [&](float candidate) {
        const float dist = std::fabs(candidate - value);
        // The strict comparison leaves out a candidate exactly tolerance away, and of two equally
        // near candidates the one tried first wins.
        if (dist < best) {
            best = dist;
            result = candidate;
            found = true;
        }
    };
    for (int i = 0; i < int(board.cells.size()); ++i) {
        if (i == excludeIndex) continue;
        auto [nearEdge, farEdge] = edgesOf(outlineBounds(board.cells[i]), horizontal);
        // Snaps either a gap away from the other cell or flush with its edge. A cell from 100 to
        // 200 with a gap of 10 offers 90, 210, 100 and 200.
        for (float candidate : {nearEdge - board.gap, farEdge + board.gap, nearEdge, farEdge}) tryCandidate(candidate);
    }
    auto [low, high] = edgesOf(contentBounds(), horizontal);
    tryCandidate(low + board.border);
    tryCandidate(high - board.border);
    return result;
}

void ImageEditCollage::snapCellToNeighbours(int index) {
    if (!isValidCell(index)) return;
    // The reach is 16 units on screen, converted to board units: at a view scale of 2 it is 8. The
    // floor of 0.01 keeps the division finite.
    const float t = 16 / std::max(viewScale(), 0.01f);
    const D2D1_RECT_F r = outlineBounds(board.cells[index]);
    // The smaller correction of the two edges that found a candidate (the low edge on a tie), within t.
    auto correction = [&](bool horizontal) {
        auto [low, high] = edgesOf(r, horizontal);
        bool foundLow = false, foundHigh = false;
        // The coordinate becomes a shift: a low edge at 97 that snaps to 100 gives +3.
        const float dl = snapCoordinate(low, horizontal, index, t, foundLow) - low;
        const float dh = snapCoordinate(high, horizontal, index, t, foundHigh) - high;
        float delta = 0;
        if (foundLow && (!foundHigh || std::fabs(dl) <= std::fabs(dh))) delta = dl;
        else if (foundHigh) delta = dh;
        return std::fabs(delta) <= t ? delta : 0.0f;
    };
    // Both shifts are measured from the same rectangle r before anything moves, and the cell is
    // then translated once, so snapping never changes its size.
    const float dx = correction(true), dy = correction(false);
    if (std::fabs(dx) > 0.01f || std::fabs(dy) > 0.01f) translateOutline(board.cells[index], dx, dy);
}

std::vector<float> ImageEditCollage::guideCoordinates(bool horizontal, const std::vector<int>& exclude) const {
    auto [low, high] = edgesOf(contentBounds(), horizontal);
    // The result is neither sorted nor freed of duplicates. Unlike snapCoordinate, it holds just
    // the positions a gap away from a cell, not the cell's own edges.
    std::vector<float> out{low + board.border, high - board.border};
    for (int i = 0; i < int(board.cells.size()); ++i) {
        if (std::find(exclude.begin(), exclude.end(), i) != exclude.end()) continue;
        auto [nearEdge, farEdge] = edgesOf(outlineBounds(board.cells[i]), horizontal);
        out.push_back(nearEdge - board.gap);
        out.push_back(farEdge + board.gap);
    }
    return out;
}
