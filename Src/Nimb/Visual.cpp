/*
 * Keeps a tree of visuals with brushes, shapes and clips, and composes it into a frame of 32-bit
 * pixels. A change to an object stamps it with a number from one process-wide counter and asks the
 * window for a repaint. For each frame, DesktopWindowTarget::renderFrame has changedArea compare
 * those numbers with what drawn_ remembers, which gives the rectangle to draw again. That
 * rectangle is then filled directly for simple trees, painted through Direct2D and read back, or
 * composed by the CPU painter when there is no device. changedArea must run before painting,
 * because both painters skip subtrees by the bounds it records.
 */
#include "Nimb/Visual.h"

#include "Nimb/CpuDrawing.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Dib.h"
#include "Nimb/VisualAnimation.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace Nimb {

// One counter serves all objects, so numbers taken by different objects can be compared: the
// larger one is the later change. stateVersion relies on this when it takes a maximum. It is
// atomic, so two threads cannot draw the same number.
uint64_t CompositionObject::nextVersion() {
    static std::atomic<uint64_t> count{0};
    return ++count;
}

// The new number is taken even when the compositor is already gone; in that case just the repaint
// request is left out.
void CompositionObject::changed() const {
    version_ = nextVersion();
    if (auto c = compositor_.lock()) c->invalidate();
}

// ---- surfaces

ComPtr<ID2D1DeviceContext> DrawingSurface::contextForDrawing() {
    // The shared context can serve one surface at a time. While another surface draws on it, this
    // one gets a context of its own, and usesShared_ tells endDraw whether the busy mark is this
    // surface's to clear.
    usesShared_ = shared_ && !shared_->busy;
    if (usesShared_ && shared_->context) return shared_->context;
    ComPtr<ID2D1DeviceContext> ctx;
    if (!device_ || FAILED(device_->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, &ctx))) return nullptr;
    // The first context made for shared use is kept, so later drawings skip the creation.
    if (usesShared_) shared_->context = ctx;
    return ctx;
}

// Gives the surface a bitmap of the wanted size. It refuses while a drawing is open, because
// context_ still targets the old bitmap. When creation fails the old bitmap and size stay; when it
// succeeds the old content is not copied over.
bool DrawingSurface::resize(int width, int height) {
    if (!device_ || width <= 0 || height <= 0 || context_) return false;
    // The same size keeps the bitmap with its content and its version, so no repaint follows.
    if (bitmap_ && size_.x == width && size_.y == height) return true;
    ComPtr<ID2D1DeviceContext> ctx = contextForDrawing();
    if (!ctx) return false;
    D2D1_BITMAP_PROPERTIES1 props{};
    props.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
    // At 96 dpi one drawing unit is one pixel, which keeps coordinates and bitmap sizes
    // interchangeable.
    props.dpiX = props.dpiY = 96;
    props.bitmapOptions = D2D1_BITMAP_OPTIONS_TARGET;
    ComPtr<ID2D1Bitmap1> bitmap;
    if (FAILED(ctx->CreateBitmap(D2D1::SizeU(width, height), nullptr, 0, &props, &bitmap))) return false;
    bitmap_ = bitmap;
    size_ = {float(width), float(height)};
    changed();
    return true;
}

// Opens a drawing on the bitmap; each success needs an endDraw before the next beginDraw, resize
// or use by a brush. Returns null when a drawing is already open or resize has not yet made a
// bitmap.
ComPtr<ID2D1DeviceContext> DrawingSurface::beginDraw(POINT* offset) {
    if (context_ || !bitmap_) return nullptr;
    ComPtr<ID2D1DeviceContext> ctx = contextForDrawing();
    if (!ctx) return nullptr;
    // Marked just after a context was obtained, so a failed start does not leave the shared
    // context blocked.
    if (usesShared_) shared_->busy = true;
    ctx->SetTarget(bitmap_.Get());
    ctx->SetDpi(96, 96);
    ctx->BeginDraw();
    // The surface owns its whole bitmap, so drawing starts at its corner.
    if (offset) *offset = POINT{0, 0};
    context_ = ctx;
    return ctx;
}

// Closes the drawing and stamps the surface as changed even when EndDraw reports a failure, since
// the bitmap may hold part of the drawing. The result tells the caller whether Direct2D accepted
// the commands.
bool DrawingSurface::endDraw() {
    if (!context_) return false;
    HRESULT hr = context_->EndDraw();
    // The bitmap is released as a target so that painting the tree can use it as a source.
    context_->SetTarget(nullptr);
    // The context is shared: leave it as a new one is.
    context_->SetTransform(D2D1::Matrix3x2F::Identity());
    context_->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
    context_->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_DEFAULT);
    context_->SetPrimitiveBlend(D2D1_PRIMITIVE_BLEND_SOURCE_OVER);
    context_->SetUnitMode(D2D1_UNIT_MODE_DIPS);
    context_->SetDpi(96, 96);
    context_.Reset();
    if (usesShared_) shared_->busy = false;
    changed();
    return SUCCEEDED(hr);
}

// Fractions of the size are cut off: 10.7 by 4.2 gives a bitmap of 10 by 4, and a side below 1
// becomes 0, which resize refuses, so the caller gets null.
std::shared_ptr<DrawingSurface> SurfaceDevice::createDrawingSurface(Vec2 size) {
    auto surface = std::make_shared<DrawingSurface>(compositor_, device_, shared_);
    if (!surface->resize(int(size.x), int(size.y))) return nullptr;
    return surface;
}

// ---- tree

void VisualCollection::insertAt(size_t index, const std::shared_ptr<Visual>& v) {
    // Moves the visual here from wherever it was, so a visual has one parent at a time. Null and
    // the owner itself are ignored.
    if (!v || v.get() == owner_) return;
    // v may refer to the very pointer that remove erases from the old list, so a copy keeps the
    // visual alive through the move.
    auto keep = v;
    if (v->parent_) v->parent_->children_.remove(v.get());
    // Clamped after the removal, which may have shortened this same list. Moving a visual to the
    // top of its own list of 3 asks for index 3, but 2 items are left, so it goes in at 2.
    index = std::min(index, items_.size());
    items_.insert(items_.begin() + index, keep);
    keep->parent_ = owner_;
    owner_->changed();
}

// The list is painted from front to back of the vector, so its end is the top.
void VisualCollection::insertAtTop(const std::shared_ptr<Visual>& v) { insertAt(items_.size(), v); }
void VisualCollection::insertAtBottom(const std::shared_ptr<Visual>& v) { insertAt(0, v); }

// The visual leaves the list before the sibling is looked up, so that the index is right for the
// shortened list. In A, B, C, moving A above B leaves B, C with B at 0, and A goes in at 1: B, A,
// C. An unknown sibling puts the visual on top.
void VisualCollection::insertAbove(const std::shared_ptr<Visual>& v, const Visual* sibling) {
    if (v && v->parent_ == owner_) remove(v.get());
    auto it = std::find_if(items_.begin(), items_.end(), [&](auto& x) { return x.get() == sibling; });
    insertAt(it == items_.end() ? items_.size() : size_t(it - items_.begin()) + 1, v);
}

// Works like insertAbove but takes the sibling's own index. In A, B, C, moving A below C leaves C
// at 1, and A goes in there: B, A, C. An unknown sibling puts the visual at the bottom.
void VisualCollection::insertBelow(const std::shared_ptr<Visual>& v, const Visual* sibling) {
    if (v && v->parent_ == owner_) remove(v.get());
    auto it = std::find_if(items_.begin(), items_.end(), [&](auto& x) { return x.get() == sibling; });
    insertAt(it == items_.end() ? 0 : size_t(it - items_.begin()), v);
}

