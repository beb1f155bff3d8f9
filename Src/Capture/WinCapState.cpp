// Small state answers of the capture window: which bitmap it shows, where the pointer goes, the area page-wide
// effects cover, the mode and demo-board states, and the overlay and code-scan state.
#include <windows.h>

#include <algorithm>

#include "Annot/ShapeBase.h"
#include "Capture/WinCap.h"
#include "Nimb/Canvas.h"
#include "Ocr/ToolOcr.h"
#include "Tool/ToolCap.h"
#include "Tool/ToolSub.h"
#include "Video/CapVideo.h"
#include "Scroll/LongCapture.h"
#include "Scroll/ToolLong.h"

// ---- painting and cursors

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

const uint8_t* WinCap::baseBitmapPixels() {
    ID2D1Bitmap* base = baseBitmap();
    if (!base || base != baseImage.Get()) return nullptr;
    const D2D1_SIZE_U size = base->GetPixelSize();
    return screenImage.size() == static_cast<size_t>(size.width) * size.height * 4 ? screenImage.data() : nullptr;
}

bool WinCap::hasBaseBitmap() {
    return stage != Scrolling && !demoCanvas && baseBitmap() != nullptr;
}

bool WinCap::captureSelection(D2D1_RECT_F* out) {
    if (!cutMask || !cutMask->hasSelection() || !out) return false;
    *out = cutMask->selection;
    return true;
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

// ---- commands and keys

bool WinCap::selectionDragActive() {
    return !demoCanvas && pressOnMask && pressing && !mouseDown && cutMask && cutMask->hasSelection();
}

// ---- tool bars and outputs

void WinCap::onShapesChanged() {
    AnnotHost::onShapesChanged();
    if (longCapture && longCapture->bar) longCapture->bar->refreshUndoButton();
    if (demoCanvas && snapshotIndex >= 0) snapshotsModified = true;
    if (stage != Selected || demoCanvas) return;
    // Codes are looked for on the bare selection only.
    if (hasShapes()) {
        cancelCodeScan();
        closeCodeResult();
        repaint();
    } else {
        codeScanRect = D2D1::RectF(-1, -1, -1, -1);
        scheduleCodeScan(true);
    }
}

// ---- modes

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

// ---- demo canvas

void WinCap::refreshDemoRecordingTime() {
    if (toolSub) toolSub->refreshDemoRecTools();
}

// ---- demo board and snapshots

void WinCap::enterWhiteboard(uint32_t color) {
    if (!demoCanvas) return;
    if (boardMode == 3) stopSlideShow();
    if (boardMode != 1) {
        boardPages.clear();
        boardPageIndex = 0;
        pageTabRects.clear();
        boardFrameEdit = boardFrameDrag = false;
        RECT client{};
        if (hwnd) GetClientRect(hwnd, &client);
        boardRectangle = D2D1::RectF(0, 0, float(client.right), float(client.bottom));
    }
    boardMode = 1;
    boardColor = color;
    if (toolCap) toolCap->setWhiteboardActive(true);
    if (toolSub && toolSub->rowActive && toolSub->toolId == ToolId::Board) toolSub->refreshBoardTools();
    repaint();
}

ID2D1Bitmap* WinCap::snapshotBitmap(int index) {
    if (index < 0 || index >= int(snapshots.size()) || !snapshots[index]) return nullptr;
    return snapshots[index]->bitmap.Get();
}
