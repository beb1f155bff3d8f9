#pragma once
// The one full-screen capture window. It covers the whole virtual screen, shows a frozen grab of it, lets the
// user select an area, window or element (CutMask), carries the annotation layer of its AnnotHost base and
// hosts the modes that start from a selection: scrolling capture, recording, recognition, code scan and the
// demo canvas. WinCap::instance is the window while one exists.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Annot/AnnotHost.h"
#include "Annot/PenStroke.h"
#include "Capture/CutMask.h"
#include "Core/ImageFile.h"
#include "Ocr/OcrResult.h"
#include "Tool/CaptureSurface.h"
#include "Tool/PointerEffects.h"
#include "Translate/TranslateRecords.h"

// A grab of the screen with the rectangle of the virtual screen it shows.
struct ScreenPixels {
    ScreenRect rect;
    std::vector<uint8_t> bgra;  // top-down, rect.width x rect.height x 4
};

class CapVideo;
class ShapeBase;
class LongCapture;
class Magnifier;
class SelectionChrome;
class Tip;
class DemoCanvasMode;
class RecognitionSession;
class WindowTrail;
enum class CommandId;

// Whether the system composes layered windows over what lies below them. Without a compositor (Wine on a bare X
// server, Windows with composition off) a layered window's transparent pixels show black.
bool layeredWindowsComposed();

class WinCap : public CaptureSurface {
public:
    enum StartMode { Capture = 0, Record = 1, DemoCanvas = 2 };

    static WinCap* instance;
    // The quiet time after a capture window closes before the idle release (graphics device and caches): a
    // capture within it finds the device made, and one after it pays the device's creation again.
    static DWORD idleReleaseDelayMs;

    // Entry of every capture, recording and demo canvas (a StartMode): grabs the screen on a worker, then opens
    // the window on the UI thread. Does nothing but drop a pending preset while a capture window exists.
    static void init(int mode);
    // Creates the window from a finished grab (pixels may be null; dimmedFrame, a frame bitmap the grab worker
    // filled with the grab under the dim).
    static void initNow(int mode, std::shared_ptr<ScreenPixels> pixels, const std::wstring& option,
                        std::shared_ptr<Nimb::DibSection> dimmedFrame = nullptr);
    // A rectangle (screen pixels) that the next capture start selects at once; focused: it is the focused window.
    static void presetSelection(const RECT& rect, bool focused);

    ~WinCap();

    // Slots of the window base and the annotation host.
    void render() override;
    void onCreated() override;
    LRESULT hitTest(POINT screen) override;
    LRESULT onSetCursor() override;
    void onKey(int vk) override;
    void layoutToolWindows() override;
    void onShapesChanged() override;
    bool subToolbarAnchor(SubToolbarAnchor& out) override;
    ID2D1Bitmap* baseBitmap() override;
    const uint8_t* baseBitmapPixels() override;
    bool hasBaseBitmap() override;
    bool boardShapesEditable() override;
    void setIdleCursor() override;
    bool stylePreviewAnchor(float* x, float* y, float* size) override;
    bool onRightButtonDown() override;
    bool dragWindow(POINT windowPoint) override;
    void endWindowDrag() override;
    bool drawsOverShapes() override;
    bool captureSelection(D2D1_RECT_F* out) override;
    void restoreBoardRect(int pageIndex, const D2D1_RECT_F& rect) override;

    // The selection, the chrome and the modes as the bars and stages see them.
    bool hasSelection() const override;
    D2D1_RECT_F selectionRect() const override;
    float selectionScale() override;
    float selectionBorderWidth() const override;
    bool selectionEdgeAt(POINT client) override;
    LPCWSTR selectionCursorAt(POINT client) override;
    bool hasSelectionChrome() const override;
    HWND selectionChromeWindow() const override;
    LongCapture* longCaptureStage() override;
    CapVideo* recorder() override;
    bool ocrPanelOpen() const override;
    bool ocrTranslating() const override;

