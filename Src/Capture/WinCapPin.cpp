// Pinning a capture: the selection, composed with its shapes, becomes a pin at the selection's place on the screen
// and the capture window closes.
#include <windows.h>

#include <cmath>
#include <vector>

#include "Capture/CutMask.h"
#include "Capture/WinCap.h"
#include "Core/FeatureLaunch.h"

void WinCap::pinSelection() {
    if (!cutMask || !cutMask->hasSelection()) return;
    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
    if (!renderSelection(pixels, w, h, true, true)) return;
    const int left = int(std::floor(cutMask->selection.left)) + x;
    const int top = int(std::floor(cutMask->selection.top)) + y;
    annotating = false;
    featureLaunch().pinPixels(left, top, w, h, std::move(pixels), L"");
    DestroyWindow(hwnd);
}