// A visual that is not in this list is left alone, and the owner keeps its version. The parent
// pointer is cleared before the erase, because the erase may drop the last reference to the
// visual.
void VisualCollection::remove(const Visual* v) {
    auto it = std::find_if(items_.begin(), items_.end(), [&](auto& x) { return x.get() == v; });
    if (it == items_.end()) return;
    (*it)->parent_ = nullptr;
    items_.erase(it);
    owner_->changed();
}

// An empty list returns early, so clearing it twice asks for no second repaint.
void VisualCollection::removeAll() {
    if (items_.empty()) return;
    for (auto& v : items_) v->parent_ = nullptr;
    items_.clear();
    owner_->changed();
}

// Children can outlive their parent when someone else holds them, so their plain pointers back to
// it are cleared.
Visual::~Visual() {
    for (auto& v : children_) v->parent_ = nullptr;
}

// Shapes are painted in list order, so the one added last covers the earlier ones. Null is
// ignored.
void Visual::appendShape(std::shared_ptr<SpriteShape> s) {
    if (!s) return;
    shapes_.push_back(std::move(s));
    changed();
}

void Visual::removeShape(const SpriteShape* s) {
    auto it = std::find_if(shapes_.begin(), shapes_.end(), [&](auto& x) { return x.get() == s; });
    if (it == shapes_.end()) return;
    shapes_.erase(it);
    changed();
}

void Visual::clearShapes() {
    if (shapes_.empty()) return;
    shapes_.clear();
    changed();
}

// ---- compositor

std::shared_ptr<DesktopWindowTarget> Compositor::createDesktopWindowTarget(HWND hwnd) {
    hwnd_ = hwnd;
    // A request still pending belongs to the former window. Left set, it would make invalidate
    // believe that the new window had already been asked.
    invalidatePending_ = false;
    return std::make_shared<DesktopWindowTarget>(weak_from_this());
}

// Many changes between two paints lead to a single InvalidateRect. During painting, or before a
// window is known, just dirty_ records the change.
void Compositor::invalidate() {
    dirty_ = true;
    if (painting_ || invalidatePending_ || !hwnd_) return;
    invalidatePending_ = true;
    // FALSE leaves the background unerased, because the frame replaces the pixels itself.
    InvalidateRect(hwnd_, nullptr, FALSE);
}

// ---- drawing

namespace {

using D2D1::Matrix3x2F;

// Places a visual in its parent's coordinates; the z parts of scale and offset play no role.
Matrix3x2F localTransform(const Visual& v) {
    Matrix3x2F m = Matrix3x2F::Identity();
    Vec3 s = v.scale();
    float angle = v.rotationAngleInDegrees();
    if (s.x != 1 || s.y != 1 || angle != 0) {
        Vec3 c = v.centerPoint();
        // Matrices apply from left to right: the centre goes to the origin, then come scale and
        // rotation, then the way back. With centre (10, 10), scale 2, no rotation and offset (5,
        // 0), the point (0, 0) becomes (-10, -10), (-20, -20), (-10, -10) and at last (-5, -10).
        m = Matrix3x2F::Translation(-c.x, -c.y) * Matrix3x2F::Scale(s.x, s.y) * Matrix3x2F::Rotation(angle) *
            Matrix3x2F::Translation(c.x, c.y);
    }
    Vec3 o = v.offset();
    return m * Matrix3x2F::Translation(o.x, o.y);
}

D2D1_ROUNDED_RECT roundedRect(const RoundedRectangleGeometry& g) {
    Vec2 o = g.offset(), s = g.size(), r = g.cornerRadius();
    return D2D1::RoundedRect(D2D1::RectF(o.x, o.y, o.x + s.x, o.y + s.y), r.x, r.y);
}

// Holds for negative whole numbers too, and is false for NaN, which compares unequal to itself.
bool whole(float v) { return std::floor(v) == v; }

// A tree of only axis-aligned opaque colour fills at whole pixels (and empty, invisible or inset-clipped
// visuals) has the same pixels drawn on the CPU as through Direct2D, without the round trip through the GPU.
bool plainTree(const Visual& v) {
    // A hidden visual hides its whole subtree, so nothing below it can spoil the tree.
    if (!v.isVisible() || v.opacity() <= 0) return true;
    Vec3 o = v.offset(), k = v.scale();
    Vec2 s = v.size();
    // Partial opacity needs blending, scale and rotation need a transform, and shapes have
    // antialiased edges; fillPlain does none of these.
    if (v.opacity() < 1 || v.rotationAngleInDegrees() != 0 || k.x != 1 || k.y != 1 || !v.shapes().empty() ||
        !whole(o.x) || !whole(o.y) || !whole(s.x) || !whole(s.y))
        return false;
    if (v.clip()) {
        auto* inset = dynamic_cast<InsetClip*>(v.clip().get());
        if (!inset || !whole(inset->leftInset()) || !whole(inset->topInset()) || !whole(inset->rightInset()) ||
            !whole(inset->bottomInset()))
            return false;
    }
    if (v.brush()) {
        // Alpha must be 0 or 255 because fillPlain overwrites pixels: the first paints nothing,
        // the second hides what lies below.
        auto* solid = dynamic_cast<ColorBrush*>(v.brush().get());
        if (!solid || (solid->color().a != 0 && solid->color().a != 255)) return false;
    }
    for (auto& child : v.children())
        if (!plainTree(*child)) return false;
    return true;
}

// Expects a tree that plainTree accepted, which makes the casts to LONG exact. The clip is passed
// by value, so narrowing it here does not reach siblings. A visual's size limits its own fill, not
// its children; an InsetClip does that.
void fillPlain(const Visual& v, LONG parentX, LONG parentY, RECT clip, uint32_t* bits, int width) {
    if (!v.isVisible() || v.opacity() <= 0) return;
    const LONG x = parentX + LONG(v.offset().x), y = parentY + LONG(v.offset().y);
    const LONG right = x + LONG(v.size().x), bottom = y + LONG(v.size().y);
    if (auto* inset = dynamic_cast<InsetClip*>(v.clip().get()))
        clip = RECT{std::max(clip.left, x + LONG(inset->leftInset())), std::max(clip.top, y + LONG(inset->topInset())),
                    std::min(clip.right, right - LONG(inset->rightInset())),
                    std::min(clip.bottom, bottom - LONG(inset->bottomInset()))};
    if (clip.right <= clip.left || clip.bottom <= clip.top) return;
    if (auto* solid = dynamic_cast<ColorBrush*>(v.brush().get()); solid && solid->color().a == 255) {
        const Color c = solid->color();
        // Blue is in the lowest byte: r 1, g 2, b 3 gives 0xFF010203.
        const uint32_t pixel = 0xFF000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
        // The end of a row is never placed before its start. For a visual from 0 to 10 under a
        // clip from 20 to 30, the start is 20 and the end max(min(10, 30), 20) = 20, so nothing is
        // written.
        for (LONG row = std::max(y, clip.top); row < std::min(bottom, clip.bottom); ++row)
            std::fill(bits + size_t(row) * width + std::max(x, clip.left),
                      bits + size_t(row) * width + std::max(std::min(right, clip.right), std::max(x, clip.left)), pixel);
    }
    for (auto& child : v.children()) fillPlain(*child, x, y, clip, bits, width);
}

// Rectangles that do not meet give an empty one with all sides 0, as IntersectRect sets it.
RECT intersection(const RECT& a, const RECT& b) {
    RECT r{};
    IntersectRect(&r, &a, &b);
    return r;
}

// UnionRect ignores an empty rectangle, so starting from RECT{} does not stretch the result to the
// frame's corner.
void unite(RECT& into, const RECT& r) { UnionRect(&into, &into, &r); }

// The frame pixels that a rectangle of local coordinates touches once placed by world, antialiased edges included.
RECT pixelsOf(const Matrix3x2F& world, const D2D1_RECT_F& r) {
    // Without this an empty rectangle would still gain the margin added below and count as a few
    // touched pixels.
    if (r.right <= r.left || r.bottom <= r.top) return RECT{};
    // All four corners are needed: under rotation any of them can become the leftmost or the
    // lowest.
    D2D1_POINT_2F corners[] = {world.TransformPoint({r.left, r.top}), world.TransformPoint({r.right, r.top}),
                               world.TransformPoint({r.left, r.bottom}), world.TransformPoint({r.right, r.bottom})};
    float left = corners[0].x, top = corners[0].y, right = left, bottom = top;
    for (auto& p : corners) {
        left = std::min(left, p.x), top = std::min(top, p.y);
        right = std::max(right, p.x), bottom = std::max(bottom, p.y);
    }
    // Limits the value to what a LONG can hold before the conversion, with room left for the
    // margin.
    auto pixel = [](float v) { return LONG(std::clamp(v, -1e7f, 1e7f)); };
    // Rounded outwards and widened by one pixel on each side: 2.3 to 5.6 becomes 1 to 7.
    return RECT{pixel(std::floor(left)) - 1, pixel(std::floor(top)) - 1, pixel(std::ceil(right)) + 1,
                pixel(std::ceil(bottom)) + 1};
}

// Where a shape's fill and stroke lie, in the coordinates of its visual before the shape's offset.
D2D1_RECT_F shapeExtent(const SpriteShape& shape) {
    // A stroke is centred on the outline, so half of it lies outside: thickness 3 reaches 1.5
    // beyond the geometry.
    float pad = shape.strokeBrush() ? shape.strokeThickness() / 2 : 0;
    if (auto* rr = dynamic_cast<RoundedRectangleGeometry*>(shape.geometry().get())) {
        Vec2 o = rr->offset(), s = rr->size();
        return D2D1::RectF(o.x - pad, o.y - pad, o.x + s.x + pad, o.y + s.y + pad);
    }
    if (auto* el = dynamic_cast<EllipseGeometry*>(shape.geometry().get())) {
        Vec2 c = el->center(), r = el->radius();
        return D2D1::RectF(c.x - r.x - pad, c.y - r.y - pad, c.x + r.x + pad, c.y + r.y + pad);
    }
    // A missing geometry, or one of another kind, takes no room.
    return D2D1::RectF();
}

// The largest version among the visual and the objects it draws with: it grows with any change of what it shows.
uint64_t stateVersion(const Visual& v) {
    // Children are not included, because takeIn keeps a separate entry for each of them.
    uint64_t version = v.version();
    auto take = [&](const CompositionObject* o) {
        if (o) version = std::max(version, o->version());
    };
    take(v.brush().get());
    // Drawing on a surface stamps the surface and not the brush that shows it, so the surface has
    // to be asked as well.
    if (auto* sb = dynamic_cast<SurfaceBrush*>(v.brush().get())) take(sb->surface().get());
    take(v.clip().get());
    if (auto* gc = dynamic_cast<GeometricClip*>(v.clip().get())) take(gc->geometry().get());
    for (auto& shape : v.shapes()) {
        take(shape.get());
        take(shape->geometry().get());
        take(shape->fillBrush().get());
        take(shape->strokeBrush().get());
    }
    return version;
}

}  // namespace

