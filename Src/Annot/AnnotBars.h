#pragma once
// What the annotation host asks of its two tool bars, and the slot it owns each bar in. The bars are made by the
// windows above the host; the host and its shapes reach them only through these interfaces.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Annot/ToolId.h"

class ShapeBase;

// Where the style bar docks under the main tool bar (screen pixels).
struct SubToolbarAnchor {
    int x = 0, y = 0;
    float width = 0, height = 0;
    float caretX = 0;  // where the bar's pointer sits, from the tool bar's left edge
    float scale = 1;
};

// The main tool bar: it holds the current tool.
class MainBarLink {
public:
    virtual ~MainBarLink() = default;
    // The tool picked on the bar (a group stands for its picked member); None when none is.
    virtual ToolId pickedTool() const = 0;
    // Drops the current tool without touching the bar's buttons.
    virtual void forgetCurrentTool() = 0;
    virtual void refreshUndoButton() = 0;
    // Where the style bar docks under the current tool; false when the bar cannot tell.
    virtual bool styleBarAnchor(SubToolbarAnchor& out) = 0;
};

// The style bar: it shows and edits the host's ShapeStyle and keeps a copy aside while a selection's style is
// shown in place of the tool's.
class StyleBarLink {
public:
    virtual ~StyleBarLink() = default;
    // A tool's row is shown.
    virtual bool rowShown() const = 0;
    // Pixels per width unit (the bar's DPI scale).
    virtual float styleScale() const = 0;
    // Stores the tool's width clamped to its range and returns it in pixels.
    virtual float setToolWidth(ToolId tool, float widthPx) = 0;
    // Picks the palette entry of the colour (0xRRGGBBAA), or makes it the custom colour.
    virtual void setColor(uint32_t rgba) = 0;

    // The tool's own style put aside while a selection's is shown, and put back.
    virtual void saveStyleSnapshot() = 0;
    virtual void restoreStyleSnapshot() = 0;
    // Keeps the shown style: the copy put aside is dropped.
    virtual void forgetStyleSnapshot() = 0;
    virtual void clearSelectionStyle() = 0;
    virtual void loadStyleFromShapes(const std::vector<ShapeBase*>& shapes) = 0;

    // The number tool's input.
    virtual void showNumberLabel(const std::wstring& label) = 0;
    virtual void clearNumberLabel() = 0;
    virtual bool numberInputFocused() const = 0;
    virtual void commitNumberInput() = 0;

    // The controls show the style again.
    virtual void refreshToggles() = 0;
    virtual void refreshPopupButtons() = 0;
    virtual void refreshColorTrigger() = 0;
    virtual void refreshMixedMarks() = 0;
    virtual void refreshNumberInput() = 0;
    virtual void syncTextStrokeToggle() = 0;
    // Moves the slider to the current width without restyling the selection.
    virtual void moveSliderQuietly() = 0;
};

// Owns a bar the host knows by the interface Link: code that sees the bar's full type reaches it as Bar, the
// host through link(). Assigning takes the bar over; the slot deletes it through Link.
template <class Bar, class Link>
class BarSlot {
public:
    BarSlot() = default;
    BarSlot(const BarSlot&) = delete;
    BarSlot& operator=(const BarSlot&) = delete;
    // The bar stays reachable while it is being destroyed.
    ~BarSlot() { delete link_; }

    // The new bar is in place before the old one goes.
    template <class Made>
    BarSlot& operator=(std::unique_ptr<Made> made) {
        Link* old = link_;
        bar_ = made.get();
        link_ = made.release();
        delete old;
        return *this;
    }
    void reset() {
        Link* old = link_;
        bar_ = nullptr;
        link_ = nullptr;
        delete old;
    }

    Bar* get() const { return bar_; }
    Bar* operator->() const { return bar_; }
    Bar& operator*() const { return *bar_; }
    explicit operator bool() const { return bar_ != nullptr; }
    friend bool operator==(const BarSlot& slot, std::nullptr_t) { return slot.bar_ == nullptr; }
    Link* link() const { return link_; }

private:
    Bar* bar_ = nullptr;
    Link* link_ = nullptr;
};
