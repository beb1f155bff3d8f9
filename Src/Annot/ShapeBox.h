#pragma once
// The rectangle tool's shapes: ShapeRect (a rectangle with rounded corners, a regular polygon or a star) and
// ShapeEllipse, on their common base BoxShape. Both are rotatable boxes with eight handles that arrow and line ends can attach to; a rounded
// rectangle also has four corner-radius handles. Outlines may be dashed (dashes of 10 and gaps of 8 content
// pixels whatever the width) or the figure filled.
#include <d2d1_1.h>
#include <wrl/client.h>

#include <memory>
#include <vector>

#include "Annot/Geometry.h"
#include "Annot/ShapeBase.h"
#include "Annot/ShapeForms.h"

// What the rectangle and the ellipse share: a box turned by an angle, its colour, outline width, fill and dashes,
// and the edits of a group (move, turn, scale) and of the style bar's width wheel.
class BoxShape : public ShapeBase {
public:
    explicit BoxShape(AnnotHost* host);
    // A copy has brushes of its own: restyling it never recolours the original.
    BoxShape(const BoxShape& other);

    uint32_t packedColor() override;
    void setHandleCursor() override;
    bool moveBy(float dx, float dy) override;
    D2D1_RECT_F bounds() override;
    bool rotateAbout(float cx, float cy, float angle) override;
    bool scaleFrom(float ax, float ay, float frameAngle, float sx, float sy) override;
    bool isLinkTarget() override { return true; }
    float rotation() override { return angle; }
    float strokeWidth() override { return width; }

    void setColor(const D2D1_COLOR_F& color);
    void setBox(const D2D1_RECT_F& box);
    // The handles (and what else follows the box) from the box.
    virtual void updateHandles();

    std::vector<D2D1_RECT_F> handleRects = std::vector<D2D1_RECT_F>(8);
    D2D1_RECT_F box{};
    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> colorBrush, paintBrush;
    D2D1_COLOR_F color{1, 0.153f, 0.173f, 1};
    float width = 2;
    float angle = 0;
    int rotateCorner = 0;
    BoxDrag drag;  // move offset and rotation start of the current drag
    bool filled = false;
    bool dashed = false;

protected:
    // Width, fill, dashes, colour and opacity from the style bar, and back (without width and form).
    void applyBoxStyle();
    void storeBoxStyle(bool ellipse);
    // The outline one step wider or narrower per wheel notch, through the style bar.
    void wheelWidth(int delta);
    // A point of the unrotated outline, relative to the centre, in content coordinates.
    D2D1_POINT_2F edgeToContent(D2D1_POINT_2F local) const;
};

class ShapeRect : public BoxShape {
public:
    explicit ShapeRect(AnnotHost* host);

    void paint(ID2D1DeviceContext* dc) override;
    std::unique_ptr<ShapeBase> cloneForHost(AnnotHost* target) override;
    void applyToolStyle() override;
    void storeToolStyle() override;
    void paintDragger(ID2D1DeviceContext* dc) override;
    void hitTest(float x, float y) override;
    void dragMove(float x, float y) override;
    void dragBegin(float x, float y) override;
    void dragEnd(float x, float y) override;
    void onWheel(float x, float y, int delta) override;
    bool hitBody(float x, float y) override;
    std::vector<float> saveState() override;
    void restoreState(const std::vector<float>& state) override;
    bool containsForLink(float x, float y) override;
    D2D1_POINT_2F center() override;
    bool edgePointAt(float angle, D2D1_POINT_2F* out) override;

    // Uniform rounding as a percentage of the largest radius the box allows (the style bar's corner slider).
    void setRadiusPercent(float percent);
    // The figure in content coordinates, unrotated; null without a device factory. Rounded corners are
    // flattened into short lines, so the figure looks the same wherever curves are stroked poorly.
    Microsoft::WRL::ComPtr<ID2D1Geometry> geometry();
    // The figure's outline as a closed polyline, unrotated.
    std::vector<D2D1_POINT_2F> outline() const;
    // The point (unrotated) is on the outline, or with includeInterior anywhere in the figure.
    bool hitFigure(float x, float y, bool includeInterior);
    // The corner radii in use: by percentage or the explicit ones.
    void effectiveRadii(float out[4]) const;

    RectForm form = RectForm::Rounded;
    int count = 5;  // sides of a polygon, points of a star (3..20)
    float radii[4] = {0, 0, 0, 0};
    float radiusPercent = 0;
    bool radiusByPercent = true;
    RoundBox::CornerDrag corners;
};

class ShapeEllipse : public BoxShape {
public:
    explicit ShapeEllipse(AnnotHost* host);

    void paint(ID2D1DeviceContext* dc) override;
    std::unique_ptr<ShapeBase> cloneForHost(AnnotHost* target) override;
    void applyToolStyle() override;
    void storeToolStyle() override;
    void paintDragger(ID2D1DeviceContext* dc) override;
    void hitTest(float x, float y) override;
    void dragMove(float x, float y) override;
    void dragBegin(float x, float y) override;
    void dragEnd(float x, float y) override;
    void onWheel(float x, float y, int delta) override;
    bool hitBody(float x, float y) override;
    std::vector<float> saveState() override;
    void restoreState(const std::vector<float>& state) override;
    bool containsForLink(float x, float y) override;
    D2D1_POINT_2F center() override { return centerPoint; }
    bool edgePointAt(float angle, D2D1_POINT_2F* out) override;

    // Handles, centre and semi-axes from the box.
    void updateHandles() override;

    D2D1_POINT_2F centerPoint{};
    D2D1_POINT_2F semiAxes{};
};

// A new shape of the rectangle tool in the style bar's current style: an ellipse with the ellipse option on,
// else a rectangle of the bar's form. Its box is empty until the creating drag sets it.
std::unique_ptr<ShapeBase> createRectToolShape(AnnotHost* host);

// Vertices of a regular polygon (form 1, count clamped into 3..20) or a star (form 2, twice as many, the odd
// ones at 0.45 of the half size) inside the box, the first straight above the centre.
std::vector<D2D1_POINT_2F> polygonVertices(const D2D1_RECT_F& box, RectForm form, int count);
// The polygon or star as a filled path; every corner rounded by roundingPercent (0..100). Null without a
// factory or for a box narrower or lower than 1.
Microsoft::WRL::ComPtr<ID2D1PathGeometry> polygonGeometry(const D2D1_RECT_F& box, RectForm form, int count,
                                                          float roundingPercent);
// The point lies in the box grown by pad, its corners rounded by the radii grown by pad.
bool insideRoundedRect(float x, float y, const D2D1_RECT_F& box, const float radii[4], float pad);
// The outline of a rectangle-tool figure as points of a closed polyline: a rectangle whose corners are rounded
// by percent of the largest radius the box allows (form 0), or a rounded polygon or star (forms 1 and 2).
std::vector<D2D1_POINT_2F> rectFormOutline(const D2D1_RECT_F& box, RectForm form, int count, float percent);
// A closed, filled figure through the points (winding rule); null without a factory or with fewer than 3.
Microsoft::WRL::ComPtr<ID2D1PathGeometry> outlineGeometry(const std::vector<D2D1_POINT_2F>& points);
// Non-zero winding of a closed outline around the point, and the distance from the point to that outline.
bool insideClosedOutline(const std::vector<D2D1_POINT_2F>& outline, float x, float y);
float distanceToClosedOutline(const std::vector<D2D1_POINT_2F>& outline, float x, float y);
