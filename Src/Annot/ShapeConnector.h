#pragma once
// Arrows and lines: connectors whose geometry is a pen curve (a straight or multi-anchor polyline, or a smooth
// curve placed point by point) and whose ends may attach to rectangles and ellipses.
// ShapeArrow draws one of five head forms (standard, big tapered, double, marker ticks, hand-drawn fun arrow)
// and, as a dimension arrow, measures a distance. ShapeLine is the head-less connector: plain, wave, the angle
// annotation, and the straight highlighter band of the pen tool's marker form.
#include <d2d1_1.h>
#include <wrl/client.h>

#include <string>
#include <vector>

#include "Annot/ConnectorGeometry.h"
#include "Annot/PenCurve.h"
#include "Annot/ShapeBase.h"

class ShapeArrow : public ShapeBase {
public:
    // A head below 0 takes the style bar's head form.
    explicit ShapeArrow(AnnotHost* host, int head = -1, bool dimension = false);
    ShapeArrow(const ShapeArrow& other);

    void paint(ID2D1DeviceContext* dc) override;
    // The body and heads, without the gap of the label.
    void paintStroke(ID2D1DeviceContext* dc);
    std::unique_ptr<ShapeBase> cloneForHost(AnnotHost* target) override;
    void remapShapeRefs(const std::function<ShapeBase*(ShapeBase*)>& map) override;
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
    bool beginFreehand(float x, float y) override;
    void addFreehandPoint(float x, float y, int flags) override;
    void previewFreehandPoint(float x, float y, int flags) override;
    void endFreehand() override;
    size_t pointCount() override;
    bool hitBody(float x, float y) override;
    std::vector<float> saveState() override;
    void restoreState(const std::vector<float>& state) override;
    bool moveBy(float dx, float dy) override;
    D2D1_RECT_F bounds() override;
    bool rotateAbout(float cx, float cy, float angle) override;
    bool scaleFrom(float ax, float ay, float frameAngle, float sx, float sy) override;
    bool isLinked() override;
    bool linkStartPoint(D2D1_POINT_2F* out) override;
    bool linkMidpoint(D2D1_POINT_2F* out) override;
    bool hitsLinkMidpoint(D2D1_POINT_2F point, float scale) override;
    void reanchorLinks() override;
    float strokeWidth() override { return width; }

    // Where a bound label goes: half-way along the drawn path.
    bool labelPoint(float* x, float* y);
    float pathLength();
    // A double click on an end makes it move alone (or linked again); true when an end flipped.
    bool toggleFreeEndAt(float x, float y);
    void rebuildStrokeStyles();
    void rebuildGeometry();
    bool hitFunBody(float x, float y);
    bool hitCurveBody(float x, float y);
    void setColor(const D2D1_COLOR_F& color);
    // The distance the head reaches back along the body.
    float headBack(const PointList& path) const;
    // The body as drawn (the fun arrow's template curve, the flattened curve or the anchors); headFrom gets the
    // point the head is aimed from.
    PointList bodyPoints(D2D1_POINT_2F* headFrom);

    PenCurve curve;
    AnchorHit hit;
    Microsoft::WRL::ComPtr<ID2D1PathGeometry> bigGeometry;
    PointList bigOutline;  // the points of bigGeometry
    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> brush;
    Microsoft::WRL::ComPtr<ID2D1StrokeStyle> strokeStyle, solidStyle;
    D2D1_COLOR_F color{1, 0.153f, 0.173f, 1};
    float width = 4;
    int head = 0;  // 0 standard, 1 big, 2 double, 3 marker ticks, 4 fun
    float funScale = 1, funAngle = 0;
    bool dashed = false, roundCap = false;
    bool creating = false;
    bool dimension = false;
};

class ShapeLine : public ShapeBase {
public:
    // style: 0 plain, 1 wave, 2 angle; marker: the pen tool's highlighter band.
    ShapeLine(AnnotHost* host, bool marker, int style);
    ShapeLine(const ShapeLine& other);

    void paint(ID2D1DeviceContext* dc) override;
    // The line, wave or angle, without the gap of the label.
    void paintStroke(ID2D1DeviceContext* dc);
    std::unique_ptr<ShapeBase> cloneForHost(AnnotHost* target) override;
    void remapShapeRefs(const std::function<ShapeBase*(ShapeBase*)>& map) override;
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
    bool keepOnClick() override { return style == 2; }
    bool beginFreehand(float x, float y) override;
    void addFreehandPoint(float x, float y, int flags) override;
    void previewFreehandPoint(float x, float y, int flags) override;
    void endFreehand() override;
    size_t pointCount() override;
    bool hitBody(float x, float y) override;
    std::vector<float> saveState() override;
    void restoreState(const std::vector<float>& state) override;
    bool moveBy(float dx, float dy) override;
    D2D1_RECT_F bounds() override;
    bool rotateAbout(float cx, float cy, float angle) override;
    bool scaleFrom(float ax, float ay, float frameAngle, float sx, float sy) override;
    bool isLinked() override;
    bool linkStartPoint(D2D1_POINT_2F* out) override;
    bool linkMidpoint(D2D1_POINT_2F* out) override;
    bool hitsLinkMidpoint(D2D1_POINT_2F point, float scale) override;
    void reanchorLinks() override;
    float strokeWidth() override { return width; }

    bool labelPoint(float* x, float* y);
    // The measured angle in [0, 2π) and the arm direction it is measured from (decreasing angle).
    float angleSpan(float* start);
    // The angle in whole degrees followed by "°".
    std::wstring angleLabel();
    // Angle lines: every bound label shows the current angle.
    void updateBoundLabels();
    bool toggleFreeEndAt(float x, float y);
    void rebuildStrokeStyle();
    // The wave through the first and last anchor as a polyline (empty when shorter than 1) and as a path.
    PointList wavePoints();
    Microsoft::WRL::ComPtr<ID2D1PathGeometry> waveGeometry();
    void setColor(const D2D1_COLOR_F& color);
    // The radius of the angle's arc.
    float arcRadius();

    PenCurve curve;
    AnchorHit hit;
    Microsoft::WRL::ComPtr<ID2D1StrokeStyle> strokeStyle;
    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> brush;
    D2D1_COLOR_F color{1, 0.153f, 0.173f, 1};
    float width = 1;
    bool dashed = false, roundCap = false;
    bool marker = false;
    int style = 0;
    bool firstPointPlaced = false, firstArmDone = false, innerSide = true, sideDecided = false;
    bool creating = false;

private:
    void decideSide();
};

// The length of a dimension arrow in centimetres of the screen ("%.1f cm").
std::wstring dimensionLabelText(ShapeArrow* arrow);
