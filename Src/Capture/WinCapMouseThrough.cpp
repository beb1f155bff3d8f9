// Mouse-through of the capture window: the pointer and Esc reach the windows below while the window stays on top
// (a recording's area, the demo canvas outside its board).
#include <windows.h>

#include "Capture/CaptureTimers.h"
#include "Capture/DemoCanvasMode.h"
#include "Capture/WinCap.h"
#include "Video/CapVideo.h"

namespace {

constexpr LONG_PTR kThroughStyles = WS_EX_LAYERED | WS_EX_TRANSPARENT;

// Adds or removes the styles that let the pointer through; a window that is layered by nature stays layered.
void setPassThrough(WinCap& cap, bool on) {
    LONG_PTR ex = GetWindowLongPtrW(cap.hwnd, GWL_EXSTYLE);
    if (on) {
        ex |= kThroughStyles;
        SetWindowLongPtrW(cap.hwnd, GWL_EXSTYLE, ex);
        if (!cap.layered) SetLayeredWindowAttributes(cap.hwnd, 0, 255, LWA_ALPHA);
    } else {
        ex &= cap.layered ? ~LONG_PTR(WS_EX_TRANSPARENT) : ~kThroughStyles;
        SetWindowLongPtrW(cap.hwnd, GWL_EXSTYLE, ex);
    }
    SetWindowPos(cap.hwnd, nullptr, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void dropPress(WinCap& cap) {
    if (GetCapture() == cap.hwnd) ReleaseCapture();
    cap.press.held = false;
}

}  // namespace

void WinCap::setMouseThrough(bool on) {
    mouseThrough = on;
    if (!hwnd) return;
    if (on) {
        releaseEscHotkey(hwnd);
    } else {
        registerEscHotkey(hwnd);
    }
    if (demo && demo->boardMode != 0) {
        KillTimer(hwnd, windowTimerId(DemoMouseThrough));
        if (on) {
            dropPress(*this);
            setTimer(kDemoMouseThroughPollMs, DemoMouseThrough);
        }
        updateDemoMouseThrough();
        repaint();
        return;
    }
    KillTimer(hwnd, windowTimerId(DemoMouseThrough));
    if (on) dropPress(*this);
    setPassThrough(*this, on);
    if (capVideo && capVideo->bar) {
        capVideo->bar->mouseThrough = on;
        capVideo->bar->setButtonActive(capVideo->bar->pierce, on);
    }
}

void WinCap::updateDemoMouseThrough() {
    if (!hwnd) return;
    bool through = demo && demo->boardMode != 0 && mouseThrough;
    if (through && demo->boardMode != 3) {
        POINT cursor{};
        GetCursorPos(&cursor);
        const D2D1_RECT_F board = demo->boardRect();
        const float cx = float(cursor.x - x), cy = float(cursor.y - y);
        through = !(cx >= board.left && cx < board.right && cy >= board.top && cy < board.bottom);
    }
    const bool now = (GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TRANSPARENT) != 0;
    if (through != now) setPassThrough(*this, through);
}
