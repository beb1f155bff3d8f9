// The capture window in its recording stage: the backdrop dropped for the live screen, the area confined to one
// monitor with the recording bar beside it, the overlay of a starting recording and the end of its helpers.
#include <windows.h>

#include "Capture/CaptureLinks.h"
#include "Capture/CaptureTimers.h"
#include "Capture/RecognitionSession.h"
#include "Capture/SelectionChrome.h"
#include "Capture/WinCap.h"
#include "Core/Setting.h"
#include "Nimb/CaptureExclusion.h"
#include "Nimb/FrameTrace.h"
#include "Tool/ToolCap.h"
#include "Tool/ToolSub.h"
#include "Video/CapVideo.h"
#include "Video/MagLens.h"

namespace {

std::vector<D2D1_RECT_F> displayMonitors() {
    std::vector<D2D1_RECT_F> monitors;
    EnumDisplayMonitors(nullptr, nullptr, appendMonitorRect, reinterpret_cast<LPARAM>(&monitors));
    return monitors;
}

void excludeFromCapture(HWND window) {
    if (window && supportsExcludeFromCapture()) SetWindowDisplayAffinity(window, WDA_EXCLUDEFROMCAPTURE);
}

}  // namespace

void setWritersCursorHidden(CapVideo* video, bool hidden) {
    if (!video) return;
    if (video->mp4) video->mp4->hideCursor = hidden;
    if (video->animated) video->animated->hideCursor = hidden;
}

