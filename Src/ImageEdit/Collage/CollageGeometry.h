#pragma once
// Geometry of collage cells that needs no collage: outlines and their boxes, containment, clipping by a line,
// areas, re-shaping a cell without moving its image, and the nearest snap guide.
#include "ImageEdit/Collage/CollageTypes.h"

// The four corners (left, top), (right, top), (right, bottom), (left, bottom).
CollageOutline rectOutline(float left, float top, float right, float bottom);
// Minimum and maximum of the points; an empty outline gives an inverted rectangle that never widens a union.
D2D1_RECT_F outlineBounds(const CollageOutline& outline);
D2D1_RECT_F outlineBounds(const CollageCell& cell);
// The rectangle that never widens a union (left and top the largest float, right and bottom the lowest).
D2D1_RECT_F emptyBounds();
D2D1_RECT_F unionBounds(const D2D1_RECT_F& a, const D2D1_RECT_F& b);
// Even-odd rule; a point on a top edge is inside, on a bottom edge outside.
bool outlineContains(const CollageOutline& outline, D2D1_POINT_2F p);
bool outlineContains(const CollageCell& cell, D2D1_POINT_2F p);
// The signed area.
float outlineArea(const CollageOutline& outline);
void translateOutline(CollageCell& cell, float dx, float dy);
// The part of the polygon on one side of the infinite line through a and b; points on the line belong to both.
CollageOutline clipOutline(const CollageOutline& outline, D2D1_POINT_2F a, D2D1_POINT_2F b, bool positiveSide);
// A copy of source on the new outline, in no group, whose image stays where it was on the board.
CollageCell cellWithOutline(const CollageCell& source, const CollageOutline& outline);
// The nearer of a and b to the closest guide within the tolerance: the offset that moves it onto the guide, 0 when
// none is close enough.
float nearestGuide(float a, float b, const std::vector<float>& guides, float tolerance, float& guide, bool& found);

// Mirrors the cell's image in place: the flip toggles and the offset moves to the other side.
void mirrorImage(CollageCell& cell, bool horizontal);

// The drawn image box of a cell with an image, in document units (ignores whether the image can be read).
struct CollageImageBox {
    float centerX = 0, centerY = 0, width = 0, height = 0;
};
CollageImageBox imageBoxOf(const CollageCell& cell);
// Sets zoom, scales and offsets so that the cell, on its present outline, draws its image in box.
void keepImageBox(CollageCell& cell, const CollageImageBox& box, float zoom);