    // Pointer press and selection drags.
    void onButtonDown(POINT p, bool right);
    bool pressSelectionEdge(POINT p);
    bool isDoubleClickFinish(POINT p);
    void setToolBarsHidden(bool hide);
    void updateMagnifierForDrag(POINT p);
    void forceForeground();
    // Answers for a monitor whether the selection may lie on it during a recording.
    bool recordingMonitorAllowed(const RECT& monitor);

    // Painting, cursors and view mapping.
    D2D1_POINT_2F contentToWindow(float x, float y) override;
    D2D1_POINT_2F windowToContent(float x, float y) override;
    POINT windowToContentPoint(POINT p) override;
    void paintDemoBoard(ID2D1DeviceContext* dc);
    void paintGuideLines(ID2D1DeviceContext* dc);
    void paintKeyTexts(ID2D1DeviceContext* dc);
    // Recording pointer effects; they show only while a recording produces frames.
    bool pointerEffectsRecorded();
    void paintMouseHighlight(ID2D1DeviceContext* dc);
    void paintMouseTrail(ID2D1DeviceContext* dc);
    void paintClickMarks(ID2D1DeviceContext* dc);
    void paintClickPulse(ID2D1DeviceContext* dc);
    // Where the click pulse draws the captured cursor at the given time (client pixels); false when it draws nothing.
    bool clickPulseRect(uint64_t now, D2D1_RECT_F& out);
    ID2D1SolidColorBrush* trailBrush();
    // The captured cursor as a premultiplied bitmap, made from effects.cursorPixels on first use; null without one.
    ID2D1Bitmap* capturedCursorBitmap();
    // A new bitmap with the selection's part of the screen grab, or null.
    Microsoft::WRL::ComPtr<ID2D1Bitmap> cropSelectionBitmap();

    // Commands, tool bars, outputs and modes. handleCommand runs a command of the command-key table; false when
    // it does not apply or the window refuses commands (commandLock).
    bool handleCommand(const std::wstring& command);
    static void syncGlobalCommandKeys(int contextMask, bool withScrollPause);
    bool selectionDragActive();
    bool nudgeDraggedSelection(int dx, int dy);
    bool wheelNudgeSelection(POINT p, int steps);
    void finishCapture(bool copyOnly) override;
    bool cancelStep(bool keepSelection) override;
    void pinSelection() override;
    void showToolCap();
    // Makes the style bar once the main bar's first frame is out (hidden, until a tool is picked).
    void prepareStyleBarAfterFirstFrame();
    void placeToolbar() override;
    // Tool bars and tool switching: a bar placed beside the selection (or, in the demo canvas, at the top of the
    // primary work area) and where that is for a bar of w x h pixels; the style row of a tool on the stage's bar.
    void placeToolbar(class ToolbarWindow* bar);
    bool toolbarSpot(int w, int h, float barScale, POINT& out);
    void openToolSubRow(ToolId tool);
    void refreshPlacements();
    void startLongCapture() override;
    void startVideo() override;
    void toggleOcr() override;
    bool recordingAreaPending();
    bool isCapturing();
    bool selectionLocked();
    bool lensEffectActive() override;
    bool lensZoomModifierHeld();
    bool updateMouseTrail(POINT screen, bool sample, int effect, bool notLaser, uint64_t now);
    void updateLensEffect() override;
    void updateDemoMouseThrough();
    bool scrollingWheel(POINT p, float delta);
    void scrollingTick(unsigned id);
    void saveDemoRecordingAs() override;
    void selectDemoDefaultTool(bool laser) override;
    void exitDemoCanvas() override;
    // The end of the window's part in the capture trail (when it leaves the capture of an area or closes).
    void leaveTrail();
    // The keystroke display of recordings: its global hooks, and a text of a key or button press for its list.
    void installInputDisplayHooks() override;
    void removeInputDisplayHooks();
    void pushKeystrokeText(const std::wstring& text);
    void closeCodeResult() override;
    void copyCodeAndClose() override;

