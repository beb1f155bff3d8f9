#pragma once
// The editable geometry of arrows and lines: anchor points, an optional smooth curve through them made of
// cubic Bezier segments, the rubber-band preview point, the link ends and the state of an anchor drag.
#include <d2d1_1.h>

#include <cstdint>
#include <vector>

#include "Annot/Geometry.h"

// One solved segment. A straight segment leaves c1 and c2 at (0, 0); they must not be used then.
struct CurveSegment {
    D2D1_POINT_2F p0{}, c1{}, c2{}, p3{};
    bool straight = false;
};

// What a press hit on a connector: kind 0 nothing, 1 first anchor, 2 last anchor, 3 body, 4 an interior
// anchor (index) or the midpoint of a segment where a point can be inserted (insertIndex).
struct AnchorHit {
    int kind = 0;
    int index = -1;
    int insertIndex = -1;
};

struct PenCurve {
    std::vector<D2D1_POINT_2F> anchors;
    bool startFree = false, endFree = false;  // dragging that end moves only that anchor
    int hoverHandle = -1;                     // hovered insertion point 1000 + i, hovered interior anchor i
    bool curveMode = false;
    std::vector<bool> straightFlags;          // flag i: segment i is straight inside a curve
    bool hasPreview = false;
    D2D1_POINT_2F previewPoint{};
    bool previewStraight = false;
    std::vector<CurveSegment> segmentCache;
    uint64_t cacheKey = 0;
    bool cacheValid = false;
    LinkEnd startLink, endLink;
    int dragKind = 0;  // 0 none, 1 first anchor, 2 last anchor, 3 one anchor, 4 whole connector
    int dragIndex = -1;
    bool moveSingle = false;
    D2D1_POINT_2F dragStart{};
    std::vector<D2D1_POINT_2F> dragSnapshot;

    PenCurve() = default;
    // A smooth curve through the given anchors, every segment curved.
    explicit PenCurve(const std::vector<D2D1_POINT_2F>& points);

    void assignLine(D2D1_POINT_2F p0, D2D1_POINT_2F p1);
    std::vector<CurveSegment> segments();
    std::vector<D2D1_POINT_2F> flatten();
    D2D1_POINT_2F setPreview(float x, float y, bool straight, float dpi);
    AnchorHit hitAnchors(float x, float y, float dpi, bool dragging, bool allowInsert) const;
    void beginAnchorDrag(const AnchorHit& hit, float x, float y);
    void dragAnchor(float x, float y);
    bool toggleFreeEnd(float x, float y, float dpi);
    void paintAnchorHandles(ID2D1DeviceContext* dc, float dpi, ID2D1Brush* white, ID2D1Brush* accent,
                            ID2D1Brush* shadow, bool dragging, bool allowInsert) const;
    // Tangents of one smooth run through points; one first and one second control point per segment.
    static void solveTangents(const std::vector<D2D1_POINT_2F>& points, std::vector<D2D1_POINT_2F>& firstControls,
                              std::vector<D2D1_POINT_2F>& secondControls, bool hasStartTangent,
                              D2D1_POINT_2F startTangent, bool hasEndTangent, D2D1_POINT_2F endTangent);
};

// Control points of the segment from (0, 0) to (1, 0) with start tangent angle theta and end angle phi.
void unitSegmentControls(float theta, float phi, float& c1x, float& c1y, float& c2x, float& c2y);
// The arctangent of the signed curvature at both ends of that unit segment.
void unitSegmentEndCurvatures(float theta, float phi, float& startBend, float& endBend);
// The points turned and scaled about points[pivotIndex] so that `from` lands on `to`.
std::vector<D2D1_POINT_2F> transformAnchorsAbout(const std::vector<D2D1_POINT_2F>& points, int pivotIndex,
                                                 D2D1_POINT_2F from, D2D1_POINT_2F to);
double bezierXAt(const CurveSegment& segment, float t);
double bezierYAt(const CurveSegment& segment, float t);
double bezierCurvatureAt(const CurveSegment& segment, float t);
// Distance from p to the segment a-b.
float distanceToSegment(D2D1_POINT_2F p, D2D1_POINT_2F a, D2D1_POINT_2F b);
