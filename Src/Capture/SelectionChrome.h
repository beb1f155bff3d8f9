#pragma once
// The frame window of a recording or demo recording: a transparent, click-through top-most window over the
// capture window that draws the recorded area's shadow, frame and information bar outside the selection and, where
// the system keeps it out of recordings, the pointer overlays.
#include <windows.h>

#include "Nimb/WinBase.h"

class WinCap;

namespace Nimb {
class Canvas;
}

class SelectionChrome : public Nimb::WinBase {
public:
    SelectionChrome(WinCap* window, bool drawSelection);

    void render() override;
    void onCreated() override;
    LRESULT hitTest(POINT screen) override;

    WinCap* capture;
    Nimb::Canvas* canvas = nullptr;
    bool drawSelection;

private:
    // The window's region: the frame around the selection, unless the window draws the pointer effects as well.
    void keepToFrame();
    RECT frameInner{}, frameOuter{};
    bool frameRegionSet = false;
};
