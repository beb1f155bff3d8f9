// The capture window in its scrolling-capture stage: the start from a selection, the finish and save of the long
// image, the editing mode of its bar, and the engine's timers and the wheel handed on to the engine.
#include <windows.h>

#include <algorithm>
#include <cmath>

#include "Capture/RecognitionSession.h"
#include "Capture/WinCap.h"
#include "Core/ClipboardTransfer.h"
#include "Core/FileNames.h"
#include "Core/Setting.h"
#include "Tool/ToolCap.h"
#include "Tool/ToolSub.h"
#include "Scroll/LongCapture.h"

void WinCap::startLongCapture() {
    if (stage != Selected || !cutMask || !cutMask->hasSelection()) return;
    leaveTrail();
    // The OCR window lies over the selection: the page must show there, and it must not go into the long image.
    if (recognition->ocrPanel) recognition->closeOcr();
    stage = Scrolling;
    if (toolCap) toolCap->hide();  // the scrolling capture's own bar takes over
    clearBackdrop();
    restoreWindowInput();
    cutMask->fixed = false;
    if (cutMask->hasSelection()) cutMask->relayout();
    longCapture.reset();
    longCapture = std::make_unique<LongCapture>(this);
    longCapture->begin(false);
    syncGlobalCommandKeys(1, true);
    repaint();
}

bool WinCap::finishLongCapture() {
    if (!longCapture) return false;
    std::vector<uint8_t> pixels;
    int height = 0;
    if (!longCapture->composeResult(pixels, &height) || height <= 0) return false;
    const int width = longCapture->width;
    const int action = Setting::instance ? Setting::instance->getCaptureFinishAction() : 3;
    std::wstring path;
    if (action != 3) path = saveCaptureWithUserTemplate(pixels, width, height, startOptions.foregroundApp);
    if (!path.empty() && action == 1) copyFileToClipboard(path);
    else if (!path.empty() && action == 2) cutFileToClipboard(path);
    else copyImageToClipboard(width, height, pixels.data());
    if (!path.empty()) Setting::instance->addHistoryItem(path, width, height, L"long", pixels);
    return true;
}

bool WinCap::saveLongCapture() {
    if (!longCapture || longCapture->stitch.rows < 1 || !longCapture->bar) return false;
    return longCapture->bar->save();
}

void WinCap::toggleLongEditing() {
    if (stage != Scrolling || !longCapture || !longCapture->bar) return;
    if (longCapture->bar->editing) {
        deselectTool();
        annotating = false;
        longCapture->setEditing(false);
    } else {
        ensureAnnotation();
        if (toolSub && toolSub->hwnd) SetWindowLongPtrW(toolSub->hwnd, GWLP_HWNDPARENT, LONG_PTR(hwnd));
        longCapture->setEditing(true);
        annotating = true;
    }
    layoutToolWindows();
    repaint();
}

// ---- the engine's timers and the wheel

void WinCap::scrollingTick(unsigned id) {
    if (!longCapture) return;
    switch (id) {
        case kLongScrollTimer - 0x8000:
            longCapture->autoScrollTick();
            break;
        case kLongStatusTimer - 0x8000:
            longCapture->statusTick();
            break;
        case kLongEdgeTimer - 0x8000:
            longCapture->edgeScrollTick();
            break;
        default:
            break;
    }
}

bool WinCap::scrollingWheel(POINT p, float delta) {
    return longCapture && longCapture->onWheel(p, delta);
}
