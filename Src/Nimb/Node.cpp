/*
 * Pairs a Yoga node, which computes the layout, with a composition visual, which shows it. Setters
 * write styles to Yoga and, for the most part, ask the window for a layout; applyLayout() then
 * copies the results down the tree into the visuals and into the window coordinates that hitTest()
 * uses. Lengths set in dips are also kept in slots, so rescale() can apply them again when the
 * window's scale changes. A parent owns its children, and every tree change has to keep the child
 * list, the Yoga tree and the visual tree in step.
 */
#include "Nimb/Node.h"

#include <algorithm>
#include <cmath>

namespace Nimb {

namespace {

// NaN or infinity becomes Yoga's undefined, so a caller can pass NaN to unset a length.
float points(float v) { return std::isfinite(v) ? v : YGUndefined; }

// Yoga results can be NaN when a size was left undefined; those count as 0.
float roundedPixels(float v) {
    if (!std::isfinite(v)) return 0;
    return std::round(v);
}

}  // namespace

Node::Node(WinBase* w) : window(w), yogaNode(YGNodeNew()) {
    visual = window->compositor->createSpriteVisual();
}

// Children go first, while this node's Yoga node and visual still exist for them to leave. The
// visual is taken out of its parent last, so a node destroyed without detachChild() does not stay
// on the screen.
Node::~Node() {
    for (auto& child : children) child.reset();
    YGNodeFree(yogaNode);
    if (window) {
        // Leave the window's plain pointers to this node.
        if (queued) {
            auto& q = window->redrawQueue;
            q.erase(std::remove(q.begin(), q.end(), this), q.end());
        }
        // The entry is set to null and not erased, so the list keeps its length and positions if a
        // node dies while it is being worked through.
        std::replace(window->redrawing_.begin(), window->redrawing_.end(), this, static_cast<Node*>(nullptr));
        if (window->modalNode == this) {
            window->modalNode = nullptr;
            window->modalRect = RECT{};
        }
    }
    *alive = false;
    // Weak tokens expire here, and a holder of a shared copy reads false.
    alive.reset();
    if (borderVisual) visual->children().remove(borderVisual.get());
    borderShape.reset();
    borderGeometry.reset();
    borderVisual.reset();
    clipGeometry.reset();
    children.clear();
    if (Visual* owner = visual->parent()) owner->children().remove(visual.get());
}

void Node::setBackground(const Color& color) {
    background = color;
    visual->setBrush(window->compositor->createColorBrush(color));
}

// The colour is kept even without a border; setBorderWidth() uses it when it creates the shape.
void Node::setBorderColor(const Color& color) {
    borderColor = color;
    if (borderShape) borderShape->setStrokeBrush(window->compositor->createColorBrush(color));
}

// Yoga positions are relative to the parent, and so is the visual's offset, while left and top add
// up to window coordinates. With a parent at left 20 and a child at 8.4, the visual gets 8 and
// left becomes 28. A parent must be finished before its children, as they read its left and top.
void Node::applyLayout() {
    float l = roundedPixels(YGNodeLayoutGetLeft(yogaNode));
    float t = roundedPixels(YGNodeLayoutGetTop(yogaNode));
    float w = std::max(roundedPixels(YGNodeLayoutGetWidth(yogaNode)), 0.0f);
    float h = std::max(roundedPixels(YGNodeLayoutGetHeight(yogaNode)), 0.0f);
    visual->setOffset(Vec3{l, t, 0});
    visual->setSize(Vec2{w, h});
    left = l;
    top = t;
    width = w;
    height = h;
    if (parent) {
        left += parent->left;
        top += parent->top;
    }
    updateShapes();
    for (auto& child : children) child->applyLayout();
}

// Links the layout and the visual only; the child list is not touched here. The border is put on
// top again, or the new child would cover it.
void Node::attachChild(Node* child) {
    child->parent = this;
    visual->children().insertAtTop(child->visual);
    YGNodeInsertChild(yogaNode, child->yogaNode, YGNodeGetChildCount(yogaNode));
    if (borderVisual) visual->children().insertAtTop(borderVisual);
}

// Unlinks a direct child and hands its ownership to the caller, who destroys it by dropping the
// result. Returns null, with nothing changed, when the node is not a child of this one. No layout
// is requested here.
std::unique_ptr<Node> Node::detachChild(Node* child) {
    auto it = std::find_if(children.begin(), children.end(), [&](auto& c) { return c.get() == child; });
    if (it == children.end()) return nullptr;
    if (YGNodeRef owner = YGNodeGetParent(child->yogaNode)) YGNodeRemoveChild(owner, child->yogaNode);
    if (Visual* owner = child->visual->parent()) owner->children().remove(child->visual.get());
    child->parent = nullptr;
    auto owned = std::move(*it);
    children.erase(it);
    return owned;
}

void Node::removeChild(Node* child) {
    // The returned pointer is a temporary of the condition, so the child is already destroyed when
    // the layout is requested.
    if (detachChild(child)) window->requestLayout();
}

void Node::clearChildren() {
    for (auto& child : children) {
        if (YGNodeRef owner = YGNodeGetParent(child->yogaNode)) YGNodeRemoveChild(owner, child->yogaNode);
        if (Visual* owner = child->visual->parent()) owner->children().remove(child->visual.get());
        child->parent = nullptr;
    }
    // The list is moved out before the nodes are destroyed, so code that runs in their destructors
    // finds this node with no children.
    auto gone = std::move(children);
    children.clear();
    gone.clear();
    window->requestLayout();
}

// Changes the drawing order only; the child list and the Yoga order, and with them the layout,
// stay the same.
void Node::raiseChild(Node* child) {
    if (!child) return;
    visual->children().remove(child->visual.get());
    visual->children().insertAtTop(child->visual);
}

void Node::show() {
    bool flex = YGNodeStyleGetDisplay(yogaNode) == YGDisplayFlex;
    if (visual->isVisible() && flex) return;
    visual->setIsVisible(true);
    if (!flex) YGNodeStyleSetDisplay(yogaNode, YGDisplayFlex);
    window->requestLayout();
}

// Takes the node off the screen and out of the layout, so its siblings close up. Both flags are
// checked because setVisualVisible() can change the visual alone.
void Node::hide() {
    bool none = YGNodeStyleGetDisplay(yogaNode) == YGDisplayNone;
    if (!visual->isVisible() && none) return;
    visual->setIsVisible(false);
    if (!none) YGNodeStyleSetDisplay(yogaNode, YGDisplayNone);
    window->requestLayout();
}

// Unlike hide(), this keeps the node's place in the layout and requests no new one.
void Node::setVisualVisible(bool visible) {
    if (visual->isVisible() != visible) visual->setIsVisible(visible);
}

float Node::ancestorScrollOffset() const {
    float sum = 0;
    for (Node* a = parent; a; a = a->parent)
        if (auto offset = a->scrollerOffset()) sum += *offset;
    return sum;
}

// Takes a point in window pixels. left and top ignore scrolling, so the offsets of scrolling
// ancestors are added to p.y: a node at top 500 with height 30, scrolled by 450, appears at 50,
// and a point at y 60 is tested as 510 and hits. The point must also lie inside each scroller's
// own rectangle, or content scrolled out of view would react. Points exactly on the node's edge do
// not count.
bool Node::hitTest(POINT p) const {
    if (!visual->isVisible()) return false;
    if (window->isBlockedByModal(const_cast<Node*>(this), p)) return false;
    float s = 0;
    for (Node* a = parent; a; a = a->parent) {
        // The layout engine still places an absolute child it does not show, with all it holds.
        if (!a->visual->isVisible()) return false;
        auto offset = a->scrollerOffset();
        if (!offset) continue;
        if (p.x < a->left || p.x > a->left + a->width || p.y < a->top || p.y > a->top + a->height) return false;
        s += *offset;
    }
    return left < p.x && p.x < left + width && top < p.y + s && p.y + s < top + height;
}

// With a layout pending, only the flag is left and nothing is queued. queued keeps the node from
// entering the list twice and tells the destructor to take it out.
void Node::requestRedraw() {
    needsRedraw = true;
    if (!window || window->layoutDirty) return;
    if (!queued) {
        queued = true;
        window->redrawQueue.push_back(this);
    }
    if (window->hwnd) InvalidateRect(window->hwnd, nullptr, FALSE);
}

// ---- style

void Node::applyDip(int slot, float dips) {
    // Styles reach Yoga in pixels: 10 dips at scale 1.5 are 15.
    float v = points(dips * window->scale);
    switch (slot) {
        case SlotWidth: YGNodeStyleSetWidth(yogaNode, v); break;
        case SlotHeight: YGNodeStyleSetHeight(yogaNode, v); break;
        case SlotMarginLeft: case SlotMarginTop: case SlotMarginRight: case SlotMarginBottom:
            // The slots of a group follow YGEdge in order left, top, right, bottom, so the
            // distance from the first one is the edge: right gives 2. A reordered slot list would
            // break this for margin, padding and position.
            YGNodeStyleSetMargin(yogaNode, YGEdge(slot - SlotMarginLeft), v);
            break;
        case SlotPaddingLeft: case SlotPaddingTop: case SlotPaddingRight: case SlotPaddingBottom:
            YGNodeStyleSetPadding(yogaNode, YGEdge(slot - SlotPaddingLeft), v);
            break;
        case SlotPositionLeft: case SlotPositionTop: case SlotPositionRight: case SlotPositionBottom:
            YGNodeStyleSetPosition(yogaNode, YGEdge(slot - SlotPositionLeft), v);
            break;
        default: break;
    }
}

// Remembers the unscaled value for rescale(). It requests no layout; the callers do.
void Node::setDip(int slot, float dips) {
    dipStyle[slot] = dips;
    applyDip(slot, dips);
}

void Node::setWidth(float dips) {
    setDip(SlotWidth, dips);
    window->requestLayout();
}

void Node::setHeight(float dips) {
    setDip(SlotHeight, dips);
    window->requestLayout();
}

void Node::setSize(float w, float h) {
    setWidth(w);
    setHeight(h);
}

void Node::setWidthPercent(float percent) {
    YGNodeStyleSetWidthPercent(yogaNode, percent);
    window->requestLayout();
}

void Node::setHeightPercent(float percent) {
    YGNodeStyleSetHeightPercent(yogaNode, percent);
    window->requestLayout();
}

void Node::setSizePercent(float w, float h) {
    YGNodeStyleSetWidthPercent(yogaNode, w);
    YGNodeStyleSetHeightPercent(yogaNode, h);
}

void Node::setMarginAll(float dips) {
    // Stored per edge, so rescale() can write the four margins back one by one.
    for (int s = SlotMarginLeft; s <= SlotMarginBottom; ++s) dipStyle[s] = dips;
    YGNodeStyleSetMargin(yogaNode, YGEdgeAll, points(dips * window->scale));
    window->requestLayout();
}

void Node::setMarginLeft(float dips) { setDip(SlotMarginLeft, dips), window->requestLayout(); }
void Node::setMarginTop(float dips) { setDip(SlotMarginTop, dips), window->requestLayout(); }
void Node::setMarginRight(float dips) { setDip(SlotMarginRight, dips), window->requestLayout(); }
void Node::setMarginBottom(float dips) { setDip(SlotMarginBottom, dips), window->requestLayout(); }

void Node::setMargin(float l, float t, float r, float b) {
    setMarginLeft(l);
    setMarginTop(t);
    setMarginRight(r);
    setMarginBottom(b);
}

void Node::setPaddingAll(float dips) {
    for (int s = SlotPaddingLeft; s <= SlotPaddingBottom; ++s) dipStyle[s] = dips;
    YGNodeStyleSetPadding(yogaNode, YGEdgeAll, points(dips * window->scale));
    window->requestLayout();
}

void Node::setPaddingLeft(float dips) { setDip(SlotPaddingLeft, dips), window->requestLayout(); }
void Node::setPaddingTop(float dips) { setDip(SlotPaddingTop, dips), window->requestLayout(); }
void Node::setPaddingRight(float dips) { setDip(SlotPaddingRight, dips), window->requestLayout(); }
void Node::setPaddingBottom(float dips) { setDip(SlotPaddingBottom, dips), window->requestLayout(); }

void Node::setPadding(float l, float t, float r, float b) {
    setPaddingLeft(l);
    setPaddingTop(t);
    setPaddingRight(r);
    setPaddingBottom(b);
}

void Node::setPosition(int edge, float dips) {
    // The four plain edges have slots, so their values are remembered for a change of scale.
    if (edge >= Flex::EdgeLeft && edge <= Flex::EdgeBottom)
        setDip(SlotPositionLeft + edge, dips);
    else
        YGNodeStyleSetPosition(yogaNode, YGEdge(edge), points(dips * window->scale));
    window->requestLayout();
}

void Node::setPositionType(int type) {
    // The engine knows relative and absolute; static places a node like relative.
    YGPositionType v = type == Flex::Absolute ? YGPositionTypeAbsolute : YGPositionTypeRelative;
    if (YGNodeStyleGetPositionType(yogaNode) != v) YGNodeStyleSetPositionType(yogaNode, v);
    window->requestLayout();
}

void Node::setFlexDirection(int direction) {
    // Out-of-range numbers are ignored, since they are cast straight to the Yoga enum.
    if (direction < 0 || direction > 3) return;
    if (YGNodeStyleGetFlexDirection(yogaNode) != YGFlexDirection(direction))
        YGNodeStyleSetFlexDirection(yogaNode, YGFlexDirection(direction));
    window->requestLayout();
}

void Node::setJustifyContent(int justify) {
    if (justify < Flex::JustifyStart || justify > Flex::SpaceEvenly) return;
    // The Flex constants for justify start at JustifyStart, while Yoga's start at 0, so the start
    // is subtracted: JustifyStart itself gives 0.
    auto v = YGJustify(justify - Flex::JustifyStart);
    if (YGNodeStyleGetJustifyContent(yogaNode) != v) YGNodeStyleSetJustifyContent(yogaNode, v);
    window->requestLayout();
}

void Node::setAlignItems(int align) {
    if (align < 0 || align > YGAlignSpaceAround) return;
    if (YGNodeStyleGetAlignItems(yogaNode) != YGAlign(align)) YGNodeStyleSetAlignItems(yogaNode, YGAlign(align));
    window->requestLayout();
}

void Node::setFlexWrap(int wrap) {
    if (wrap < 0 || wrap > 2) return;
    if (YGNodeStyleGetFlexWrap(yogaNode) != YGWrap(wrap)) YGNodeStyleSetFlexWrap(yogaNode, YGWrap(wrap));
    window->requestLayout();
}

void Node::setFlexGrow(float grow) {
    float current = YGNodeStyleGetFlexGrow(yogaNode);
    // NaN unsets the grow factor. NaN never equals itself, and Yoga reports an unset factor as 0,
    // so both need a test of their own to see that nothing changes.
    bool same = std::isnan(grow) ? std::isnan(current) || current == 0 : current == grow;
    if (!same) YGNodeStyleSetFlexGrow(yogaNode, std::isnan(grow) ? YGUndefined : grow);
    window->requestLayout();
}

void Node::setFlexShrink(float shrink) {
    YGNodeStyleSetFlexShrink(yogaNode, shrink);
    window->requestLayout();
}

// ---- shapes

void Node::setCornerRadius(float dips) {
    // The rounded clip exists only while the radius is above 0, and a change between two positive
    // radii reuses it. updateShapes() sets the actual size and radius.
    cornerRadius = dips;
    if (dips > 0 && !clipGeometry) {
        clipGeometry = window->compositor->createRoundedRectangleGeometry();
        visual->setClip(window->compositor->createGeometricClip(clipGeometry));
    } else if (dips <= 0 && clipGeometry) {
        visual->setClip(nullptr);
        clipGeometry.reset();
    }
    updateShapes();
}

// The border is a shape drawn over the node and is not told to Yoga, so it takes no room in the
// layout; the padding has to keep content clear of it. Its objects are made at the first positive
// width and dropped at 0 or less.
void Node::setBorderWidth(float dips) {
    borderWidth = dips;
    auto& c = *window->compositor;
    if (dips > 0 && !borderVisual) {
        borderVisual = c.createShapeVisual();
        borderGeometry = c.createRoundedRectangleGeometry();
        borderShape = c.createSpriteShape(borderGeometry);
        borderShape->setStrokeBrush(c.createColorBrush(borderColor));
        borderVisual->appendShape(borderShape);
        visual->children().insertAtTop(borderVisual);
    } else if (dips <= 0 && borderVisual) {
        visual->children().remove(borderVisual.get());
        borderShape.reset();
        borderGeometry.reset();
        borderVisual.reset();
    }
    updateShapes();
}

void Node::setBorder(float w, const Color& color) {
    setBorderColor(color);
    setBorderWidth(w);
}

// The order is bottom, right, top, left, the reverse of the setters. Values are unscaled dips, and
// a padding that was never set counts as 0.
std::array<float, 4> Node::paddingDips() const {
    auto at = [&](int slot) { return dipStyle[slot].value_or(0.0f); };
    return {at(SlotPaddingBottom), at(SlotPaddingRight), at(SlotPaddingTop), at(SlotPaddingLeft)};
}

// Expects window->scale to hold the new value already. Slots that were never set are skipped, so
// Yoga's defaults stay. Corner radius and border follow when the next layout reaches
// updateShapes().
void Node::rescale() {
    for (int slot = 0; slot < SlotCount; ++slot)
        if (dipStyle[slot]) applyDip(slot, *dipStyle[slot]);
    onScaleChanged();
    for (auto& child : children) child->rescale();
}

void Node::updateShapes() {
    // Before the first layout there is no size to fit the shapes to; applyLayout() calls again
    // once there is.
    if (width <= 0 || height <= 0) return;
    float s = window->scale;
    // The radius is at most half the shorter side: 10 dips at scale 1.5 on a 200 x 24 node give
    // min(15, 100, 12) = 12.
    float r = std::round(std::min({cornerRadius * s, width * 0.5f, height * 0.5f}));
    if (clipGeometry) {
        clipGeometry->setSize(Vec2{width, height});
        clipGeometry->setCornerRadius(Vec2{r, r});
    }
    if (borderVisual) {
        float b = std::round(borderWidth * s);
        // A stroke is centred on its outline, so the outline is moved in by half the thickness to
        // keep the whole stroke inside the node. A 1 dip border at scale 1.5 rounds to 2 pixels:
        // the offset is 1, the outline is 2 smaller each way, and a radius of 15 becomes 14. The
        // minimum of 1 keeps thin borders visible at small scales.
        float t = std::max(b, 1.0f);
        borderVisual->setSize(Vec2{width, height});
        borderVisual->setOffset(Vec3{0, 0, 0});
        borderShape->setOffset(Vec2{t / 2, t / 2});
        borderGeometry->setSize(Vec2{std::max(width - t, 0.0f), std::max(height - t, 0.0f)});
        float inner = std::max(r - t / 2, 0.0f);
        borderGeometry->setCornerRadius(Vec2{inner, inner});
        borderShape->setStrokeThickness(t);
    }
}

}  // namespace Nimb
