/*
 * Scrolls a tall inner node by shifting its visual inside a clipped box, and draws a thumb that
 * mirrors the offset. Wheel, drag and scrollTo all end in applyOffset, which clamps and rounds the
 * offset, then moves the content and the thumb together. Layout runs the same step again, so a
 * changed size brings the offset back into range. The pointer handlers are subscribed on the
 * window, so each of them tests for itself whether it concerns this box.
 */
#include "Nimb/ScrollerBox.h"

#include <algorithm>
#include <cmath>

namespace Nimb {

namespace {
// In DIPs; multiplied by the window's scale wherever they are used.
constexpr float kLaneWidth = 6, kLaneInset = 4, kMinThumb = 22;
}

ScrollerBox::ScrollerBox(WinBase* owner) : Node(owner) {
    // With these three settings the parent can shrink the box below its content's height, while
    // the content keeps its full height.
    YGNodeStyleSetOverflow(yogaNode, YGOverflowScroll);
    YGNodeStyleSetMinHeight(yogaNode, 0);
    YGNodeStyleSetFlexShrink(yogaNode, 1);
    auto& c = *window->compositor;
    thumbBrush = c.createColorBrush(Color::fromArgb(102, 0x88, 0x88, 0x88));
    thumbHoverBrush = c.createColorBrush(Color::fromArgb(136, 0x88, 0x88, 0x88));
    thumbHiddenBrush = c.createColorBrush(Color{});
    visual->setClip(c.createInsetClip());

    // The content is the box's first owned child; children added later go into it.
    auto inner = std::make_unique<Node>(window);
    content = inner.get();
    // Joined by hand: attachChild would hang the node under content, which is this very node.
    content->parent = this;
    visual->children().insertAtTop(content->visual);
    YGNodeInsertChild(yogaNode, content->yogaNode, YGNodeGetChildCount(yogaNode));
    children.push_back(std::move(inner));

    barVisual = c.createSpriteVisual();
    barVisual->setIsVisible(false);
    visual->children().insertAtTop(barVisual);
    thumbVisual = c.createShapeVisual();
    barVisual->children().insertAtTop(thumbVisual);
    thumbGeometry = c.createRoundedRectangleGeometry();
    thumbShape = c.createSpriteShape(thumbGeometry);
    thumbShape->setFillBrush(thumbBrush);
    thumbVisual->appendShape(thumbShape);

    auto token = aliveToken();
    wheelToken = window->wheelEvent.add([this, token](POINT p, float delta) {
        if (token.expired()) return;
        if (wheelEnabled && viewHeight() < contentHeight() && hitTest(p)) applyOffset(scrollOffset - delta);
    });
    downToken = window->mouseDownEvent.add([this, token](POINT p, bool right) {
        if (token.expired() || right || !visual->isVisible() || !showBar || !hitTest(p)) return;
        if (!inBarLane(p)) return;
        // Capture keeps the moves coming when the pointer leaves the window during a drag.
        SetCapture(window->hwnd);
        dragStartScroll = scrollOffset;
        dragStartY = float(p.y);
        dragging = true;
    });
    moveToken = window->mouseMoveEvent.add([this, token](POINT p) {
        if (token.expired() || !visual->isVisible()) return;
        if (dragging) {
            float track = viewHeight() - thumbLength();
            // Counted from the press point, so rounding does not add up over many moves. With a
            // view of 300, content of 900 and a thumb of 100, the track is 200 and the largest
            // offset 600: 50 pixels of drag scroll by 150.
            if (track > 0) applyOffset((float(p.y) - dragStartY) / track * maxOffset() + dragStartScroll);
        } else if (hitTest(p)) {
            thumbShape->setFillBrush(inBarLane(p) ? thumbHoverBrush : thumbBrush);
        } else {
            thumbShape->setFillBrush(thumbHiddenBrush);
        }
    });
    upToken = window->mouseUpEvent.add([this, token](POINT, bool) {
        if (token.expired() || !dragging) return;
        ReleaseCapture();
        dragging = false;
    });
}

ScrollerBox::~ScrollerBox() {
    window->wheelEvent.remove(wheelToken);
    window->mouseDownEvent.remove(downToken);
    window->mouseMoveEvent.remove(moveToken);
    window->mouseUpEvent.remove(upToken);
    visual->children().remove(barVisual.get());
    thumbVisual->clearShapes();
    thumbShape.reset();
    thumbGeometry.reset();
    thumbVisual.reset();
    barVisual.reset();
}

void ScrollerBox::attachChild(Node* child) {
    child->parent = content;
    content->visual->children().insertAtTop(child->visual);
    YGNodeInsertChild(content->yogaNode, child->yogaNode, YGNodeGetChildCount(content->yogaNode));
}

// Added children are owned by this box's list but hang in content's visual and layout trees. They
// are detached first and destroyed last, when the list no longer holds their empty slots.
void ScrollerBox::clearChildren() {
    std::vector<std::unique_ptr<Node>> gone;
    for (auto& child : children) {
        if (child.get() == content) continue;
        YGNodeRemoveChild(content->yogaNode, child->yogaNode);
        content->visual->children().remove(child->visual.get());
        child->parent = nullptr;
        gone.push_back(std::move(child));
    }
    std::erase_if(children, [](auto& child) { return !child; });
    gone.clear();
    window->requestLayout();
}

float ScrollerBox::contentHeight() const { return content->height; }

float ScrollerBox::maxOffset() const { return std::max(contentHeight() - viewHeight(), 0.0f); }

// The view height times the visible share of the content: 300 of 900 gives 300 * 300 / 900 = 100.
// The minimum keeps the thumb of very long content large enough to grab; empty content gives 0.
float ScrollerBox::thumbLength() const {
    float content = contentHeight();
    if (content <= 0) return 0;
    return std::max(viewHeight() * viewHeight() / content, kMinThumb * window->scale);
}

bool ScrollerBox::inBarLane(POINT p) const {
    float s = window->scale;
    float right = left + width;
    // Layout positions leave scrolling out, so the enclosing scrollers' offset is added to the
    // pointer before comparing with top.
    float y = float(p.y) + ancestorScrollOffset();
    return float(p.x) >= right - (kLaneWidth + kLaneInset) * s && float(p.x) <= right - kLaneInset * s &&
           y >= top && y <= top + height;
}

void ScrollerBox::applyLayout() {
    Node::applyLayout();
    float s = window->scale;
    if (contentHeight() > viewHeight()) {
        barVisual->setOffset(Vec3{width - kLaneWidth * s - kLaneInset * s, 0, 0});
        barVisual->setSize(Vec2{kLaneWidth * s, viewHeight()});
        barVisual->setIsVisible(showBar);
        // Clamps again, since the content may have shrunk or the view grown, and resizes the
        // thumb.
        applyOffset(scrollOffset);
    } else {
        scrollOffset = 0;
        barVisual->setIsVisible(false);
    }
}

void ScrollerBox::scrollTo(float y) {
    // Rounded just as applyOffset does it, so a request for the present offset is seen as no
    // change.
    float v = std::round(std::clamp(y, 0.0f, maxOffset()));
    if (v != scrollOffset) applyOffset(v);
}

void ScrollerBox::applyOffset(float y) {
    y = std::round(std::clamp(y, 0.0f, maxOffset()));
    scrollOffset = y;
    // The content keeps its place inside the box's padding and moves up by the offset.
    content->visual->setOffset(Vec3{content->left - left, content->top - top - y, 0});
    if (viewHeight() >= contentHeight()) return;
    float s = window->scale;
    float length = thumbLength();
    float track = viewHeight() - length;
    float max = maxOffset();
    // The inverse of the drag formula: offset 150 of 600 on a track of 200 puts the thumb at 50.
    float position = max > 0 ? track * scrollOffset / max : 0;
    thumbGeometry->setSize(Vec2{kLaneWidth * s, length});
    thumbGeometry->setCornerRadius(Vec2{kLaneWidth / 2 * s, kLaneWidth / 2 * s});
    thumbShape->setOffset(Vec2{0, 0});
    thumbVisual->setOffset(Vec3{0, std::round(position), 0});
    thumbVisual->setSize(Vec2{kLaneWidth * s, std::round(length)});
}

}  // namespace Nimb
