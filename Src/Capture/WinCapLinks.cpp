// Link points of the capture window: members that come with its later work (painting, tool bars, outputs, modes,
// demo canvas, magnifier, trail, code scan). What the window does until then is in WinCapState.cpp.
#include <windows.h>
#include <commctrl.h>


#include "Capture/CaptureLinks.h"
#include "Capture/WinCap.h"
#include "Core/App.h"
#include "Nimb/Canvas.h"
#include "Ocr/ToolOcr.h"
#include "Tool/ToolSub.h"
#include "Video/CapVideo.h"
#include "Win/LongCapture.h"

// ---- demo canvas

int WinCap::boardEdgeHit(POINT) {
    return 0;  // link point: comes with the demo canvas
}

void WinCap::dragBoardEdge(POINT) {}  // link point: comes with the demo canvas

void WinCap::saveDemoRecordingAs() {}  // link point: comes with the demo recording

void WinCap::exitDemoCanvas() {}  // link point: comes with the demo canvas

