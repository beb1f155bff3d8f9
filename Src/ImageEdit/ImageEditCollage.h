#pragma once
// The collage document of the image editor's collage mode, drawn on a swap-chain canvas: image cells on a free or
// fixed board, layout groups made from templates, cells split by cuts, strip boards, spacing, the view (zoom and
// pan), the selection and an undo history of whole-document snapshots. Everything runs on the UI thread.
#include <d2d1_1.h>
#include <wrl/client.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ImageEdit/Collage/CollageTypes.h"
#include "Nimb/Canvas.h"

class AnnotHost;

// The document: the cells, their groups and the board they lie on.
struct CollageBoard {
    std::vector<CollageCell> cells;  // drawing order; the last is on top
    std::map<int, CollageSplitGroup> splitGroups;
    std::map<int, CollageLayoutGroup> layoutGroups;
    uint32_t background = 0xFFFFFFFF;
    float border = 0;  // 0..400
    float gap = 0;     // 0..200
    float radius = 0;
    int layoutKind = CollageLayoutKind::Grid;
    int firstCount = 1;
    int secondCount = 1;
    int nextGroupId = 1;  // never reused within a document
    int fixedWidth = 0, fixedHeight = 0;
    int x = 0, y = 0;
    bool fixedWidthOn = false, fixedHeightOn = false;
    // The board rectangle last laid out, so that the annotation shapes move with the board.
    D2D1_RECT_F lastBounds{0, 0, 0, 0};
    bool lastBoundsKnown = false;
};

// Kept while the gap or border changes step by step on a fixed board, so steps never accumulate rounding.
struct CollageSpacingBaseline {
    bool on = false;
    float gap = 0, border = 0;
    std::vector<CollageCell> cells;
    std::map<int, CollageSplitGroup> splitGroups;
    std::map<int, CollageLayoutGroup> layoutGroups;
};

// The view of the canvas: zoom and pan.
struct CollageView {
    float zoom = 1.0f;
    float panX = 0, panY = 0;  // canvas pixels
};

// What the pointer is over: a cell, an action-bar button, a layout divider.
struct CollageHover {
    int cell = -1;
    int button = -1;
    int dividerGroup = -1, dividerIndex = -1;
};

// The pointer gesture under way (driven by the window-event handlers) with what it started from, the snapping
// guides it shows, and the last click for double clicks.
struct CollageGesture {
    std::vector<CollageGuide> guides;
    bool dragging = false;
    bool panning = false;
    bool spaceHeld = false;
    bool marquee = false, marqueeAdditive = false;
    D2D1_POINT_2F marqueeStart{}, marqueeEnd{};
    bool annotationDrag = false;
    bool dividerDrag = false;
    int dividerGroup = -1, dividerIndex = -1;
    CollageLayoutGroup dividerStartGroup;
    bool drawingLayoutRect = false;
    bool cutDrag = false;
    int cutGroup = -1, cutLine = -1, cutEnd = -1;
    bool frameDrag = false;
    int frameHandle = -1;
    bool imagePan = false, imageResize = false, imageRotate = false;
    int imageHandle = -1;
    float imageStartZoom = 1, imageStartScaleX = 1, imageStartScaleY = 1;
    D2D1_POINT_2F imageStartLocal{};
    float imageStartRotation = 0, imageStartAngle = 0;
    bool shiftAtStart = false;
    D2D1_POINT_2F anchorPoint{}, currentPoint{};
    float moveTotalX = 0, moveTotalY = 0;
    float startOffsetX = 0, startOffsetY = 0;
    std::vector<CollageOutline> dragOutlines;
    std::map<int, std::vector<CollageCutLine>> dragCuts;
    std::map<int, CollageOutline> dragSplitOutlines;
    std::map<int, D2D1_RECT_F> dragLayoutBounds;
    POINT panStartPoint{};
    float panStartOffsetX = 0, panStartOffsetY = 0;
    int lastClickCell = -1;
    ULONGLONG lastClickTime = 0;
    POINT lastClickPoint{};
};

// Reordering of strip groups.
struct CollageReorder {
    bool mode = false;
    std::vector<CollageStripGroup> stripGroups;
    int dragged = -1;
    bool active = false;
    D2D1_RECT_F board{0, 0, 0, 0};  // board at the drag start; the layout rectangle of layoutStrip
    D2D1_POINT_2F start{}, offset{};
    int insert = -1;
    D2D1_RECT_F marker{0, 0, 0, 0};
    bool markerValid = false;
};

