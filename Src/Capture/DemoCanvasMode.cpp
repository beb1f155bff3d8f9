// The demo canvas's steps: mouse-through and focus, the tool-bar panels, snapshots of the drawing, the board with
// its rectangle and edge drag, and leaving the canvas (with the question before unsaved work is lost).
#include "Capture/DemoCanvasMode.h"

#include <windows.h>
#include <dwmapi.h>

#include <algorithm>
#include <cmath>

#include "Annot/ShapeBase.h"
#include "Annot/ShapeStore.h"
#include "Annot/ShapeText.h"
#include "Capture/WinCap.h"
#include "Nimb/CaptureExclusion.h"
#include "Nimb/Lang.h"
#include "Nimb/Modal.h"
#include "Nimb/Pixels.h"
#include "Tool/ToolCap.h"
#include "Tool/ToolSub.h"

namespace {

// Both tool bars of the window, as far as they have windows.
template <typename F>
void forEachBar(WinCap& cap, F&& f) {
    if (cap.toolCap && cap.toolCap->hwnd) f(cap.toolCap->hwnd);
    if (cap.toolSub && cap.toolSub->hwnd) f(cap.toolSub->hwnd);
}

void includeBarsInCapture(WinCap& cap) {
    forEachBar(cap, [](HWND bar) { SetWindowDisplayAffinity(bar, WDA_NONE); });
}

bool styleRowShows(WinCap& cap, ToolId row) {
    return cap.toolSub && cap.toolSub->rowActive && cap.style.toolId == row;
}

// The parked canvas shapes come back into the store and the live canvas shows, with its mouse-through.
void backToLiveCanvas(WinCap& cap) {
    // Whatever the store holds is overwritten, so a caller that wants to keep those shapes moves
    // them out first. The index drops to -1 before refreshSnapshotButton, which would otherwise
    // keep the button lit, and the mouse-through is restored before the dimming is decided, so
    // that test sees the final state.
    cap.shapeStore->entries = std::move(cap.demo->parkedCanvas.shapes);
    cap.demo->parkedCanvas.shapes.clear();
    cap.demo->snapshotIndex = -1;
    cap.demo->restoreMouseThrough();
    if (cap.toolCap && !cap.mouseThrough) cap.toolCap->setMouseThroughDimmed(false);
    cap.demo->refreshSnapshotButton();
}

}  // namespace

DemoCanvasMode::DemoCanvasMode(WinCap& window) : window_(window) {}

DemoCanvasMode::~DemoCanvasMode() = default;

// ---- default tool, mouse-through and focus

void DemoCanvasMode::toggleDemoMouseThrough() {
    if (snapshotIndex >= 0) return;
    window_.setMouseThrough(!window_.mouseThrough);
    if (window_.toolCap) window_.toolCap->setMouseThroughActive(window_.mouseThrough);
    window_.repaint();
}

// The flag is used up by the first call, so a later one does not switch the mouse-through on again
// against the user's choice.
void DemoCanvasMode::restoreMouseThrough() {
    if (!mouseThroughBeforeSnapshot) return;
    mouseThroughBeforeSnapshot = false;
    window_.setMouseThrough(true);
    if (window_.toolCap) window_.toolCap->setMouseThroughActive(true);
}

// With mouse-through on, input is meant for the windows below, so the focus is left alone. If the
// canvas is already in front, setting the keyboard focus is enough.
void DemoCanvasMode::refocusCanvas() {
    if (window_.mouseThrough || !window_.hwnd) return;
    if (GetForegroundWindow() == window_.hwnd) SetFocus(window_.hwnd);
    else window_.forceForeground();
}

// ---- panels of the main bar

void DemoCanvasMode::openDemoRecTools() {
    window_.ensureAnnotation();
    if (styleRowShows(window_, ToolId::DemoRec)) {
        closeDemoRecTools();
        return;
    }
    // Must come before the exclusion below: when nothing is being recorded, closeDemoSnapshotTools
    // sets both bars back to WDA_NONE and would undo it.
    if (styleRowShows(window_, ToolId::DemoSnapshot)) closeDemoSnapshotTools();
    demoRecPanelOpen = true;
    if (window_.toolCap) window_.toolCap->setExtraActive(true);
    if (window_.toolSub) {
        if (window_.toolSub->hwnd) {
            // For a top-level window this index sets the owner, which keeps the panel above the
            // canvas. The exclusion then keeps it out of captured pictures.
            SetWindowLongPtrW(window_.toolSub->hwnd, GWLP_HWNDPARENT, LONG_PTR(window_.hwnd));
            if (supportsExcludeFromCapture()) SetWindowDisplayAffinity(window_.toolSub->hwnd, WDA_EXCLUDEFROMCAPTURE);
        }
        window_.toolSub->showDemoRecTools();
    }
    window_.layoutToolWindows();
    window_.repaint();
}

