#pragma once
// The demo canvas: the capture window opened over the live screen to draw on. It owns the canvas's state (the board,
// snapshots, slide show and demo recording, see DemoCanvasState) and the steps on it; the window makes it when it
// opens as a demo canvas and keeps it until it goes.
#include <windows.h>
#include <d2d1_1.h>
#include <wrl/client.h>

#include <string>
#include <vector>

#include "Tool/DemoCanvasState.h"

class WinCap;

class DemoCanvasMode : public DemoCanvasState {
public:
    explicit DemoCanvasMode(WinCap& window);
    ~DemoCanvasMode();
    DemoCanvasMode(const DemoCanvasMode&) = delete;
    DemoCanvasMode& operator=(const DemoCanvasMode&) = delete;

    // Mouse-through (toggled from the bar, and back on after a snapshot that turned it off) and the focus.
    void toggleDemoMouseThrough();
    void restoreMouseThrough();
    void refocusCanvas();

    // Rows and panels driven by the main bar.
    void openDemoRecTools();
    void closeDemoRecTools();
    void closeDemoSnapshotTools();
    void refreshSnapshotButton();
    void restoreLaserTool();

    // The board: a colour board, its rectangle (window pixels; the client area without a board), the edges a
    // point lies on while its frame is edited (1 left, 2 top, 4 right, 8 bottom) and their drag.
    void enterWhiteboard(uint32_t color);
    D2D1_RECT_F boardRect();
    int boardEdgeHit(POINT p);
    void dragBoardEdge(POINT p);
    // A board rectangle put back (pageIndex < 0: the colour board's, else a picture page's).
    void restoreBoardRect(int pageIndex, const D2D1_RECT_F& rect);

    // Snapshots of the drawing.
    // The canvas as it shows without shapes and overlays (the bars kept out), at the client size; null on failure.
    Microsoft::WRL::ComPtr<ID2D1Bitmap> grabCanvasBitmap();
    void createSnapshot();
    void closeSnapshot();
    void deleteSnapshot();
    ID2D1Bitmap* snapshotBitmap(int index);
    // Snapshot index with its shapes, top-down premultiplied BGRA at the bitmap's size; false when it cannot.
    bool renderSnapshot(int index, std::vector<uint8_t>& pixels, int& width, int& height);
    // All snapshots as a numbered series under a name the user picks.
    void saveSnapshotAs();

    // The slide show's window: the remembered one while it lives, else one found among the top-level windows.
    HWND findSlideShowWindow();
    void stopSlideShow();
    void slideShowStep(int vk);
    void raiseOverSlideShow();

    // Demo recording of the canvas's area; toggling starts it or pauses and resumes it. Stopping returns the
    // recorded file (none when discarded).
    void startDemoRecording();
    void toggleDemoRecording();
    std::wstring stopDemoRecording(bool discard);
    void saveDemoRecordingAs();
    void addDemoRecordingHistory(const std::wstring& path, int seconds);
    void refreshDemoRecordingTime();
    // One second of the recording clock.
    void demoRecordingClock();

    // Leaving the canvas: asked first when unsaved snapshots or a running recording would be lost.
    void requestExitDemoCanvas();
    void exitDemoCanvas();

    // The drag of the board's edges (edges as boardEdgeHit gives them) and the brush of the colour board.
    int boardDragEdges = 0;
    POINT boardDragStart{};
    D2D1_RECT_F boardDragStartRect{};
    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> boardBrush;

private:
    WinCap& window_;
};
