#pragma once
// Base of every annotation shape and of the undo entries that share the shape list of a host.
// Shape coordinates are content coordinates of the host (y downwards); angles are radians.
// Handle codes: -1 none, 0 top-left, 1 top, 2 top-right, 3 right, 4 bottom-right, 5 bottom, 6 bottom-left,
// 7 left, 8 move, 9 rotate, 10..13 corner-radius handles (top-left, top-right, bottom-right, bottom-left).
#include <d2d1_1.h>
#include <wrl/client.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class AnnotHost;

class ShapeBase {
public:
    explicit ShapeBase(AnnotHost* host);
    ShapeBase(const ShapeBase& other);
    ShapeBase& operator=(const ShapeBase&) = delete;
    virtual ~ShapeBase();

    // Virtual operations, in the order the host relies on.
    virtual void paint(ID2D1DeviceContext* dc) = 0;
    virtual std::unique_ptr<ShapeBase> cloneForHost(AnnotHost* target);
    virtual void remapShapeRefs(const std::function<ShapeBase*(ShapeBase*)>& map);
    virtual void applyToolStyle();
    virtual void storeToolStyle();
    virtual uint32_t packedColor();
    virtual void paintDragger(ID2D1DeviceContext* dc);
    virtual void paintSelectedFill(ID2D1DeviceContext* dc);
    virtual void hitTest(float x, float y);
    virtual void dragMove(float x, float y);
    virtual void dragBegin(float x, float y);
    virtual void dragEnd(float x, float y);
    virtual void onWheel(float x, float y, int delta);
    virtual void setHandleCursor();
    virtual bool keepOnClick();
    virtual bool beginFreehand(float x, float y);
    virtual void addFreehandPoint(float x, float y, int flags);
    virtual void previewFreehandPoint(float x, float y, int flags);
    virtual void endFreehand();
    virtual size_t pointCount();
    virtual bool isUnselectable();
    virtual bool isTransient();
    virtual bool hitBody(float x, float y);
    virtual bool hitCalloutBox(float x, float y);
    virtual void applyUndo(bool undo);
    virtual std::vector<float> saveState();
    virtual void restoreState(const std::vector<float>& state);
    virtual bool moveBy(float dx, float dy);
    virtual D2D1_RECT_F bounds();
    virtual bool rotateAbout(float cx, float cy, float angle);
    virtual bool scaleFrom(float ax, float ay, float frameAngle, float sx, float sy);
    virtual bool resetOnDeleteKey();
    virtual void commitGeometry();
    virtual bool isLinkTarget();
    virtual bool containsForLink(float x, float y);
    virtual D2D1_POINT_2F center();
    virtual float rotation();
    virtual bool edgePointAt(float angle, D2D1_POINT_2F* out);
    virtual bool isLinked();
    virtual bool linkStartPoint(D2D1_POINT_2F* out);
    virtual bool linkMidpoint(D2D1_POINT_2F* out);
    virtual bool hitsLinkMidpoint(D2D1_POINT_2F point, float scale);
    virtual void reanchorLinks();
    virtual float strokeWidth();
    virtual float boxPadding();

    // 0xRRGGBBAA, each channel clamped to 0..1 and rounded half away from zero.
    static uint32_t packColor(const D2D1_COLOR_F& color);

    // The host's DPI scale now (1 without a host).
    float dpi() const;
    // The rectangle grown by the frame padding plus 2 x DPI on every side.
    D2D1_RECT_F draggerFrame(const D2D1_RECT_F& box);
    // -1 or the resize handle 0..7 of an unrotated box near the (unrotated) point.
    int hitResizeHandle(float x, float y, const D2D1_RECT_F& box, float pad) const;
    // -1 inside the box, else the corner 0, 2, 4, 6 whose rotation ring holds the point.
    int hitRotateZone(float x, float y, const D2D1_RECT_F& box) const;
    // -1 or the corner-radius handle 10..13 under the point.
    int hitRadiusHandle(float x, float y, const D2D1_RECT_F& box) const;
    void paintCornerHandle(ID2D1DeviceContext* dc, const D2D1_RECT_F& handleRect);
    void paintRadiusHandle(ID2D1DeviceContext* dc, D2D1_POINT_2F point, bool selected);
    // A resize of a possibly rotated box that keeps the handle's opposite point fixed on screen.
    void beginScale(const D2D1_RECT_F& box, float angle, int handle, float x, float y);
    D2D1_RECT_F scaledRect(float x, float y, bool keepAspect) const;
    // The hover cursor of a shape that is not the selected one; true when it set a cursor.
    bool setHoverCursor();
    // The cursor of a box shape for activeHandle; rotateCorner and angle shape the rotation cursor.
    void setBoxHandleCursor(int rotateCorner, float angle);
    // The selection frame and corner handles of a box shape (and its corner-radius handles when offered),
    // turned with the shape. selectedCorner is the corner (0, 2, 4, 6) whose radius is edited alone, or -1.
    void paintBoxDragger(ID2D1DeviceContext* dc, const D2D1_RECT_F& box, float angle,
                         const std::vector<D2D1_RECT_F>& handleRects, bool radiusHandles, int selectedCorner);

