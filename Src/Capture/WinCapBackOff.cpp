// The right button's back-off on the capture window: each press takes back one level (a text edit, a shape being
// drawn, the selected shape, a style option, the tool, a panel, the selection) and reports when nothing was left,
// so that the release closes the window.
#include <windows.h>

#include "Annot/ShapeText.h"
#include "Capture/CutMask.h"
#include "Capture/DemoCanvasMode.h"
#include "Capture/Magnifier.h"
#include "Capture/RecognitionSession.h"
#include "Capture/WinCap.h"
#include "Core/Setting.h"
#include "Nimb/TextBox.h"
#include "Tool/ToolCap.h"
#include "Tool/ToolSub.h"
#include "Video/CapVideo.h"
#include "Scroll/LongCapture.h"
#include "Scroll/ToolLong.h"

namespace {

// The four steps every stage takes first: a text edit ends, a shape being drawn goes, the selected shapes are let
// go, the latest style option is switched off. True when one applied.
bool backOffAnnotation(WinCap& cap) {
    if (ShapeText* text = cap.editingText()) {
        text->finishEdit(false);
        return true;
    }
    if (cap.drawing) {
        cap.cancelPendingShape();
        return true;
    }
    if (cap.selected || !cap.multiSelection.empty()) {
        cap.clearSelection(false);
        return true;
    }
    return cap.toolSub && cap.toolSub->cancelLatestOption();
}

// A press held on the selection is given up: the selection goes back to where the press found it.
bool abandonSelectionPress(WinCap& cap) {
    if (!cap.press.held) return false;
    cap.cutMask->cancelDrag();
    cap.press.held = cap.press.selectionDrag = cap.press.dragStarted = false;
    if (GetCapture() == cap.hwnd) ReleaseCapture();
    cap.setToolBarsHidden(false);
    return true;
}

}  // namespace

bool WinCap::cancelStep(bool keepSelection) {
    if (stage == Scrolling) {
        if (!longCapture || !longCapture->bar || !longCapture->bar->editing) return true;
        if (!backOffAnnotation(*this)) {
            if (!longCapture->bar->currentTool.empty() || forcedTool != ToolId::None) longCapture->bar->clearTool();
            else toggleLongEditing();
        }
        repaint();
        return false;
    }
    if (stage == Recording) {
        if (backOffAnnotation(*this)) {
        } else if (forcedTool != ToolId::None) {
            deselectTool();
        } else if (!abandonSelectionPress(*this)) {
            return !(capVideo && capVideo->running());
        }
        repaint();
        return false;
    }

    if (recognition->ocrPanel) {
        recognition->closeOcr();
        return false;
    }
    if (backOffAnnotation(*this)) {
        repaint();
        return false;
    }
    if (toolCap && !toolCap->currentTool.empty()) {
        const bool typingWatermark = toolCap->currentToolId() == ToolId::Mosaic &&
                                     toolCap->pickedTool() == ToolId::Watermark && toolSub &&
                                     toolSub->wmTextBox && toolSub->wmTextBox->focused;
        toolCap->clearCurrentTool(!typingWatermark);
        repaint();
        return false;
    }
    if (demo && demo->boardMode != 0) {
        if (demo->boardFrameEdit) {
            demo->boardFrameEdit = false;
            if (selected && selected->boardLayer) clearSelection(false);
            if (toolSub && toolSub->rowActive && style.toolId == ToolId::Board) toolSub->refreshBoardTools();
            repaint();
            return false;
        }
        if (toolSub && toolSub->rowActive && style.toolId == ToolId::Board) {
            toolSub->closeRow();
            demo->boardPanelOpen = false;
            restoreLaserTool();
            layoutToolWindows();
            repaint();
            return false;
        }
    }
    if (demo && demo->snapshotIndex >= 0) {
        closeSnapshot();
        if (toolSub && toolSub->rowActive && style.toolId == ToolId::DemoSnapshot) layoutToolWindows();
        repaint();
        return false;
    }
    if (demo && demo->snapshotPanelOpen) {
        closeDemoSnapshotTools();
        return false;
    }
    if (keepSelection) return false;
    if (stage == Selected && abandonSelectionPress(*this)) {
        repaint();
        return false;
    }
    if (demo) return false;
    if (stage != Selected && !annotating) return true;

    annotating = false;
    toolbarMoved = false;
    clearShapes(false);
    if (toolCap) {
        toolCap->clearCurrentTool(false);
        toolCap->hide();
    }
    if (toolSub) toolSub->closeRow();
    cutMask->reset();
    stage = Selecting;
    press.held = press.dragStarted = press.selectionDrag = false;
    lastPressCreatedShape = false;
    // Selecting starts again from where the pointer is now: the magnifier reads there and the window under it is
    // proposed, without waiting for a move.
    POINT cursor{};
    if (hwnd && GetCursorPos(&cursor)) {
        ScreenToClient(hwnd, &cursor);
        if (!Setting::instance || Setting::instance->getFeatureBool(L"findWindowElements", true))
            cutMask->requestHover(cursor, true);
        magnifier->placeAt(cursor, cursor);
    }
    repaint();
    return false;
}
