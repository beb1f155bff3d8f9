#pragma once
// The pointer effects of recordings: the captured cursor, the click marks, the mouse trail, the highlight and the
// lens. The capture window keeps them while a recording or demo recording runs; the recorder draws them into its
// frames.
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
    // Where the lens sits from the pointer (the cursor's visual centre), the highlighted point (client pixels, -1
    // none) and the buttons held at the last step (left, right, middle), so that a click counts once.
    int lensOffsetX = 0, lensOffsetY = 0;
    POINT highlightPoint{-1, -1};
    bool buttonWasDown[3] = {false, false, false};
};