void DemoCanvasMode::closeDemoRecTools() {
    demoRecPanelOpen = false;
    // The button stays lit while a recording runs, even with its panel closed.
    if (window_.toolCap) window_.toolCap->setExtraActive(demoRecording);
    if (styleRowShows(window_, ToolId::DemoRec)) window_.toolSub->closeRow();
    window_.repaint();
}

void DemoCanvasMode::closeDemoSnapshotTools() {
    snapshotPanelOpen = false;
    if (styleRowShows(window_, ToolId::DemoSnapshot)) window_.toolSub->closeRow();
    refreshSnapshotButton();
    // During a recording the bars keep their exclusion, or closing this panel would bring them
    // into the picture.
    if (!demoRecording) includeBarsInCapture(window_);
    window_.repaint();
}

void DemoCanvasMode::refreshSnapshotButton() {
    if (!window_.toolCap) return;
    Nimb::Button* button = window_.toolCap->findButton(L"snapshot");
    if (snapshotPanelOpen || snapshotIndex >= 0) window_.toolCap->highlightButton(button);
    else window_.toolCap->unhighlightButton(button);
}

void DemoCanvasMode::restoreLaserTool() {
    if (laserBeforeBoard) {
        laserBeforeBoard = false;
        if (window_.toolCap) {
            if (window_.toolSub) window_.toolSub->preparePenFor(ToolId::Laser);
            // The old button is looked up through currentTool, so it has to lose its highlight
            // before currentTool is overwritten.
            if (Nimb::Button* previous = window_.toolCap->findButton(window_.toolCap->currentTool))
                window_.toolCap->unhighlightButton(previous);
            window_.toolCap->highlightButton(window_.toolCap->findButton(L"laser"));
            window_.toolCap->currentTool = toolName(ToolId::Laser);
            window_.loadSelectionStyle();
        }
    }
    window_.repaint();
}

// ---- snapshots

Microsoft::WRL::ComPtr<ID2D1Bitmap> DemoCanvasMode::grabCanvasBitmap() {
    RECT client{};
    if (!window_.hwnd || !GetClientRect(window_.hwnd, &client) || client.right <= 0 || client.bottom <= 0)
        return nullptr;
    // There are two ways to keep the bars out of the picture: exclusion leaves them on the user's
    // screen, and hiding is for systems without it. The bars touched are noted, so a bar that was
    // hidden before is not shown afterwards.
    const bool exclude = supportsExcludeFromCapture();
    std::vector<HWND> hidden, excluded;
    forEachBar(window_, [&](HWND bar) {
        if (!IsWindowVisible(bar)) return;
        if (exclude) {
            SetWindowDisplayAffinity(bar, WDA_EXCLUDEFROMCAPTURE);
            excluded.push_back(bar);
        } else {
            ShowWindow(bar, SW_HIDE);
            hidden.push_back(bar);
        }
    });
    // The flag covers the paint made for this grab. UpdateWindow makes that paint happen now and
    // DwmFlush waits for the compositor; the pixels are read from the screen, so without both the
    // grab could catch an earlier frame.
    snapshotCleanPaint = true;
    window_.repaint();
    UpdateWindow(window_.hwnd);
    DwmFlush();
    POINT origin{0, 0};
    ClientToScreen(window_.hwnd, &origin);
    std::vector<uint8_t> pixels = grabScreenGdi(origin.x, origin.y, client.right, client.bottom);
    snapshotCleanPaint = false;
    for (HWND bar : hidden) ShowWindow(bar, SW_SHOWNOACTIVATE);
    // The exclusion outlives the grab while a recording runs or the snapshot panel is open, as
    // both still need it.
    if (!demoRecording && !snapshotPanelOpen)
        for (HWND bar : excluded) SetWindowDisplayAffinity(bar, WDA_NONE);
    Microsoft::WRL::ComPtr<ID2D1Bitmap> result;
    if (!pixels.empty()) {
        // A GDI copy carries no useful alpha, so the fourth byte of each BGRA pixel, at 3, 7, 11
        // and so on, is made opaque.
        for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
        Microsoft::WRL::ComPtr<ID2D1Bitmap1> bitmap;
        createBitmapFromBgra(client.right, client.bottom, pixels, &bitmap);
        result = bitmap;
    }
    window_.repaint();
    return result;
}

