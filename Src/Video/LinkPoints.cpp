// Link points: the controller's overlay feed comes with the recording mode, the lens window's thread with the
// input display of recordings.
#include "Video/CapVideo.h"
#include "Video/MagLens.h"

void CapVideo::syncOverlay() {}

void MagLensHost::renderFrame() {}

void magLensThread(MagLensHost*) {}

LRESULT CALLBACK magLensWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}
