// Which cell lies under a point, where a cell's image is drawn, and the handles of the adjusted image and of the
// selection frame.
#include <algorithm>
#include <cmath>

#include "ImageEdit/Collage/CollageGeometry.h"
#include "ImageEdit/ImageEditCollage.h"

namespace {

constexpr float kPi = 3.14159265358979f;

}  // namespace

// Searches from the end, so the cell with the highest index wins where cells overlap.
int ImageEditCollage::cellAt(D2D1_POINT_2F p) const {
    for (int i = int(board.cells.size()) - 1; i >= 0; --i)
        if (outlineContains(board.cells[i], p)) return i;
    return -1;
}

// Uses the same box arithmetic as imageBoxOf and adds the rotation in radians. The result stays
// invalid when the cell has no image, its size cannot be read, or it would be drawn no more than
// one unit wide or high.
CollageImagePlacement ImageEditCollage::imagePlacement(const CollageCell& cell) {
    CollageImagePlacement out;
    if (cell.imagePath.empty() || !imagePixelSize(cell.imagePath, out.imageWidth, out.imageHeight)) return out;
    const D2D1_RECT_F r = outlineBounds(cell);
    const float bw = std::max(r.right - r.left, 1.0f), bh = std::max(r.bottom - r.top, 1.0f);
    const float sx = cell.fillCell || cell.scaleX <= 0 ? 1.0f : cell.scaleX;
    const float sy = cell.fillCell || cell.scaleY <= 0 ? 1.0f : cell.scaleY;
    out.centerX = (r.left + r.right) / 2 + bw * cell.offsetX;
    out.centerY = (r.top + r.bottom) / 2 + bh * cell.offsetY;
    out.drawWidth = bw * sx * cell.zoom;
    out.drawHeight = bh * sy * cell.zoom;
    out.angle = cell.rotation * kPi / 180;
    out.valid = out.drawWidth > 1 && out.drawHeight > 1;
    return out;
}

// Returns 2 on a corner handle, 3 on an edge, 1 elsewhere inside the image, 4 just outside near a
// corner, and 0 otherwise. Handles count clockwise from 0 at the top left, so corners are even and
// edges odd. corner is set only for results 2 and 4.
int ImageEditCollage::hitCellHandles(POINT client, int& handle, int& corner) {
    handle = corner = -1;
    if (!hasSelection()) return 0;
    const CollageImagePlacement pl = imagePlacement(board.cells[selected]);
    if (!pl.valid) return 0;
    const float c = std::cos(pl.angle), s = std::sin(pl.angle);
    const float w = pl.drawWidth, h = pl.drawHeight;
    const D2D1_POINT_2F local[4] = {{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}};
    D2D1_POINT_2F corners[4];
    for (int i = 0; i < 4; ++i)
        corners[i] = docToView({pl.centerX + local[i].x * c - local[i].y * s,
                                pl.centerY + local[i].x * s + local[i].y * c});
    const float d = dpiScale();
    const D2D1_POINT_2F p{float(client.x) - left, float(client.y) - top};
    // Half of a 6 pixel handle at the display scale plus 3 pixels of slack: 6 at scale 1, 9 at
    // scale 2. It is in view pixels, so the target keeps its size when the board is zoomed.
    const float f = d * 6 * 0.5f + 3;
    for (int i = 0; i < 4; ++i) {
        if (std::fabs(p.x - corners[i].x) <= f && std::fabs(p.y - corners[i].y) <= f) {
            handle = i * 2;
            corner = i;
            return 2;
        }
    }
    const D2D1_POINT_2F doc = clientToDoc(client);
    // Turns the pointer back by the image's angle, so the rotated box can be tested as an upright
    // one centred on 0.
    const float u = (doc.y - pl.centerY) * s + (doc.x - pl.centerX) * c;
    const float v = (doc.y - pl.centerY) * c - (doc.x - pl.centerX) * s;
    if (std::fabs(u) <= w / 2 && std::fabs(v) <= h / 2) {
        // The same reach in document units: 6 pixels at view scale 0.5 are 12 units.
        const float fd = f / std::max(viewScale(), 0.01f);
        if (std::fabs(u + w / 2) <= fd) handle = 7;
        else if (std::fabs(u - w / 2) <= fd) handle = 3;
        else if (std::fabs(v + h / 2) <= fd) handle = 1;
        else if (std::fabs(v - h / 2) <= fd) handle = 5;
        return handle >= 0 ? 3 : 1;
    }
    int nearest = 0;
    float best = -1;
    for (int i = 0; i < 4; ++i) {
        const float dist = std::hypot(p.x - corners[i].x, p.y - corners[i].y);
        if (best < 0 || dist < best) {
            best = dist;
            nearest = i;
        }
    }
    // Corner handles and the inside of the image have returned by now, which leaves a zone outside
    // the box.
    if (best <= 18 * d) {
        corner = nearest;
        return 4;
    }
    return 0;
}

// The frame surrounds the whole layout or split group of the selected cell, or the cell alone when
// it has neither. Numbering is as in hitCellHandles, with -1 for no hit.
int ImageEditCollage::hitGroupFrame(POINT client) {
    if (!hasSelection()) return -1;
    const int id = board.cells[selected].groupId;
    D2D1_RECT_F r;
    if (isLayoutGroup(id)) r = layoutGroupBounds(id);
    else if (id >= 0 && board.splitGroups.count(id)) r = outlineBounds(board.splitGroups.at(id).outline);
    else r = outlineBounds(board.cells[selected]);
    const D2D1_POINT_2F tl = docToView({r.left, r.top}), br = docToView({r.right, r.bottom});
    const float d = dpiScale();
    const D2D1_POINT_2F p{float(client.x) - left, float(client.y) - top};
    const float f = d * 6 * 0.5f + 3;
    const D2D1_POINT_2F corners[4] = {tl, {br.x, tl.y}, br, {tl.x, br.y}};
    for (int i = 0; i < 4; ++i)
        if (std::fabs(p.x - corners[i].x) <= f && std::fabs(p.y - corners[i].y) <= f) return i * 2;
    const float b = 5 * d;
    // Leaves out the stretch that belongs to the corners, so an edge answers only between them.
    if (f + tl.x < p.x && p.x < br.x - f) {
        if (std::fabs(p.y - tl.y) <= b) return 1;
        if (std::fabs(p.y - br.y) <= b) return 5;
    }
    if (f + tl.y < p.y && p.y < br.y - f) {
        if (std::fabs(p.x - tl.x) <= b) return 7;
        if (std::fabs(p.x - br.x) <= b) return 3;
    }
    return -1;
}
