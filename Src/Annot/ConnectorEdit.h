#pragma once
// What arrows and lines do alike with their pen curve: curve input, link ends, handle codes, the Shift snap of a
// dragged end, dropping a redundant anchor, the state layout for undo, group transforms and bounds.
#include <d2d1_1.h>

#include <functional>
#include <vector>

#include "Annot/PenCurve.h"

class ShapeBase;

namespace ConnectorEdit {

void remapLinks(PenCurve& curve, const std::function<ShapeBase*(ShapeBase*)>& map);
// Hand over ends, anchors and insertion points, move over the body, else the arrow.
void setHandleCursor(ShapeBase& shape);
// Starts point-by-point curve input at (x, y): one anchor, no links, no drag.
void beginCurve(PenCurve& curve, float x, float y);
void addCurvePoint(PenCurve& curve, float x, float y, bool straight, float dpi);
void previewCurvePoint(PenCurve& curve, float x, float y, bool straight, float dpi);
// activeHandle and the hovered handle from a hit: ends 0 and 1, anchors 10 + i, insertion points 100 + i, body 8.
void applyHit(ShapeBase& shape, PenCurve& curve, const AnchorHit& hit);
// With Shift held and a single end dragged, the point snaps to the eight directions from the other end.
void snapDraggedEnd(const PenCurve& curve, float& x, float& y);
// An interior anchor clicked without moving it that lies almost on the line through its neighbours goes.
void dropRedundantAnchor(PenCurve& curve, float dpi);
void resetDrag(PenCurve& curve);
// Width, anchor count, then x and y of every anchor.
std::vector<float> saveState(float width, const PenCurve& curve);
bool restoreState(const std::vector<float>& state, float& width, PenCurve& curve);
void moveBy(PenCurve& curve, float dx, float dy);
bool rotateAbout(PenCurve& curve, float cx, float cy, float angle);
bool scaleFrom(PenCurve& curve, float ax, float ay, float frameAngle, float sx, float sy);
// Bounds of the flattened curve grown by grow; empty without anchors.
D2D1_RECT_F bounds(PenCurve& curve, float grow);
// The point half-way along the flattened curve; false when it is shorter than 2.
bool halfwayPoint(PenCurve& curve, float* x, float* y);
bool linkStartPoint(const PenCurve& curve, D2D1_POINT_2F* out);
// Length of the anchor polyline.
float anchorLength(const PenCurve& curve);

}  // namespace ConnectorEdit