    std::unique_ptr<CutMask> cutMask;
    std::unique_ptr<WindowTrail> trail;  // while the window takes part in the capture trail
    std::unique_ptr<LongCapture> longCapture;
    std::unique_ptr<CapVideo> capVideo;
    std::unique_ptr<RecognitionSession> recognition;  // the OCR window and the code scan
    std::unique_ptr<DemoCanvasMode> demo;              // while the window is a demo canvas
    PointerEffects effects;                            // kept while a recording or demo recording runs
    PointerEffects& pointerEffects() override { return effects; }
    std::unique_ptr<SelectionChrome> selectionChrome;
    Nimb::Node* canvasNode = nullptr;
    std::unique_ptr<Magnifier> magnifier;  // the magnifier panel and its pixel readout
    bool closing = false;
    bool toolbarHidden = false;
    bool dpiChanged = false;
    bool commandLock = false;  // the window refuses commands at the moment

    // The screen grab the window shows.
    struct ScreenGrab {
        bool absent = false;  // the window shows no frozen screen (demo canvas, recording, scrolling)
        // As the grab worker hands them over, until the window is made.
        std::shared_ptr<ScreenPixels> pixels;
        std::shared_ptr<Nimb::DibSection> dimmedFrame;
        // The frozen screen and its copy under the dim (top-down BGRA, alpha 255), kept on the CPU while the window
        // lives: the frame's background and the pixel reads come from them. The dimmed copy is made when first
        // needed (ensureDimmedImage): the first frame, from the worker's frame bitmap, goes out before it.
        std::vector<uint8_t> image, dimmedImage;
    } screenGrab;

    // What the window was opened for.
    struct StartOptions {
        bool recordOnSelect = false;  // a selection starts the recording stage
        std::wstring pendingOption;   // the mode the first selection enters ("long", "ocr", ...)
        bool focusedWindowSelection = false;  // the selection is the focused window's, preset at the start
        std::wstring foregroundApp;           // the program in front as the window opened (save name templates)
    } startOptions;

    // The press and drag in progress, and where the pointer stood as the window opened.
    struct PressInput {
        bool held = false;           // a press of the window's own is held
        bool dragStarted = false;    // the held press moved far enough to select by dragging
        bool selectionDrag = false;  // the press moves or sizes the selection
        bool onMask = false;         // the press began on the selection or its handles
        bool rightPending = false;   // a right press backed off a step; its release is swallowed
        bool hoverSelected = false;  // the last click took the hovered window or element
        POINT point{};               // where the last press began (client pixels)
        uint64_t lastTick = 0;       // when it began, for the double click
        int heldToggleKey = 0;       // the pixel-format key held down, so that its repeats toggle once
        POINT cursorScreenPos{};     // where the pointer stood as the window opened (screen pixels)
    } press;

    // The keystroke display of recordings: the newest key texts and when they go.
    struct KeystrokeDisplay {
        std::vector<std::wstring> texts;
        uint64_t expiry = 0;
    } keystrokes;

    // The tips over the selection's chips: one anchor per chip (lock, rounded corners, shadow), so that moving
    // between chips replaces the text.
    struct ChipTips {
        std::unique_ptr<Tip> tip;
        std::unique_ptr<Nimb::Node> anchors[3];
        void hide();
    } chipTips;
    void showChipTip(int chip);

    // The brushes of the guide lines and the recording effects, and the captured cursor's bitmap.
    struct EffectBrushes {
        Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> guideLine, highlight, mouseTrail;
        uint32_t highlightColor = 0, mouseTrailColor = 0;
        Microsoft::WRL::ComPtr<ID2D1Bitmap> cursor;
    } effectBrushes;