// Whole-document snapshots to step back and forth through; newest at the back.
struct CollageHistory {
    std::vector<CollageSnapshot> undoStack, redoStack;
};

// Cells copied for pasting, and how often they were pasted (each paste is offset further).
struct CollageCopies {
    std::vector<CollageCell> cells;
    int pasteCount = 0;
};

// Image caches by path: Direct2D bitmaps with their size, and the pixel sizes read from the files.
struct CollageImageCache {
    struct CachedBitmap {
        Microsoft::WRL::ComPtr<ID2D1Bitmap> bitmap;
        int width = 0, height = 0;
    };
    std::map<std::wstring, CachedBitmap> bitmaps;
    std::map<std::wstring, std::pair<int, int>> pixelSizes;
    ID2D1RenderTarget* context = nullptr;  // the target the cached bitmaps belong to (never dereferenced)
};

// A tiling brush of one backdrop cross, for the target, scale, sub-pixel phase and colour it was drawn for. The
// canvas drops it with its other device resources, so a target at the same address is never taken for its old one.
struct CollageGridTile {
    Microsoft::WRL::ComPtr<ID2D1BitmapBrush> brush;
    ID2D1RenderTarget* context = nullptr;  // never dereferenced
    float scale = 0, phaseX = 0, phaseY = 0;
    uint32_t colour = 0;
};

class ImageEditCollage : public Nimb::Canvas {
public:
    explicit ImageEditCollage(Nimb::WinBase* window);
    ~ImageEditCollage() override;
    // The node's layout, then moving annotation shapes with the board, then painting the canvas.
    void applyLayout() override;
    void releaseDeviceResources() override;

    // Callbacks of the editor window; an unset one is skipped.
    std::function<void()> onChanged;
    std::function<void()> onStructureChanged;
    std::function<void()> onViewChanged;
    std::function<void(int width, int height, bool active)> onSizeDragged;
    std::function<void()> onEmptyClick;
    std::function<bool(POINT client)> annotationMouseHook;

    // The selection: the primary cell and the others selected with it.
    int selected = -1;
    std::vector<int> extraSelected;
    int tool = CollageTool::None;
    AnnotHost* annotHost = nullptr;  // its shapes are stored relative to the board's top-left corner
    bool imageAdjust = false;        // the selected cell's image, not the cell, is being adjusted
    bool exporting = false;  // painting the board alone for saving: no backdrop, no selection chrome

    CollageBoard board;
    CollageSpacingBaseline baseline;
    CollageView view;
    CollageHover hover;
    CollageGesture gesture;
    CollageReorder reorder;
    CollageHistory history;
    CollageImageCache images;
    CollageGridTile gridTile;

    // Board and view.
    D2D1_RECT_F contentBounds() const;
    int contentWidth() const;
    int contentHeight() const;
    float dpiScale() const;
    float viewScale() const;
    void viewOrigin(float& x, float& y) const;
    D2D1_POINT_2F docToView(D2D1_POINT_2F p) const;
    D2D1_POINT_2F clientToDoc(POINT client) const;
    void fitView();

    // Queries.
    bool hasContent() const;
    bool hasSelection() const;
    bool isValidCell(int index) const;
    bool isCellSelected(int index) const;
    std::vector<int> selectedCells() const;
    int selectedGroupId() const;
    bool selectionInSplitGroup() const;
    bool isLayoutGroup(int id) const;
    int layoutGroupOfCell(int index) const;
    bool selectionIsSingleUnit() const;
    int adjustingCellIndex() const;
    bool annotationToolActive();
    std::vector<CollageLayerEntry> layerEntries() const;
    size_t cellCount() const { return board.cells.size(); }

    // Selection.
    void selectCell(int index);
    void clearSelection();
    // The primary cell's group mates into extraSelected.
    void selectGroupMates();

    // Change and history.
    void notifyChanged(bool structural);
    void pushUndo();
    void undo();
    void redo();
    CollageSnapshot takeSnapshot() const;
    void restoreSnapshot(const CollageSnapshot& snapshot);
    void clear();
    // Marks the window's layout for a redraw and invalidates its client area without erasing.
    void redraw();

