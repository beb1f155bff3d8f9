// Small state answers of the capture window: which bitmap it shows, where the pointer goes, the area page-wide
// effects cover, the mode and demo-board states, and the overlay and code-scan state.
#include <windows.h>

#include <algorithm>

#include "Annot/ShapeBase.h"
#include "Annot/ShapeStore.h"
#include "Capture/DemoCanvasMode.h"
#include "Capture/RecognitionSession.h"
#include "Capture/WinCap.h"
#include "Capture/WindowTrail.h"
#include "Nimb/Pixels.h"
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
    if (mouseThrough && !(demo && demo->boardMode != 0)) return HTTRANSPARENT;
    return HTCLIENT;
}

// Picks the image the window shows. With a demo canvas, a snapshot wins only when its index is in
// range and that slot is filled. An index of -1, one past the end or an empty slot falls back to
// baseImage. The returned pointer is borrowed, so callers must not release it.
ID2D1Bitmap* WinCap::baseBitmap() {
    if (demo && demo->snapshotIndex >= 0 && demo->snapshotIndex < static_cast<int>(demo->snapshots.size()) &&
        demo->snapshots[demo->snapshotIndex])
        return demo->snapshots[demo->snapshotIndex]->bitmap.Get();
    return baseImage.Get();
}

// Gives the CPU copy of the shown image, or null when there is none that matches. While a snapshot
// is shown the result is null, because screenGrab.image only ever belongs to baseImage.
const uint8_t* WinCap::baseBitmapPixels() {
    ID2D1Bitmap* base = baseBitmap();
    if (!base || base != baseImage.Get()) return nullptr;
    const D2D1_SIZE_U size = base->GetPixelSize();
    // Four bytes per pixel: a 1920 x 1080 bitmap needs exactly 8,294,400 bytes. An emptied copy,
    // as showTrailImage leaves for an image of another size, fails here and gives null.
    return screenGrab.image.size() == static_cast<size_t>(size.width) * size.height * 4 ? screenGrab.image.data()
                                                                                        : nullptr;
}

bool WinCap::hasBaseBitmap() {
    return stage != Scrolling && !demo && baseBitmap() != nullptr;
}

bool WinCap::captureSelection(D2D1_RECT_F* out) {
    if (!cutMask || !cutMask->hasSelection() || !out) return false;
    *out = cutMask->selection;
    return true;
}

bool WinCap::boardShapesEditable() {
    return demo && demo->boardFrameEdit;
}

bool WinCap::stylePreviewAnchor(float* px, float* py, float* size) {
    if (!cutMask || !cutMask->hasSelection()) return false;
    const D2D1_RECT_F& s = cutMask->selection;
    // Each output is optional. The point is the middle of the selection; the size is 14% of its
    // width held to 40..80, so a width of 400 gives 56, while 200 gives 40 and 1000 gives 80.
    if (px) *px = (s.left + s.right) * 0.5f;
    if (py) *py = (s.top + s.bottom) * 0.5f;
    if (size) *size = std::clamp(0.14f * (s.right - s.left), 40.0f, 80.0f);
    return true;
}

// ---- commands and keys

bool WinCap::selectionDragActive() {
    return !demo && press.onMask && press.held && !mouseDown && cutMask && cutMask->hasSelection();
}

// ---- tool bars and outputs

void WinCap::onShapesChanged() {
    AnnotHost::onShapesChanged();
    if (longCapture && longCapture->bar) longCapture->bar->refreshUndoButton();
    // Edits made over a snapshot mark the snapshots as modified before the early return below,
    // which demo mode always takes.
    if (demo && demo->snapshotIndex >= 0) demo->snapshotsModified = true;
    if (stage != Selected || demo) return;
    // Codes are looked for on the bare selection only.
    if (hasShapes()) {
        recognition->cancelCodeScan();
        closeCodeResult();
        repaint();
    } else {
        // The remembered scan area is overwritten with a zero-size rectangle outside the window
        // before a new scan is scheduled, so the area of an earlier scan does not linger.
        recognition->codeScanRect = D2D1::RectF(-1, -1, -1, -1);
        recognition->scheduleCodeScan(true);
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
    // Wider than isCapturing: in the recording stage the selection is also locked when
    // mouse-through is on or an output object exists, even if nothing runs. A scrolling capture
    // locks it only while running.
    return (stage == Recording && !recordingAreaPending()) || (stage == Scrolling && longCapture && longCapture->running);
}

// ---- the capture trail's entries

bool WinCap::trailStepAllowed() {
    const bool captureMode = !demo && (stage == Selecting || stage == Selected);
    // The mask is required because showTrailEdits uses it unchecked; WindowTrail::step asks here
    // before it changes anything.
    return captureMode && !startOptions.recordOnSelect && cutMask;
}

bool WinCap::showTrailImage(std::vector<uint8_t>& pixels, int w, int h) {
    Microsoft::WRL::ComPtr<ID2D1Bitmap1> bitmap;
    // A buffer that does not fit w x h leaves the bitmap null, so the call fails with the shown
    // image untouched.
    if (pixels.size() == pixelBufferBytes(w, h)) {
        std::vector<uint8_t> dimmed = prepareScreenImages(pixels);
        createBitmapFromBgra(w, h, pixels, &bitmap);
        if (bitmap) {
            // The frame and the outputs read the screen from these CPU copies when the image fills the window.
            const bool fills = w == static_cast<int>(width) && h == static_cast<int>(height);
            screenGrab.dimmedImage = fills ? std::move(dimmed) : std::vector<uint8_t>();
            // The caller's buffer is moved from only once the bitmap exists. After a failure it is
            // still the caller's, and WindowTrail::step puts it back into the stored entry.
            screenGrab.image = fills ? std::move(pixels) : std::vector<uint8_t>();
        }
    }
    if (!bitmap) return false;
    baseImage = bitmap;
    // Both cached frames were built over the former image, so they are marked invalid along with
    // the change of baseImage.
    shownFrame.record.valid = false;
    shownFrame.shapes.valid = false;
    return true;
}

void WinCap::showTrailEdits(const D2D1_RECT_F& selection, const std::vector<std::unique_ptr<ShapeBase>>& shapes) {
    cutMask->selection = selection;
    cutMask->fixed = false;
    if (cutMask->hasSelection()) cutMask->relayout();

    // Back in the capture with no drag, the entry's shapes in the store.
    stage = cutMask->hasSelection() ? Selected : Selecting;
    press.held = press.dragStarted = press.selectionDrag = mouseDown = false;
    // Has to come before the shapes are appended, since shapeStore is used below without a check.
    ensureAnnotation();
    clearShapes(false);
    if (shapes.empty()) {
        annotating = false;
    } else {
        // Clones bound to this window go into the store; the trail entry keeps its own shapes, so
        // later edits do not reach it until saveEditState copies them back.
        for (auto& shape : cloneOwnedShapesForHost(this, shapes)) shapeStore->append(std::move(shape));
        annotating = true;
    }
    if (toolCap) toolCap->currentTool.clear();
    if (stage == Selected) showToolCap();
    else if (toolCap) toolCap->hide();
    if (toolCap) toolCap->currentTool.clear();
    layoutToolWindows();
    // Closes an open OCR panel and code result, which belonged to the image shown before, and
    // schedules a new code scan.
    refreshPlacements();
    repaint();
}

void WinCap::leaveTrail() {
    // After the window's own trail member is reset, the shared trail state is cleared too: the
    // live entry, the position and the in-memory pixels of stored entries.
    trail.reset();
    leaveCaptureTrail();
}