    // The frame: its background copied from the CPU images where it changed, Direct2D chrome over the rectangles
    // that changed (WinCapFrame.cpp).
    struct FrameBackground {
        enum Kind { Screen, AllDimmed, DimmedOutside } kind = Screen;
        RECT selection{};  // undimmed with DimmedOutside
    };
    struct ShownFrame {
        bool firstShown = false;
        std::chrono::steady_clock::time_point firstAt;  // when the first frame went to the screen
        // The frame bitmap came from the grab worker holding the dimmed screen: the first frame shows it as it is.
        bool dimmedAhead = false;
        // What the shown frame holds: its background and where it has chrome.
        struct Record {
            bool valid = false;
            FrameBackground background;
            std::vector<RECT> chrome;
        } record;
        // While annotating: where each shape could paint in the shown frame, so that after a change only shapes
        // show (AnnotHost::repaintShapes) the next frame is drawn where shapes changed, were or are.
        struct ShapeTrace {
            const ShapeBase* shape = nullptr;
            bool active = false;  // selected, being drawn or edited: drawn again with every frame
            RECT reach{};
            std::vector<float> state;
        };
        struct ShapeRecord {
            bool valid = false;
            // What else the frame was drawn from; a change of any of it draws the whole window.
            D2D1_RECT_F selection{};
            const void* base = nullptr;
            float width = 0, height = 0, scale = 0;
            std::vector<ShapeTrace> traces;
        } shapes;
        // The pixels the last drawn frame read back from the graphics device.
        uint64_t readbackPixels = 0;
        // The frame's own device context (shapes use the shared one for their off-screen work), on device.
        Microsoft::WRL::ComPtr<ID2D1Device> device;
        Microsoft::WRL::ComPtr<ID2D1DeviceContext> context;
        // The layer Direct2D draws into and its readback, the whole window's size (smaller readbacks for boxes are
        // kept with the device).
        Microsoft::WRL::ComPtr<ID2D1Bitmap1> chromeLayer, chromeReadback;
        // The window region: whether the selection is cut out of it (the scrolling capture lets pointer and wheel
        // through there), and the drawn pixels less the hole as last set.
        bool selectionCut = false;
        bool regionSet = false;
        std::vector<RECT> region;
        RECT regionHole{};
    } shownFrame;
    void composeFrame();
    // The layers of the paint in their order; without the background, only what lies over the dimmed screen.
    void paintLayers(ID2D1DeviceContext* dc, bool withBackground);
    void updateMaskFlags();
    // False when the background cannot come from the CPU images (Direct2D draws the whole frame then).
    bool frameBackground(FrameBackground& out);
    // A running recording's frame that holds nothing: no shapes, key chips, magnifier or guide lines (the chrome
    // around the area is a window of its own). It needs no drawing.
    bool recordingFrameEmpty();
    // Where chrome may be drawn; false when it may be anywhere.
    bool chromeRects(std::vector<RECT>& out);
    void copyBackground(uint32_t* frame, const RECT& area, const FrameBackground& background);
    // Makes the grab's dimmed copy if it is not made yet.
    void ensureDimmedImage();
    // While annotating: the area the frame must draw again (empty: nothing changed); false when it is the
    // whole window. Keeps what the frame shows for the next.
    bool annotatingFrameArea(RECT& area);
    // While a scrolling capture runs: the area a change of its preview strip alone asked for; false when the
    // whole window is due.
    bool scrollingFrameArea(RECT& area);
    bool drawChrome(const std::vector<RECT>& rects, bool withBackground, uint32_t* frame);