// Works out the pixels that a visual and its children cover in this frame, remembers them in
// drawn_ and adds to changed whatever differs from the last frame. world leads from local to frame
// coordinates; clip is what the ancestors leave visible. A hidden visual keeps an entry with empty
// bounds, but its children are not visited, so changedArea finds their entries unstamped and
// repaints where they were.
RECT DesktopWindowTarget::takeIn(const Visual& v, const Matrix3x2F& parentWorld, RECT clip, RECT& changed) {
    RECT bounds{};
    if (v.isVisible() && v.opacity() > 0) {
        Matrix3x2F world = localTransform(v) * parentWorld;
        Vec2 size = v.size();
        if (v.brush()) bounds = pixelsOf(world, D2D1::RectF(0, 0, size.x, size.y));
        if (auto* inset = dynamic_cast<InsetClip*>(v.clip().get())) {
            // The clip also limits this visual's own brush and shapes, since bounds is cut to it
            // at the end.
            clip = intersection(clip, pixelsOf(world, D2D1::RectF(inset->leftInset(), inset->topInset(),
                                                                  size.x - inset->rightInset(),
                                                                  size.y - inset->bottomInset())));
        } else if (auto* rounded = dynamic_cast<GeometricClip*>(v.clip().get()); rounded && rounded->geometry()) {
            // A plain rounded fill paints the clip's geometry itself.
            RECT shape = pixelsOf(world, roundedRect(*rounded->geometry()).rect);
            clip = intersection(clip, shape);
            if (v.brush()) unite(bounds, shape);
        }
        for (auto& shape : v.shapes()) {
            Vec2 o = shape->offset();
            // The shape's offset applies first, in the visual's own coordinates, and is then
            // scaled and rotated with the visual.
            unite(bounds, pixelsOf(Matrix3x2F::Translation(o.x, o.y) * world, shapeExtent(*shape)));
        }
        // A parent's bounds take in its children's, which lets the painters skip a whole subtree
        // with one test. It also repaints the children when just the parent moved and their own
        // versions stayed the same.
        for (auto& child : v.children()) unite(bounds, takeIn(*child, world, clip, changed));
        bounds = intersection(bounds, clip);
    }
    const uint64_t version = stateVersion(v);
    // Looked up after the children were visited, so nothing is added to drawn_ while the reference
    // is in use.
    Drawn& drawn = drawn_[&v];
    // Frame 0 marks an entry that the lookup has just created: the visual was not in the previous
    // frame's tree.
    if (drawn.frame == 0 || drawn.version != version) {
        // The old place must be cleaned and the new one drawn. A 10-pixel square moving from x 50
        // to x 80 had 49 to 61 and now has 79 to 91, so 49 to 91 is due.
        unite(changed, drawn.bounds);
        unite(changed, bounds);
    }
    drawn = Drawn{version, bounds, frameCount_};
    return bounds;
}

// Returns the part of the frame to draw again and brings drawn_ up to date. Because it records the
// new state at once, it must run once per frame, and a caller that then fails to paint has to set
// wholeFrameDue_.
RECT DesktopWindowTarget::changedArea(POINT origin, int width, int height) {
    const RECT all{0, 0, width, height};
    RECT changed{};
    ++frameCount_;
    if (root_)
        takeIn(*root_, Matrix3x2F::Translation(float(origin.x), float(origin.y)), all, changed);
    // Entries without this frame's number were not visited: their visual was removed or sits under
    // a hidden one.
    for (auto it = drawn_.begin(); it != drawn_.end();) {
        if (it->second.frame == frameCount_) {
            ++it;
            continue;
        }
        unite(changed, it->second.bounds);  // gone from the tree
        it = drawn_.erase(it);
    }
    // A new origin shifts the whole picture although no version changed, so comparing versions
    // would miss it.
    if (wholeFrameDue_ || origin.x != origin_.x || origin.y != origin_.y) changed = all;
    origin_ = origin;
    return intersection(changed, all);
}

// Draws one frame through Direct2D. It borrows the target's contexts and brushes by reference, so
// those made for deeper layers are still there for the next frame.
struct DesktopWindowTarget::Painter {
    struct Cpu;
    DesktopWindowTarget& target;
    ComPtr<ID2D1Device> device;
    std::vector<ComPtr<ID2D1DeviceContext>>& contexts;  // one per layer depth; 0 draws the frame
    std::vector<ComPtr<ID2D1SolidColorBrush>>& brushes;
    RECT area;  // what this frame draws again
    ComPtr<ID2D1Factory> factory;

