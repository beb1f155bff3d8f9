// Members of the capture window that come with its later work (painting, commands, tool bars, outputs, modes,
// demo canvas, magnifier, trail, overlays, code scan). Until then each does the least that keeps the window
// usable: a link point with an empty body, or the simple rule stated beside it.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cmath>

#include "Capture/CaptureLinks.h"
#include "Capture/SelectionChrome.h"
#include "Capture/WinCap.h"
#include "Core/App.h"
#include "Nimb/Canvas.h"
#include "Ocr/ToolOcr.h"
#include "Tool/PopupPlacement.h"
#include "Tool/ToolCap.h"
#include "Tool/ToolSub.h"
#include "Video/CapVideo.h"
#include "Win/LongCapture.h"

// ---- painting and cursors

void WinCap::paintClickPulse(ID2D1DeviceContext*) {}  // link point: comes with the click pulse

LRESULT WinCap::hitTest(POINT) {
    // The pointer passes through while mouse-through is on, except over a demo board.
    if (mouseThrough && !(demoCanvas && boardMode != 0)) return HTTRANSPARENT;
    return HTCLIENT;
}

ID2D1Bitmap* WinCap::baseBitmap() {
    if (demoCanvas && snapshotIndex >= 0 && snapshotIndex < static_cast<int>(snapshots.size()) &&
        snapshots[snapshotIndex])
        return snapshots[snapshotIndex]->bitmap.Get();
    return baseImage.Get();
}

bool WinCap::hasBaseBitmap() {
    return stage != Scrolling && !demoCanvas && baseBitmap() != nullptr;
}

bool WinCap::boardShapesEditable() {
    return demoCanvas && boardFrameEdit;
}

bool WinCap::stylePreviewAnchor(float* px, float* py, float* size) {
    if (!cutMask || !cutMask->hasSelection()) return false;
    const D2D1_RECT_F& s = cutMask->selection;
    if (px) *px = (s.left + s.right) * 0.5f;
    if (py) *py = (s.top + s.bottom) * 0.5f;
    if (size) *size = std::clamp(0.14f * (s.right - s.left), 40.0f, 80.0f);
    return true;
}

bool WinCap::drawsOverShapes() {
    return false;  // link point: comes with the mode changes
}

// ---- commands and keys

bool WinCap::selectionDragActive() {
    return !demoCanvas && pressOnMask && pressing && !mouseDown && cutMask && cutMask->hasSelection();
}

// ---- tool bars and outputs

void WinCap::layoutToolWindows() {}  // link point: comes with the capture tool bars

void WinCap::onShapesChanged() {
    AnnotHost::onShapesChanged();  // the capture window's part comes with the capture tool bars
}

bool WinCap::subToolbarAnchor(SubToolbarAnchor& out) {
    return AnnotHost::subToolbarAnchor(out);  // the capture window's anchor comes with the capture tool bars
}

void WinCap::showToolCap() {
    if (!toolCap) toolCap = std::make_unique<ToolCap>(this);
    if (!toolCap->hwnd) {
        toolCap->create(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, WS_POPUP);
        if (toolCap->hwnd) SetWindowLongPtrW(toolCap->hwnd, GWLP_HWNDPARENT, LONG_PTR(hwnd));
    }
    placeToolbar();
    toolCap->show();
}

