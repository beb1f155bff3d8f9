// The demo canvas: its default tool, mouse-through and focus, the tool-bar panels, snapshots of the drawing, the
// board rectangle with its edge drag, and leaving the canvas (with the question before unsaved work is lost).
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
    // A bar that has not been created, or has no window yet, is skipped, so callers can use the
    // handle without a check.
    if (cap.toolCap && cap.toolCap->hwnd) f(cap.toolCap->hwnd);
    if (cap.toolSub && cap.toolSub->hwnd) f(cap.toolSub->hwnd);
}

void includeBarsInCapture(WinCap& cap) {
    forEachBar(cap, [](HWND bar) { SetWindowDisplayAffinity(bar, WDA_NONE); });
}

// The style row is shared by the tools, so an active row alone is not enough: it must also belong
// to the tool asked about.
bool styleRowShows(WinCap& cap, ToolId row) {
    return cap.toolSub && cap.toolSub->rowActive && cap.toolSub->toolId == row;
}

// The parked canvas shapes come back into the store and the live canvas shows, with its mouse-through.
void backToLiveCanvas(WinCap& cap) {
    // This replaces whatever the store still holds, so closeSnapshot moves the snapshot's shapes
    // out first and deleteSnapshot clears them.
    cap.shapeStore->entries = std::move(cap.parkedCanvas.shapes);
    cap.parkedCanvas.shapes.clear();
    // The index goes to -1 before refreshSnapshotButton reads it; otherwise the button would stay
    // highlighted.
    cap.snapshotIndex = -1;
    cap.restoreMouseThrough();
    // Read after restoreMouseThrough, which may just have switched mouse-through on again; the
    // dimming is lifted only when it stayed off.
    if (cap.toolCap && !cap.mouseThrough) cap.toolCap->setMouseThroughDimmed(false);
    cap.refreshSnapshotButton();
}

}  // namespace

// ---- default tool, mouse-through and focus

void WinCap::selectDemoDefaultTool(bool laser) {
    ensureAnnotation();
    selectTool(laser ? ToolId::Laser : ToolId::Pen);
    applyToolSubStyle();
}

// Refused while a snapshot is shown, because leaving the snapshot decides the state through
// restoreMouseThrough.
void WinCap::toggleDemoMouseThrough() {
    if (!demoCanvas || snapshotIndex >= 0) return;
    setMouseThrough(!mouseThrough);
    if (toolCap) toolCap->setMouseThroughActive(mouseThrough);
    repaint();
}

// Works once per remembered state: the flag is cleared before switching on, so a second call
// changes nothing.
void WinCap::restoreMouseThrough() {
    if (!mouseThroughBeforeSnapshot) return;
    mouseThroughBeforeSnapshot = false;
    setMouseThrough(true);
    if (toolCap) toolCap->setMouseThroughActive(true);
}

void WinCap::refocusCanvas() {
    if (!demoCanvas || mouseThrough || !hwnd) return;
    // SetFocus is enough when the window is already in the foreground; otherwise it has to be
    // brought there first.
    if (GetForegroundWindow() == hwnd) SetFocus(hwnd);
    else forceForeground();
}

// ---- panels of the main bar

void WinCap::openDemoRecTools() {
    if (!demoCanvas) return;
    ensureAnnotation();
    // A second press on the button closes the panel again.
    if (styleRowShows(*this, ToolId::DemoRec)) {
        closeDemoRecTools();
        return;
    }
    // Must come before the affinity is set below: closing the snapshot panel can put both bars
    // back into captures, which would undo the exclusion.
    if (styleRowShows(*this, ToolId::DemoSnapshot)) closeDemoSnapshotTools();
    demoRecPanelOpen = true;
    if (toolCap) toolCap->setExtraActive(true);
    if (toolSub) {
        if (toolSub->hwnd) {
            // For a top-level window this index sets the owner, and Windows keeps an owned window
            // above its owner, so the bar stays over the canvas.
            SetWindowLongPtrW(toolSub->hwnd, GWLP_HWNDPARENT, LONG_PTR(hwnd));
            if (supportsExcludeFromCapture()) SetWindowDisplayAffinity(toolSub->hwnd, WDA_EXCLUDEFROMCAPTURE);
        }
        toolSub->showDemoRecTools();
    }
    layoutToolWindows();
    repaint();
}

