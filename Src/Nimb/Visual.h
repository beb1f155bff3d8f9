#pragma once
// The retained visual layer of the toolkit windows: a tree of visuals (offset, size, visibility, opacity,
// clip, brush, shapes, transform) made by a per-window compositor and drawn with Direct2D into a frame
// buffer that the window shows (BitBlt, or UpdateLayeredWindow for windows with per-pixel alpha).
// Any change of a property marks the compositor dirty and invalidates its window once.
#include <windows.h>
#include <d2d1_1.h>
#include <wrl/client.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Nimb/Color.h"
#include "Nimb/Dib.h"

namespace Nimb {

using Microsoft::WRL::ComPtr;

struct Vec2 {
    float x = 0, y = 0;
    friend bool operator==(const Vec2&, const Vec2&) = default;
};
struct Vec3 {
    float x = 0, y = 0, z = 0;
    friend bool operator==(const Vec3&, const Vec3&) = default;
};

class Compositor;
class Visual;

// Base of every object a compositor makes: its changes make the compositor draw again.
class CompositionObject {
public:
    explicit CompositionObject(std::weak_ptr<Compositor> compositor)
        : compositor_(std::move(compositor)), version_(nextVersion()) {}
    virtual ~CompositionObject() = default;
    CompositionObject(const CompositionObject&) = delete;
    CompositionObject& operator=(const CompositionObject&) = delete;
    // Taken from one process-wide count at creation and at every change: a larger value than any before.
    uint64_t version() const { return version_; }

protected:
    void changed() const;
    template <class T>
    void assign(T& field, const T& value) {
        if (field == value) return;
        field = value;
        changed();
    }

private:
    static uint64_t nextVersion();
    std::weak_ptr<Compositor> compositor_;
    mutable uint64_t version_;
};

// The device context that the drawing surfaces of one window share while none of them is drawing.
struct SharedContext {
    ComPtr<ID2D1DeviceContext> context;
    bool busy = false;
};

// A Direct2D bitmap that content nodes draw into and brushes show. Premultiplied BGRA, 96 DPI.
class DrawingSurface : public CompositionObject {
public:
    DrawingSurface(std::weak_ptr<Compositor> c, ComPtr<ID2D1Device> device, std::shared_ptr<SharedContext> shared)
        : CompositionObject(std::move(c)), device_(std::move(device)), shared_(std::move(shared)) {}
    Vec2 size() const { return size_; }
    // Makes the bitmap w x h (contents are lost). False when it cannot be made.
    bool resize(int width, int height);
    // A device context drawing into the whole surface, or null; offset receives the update offset (0, 0).
    ComPtr<ID2D1DeviceContext> beginDraw(POINT* offset = nullptr);
    // Ends the drawing; false when Direct2D reported an error.
    bool endDraw();
    bool drawing() const { return context_ != nullptr; }
    ID2D1Bitmap1* bitmap() const { return bitmap_.Get(); }

private:
    ComPtr<ID2D1DeviceContext> contextForDrawing();
    ComPtr<ID2D1Device> device_;
    std::shared_ptr<SharedContext> shared_;
    ComPtr<ID2D1Bitmap1> bitmap_;
    ComPtr<ID2D1DeviceContext> context_;
    bool usesShared_ = false;
    Vec2 size_;
};

// The window's drawing device: Direct2D on the toolkit's device; it makes drawing surfaces.
class SurfaceDevice {
public:
    SurfaceDevice(std::weak_ptr<Compositor> compositor, ComPtr<ID2D1Device> device)
        : compositor_(std::move(compositor)), device_(std::move(device)) {}
    std::shared_ptr<DrawingSurface> createDrawingSurface(Vec2 size);
    ID2D1Device* device() const { return device_.Get(); }

private:
    std::weak_ptr<Compositor> compositor_;
    ComPtr<ID2D1Device> device_;
    std::shared_ptr<SharedContext> shared_ = std::make_shared<SharedContext>();
};

class Brush : public CompositionObject {
public:
    using CompositionObject::CompositionObject;
};

class ColorBrush : public Brush {
public:
    ColorBrush(std::weak_ptr<Compositor> c, Color color) : Brush(std::move(c)), color_(color) {}
    Color color() const { return color_; }
    void setColor(Color c) { assign(color_, c); }

private:
    Color color_;
};

enum class Stretch { None, Fill, Uniform, UniformToFill };

class SurfaceBrush : public Brush {
public:
    SurfaceBrush(std::weak_ptr<Compositor> c, std::shared_ptr<DrawingSurface> s) : Brush(std::move(c)),
                                                                                  surface_(std::move(s)) {}
    const std::shared_ptr<DrawingSurface>& surface() const { return surface_; }
    void setSurface(std::shared_ptr<DrawingSurface> s) { assign(surface_, s); }
    Stretch stretch() const { return stretch_; }
    void setStretch(Stretch s) { assign(stretch_, s); }
    // Where a surface that does not fill the visual sits: 0 left or top, 0.5 centre, 1 right or bottom.
    void setHorizontalAlignmentRatio(float r) { assign(hRatio_, r); }
    void setVerticalAlignmentRatio(float r) { assign(vRatio_, r); }
    float horizontalAlignmentRatio() const { return hRatio_; }
    float verticalAlignmentRatio() const { return vRatio_; }

private:
    std::shared_ptr<DrawingSurface> surface_;
    Stretch stretch_ = Stretch::Fill;
    float hRatio_ = 0.5f, vRatio_ = 0.5f;
};

class Geometry : public CompositionObject {
public:
    using CompositionObject::CompositionObject;
};

class RoundedRectangleGeometry : public Geometry {
public:
    using Geometry::Geometry;
    Vec2 offset() const { return offset_; }
    Vec2 size() const { return size_; }
    Vec2 cornerRadius() const { return cornerRadius_; }
    void setOffset(Vec2 v) { assign(offset_, v); }
    void setSize(Vec2 v) { assign(size_, v); }
    void setCornerRadius(Vec2 v) { assign(cornerRadius_, v); }

private:
    Vec2 offset_, size_, cornerRadius_;
};

class EllipseGeometry : public Geometry {
public:
    using Geometry::Geometry;
    Vec2 center() const { return center_; }
    Vec2 radius() const { return radius_; }
    void setCenter(Vec2 v) { assign(center_, v); }
    void setRadius(Vec2 v) { assign(radius_, v); }

private:
    Vec2 center_, radius_;
};

// A geometry filled and/or stroked inside a shape visual.
class SpriteShape : public CompositionObject {
public:
    SpriteShape(std::weak_ptr<Compositor> c, std::shared_ptr<Geometry> g) : CompositionObject(std::move(c)),
                                                                            geometry_(std::move(g)) {}
    const std::shared_ptr<Geometry>& geometry() const { return geometry_; }
    const std::shared_ptr<Brush>& fillBrush() const { return fill_; }
    const std::shared_ptr<Brush>& strokeBrush() const { return stroke_; }
    float strokeThickness() const { return strokeThickness_; }
    Vec2 offset() const { return offset_; }
    void setGeometry(std::shared_ptr<Geometry> g) { assign(geometry_, g); }
    void setFillBrush(std::shared_ptr<Brush> b) { assign(fill_, b); }
    void setStrokeBrush(std::shared_ptr<Brush> b) { assign(stroke_, b); }
    void setStrokeThickness(float t) { assign(strokeThickness_, t); }
    void setOffset(Vec2 v) { assign(offset_, v); }

private:
    std::shared_ptr<Geometry> geometry_;
    std::shared_ptr<Brush> fill_, stroke_;
    float strokeThickness_ = 1;
    Vec2 offset_;
};

class Clip : public CompositionObject {
public:
    using CompositionObject::CompositionObject;
};

// Clips to the visual's bounds less the four insets.
class InsetClip : public Clip {
public:
    using Clip::Clip;
    float leftInset() const { return l_; }
    float topInset() const { return t_; }
    float rightInset() const { return r_; }
    float bottomInset() const { return b_; }
    void setLeftInset(float v) { assign(l_, v); }
    void setTopInset(float v) { assign(t_, v); }
    void setRightInset(float v) { assign(r_, v); }
    void setBottomInset(float v) { assign(b_, v); }

private:
    float l_ = 0, t_ = 0, r_ = 0, b_ = 0;
};

// Clips to a rounded rectangle geometry (in the visual's coordinates).
class GeometricClip : public Clip {
public:
    GeometricClip(std::weak_ptr<Compositor> c, std::shared_ptr<RoundedRectangleGeometry> g)
        : Clip(std::move(c)), geometry_(std::move(g)) {}
    const std::shared_ptr<RoundedRectangleGeometry>& geometry() const { return geometry_; }
    void setGeometry(std::shared_ptr<RoundedRectangleGeometry> g) { assign(geometry_, g); }

private:
    std::shared_ptr<RoundedRectangleGeometry> geometry_;
};

// The ordered children of a visual, bottom first.
class VisualCollection {
public:
    explicit VisualCollection(Visual* owner) : owner_(owner) {}
    void insertAtTop(const std::shared_ptr<Visual>& v);
    void insertAtBottom(const std::shared_ptr<Visual>& v);
    void insertAbove(const std::shared_ptr<Visual>& v, const Visual* sibling);
    void insertBelow(const std::shared_ptr<Visual>& v, const Visual* sibling);
    void remove(const Visual* v);
    void removeAll();
    size_t count() const { return items_.size(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    const std::shared_ptr<Visual>& at(size_t i) const { return items_[i]; }

private:
    void insertAt(size_t index, const std::shared_ptr<Visual>& v);
    Visual* owner_;
    std::vector<std::shared_ptr<Visual>> items_;
};

// One visual: a sprite (brush), a shape visual (shapes) or a plain container; all three are this class.
class Visual : public CompositionObject {
public:
    explicit Visual(std::weak_ptr<Compositor> c) : CompositionObject(std::move(c)), children_(this) {}
    ~Visual() override;

    Vec3 offset() const { return offset_; }
    Vec2 size() const { return size_; }
    bool isVisible() const { return visible_; }
    float opacity() const { return opacity_; }
    Vec3 centerPoint() const { return centerPoint_; }
    float rotationAngleInDegrees() const { return rotation_; }
    Vec3 scale() const { return scale_; }
    const std::shared_ptr<Brush>& brush() const { return brush_; }
    const std::shared_ptr<Clip>& clip() const { return clip_; }
    Visual* parent() const { return parent_; }

    void setOffset(Vec3 v) { assign(offset_, v); }
    void setSize(Vec2 v) { assign(size_, v); }
    void setIsVisible(bool v) { assign(visible_, v); }
    void setOpacity(float v) { assign(opacity_, v); }
    void setCenterPoint(Vec3 v) { assign(centerPoint_, v); }
    void setRotationAngleInDegrees(float v) { assign(rotation_, v); }
    // (-1, 1, 1) mirrors about the centre point.
    void setScale(Vec3 v) { assign(scale_, v); }
    void setBrush(std::shared_ptr<Brush> b) { assign(brush_, b); }
    void setClip(std::shared_ptr<Clip> c) { assign(clip_, c); }

    VisualCollection& children() { return children_; }
    const VisualCollection& children() const { return children_; }
    // Shapes of a shape visual, drawn in order above the brush.
    const std::vector<std::shared_ptr<SpriteShape>>& shapes() const { return shapes_; }
    void appendShape(std::shared_ptr<SpriteShape> s);
    void removeShape(const SpriteShape* s);
    void clearShapes();

private:
    friend class VisualCollection;
    Vec3 offset_;
    Vec2 size_;
    bool visible_ = true;
    float opacity_ = 1;
    Vec3 centerPoint_;
    float rotation_ = 0;
    Vec3 scale_{1, 1, 1};
    std::shared_ptr<Brush> brush_;
    std::shared_ptr<Clip> clip_;
    std::vector<std::shared_ptr<SpriteShape>> shapes_;
    VisualCollection children_;
    Visual* parent_ = nullptr;
};

// Holds the root visual of one window and draws the tree into the window's frame buffer.
class DesktopWindowTarget {
public:
    explicit DesktopWindowTarget(std::weak_ptr<Compositor> c) : compositor_(std::move(c)) {}
    const std::shared_ptr<Visual>& root() const { return root_; }
    void setRoot(std::shared_ptr<Visual> v);

    // Draws what changed in the tree since the last frame, its root placed at origin, into a frame of width x
    // height pixels on the given Direct2D device; drawn receives the part of the frame drawn again (all of it for
    // a new frame, empty when nothing visible changed). With alphaFloor every fully transparent pixel gets alpha 1,
    // so a layered window still receives the mouse there, as a window drawn by the system compositor does.
    bool renderFrame(ID2D1Device* device, int width, int height, POINT origin, bool alphaFloor, RECT& drawn);
    // The result with which the last frame that could not be drawn ended (S_OK when it did not get that far).
    HRESULT lastError() const { return lastError_; }
    // The last frame: a top-down premultiplied BGRA DIB selected into a memory DC.
    HDC frameDC() const { return frame_.dc(); }
    int frameWidth() const { return frame_.width(); }
    int frameHeight() const { return frame_.height(); }
    // Premultiplied 0xAARRGGBB of a frame pixel; 0 outside the frame.
    uint32_t pixel(int x, int y) const { return frame_.pixel(x, y); }

private:
    struct Painter;
    // What a visual looked like when the frame last took it in: the version of its state and the frame pixels
    // that it and its subtree may cover.
    struct Drawn {
        uint64_t version = 0;
        RECT bounds{};
        uint64_t frame = 0;
    };
    bool ensureTargets(ID2D1Device* device, int width, int height);
    // Records the subtree's state for this frame and adds to changed the pixels of what differs from the last.
    RECT takeIn(const Visual& v, const D2D1::Matrix3x2F& parentWorld, RECT clip, RECT& changed);
    RECT changedArea(POINT origin, int width, int height);
    void dropDeviceTargets();
    // The frame at the size, its device targets made anew and the whole frame due when it changed; false when the
    // frame could not be made.
    bool fitFrame(int width, int height);

    std::weak_ptr<Compositor> compositor_;
    std::shared_ptr<Visual> root_;
    ComPtr<ID2D1Device> device_;
    ComPtr<ID2D1DeviceContext> context_;
    // Contexts and brushes of the layer depths (0 draws the frame), kept across frames.
    std::vector<ComPtr<ID2D1DeviceContext>> contexts_;
    std::vector<ComPtr<ID2D1SolidColorBrush>> brushes_;
    ComPtr<ID2D1Bitmap1> target_, readback_;
    std::vector<ComPtr<ID2D1Bitmap1>> layers_;
    HRESULT lastError_ = S_OK;
    DibSection frame_;
    std::unordered_map<const Visual*, Drawn> drawn_;
    uint64_t frameCount_ = 0;
    bool wholeFrameDue_ = true;
    POINT origin_{};
};

// Makes the objects of the visual layer of one window and tracks whether the window must draw again.
class Compositor : public std::enable_shared_from_this<Compositor> {
public:
    static std::shared_ptr<Compositor> create() { return std::shared_ptr<Compositor>(new Compositor()); }

    std::shared_ptr<Visual> createSpriteVisual() { return std::make_shared<Visual>(weak_from_this()); }
    std::shared_ptr<Visual> createShapeVisual() { return std::make_shared<Visual>(weak_from_this()); }
    std::shared_ptr<Visual> createContainerVisual() { return std::make_shared<Visual>(weak_from_this()); }
    std::shared_ptr<ColorBrush> createColorBrush(Color c = {}) {
        return std::make_shared<ColorBrush>(weak_from_this(), c);
    }
    std::shared_ptr<SurfaceBrush> createSurfaceBrush(std::shared_ptr<DrawingSurface> s = nullptr) {
        return std::make_shared<SurfaceBrush>(weak_from_this(), std::move(s));
    }
    std::shared_ptr<RoundedRectangleGeometry> createRoundedRectangleGeometry() {
        return std::make_shared<RoundedRectangleGeometry>(weak_from_this());
    }
    std::shared_ptr<EllipseGeometry> createEllipseGeometry() {
        return std::make_shared<EllipseGeometry>(weak_from_this());
    }
    std::shared_ptr<SpriteShape> createSpriteShape(std::shared_ptr<Geometry> g = nullptr) {
        return std::make_shared<SpriteShape>(weak_from_this(), std::move(g));
    }
    std::shared_ptr<InsetClip> createInsetClip() { return std::make_shared<InsetClip>(weak_from_this()); }
    std::shared_ptr<GeometricClip> createGeometricClip(std::shared_ptr<RoundedRectangleGeometry> g) {
        return std::make_shared<GeometricClip>(weak_from_this(), std::move(g));
    }
    std::shared_ptr<DesktopWindowTarget> createDesktopWindowTarget(HWND hwnd);
    std::shared_ptr<SurfaceDevice> createGraphicsDevice(ComPtr<ID2D1Device> device) {
        return device ? std::make_shared<SurfaceDevice>(weak_from_this(), std::move(device)) : nullptr;
    }

    // Something visible changed: the window draws again (its window is invalidated once per frame).
    void invalidate();
    bool dirty() const { return dirty_; }
    // Called by the window when it starts and ends drawing a frame.
    void beginFrame() { painting_ = true; }
    void endFrame() {
        painting_ = false;
        dirty_ = false;
        invalidatePending_ = false;
    }
    // The frame could not be drawn: it stays due, and the next change or paint tries again.
    void abortFrame() {
        painting_ = false;
        invalidatePending_ = false;
    }

private:
    Compositor() = default;
    HWND hwnd_ = nullptr;
    bool dirty_ = true;
    bool painting_ = false;
    bool invalidatePending_ = false;
};

}  // namespace Nimb