    // Outputs: the selection composed to top-down BGRA (alpha 255), and its delivery by done, copy, save as and
    // close (with the optional auto-save).
    bool renderSelection(std::vector<uint8_t>& pixels, int& outWidth, int& outHeight, bool withShapes,
                         bool withMaskEffects);
    void saveCaptureAs(bool keepOpen) override;
    void closeCapture() override;
    void confirmExitRecording();
    void rememberCaptureRect();
    bool usesFocusWindowTemplate();
    // What the capture trail asks of the window: whether it may step now; a stored image as the frozen screen
    // (pixels are taken only on success); and the entry's selection (window pixels) and shapes.
    bool trailStepAllowed();
    bool showTrailImage(std::vector<uint8_t>& pixels, int w, int h);
    void showTrailEdits(const D2D1_RECT_F& selection, const std::vector<std::unique_ptr<ShapeBase>>& shapes);
    // Command keys: the key-down through the command table, and keyboard and wheel moves of the selection.
    bool dispatchCommandKey(int vk);
    bool moveSelectionBy(int dx, int dy);
    void followSelectionMove();
    // Targets of the commands of the tool bars, the mode changes, the demo canvas and recognition.
    void selectTool(ToolId tool) override;
    void selectRecordingTool(ToolId tool) override;
    void selectLongTool(ToolId tool) override;
    // A tool picked by its command key (item: its tool-bar item), on the bar of the stage; and the next drawing tool
    // of that bar (the quick switch).
    void pickStageTool(const std::wstring& item, const std::wstring& tool);
    void cycleDrawingTool();
    void setMouseThrough(bool on) override;
    void toggleDemoMouseThrough() override;
    void requestExitDemoCanvas() override;
    void toggleTranslate() override;
    // Composes, saves and copies the long image by the finish action with a history item; false when nothing was
    // composed (the capture window stays open then).
    bool finishLongCapture() override;
    // Scrolling capture: the window region without the selection, so pointer and wheel reach the window below;
    // and back to the whole window without mouse-through.
    void cutOutSelection() override;
    void restoreWindowInput() override;
    // In the scrolling stage, where the window cannot show the screen through its dim, its region is what it draws.
    bool regionFollowsScrollingFrame() const;
    // The window's region becomes the pixels of the frame that it draws, less the hole unless it is empty: in the
    // recording stage, and in the scrolling stage when regionFollowsScrollingFrame.
    void applyDrawnRegion(uint32_t* frame, const RECT& hole = RECT{});
    // Hands the part of the frame over the recorded region to the animated recording, which puts it over its frames.
    void publishRecordingPixels(const uint32_t* frame);
    // Takes the selection out of the window's region at once, so the screen under it shows and is recorded before
    // the next frame sets the region to what the window draws.
    void uncoverSelection();
    void deselectTool() override;
    void saveSnapshotAs() override;
    void createSnapshot() override;
    void deleteSnapshot() override;
    void toggleDemoRecording() override;
    // Demo-canvas rows and panels driven by the main bar.
    void openDemoRecTools() override;
    void closeDemoRecTools() override;
    void closeDemoSnapshotTools() override;
    void restoreLaserTool() override;
    void refreshSnapshotButton() override;
    void refocusCanvas() override;
    // The board, snapshots, slide show and demo recording as the demo-canvas rows use them.
    void enterWhiteboard(uint32_t color) override;
    ID2D1Bitmap* snapshotBitmap(int index) override;
    void stopSlideShow() override;
    void closeSnapshot() override;
    void endShapeEditing() override;
    std::wstring stopDemoRecording(bool discard) override;
    DemoCanvasState* demoCanvasState() override;
    // While a snapshot is grabbed, the window paints the canvas without shapes and overlays.
    bool cleanSnapshotPaint() const;
    void addDemoRecordingHistory(const std::wstring& path, int seconds) override;

