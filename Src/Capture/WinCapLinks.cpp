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

// ---- painting and cursors

bool WinCap::drawsOverShapes() {
    return false;  // link point: comes with the mode changes
}

// ---- modes

void WinCap::startLongCapture() {}  // link point: comes with the scrolling capture

void WinCap::startVideo() {}  // link point: comes with the screen recording

void WinCap::toggleOcr() {}  // link point: comes with the recognition

bool WinCap::lensEffectActive() {
    return false;  // link point: comes with the mode changes
}

bool WinCap::lensZoomModifierHeld() {
    return false;  // link point: comes with the mode changes
}

bool WinCap::updateMouseTrail(POINT, bool, int, bool, uint64_t) {
    return false;  // link point: comes with the mode changes
}

void WinCap::updateLensEffect() {}  // link point: comes with the mode changes

void WinCap::updateDemoMouseThrough() {}  // link point: comes with the mode changes

bool WinCap::scrollingWheel(POINT, int) {
    return false;  // link point: comes with the scrolling capture
}

void WinCap::scrollingTick(unsigned) {}  // link point: comes with the scrolling capture

// ---- demo canvas

int WinCap::boardEdgeHit(POINT) {
    return 0;  // link point: comes with the demo canvas
}

void WinCap::dragBoardEdge(POINT) {}  // link point: comes with the demo canvas

void WinCap::saveDemoRecordingAs() {}  // link point: comes with the demo recording

void WinCap::exitDemoCanvas() {}  // link point: comes with the demo canvas

