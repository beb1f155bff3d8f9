// What a click on the main bar does: the click handler, the capture and pin dispatch, the style-bar row of a tool,
// the current tool and its groups, and the buttons whose look follows the host's state.
#include <algorithm>

#include "Annot/AnnotHost.h"
#include "Annot/ShapeStore.h"
#include "Core/Setting.h"
#include "Nimb/Lang.h"
#include "Tool/PinBarLink.h"
#include "Tool/CaptureSurface.h"
#include "Tool/PointerEffects.h"
#include "Tool/DemoCanvasState.h"
#include "Tool/ToolCap.h"
#include "Tool/ToolForms.h"
#include "Tool/ToolStyleConfig.h"
#include "Tool/ToolSub.h"
#include "Tool/ToolbarMetrics.h"

using namespace Nimb;

namespace {

// KillTimer gets this value with 0x8000 added, so the id in use is 0x80D2. A timer is stopped only
// by the exact id it was started with, so both sides must keep the same sum.
constexpr unsigned kPickerHideTimer = 0xD2;

// The host keeps ownership of the returned pointer. A non-null result also proves that the host is
// not null, which openToolSub relies on when it uses h unchecked.
ToolSub* styleBarOf(AnnotHost* host) { return host ? host->toolSub.get() : nullptr; }

}  // namespace

// Puts the tooltip and the member picker away first, then either switches the current tool off or
// passes the click to the pin's or the capture's dispatch. Those two decide whether the item
// becomes the current tool or just runs a command.
void ToolCap::handleClick(Button* button) {
    if (!button) return;
    hideTooltip();
    if (hwnd) KillTimer(hwnd, 0x8000 + kPickerHideTimer);
    if (picker && picker->isShown) picker->hide();
    pickerAnchor = nullptr;
    suppressedButton = button;
    std::wstring id = buttonId(button);
    const ToolId tool = toolIdFromName(id);
    AnnotHost* h = host();
    ToolSub* sub = styleBarOf(h);
    // Runs ahead of the toggle test below, so the pen is prepared even by a click that ends up
    // switching the tool off.
    if ((tool == ToolId::Laser || tool == ToolId::Pen) && sub) sub->preparePenFor(tool);
    // A second click on the current tool drops it. If the style bar exists but is hidden, the
    // click goes on to the dispatch instead, which picks the tool again.
    if (!currentTool.empty() && currentTool == id && (!h || !sub || sub->visible)) {
        clearCurrentTool(true);
        return;
    }
    if (pinHost) handlePinClick(button);
    else handleCaptureClick(button);
}

void ToolCap::handleCaptureClick(Button* button) {
    CaptureSurface* cap = capHost;
    if (!cap || !button) return;
    std::wstring id = buttonId(button);
    // Both forms are needed: tool tells which button was pressed, while resolved tells which
    // member is picked behind a group button.
    std::wstring resolved = resolveGroupTool(id);
    const ToolId tool = toolIdFromName(id);
    if (tool == ToolId::Laser || tool == ToolId::Pen) {
        cap->selectDemoDefaultTool(tool == ToolId::Laser);
        return;
    }
    // The canvas goes first because it gives some shared ids another meaning: "extra" opens the
    // recording tools here but starts a video on an ordinary capture, and "close" asks to leave
    // the canvas.
    if (demoMode && handleDemoClick(cap, id)) return;
    if (tool == ToolId::ShowCursor) {
        cap->pointerEffects().showCursor = !cap->pointerEffects().showCursor;
        cap->repaint();
        if (cap->pointerEffects().showCursor) highlightButton(button);
        else unhighlightButton(button);
        // The tip names what the next click will do, so it is chosen from the state after the
        // flip: cursor shown gives the "hide" text.
        setButtonTip(button, tr(cap->pointerEffects().showCursor ? L"tool.hideCursor" : L"tool.showCursor"), nullptr);
    } else if (tool == ToolId::Mosaic || tool == ToolId::Arrow) {
        if (isDrawingToolId(resolved)) cap->selectTool(toolIdFromName(resolved));
        else showComingSoon();
    } else if (id == L"ocr") {
        // The refresh has to come last. It reads the panel state after the toggle, and
        // clearCurrentTool may have just idled a button that should be lit.
        cap->toggleOcr();
        clearCurrentTool(true);
        refreshOcrTranslateButtons();
    } else if (id == L"extra") {
        cap->startVideo();
    } else if (isDrawingToolId(id)) {
        cap->selectTool(tool);
    } else if (id == L"pin") {
        cap->pinSelection();
    } else if (id == L"long") {
        cap->startLongCapture();
    } else if (id == L"translate") {
        cap->toggleTranslate();
        clearCurrentTool(true);
        refreshOcrTranslateButtons();
    } else if (id == L"undo") {
        if (cap->annotating && cap->shapeStore && cap->shapeStore->hasLiveShapes()) cap->shapeStore->undo();
    } else if (id == L"save") {
        cap->saveCaptureAs(false);
    } else if (id == L"clipboard") {
        cap->finishCapture(false);
    } else if (id == L"close") {
        requestCaptureClose();
    }
}

