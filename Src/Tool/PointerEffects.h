#pragma once
// The pointer effects of recordings, which the capture window keeps while a recording or demo recording runs and
// the recorder draws into its frames: the captured cursor, the click marks, the mouse trail and the lens.
#include <windows.h>

#include <cstdint>
#include <vector>

#include "Annot/PenStroke.h"

struct PointerEffects {
    struct ClickMark {
        POINT point{};
        uint64_t tick = 0;
    };

    bool showCursor = false;
    // The cursor captured as the window opened (top-down BGRA) with its hot spot.
    bool cursorValid = false;
    std::vector<uint8_t> cursorPixels;
    int cursorWidth = 0, cursorHeight = 0;
    int cursorHotspotX = 0, cursorHotspotY = 0;
    TimedTrail mouseTrail{{}, 4.0f, 600};
    std::vector<ClickMark> clickMarks;
    bool cursorHidden = false;  // the click pulse hides the system cursor
    int lensOverride = -1;      // -1 the setting decides, 0 off, 1 on
    float lensZoom = 1.5f;
};
