#pragma once
// The horizontal wobble that draws the eye to a pin that is already open, instead of opening a second one.
#include <windows.h>

// Window timer of the shake steps (the toolkit's timer event sees it as 103).
constexpr UINT_PTR kPinShakeTimer = 32871;

struct PinShake {
    int originLeft = 0;  // screen pixels when the shake began
    int originTop = 0;
    int step = 0;        // moves made so far (0 to 8)
    bool active = false;
    bool keepTopMost = true;  // stays top-most after the shake

    // Raises the window and starts (or restarts, keeping the first origin) eight moves of 26 ms.
    void start(HWND window, bool keepTopMost);
    // One tick: true while the shake goes on, false when it ended or was not running.
    bool tick(HWND window);
    // Ends a running shake at once: back to the origin with the same z-order rule as the last tick.
    void cancel(HWND window);
};