void showSelectionChrome(WinCap& cap, bool drawSelection) {
    if (!cap.selectionChrome) cap.selectionChrome = std::make_unique<SelectionChrome>(&cap, drawSelection);
    HWND chrome = cap.selectionChrome->hwnd;
    if (!chrome) return;
    const float s = cap.selectionChrome->scale > 0 ? cap.selectionChrome->scale : 1.0f;
    cap.selectionChrome->setPosition(cap.x, cap.y);
    cap.selectionChrome->setSize(cap.width / s, cap.height / s);
    ShowWindow(chrome, SW_SHOWNOACTIVATE);
    InvalidateRect(chrome, nullptr, FALSE);
    excludeFromCapture(chrome);
    SetWindowPos(chrome, cap.hwnd, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
}

std::vector<D2D1_RECT_F> (*WinCap::listMonitors)() = displayMonitors;

void WinCap::clearBackdrop() {
    screenGrab.absent = true;
    if (cutMask) cutMask->fixed = true;
    closeCodeResult();
    if (cutMask) cutMask->clearCodeBoxes();
    if (hwnd) KillTimer(hwnd, windowTimerId(CodeScanStart));
    if (toolCap) toolCap->hide();
    if (hwnd) SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
    repaint();
}

void WinCap::startVideo() {
    if (stage != Selected || !cutMask || !cutMask->hasSelection()) return;
    leaveTrail();
    // The OCR window lies over the selection: what is recorded there is the screen.
    if (recognition->ocrPanel) recognition->closeOcr();
    if (annotating) {
        annotating = false;
        clearSelection(false);
        if (toolSub) toolSub->closeRow();
        if (toolCap) toolCap->clearCurrentTool(true);
    }
    stage = Recording;
    effects.lensOverride = -1;

    // The area must lie on one monitor: the recorder follows one output.
    CutMask& mask = *cutMask;
    mask.confineToMonitor = true;
    mask.monitors = listMonitors();
    D2D1_RECT_F area = mask.selection;
    if (mask.confineRect(area, nullptr, nullptr)) mask.selection = area;
    mask.relayout();
    repaint();

    clearBackdrop();
    mask.fixed = false;
    toolbarMoved = false;

    capVideo.reset();
    capVideo = std::make_unique<CapVideo>(this);
    auto* bar = new ToolVideo(this);
    capVideo->bar = bar;
    bar->scale = scale;
    bar->keyDownEvent.add([this](unsigned vk) { onKeyRouted(vk); });
    bar->timerEvent.add([bar](unsigned id) { bar->onBarTimer(id); });
    bar->dpiEvent.add([bar] { bar->relayoutPending = true; });
    bar->sizeEvent.add([this, bar] {
        if (!bar->relayoutPending) return;
        bar->relayoutPending = false;
        bar->fitSize();
        placeToolbar();
    });
    bar->fitSize();
    placeToolbar();
    bar->create(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, WS_POPUP);
    if (bar->hwnd) {
        SetWindowLongPtrW(bar->hwnd, GWLP_HWNDPARENT, LONG_PTR(hwnd));
        placeToolbar();
        SetWindowPos(bar->hwnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        if (!Setting::instance || Setting::instance->getFeatureBool(L"hideToolbarInRecord", true))
            excludeFromCapture(bar->hwnd);
    }
    mask.monitorFilter = [this](const RECT& monitor) { return recordingMonitorAllowed(monitor); };
    syncGlobalCommandKeys(2, false);
}

void WinCap::beginRecordingOverlay() {
    screenGrab.absent = true;
    baseImage.Reset();
    if (cutMask) cutMask->fixed = true;

    if (!selectionChrome && cutMask) {
        showSelectionChrome(*this, true);
        if (selectionChrome->hwnd) {
            // The bar stays clickable over the chrome (an owned window is kept above its owner anyway).
            if (capVideo && capVideo->bar && capVideo->bar->hwnd)
                SetWindowPos(capVideo->bar->hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
        }
    }

    MagLensHost& lens = MagLensHost::instance();
    HWND anchor = selectionChrome && selectionChrome->hwnd ? selectionChrome->hwnd : hwnd;
    if (lens.anchorWindow.exchange(anchor) != anchor) lens.zOrderDirty = true;
    if (toolSub) excludeFromCapture(toolSub->hwnd);
    setTimer(kFrameTickMs, RecordingOverlay);

    effects.mouseTrail = TimedTrail{{}, 4.0f, 600};
    effects.clickMarks.clear();
    if (effects.cursorHidden) {
        ShowCursor(TRUE);
        effects.cursorHidden = false;
    }
    setWritersCursorHidden(capVideo.get(), false);
    lens.hide();

    // A button already held when the recording starts is no click.
    const int buttons[3] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
    for (int i = 0; i < 3; ++i) effects.buttonWasDown[i] = GetAsyncKeyState(buttons[i]) < 0;

    if (capVideo) {
        if (capVideo->mp4) {
            std::lock_guard guard(capVideo->mp4->pointerOverlayLock);
            capVideo->mp4->pointerOverlay.enabled = true;
        }
        if (capVideo->animated) {
            std::lock_guard guard(capVideo->animated->pointerOverlayLock);
            capVideo->animated->pointerOverlay.enabled = true;
        }
    }
    if (Setting::instance && Setting::instance->getFeatureBool(L"recordDefaultPierce", false)) setMouseThrough(true);
    // The recorder's first frame comes right after, and must find the live screen in the area: the frozen area
    // leaves the window now. Shapes the window still draws belong in that frame too, so with shapes the whole
    // frame is drawn at once; without them the window's next frame (empty but for key chips and the like) and the
    // chrome around the area follow in their own time.
    repaint();
    if (hasShapes()) {
        if (hwnd) UpdateWindow(hwnd);
    } else {
        uncoverSelection();
    }
    Nimb::traceStep("recording: area uncovered");
}

std::wstring WinCap::stopRecording(bool discard) {
    if (toolSub) toolSub->closeRow();
    forcedTool = ToolId::None;
    annotating = false;
    removeInputDisplayHooks();
    if (hwnd) KillTimer(hwnd, windowTimerId(RecordingOverlay));
    if (effects.cursorHidden) {
        ShowCursor(TRUE);
        effects.cursorHidden = false;
    }
    setWritersCursorHidden(capVideo.get(), false);
    setLensWheelHook(false);
    syncRecordingDrawHook(nullptr);
    effects.lensOverride = -1;
    effects.lensZoom = 1.5f;
    MagLensHost& lens = MagLensHost::instance();
    lens.zoom = 1.5f;
    lens.hide();
    lens.anchorWindow = nullptr;
    effects.mouseTrail = TimedTrail{{}, 4.0f, 600};
    effects.clickMarks.clear();
    effects.highlightPoint = POINT{-1, -1};
    return capVideo ? capVideo->stop(true, discard) : std::wstring();
}