    // Adds contexts until the depth exists, one brush with each, so the same index fits both
    // lists. Returns null when the device refuses a context.
    ID2D1DeviceContext* context(size_t depth) {
        while (contexts.size() <= depth) {
            ComPtr<ID2D1DeviceContext> ctx;
            if (FAILED(device->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, &ctx))) return nullptr;
            ctx->SetDpi(96, 96);
            ComPtr<ID2D1SolidColorBrush> brush;
            ctx->CreateSolidColorBrush(D2D1::ColorF(0, 0), &brush);
            contexts.push_back(ctx);
            brushes.push_back(brush);
        }
        return contexts[depth].Get();
    }

    // The off-screen frame-sized bitmap that layer depth draws into.
    ID2D1Bitmap1* layer(size_t depth) {
        auto& layers = target.layers_;
        while (layers.size() < depth) layers.emplace_back();
        // Depth 1 uses the first entry; depth 0 draws into target_ and has no layer, so depth must
        // be at least 1 here.
        auto& bmp = layers[depth - 1];
        // A kept layer still fits the frame, because fitFrame empties the list whenever the size
        // changes.
        if (!bmp) {
            D2D1_BITMAP_PROPERTIES1 props{};
            props.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
            props.dpiX = props.dpiY = 96;
            props.bitmapOptions = D2D1_BITMAP_OPTIONS_TARGET;
            contexts[0]->CreateBitmap(D2D1::SizeU(target.frame_.width(), target.frame_.height()), nullptr, 0, &props,
                                      &bmp);
        }
        return bmp.Get();
    }

    // Paints under the transform that the caller has set. Each depth has a single brush, so it is
    // recoloured before each use.
    void fill(size_t depth, Color c, const D2D1_RECT_F& r) {
        if (c.a == 0) return;
        brushes[depth]->SetColor(c.toD2D());
        contexts[depth]->FillRectangle(r, brushes[depth].Get());
    }

    // Draws the visual's background in its local coordinates, so the context must already carry
    // the visual's world transform.
    void drawBrush(size_t depth, const Visual& v) {
        auto* ctx = contexts[depth].Get();
        Vec2 size = v.size();
        if (auto* cb = dynamic_cast<ColorBrush*>(v.brush().get())) {
            fill(depth, cb->color(), D2D1::RectF(0, 0, size.x, size.y));
        } else if (auto* lg = dynamic_cast<LinearGradientBrush*>(v.brush().get())) {
            // A gradient needs at least one stop and an area to spread over.
            if (lg->stops().empty() || size.x <= 0 || size.y <= 0) return;
            std::vector<D2D1_GRADIENT_STOP> stops;
            for (auto& stop : lg->stops()) stops.push_back(D2D1_GRADIENT_STOP{stop.offset, stop.color.toD2D()});
            ComPtr<ID2D1GradientStopCollection> collection;
            ComPtr<ID2D1LinearGradientBrush> gradient;
            // Start and end are shares of the visual's size: an end of (1, 0) on a visual 200 wide
            // lies at x 200.
            Vec2 a = lg->startPoint(), b = lg->endPoint();
            if (FAILED(ctx->CreateGradientStopCollection(stops.data(), UINT32(stops.size()), &collection)) ||
                FAILED(ctx->CreateLinearGradientBrush(
                    D2D1::LinearGradientBrushProperties(D2D1::Point2F(a.x * size.x, a.y * size.y),
                                                        D2D1::Point2F(b.x * size.x, b.y * size.y)),
                    collection.Get(), &gradient)))
                return;
            ctx->FillRectangle(D2D1::RectF(0, 0, size.x, size.y), gradient.Get());
        } else if (auto* pb = dynamic_cast<PixelBrush*>(v.brush().get())) {
            // The pixels are drawn at their own size, not stretched to the visual's; the
            // nearest-neighbour mode keeps them sharp.
            if (ID2D1Bitmap* bmp = pb->bitmapOn(ctx))
                ctx->DrawBitmap(bmp, D2D1::RectF(0, 0, float(pb->width()), float(pb->height())), 1.0f,
                                D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR, nullptr);
        } else if (auto* sb = dynamic_cast<SurfaceBrush*>(v.brush().get())) {
            auto* surface = sb->surface().get();
            ID2D1Bitmap1* bmp = surface ? surface->bitmap() : nullptr;
            // While a drawing is open the bitmap is the target of another context and cannot serve
            // as a source.
            if (!bmp || surface->drawing()) return;
            Vec2 ss = surface->size();
            if (ss.x <= 0 || ss.y <= 0) return;
            float w = ss.x, h = ss.y;
            // For a surface of 100 by 50 in a visual of 200 by 200, Uniform takes min(2, 4) = 2
            // and gives 200 by 100, while UniformToFill takes max(2, 4) = 4 and gives 400 by 200.
            switch (sb->stretch()) {
                case Stretch::Fill: w = size.x, h = size.y; break;
                case Stretch::Uniform: {
                    float k = std::min(size.x / ss.x, size.y / ss.y);
                    w = ss.x * k, h = ss.y * k;
                    break;
                }
                case Stretch::UniformToFill: {
                    float k = std::max(size.x / ss.x, size.y / ss.y);
                    w = ss.x * k, h = ss.y * k;
                    break;
                }
                case Stretch::None: break;
            }
            // The ratio shares out the room left over. With ratio 0.5, a height of 100 in 200
            // starts at 50; a width of 400 in 200 starts at -100, which crops both sides equally.
            float x = (size.x - w) * sb->horizontalAlignmentRatio();
            float y = (size.y - h) * sb->verticalAlignmentRatio();
            // The brush paints only inside the visual's bounds.
            D2D1_RECT_F dest = D2D1::RectF(std::max(x, 0.0f), std::max(y, 0.0f), std::min(x + w, size.x),
                                           std::min(y + h, size.y));
            if (dest.right <= dest.left || dest.bottom <= dest.top) return;
            // Turns the visible part back into surface pixels. With 100 pixels stretched to 400
            // and x at -100, kx is 0.25, and dest from 0 to 200 reads the surface from 25 to 75.
            float kx = ss.x / w, ky = ss.y / h;
            D2D1_RECT_F src = D2D1::RectF((dest.left - x) * kx, (dest.top - y) * ky, (dest.right - x) * kx,
                                          (dest.bottom - y) * ky);
            ctx->DrawBitmap(bmp, dest, 1.0f, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR, src);
        }
    }

    // Sets a transform for each shape and does not put the old one back; children that follow set
    // their own in drawBody or draw.
    void drawShapes(size_t depth, const Visual& v, const Matrix3x2F& world) {
        auto* ctx = contexts[depth].Get();
        auto* brush = brushes[depth].Get();
        for (auto& shape : v.shapes()) {
            if (!shape->geometry()) continue;
            Vec2 o = shape->offset();
            ctx->SetTransform(Matrix3x2F::Translation(o.x, o.y) * world);
            auto colorOf = [](const std::shared_ptr<Brush>& b) {
                auto* cb = dynamic_cast<ColorBrush*>(b.get());
                return cb ? cb->color() : Color{};
            };
            Color fillColor = colorOf(shape->fillBrush()), strokeColor = colorOf(shape->strokeBrush());
            float thickness = shape->strokeThickness();
            if (auto* rr = dynamic_cast<RoundedRectangleGeometry*>(shape->geometry().get())) {
                D2D1_ROUNDED_RECT r = roundedRect(*rr);
                // The fill goes first, so the inner half of the stroke lies over it.
                if (fillColor.a) {
                    brush->SetColor(fillColor.toD2D());
                    ctx->FillRoundedRectangle(r, brush);
                }
                if (strokeColor.a && thickness > 0) {
                    brush->SetColor(strokeColor.toD2D());
                    ctx->DrawRoundedRectangle(r, brush, thickness);
                }
            } else if (auto* el = dynamic_cast<EllipseGeometry*>(shape->geometry().get())) {
                Vec2 c = el->center(), r = el->radius();
                D2D1_ELLIPSE e = D2D1::Ellipse(D2D1::Point2F(c.x, c.y), r.x, r.y);
                if (fillColor.a) {
                    brush->SetColor(fillColor.toD2D());
                    ctx->FillEllipse(e, brush);
                }
                if (strokeColor.a && thickness > 0) {
                    brush->SetColor(strokeColor.toD2D());
                    ctx->DrawEllipse(e, brush, thickness);
                }
            }
        }
    }

    // The visual's own content and its children, without its opacity and rounded clip.
    void drawBody(size_t depth, const Visual& v, const Matrix3x2F& world) {
        auto* ctx = contexts[depth].Get();
        // Set before the clip is pushed, because Direct2D reads the clip rectangle under the
        // transform in force at that moment.
        ctx->SetTransform(world);
        auto* inset = dynamic_cast<InsetClip*>(v.clip().get());
        if (inset) {
            Vec2 s = v.size();
            ctx->PushAxisAlignedClip(D2D1::RectF(inset->leftInset(), inset->topInset(), s.x - inset->rightInset(),
                                                 s.y - inset->bottomInset()),
                                     D2D1_ANTIALIAS_MODE_ALIASED);
        }
        drawBrush(depth, v);
        // The order gives the stacking: shapes lie over the brush, children over both.
        if (!v.shapes().empty()) drawShapes(depth, v, world);
        for (auto& child : v.children()) draw(depth, *child, world);
        // Each push needs its pop before EndDraw, and in reverse order of nesting.
        if (inset) ctx->PopAxisAlignedClip();
    }

    // Draws a subtree at the given layer depth by one of three ways: straight onto the context, as
    // a single rounded fill, or through an off-screen layer that is composed as one picture.
    void draw(size_t depth, const Visual& v, const Matrix3x2F& parentWorld) {
        if (!v.isVisible() || v.opacity() <= 0) return;
        if (auto it = target.drawn_.find(&v); it != target.drawn_.end()) {
            RECT common{};
            // The recorded bounds include the children's, so the whole subtree can be left out.
            if (!IntersectRect(&common, &it->second.bounds, &area)) return;  // nothing of it is due
        }
        Matrix3x2F world = localTransform(v) * parentWorld;
        auto* clip = dynamic_cast<GeometricClip*>(v.clip().get());
        RoundedRectangleGeometry* rounded = clip ? clip->geometry().get() : nullptr;
        auto* solid = dynamic_cast<ColorBrush*>(v.brush().get());
        // A lone colour under a rounded clip needs no layer: filling the clip's own geometry gives
        // the same antialiased shape in one call.
        bool plainRounded = rounded && v.children().count() == 0 && v.shapes().empty() && (solid || !v.brush());
        if (v.opacity() >= 1 && (!rounded || plainRounded)) {
            if (!rounded) return drawBody(depth, v, world);
            if (!solid || solid->color().a == 0) return;
            Color c = solid->color();
            brushes[depth]->SetColor(c.toD2D());
            contexts[depth]->SetTransform(world);
            contexts[depth]->FillRoundedRectangle(roundedRect(*rounded), brushes[depth].Get());
            return;
        }
        // Opacity or a rounded clip over children: draw the subtree off-screen, then compose it.
        auto* inner = context(depth + 1);
        ID2D1Bitmap1* bmp = inner ? layer(depth + 1) : nullptr;
        // Without a layer the content is still drawn, but with neither its opacity nor its rounded
        // clip.
        if (!bmp) return drawBody(depth, v, world);
        // The outer context stays open meanwhile; the layer has a context of its own, and layers
        // nested inside it go one depth further.
        inner->SetTarget(bmp);
        inner->BeginDraw();
        inner->SetTransform(Matrix3x2F::Identity());
        // A rounded clip needs only the pixels under its rectangle.
        D2D1_RECT_F bounds = D2D1::RectF(float(area.left), float(area.top), float(area.right), float(area.bottom));
        if (rounded) {
            D2D1_RECT_F r = roundedRect(*rounded).rect;
            D2D1_POINT_2F corners[] = {world.TransformPoint({r.left, r.top}), world.TransformPoint({r.right, r.top}),
                                       world.TransformPoint({r.left, r.bottom}),
                                       world.TransformPoint({r.right, r.bottom})};
            // Finds the upright box around the clip's corners in frame pixels, rounded outwards,
            // then cuts it to the area due.
            bounds = D2D1::RectF(corners[0].x, corners[0].y, corners[0].x, corners[0].y);
            for (auto& p : corners) {
                bounds.left = std::min(bounds.left, std::floor(p.x));
                bounds.top = std::min(bounds.top, std::floor(p.y));
                bounds.right = std::max(bounds.right, std::ceil(p.x));
                bounds.bottom = std::max(bounds.bottom, std::ceil(p.y));
            }
            bounds = D2D1::RectF(std::max(bounds.left, float(area.left)), std::max(bounds.top, float(area.top)),
                                 std::min(bounds.right, float(area.right)), std::min(bounds.bottom, float(area.bottom)));
        }
        // The clip also limits Clear. The layer may keep old pixels elsewhere, but they do not
        // show, since the composing step paints inside the same bounds.
        inner->PushAxisAlignedClip(bounds, D2D1_ANTIALIAS_MODE_ALIASED);
        inner->Clear(D2D1::ColorF(0, 0));
        drawBody(depth + 1, v, world);
        inner->SetTransform(Matrix3x2F::Identity());
        inner->PopAxisAlignedClip();
        // The layer must be finished and released as a target before the outer context can draw
        // from it.
        inner->EndDraw();
        inner->SetTarget(nullptr);

        auto* ctx = contexts[depth].Get();
        // The layer already holds frame pixels; applying world again would place the content
        // twice.
        ctx->SetTransform(Matrix3x2F::Identity());
        if (!rounded) {
            const D2D1_RECT_F frame = D2D1::RectF(0, 0, float(target.frame_.width()), float(target.frame_.height()));
            ctx->DrawBitmap(bmp, frame, v.opacity(), D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR, nullptr);
            return;
        }
        // Fetched once and then reused for the other rounded clips of the frame.
        if (!factory) ctx->GetFactory(&factory);
        ComPtr<ID2D1RoundedRectangleGeometry> geometry;
        ComPtr<ID2D1TransformedGeometry> placed;
        ComPtr<ID2D1BitmapBrush> layerBrush;
        // The clip's geometry is transformed instead of the context, so that the layer brush stays
        // aligned pixel for pixel with the frame.
        if (FAILED(factory->CreateRoundedRectangleGeometry(roundedRect(*rounded), &geometry)) ||
            FAILED(factory->CreateTransformedGeometry(geometry.Get(), world, &placed)) ||
            FAILED(ctx->CreateBitmapBrush(bmp, &layerBrush)))
            return;
        // Opacity and rounded shape are applied in one fill, so overlapping children do not show
        // through each other.
        layerBrush->SetOpacity(v.opacity());
        ctx->FillGeometry(placed.Get(), layerBrush.Get());
    }
};


