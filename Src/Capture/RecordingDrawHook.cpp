// Drawing on a running recording. The stage leaves the recorded area out of its windows (WinCapRegion.cpp), so
// the pointer there reaches the windows below; while a drawing tool is picked, a low-level mouse hook takes the
// presses and moves over the area for the capture window instead. Its mouse capture then takes the rest of a
// gesture, and the shapes it draws become part of the window, and so of the recording.
#include <windows.h>

#include "Capture/CaptureLinks.h"
#include "Capture/WinCap.h"
#include "Video/CapVideo.h"

namespace {

HHOOK recordingDrawHook = nullptr;

bool drawsOnRecording(WinCap* cap) {
    return cap && cap->hwnd && cap->stage == WinCap::Recording && cap->capVideo && cap->capVideo->running() &&
           cap->annotating && !cap->mouseThrough && !cap->currentTool().empty() && cap->cutMask &&
           cap->cutMask->hasSelection();
}

bool takenMessage(WPARAM msg) {
    return msg == WM_MOUSEMOVE || msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP || msg == WM_RBUTTONDOWN ||
           msg == WM_RBUTTONUP;
}

LRESULT CALLBACK recordingDrawProc(int code, WPARAM wParam, LPARAM lParam) {
    WinCap* cap = WinCap::instance;
    // With the capture held the system brings the gesture to the window itself.
    if (code == HC_ACTION && takenMessage(wParam) && drawsOnRecording(cap) && GetCapture() == nullptr) {
        const auto* info = reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam);
        POINT client{info->pt.x - cap->x, info->pt.y - cap->y};
        if (rectContainsPoint(cap->cutMask->selection, client)) {
            WPARAM keys = 0;
            if (wParam == WM_LBUTTONDOWN || (wParam == WM_MOUSEMOVE && GetAsyncKeyState(VK_LBUTTON) < 0))
                keys |= MK_LBUTTON;
            if (GetKeyState(VK_CONTROL) < 0) keys |= MK_CONTROL;
            if (GetKeyState(VK_SHIFT) < 0) keys |= MK_SHIFT;
            PostMessageW(cap->hwnd, static_cast<UINT>(wParam), keys, MAKELPARAM(client.x, client.y));
            return 1;
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

void syncRecordingDrawHook(WinCap* cap) {
    const bool on = drawsOnRecording(cap);
    if (on && !recordingDrawHook) {
        recordingDrawHook = SetWindowsHookExW(WH_MOUSE_LL, recordingDrawProc, GetModuleHandleW(nullptr), 0);
    } else if (!on && recordingDrawHook) {
        UnhookWindowsHookEx(recordingDrawHook);
        recordingDrawHook = nullptr;
    }
}
