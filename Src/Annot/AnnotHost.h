#pragma once
// The window base of everything a user draws on: the capture window, pins and the image editor's host.
// It owns the shapes and their undo history, the selection (one primary shape plus a multi-selection with
// a rotatable group frame), the state of the current press-drag-release gesture, the style new shapes take and
// the two tool bars, which it knows only by the interfaces of AnnotBars.h.
// Window points are client pixels of the input window; content points are floats in the base image's space.
#include <d2d1_1.h>
#include <d2d1effects.h>
#include <wrl/client.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Annot/AnnotBars.h"
#include "Annot/ShapeStyle.h"
#include "Nimb/WinBase.h"

class ShapeBase;
class ShapeLine;
class ShapeStore;
class ShapeText;
class ToolCap;
class ToolSub;

// The highlighter band from p0 to p1 of the given width over an image of imageSize pixels: its four corners
// and the whole pixels of the image it covers. False (nothing drawn) for an image not at 96 DPI, a segment of
// at most half a pixel, or a band that covers less than a pixel of the image.
bool markerBand(D2D1_POINT_2F p0, D2D1_POINT_2F p1, float width, D2D1_SIZE_U imageSize, float dpiX, float dpiY,
                D2D1_POINT_2F band[4], D2D1_RECT_F& bounds);

class AnnotHost : public Nimb::WinBase {
public:
    AnnotHost();
    ~AnnotHost();
    AnnotHost(const AnnotHost&) = delete;
    AnnotHost& operator=(const AnnotHost&) = delete;

    // Behaviours the capture window, pins and the image editor adapt.
    virtual void onKey(int vk);
    virtual HWND inputHwnd();
    virtual void onStyleEdited();
    virtual int opacityPercent();
    virtual void setOpacityPercent(int percent);
    virtual void layoutToolWindows();
    virtual void onShapesChanged();
    virtual bool subToolbarAnchor(SubToolbarAnchor& out);
    virtual D2D1_POINT_2F contentToWindow(float x, float y);
    virtual D2D1_POINT_2F windowToContent(float x, float y);
    virtual void contentArea(float out[4]);
    virtual ID2D1Bitmap* baseBitmap();
    // The pixels of baseBitmap() kept on the CPU (top-down BGRA at its pixel size, opaque), or null.
    virtual const uint8_t* baseBitmapPixels() { return nullptr; }
    virtual bool hasBaseBitmap();
    virtual bool boardShapesEditable();
    virtual void setIdleCursor();
    virtual bool stylePreviewAnchor(float* x, float* y, float* size);
    virtual POINT windowToContentPoint(POINT p);
    virtual bool onRightButtonDown();
    virtual bool handlesDoubleClick();
    virtual bool dragWindow(POINT windowPoint);
    virtual void endWindowDrag();
    virtual bool drawsOverShapes();
    // The capture selection in content points; false where the window has none.
    virtual bool captureSelection(D2D1_RECT_F* out);
    // Puts a board rectangle of the demo canvas back (pageIndex -1: the canvas board); nothing where there is none.
    virtual void restoreBoardRect(int pageIndex, const D2D1_RECT_F& rect);

    // Makes a host's style bar (into host.toolSub); set by the tool bars' library, null where there are none.
    static void (*styleBarMaker)(AnnotHost& host);

    // Creates the shape store and the style bar when missing.
    void ensureAnnotation();
    // Marks the window for painting and invalidates it without erasing: the whole window is drawn again.
    void repaint();
    // The same for a change that only the shapes show (a shape drawn or dragged, typed text, the caret): a window
    // that keeps what it showed may draw again only where shapes were and are.
    void repaintShapes();
    // The same for a change that lies within area (client pixels) and that no other part of the window shares.
    void repaintArea(const RECT& area);
    // repaint was asked for since the last frame; the window that reads it clears it.
    bool wholeRepaintDue = true;
    // What repaintArea asked for since the last frame; the window that reads it clears it.
    RECT areaRepaintDue{};
    // Drops every weak reference to a shape that leaves the store.
    void forgetShape(ShapeBase* shape);

    // Tool state.
    ToolId currentTool();
    ToolId styleTool();
    bool dimensionToolActive();
    bool altOverridesShapes();

    // Selection.
    bool isLive(ShapeBase* shape) const;
    bool isSelected(ShapeBase* shape) const;
    std::vector<ShapeBase*> selectedShapes() const;
    std::vector<ShapeBase*> selectedShapesOfTool(ToolId tool) const;
    bool hasEditableSelection() const;
    void toggleSelection(ShapeBase* shape);
    void clearSelection(bool keepShapeStyle);
    void pruneSelection();
    ShapeBase* styleTargetShape();
    bool selectionMatchesTool();

    // Group frame and group undo.
    void refreshGroupFrame();
    bool groupFrameContains(float x, float y);
    int groupHandleAt(float x, float y);
    int groupRotateHandleAt(float x, float y);
    void beginGroupEdit(bool rotate, POINT contentPoint);
    void commitGroupEdit();
    bool nudgeSelection(float dx, float dy);