namespace {

// Share of the pixel centred at (px, py) inside the rounded rectangle, from its signed distance.
float roundedCoverage(const D2D1_RECT_F& r, float radius, float px, float py) {
    // The distance is measured from the centre, which folds the four corners into one case.
    const float hx = (r.right - r.left) / 2, hy = (r.bottom - r.top) / 2;
    if (hx <= 0 || hy <= 0) return 0;
    radius = std::clamp(radius, 0.0f, std::min(hx, hy));
    const float qx = std::abs(px - (r.left + hx)) - (hx - radius), qy = std::abs(py - (r.top + hy)) - (hy - radius);
    // d is negative inside and positive outside, and half a pixel to either side covers the edge.
    // For a rectangle from 0 to 9.5 without rounding, the pixel centred at x 9.5 and well inside
    // in y has d = 0, so half of it is covered.
    const float d = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - radius;
    return std::clamp(0.5f - d, 0.0f, 1.0f);
}

float ellipseCoverage(float cx, float cy, float rx, float ry, float px, float py) {
    // Radii of 0 or less cover nothing. A stroke thicker than the ellipse therefore has no hole,
    // as its inner ellipse vanishes.
    if (rx <= 0 || ry <= 0) return 0;
    // The smaller radius turns the relative distance into pixels: exact for a circle, an
    // approximation for other ellipses.
    const float d = (std::hypot((px - cx) / rx, (py - cy) / ry) - 1) * std::min(rx, ry);
    return std::clamp(0.5f - d, 0.0f, 1.0f);
}

// Source-over of a straight-alpha colour at a share k of its alpha onto a premultiplied pixel.
void blendColor(uint32_t& dst, Color c, float k) {
    // Rounded to the nearest step: alpha 255 at a share of 0.5 gives 128.
    const uint32_t a = uint32_t(c.a * k + 0.5f);
    if (!a) return;
    if (a >= 255) {
        dst = 0xFF000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
        return;
    }
    const uint32_t inv = 255 - a;
    // Adding 127 before the division rounds to the nearest value. Red 255 with a = 128 over opaque
    // black gives (32640 + 127) / 255 = 128, and alpha, mixed with s = 255, stays 255.
    auto mix = [&](uint32_t s, int shift) { return (s * a + ((dst >> shift) & 0xFF) * inv + 127) / 255; };
    dst = mix(255, 24) << 24 | mix(c.r, 16) << 16 | mix(c.g, 8) << 8 | mix(c.b, 0);
}

void blendPremultiplied(uint32_t& dst, uint32_t src) {
    const uint32_t a = src >> 24;
    if (a == 255) {
        dst = src;
        return;
    }
    if (!src) return;
    const uint32_t inv = 255 - a;
    // The source is already multiplied by its alpha, so it is added as it is and just the lower
    // pixel is weakened.
    auto mix = [&](int shift) { return ((src >> shift) & 0xFF) + (((dst >> shift) & 0xFF) * inv + 127) / 255; };
    // A channel above 255 would spill into its neighbour when shifted into place, hence the limit.
    dst = std::min(mix(24), 255u) << 24 | std::min(mix(16), 255u) << 16 | std::min(mix(8), 255u) << 8 |
          std::min(mix(0), 255u);
}

// before + (after - before) * k per channel: a layer composed with the share k.
uint32_t lerpPixel(uint32_t before, uint32_t after, float k) {
    // Alpha is mixed like the colours, as the pixels are premultiplied. A channel going from 100
    // to 200 with k = 0.25 becomes 125.
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float b = float((before >> shift) & 0xFF), a = float((after >> shift) & 0xFF);
        out |= uint32_t(std::clamp(std::lround(b + (a - b) * k), 0L, 255L)) << shift;
    }
    return out;
}

}  // namespace