    // Mode changes from a selection (scrolling capture, recording stage, recognition) and the pointer effects kept
    // while recording.
    // The shared first step of both modes: the frozen grab goes, the live screen shows through.
    void clearBackdrop();
    // Switches the scrolling capture's bar between its editing mode (annotating the long image) and grabbing.
    void toggleLongEditing() override;
    // The save of a scrolling capture: composes, asks for a path and saves; true when the window was closed.
    bool saveLongCapture();
    // The recording stage's overlay for a starting recording, and the end of its helpers (the recorder's file).
    void beginRecordingOverlay() override;
    std::wstring stopRecording(bool discard) override;
    void updateClickMarks();
    // One step of the click marks and of the cursor hidden by the click pulse, from the buttons' states (left,
    // right, middle) at a time; true when anything changed.
    bool stepClickMarks(POINT client, bool countClicks, const bool down[3], int clickEffect, uint64_t now);
    // The bars kept above the OCR window.
    void raiseToolBars();
    // Rectangles (screen pixels) of the display monitors a recording area may lie on; tests replace the lister.
    static std::vector<D2D1_RECT_F> (*listMonitors)();

private:
    WinCap();
    void onClosed();
    void onMouseMoveRouted(POINT p);
    void onMouseUpRouted(POINT p, bool right);
    void onKeyRouted(unsigned vk);
    void onCharRouted(unsigned ch);
    void onTimerRouted(unsigned id);
    void onWheelRouted(POINT p, float delta);
    void onResized();
    void recordingOverlayTick();
    void finishSelectionGesture(POINT p);
    void takeCursorImage();
    // The steps of onButtonDown. takePress records the press and answers whether it makes a double click.
    bool pressEndsEditing(POINT point, bool right);
    void pressScrolling(POINT point);
    bool takePress(POINT point);
    bool pressDemoBoard(POINT point);
    void pressSelection(POINT point);
    // The steps of handleCommand; a step that answers false leaves the command to the next.
    bool runDeliveryCommand(CommandId id);
    void runToolbarItemCommand(const std::wstring& item, const std::wstring& command);
    bool runRecordingCommand(CommandId id);
    bool runEditingCommand(CommandId id);
};

// The toolkit window that tooltip warm-up creates and destroys at once: making it loads the tooltip control.
class TipWarmupWindow : public Nimb::WinBase {
public:
    TipWarmupWindow();
    ~TipWarmupWindow() override;
    void onCreated() override;

private:
    std::unique_ptr<Tip> tip_;
};

// Gives a grab (top-down BGRA) alpha 255 and returns its copy under the capture window's dim; with alsoInto (as
// many bytes as the grab) that copy is written there too.
std::vector<uint8_t> prepareScreenImages(std::vector<uint8_t>& pixels, uint8_t* alsoInto = nullptr);
// The same from a grab of the given bytes into buffers of that size: opaque gets the grab with alpha 255, dimmed (and
// alsoInto when given) its dimmed copy. Any of them may be the grab itself.
void prepareScreenImages(const uint8_t* grab, size_t bytes, uint8_t* opaque, uint8_t* dimmed, uint8_t* alsoInto);

// The system cursor for a hit code of CutMask::hitTest, and setting it.
LPCWSTR cursorIdForHit(int hitCode);
void setCursorForHit(int hitCode);

// Silent full-screen capture (hotkey and tray menu).
void captureFullscreen();
// Silent captures of the focused window and of the last capture area (hotkeys).
void captureFocusedWindow();
void captureRepeat();

// The shield window that catches clicks made while the capture window starts, and hands them over. With the
// grabbed screen, where the system does not compose layered windows, it shows the capture window's first frame
// (dimmedFrame, borrowed until the shield is up) or else that grab.
void showCaptureShield(const ScreenPixels* screen = nullptr, std::shared_ptr<Nimb::DibSection> dimmedFrame = nullptr);
// How long a capture waits for its shield's thread (2 s); tests only change it.
extern std::chrono::milliseconds captureShieldStartWait;
// Makes the next shield's window while the grab runs; showCaptureShield then shows it (unused, it goes by itself).
// showCaptureShield returns once the shield has read the grab; awaitCaptureShield once it shows it (or gave up), so
// that the capture window can take the frame over and show above it.
void prepareCaptureShield();
void awaitCaptureShield();
void destroyCaptureShield();
void replayShieldClick(HWND target);
// The shield window while it exists.
HWND captureShieldWindow();
// When a shield last showed a capture window's first frame (the dimmed screen); the clock's zero when none has.
std::chrono::steady_clock::time_point captureShieldFrameShownAt();
