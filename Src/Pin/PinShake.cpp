/*
 * Shakes a window sideways by timer and puts it back where it was. start raises the window, notes
 * its origin and sets the timer; each tick then makes one move. The owner must pass the timer's
 * events to tick, because nothing here handles messages. The ninth tick or cancel stops the timer,
 * and both return the window through moveBack.
 */
#include "Pin/PinShake.h"

namespace {
constexpr UINT kShakePeriodMs = 26;
constexpr int kShakeMoves = 8;

void moveBack(HWND window, const PinShake& shake) {
    if (!window || !IsWindow(window)) return;
    if (shake.keepTopMost)
        SetWindowPos(window, nullptr, shake.originLeft, shake.originTop, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    else
        SetWindowPos(window, HWND_NOTOPMOST, shake.originLeft, shake.originTop, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}
}  // namespace

void PinShake::start(HWND window, bool keep) {
    if (!window || !IsWindow(window)) return;
    const UINT still = SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE;
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, still);
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, still);
    if (active) {
        // Mid-shake the window is off its place, so reading its position again would make it
        // drift.
        KillTimer(window, kPinShakeTimer);  // the first origin stays
    } else {
        RECT r;
        if (!GetWindowRect(window, &r)) return;
        originLeft = r.left;
        originTop = r.top;
    }
    keepTopMost = keep;
    step = 0;
    active = true;
    SetTimer(window, kPinShakeTimer, kShakePeriodMs, nullptr);
}

bool PinShake::tick(HWND window) {
    if (!active) return false;
    if (!window || !IsWindow(window)) {
        active = false;
        return false;
    }
    int k = step++;
    if (step <= kShakeMoves) {
        // Swings in shrinking pairs around the origin: 8, -8, 6, -6, 4, -4, 2, -2 pixels.
        int dx = (4 - k / 2) * (k % 2 == 0 ? 2 : -2);
        SetWindowPos(window, nullptr, originLeft + dx, originTop, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return true;
    }
    active = false;
    KillTimer(window, kPinShakeTimer);
    moveBack(window, *this);
    return false;
}

void PinShake::cancel(HWND window) {
    if (!active) return;
    active = false;
    if (window && IsWindow(window)) KillTimer(window, kPinShakeTimer);
    moveBack(window, *this);
}