// Composes the tree on the CPU into the frame's pixels: the same pixels as the Direct2D painter within rounding.
struct DesktopWindowTarget::Painter::Cpu {
    DesktopWindowTarget& target;
    // Rows follow each other without padding, width pixels each, top row first.
    uint32_t* bits;
    int width;
    RECT area;

    // True when the subtree holds only what this painter draws.
    static bool drawable(const Visual& v) {
        if (!v.isVisible() || v.opacity() <= 0) return true;
        const Vec3 o = v.offset(), k = v.scale();
        // This painter just shifts by whole pixels, so a subtree that needs resampling is refused.
        if (v.rotationAngleInDegrees() != 0 || k.x != 1 || k.y != 1 || !whole(o.x) || !whole(o.y) ||
            !whole(v.size().x) || !whole(v.size().y))
            return false;
        if (const Clip* clip = v.clip().get()) {
            if (auto* inset = dynamic_cast<const InsetClip*>(clip)) {
                if (!whole(inset->leftInset()) || !whole(inset->topInset()) || !whole(inset->rightInset()) ||
                    !whole(inset->bottomInset()))
                    return false;
            } else if (auto* geometric = dynamic_cast<const GeometricClip*>(clip)) {
                // roundedCoverage knows a single radius, so corners with different x and y radii
                // are refused. A clip without geometry is accepted, as it cuts nothing.
                auto& g = geometric->geometry();
                if (g && g->cornerRadius().x != g->cornerRadius().y) return false;
            } else {
                return false;
            }
        }
        if (const Brush* brush = v.brush().get()) {
            // A pixel brush must have exactly the visual's size, because draw indexes its pixels
            // by the position inside the visual.
            auto* pixels = dynamic_cast<const PixelBrush*>(brush);
            if (pixels ? pixels->width() != int(v.size().x) || pixels->height() != int(v.size().y)
                       : !dynamic_cast<const ColorBrush*>(brush))
                return false;
        }
        for (auto& shape : v.shapes()) {
            auto plain = [](const std::shared_ptr<Brush>& b) { return !b || dynamic_cast<ColorBrush*>(b.get()); };
            auto* rounded = dynamic_cast<RoundedRectangleGeometry*>(shape->geometry().get());
            // Shapes need plain colours and a rounded rectangle or an ellipse. A shape without
            // geometry passes, because it draws nothing.
            if (!plain(shape->fillBrush()) || !plain(shape->strokeBrush()) ||
                (rounded && rounded->cornerRadius().x != rounded->cornerRadius().y) ||
                (!rounded && shape->geometry() && !dynamic_cast<EllipseGeometry*>(shape->geometry().get())))
                return false;
        }
        for (auto& child : v.children())
            if (!drawable(*child)) return false;
        return true;
    }

    // Does not check its range: x and y must lie in the frame. The callers cut their rectangles to
    // the clip or the area first.
    uint32_t& at(LONG x, LONG y) { return bits[size_t(y) * width + x]; }

    // Every pixel of the rectangle (frame pixels, cut to clip) with its centre.
    template <class F>
    void each(RECT r, const RECT& clip, F f) {
        r = intersection(r, clip);
        for (LONG y = r.top; y < r.bottom; ++y)
            for (LONG x = r.left; x < r.right; ++x) f(at(x, y), float(x) + 0.5f, float(y) + 0.5f);
    }

    // No margin is needed for a rounded rectangle: a pixel beyond this has its centre at least
    // half a pixel outside an edge, where roundedCoverage gives 0.
    static RECT outer(const D2D1_RECT_F& r) {
        return RECT{LONG(std::floor(r.left)), LONG(std::floor(r.top)), LONG(std::ceil(r.right)),
                    LONG(std::ceil(r.bottom))};
    }

    // Paints one shape for the visual whose corner lies at (x, y): the fill first, then the stroke
    // over it.
    void shape(const SpriteShape& s, float x, float y, const RECT& clip) {
        auto colorOf = [](const std::shared_ptr<Brush>& b) {
            auto* cb = dynamic_cast<ColorBrush*>(b.get());
            return cb ? cb->color() : Color{};
        };
        const Color fill = colorOf(s.fillBrush()), stroke = colorOf(s.strokeBrush());
        const float t = s.strokeBrush() ? s.strokeThickness() / 2 : 0;
        x += s.offset().x;
        y += s.offset().y;
        if (auto* rr = dynamic_cast<RoundedRectangleGeometry*>(s.geometry().get())) {
            const Vec2 o = rr->offset(), size = rr->size();
            const float radius = rr->cornerRadius().x;
            const D2D1_RECT_F r = D2D1::RectF(x + o.x, y + o.y, x + o.x + size.x, y + o.y + size.y);
            if (fill.a)
                each(outer(r), clip, [&](uint32_t& p, float px, float py) {
                    blendColor(p, fill, roundedCoverage(r, radius, px, py));
                });
            if (stroke.a && t > 0) {
                // The stroke is the outline grown by half its thickness minus the outline shrunk
                // by it. For a left edge at 10 and thickness 2, the ring runs from 9 to 11: the
                // pixel centred at 10.5 has 1 - 0 = 1, the one at 11.5 has 1 - 1 = 0.
                const D2D1_RECT_F out = D2D1::RectF(r.left - t, r.top - t, r.right + t, r.bottom + t);
                const D2D1_RECT_F in = D2D1::RectF(r.left + t, r.top + t, r.right - t, r.bottom - t);
                each(outer(out), clip, [&](uint32_t& p, float px, float py) {
                    blendColor(p, stroke,
                               roundedCoverage(out, radius + t, px, py) -
                                   roundedCoverage(in, std::max(radius - t, 0.0f), px, py));
                });
            }
        } else if (auto* el = dynamic_cast<EllipseGeometry*>(s.geometry().get())) {
            const float cx = x + el->center().x, cy = y + el->center().y, rx = el->radius().x, ry = el->radius().y;
            if (fill.a)
                each(outer(D2D1::RectF(cx - rx, cy - ry, cx + rx, cy + ry)), clip, [&](uint32_t& p, float px, float py) {
                    blendColor(p, fill, ellipseCoverage(cx, cy, rx, ry, px, py));
                });
            // The same ring method as above, with two ellipses.
            if (stroke.a && t > 0)
                each(outer(D2D1::RectF(cx - rx - t, cy - ry - t, cx + rx + t, cy + ry + t)), clip,
                     [&](uint32_t& p, float px, float py) {
                         blendColor(p, stroke,
                                    ellipseCoverage(cx, cy, rx + t, ry + t, px, py) -
                                        ellipseCoverage(cx, cy, rx - t, ry - t, px, py));
                     });
        }
    }