    AnnotHost* host;
    bool undone = false;
    float opacity = 1;
    bool boardLayer = false;
    int activeHandle = -1;
    D2D1_RECT_F scaleStartRect{};
    D2D1_POINT_2F scaleAnchor{};
    float scaleAngle = 0;
    int scaleHandle = -1;
    float handleHitSize;
    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> whiteBrush, accentBrush, shadowBrush;
};

// A copy of the shape for another host, live (not undone): what each shape's cloneForHost starts from.
template <class Shape>
std::unique_ptr<Shape> copyForHost(const Shape& shape, AnnotHost* target) {
    auto copy = std::make_unique<Shape>(shape);
    copy->host = target;
    copy->undone = false;
    return copy;
}

// The common drag of box shapes: creating, moving, rotating and resizing a box turned by an angle.
struct BoxDrag {
    float startRotation = 0, startPointerAngle = 0;
    float offsetX = 0, offsetY = 0;

    // Starts a drag on shape.activeHandle; a shape being created (-1) is anchored at (x, y) and continues
    // with createHandle (the corner that follows the pointer).
    void begin(ShapeBase& shape, const D2D1_RECT_F& box, float angle, float x, float y, int createHandle);
    // Applies the pointer to the box and angle; shift snaps the rotation or keeps the aspect ratio.
    void move(const ShapeBase& shape, D2D1_RECT_F& box, float& angle, float x, float y, bool shift) const;
};

// The dashed stroke of selection frames, one per process, remade when the graphics device was.
ID2D1StrokeStyle* dashedFrameStyle();
// Strokes the rectangle with dashes of 4 and gaps of 3 stroke widths, clockwise from its top-left corner:
// the look of dashedFrameStyle, drawn as plain segments so that it does not depend on stroke-style support.
void drawDashedFrame(ID2D1DeviceContext* dc, const D2D1_RECT_F& rect, ID2D1Brush* brush, float width);
// Strokes a polyline (closed: its last point joins the first) with dashes of dash and gaps of gap content
// pixels from its first point on. Dashes are drawn as plain segments, so they look the same wherever stroke
// styles are not supported.
void drawDashedOutline(ID2D1DeviceContext* dc, const std::vector<D2D1_POINT_2F>& outline, ID2D1Brush* brush,
                       float width, float dash, float gap, bool closed = true);
// Calls draw with the context turned by angle about the box centre.
void paintRotated(ID2D1DeviceContext* dc, const D2D1_RECT_F& box, float angle, const std::function<void()>& draw);
// The point turned about the box centre by -angle (into the box's unrotated frame).
D2D1_POINT_2F unrotatePoint(const D2D1_RECT_F& box, float angle, float x, float y);
// Axis-aligned bounds of the box turned by angle about its centre.
D2D1_RECT_F rotatedBounds(const D2D1_RECT_F& box, float angle);
// Union of two rectangles where an inverted one counts as empty.
D2D1_RECT_F unionRects(const D2D1_RECT_F& a, const D2D1_RECT_F& b);
bool isEmptyRect(const D2D1_RECT_F& r);
// Eight squares of side 2 x half on the frame's corners and edge midpoints, in handle order.
void resizeHandleRects(std::vector<D2D1_RECT_F>& out, const D2D1_RECT_F& frame, float half);
D2D1_POINT_2F radiusHandlePos(int handle, const D2D1_RECT_F& box, float inset);
// The rotation cursor of a corner, turned by the shape's angle.
void setRotateCursor(int corner, float angle);

// Copies of the live, lasting shapes bound to host; links inside the set follow the copies, links to
// shapes outside it are dropped.
std::vector<std::unique_ptr<ShapeBase>> cloneShapesForHost(AnnotHost* host, const std::vector<ShapeBase*>& shapes);
std::vector<std::unique_ptr<ShapeBase>> cloneOwnedShapesForHost(AnnotHost* host,
                                                                 const std::vector<std::unique_ptr<ShapeBase>>& shapes);
