// The capture window as the bars, stages and pins see it: its selection, chrome and modes.
#include "Capture/CutMask.h"
#include "Capture/SelectionChrome.h"
#include "Capture/WinCap.h"
#include "Ocr/ToolOcr.h"
#include "Video/CapVideo.h"
#include "Win/LongCapture.h"

bool WinCap::hasSelection() const { return cutMask && cutMask->hasSelection(); }

D2D1_RECT_F WinCap::selectionRect() const { return hasSelection() ? cutMask->selection : D2D1_RECT_F{}; }

float WinCap::selectionScale() { return cutMask ? cutMask->selectionScale() : 0; }

float WinCap::selectionBorderWidth() const { return cutMask ? cutMask->borderWidth : 2; }

bool WinCap::selectionEdgeAt(POINT client) {
    if (!hasSelection()) return false;
    const int hit = cutMask->hitTest(client);
    return hit >= CutMask::HitLeft && hit <= CutMask::HitBottomLeft;
}

LPCWSTR WinCap::selectionCursorAt(POINT client) {
    return cursorIdForHit(cutMask ? cutMask->hitTest(client) : CutMask::HitNone);
}

bool WinCap::hasSelectionChrome() const { return selectionChrome != nullptr; }

HWND WinCap::selectionChromeWindow() const { return selectionChrome ? selectionChrome->hwnd : nullptr; }

LongCapture* WinCap::longCaptureStage() { return longCapture.get(); }

CapVideo* WinCap::recorder() { return capVideo.get(); }

bool WinCap::ocrPanelOpen() const { return ocrPanel != nullptr; }

bool WinCap::ocrTranslating() const { return ocrPanel && ocrPanel->translateMode; }
