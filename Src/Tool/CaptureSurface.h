#pragma once
// What the tool bars, the scrolling and recording stages, the code-scan popup, pins and the settings pages ask of
// the capture window, without depending on it: its selection and stage, the state of the demo canvas and the
// recording pointer effects that their rows and the recorder read (demoCanvasState, pointerEffects), and the
// commands they give it. The capture window implements it; CaptureSurface::current() is the capture window while
// one exists.
#include <windows.h>
#include <oaidl.h>
#include <d2d1_1.h>
#include <wrl/client.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Annot/AnnotHost.h"
#include "Annot/PenStroke.h"

class CapVideo;
struct DemoCanvasState;
struct PointerEffects;
class LongCapture;
class ShapeBase;

class CaptureSurface : public AnnotHost {
public:
    enum Stage { Selecting = 0, Selected = 1, Scrolling = 2, Recording = 3 };

    // The capture window while one exists, else null; the capture window sets itself as it opens and goes.
    static CaptureSurface* current();
    static void setCurrent(CaptureSurface* surface);
    // Takes the Esc hotkey (id 1) for the window, from whichever window held it.
    static void registerEscHotkey(HWND window);
    // Gives the Esc hotkey up when the window holds it; true when it did.
    static bool releaseEscHotkey(HWND window);

    // The selection (window pixels): whether there is one, its rectangle (empty without one), the scale its
    // chrome is drawn at and its border width (2 before the window has its selection frame); whether a point lies on its frame's edges or corners, and the
    // cursor its frame shows at a point (the arrow off the frame).
    virtual bool hasSelection() const = 0;
    virtual D2D1_RECT_F selectionRect() const = 0;
    virtual float selectionScale() = 0;
    virtual float selectionBorderWidth() const = 0;
    virtual bool selectionEdgeAt(POINT client) = 0;
    virtual LPCWSTR selectionCursorAt(POINT client) = 0;
    // The chrome window around the recorded area, once the recording stage has made it (null before).
    virtual bool hasSelectionChrome() const = 0;
    virtual HWND selectionChromeWindow() const = 0;

    // Outputs of the selection and the end of the capture.
    virtual void finishCapture(bool copyOnly) = 0;
    virtual bool cancelStep(bool keepSelection) = 0;
    virtual void pinSelection() = 0;
    virtual void saveCaptureAs(bool keepOpen) = 0;
    virtual void closeCapture() = 0;

    // Tools and bars.
    virtual void placeToolbar() = 0;
    virtual void selectTool(ToolId tool) = 0;
    virtual void selectRecordingTool(ToolId tool) = 0;
    virtual void selectLongTool(ToolId tool) = 0;
    virtual void deselectTool() = 0;
    virtual void endShapeEditing() = 0;
    virtual void setMouseThrough(bool on) = 0;

    // The modes that start from a selection: scrolling capture, recording, recognition and the code scan.
    virtual void startLongCapture() = 0;
    virtual LongCapture* longCaptureStage() = 0;
    virtual void toggleLongEditing() = 0;
    virtual bool finishLongCapture() = 0;
    // Scrolling capture: the window region without the selection, and back to the whole window.
    virtual void cutOutSelection() = 0;
    virtual void restoreWindowInput() = 0;
    virtual void startVideo() = 0;
    virtual CapVideo* recorder() = 0;
    virtual void beginRecordingOverlay() = 0;
    virtual std::wstring stopRecording(bool discard) = 0;
    virtual void installInputDisplayHooks() = 0;
    virtual bool lensEffectActive() = 0;
    // The pointer effects that recordings draw into their frames.
    virtual PointerEffects& pointerEffects() = 0;
    virtual void updateLensEffect() = 0;
    virtual void toggleOcr() = 0;
    virtual void toggleTranslate() = 0;
    // The recognition window over the selection: shown, and showing a translation.
    virtual bool ocrPanelOpen() const = 0;
    virtual bool ocrTranslating() const = 0;
    virtual void closeCodeResult() = 0;
    virtual void copyCodeAndClose() = 0;

    // The demo canvas: its state while the window is one (null otherwise), its rows, the board, snapshots, the slide
    // show and the demo recording.
    virtual DemoCanvasState* demoCanvasState() = 0;
    virtual void selectDemoDefaultTool(bool laser) = 0;
    virtual void toggleDemoMouseThrough() = 0;
    virtual void requestExitDemoCanvas() = 0;
    virtual void exitDemoCanvas() = 0;
    virtual void openDemoRecTools() = 0;
    virtual void closeDemoRecTools() = 0;
    virtual void closeDemoSnapshotTools() = 0;
    virtual void restoreLaserTool() = 0;
    virtual void refreshSnapshotButton() = 0;
    virtual void refocusCanvas() = 0;
    virtual void enterWhiteboard(uint32_t color) = 0;
    virtual ID2D1Bitmap* snapshotBitmap(int index) = 0;
    virtual void createSnapshot() = 0;
    virtual void deleteSnapshot() = 0;
    virtual void closeSnapshot() = 0;
    virtual void saveSnapshotAs() = 0;
    virtual void stopSlideShow() = 0;
    virtual void toggleDemoRecording() = 0;
    virtual std::wstring stopDemoRecording(bool discard) = 0;
    virtual void saveDemoRecordingAs() = 0;
    virtual void addDemoRecordingHistory(const std::wstring& path, int seconds) = 0;

    int stage = Selecting;
    bool annotating = false;
    bool mouseThrough = false;
    bool toolbarMoved = false;  // the user dragged the main bar: it keeps its place
};
