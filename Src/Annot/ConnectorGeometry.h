#pragma once
// Outlines of arrows and lines: open paths through a polyline or a solved pen curve, the filled tapered arrow
// (straight or along a polyline), the hand-drawn fun arrow with its loop, the open V head, the end ticks of a
// marker arrow and the connectors' stroke styles. Content coordinates. Each builder has a point form (what is
// painted: Wine strokes curves wrongly, so bodies are drawn as flattened polylines) and a geometry form.
#include <d2d1_1.h>
#include <wrl/client.h>

#include <vector>

struct PenCurve;

using PointList = std::vector<D2D1_POINT_2F>;

// One hollow open figure through the points; null with fewer than two.
Microsoft::WRL::ComPtr<ID2D1PathGeometry> polylineGeometry(ID2D1Factory* factory, const PointList& points);
// One hollow open figure of the curve's solved segments (lines and cubic Beziers); null without segments.
Microsoft::WRL::ComPtr<ID2D1PathGeometry> curveGeometry(ID2D1Factory* factory, PenCurve& curve);

// The seven points of a tapered arrow from tail to tip; empty when it is shorter than 6.
PointList straightArrowPolygon(D2D1_POINT_2F tail, D2D1_POINT_2F tip, float width);
// The closed outline of a tapered arrow along the polyline, head at its last point; empty when too short.
PointList curvedArrowPolygon(const PointList& polyline, float width);

// The fun arrow's body: the template curve with its loop laid from the first to the second point, then lines
// to the further points; a plain polyline when the first chord is under 12. headFrom, when given, receives the
// point headBack back along the path from the tip (the loop skipped).
Microsoft::WRL::ComPtr<ID2D1PathGeometry> funArrowGeometry(ID2D1Factory* factory, const PointList& points,
                                                           float loopScale, float loopAngle, D2D1_POINT_2F* headFrom,
                                                           float headBack);
// The same body flattened into a polyline.
PointList funArrowPoints(const PointList& points, float loopScale, float loopAngle, D2D1_POINT_2F* headFrom,
                         float headBack);

// The open head at tip, arms of (2w + 10)·k at ±k·30° from the direction from -> tip; empty (null) when the
// two points are closer than 2.
PointList openHeadPoints(D2D1_POINT_2F from, D2D1_POINT_2F tip, float width, float k);
Microsoft::WRL::ComPtr<ID2D1PathGeometry> openHeadGeometry(ID2D1Factory* factory, D2D1_POINT_2F from,
                                                           D2D1_POINT_2F tip, float width, float k);

// Perpendicular ticks at the first and last anchor, as pairs of end points.
std::vector<PointList> endTickSegments(const PenCurve& curve, float width);
Microsoft::WRL::ComPtr<ID2D1PathGeometry> endTicksGeometry(ID2D1Factory* factory, const PenCurve& curve, float width);

// Round or flat caps and joins; dashed: 8 units on, 6 off (plus one width with round caps).
Microsoft::WRL::ComPtr<ID2D1StrokeStyle> connectorStrokeStyle(ID2D1Factory* factory, float width, bool rounded,
                                                              bool dashed);
// The dash and gap lengths of connectorStrokeStyle in content units.
float connectorDash();
float connectorGap(float width, bool rounded);

// Strokes an open polyline: dashes as plain segments, round caps as discs at both ends, so that it looks the
// same where stroke styles are ignored.
void strokeConnector(ID2D1DeviceContext* dc, const PointList& points, ID2D1Brush* brush, float width, bool rounded,
                     bool dashed);
// Length of a polyline and the point at a distance along it (the last point when it runs out).
float polylineLength(const PointList& points);
D2D1_POINT_2F pointAlong(const PointList& points, float distance);
// The smallest distance from p to the segments of the polyline.
float distanceToPolyline(D2D1_POINT_2F p, const PointList& points);
