#pragma once
// Typed text: a free text, the label of an arrow or line, or a bubble or burst callout. The text is laid out
// with DirectWrite, optionally ringed by a stroke made from its glyph outlines, and edited in place with a
// blinking caret. Handles: 0..3 corners (top-left, top-right, bottom-left, bottom-right), 4 rotate, 5 the
// bubble's tail tip, 8 move, 9 creation drag or text area, 10..13 the bubble's corner-radius handles.
#include <d2d1_1.h>
#include <dwrite.h>
#include <wrl/client.h>

#include <string>
#include <vector>

#include "Annot/ShapeBase.h"

class ShapeText : public ShapeBase {
public:
    ShapeText(AnnotHost* host, bool callout, bool burst);
    ShapeText(const ShapeText& other) = default;
    ~ShapeText() override;

    void paint(ID2D1DeviceContext* dc) override;
    std::unique_ptr<ShapeBase> cloneForHost(AnnotHost* target) override;
    void remapShapeRefs(const std::function<ShapeBase*(ShapeBase*)>& map) override;
    void applyToolStyle() override;
    void storeToolStyle() override;
    uint32_t packedColor() override { return packed; }
    void paintDragger(ID2D1DeviceContext* dc) override;
    void hitTest(float x, float y) override;
    void dragMove(float x, float y) override;
    void dragBegin(float x, float y) override;
    void dragEnd(float x, float y) override;
    void onWheel(float x, float y, int delta) override;
    void setHandleCursor() override;
    bool keepOnClick() override { return !isCallout(); }
    bool hitBody(float x, float y) override;
    bool hitCalloutBox(float x, float y) override;
    std::vector<float> saveState() override;
    void restoreState(const std::vector<float>& state) override;
    bool moveBy(float dx, float dy) override;
    D2D1_RECT_F bounds() override;
    bool rotateAbout(float cx, float cy, float angle) override;
    bool scaleFrom(float ax, float ay, float frameAngle, float sx, float sy) override;
    float strokeWidth() override { return fontSize; }
    float boxPadding() override { return isCallout() ? outlineWidth / 2 : 0; }

    bool isCallout() const { return bubble || burst; }

    // Editing.
    void beginEdit(bool selectAll);
    void selectAll();
    void insertText(const std::wstring& s);
    void moveCaret(int delta);
    // Removes the whole selected text, else the character before (Backspace) or at (Delete) the caret; false
    // when nothing changed.
    bool eraseAtCaret(bool before);
    void setCaret(int index);
    // Leaves edit mode; a changed text becomes one undo step. suppressClick swallows the next press briefly.
    void finishEdit(bool suppressClick);
    // The layout and box after the text changed outside editing (undo of a text edit).
    void afterTextRestored();
    // Places the caret at a content point inside the edited text.
    void placeCaretAt(float x, float y);
    void setAutoText(const std::wstring& value);
    void placeAt(float x, float y);
    D2D1_POINT_2F textOrigin();
    // The caret's top point (content coordinates, unrotated) and height.
    D2D1_POINT_2F caretPosition(float* height);
    void caretByLines(UINT32 at, float* x, float* y, float* h);
    bool hitEditArea(float x, float y);
    bool hitTextArea(float x, float y);

    // Layout and box.
    void loadToolSubStyle();
    void rebuildLayout();
    void fitBox();
    void placeDefaultTail();
    void refreshHandles();

    // Callout outlines and the glyph outline of the text.
    Microsoft::WRL::ComPtr<ID2D1PathGeometry> calloutGeometry();
    Microsoft::WRL::ComPtr<ID2D1PathGeometry> bubbleGeometry();
    Microsoft::WRL::ComPtr<ID2D1PathGeometry> burstGeometry();
    // The outlines as closed polylines (curves flattened), as they are stroked and hit.
    std::vector<D2D1_POINT_2F> bubbleOutline();
    std::vector<D2D1_POINT_2F> burstOutline();
    bool hitBubbleOutline(float x, float y, float tolerance);
    bool hitBurstOutline(float x, float y, float width);
    void rebuildOutlineStyle();
    Microsoft::WRL::ComPtr<ID2D1PathGeometry> buildTextOutlineGeometry();
    void paintTextOutline(ID2D1DeviceContext* dc, float x, float y);

    // Edit state.
    bool editing = false;
    int caret = 0;
    bool wholeSelected = false;
    std::wstring textAtEditStart;
    std::vector<float> stateAtEditStart;

    bool ownerForm = false;      // the owner's stroke makes way for this label
    ShapeBase* owner = nullptr;  // the arrow or line this text labels, not owned
    D2D1_POINT_2F anchor{};      // the owner's label point last used

    Microsoft::WRL::ComPtr<ID2D1StrokeStyle> outlineStyle;
    bool outlineDashed = false, outlineRoundCaps = false;

    std::wstring text, autoText;
    float fontSize = 20;
    float angle = 0;
    bool bold = false, italic = false;
    bool bubble = false, burst = false;
    std::vector<float> jitter;
    float outlineWidth = 2;
    float tailX = 0, tailY = 0;
    bool tailPlaced = false;
    float cornerRadius = 14;
    float radiusAtStart = 0;
    D2D1_POINT_2F radiusDragStart{};
    int radiusHandle = -1;

    uint32_t packed = 0xff272cff;
    D2D1_COLOR_F color{1, 0.153f, 0.173f, 1};
    D2D1_RECT_F box{};
    std::vector<D2D1_RECT_F> handleRects = std::vector<D2D1_RECT_F>(4);

    Microsoft::WRL::ComPtr<IDWriteTextLayout> layout;
    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> textBrush;

    bool strokeOn = false;
    uint32_t strokePacked = 0xFFFFFFFF;
    D2D1_COLOR_F strokeColor{1, 1, 1, 1};
    float strokeWidthPx = 2;
    Microsoft::WRL::ComPtr<ID2D1PathGeometry> glyphOutline;
    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> strokeBrush;
    Microsoft::WRL::ComPtr<ID2D1StrokeStyle> strokeStyle;

    float padding = 6;
    float baseline = 0, descent = 0;

    D2D1_POINT_2F dragStart{};
    float fontAtDragStart = 20;
    D2D1_RECT_F boxAtDragStart{};
    bool scaling = false;
    int rawResizeHandle = 0;
    int rotateCorner = 0;
    int hoverHandle = -1;
    float rotateStartAngle = 0, rotateStartPointerAngle = 0;
};

// Erases a text that ended empty from its host's store once the current event is over, when the host is still
// alive and the shape still one of its entries.
void eraseEmptyTextLater(AnnotHost* host, ShapeText* text);
