#pragma once
// Freehand input turned into filled outlines: the pen stroke (plain or soft, with round joins and caps)
// and the trail of recent pointer positions that fades behind a moving pointer.
// Content pixels; times in milliseconds of GetTickCount64.
#include <d2d1_1.h>
#include <wrl/client.h>

#include <cstdint>
#include <vector>

struct TimedPoint {
    float x, y;
    int64_t t;
};

struct StrokeSample {
    float x, y;
    float dirX, dirY;  // unit vector towards the previous kept sample
    float width;       // profile value 0..1
    float segment;     // distance to the previous kept sample
    float run;         // running length
};

struct TrailPoint {
    float x, y;
    int64_t t;
};

struct TimedTrail {
    std::vector<TrailPoint> points;  // oldest first, at most 512
    float width = 0;                 // full stroke width in pixels
    int64_t lifetime = 0;            // below 1 acts as 1
    bool hasLast = false;
    float lastX = 0, lastY = 0;      // last raw input, to ignore repeats

    void add(float x, float y, int64_t now);
    bool isAlive(int64_t now) const;
};

// The outline of a pen stroke as one closed figure; null without a factory or points.
// dynamicWidth: the soft pen, whose width follows speed (times, one per point) and turning.
Microsoft::WRL::ComPtr<ID2D1PathGeometry> buildPenStrokeGeometry(ID2D1Factory* factory,
                                                                 const std::vector<D2D1_POINT_2F>& points, float width,
                                                                 bool dynamicWidth, const std::vector<int64_t>& times);
// Fills the trail's tapered outline with the brush.
void paintTimedTrail(ID2D1DeviceContext* dc, ID2D1Brush* brush, const TimedTrail& trail, uint64_t now);

// Building blocks of the two outlines.
D2D1_POINT_2F unitVector(D2D1_POINT_2F v);
// p turned by angle (radians, clockwise on screen) about centre.
D2D1_POINT_2F rotatePoint(D2D1_POINT_2F p, D2D1_POINT_2F centre, float angle);
std::vector<TimedPoint> smoothTimedPoints(const std::vector<TimedPoint>& points, float factor);
std::vector<TimedPoint> thinTimedPoints(const std::vector<TimedPoint>& points, float minDist);
std::vector<D2D1_POINT_2F> smoothPoints(const std::vector<D2D1_POINT_2F>& points, float factor);
std::vector<D2D1_POINT_2F> thinPoints(const std::vector<D2D1_POINT_2F>& points, float minDist);
std::vector<StrokeSample> buildStrokeSamples(std::vector<D2D1_POINT_2F> points, std::vector<float> widths,
                                             float radius);
std::vector<D2D1_POINT_2F> buildStrokeOutline(const std::vector<StrokeSample>& samples, float radius, float taper);
// The closed outline of the trail at time now; empty when nothing is to be drawn.
std::vector<D2D1_POINT_2F> timedTrailOutline(const TimedTrail& trail, uint64_t now);
// A closed, winding-filled figure through the midpoints of the outline, with the outline points as
// quadratic control points.
Microsoft::WRL::ComPtr<ID2D1PathGeometry> smoothClosedFigure(ID2D1Factory* factory,
                                                             const std::vector<D2D1_POINT_2F>& outline);
