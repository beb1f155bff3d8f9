#pragma once
// The annotation host's window timers (AnnotHost::setTimer adds 0x8000) and the delays it runs them with.

enum HostTimer : unsigned {
    HoverRepaint = 100,
    StyleSampleEnd = 210,
    FadingInk = 211,
    CaretBlink = 212,
    CalloutEdit = 213,
    DelayedStyleLoad = 214,
};

// Delays in milliseconds.
constexpr unsigned kHandleHoverMs = 800;    // the pointer rests on a new handle before the host paints again
constexpr unsigned kStyleSampleMs = 700;    // the style sample stays after a change of style
constexpr unsigned kFadingInkFrameMs = 15;  // one step of fading ink
constexpr unsigned kCaretBlinkMs = 500;     // half a period of the text caret
constexpr unsigned kSoonMs = 1;             // work left for the next round of the message loop