// The items of the demonstration canvas; false for an item it shares with an ordinary capture.
bool ToolCap::handleDemoClick(CaptureSurface* cap, const std::wstring& id) {
    if (id == L"reset-canvas") {
        cap->clearShapes(!cap->boardShapesEditable());
        cap->drawing = nullptr;
        cap->repaint();
    } else if (id == L"mouse-through") {
        cap->toggleDemoMouseThrough();
    } else if (id == L"whiteboard") {
        toggleWhiteboard(cap);
    } else if (id == L"snapshot") {
        toggleDemoSnapshotRow(cap);
    } else if (id == L"extra") {
        cap->openDemoRecTools();
    } else if (id == L"close") {
        cap->requestExitDemoCanvas();
    } else {
        // The caller then carries on with its ordinary chain, which is how "undo" or "save" still
        // works on the canvas.
        return false;
    }
    return true;
}

// The first press lays a white board over the canvas and opens its row; later presses open or close that row.
void ToolCap::toggleWhiteboard(CaptureSurface* cap) {
    DemoCanvasState* demo = cap->demoCanvasState();
    if (!demo) return;
    ToolSub* sub = cap->toolSub.get();
    // Call this only with a non-null sub, which is captured by reference so that a later
    // reassignment is seen. The row and boardPanelOpen come before clearCurrentTool, which leaves
    // an active board row open and looks at that flag. laserBeforeBoard notes that the laser was
    // given up for the board.
    auto openBoardRow = [&] {
        sub->showBoardTools();
        demo->boardPanelOpen = true;
        if (currentToolId() == ToolId::Laser) {
            clearCurrentTool(true);
            demo->laserBeforeBoard = true;
        }
    };
    // With a board already laid, a press changes only the row and leaves board mode on.
    if (demo->boardMode != 0) {
        if (!sub) return;
        // The bar may be showing another tool's row. That one is replaced by the board row, and
        // only the board's own visible row counts as open and gets closed.
        if (sub->visible && sub->rowActive && sub->shapeStyle().toolId == ToolId::Board) {
            sub->closeRow();
            demo->boardPanelOpen = false;
            cap->restoreLaserTool();
        } else {
            openBoardRow();
        }
        cap->layoutToolWindows();
        cap->repaint();
        return;
    }
    demo->boardMode = 1;
    demo->boardColor = 0xFFFFFFFF;
    demo->boardOpacity = 100;
    // The board covers the whole client area: a client of 1920 by 1080 gives the rectangle 0, 0,
    // 1920, 1080. Without a window the rectangle stays empty.
    RECT client{};
    if (cap->hwnd) GetClientRect(cap->hwnd, &client);
    demo->boardRectangle = D2D1::RectF(0, 0, float(client.right), float(client.bottom));
    demo->boardPages.clear();
    demo->boardPageIndex = 0;
    demo->pageTabRects.clear();
    setWhiteboardActive(true);
    cap->ensureAnnotation();
    // Read again because the pointer taken at the top may be out of date after ensureAnnotation.
    // If it is still null, the board stays on without its row.
    sub = cap->toolSub.get();
    if (sub) openBoardRow();
    cap->layoutToolWindows();
    // Passes the current value back unchanged, so the setter runs again now that the board is on.
    cap->setMouseThrough(cap->mouseThrough);
    cap->repaint();
}

// Opens the snapshot row of the demonstration canvas (closing the recording row), or closes it when open.
void ToolCap::toggleDemoSnapshotRow(CaptureSurface* cap) {
    DemoCanvasState* demo = cap->demoCanvasState();
    if (!demo) return;
    cap->ensureAnnotation();
    ToolSub* sub = cap->toolSub.get();
    // The style's tool id tells whose row is active, as the demo rows share one style bar.
    if (sub && sub->rowActive && cap->style.toolId == ToolId::DemoSnapshot) {
        cap->closeDemoSnapshotTools();
        return;
    }
    if (sub && sub->rowActive && cap->style.toolId == ToolId::DemoRec) cap->closeDemoRecTools();
    demo->snapshotPanelOpen = true;
    if (sub) sub->showDemoSnapshotTools();
    cap->refreshSnapshotButton();
    cap->refocusCanvas();
    cap->layoutToolWindows();
    cap->repaint();
}