    // Shapes and style.
    void clearShapes(bool keepBoardShapes);
    void cancelPendingShape();
    void refreshMosaics(ShapeBase* after);
    void loadSelectionStyle();
    void applyToolSubStyle();
    void syncAreaTool();
    // The text in edit mode, after dropping one that left edit mode.
    ShapeText* editingText();

    // The process-wide shape clipboard.
    bool copySelection();
    bool pasteShapes();

    // The base image (a crop of it, clipped to the image) with or without the shapes, as top-down premultiplied
    // BGRA at 96 DPI; any pixel buffer with the shapes drawn over it.
    bool renderToPixels(std::vector<uint8_t>& bgra, SIZE& size, const D2D1_RECT_F* crop, bool withShapes);
    // The image (top-down BGRA) with the shapes drawn over it; the image shows content rows from firstRow on. Tall
    // images are drawn in bands no taller than the device's largest bitmap.
    bool composeShapesOver(const uint8_t* bgra, int width, int height, std::vector<uint8_t>& out, int firstRow = 0);

    // Painting in content coordinates (the caller sets the transform): the shapes, the highlight overlay and,
    // when interactive, the editing chrome and hints. Export passes interactive false and skipTransient true.
    void paintShapes(ID2D1DeviceContext* ctx, bool interactive, bool skipTransient);
    // Moves each label to its connector's label point (painting does it first); a label whose connector is gone
    // becomes a free text for good.
    void placeLabels();
    // A straight highlighter band over the base image from p0 to p1; false when it cannot be drawn so (the
    // caller then draws its line the ordinary way).
    bool paintMarkerStroke(ID2D1DeviceContext* ctx, D2D1_POINT_2F p0, D2D1_POINT_2F p1, float width,
                           D2D1_COLOR_F rgba);
    // Runs draw (the owner's stroke) so that it leaves out the box of the owner's label, when it has one.
    void paintWithLabelGap(ID2D1DeviceContext* ctx, ShapeBase* owner, const std::function<void()>& draw);
    // The current tool's style sample, shown while a style control is used or briefly after a change.
    void setStylePreview(bool show, int variant);
    void paintStylePreview(ID2D1DeviceContext* ctx);

    // Mouse editing, host timers and typed text.
    bool onMouseDown(POINT windowPoint, bool rightButton);
    void onMouseMove(POINT windowPoint);
    void onMouseUp(POINT windowPoint, bool rightButton);
    void onTimer(unsigned id);
    void onTextChar(unsigned ch);
    // The shape to edit at a content point; the hover hit test (first is tried first).
    ShapeBase* pickShape(float x, float y);
    ShapeBase* findShapeAt(float x, float y, ShapeBase* first);
    // The cursor for the current state, and the current tool's own cursor.
    void updateCursor();
    void setToolCursor();
    // The snap point of an arrow end over a rectangle or ellipse, and the detach button of a linked connector.
    void updateLinkHint(POINT contentPoint, ToolId tool);
    // The label text bound to an arrow or line, made when missing.
    ShapeText* ensureBoundText(ShapeBase* owner, const std::wstring& text, float fontSize);
    // A curve arrow or line placed click by click: it ends with a right press, another tool or a press elsewhere.
    bool hasPendingPolyline();
    void finishPendingPolyline();
    bool closePendingPolyline();
    // Shows the current tool's style sample briefly.
    void flashStylePreview(int variant = 0);
    // The store holds a shape that is not undone.
    bool hasShapes() const;

    // Keyboard and IME.
    void onKeyDown(int vk);
    void updateImeWindow();
    void endImeInput();

    // The bars, reached through their interfaces.
    MainBarLink* mainBar() const { return toolCap.link(); }
    StyleBarLink* styleBar() const { return toolSub.link(); }

    // The multi-selection's frame in content points and the move, turn or resize of it under way.
    struct GroupEdit {
        bool moving = false, rotating = false, resizing = false;
        int handle = -1;
        D2D1_RECT_F frame{0, 0, 0, 0};
        float angle = 0;
        D2D1_RECT_F frameAtPress{};
        D2D1_POINT_2F centreAtPress{}, centre{};
        float scaleX = 1, scaleY = 1;
        D2D1_POINT_2F moveStart{}, moveApplied{};
        D2D1_POINT_2F rotateCentre{};
        float rotateStart = 0, rotateApplied = 0;
        // The shapes the edit moves and their states at the press, for the undo step.
        std::vector<ShapeBase*> shapes;
        std::vector<std::vector<float>> before;
    };
    // The rubber band of a drag over empty space, in content points.
    struct Marquee {
        bool active = false;
        float start[2] = {0, 0};
        float rect[4] = {0, 0, 0, 0};
    };
    // The hover hints in content points: the text tool's label spot on a connector, the arrow's snap point on a
    // shape and the detach button of a linked connector; and the shape a new arrow started on.
    struct LinkHints {
        bool label = false, labelTaken = false;
        float labelBox[4] = {0, 0, 0, 0};
        ShapeBase* linkStart = nullptr;
        ShapeBase* connector = nullptr;
        float connectorMidpoint[2] = {0, 0};
        ShapeBase* linkTarget = nullptr;
        float snapPoint[2] = {0, 0};
        bool link = false;
    };

