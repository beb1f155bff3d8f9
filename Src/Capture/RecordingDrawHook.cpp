// Drawing on a running recording. The stage leaves the recorded area out of its windows (WinCapRegion.cpp), so
// the pointer there reaches the windows below; while a drawing tool is picked, a low-level mouse hook takes the
// presses and moves over the area for the capture window instead, and a gesture pressed there stays with the window
// until its release, wherever the pointer goes. The window's mouse capture cannot be relied on for that: the press
// never reached the system, and where the window has no pixels the moves went on to the window below. The shapes
// it draws become part of the window, and so of the recording.
#include <windows.h>

#include "Capture/CaptureLinks.h"
#include "Capture/WinCap.h"
#include "Video/CapVideo.h"

namespace {

HHOOK recordingDrawHook = nullptr;
// The buttons of the gesture the hook took (MK_LBUTTON, MK_RBUTTON), none between gestures. The hook keeps them
// itself: a press it takes never reaches the system's key state.
WPARAM heldButtons = 0;

bool drawsOnRecording(WinCap* cap) {
    return cap && cap->hwnd && cap->stage == WinCap::Recording && cap->capVideo && cap->capVideo->running() &&
           cap->annotating && !cap->mouseThrough && cap->currentTool() != ToolId::None && cap->cutMask &&
           cap->cutMask->hasSelection();
}

WPARAM buttonOf(WPARAM msg) {
    switch (msg) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP: return MK_LBUTTON;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP: return MK_RBUTTON;
        default: return 0;
    }
}

bool takenMessage(WPARAM msg) {
    return msg == WM_MOUSEMOVE || buttonOf(msg) != 0;
}

LRESULT CALLBACK recordingDrawProc(int code, WPARAM wParam, LPARAM lParam) {
    WinCap* cap = WinCap::instance;
    if (code != HC_ACTION || !takenMessage(wParam)) return CallNextHookEx(nullptr, code, wParam, lParam);
    if (!drawsOnRecording(cap)) {
        heldButtons = 0;
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    const auto* info = reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam);
    POINT client{info->pt.x - cap->x, info->pt.y - cap->y};
    // A gesture that began elsewhere (on the window's own pixels or its bars) is left to the system.
    const bool ours =
        heldButtons != 0 || (GetCapture() == nullptr && rectContainsPoint(cap->cutMask->selection, client));
    if (!ours) return CallNextHookEx(nullptr, code, wParam, lParam);
    const bool press = wParam == WM_LBUTTONDOWN || wParam == WM_RBUTTONDOWN;
    if (press) heldButtons |= buttonOf(wParam);
    else heldButtons &= ~buttonOf(wParam);
    WPARAM keys = heldButtons;
    if (GetKeyState(VK_CONTROL) < 0) keys |= MK_CONTROL;
    if (GetKeyState(VK_SHIFT) < 0) keys |= MK_SHIFT;
    PostMessageW(cap->hwnd, static_cast<UINT>(wParam), keys, MAKELPARAM(client.x, client.y));
    return 1;
}

}  // namespace

void syncRecordingDrawHook(WinCap* cap) {
    const bool on = drawsOnRecording(cap);
    if (on && !recordingDrawHook) {
        recordingDrawHook = SetWindowsHookExW(WH_MOUSE_LL, recordingDrawProc, GetModuleHandleW(nullptr), 0);
    } else if (!on && recordingDrawHook) {
        UnhookWindowsHookEx(recordingDrawHook);
        recordingDrawHook = nullptr;
        heldButtons = 0;
    }
}