void WinCap::placeToolbar() {
    // Until the placement by "captureToolbarAlign" comes with the capture tool bars: below the selection's right
    // edge, else above it, inside the work area.
    if (!toolCap || !toolCap->hwnd || !cutMask || !cutMask->hasSelection()) return;
    const D2D1_RECT_F& s = cutMask->selection;
    POINT bottomRight{LONG(s.right), LONG(s.bottom)}, topLeft{LONG(s.left), LONG(s.top)};
    ClientToScreen(hwnd, &bottomRight);
    ClientToScreen(hwnd, &topLeft);
    RECT selection{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
    RECT work = monitorWorkArea(selection);
    int w = int(toolCap->width), h = int(toolCap->height), gap = int(8 * scale);
    int x = std::clamp(int(bottomRight.x) - w, int(work.left), std::max(int(work.left), int(work.right) - w));
    int y = bottomRight.y + gap;
    if (y + h > work.bottom) y = topLeft.y - gap - h >= work.top ? topLeft.y - gap - h : int(work.bottom) - h - gap;
    toolCap->setPosition(x, y);
}

void WinCap::refreshPlacements() {}  // link point: comes with the capture tool bars

bool WinCap::cancelStep(bool keepSelection) {
    // The back-off of tools, shapes and panels comes with the capture tool bars; what is here drops the selection
    // and reports when nothing was left.
    if (keepSelection || demoCanvas) return false;
    if (stage != Selected && !annotating) return true;
    annotating = false;
    clearShapes(false);
    if (toolCap) {
        toolCap->currentTool.clear();
        toolCap->hide();
    }
    if (toolSub) toolSub->closeRow();
    cutMask->reset();
    stage = Selecting;
    pressing = dragStarted = selectionDrag = false;
    repaint();
    return false;
}

void WinCap::pinSelection() {}  // link point: comes with the capture tool bars and pins

// ---- modes

void WinCap::startLongCapture() {}  // link point: comes with the scrolling capture

void WinCap::startVideo() {}  // link point: comes with the screen recording

void WinCap::toggleOcr() {}  // link point: comes with the recognition

bool WinCap::recordingAreaPending() {
    return stage == Recording && capVideo && !capVideo->mp4 && !capVideo->animated && !mouseThrough;
}

bool WinCap::isCapturing() {
    return (stage == Recording && capVideo && capVideo->running()) ||
           (stage == Scrolling && longCapture && longCapture->running);
}

bool WinCap::selectionLocked() {
    return (stage == Recording && !recordingAreaPending()) || (stage == Scrolling && longCapture && longCapture->running);
}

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

D2D1_RECT_F WinCap::boardRect() {
    return D2D1::RectF(0, 0, width, height);  // link point: the boards come with the demo canvas
}

int WinCap::boardEdgeHit(POINT) {
    return 0;  // link point: comes with the demo canvas
}

void WinCap::dragBoardEdge(POINT) {}  // link point: comes with the demo canvas

void WinCap::saveDemoRecordingAs() {}  // link point: comes with the demo recording

void WinCap::refreshDemoRecordingTime() {
    if (toolSub) toolSub->refreshDemoRecTools();
}

void WinCap::selectDemoDefaultTool(bool laser) {
    // link point: the tool selection comes with the demo canvas
    (void)laser;
    ensureAnnotation();
}

void WinCap::exitDemoCanvas() {}  // link point: comes with the demo canvas

// ---- overlays, code scan

void WinCap::removeInputDisplayHooks() {
    keyTexts.clear();
    if (hwnd) KillTimer(hwnd, 0xD301);
}

void WinCap::startCodeScan() {
    // link point: the barcode scan comes with the recognition
    ++codeScanGeneration;
    if (cutMask) codeScanRect = cutMask->selection;
}

void WinCap::scheduleCodeScan(bool) {}  // link point: comes with the recognition

void WinCap::cancelCodeScan() {}  // link point: comes with the recognition

void WinCap::dropStaleCodeResult() {}  // link point: comes with the recognition

void WinCap::closeCodeResult() {
    codePopup.reset();
}

void WinCap::showCodeResult(int) {}  // link point: the code popup comes with the recognition

// ---- helpers of the capture window

void setLensWheelHook(bool) {}  // link point: comes with the magnifier lens

SelectionChrome::SelectionChrome(WinCap*, bool) {}  // link point: comes with the selection chrome

SelectionChrome::~SelectionChrome() {
    if (hwnd) DestroyWindow(hwnd);
}