    float zoom = 1;
    // Declared before the bars: the style bar edits it until it is gone.
    ShapeStyle style;
    BarSlot<ToolCap, MainBarLink> toolCap;
    BarSlot<ToolSub, StyleBarLink> toolSub;
    ShapeBase* selected = nullptr;
    ShapeBase* drawing = nullptr;
    ShapeBase* lastDrawn = nullptr;
    ShapeLine* pendingAngle = nullptr;
    int activeHandle = -1;
    uint64_t suppressPressUntil = 0;
    bool dragMoved = false;
    std::unique_ptr<ShapeStore> shapeStore;
    Microsoft::WRL::ComPtr<ID2D1Bitmap> baseImage;
    ShapeText* editedText = nullptr;
    ShapeText* calloutToEdit = nullptr;
    bool mouseDown = false;
    bool lastPressCreatedShape = false;
    bool stylePreviewShown = false;
    uint64_t stylePreviewDeadline = 0;
    bool numberCursorHidden = false;
    POINT pressPoint{};
    LinkHints hints;
    uint64_t lastClickTick = 0;
    POINT lastClickPoint{};
    std::vector<ShapeBase*> multiSelection;
    Marquee marquee;
    GroupEdit group;
    ToolId forcedTool = ToolId::None;
    // Expires with the host: work queued for later checks it first.
    std::shared_ptr<int> lifeToken = std::make_shared<int>(0);

private:
    void resetGroupState();
    // The shape a press of the current tool creates, or null.
    std::unique_ptr<ShapeBase> createToolShape(ToolId tool);
    void releaseMouse();
    // A group resize, rotation or move continues to the content point.
    void continueGroupEdit(D2D1_POINT_2F p);
    // The press target of the text tool: the connector whose label point is near, or null.
    ShapeBase* labelOwnerNear(float x, float y, ShapeBase* skip);
    void commitMarquee();
    void finishGesture(POINT windowPoint);
    // The steps of a press; those that return true took it.
    bool pressInEditedText(float x, float y, bool doubleClick);
    bool doubleClickEdit(float x, float y);
    bool pressOnGroup(float x, float y, POINT contentPoint, bool ctrl, bool shift);
    bool continuePendingAngle(ToolId tool, float x, float y);
    bool pressOnShape(ToolId tool, float x, float y, bool ctrl, bool shift);
    void startNewShape(ToolId tool, float x, float y, ShapeBase* labelOwner);
    void startMarquee(float x, float y);
    bool isDoubleClick(POINT cursor, uint64_t now) const;
    bool pressOnPendingPolyline(ToolId tool, float x, float y);
    bool pressOnLinkMidpoint(float x, float y);
    void pressWithWatermarkOrPatina(ToolId tool, float x, float y);
    bool editLabelOf(ShapeBase* owner);
    ShapeBase* linkTargetNear(float x, float y);
    // The steps of painting.
    void paintShapeLayer(ID2D1DeviceContext* ctx, bool skipTransient);
    void paintSelectionChrome(ID2D1DeviceContext* ctx);
    void paintNumberCursor(ID2D1DeviceContext* ctx);
    void uncoverLabelHintBox(ID2D1DeviceContext* ctx);
    void paintLinkHint(ID2D1DeviceContext* ctx);
    void paintConnectorCross(ID2D1DeviceContext* ctx);

    int hoverHandle = -1;  // the handle under the pointer on the selected shape
    ShapeBase* pendingPolyline = nullptr;
    ShapeBase* justSelected = nullptr;
    Nimb::Node* overlayNode = nullptr;
    uint8_t stylePreviewVariant = 0;
    // The shape a drag edits and its state at the press, for the undo step.
    ShapeBase* editTarget = nullptr;
    std::vector<float> editBefore;
    // The device resources of the editing chrome and the highlighter, made on first use for one device context.
    struct PaintKit {
        Microsoft::WRL::ComPtr<ID2D1Effect> markerCrop, markerFlood, markerFloodCrop, markerBlend;
        ID2D1DeviceContext* markerEffectContext = nullptr;
        Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> hintWhiteBrush, hintAccentBrush, hintShadowBrush, tipBackBrush,
            tipTextBrush;
        Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> groupAccentBrush, groupWhiteBrush, groupShadowBrush;
        Microsoft::WRL::ComPtr<ID2D1StrokeStyle> groupDashStyle;
    };
    PaintKit paintKit;
};

// The tool a shape belongs to (Rect, Arrow, Pen, Text, ...); None for none.
ToolId shapeToolKind(ShapeBase* shape);
// The text tool does not pick mosaics.
bool isTextOverMosaic(ToolId tool, ShapeBase* shape);

// Switches the input method on or off for a window.
void setImeEnabled(HWND window, bool enabled);

// The process-wide shape clipboard: host-less copies, the host they came from and how often they were
// pasted back into it.
std::vector<std::unique_ptr<ShapeBase>>& shapeClipboard();
void clearShapeClipboard();