void DemoCanvasMode::createSnapshot() {
    window_.ensureAnnotation();
    Microsoft::WRL::ComPtr<ID2D1Bitmap> bitmap;
    // With a snapshot open its picture is shared instead of grabbed again, and the shapes are
    // cloned from the store, where they live while it is open. The new snapshot has the same
    // background but its own shapes.
    if (snapshotIndex >= 0 && snapshotIndex < int(snapshots.size()) && snapshots[snapshotIndex])
        bitmap = snapshots[snapshotIndex]->bitmap;
    else
        bitmap = grabCanvasBitmap();
    if (!bitmap) return;
    auto snapshot = std::make_shared<DemoSnapshot>();
    snapshot->bitmap = bitmap;
    snapshot->shapes = cloneOwnedShapesForHost(&window_, window_.shapeStore->entries);
    snapshots.push_back(std::move(snapshot));
    snapshotsModified = true;
    if (window_.toolSub) window_.toolSub->layoutSnapshotGrid();
    window_.repaint();
}

void DemoCanvasMode::closeSnapshot() {
    if (snapshotIndex < 0 || snapshotIndex >= int(snapshots.size()) || !window_.shapeStore) return;
    window_.endShapeEditing();
    // The store holds the open snapshot's shapes, with any changes made to them. They go back here
    // before backToLiveCanvas fills the store with the parked canvas.
    if (snapshots[snapshotIndex]) snapshots[snapshotIndex]->shapes = std::move(window_.shapeStore->entries);
    backToLiveCanvas(window_);
    window_.repaint();
}

void DemoCanvasMode::deleteSnapshot() {
    if (!window_.shapeStore || snapshotIndex < 0 || snapshotIndex >= int(snapshots.size())) return;
    window_.endShapeEditing();
    window_.shapeStore->entries.clear();
    // The erase needs snapshotIndex, so it comes before backToLiveCanvas resets that to -1.
    snapshots.erase(snapshots.begin() + snapshotIndex);
    snapshotsModified = true;
    backToLiveCanvas(window_);
    if (window_.toolSub) window_.toolSub->layoutSnapshotGrid();
    window_.repaint();
}

// ---- board

D2D1_RECT_F DemoCanvasMode::boardRect() {
    // Mode 1 has one rectangle and mode 2 one for each page. Other modes, and a missing page, fall
    // back to the whole client area.
    if (boardMode == 1) return boardRectangle;
    if (boardMode == 2 && !boardPages.empty()) {
        const int index = std::clamp(boardPageIndex, 0, int(boardPages.size()) - 1);
        if (boardPages[index]) return boardPages[index]->rect;
    }
    RECT client{};
    if (window_.hwnd) GetClientRect(window_.hwnd, &client);
    return D2D1::RectF(0, 0, float(client.right), float(client.bottom));
}

// Returns a bit mask of 1 left, 2 top, 4 right and 8 bottom, so a corner combines two. With a
// board from (100, 50) to (500, 350) at scale 1, the point (105, 45) lies within 10 of the left
// and the top edge and gives 3.
int DemoCanvasMode::boardEdgeHit(POINT p) {
    if (!boardFrameEdit || boardMode == 3) return 0;
    const D2D1_RECT_F r = boardRect();
    const float m = 10 * window_.scale, x = float(p.x), y = float(p.y);
    if (x < r.left - m || x > r.right + m || y < r.top - m || y > r.bottom + m) return 0;
    int edges = 0;
    if (std::fabs(x - r.left) <= m) edges |= 1;
    if (std::fabs(y - r.top) <= m) edges |= 2;
    if (std::fabs(x - r.right) <= m) edges |= 4;
    if (std::fabs(y - r.bottom) <= m) edges |= 8;
    return edges;
}

void DemoCanvasMode::dragBoardEdge(POINT p) {
    if (!boardFrameDrag || !boardDragEdges) return;
    // Works from the rectangle at the start of the drag, so limits hit on the way do not add up
    // from move to move. A dragged edge stops 80 units before the opposite one: at scale 1, with
    // right at 500, x = 470 puts the left edge at 420.
    D2D1_RECT_F r = boardDragStartRect;
    const float s = 80 * window_.scale, x = float(p.x), y = float(p.y);
    if (boardDragEdges & 1) r.left = std::min(r.right - s, x);
    if (boardDragEdges & 4) r.right = std::max(r.left + s, x);
    if (boardDragEdges & 2) r.top = std::min(r.bottom - s, y);
    if (boardDragEdges & 8) r.bottom = std::max(r.top + s, y);
    RECT client{};
    if (window_.hwnd) GetClientRect(window_.hwnd, &client);
    const float w = float(client.right), h = float(client.bottom);
    r.left = std::clamp(r.left, 0.0f, w);
    r.right = std::clamp(r.right, 0.0f, w);
    r.top = std::clamp(r.top, 0.0f, h);
    r.bottom = std::clamp(r.bottom, 0.0f, h);
    if (boardMode == 1) {
        boardRectangle = r;
    } else if (boardMode == 2 && !boardPages.empty()) {
        const int index = std::clamp(boardPageIndex, 0, int(boardPages.size()) - 1);
        if (boardPages[index]) boardPages[index]->rect = r;
    }
    window_.repaint();
}