    // Draws a subtree straight into the frame. For opacity or a rounded clip it saves the pixels
    // below first and mixes them back afterwards, where the Direct2D painter would use a layer.
    // Expects a tree that drawable accepted.
    void draw(const Visual& v, LONG parentX, LONG parentY, RECT clip) {
        if (!v.isVisible() || v.opacity() <= 0) return;
        // region is the part that this subtree can change in this frame; it sizes the saved copy
        // and the mixing below.
        RECT region = intersection(area, clip);
        if (auto it = target.drawn_.find(&v); it != target.drawn_.end()) region = intersection(region, it->second.bounds);
        if (IsRectEmpty(&region)) return;
        const LONG x = parentX + LONG(v.offset().x), y = parentY + LONG(v.offset().y);
        const RECT self{x, y, x + LONG(v.size().x), y + LONG(v.size().y)};
        RoundedRectangleGeometry* rounded = nullptr;
        D2D1_RECT_F clipShape{};
        if (auto* inset = dynamic_cast<InsetClip*>(v.clip().get())) {
            clip = intersection(clip, RECT{x + LONG(inset->leftInset()), y + LONG(inset->topInset()),
                                           self.right - LONG(inset->rightInset()),
                                           self.bottom - LONG(inset->bottomInset())});
        } else if (auto* geometric = dynamic_cast<GeometricClip*>(v.clip().get());
                   geometric && (rounded = geometric->geometry().get())) {
            const Vec2 o = rounded->offset(), s = rounded->size();
            clipShape = D2D1::RectF(float(x) + o.x, float(y) + o.y, float(x) + o.x + s.x, float(y) + o.y + s.y);
            // Cuts to whole pixels here; partly covered edges and corners are settled by the
            // mixing at the end.
            clip = intersection(clip, outer(clipShape));
        }
        region = intersection(region, clip);
        if (IsRectEmpty(&region)) return;
        // Opacity and a rounded clip apply to the subtree as a whole: what it drew is mixed with what lay below.
        const float radius = rounded ? rounded->cornerRadius().x : 0;
        // A clip with square corners on whole pixels is already exact through the integer clip, so
        // at full opacity no copy is needed.
        const bool layer = v.opacity() < 1 || (rounded && (radius > 0 || !whole(clipShape.left) || !whole(clipShape.top) ||
                                                           !whole(clipShape.right) || !whole(clipShape.bottom)));
        // A copy of region, row after row, taken before anything of this subtree is drawn.
        std::vector<uint32_t> below;
        const LONG regionWidth = region.right - region.left;
        if (layer)
            for (LONG row = region.top; row < region.bottom; ++row)
                below.insert(below.end(), &at(region.left, row), &at(region.left, row) + regionWidth);

        if (auto* cb = dynamic_cast<ColorBrush*>(v.brush().get())) {
            const Color c = cb->color();
            if (c.a) each(self, clip, [&](uint32_t& p, float, float) { blendColor(p, c, 1); });
        } else if (auto* pb = dynamic_cast<PixelBrush*>(v.brush().get())) {
            const uint32_t* src = pb->pixels();
            each(self, clip, [&](uint32_t& p, float px, float py) {
                // Cutting the pixel's centre down gives its column: for a visual at x 30, the
                // centre 32.5 gives 32 and thus source column 2.
                blendPremultiplied(p, src[size_t(LONG(py) - y) * pb->width() + size_t(LONG(px) - x)]);
            });
        }
        for (auto& s : v.shapes()) shape(*s, float(x), float(y), clip);
        // Children get the clip narrowed by this visual.
        for (auto& child : v.children()) draw(*child, x, y, clip);

        if (!layer) return;
        const float opacity = std::min(v.opacity(), 1.0f);
        // Fully opaque and clipped only by the rounded shape: pixels away from its corners are kept as drawn.
        const D2D1_RECT_F& c = clipShape;
        // True where the coverage is sure to be 1: between the corners in one direction and at
        // least half a pixel from the edges in the other. It spares the distance calculation for
        // the bulk of the area.
        auto inside = [&](float px, float py) {
            const bool rows = py >= c.top + radius && py <= c.bottom - radius;
            const bool columns = px >= c.left + radius && px <= c.right - radius;
            return (rows && px >= c.left + 0.5f && px <= c.right - 0.5f) ||
                   (columns && py >= c.top + 0.5f && py <= c.bottom - 0.5f);
        };
        for (LONG row = region.top; row < region.bottom; ++row)
            for (LONG col = region.left; col < region.right; ++col) {
                const float px = float(col) + 0.5f, py = float(row) + 0.5f;
                if (opacity >= 1 && inside(px, py)) continue;
                const float k = opacity * (rounded ? roundedCoverage(clipShape, radius, px, py) : 1);
                if (k >= 1) continue;
                uint32_t& p = at(col, row);
                // k = 0 brings back the pixel from before, as if the subtree had not touched it;
                // values between mix the two.
                p = lerpPixel(below[size_t(row - region.top) * regionWidth + size_t(col - region.left)], p, k);
            }
    }

    // Starts from transparent pixels so that blending is right, and afterwards replaces those
    // still 0 by clear. Filling with clear first would mix it into half-transparent content.
    void paint(const Visual* root, POINT origin, uint32_t clear) {
        for (LONG row = area.top; row < area.bottom; ++row)
            std::fill(&at(area.left, row), &at(area.left, row) + (area.right - area.left), 0u);
        if (root) draw(*root, origin.x, origin.y, area);
        if (clear)
            for (LONG row = area.top; row < area.bottom; ++row)
                for (LONG col = area.left; col < area.right; ++col)
                    if (!at(col, row)) at(col, row) = clear;
    }
};

// No version changes here. The next changedArea finds the new visuals without entries and the old
// ones not visited, so both places are drawn again.
void DesktopWindowTarget::setRoot(std::shared_ptr<Visual> v) {
    root_ = std::move(v);
    if (auto c = compositor_.lock()) c->invalidate();
}

// Lets go of everything that belongs to the device; frame_ stays. contexts_ is emptied along with
// context_, because its first entry is that same context.
void DesktopWindowTarget::dropDeviceTargets() {
    context_.Reset();
    contexts_.clear();
    brushes_.clear();
    target_.Reset();
    readback_.Reset();
    layers_.clear();
    wholeFrameDue_ = true;
}

