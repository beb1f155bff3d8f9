// The recognition panel over the selection, opened and closed from the main bar, its commands and keys.
#include "Capture/WinCap.h"
#include "Ocr/ToolOcr.h"
#include "Tool/ToolCap.h"

namespace {

void refreshBar(WinCap& cap) {
    if (!cap.toolCap) return;
    cap.toolCap->clearCurrentTool(true);
    cap.toolCap->refreshToggleButtons();
}

}  // namespace

void WinCap::toggleOcr() {
    if (!ocrPanel || ocrPanel->translateMode) startOcrInternal(false);
    else closeOcr();
    refreshBar(*this);
}

void WinCap::toggleTranslate() {
    if (ocrPanel && ocrPanel->translateMode) closeOcr();
    else startOcrInternal(true);
    refreshBar(*this);
}