// A negative pageIndex means the board's own rectangle; an index without a page changes nothing.
void DemoCanvasMode::restoreBoardRect(int pageIndex, const D2D1_RECT_F& rect) {
    if (pageIndex < 0) boardRectangle = rect;
    else if (pageIndex < int(boardPages.size()) && boardPages[pageIndex]) boardPages[pageIndex]->rect = rect;
    window_.repaint();
}

// ---- the whiteboard, a snapshot's picture and the recording clock

void DemoCanvasMode::refreshDemoRecordingTime() {
    if (window_.toolSub) window_.toolSub->refreshDemoRecTools();
}

void DemoCanvasMode::enterWhiteboard(uint32_t color) {
    if (boardMode == 3) stopSlideShow();
    // On a whiteboard that is already open just the colour changes and its rectangle stays. Coming
    // from another mode, the pages are dropped and the board starts at the full client size.
    if (boardMode != 1) {
        boardPages.clear();
        boardPageIndex = 0;
        pageTabRects.clear();
        boardFrameEdit = boardFrameDrag = false;
        RECT client{};
        if (window_.hwnd) GetClientRect(window_.hwnd, &client);
        boardRectangle = D2D1::RectF(0, 0, float(client.right), float(client.bottom));
    }
    boardMode = 1;
    boardColor = color;
    if (window_.toolCap) window_.toolCap->setWhiteboardActive(true);
    ToolSub* sub = window_.toolSub.get();
    if (sub && sub->rowActive && window_.style.toolId == ToolId::Board) sub->refreshBoardTools();
    window_.repaint();
}

// The pointer is borrowed without a reference of its own, so a caller that keeps it beyond the
// snapshot's life has to add one.
ID2D1Bitmap* DemoCanvasMode::snapshotBitmap(int index) {
    if (index < 0 || index >= int(snapshots.size()) || !snapshots[index]) return nullptr;
    return snapshots[index]->bitmap.Get();
}

// Each call counts as one second, so it must be called once a second; paused time is not counted.
// A GIF that reaches 600, ten minutes, goes to saveDemoRecordingAs.
void DemoCanvasMode::demoRecordingClock() {
    if (!demoRecording || demoRecordingPaused) return;
    ++demoRecordSeconds;
    if (demoRecordGif && demoRecordSeconds >= 600) saveDemoRecordingAs();
    else refreshDemoRecordingTime();
}

// ---- leaving

void DemoCanvasMode::requestExitDemoCanvas() {
    const bool unsavedSnapshots = !snapshots.empty() && snapshotsModified;
    // A running demo recording would be lost as well: it is asked about like a recording's close.
    if (!unsavedSnapshots && !(demoRecording)) {
        exitDemoCanvas();
        return;
    }
    // One question at a time: while a dialog is open, a further request to leave is dropped.
    if (SettingUi::Modal::current) return;
    const bool heldEsc = window_.releaseEscHotkey(window_.hwnd);
    HWND window = window_.hwnd;
    SettingUi::confirm(
        &window_, tr(unsavedSnapshots ? L"snapshot.exitConfirm" : L"video.exitRecordingConfirm"),
        [window, heldEsc](bool yes) {
            // The answer may come after the canvas has gone, so the lambda holds the window handle
            // instead of this and goes on just if the current instance still has that window.
            WinCap* cap = WinCap::instance;
            if (!cap || cap->hwnd != window) return;
            if (yes) cap->demo->exitDemoCanvas();
            else if (heldEsc) WinCap::registerEscHotkey(window);
        },
        tr(L"setting.confirm"), tr(L"setting.cancel"));
}

void DemoCanvasMode::exitDemoCanvas() {
    if (demoRecording) stopDemoRecording(true);
    demoRecPanelOpen = false;
    stopSlideShow();
    // Cleared before closeSnapshot, or backToLiveCanvas would switch the mouse-through on again on
    // the way out.
    mouseThroughBeforeSnapshot = false;
    if (snapshotIndex >= 0) closeSnapshot();
    window_.endShapeEditing();
    snapshots.clear();
    parkedCanvas.shapes.clear();
    snapshotIndex = -1;
    snapshotPanelOpen = snapshotsModified = false;
    refreshSnapshotButton();
    if (!demoRecording) includeBarsInCapture(window_);
    restoreLaserTool();
    boardMode = 0;
    window_.setMouseThrough(false);
    window_.clearShapes(false);
    // DestroyWindow sends its messages to the window before it returns, so the state has to be
    // cleared by now and nothing here should run after it.
    if (window_.hwnd) DestroyWindow(window_.hwnd);
}
