// The capture window as the bars, stages and pins see it: its selection, chrome and modes.
#include "Capture/CutMask.h"
#include "Capture/DemoCanvasMode.h"
#include "Capture/RecognitionSession.h"
#include "Capture/SelectionChrome.h"
#include "Capture/WinCap.h"
#include "Ocr/ToolOcr.h"
#include "Video/CapVideo.h"
#include "Scroll/LongCapture.h"

bool WinCap::hasSelection() const { return cutMask && cutMask->hasSelection(); }

// Without a selection this is an all-zero rectangle, so callers that must tell the two apart ask
// hasSelection first.
D2D1_RECT_F WinCap::selectionRect() const { return hasSelection() ? cutMask->selection : D2D1_RECT_F{}; }

// Without a mask the scale is 0, not 1, so it must not be used as a divisor unchecked; the border
// width below falls back to 2 instead.
float WinCap::selectionScale() { return cutMask ? cutMask->selectionScale() : 0; }

float WinCap::selectionBorderWidth() const { return cutMask ? cutMask->borderWidth : 2; }

bool WinCap::selectionEdgeAt(POINT client) {
    if (!hasSelection()) return false;
    const int hit = cutMask->hitTest(client);
    // The range test relies on CutMask keeping its edge and corner hit values contiguous from
    // HitLeft to HitBottomLeft. A value inserted between them would count as an edge.
    return hit >= CutMask::HitLeft && hit <= CutMask::HitBottomLeft;
}

LPCWSTR WinCap::selectionCursorAt(POINT client) {
    return cursorIdForHit(cutMask ? cutMask->hitTest(client) : CutMask::HitNone);
}

bool WinCap::hasSelectionChrome() const { return selectionChrome != nullptr; }

HWND WinCap::selectionChromeWindow() const { return selectionChrome ? selectionChrome->hwnd : nullptr; }

// Borrowed pointer, null when the window has no scrolling capture; the window keeps ownership. The
// same holds for recorder.
LongCapture* WinCap::longCaptureStage() { return longCapture.get(); }

CapVideo* WinCap::recorder() { return capVideo.get(); }

// Unlike the demo canvas or the recorder, recognition is used without a null check here and in the
// calls below, so it has to exist whenever they run.
bool WinCap::ocrPanelOpen() const { return recognition->ocrPanel != nullptr; }

bool WinCap::ocrTranslating() const { return recognition->ocrPanel && recognition->ocrPanel->translateMode; }

void WinCap::toggleOcr() { recognition->toggleOcr(); }

void WinCap::toggleTranslate() { recognition->toggleTranslate(); }

void WinCap::closeCodeResult() { recognition->closeCodeResult(); }

void WinCap::copyCodeAndClose() { recognition->copyCodeAndClose(); }

// ---- the demo canvas, while the window is one

DemoCanvasState* WinCap::demoCanvasState() { return demo.get(); }

bool WinCap::cleanSnapshotPaint() const { return demo && demo->snapshotCleanPaint; }

void WinCap::toggleDemoMouseThrough() {
    // Like most demo calls below, this does nothing when the window is no demo canvas, so bars may
    // call it in other modes.
    if (demo) demo->toggleDemoMouseThrough();
}

void WinCap::refocusCanvas() {
    if (demo) demo->refocusCanvas();
}

void WinCap::openDemoRecTools() {
    if (demo) demo->openDemoRecTools();
}

void WinCap::closeDemoRecTools() {
    if (demo) demo->closeDemoRecTools();
}

void WinCap::closeDemoSnapshotTools() {
    if (demo) demo->closeDemoSnapshotTools();
}

void WinCap::refreshSnapshotButton() {
    if (demo) demo->refreshSnapshotButton();
}

void WinCap::restoreLaserTool() {
    // Without a demo canvas there is no tool to restore, but the window is still repainted;
    // exitDemoCanvas reaches this branch.
    if (demo) demo->restoreLaserTool();
    else repaint();
}

void WinCap::enterWhiteboard(uint32_t color) {
    if (demo) demo->enterWhiteboard(color);
}

void WinCap::restoreBoardRect(int pageIndex, const D2D1_RECT_F& rect) {
    if (demo) demo->restoreBoardRect(pageIndex, rect);
    else repaint();
}

ID2D1Bitmap* WinCap::snapshotBitmap(int index) { return demo ? demo->snapshotBitmap(index) : nullptr; }

void WinCap::createSnapshot() {
    if (demo) demo->createSnapshot();
}

void WinCap::closeSnapshot() {
    if (demo) demo->closeSnapshot();
}

void WinCap::deleteSnapshot() {
    if (demo) demo->deleteSnapshot();
}

void WinCap::saveSnapshotAs() {
    if (demo) demo->saveSnapshotAs();
}

void WinCap::stopSlideShow() {
    if (demo) demo->stopSlideShow();
}

void WinCap::toggleDemoRecording() {
    if (demo) demo->toggleDemoRecording();
}

std::wstring WinCap::stopDemoRecording(bool discard) {
    return demo ? demo->stopDemoRecording(discard) : std::wstring();
}

void WinCap::saveDemoRecordingAs() {
    if (demo) demo->saveDemoRecordingAs();
}

void WinCap::addDemoRecordingHistory(const std::wstring& path, int seconds) {
    if (demo) demo->addDemoRecordingHistory(path, seconds);
}

void WinCap::requestExitDemoCanvas() {
    // A demo canvas handles the request itself; without one the window goes straight to the exit.
    if (demo) demo->requestExitDemoCanvas();
    else exitDemoCanvas();
}

void WinCap::exitDemoCanvas() {
    if (demo) {
        demo->exitDemoCanvas();
        // With a demo canvas the exit is left wholly to it; the steps below serve only a window
        // without one.
        return;
    }
    // Runs before clearShapes: it finishes a text edit and drops the selected, multi-selection and
    // hint references, which would otherwise still point at shapes being removed.
    endShapeEditing();
    restoreLaserTool();
    setMouseThrough(false);
    clearShapes(false);
    // Kept last because DestroyWindow delivers WM_DESTROY before it returns, so the window's state
    // should not be relied on afterwards.
    if (hwnd) DestroyWindow(hwnd);
}
