#pragma once
// A text drawn from a DirectWrite layout into its own drawing surface; its natural size goes to the layout
// through a measure function. It can be made selectable (drag to select, Ctrl+C copies, a click reports the
// character index) and can draw one range in a second colour.
#include <dwrite.h>

#include <array>
#include <string>

#include "Nimb/Node.h"

namespace Nimb {

class Text : public Node {
public:
    explicit Text(WinBase* window);
    ~Text() override;

    struct SurfacePair {
        std::shared_ptr<DrawingSurface> surface;
        std::shared_ptr<SurfaceBrush> brush;
    };

    Rt::Event<Text*, int> clickEvent;
    std::array<SurfacePair, 2> surfaces;
    int current = 1;
    int lastWidth = -1, lastHeight = -1;
    ComPtr<IDWriteTextLayout> layout;
    Color textColor = Color::opaque(0x333333);
    std::wstring content;
    std::wstring fontFamily;
    float fontSize = 12;
    int fontWeight = 400;
    bool selectable = false;
    // One line, cut with an ellipsis where it does not fit its width.
    bool singleLine = false;
    bool dragging = false;
    bool hovered = false;
    // Over the text show the hand cursor instead of the I-beam (link-like texts).
    bool handCursor = false;
    bool moved = false;
    POINT pressPoint = kFarAway;
    int pressIndex = 0;
    int anchor = 0, caret = 0;
    Rt::EventToken downToken, moveToken, upToken, keyToken, cursorToken;
    bool rangeEnabled = false;
    int rangeStart = 0, rangeEnd = 0;
    Color rangeColor = Color::opaque(0x333333);

    // The text that currently shows a selection (at most one).
    static Text* selectionOwner;

    void render() override;
    void applyLayout() override;
    void onScaleChanged() override;

    void setText(const std::wstring& text);
    std::wstring text() const { return content; }
    void setFontSize(float dips);
    void setFontFamily(const std::wstring& family);
    void setSemiBold();
    void setSingleLine();
    void setSelectable(bool on);
    void setRangeColor(int start, int end, Color color);
    void rebuildLayout();
    int indexAtPoint(POINT p) const;
    bool isOverText(POINT p) const;
    float scrollOffset() const { return ancestorScrollOffset(); }

private:
    static YGSize measure(YGNodeRef node, float width, YGMeasureMode widthMode, float, YGMeasureMode);
    void changedLayout();
};

}  // namespace Nimb