void WinCap::closeDemoRecTools() {
    demoRecPanelOpen = false;
    // The button stays active while a recording runs, even with its panel closed.
    if (toolCap) toolCap->setExtraActive(demoRecording);
    if (styleRowShows(*this, ToolId::DemoRec)) toolSub->closeRow();
    repaint();
}

void WinCap::closeDemoSnapshotTools() {
    snapshotPanelOpen = false;
    if (styleRowShows(*this, ToolId::DemoSnapshot)) toolSub->closeRow();
    refreshSnapshotButton();
    // During a recording the bars keep their exclusion, so that they do not appear in it.
    if (!demoRecording) includeBarsInCapture(*this);
    repaint();
}

// Derived from the two snapshot members alone, so it has to be called after either changes. A
// snapshot still on display keeps the button highlighted when only the panel closes.
void WinCap::refreshSnapshotButton() {
    if (!toolCap) return;
    Nimb::Button* button = toolCap->findButton(L"snapshot");
    if (snapshotPanelOpen || snapshotIndex >= 0) toolCap->highlightButton(button);
    else toolCap->unhighlightButton(button);
}

// Called before shapes leave the store, so that no selection, hover or text edit still refers to a
// shape that was moved away or deleted.
void WinCap::endShapeEditing() {
    if (ShapeText* text = editingText()) text->finishEdit(true);
    selected = nullptr;
    multiSelection.clear();
    hoverConnector = nullptr;
    hoverLinkTarget = nullptr;
}

void WinCap::restoreLaserTool() {
    if (laserBeforeBoard) {
        laserBeforeBoard = false;
        if (toolCap) {
            if (toolSub) toolSub->preparePenFor(ToolId::Laser);
            // Looks up the old button by currentTool, so it must run before that name is
            // overwritten below.
            if (Nimb::Button* previous = toolCap->findButton(toolCap->currentTool)) toolCap->unhighlightButton(previous);
            toolCap->highlightButton(toolCap->findButton(L"laser"));
            toolCap->currentTool = toolName(ToolId::Laser);
            loadSelectionStyle();
        }
    }
    repaint();
}

// ---- snapshots

Microsoft::WRL::ComPtr<ID2D1Bitmap> WinCap::grabCanvasBitmap() {
    RECT client{};
    if (!hwnd || !GetClientRect(hwnd, &client) || client.right <= 0 || client.bottom <= 0) return nullptr;
    const bool exclude = supportsExcludeFromCapture();
    std::vector<HWND> hidden, excluded;
    forEachBar(*this, [&](HWND bar) {
        // Bars that are already hidden are left out of both lists, so the restore below does not
        // show them.
        if (!IsWindowVisible(bar)) return;
        if (exclude) {
            SetWindowDisplayAffinity(bar, WDA_EXCLUDEFROMCAPTURE);
            excluded.push_back(bar);
        } else {
            ShowWindow(bar, SW_HIDE);
            hidden.push_back(bar);
        }
    });
    // The flag must be set before the repaint. UpdateWindow then paints at once instead of waiting
    // for the message queue, and DwmFlush waits for the compositor, so the screen read below finds
    // the clean frame without the bars.
    snapshotCleanPaint = true;
    repaint();
    UpdateWindow(hwnd);
    DwmFlush();
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    std::vector<uint8_t> pixels = grabScreenGdi(origin.x, origin.y, client.right, client.bottom);
    snapshotCleanPaint = false;
    for (HWND bar : hidden) ShowWindow(bar, SW_SHOWNOACTIVATE);
    // A recording or an open snapshot panel still needs the exclusion; closeDemoSnapshotTools
    // lifts it later when no recording runs.
    if (!demoRecording && !snapshotPanelOpen)
        for (HWND bar : excluded) SetWindowDisplayAffinity(bar, WDA_NONE);
    Microsoft::WRL::ComPtr<ID2D1Bitmap> result;
    if (!pixels.empty()) {
        // GDI does not supply a usable alpha channel, so the fourth byte of each BGRA pixel (3, 7,
        // 11, ...) is made opaque.
        for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
        Microsoft::WRL::ComPtr<ID2D1Bitmap1> bitmap;
        createBitmapFromBgra(client.right, client.bottom, pixels, &bitmap);
        result = bitmap;
    }
    repaint();
    return result;
}

