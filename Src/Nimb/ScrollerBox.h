#pragma once
// A node whose children scroll vertically inside it: they live in an inner content node that is clipped to the
// box and moved by the scroll offset. The wheel scrolls; a thin thumb on the right, shown while the pointer is
// over the box, can be dragged.
#include "Nimb/Node.h"

namespace Nimb {

class ScrollerBox : public Node {
public:
    explicit ScrollerBox(WinBase* owner);
    ~ScrollerBox() override;

    Node* content;
    Rt::EventToken wheelToken, moveToken, upToken, downToken;
    std::shared_ptr<Visual> barVisual;
    std::shared_ptr<Visual> thumbVisual;
    std::shared_ptr<SpriteShape> thumbShape;
    std::shared_ptr<RoundedRectangleGeometry> thumbGeometry;
    std::shared_ptr<ColorBrush> thumbBrush;
    std::shared_ptr<ColorBrush> thumbHoverBrush;
    std::shared_ptr<ColorBrush> thumbHiddenBrush;
    float scrollOffset = 0;
    float dragStartY = 0;
    float dragStartScroll = 0;
    bool dragging = false;
    // Callers may clear these: no lane and no thumb drags; no wheel scrolling.
    bool showBar = true;
    bool wheelEnabled = true;

    void applyLayout() override;
    void attachChild(Node* child) override;
    void clearChildren() override;
    std::optional<float> scrollerOffset() const override { return scrollOffset; }

    // Pixels; clamped to the content's overflow and rounded.
    void scrollTo(float y);

    float viewHeight() const { return height; }
    float contentHeight() const;
    float maxOffset() const;
    float thumbLength() const;
    bool inBarLane(POINT p) const;

private:
    void applyOffset(float y);
};

}  // namespace Nimb
