#pragma once
// The capture window's own timers (AnnotHost::setTimer adds 0x8000; KillTimer takes the window's id) and the
// delays and thresholds its input and modes run with.
#include <cstdint>

enum CaptureTimer : unsigned {
    HoverAnimation = 0x5201,     // CutMask's hover frame moves to its target
    HoverRetry = 0x5202,         // CutMask asks again for the element under the pointer
    HoverLatest = 0x5203,        // CutMask asks about the pointer's latest point, which came too soon to ask at once
    KeyTextsExpire = 0x5301,     // the keystroke display empties
    RecordingOverlay = 0x5302,   // one step of the recording stage's overlay and pointer effects
    LensEffect = 0x5303,         // the demo canvas follows the lens setting
    SlideShowRaise = 0x5401,     // the main bar goes back over a starting slide show
    DemoMouseThrough = 0x5402,   // the demo canvas's mouse-through follows the pointer
    ColorCopiedClose = 0x5501,   // a colour copied before any selection closes the window
    DemoRecordingClock = 0x5601, // the demo recording's clock
    CodeScanStart = 0x5701,      // the code scan of a new selection starts
};

// The id of a capture timer as the window and KillTimer see it.
constexpr unsigned windowTimerId(CaptureTimer timer) {
    return timer + 0x8000u;
}

// Delays in milliseconds.
constexpr unsigned kFrameTickMs = 16;              // the overlay, lens and hover animation steps
constexpr unsigned kHoverRetryMs = 80;             // the element query is asked again
constexpr unsigned kDemoMouseThroughPollMs = 30;   // the demo canvas checks where the pointer is
constexpr unsigned kDemoClockMs = 1000;            // the demo recording's clock
constexpr uint64_t kColorCopiedSelectingMs = 100;  // a colour copied before any selection shows before closing
constexpr uint64_t kColorCopiedMs = 1500;          // the magnifier shows "copied" after a colour is copied
constexpr uint64_t kClickMarkLifeMs = 520;         // a click mark of a recording fades out
constexpr uint64_t kClickPulseMs = 320;            // the cursor's pulse after a click, while it hides the cursor

// Distances in pixels.
constexpr int kClickSlopPx = 4;        // a press that moves less (across plus down) selects the hovered target
constexpr int kMinSelectionPx = 5;     // a narrower or lower selection is dropped and cannot be delivered
constexpr int kShiftNudgeStepPx = 10;  // an arrow key with Shift moves the selection this far, without it 1