void WinCap::createSnapshot() {
    if (!demoCanvas) return;
    ensureAnnotation();
    Microsoft::WRL::ComPtr<ID2D1Bitmap> bitmap;
    // With a snapshot on display its bitmap is shared by the new one instead of grabbing the
    // screen, where its shapes would be baked into the picture. The shapes are cloned separately
    // from the store.
    if (snapshotIndex >= 0 && snapshotIndex < int(snapshots.size()) && snapshots[snapshotIndex])
        bitmap = snapshots[snapshotIndex]->bitmap;
    else
        bitmap = grabCanvasBitmap();
    if (!bitmap) return;
    auto snapshot = std::make_shared<DemoSnapshot>();
    snapshot->bitmap = bitmap;
    snapshot->shapes = cloneOwnedShapesForHost(this, shapeStore->entries);
    snapshots.push_back(std::move(snapshot));
    snapshotsModified = true;
    if (toolSub) toolSub->layoutSnapshotGrid();
    repaint();
}

// While a snapshot is shown the store holds its shapes, so they are moved back into it, edits
// included, before the parked canvas shapes return.
void WinCap::closeSnapshot() {
    if (snapshotIndex < 0 || snapshotIndex >= int(snapshots.size()) || !shapeStore) return;
    endShapeEditing();
    if (snapshots[snapshotIndex]) snapshots[snapshotIndex]->shapes = std::move(shapeStore->entries);
    backToLiveCanvas(*this);
    repaint();
}

void WinCap::deleteSnapshot() {
    if (!demoCanvas || !shapeStore || snapshotIndex < 0 || snapshotIndex >= int(snapshots.size())) return;
    endShapeEditing();
    shapeStore->entries.clear();
    // Erased while snapshotIndex is still valid; backToLiveCanvas resets it.
    snapshots.erase(snapshots.begin() + snapshotIndex);
    snapshotsModified = true;
    backToLiveCanvas(*this);
    if (toolSub) toolSub->layoutSnapshotGrid();
    repaint();
}

// ---- board

D2D1_RECT_F WinCap::boardRect() {
    if (boardMode == 1) return boardRectangle;
    if (boardMode == 2 && !boardPages.empty()) {
        // An index outside the list falls back to the nearest page; a page without an object falls
        // through to the whole client area.
        const int index = std::clamp(boardPageIndex, 0, int(boardPages.size()) - 1);
        if (boardPages[index]) return boardPages[index]->rect;
    }
    RECT client{};
    if (hwnd) GetClientRect(hwnd, &client);
    return D2D1::RectF(0, 0, float(client.right), float(client.bottom));
}

// Returns a bit sum: 1 left, 2 top, 4 right, 8 bottom, 0 for none. At scale 1 the margin is 10
// pixels on both sides of an edge: for a board from (100,100) to (500,400), the point (95,405)
// gives 1 + 8 = 9, the lower left corner.
int WinCap::boardEdgeHit(POINT p) {
    if (!boardFrameEdit || boardMode == 3) return 0;
    const D2D1_RECT_F r = boardRect();
    const float m = 10 * scale, x = float(p.x), y = float(p.y);
    if (x < r.left - m || x > r.right + m || y < r.top - m || y > r.bottom + m) return 0;
    int edges = 0;
    if (std::fabs(x - r.left) <= m) edges |= 1;
    if (std::fabs(y - r.top) <= m) edges |= 2;
    if (std::fabs(x - r.right) <= m) edges |= 4;
    if (std::fabs(y - r.bottom) <= m) edges |= 8;
    return edges;
}

