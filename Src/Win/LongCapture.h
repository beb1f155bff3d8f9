#pragma once
// The scrolling-capture engine that the capture window owns in its scrolling stage, and its tool bar.
// What the capture window reads of them; the engine itself comes with the scrolling capture.
#include <windows.h>

#include <cstdint>
#include <vector>

#include "Win/FrameSource.h"

class WinCap;

class ToolLong {
public:
    HWND hwnd = nullptr;
    bool editing = false;            // annotation editing of the long image
    bool drawingToolActive = false;  // a drawing tool is current on the bar
    void clearTool();
};

class LongCapture {
public:
    explicit LongCapture(WinCap* owner);
    ~LongCapture();

    WinCap* owner;
    ToolLong* bar = nullptr;
    bool running = false, finished = false, paused = false, browse = false;
    bool thumbDrag = false, viewDrag = false, autoScrollDrag = false;
    int cropDrag = -1;  // dragged crop line, -1 none
    bool barsHidden = false;
    POINT viewDragStart{};
    int rowsStitched = 0, rowsInView = 0;
    RECT grabRect{};  // the selection in screen coordinates
    // The frame sources by grab method (0 Windows.Graphics.Capture, 1 DXGI duplication, 2 GDI).
    FrameSources sources = defaultFrameSources();

    // One frame of the grab rectangle with a grab method into pixels; true when it has the full size. Method 0
    // hides the capture window and the bar from the capture meanwhile.
    bool grabWith(std::vector<uint8_t>& pixels, int method);

    // The press on the preview strip or the view; true when the engine took it.
    bool onMouseDown(POINT client);
    // A press the engine takes on its view (crop lines and the like).
    bool pressView(POINT client);
    bool hitPreview(POINT client);
    bool hitView(POINT client);
    void onMouseMove(POINT client);
    void onMouseUp(POINT client);
    void refreshViewBitmap();
    void updateCursor();
    void placeToolbar();
    void raiseToolbar();
    // Stops grabbing and its threads, removes the mouse hook and gives the window back its display affinity.
    void shutdown();
};