void ToolCap::handlePinClick(Button* button) {
    AnnotHost* h = host();
    if (!pinHost || !button) return;
    std::wstring id = buttonId(button);
    if (isCaptureOnlyItem(id)) return;
    // Lights the buttons of the next item and idles those of the old one. Within a pass idling
    // comes first, so picking the current item again leaves it lit. currentTool changes after the
    // loop, since the loop still compares with the old id.
    auto moveHighlight = [&](const std::wstring& next) {
        for (size_t i = 0; i < buttons.size() && i < buttonIds.size(); ++i) {
            if (buttonIds[i] == currentTool) unhighlightButton(buttons[i]);
            if (buttonIds[i] == next) highlightButton(buttons[i]);
        }
        currentTool = next;
    };
    if (id == L"close") {
        pinHost->endEdit(false);
    } else if (id == L"undo") {
        if (h && h->shapeStore && h->shapeStore->hasLiveShapes()) h->shapeStore->undo();
    } else if (id == L"save") {
        pinHost->saveAs();
    } else if (id == L"clipboard") {
        pinHost->endEdit(true);
    } else if (id == L"border") {
        // Border is a toggle and does not become the current tool. Its look is read back from the
        // host after the switch.
        pinHost->toggleBarBorder();
        if (pinHost->barBorderShown()) highlightButton(button);
        else unhighlightButton(button);
    } else if (toolIdFromName(id) == ToolId::Opacity) {
        // The current tool is set before the layout because the style bar points at that item.
        // Unlike the tools below, opacity skips loadSelectionStyle and syncAreaTool.
        moveHighlight(id);
        openToolSub(ToolId::Opacity);
        if (h) h->layoutToolWindows();
    } else {
        std::wstring resolved = resolveGroupTool(id);
        // Plain items pass straight through; a group passes only when its picked member is a
        // drawing tool.
        if (!isToolGroupId(id) || isDrawingToolId(resolved)) {
            moveHighlight(id);
            openToolSub(toolIdFromName(resolved));
            if (h) {
                h->loadSelectionStyle();
                h->syncAreaTool();
                h->layoutToolWindows();
            }
        } else {
            showComingSoon();
        }
    }
}

// Sets the style fields a row depends on before opening it. Does nothing when the host has no
// style bar.
void ToolCap::openToolSub(ToolId toolId) {
    AnnotHost* h = host();
    ToolSub* sub = styleBarOf(h);
    if (!sub) return;
    if (toolId == ToolId::Rect) {
        sub->showRectTools();
    } else if (toolId == ToolId::Arrow) {
        if (rememberToolStyle()) h->style.arrowHead = Setting::instance->getFeatureInt(L"lastArrowHead", 0);
        // Arrow and line share this flag, so each sets it explicitly; otherwise the previous
        // tool's value would carry over.
        h->style.lineMode = false;
        sub->showArrowTools();
    } else if (toolId == ToolId::Line) {
        h->style.lineMode = true;
        sub->showLineTools(std::nullopt);
    } else if (toolId == ToolId::Pen) {
        sub->showPenTools();
    } else if (toolId == ToolId::Number) {
        sub->buildNumberInput();
    } else if (toolId == ToolId::Text) {
        sub->showTextTools();
    } else if (toolId == ToolId::Mosaic) {
        sub->showMosaicTools();
    } else if (toolId == ToolId::Patina) {
        sub->showPatinaTools();
    } else if (toolId == ToolId::Watermark) {
        sub->showWatermarkTools();
    } else if (toolId == ToolId::Highlight) {
        sub->showHighlightTools();
    } else if (toolId == ToolId::Eraser) {
        // The eraser has no row of its own, so it drops the selection and closes whatever row is
        // open.
        h->selected = nullptr;
        sub->closeRow();
    } else if (toolId == ToolId::Opacity) {
        // An opacity row that is already active is kept as it is, not rebuilt.
        if (sub->rowActive && h->style.toolId == ToolId::Opacity) return;
        sub->beginRow(ToolId::Opacity);
        // The width fields hold a percentage for this row. The start value is clamped to 10 to
        // 100, so 5 percent starts at 10 and 60 stays 60. They are filled before initSlider runs.
        h->style.widthMin = 10;
        h->style.widthMax = 100;
        h->style.currentWidth = std::clamp(float(h->opacityPercent()), h->style.widthMin, h->style.widthMax);
        sub->sizeRow(0, false, 0);
        sub->initSlider();
    } else {
        sub->closeRow();
    }
}