    // Tools.
    void setTool(int newTool);
    void setTool(const std::wstring& name);
    void resetPendingDrag();

    // Geometry, hit tests and snapping.
    int cellAt(D2D1_POINT_2F p) const;
    CollageImagePlacement imagePlacement(const CollageCell& cell);
    int hitCellHandles(POINT client, int& handle, int& corner);
    int hitGroupFrame(POINT client);
    float snapCoordinate(float value, bool horizontal, int excludeIndex, float tolerance, bool& found) const;
    void snapCellToNeighbours(int index);
    std::vector<float> guideCoordinates(bool horizontal, const std::vector<int>& exclude) const;

    // Layout templates and layout groups.
    std::vector<CollageOutline> templateOutlines(const D2D1_RECT_F& area) const;
    void setLayoutKind(int kind);
    void applyLayoutToSelection();
    bool selectedLayoutGroupInfo(int& kind, int& first, int& second) const;
    D2D1_RECT_F layoutGroupBounds(int id) const;
    bool resizeSelection(int width, int height);
    static void initLayoutFractions(CollageLayoutGroup& group);
    void layoutRowRun(const std::vector<float>& fractions, float x, float y, float thickness, float length,
                      std::vector<D2D1_RECT_F>& out) const;
    void layoutColumnRun(const std::vector<float>& fractions, float y, float x, float thickness, float length,
                         std::vector<D2D1_RECT_F>& out) const;
    void relayoutGroup(int groupId);
    void regroupLayout(int groupId);
    std::vector<CollageDivider> groupDividers(const CollageLayoutGroup& group) const;
    bool hitDivider(POINT client, int& groupId, int& index);
    // The divider drag's step: the pointer moved by (dx, dy) document units since the press.
    void dragDivider(float dx, float dy);
    void rotateLayoutGroup(int groupId, int direction);
    void mirrorLayoutGroup(int groupId, bool horizontal);
    void removeCellAt(int index);

    // Split cells.
    bool cellCrossedByCut(int index, D2D1_POINT_2F a, D2D1_POINT_2F b, D2D1_POINT_2F& enter,
                          D2D1_POINT_2F& leave) const;
    int cellForCut(D2D1_POINT_2F a, D2D1_POINT_2F b) const;
    bool cutLineNear(int groupId, D2D1_POINT_2F p, float tolerance, int& index) const;
    void rebuildSplitGroup(int groupId);
    // A drawn cut from a to b, as the button release commits it; false when it splits nothing.
    bool commitCut(D2D1_POINT_2F a, D2D1_POINT_2F b);

    // Board size, strips, spacing and reordering.
    void setFixedSize(bool horizontal, int size);
    bool horizontalStrip() const;
    std::vector<CollageStripGroup> buildStripGroups() const;
    void sortStripGroups();
    D2D1_RECT_F stripGroupBounds(int index) const;
    void moveStripGroup(int index, const D2D1_RECT_F& target);
    void layoutStrip(const std::vector<int>& order);
    void beginReorder(D2D1_POINT_2F doc);
    void updateReorder(D2D1_POINT_2F doc);
    // The drop of a reorder drag, as the button release commits it; false when nothing was dropped.
    bool dropReorder();
    void cancelReorder();
    void applySpacingChange(float gapDelta, float borderDelta);
    void spreadNeighbours(bool horizontal, float delta, float oldGap);
    void dropSpacingBaseline();

    // Images into the collage.
    bool imagePixelSize(const std::wstring& path, int& width, int& height);
    void coverImage(CollageCell& cell);
    void setCellImage(int index, const std::wstring& path, bool fillCell);
    void addImageCell(const std::wstring& path, D2D1_POINT_2F topLeft);
    void addImages(const std::vector<std::wstring>& paths, POINT client, bool intoCell);
    std::wstring chooseImageFile();
    void replaceSelectedImage();
    void chooseImageForCell(int index);

    // Pointer interaction: the press and move of the left and right buttons start and carry on the gestures.
    void onMouseDown(POINT client, bool rightButton);
    void onMouseMove(POINT client);
    void onSetCursor(bool* handled);
    // The cursor for a client point over the canvas; false when the annotation host sets it (annotation tools).
    bool cursorAt(POINT client, HCURSOR& cursor);
    // The cut line of the selected split group under a client point: end 0 or 1 for an end point, -1 the line.
    bool hitCutLine(POINT client, int& groupId, int& line, int& end);
    // Selection from the editor's layer list.
    void selectCellFromPanel(int index);

