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
std::wstring toolGroup(const std::wstring& tool) {
    if (tool == L"patina" || tool == L"watermark" || tool == L"highlight") return L"mosaic";
    if (tool == L"line" || tool == L"arrow") return L"arrow";
    return tool;
}

// The capture window owns the style row's window, so the row stays above it and goes with it.
void ownStyleRow(WinCap& cap) {
    if (cap.toolSub && cap.toolSub->hwnd) SetWindowLongPtrW(cap.toolSub->hwnd, GWLP_HWNDPARENT, LONG_PTR(cap.hwnd));
}

}  // namespace

void WinCap::selectTool(const std::wstring& tool) {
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
    if (toolCap) {
        ToolSub& sub = *toolSub;
        sub.restoreStyleSnapshot();
        sub.loadDefaultStyle();
        sub.preparePenFor(tool);
        const std::wstring group = toolGroup(tool);
        if (group != tool || tool == L"arrow") {
            toolCap->groupPicks[group] = tool;
            toolCap->refreshGroupButton(group);
        }
        if (Nimb::Button* button = toolCap->findButton(group)) {
            if (Nimb::Button* previous = toolCap->findButton(toolCap->currentTool); previous && previous != button)
                toolCap->unhighlightButton(previous);
            toolCap->currentTool = group;
            toolCap->highlightButton(button);
            toolCap->openToolSub(toolCap->resolveGroupTool(group));
            loadSelectionStyle();
            syncAreaTool();
            layoutToolWindows();
        }
    }
    loadSelectionStyle();
    layoutToolWindows();
    repaint();
}

void WinCap::openToolSubRow(const std::wstring& tool) {
    if (toolSub) {
        ToolSub& sub = *toolSub;
        if (tool == L"rect") {
            sub.showRectTools();
        } else if (tool == L"arrow") {
            if (sub.lineMode) sub.showLineTools(-1);
            else sub.showArrowTools();
        } else if (tool == L"pen") {
            sub.showPenTools();
        } else if (tool == L"text") {
            sub.showTextTools();
        } else if (tool == L"number") {
            sub.buildNumberInput();
        } else if (tool == L"mosaic") {
            sub.showMosaicTools();
        } else {
            if (tool == L"eraser") selected = nullptr;
            sub.closeRow();
        }
    }
    loadSelectionStyle();
    layoutToolWindows();
    repaint();
}

void WinCap::selectRecordingTool(const std::wstring& tool) {
    if (tool.empty()) return;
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

void WinCap::selectLongTool(const std::wstring& tool) {
    if (tool.empty()) return;
    if (longCapture && longCapture->bar && !longCapture->bar->editing) longCapture->setEditing(true);
    ensureAnnotation();
    ownStyleRow(*this);
    annotating = true;
    forcedTool = tool;
    openToolSubRow(tool);
}

void WinCap::deselectTool() {
    forcedTool.clear();
    if (toolSub) toolSub->closeRow();
    syncRecordingDrawHook(this);
    repaint();
}

void WinCap::selectDemoDefaultTool(bool laser) {
    ensureAnnotation();
    selectTool(laser ? L"laser" : L"pen");
    applyToolSubStyle();
}

void WinCap::endShapeEditing() {
    if (ShapeText* text = editingText()) text->finishEdit(true);
    selected = nullptr;
    multiSelection.clear();
    hoverConnector = nullptr;
    hoverLinkTarget = nullptr;
}
