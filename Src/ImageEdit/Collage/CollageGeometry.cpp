/*
 * Measures, cuts and moves cell polygons, and converts between a cell's stored image placement and
 * its box on the board. Nothing here keeps state. Image offsets and scales are fractions of the
 * outline's bounding box, so replacing an outline alone would move and stretch the image.
 * imageBoxOf turns the fractions into board units, keepImageBox turns them back, and
 * cellWithOutline does both in one step.
 */
#include "ImageEdit/Collage/CollageGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

CollageOutline rectOutline(float left, float top, float right, float bottom) {
    return {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
}

D2D1_RECT_F emptyBounds() {
    constexpr float big = std::numeric_limits<float>::max();
    // lowest() and not min(), which is the smallest positive float and would give wrong right and
    // bottom edges for outlines at negative coordinates.
    constexpr float low = std::numeric_limits<float>::lowest();
    return {big, big, low, low};
}

D2D1_RECT_F unionBounds(const D2D1_RECT_F& a, const D2D1_RECT_F& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

D2D1_RECT_F outlineBounds(const CollageOutline& outline) {
    D2D1_RECT_F r = emptyBounds();
    for (const auto& p : outline) r = unionBounds(r, {p.x, p.y, p.x, p.y});
    return r;
}

D2D1_RECT_F outlineBounds(const CollageCell& cell) {
    return outlineBounds(cell.outline);
}

bool outlineContains(const CollageOutline& outline, D2D1_POINT_2F p) {
    bool inside = false;
    const size_t n = outline.size();
    // j trails i and starts at the last point, so the closing edge is tested too. Each edge
    // crossed to the right of p flips the result.
    for (size_t i = 0, j = n ? n - 1 : 0; i < n; j = i++) {
        const auto& a = outline[i];
        const auto& b = outline[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y + 0.000001f) + a.x)
            inside = !inside;
    }
    return inside;
}

bool outlineContains(const CollageCell& cell, D2D1_POINT_2F p) {
    return outlineContains(cell.outline, p);
}

// Shoelace sum. The corner order of rectOutline gives a positive area, the reverse order a
// negative one.
float outlineArea(const CollageOutline& outline) {
    float sum = 0;
    const size_t n = outline.size();
    for (size_t i = 0; i < n; ++i) {
        const auto& a = outline[i];
        const auto& b = outline[(i + 1) % n];
        sum += a.x * b.y - a.y * b.x;
    }
    return sum / 2;
}

void translateOutline(CollageCell& cell, float dx, float dy) {
    for (auto& p : cell.outline) {
        p.x += dx;
        p.y += dy;
    }
}

CollageOutline clipOutline(const CollageOutline& outline, D2D1_POINT_2F a, D2D1_POINT_2F b, bool positiveSide) {
    auto side = [&](D2D1_POINT_2F p) {
        // Cross product, zero on the line. With a = (0, 0) and b = (10, 0), the point (5, 5) gives
        // 50, so larger y is the positive side. If a equals b, every point gives 0 and the whole
        // outline is kept.
        float s = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        return positiveSide ? s : -s;
    };
    CollageOutline out;
    const size_t n = outline.size();
    for (size_t i = 0; i < n; ++i) {
        const D2D1_POINT_2F p = outline[i];
        const D2D1_POINT_2F s = outline[i ? i - 1 : n - 1];
        const float sp = side(p), ss = side(s);
        auto crossing = [&] {
            // Runs only when s and p lie on different sides, so the divisor is not zero. With ss =
            // 30 and sp = -10, t is 0.75 of the way from s to p.
            float t = ss / (ss - sp);
            return D2D1_POINT_2F{s.x + (p.x - s.x) * t, s.y + (p.y - s.y) * t};
        };
        if (ss >= 0 && sp >= 0) {
            out.push_back(p);
        } else if (ss >= 0) {
            out.push_back(crossing());
        } else if (sp >= 0) {
            out.push_back(crossing());
            out.push_back(p);
        }
    }
    return out;
}

namespace {

struct BoxOf {
    float cx, cy, w, h;
};

BoxOf boxOf(const CollageOutline& outline) {
    D2D1_RECT_F r = outlineBounds(outline);
    // Sizes are at least 1 because callers divide by them.
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2, std::max(r.right - r.left, 1.0f),
            std::max(r.bottom - r.top, 1.0f)};
}

float effectiveScale(const CollageCell& cell, float scale) {
    return cell.fillCell || scale <= 0 ? 1.0f : scale;
}

}  // namespace

CollageCell cellWithOutline(const CollageCell& source, const CollageOutline& outline) {
    CollageCell cell = source;
    cell.outline = outline;
    cell.groupId = -1;
    if (source.imagePath.empty()) return cell;
    const BoxOf from = boxOf(source.outline), to = boxOf(outline);
    const float z = source.zoom > 0 ? source.zoom : 1.0f;
    cell.fillCell = false;
    cell.zoom = z;
    // Going from 200 to 100 wide at scale 1 gives scale 2, so the image is still drawn 200 wide.
    cell.scaleX = from.w * effectiveScale(source, source.scaleX) * source.zoom / (to.w * z);
    cell.scaleY = from.h * effectiveScale(source, source.scaleY) * source.zoom / (to.h * z);
    cell.offsetX = (from.w * source.offsetX + from.cx - to.cx) / to.w;
    cell.offsetY = (from.h * source.offsetY + from.cy - to.cy) / to.h;
    return cell;
}

void mirrorImage(CollageCell& cell, bool horizontal) {
    if (horizontal) {
        cell.flipX = !cell.flipX;
        cell.offsetX = -cell.offsetX;
    } else {
        cell.flipY = !cell.flipY;
        cell.offsetY = -cell.offsetY;
    }
}

CollageImageBox imageBoxOf(const CollageCell& cell) {
    const BoxOf box = boxOf(cell.outline);
    const float z = cell.zoom > 0 ? cell.zoom : 1.0f;
    return {box.cx + box.w * cell.offsetX, box.cy + box.h * cell.offsetY,
            box.w * effectiveScale(cell, cell.scaleX) * z, box.h * effectiveScale(cell, cell.scaleY) * z};
}

// The inverse of imageBoxOf. Width and height must be positive, as effectiveScale reads a scale of
// 0 or less as 1.
void keepImageBox(CollageCell& cell, const CollageImageBox& image, float zoom) {
    const BoxOf box = boxOf(cell.outline);
    const float z = zoom > 0 ? zoom : 1.0f;
    cell.fillCell = false;
    cell.zoom = z;
    cell.scaleX = image.width / (box.w * z);
    cell.scaleY = image.height / (box.h * z);
    cell.offsetX = (image.centerX - box.cx) / box.w;
    cell.offsetY = (image.centerY - box.cy) / box.h;
}

float nearestGuide(float a, float b, const std::vector<float>& guides, float tolerance, float& guide, bool& found) {
    found = false;
    float offset = 0, best = tolerance;
    for (float e : guides) {
        for (float v : {a, b}) {
            // Strictly less: a guide exactly at the tolerance is not taken, and the first of two
            // equal ones wins. For 100 and 200 with tolerance 5, guides 103 and 198 give offsets
            // 3, then -2, so -2 is returned. Without a match, guide is left untouched.
            if (std::fabs(e - v) < best) {
                best = std::fabs(e - v);
                guide = e;
                found = true;
                offset = e - v;
            }
        }
    }
    return found ? offset : 0;
}