// Changes nothing when the group has no button on this bar or the picked member is not among the
// enabled ones.
void ToolCap::refreshGroupButton(const std::wstring& groupId) {
    std::wstring picked = resolveGroupTool(groupId);
    Button* button = findButton(groupId);
    if (!button) return;
    const auto* members = enabledGroupMembers(groupId);
    if (!members) return;
    for (const ToolGroupMember* m : *members) {
        if (m->id != picked) continue;
        std::wstring glyph = m->glyph;
        // For a known tool, a non-empty form glyph replaces the member's default glyph.
        if (findToolDesc(canonicalToolId(m->id))) {
            std::wstring form = toolFormGlyph(m->id);
            if (!form.empty()) glyph = form;
        }
        // Compared with the group id, not the member's, because currentTool holds the id of the
        // pressed button.
        Color color = currentTool == groupId ? toolbarColors.accent : toolbarColors.text;
        renderButtonIcon(button, m->id, glyph, packedRgba(color));
        if (!m->tipKey.empty()) setButtonTip(button, tr(m->tipKey), m);
        return;
    }
}

// Restores the style snapshot, idles the button, then clears currentTool so that the later host
// calls see no tool. With notifyHost false only syncAreaTool is left out; the layout still runs.
void ToolCap::clearCurrentTool(bool notifyHost) {
    if (currentTool.empty()) return;
    AnnotHost* h = host();
    ToolSub* sub = styleBarOf(h);
    if (sub) sub->restoreStyleSnapshot();
    for (size_t i = 0; i < buttons.size() && i < buttonIds.size(); ++i)
        if (buttonIds[i] == currentTool) unhighlightButton(buttons[i]);
    currentTool.clear();
    if (!h) return;
    // An active board row belongs to the board rather than to the dropped tool, so it stays.
    if (sub && !(sub->rowActive && h->style.toolId == ToolId::Board)) sub->closeRow();
    if (notifyHost) h->syncAreaTool();
    h->layoutToolWindows();
    CaptureSurface* cap = capHost;
    DemoCanvasState* demo = cap ? cap->demoCanvasState() : nullptr;
    // When the board's panel is meant to be open, its row takes the place of the tool row just
    // closed, and the windows are laid out again for it.
    if (demo && demo->boardMode != 0 && cap->boardShapesEditable() && demo->boardPanelOpen && sub) {
        sub->showBoardTools();
        h->layoutToolWindows();
    }
}

void ToolCap::refreshOcrTranslateButtons() {
    if (!capHost) return;
    bool panel = capHost->ocrPanelOpen();
    bool translating = capHost->ocrTranslating();
    for (size_t i = 0; i < buttons.size() && i < buttonIds.size(); ++i) {
        bool active;
        // Translating wins: with the panel open and a translation on, only the translate button is
        // lit.
        if (buttonIds[i] == L"ocr") active = panel && !translating;
        else if (buttonIds[i] == L"translate") active = translating;
        else continue;
        if (active) highlightButton(buttons[i]);
        else unhighlightButton(buttons[i]);
    }
}

// Takes each look from the host's state rather than from the button, so it can be called again at
// any time without flipping anything. A pin's bar has no capture host and is left alone.
void ToolCap::refreshToggleButtons() {
    refreshOcrTranslateButtons();
    if (!capHost) return;
    for (size_t i = 0; i < buttons.size() && i < buttonIds.size(); ++i) {
        bool active;
        if (toolIdFromName(buttonIds[i]) == ToolId::ShowCursor) active = capHost->pointerEffects().showCursor;
        else if (buttonIds[i] == L"mouse-through") active = capHost->mouseThrough;
        else continue;
        if (active) highlightButton(buttons[i]);
        else unhighlightButton(buttons[i]);
    }
}

void ToolCap::showComingSoon() {
    // The box is modal, so the click handler that asked for it resumes only once the user has
    // dismissed it.
    MessageBoxW(hwnd, tr(L"cap.comingSoon").c_str(), tr(L"about.sysTip").c_str(), MB_ICONINFORMATION);
}