bool DesktopWindowTarget::ensureTargets(ID2D1Device* device, int width, int height) {
    // Resources of one device cannot be used with another, so a change of device discards them
    // all.
    if (device != device_.Get()) {
        device_ = device;
        dropDeviceTargets();
    }
    if (!context_ && FAILED(device_->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, &context_))) return false;
    // Comes before the bitmaps are made, because it drops those of the former size.
    if (!fitFrame(width, height)) return false;
    D2D1_BITMAP_PROPERTIES1 props{};
    props.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
    props.dpiX = props.dpiY = 96;
    // A new target holds nothing of earlier frames, so one changed part would not be enough.
    if (!target_) {
        wholeFrameDue_ = true;
        props.bitmapOptions = D2D1_BITMAP_OPTIONS_TARGET;
        if (FAILED(context_->CreateBitmap(D2D1::SizeU(width, height), nullptr, 0, &props, &target_))) return false;
    }
    // The CPU cannot map the target itself. A second bitmap, readable but not drawable, takes the
    // copy.
    if (!readback_) {
        props.bitmapOptions = D2D1_BITMAP_OPTIONS_CPU_READ | D2D1_BITMAP_OPTIONS_CANNOT_DRAW;
        if (FAILED(context_->CreateBitmap(D2D1::SizeU(width, height), nullptr, 0, &props, &readback_)))
            return false;
    }
    return true;
}

// Keeps everything when the size is unchanged; otherwise drops the bitmaps of the old size and has
// the whole frame drawn. False when the new pixels cannot be had.
bool DesktopWindowTarget::fitFrame(int width, int height) {
    if (width == frame_.width() && height == frame_.height() && frame_.bits()) return true;
    target_.Reset();
    readback_.Reset();
    layers_.clear();
    wholeFrameDue_ = true;
    return frame_.resize(width, height);
}

// Brings the frame up to date and reports in drawn the part that was painted. True with an empty
// drawn means that nothing had changed. After a failure the frame may be out of date and
// wholeFrameDue_ is set or stays set where drawing had begun.
bool DesktopWindowTarget::renderFrame(ID2D1Device* device, int width, int height, POINT origin, bool alphaFloor,
                                      RECT& drawn) {
    drawn = RECT{};
    lastError_ = S_OK;
    if (!device) {
        // Without a device: composed on the CPU, when the tree holds only what that painter draws.
        if (width <= 0 || height <= 0 || (root_ && !Painter::Cpu::drawable(*root_))) return false;
        if (!fitFrame(width, height)) return false;
        // Asked after fitFrame, so that a new frame size counts as a whole frame due.
        const RECT area = changedArea(origin, width, height);
        if (!IsRectEmpty(&area))
            Painter::Cpu{*this, frame_.bits(), width, area}.paint(root_.get(), origin, alphaFloor ? 0x01000000u : 0u);
        wholeFrameDue_ = false;
        drawn = area;
        return true;
    }
    if (width <= 0 || height <= 0 || !ensureTargets(device, width, height)) return false;
    if (contexts_.empty()) {
        ComPtr<ID2D1SolidColorBrush> brush;
        if (FAILED(context_->CreateSolidColorBrush(D2D1::ColorF(0, 0), &brush))) return false;
        // Depth 0 is the target's own context, so the painter and the code below work on the same
        // one.
        contexts_.push_back(context_);
        brushes_.push_back(brush);
    }
    const RECT area = changedArea(origin, width, height);
    if (IsRectEmpty(&area)) return true;
    const uint32_t clear = alphaFloor ? 0x01000000u : 0u;
    uint32_t* bits = frame_.bits();
    if (root_ && plainTree(*root_)) {
        // Opaque fills overwrite, so the background can be put in place first without mixing into
        // anything.
        for (LONG row = area.top; row < area.bottom; ++row)
            std::fill(bits + size_t(row) * width + area.left, bits + size_t(row) * width + area.right, clear);
        fillPlain(*root_, origin.x, origin.y, area, bits, width);
        wholeFrameDue_ = false;
        drawn = area;
        return true;
    }
    Painter painter{*this, device_, contexts_, brushes_, area};

    context_->SetTarget(target_.Get());
    context_->SetDpi(96, 96);
    context_->BeginDraw();
    context_->SetTransform(D2D1::Matrix3x2F::Identity());
    // Keeps Clear and the drawing inside the area due.
    context_->PushAxisAlignedClip(D2D1::RectF(float(area.left), float(area.top), float(area.right), float(area.bottom)),
                                  D2D1_ANTIALIAS_MODE_ALIASED);
    context_->Clear(D2D1::ColorF(0, 0));
    // The origin takes the place of a parent's transform for the root.
    if (root_) painter.draw(0, *root_, D2D1::Matrix3x2F::Translation(float(origin.x), float(origin.y)));
    context_->SetTransform(D2D1::Matrix3x2F::Identity());
    context_->PopAxisAlignedClip();
    HRESULT hr = context_->EndDraw();
    // A failure handed out by takeFrameFailure replaces EndDraw's result and is then treated the
    // same way.
    if (HRESULT forced = GraphicsDevice::takeFrameFailure(); FAILED(forced)) hr = forced;
    context_->SetTarget(nullptr);
    if (FAILED(hr)) {
        // The contexts are made again on the next frame; a lost device is the window's to replace (lastError).
        lastError_ = hr;
        dropDeviceTargets();
        return false;
    }
    // Only the part drawn again comes back from the device.
    D2D1_POINT_2U at{UINT32(area.left), UINT32(area.top)};
    D2D1_RECT_U part{UINT32(area.left), UINT32(area.top), UINT32(area.right), UINT32(area.bottom)};
    D2D1_MAPPED_RECT mapped;
    // The part is copied to the same position it has in the target, so row y of the mapped bitmap
    // is row y of the frame.
    if (FAILED(readback_->CopyFromBitmap(&at, target_.Get(), &part)) ||
        FAILED(readback_->Map(D2D1_MAP_OPTIONS_READ, &mapped))) {
        // changedArea has already recorded this state as drawn. Without the mark the next frame
        // would find no change and keep the old pixels.
        wholeFrameDue_ = true;
        return false;
    }
    const size_t columns = size_t(area.right - area.left);
    for (LONG y = area.top; y < area.bottom; ++y) {
        // Mapped rows can be longer than the visible pixels, so they are stepped by pitch in
        // bytes, the frame's rows by width in pixels.
        const auto* src = reinterpret_cast<const uint32_t*>(mapped.bits + size_t(y) * mapped.pitch) + area.left;
        uint32_t* dst = bits + size_t(y) * width + area.left;
        if (!alphaFloor) {
            memcpy(dst, src, columns * 4);
            continue;
        }
        // Just fully empty pixels take the floor value; drawn ones, however faint, stay as they
        // are.
        for (size_t x = 0; x < columns; ++x) dst[x] = src[x] ? src[x] : clear;
    }
    readback_->Unmap();
    wholeFrameDue_ = false;
    drawn = area;
    return true;
}

}  // namespace Nimb

// Direct2D's rotation matrix, computed here instead of imported: the program binds d2d1.dll on first use, and the
// first call through such a binding does not keep float arguments (see CMakeLists.txt). Same result as d2d1.dll's.
extern "C" void WINAPI D2D1MakeRotateMatrix(FLOAT angle, D2D1_POINT_2F center, D2D1_MATRIX_3X2_F* matrix) {
    // Computed in double and rounded to float at the end, which keeps the error small.
    const double radians = double(angle) * (3.14159265358979323846 / 180.0);
    const float s = float(std::sin(radians)), c = float(std::cos(radians));
    matrix->_11 = c;
    matrix->_12 = s;
    matrix->_21 = -s;
    matrix->_22 = c;
    // The shift keeps the centre in place. For 90 degrees about (10, 10), s is 1 and c is 0, so
    // the shift is (20, 0): (10, 10) stays put and (10, 0) goes to (20, 10), clockwise with y
    // pointing down.
    matrix->_31 = center.x - center.x * c + center.y * s;
    matrix->_32 = center.y - center.x * s - center.y * c;
}
