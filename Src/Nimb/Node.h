#pragma once
// One box of a window's layout tree and the base of every control: a Yoga flexbox node paired with a visual.
// Style setters take DIPs, remember them and hand them to Yoga times the window's scale, so the tree can be
// applied again after a DPI change. After each layout pass the computed rectangles go to the visuals.
#include <windows.h>
#include <yoga/Yoga.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "Nimb/Color.h"
#include "Nimb/Visual.h"
#include "Nimb/WinBase.h"

namespace Nimb {

// The integer values the style setters take.
namespace Flex {
constexpr int Column = 0, ColumnReverse = 1, Row = 2, RowReverse = 3;
constexpr int JustifyStart = 1, JustifyCenter = 2, JustifyEnd = 3, SpaceBetween = 4, SpaceAround = 5,
              SpaceEvenly = 6;
constexpr int AlignAuto = 0, AlignStart = 1, AlignCenter = 2, AlignEnd = 3, AlignStretch = 4, AlignBaseline = 5;
constexpr int Static = 0, Relative = 1, Absolute = 2;
constexpr int NoWrap = 0, Wrap = 1, WrapReverse = 2;
constexpr int EdgeLeft = 0, EdgeTop = 1, EdgeRight = 2, EdgeBottom = 3;
}  // namespace Flex

class Node {
public:
    explicit Node(WinBase* window);
    // Deletes the children, then leaves the window's redraw queue and modal node if it is in them.
    virtual ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // The remembered DIP lengths, by slot.
    enum DipSlot {
        SlotWidth, SlotHeight,
        SlotMarginLeft, SlotMarginTop, SlotMarginRight, SlotMarginBottom,
        SlotPaddingLeft, SlotPaddingTop, SlotPaddingRight, SlotPaddingBottom,
        SlotPositionLeft, SlotPositionTop, SlotPositionRight, SlotPositionBottom,
        SlotCount
    };

    WinBase* window;
    std::shared_ptr<Visual> visual;
    // The last applied layout rectangle in window pixels; left and top are absolute in the window.
    float left = 0, top = 0, width = 0, height = 0;
    YGNodeRef yogaNode;
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
    Color background;
    std::array<std::optional<float>, SlotCount> dipStyle;
    bool needsRedraw = true;
    bool queued = false;
    float cornerRadius = 0;
    float borderWidth = 0;
    Color borderColor;
    std::shared_ptr<RoundedRectangleGeometry> clipGeometry;
    std::shared_ptr<Visual> borderVisual;
    std::shared_ptr<RoundedRectangleGeometry> borderGeometry;
    std::shared_ptr<SpriteShape> borderShape;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    virtual void render() {}
    virtual void setBackground(const Color& color);
    virtual void setBorderColor(const Color& color);
    virtual void applyLayout();
    virtual void onScaleChanged() {}
    // Drops what the node made on the graphics device (surfaces, contexts); render() makes it again.
    virtual void releaseDeviceResources() {}
    virtual void attachChild(Node* child);
    // A scroller box answers the vertical scroll offset of its content; other nodes answer nothing.
    virtual std::optional<float> scrollerOffset() const { return std::nullopt; }

    // The one way children are made: constructed for this node's window, attached and owned.
    template <class T>
    T* add() {
        auto child = std::make_unique<T>(window);
        T* raw = child.get();
        attachChild(raw);
        children.push_back(std::move(child));
        return raw;
    }
    std::unique_ptr<Node> detachChild(Node* child);
    void removeChild(Node* child);
    // Removes and deletes every child (a scroller box keeps its content node and empties that).
    virtual void clearChildren();
    void raiseChild(Node* child);
    std::weak_ptr<bool> aliveToken() const { return alive; }

    void show();
    void hide();
    void setVisualVisible(bool visible);
    // Strictly inside the node's rectangle (edges miss), after the scroll offsets of enclosing scroller boxes.
    bool hitTest(POINT p) const;
    void requestRedraw();
    // Sum of the scroll offsets of every scroller box above this node.
    float ancestorScrollOffset() const;

    void setWidth(float dips);
    void setHeight(float dips);
    void setSize(float width, float height);
    void setWidthPercent(float percent);
    void setHeightPercent(float percent);
    void setSizePercent(float width, float height);
    void setMarginAll(float dips);
    void setMarginLeft(float dips);
    void setMarginTop(float dips);
    void setMarginRight(float dips);
    void setMarginBottom(float dips);
    void setMargin(float left, float top, float right, float bottom);
    void setPaddingAll(float dips);
    void setPaddingLeft(float dips);
    void setPaddingTop(float dips);
    void setPaddingRight(float dips);
    void setPaddingBottom(float dips);
    void setPadding(float left, float top, float right, float bottom);
    void setPosition(int edge, float dips);
    void setPositionType(int type);
    void setFlexDirection(int direction);
    void setJustifyContent(int justify);
    void setAlignItems(int align);
    void setFlexWrap(int wrap);
    void setFlexGrow(float grow);
    void setFlexShrink(float shrink);

    void setCornerRadius(float dips);
    void setBorderWidth(float dips);
    void setBorder(float width, const Color& color);
    // The remembered padding in the order bottom, right, top, left (0 when unset).
    std::array<float, 4> paddingDips() const;
    void rescale();
    void updateShapes();

private:
    void setDip(int slot, float dips);
    void applyDip(int slot, float dips);
};

}  // namespace Nimb
