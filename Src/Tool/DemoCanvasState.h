#pragma once
// The demo canvas's state that its rows on the tool bars read and change: the board (a colour, pictures or a slide
// show behind the drawing), the snapshots of the drawing, the demo recording's options and clock, and which panels
// are open. The capture window's demo canvas owns it while the window is one.
#include <windows.h>
#include <oaidl.h>
#include <d2d1_1.h>
#include <wrl/client.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ShapeBase;

struct DemoCanvasState {
    // A page of the board: a picture at its pixel size, centred in the window.
    struct DemoBoardPage {
        std::wstring path;
        Microsoft::WRL::ComPtr<ID2D1Bitmap> bitmap;
        D2D1_RECT_F rect{};
        uint32_t width = 0, height = 0;
    };
    // A snapshot: its shapes (empty while it is the one shown: they are then the window's shapes) and the picture
    // that was under the drawing.
    struct DemoSnapshot {
        DemoSnapshot();
        ~DemoSnapshot();
        std::vector<std::unique_ptr<ShapeBase>> shapes;
        Microsoft::WRL::ComPtr<ID2D1Bitmap> bitmap;
    };

    // The board: 0 none, 1 a colour, 2 pictures, 3 a slide show.
    int boardMode = 0;
    uint32_t boardColor = 0xFFFFFFFF;
    int boardOpacity = 100;
    D2D1_RECT_F boardRectangle{};
    std::vector<std::shared_ptr<DemoBoardPage>> boardPages;
    int boardPageIndex = 0;
    bool boardFrameEdit = false;
    bool boardFrameDrag = false;
    std::vector<D2D1_RECT_F> pageTabRects;
    HWND slideShowWindow = nullptr;
    Microsoft::WRL::ComPtr<IDispatch> slideShowApp, slideShowView;

    bool boardPanelOpen = false, demoRecPanelOpen = false, snapshotPanelOpen = false;
    bool laserBeforeBoard = false;  // the laser was the current tool when the board row opened

    bool demoRecording = false, demoRecordingPaused = false;
    bool demoRecordGif = false, demoRecordSystemAudio = true, demoRecordMic = false;
    int demoRecordSeconds = 0;

    std::vector<std::shared_ptr<DemoSnapshot>> snapshots;
    int snapshotIndex = -1;
    DemoSnapshot parkedCanvas;  // the live canvas's shapes while a snapshot is shown
    bool snapshotsModified = false, snapshotCleanPaint = false;
    bool mouseThroughBeforeSnapshot = false;  // mouse-through was on when a snapshot was opened: it comes back
};
