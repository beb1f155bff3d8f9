// How a tool becomes current on the capture window: from the main bar or a command key in the selected stage and
// the demo canvas (with the group buttons remembering their member), and as the forced tool of the scrolling
// capture's and the recording's own bars.
#include <windows.h>

#include "Annot/ShapeText.h"
#include "Capture/CaptureLinks.h"
#include "Capture/CutMask.h"
#include "Capture/DemoCanvasMode.h"
#include "Capture/WinCap.h"
#include "Nimb/Button.h"
#include "Nimb/CaptureExclusion.h"
#include "Tool/ToolCap.h"
#include "Tool/ToolSub.h"
#include "Scroll/LongCapture.h"
#include "Scroll/ToolLong.h"

namespace {

// The group button a tool is shown on, or the tool itself.
ToolId toolGroup(ToolId tool) {
    if (tool == ToolId::Patina || tool == ToolId::Watermark || tool == ToolId::Highlight) return ToolId::Mosaic;
    if (tool == ToolId::Line) return ToolId::Arrow;
    return tool;
}

// The capture window owns the style row's window, so the row stays above it and goes with it.
void ownStyleRow(WinCap& cap) {
    if (cap.toolSub && cap.toolSub->hwnd) SetWindowLongPtrW(cap.toolSub->hwnd, GWLP_HWNDPARENT, LONG_PTR(cap.hwnd));
}

}  // namespace

void WinCap::selectTool(ToolId tool) {
    if (!cutMask || !cutMask->hasSelection()) return;
    ensureAnnotation();
    if (demo) {
        if (demo->demoRecPanelOpen && !demo->demoRecording) {
            demo->demoRecPanelOpen = false;
            if (toolCap) toolCap->setExtraActive(false);
        }
        demo->snapshotPanelOpen = false;
        refreshSnapshotButton();
        if (demo->boardMode != 0 && !demo->boardFrameEdit) demo->boardPanelOpen = false;
    }
    ownStyleRow(*this);
    annotating = true;
    closeCodeResult();
    updateMaskFlags();
    repaint();
    bool rowOpened = false;
    if (toolCap) {
        ToolSub& sub = *toolSub;
        sub.restoreStyleSnapshot();
        sub.loadDefaultStyle();
        sub.preparePenFor(tool);
        const std::wstring group = toolName(toolGroup(tool));
        if (toolGroup(tool) != tool || tool == ToolId::Arrow) {
            toolCap->groupPicks[group] = toolName(tool);
            toolCap->refreshGroupButton(group);
        }
        if (Nimb::Button* button = toolCap->findButton(group)) {
            if (Nimb::Button* previous = toolCap->findButton(toolCap->currentTool); previous && previous != button)
                toolCap->unhighlightButton(previous);
            toolCap->currentTool = group;
            toolCap->highlightButton(button);
            toolCap->openToolSub(toolIdFromName(toolCap->resolveGroupTool(group)));
            loadSelectionStyle();
            // The row shows first: the area tool's shapes are not part of the bar's frame.
            layoutToolWindows();
            syncAreaTool();
            rowOpened = true;
        }
    }
    if (!rowOpened) {
        loadSelectionStyle();
        layoutToolWindows();
    }
    repaint();
}

void WinCap::openToolSubRow(ToolId tool) {
    if (toolSub) {
        ToolSub& sub = *toolSub;
        if (tool == ToolId::Rect) {
            sub.showRectTools();
        } else if (tool == ToolId::Arrow) {
            if (sub.shapeStyle().lineMode) sub.showLineTools(std::nullopt);
            else sub.showArrowTools();
        } else if (tool == ToolId::Pen) {
            sub.showPenTools();
        } else if (tool == ToolId::Text) {
            sub.showTextTools();
        } else if (tool == ToolId::Number) {
            sub.buildNumberInput();
        } else if (tool == ToolId::Mosaic) {
            sub.showMosaicTools();
        } else {
            if (tool == ToolId::Eraser) selected = nullptr;
            sub.closeRow();
        }
    }
    loadSelectionStyle();
    layoutToolWindows();
    repaint();
}

void WinCap::selectRecordingTool(ToolId tool) {
    if (tool == ToolId::None) return;
    setMouseThrough(false);
    ensureAnnotation();
    ownStyleRow(*this);
    if (toolSub->hwnd && supportsExcludeFromCapture()) SetWindowDisplayAffinity(toolSub->hwnd, WDA_EXCLUDEFROMCAPTURE);
    annotating = true;
    forcedTool = tool;
    openToolSubRow(tool);
    // A press right after the pick already draws, without waiting for the recording's next tick.
    syncRecordingDrawHook(this);
}

void WinCap::selectLongTool(ToolId tool) {
    if (tool == ToolId::None) return;
    if (longCapture && longCapture->bar && !longCapture->bar->editing) longCapture->setEditing(true);
    ensureAnnotation();
    ownStyleRow(*this);
    annotating = true;
    forcedTool = tool;
    openToolSubRow(tool);
}

void WinCap::deselectTool() {
    forcedTool = ToolId::None;
    if (toolSub) toolSub->closeRow();
    syncRecordingDrawHook(this);
    repaint();
}

void WinCap::selectDemoDefaultTool(bool laser) {
    ensureAnnotation();
    selectTool(laser ? ToolId::Laser : ToolId::Pen);
    applyToolSubStyle();
}

void WinCap::endShapeEditing() {
    if (ShapeText* text = editingText()) text->finishEdit(true);
    selected = nullptr;
    multiSelection.clear();
    hints.connector = nullptr;
    hints.linkTarget = nullptr;
}
