#pragma once
// The process-wide state of the floating magnifier lens.
#include <windows.h>

class MagLensHost {
public:
    static MagLensHost& instance();
    float zoom = 1.5f;
    bool active = false;
    void showAt(POINT center, float scale, float baseSize);
    void hide();
};