void WinCap::dragBoardEdge(POINT p) {
    if (!boardFrameDrag || !boardDragEdges) return;
    // Each move starts from the rectangle at the press, so rounding and limits do not add up over
    // the drag.
    D2D1_RECT_F r = boardDragStartRect;
    const float s = 80 * scale, x = float(p.x), y = float(p.y);
    // The dragged edge stops 80 scaled pixels short of the opposite one. At scale 1, with the
    // right edge at 500, dragging the left edge to 460 gives min(420, 460) = 420.
    if (boardDragEdges & 1) r.left = std::min(r.right - s, x);
    if (boardDragEdges & 4) r.right = std::max(r.left + s, x);
    if (boardDragEdges & 2) r.top = std::min(r.bottom - s, y);
    if (boardDragEdges & 8) r.bottom = std::max(r.top + s, y);
    RECT client{};
    if (hwnd) GetClientRect(hwnd, &client);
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
    repaint();
}

// A negative page index stands for the single board rectangle; an index past the last page changes
// nothing.
void WinCap::restoreBoardRect(int pageIndex, const D2D1_RECT_F& rect) {
    if (pageIndex < 0) boardRectangle = rect;
    else if (pageIndex < int(boardPages.size()) && boardPages[pageIndex]) boardPages[pageIndex]->rect = rect;
    repaint();
}

// ---- leaving

void WinCap::requestExitDemoCanvas() {
    const bool unsavedSnapshots = demoCanvas && !snapshots.empty() && snapshotsModified;
    // A running demo recording would be lost as well: it is asked about like a recording's close.
    if (!unsavedSnapshots && !(demoCanvas && demoRecording)) {
        exitDemoCanvas();
        return;
    }
    // Checked before the Esc hotkey is released, so an open dialog leaves the hotkey as it is.
    if (SettingUi::Modal::current) return;
    const bool heldEsc = releaseEscHotkey(hwnd);
    HWND window = hwnd;
    SettingUi::confirm(
        this, tr(unsavedSnapshots ? L"snapshot.exitConfirm" : L"video.exitRecordingConfirm"),
        [window, heldEsc](bool yes) {
            // The answer comes through a callback, so the window is looked up again: the capture
            // window may have closed or been replaced meanwhile.
            WinCap* cap = WinCap::instance;
            if (!cap || cap->hwnd != window) return;
            if (yes) cap->exitDemoCanvas();
            else if (heldEsc) WinCap::registerEscHotkey(window);
        },
        tr(L"setting.confirm"), tr(L"setting.cancel"));
}

void WinCap::exitDemoCanvas() {
    if (demoRecording) stopDemoRecording(true);
    demoRecPanelOpen = false;
    stopSlideShow();
    // Cleared before closeSnapshot, whose way back to the live canvas would otherwise switch
    // mouse-through on again.
    mouseThroughBeforeSnapshot = false;
    // Needs the snapshot list and the parked shapes, so both are cleared only afterwards.
    if (snapshotIndex >= 0) closeSnapshot();
    endShapeEditing();
    snapshots.clear();
    parkedCanvas.shapes.clear();
    snapshotIndex = -1;
    snapshotPanelOpen = snapshotsModified = false;
    refreshSnapshotButton();
    if (!demoRecording) includeBarsInCapture(*this);
    restoreLaserTool();
    boardMode = 0;
    setMouseThrough(false);
    clearShapes(false);
    // Comes last because DestroyWindow runs the window's destroy handling before it returns.
    if (hwnd) DestroyWindow(hwnd);
}
