#pragma once
// Direct2D geometries of collage cells: the plain polygon and the polygon with rounded corners, and the same
// rounded outline as points (for clipping an image to it without layers).
#include <d2d1.h>
#include <wrl/client.h>

#include "ImageEdit/Collage/CollageTypes.h"

// One filled, closed figure through the outline's points; null with fewer than 3 points.
Microsoft::WRL::ComPtr<ID2D1PathGeometry> outlineGeometry(ID2D1Factory* factory, const CollageCell& cell);
// Each corner rounded by a quadratic curve of up to radius (at most half the shorter of its two edges); null with
// fewer than 3 points or a radius <= 0.
Microsoft::WRL::ComPtr<ID2D1PathGeometry> roundedOutlineGeometry(ID2D1Factory* factory, const CollageCell& cell,
                                                                 float radius);
// The rounded outline with every curve replaced by short lines; the outline itself for a radius <= 0.
CollageOutline roundedOutlinePoints(const CollageOutline& outline, float radius);
// A filled, closed figure through the points; null with fewer than 3 points.
Microsoft::WRL::ComPtr<ID2D1PathGeometry> polygonGeometry(ID2D1Factory* factory, const CollageOutline& points);