    // Selection actions: the floating action bar above the selection and what its buttons do.
    bool actionBarLayout(float& x, float& y, float& width, float& height, D2D1_RECT_F buttons[5], bool& below);
    int hitActionBar(POINT client);
    void runAction(int action);
    void rotateAdjustedImage(int direction);
    void rotateSelectedCells(int direction);
    void mirrorSelectedCells(bool horizontal);
    void turnSplitGroup(int groupId, int action);
    void bringSelectionToFront();
    // Resizes the selected unit (cell, split group or layout group) by frame handle 0..7 to the point.
    void dragFrameHandle(int handle, D2D1_POINT_2F point, bool shift);

    // Handlers the editor completes: the button release, the wheel, the keys and the middle button.
    void onMouseUp(POINT client, bool rightButton);
    void onWheel(POINT client, float delta);
    void onKeyDown(unsigned vk);
    void onKeyUp(unsigned vk);
    void onMiddleDown(POINT client);
    void onMiddleUp(POINT client);
    // Release steps: the band selection (cells and annotation shapes), a new layout frame from the drawn
    // rectangle; Delete on the selection; Ctrl+V of copied cells (false when nothing was pasted).
    void finishBand();
    void makeLayoutFrame();
    void deleteSelection();
    bool pasteCells();

    // Painting: the whole canvas from the model, and the board alone at one unit per pixel for saving.
    void paint(ID2D1DeviceContext* ctx);
    void drawCells(ID2D1RenderTarget* ctx, float offsetX, float offsetY, float scale, bool interactive);
    void drawCellImage(ID2D1RenderTarget* ctx, CollageCell& cell, const D2D1_MATRIX_3X2_F& view, float opacity,
                       const CollageCell* clip);
    void drawBackdropGrid(ID2D1RenderTarget* ctx);
    void drawSelection(ID2D1RenderTarget* ctx);
    void drawImageFrame(ID2D1RenderTarget* ctx);
    void drawGroupFrame(ID2D1RenderTarget* ctx, int groupId);
    void drawCutLines(ID2D1RenderTarget* ctx);
    void drawActionBar(ID2D1RenderTarget* ctx);
    // Premultiplied BGRA rows of width x height pixels, top row first; false for an empty board or a failure.
    bool renderToPixels(std::vector<uint8_t>& pixels, int& width, int& height);

private:
    CollageCopies copied;
    Rt::EventToken mouseDownToken{}, mouseMoveToken{}, mouseUpToken{}, wheelToken{}, keyDownToken{}, keyUpToken{},
        middleDownToken{}, middleUpToken{}, setCursorToken{};
    void moveBoardShapes(float dx, float dy);
    // A Direct2D bitmap of the image file, cached by path for the target; null when it cannot be read.
    ID2D1Bitmap* cellBitmap(ID2D1RenderTarget* ctx, const std::wstring& path);
    // The editor's annotation hook took the pointer event: a running cell drag stops.
    bool hookTakes(POINT client);
    // Press steps: the image-adjust handles, the split tool, the layout tool and no tool.
    bool pressImageHandles(POINT client);
    void pressSplitTool(POINT client, D2D1_POINT_2F doc);
    void pressLayoutTool(POINT client, D2D1_POINT_2F doc);
    void pressNoTool(POINT client, D2D1_POINT_2F doc);
    void pressRight(POINT client);
    void startImagePan(D2D1_POINT_2F doc);
    void startMove(int cell, POINT client, D2D1_POINT_2F doc, bool allowDuplicate);
    void runDoubleClickAction(int cell);
    bool isDoubleClick(int cell, POINT client) const;
    void rememberClick(int cell, POINT client);
    // Commits a gesture step: the spacing baseline dropped, onChanged, redraw.
    void commitStep();
    // Move steps of the running drags.
    bool moveCutLine(D2D1_POINT_2F p);
    void moveImageRotate(D2D1_POINT_2F p);
    void moveImageResize(D2D1_POINT_2F p);
    void moveFrame(D2D1_POINT_2F p);
    void moveImagePan(D2D1_POINT_2F p);
    void moveCells(D2D1_POINT_2F p);
};
