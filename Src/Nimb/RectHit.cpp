/*
 * Containment leaves out the right and bottom edges, so a point on the border shared by two
 * adjacent rectangles hits just one of them.
 */
#include "Nimb/RectHit.h"

#include <cmath>

bool rectContainsPoint(const D2D1_RECT_F& rect, POINT p) {
    const float x = static_cast<float>(p.x), y = static_cast<float>(p.y);
    return rect.left <= x && x < rect.right && rect.top <= y && y < rect.bottom;
}

bool rectsNearlyEqual(const D2D1_RECT_F& a, const D2D1_RECT_F& b) {
    return std::fabs(a.left - b.left) < 0.5f && std::fabs(a.top - b.top) < 0.5f &&
           std::fabs(a.right - b.right) < 0.5f && std::fabs(a.bottom - b.bottom) < 0.5f;
}
