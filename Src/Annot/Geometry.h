#pragma once
// Small geometry shared by the annotation shapes: boxes with four corner radii, the outline points that
// connector ends attach to, group scaling and the link ends of arrows and lines.
// Content coordinates, y downwards; angles in radians; corner radii ordered top-left, top-right,
// bottom-right, bottom-left.
#include <d2d1_1.h>
#include <wrl/client.h>

#include <cmath>

class ShapeBase;
class AnnotHost;
struct PenCurve;

namespace RoundBox {

// Half the shorter side; negative sides count as 0.
float maxRadius(const D2D1_RECT_F& box);
// Scales all four radii by one common factor (at most 1) so that the two radii along each side fit it.
void clamp(const D2D1_RECT_F& box, const float radii[4], float out[4]);
// Every radius is at most 0.01.
bool isSquare(const float radii[4]);
// The largest radius the corner (0..3) may take without overlapping its two neighbours.
float cornerLimit(const D2D1_RECT_F& box, const float radii[4], int corner);
// One closed, filled figure of the box with its (clamped) corners; null without a factory or on failure.
Microsoft::WRL::ComPtr<ID2D1PathGeometry> path(ID2D1Factory* factory, const D2D1_RECT_F& box, const float radii[4]);

// Editing the radii through the four radius handles (10..13, one a corner): a drag changes all four from the largest,
// or the selected corner's alone; a click on a handle selects its corner, a second click deselects it.
struct CornerDrag {
    int selectedCorner = -1;  // 0, 2, 4 or 6 (twice the handle's corner), or -1
    int handle = -1;          // the radius handle being dragged, or -1
    bool allCorners = true;
    float radiiAtStart[4] = {0, 0, 0, 0};
    D2D1_POINT_2F start{};

    bool active() const { return handle >= 10; }
    void begin(int radiusHandle, const float radii[4], float x, float y);
    // The radii for the pointer at (x, y); angle is the box's turn.
    void move(float x, float y, float angle, const D2D1_RECT_F& box, float radii[4]) const;
    // Ends the drag; a pointer that moved at most clickSlop made a click on the handle.
    void end(float x, float y, float clickSlop);
};

}  // namespace RoundBox

namespace LinkGeom {

// Where a ray from the centre of a rounded rectangle with half sizes hw, hh leaves its outline, relative to
// the centre; false when a half size is below 0.5.
bool edgeOnRect(float halfWidth, float halfHeight, const float radii[4], float angle, D2D1_POINT_2F* out);
// Where a ray from the centre of an ellipse with semi-axes a, b leaves it, relative to the centre.
bool edgeOnEllipse(float a, float b, float angle, D2D1_POINT_2F* out);
// The point, turned into the unrotated frame of the box (turned by angle about its centre), lies in the box
// grown by margin on every side, borders included.
bool insideRect(const D2D1_RECT_F& box, float angle, float x, float y, float margin);
// The same for the ellipse inscribed in the box, its semi-axes grown by margin.
bool insideEllipse(const D2D1_RECT_F& box, float angle, float x, float y, float margin);

}  // namespace LinkGeom

inline float pointDistance(D2D1_POINT_2F a, D2D1_POINT_2F b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// p moved away from the anchor by (sx, sy) along axes turned by frameAngle.
D2D1_POINT_2F scaleAboutAnchor(float px, float py, float ax, float ay, float frameAngle, float sx, float sy);
// How much a box turned by shapeAngle grows along its own axes under a frame scale (sx, sy) at frameAngle.
void rotatedScaleFactors(float shapeAngle, float frameAngle, float sx, float sy, float* fx, float* fy);

// One attachable end of an arrow or line.
struct LinkEnd {
    ShapeBase* target = nullptr;  // not owned; null while the end is free
    float angle = 0;              // direction from the target's centre in the target's unrotated frame
    bool pinned = false;          // the user aimed this end; an unpinned end aims at the other end

    // Moves the connector's first (isStart) or last anchor onto the target's outline.
    void place(bool isStart, PenCurve& connector);
};

// The topmost live link target (rectangle, ellipse) whose area counts the point as on it.
ShapeBase* findLinkTarget(AnnotHost* host, float x, float y);
// The outline point of the target in the direction of (x, y) from its centre.
bool edgePointTowards(ShapeBase* target, float x, float y, D2D1_POINT_2F* out);
// A connector's creating drag begins at (x, y): its start links to the target there, if any.
void attachStartAt(AnnotHost* host, PenCurve& connector, float x, float y);
// The dragged end of a connector follows the pointer; a linked end slides along its target's outline.
void dragLinkedEnd(AnnotHost* host, PenCurve& connector, bool creating, float x, float y);
// Re-places the linked ends on their targets; targets that left the store free their end.
void reanchorConnector(AnnotHost* host, PenCurve& connector);
// The half-length point of a connector with at least one linked end (where its label sits).
bool connectorMidpoint(const PenCurve& connector, D2D1_POINT_2F* out);
bool hitsConnectorMidpoint(const PenCurve& connector, float x, float y, float scale);
