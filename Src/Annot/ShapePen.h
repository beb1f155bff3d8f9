#pragma once
// Freehand strokes: the plain pen (a filled outline of constant width), the soft pen (its width follows speed
// and turning), the dashed pen (a smooth centre line in round dashes) and fading ink, the laser, whose trail
// fades and leaves the store. A finished stroke is a rigid object in a frame that moves, resizes by its corners
// and rotates.
#include <d2d1_1.h>
#include <wrl/client.h>

#include <cstdint>
#include <vector>

#include "Annot/PenStroke.h"
#include "Annot/ShapeBase.h"

class ShapePen : public ShapeBase {
public:
    explicit ShapePen(AnnotHost* host);
    ShapePen(const ShapePen& other);

    void paint(ID2D1DeviceContext* dc) override;
    std::unique_ptr<ShapeBase> cloneForHost(AnnotHost* target) override;
    void applyToolStyle() override;
    void storeToolStyle() override;
    uint32_t packedColor() override;
    void paintDragger(ID2D1DeviceContext* dc) override;
    void hitTest(float x, float y) override;
    void dragMove(float x, float y) override;
    void dragBegin(float x, float y) override;
    void dragEnd(float x, float y) override;
    void onWheel(float x, float y, int delta) override;
    void setHandleCursor() override;
    // Fading ink is transient: never picked, undone, cloned or exported.
    bool isTransient() override { return fading; }
    bool hitBody(float x, float y) override;
    std::vector<float> saveState() override;
    void restoreState(const std::vector<float>& state) override;
    bool moveBy(float dx, float dy) override;
    D2D1_RECT_F bounds() override;
    bool rotateAbout(float cx, float cy, float angle) override;
    bool scaleFrom(float ax, float ay, float frameAngle, float sx, float sy) override;
    float strokeWidth() override { return width; }

    // The first point of a stroke, at time 0.
    void startStroke(float x, float y);
    // raw: the release point, stored unfiltered and never dropped for being too close.
    void addPoint(float x, float y, bool raw);
    // With Shift held everything after the anchor becomes one segment in one of eight directions.
    void addPointConstrained(float x, float y);
    void rebuildStrokeStyle();
    void rebuildGeometry();
    void fitFrame();
    void refreshHandles();
    void setColor(const D2D1_COLOR_F& color);
    // The dashed pen's smooth centre line (Catmull-Rom through the points), flattened.
    std::vector<D2D1_POINT_2F> dashedCentreLine() const;

    std::vector<D2D1_POINT_2F> points;
    std::vector<int64_t> times;
    std::vector<D2D1_RECT_F> handleRects = std::vector<D2D1_RECT_F>(8);
    D2D1_RECT_F frame{};
    Microsoft::WRL::ComPtr<ID2D1PathGeometry> geometry;
    Microsoft::WRL::ComPtr<ID2D1StrokeStyle> strokeStyle;
    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> brush;
    D2D1_COLOR_F color{1, 0.153f, 0.173f, 1};
    float width = 3;
    float dragAnchorX = 0, dragAnchorY = 0;
    float angle = 0;
    float filteredX = 0, filteredY = 0;
    int rotateCorner = 0;
    float rotateStartAngle = 0, rotateStartPointerAngle = 0;
    uint64_t startTick = 0;
    bool dashed = false, soft = false, fading = false, expired = false, constraining = false;
    D2D1_POINT_2F constraintAnchor{};
    size_t constraintCount = 0;
    bool filled = false;
    bool finished = false;  // the drawing drag has ended
    TimedTrail trail;
};
