#pragma once
// The editable text field: a DirectWrite layout drawn on a child canvas, with caret, selection, keyboard and
// mouse editing, clipboard keys, IME placement, vertical scrolling with a thin bar of its own, a placeholder and
// a coloured range. Multi-line unless setSingleLine is called. Positions are UTF-16 indices; geometry is in
// window pixels, paddings in DIPs.
#include <dwrite.h>

#include <string>
#include <vector>

#include "Nimb/Canvas.h"
#include "Nimb/Node.h"

namespace Nimb {

class TextBox : public Node {
public:
    explicit TextBox(WinBase* owner);
    ~TextBox() override;

    Rt::Event<TextBox*, const std::wstring&> textChangedEvent;
    Rt::Event<TextBox*, bool> focusChangedEvent;
    Rt::Event<TextBox*> hoverEnterEvent;
    Rt::Event<TextBox*> hoverLeaveEvent;
    Canvas* canvas;
    ComPtr<IDWriteTextLayout> textLayout;
    ComPtr<IDWriteTextLayout> placeholderLayout;
    std::wstring buffer;
    std::wstring placeholder;
    std::wstring fontFamily;
    float fontSize = 14;
    bool bold = false;
    bool italic = false;
    bool autoSize = false;
    bool verticalCenter = false;
    bool alignCenter = false;
    bool alignRight = false;
    bool readOnly = false;
    float lineSpacing = 0;
    float lineSpacingTrim = 0;
    Color textColor = Color::opaque(0x333333);
    Color caretColor = Color::opaque(0x333333);
    Color selectionColor = Color::fromArgb(0x99, 0x99, 0xC9, 0xEF);
    Color selectedTextColor = Color::opaque(0xFFFFFF);
    bool hasSelectedTextColor = false;
    Color placeholderColor = Color::opaque(0xAAAAAA);
    bool caretColorSet = false;
    int caret = 0;
    int anchor = 0;
    float caretX = 0, caretY = 0, caretHeight = 0;
    bool caretVisible = false;
    float scrollY = 0;
    ULONGLONG lastClickTick = 0;
    POINT lastClickPoint{0x7fffffff, 0x7fffffff};
    float lastLayoutWidth = -1;
    float lastInnerHeight = -1;
    bool focused = false;
    bool hovered = false;
    bool selecting = false;
    bool keepFocusOnWindowBlur = false;
    bool enabled = true;
    bool focusOnTextOnly = false;
    bool iBeamCursor = true;
    bool trimToBox = false;
    bool scrollbarEnabled = true;
    bool singleLine = false;
    // Ranges [start, end) drawn in a colour of their own, in the order they were added.
    struct ColorRange {
        int start = 0, end = 0;
        Color color;
        bool operator==(const ColorRange&) const = default;
    };
    std::vector<ColorRange> colorRanges;
    bool rangeApplied = false;  // the ranges' drawing effects are set on the current layout
    bool showSelectionUnfocused = false;
    bool ignoreNextOutsidePress = false;
    bool overText = false;
    bool barHover = false;
    bool barDrag = false;
    float dragStartY = 0;
    float dragStartScroll = 0;
    // The caret blink timer; the window timer id is timerId + 0x8000.
    int timerId;
    Rt::EventToken downToken, moveToken, upToken, wheelToken, keyToken, charToken, imeToken, cursorToken, timerToken,
        blurToken, captureLostToken;

    void render() override;
    void applyLayout() override;
    void onScaleChanged() override;
    // Subclasses that draw their content scaled return the factor; pointer positions are divided by it.
    virtual float contentScale() { return 1.0f; }

    void setText(const std::wstring& text);
    std::wstring text() const { return buffer; }
    void setFontSize(float dips);
    void setFontFamily(const std::wstring& family);
    void setBold(bool on);
    void setAutoSize(bool on);
    void setVerticalCenter(bool on);
    void setAlignCenter(bool on);
    void setAlignRight();
    void setLineSpacing(float dips);
    void setReadOnly(bool on);
    void setSingleLine();
    void setPlaceholder(const std::wstring& text);
    void setTextColor(Color color);
    void setSelectionColor(Color color);
    void setSelectedTextColor(Color color);
    void setPlaceholderColor(Color color);
    // Colours one range of the text (an empty range: none), replacing every coloured range.
    void setRangeColor(int start, int end, Color color);
    // Colours one more range; an empty range is left out.
    void addRangeColor(int start, int end, Color color);
    void setSelection(int anchor, int caret);
    void selectAll();
    void focus();
    void blur();
    // DIPs: the height follows the text between the two limits.
    void fitHeight(float maxHeight, float minHeight);
    bool isOverText(POINT p);
    int indexAtPoint(POINT p);
    float maxScrollY() const;
    bool hitScrollbar(POINT p) const;

    float innerWidth() const;
    float innerHeight() const;
    float contentHeight() const;
    float verticalOffset() const;
    D2D1_POINT_2F textOrigin() const;

private:
    // The placeholder of an empty, unfocused box composed on the CPU (a window drawn there); false when not.
    bool renderPlaceholderOnCpu();
    void rebuildLayout();
    ComPtr<IDWriteTextLayout> makeLayout(const std::wstring& text, float maxWidth, float maxHeight, bool forText);
    void updateCaretRect();
    void setScroll(float y);
    void clampScroll() { setScroll(scrollY); }
    void scrollToCaret();
    float thumbLength() const;
    float thumbOffset() const;
    void moveCaretTo(int target, bool extend);
    bool deleteSelection();
    void insertText(std::wstring text);
    void changed();

    void onPress(POINT p, bool right);
    void onMove(POINT p);
    void onRelease();
    void onKey(unsigned vk);
    void onChar(unsigned code);
    void placeImeWindows();
    void onSetCursor(bool* handled);
};

}  // namespace Nimb
