#pragma once
// How a laid-out recognised line is fitted into its target box: the scale that makes the text as tall as the
// ink it replaces (never larger, never wider than the box), where the scaled visual goes, and the rectangle that
// hit testing then uses.
#include <d2d1.h>

#include <cstdint>

struct OcrTextTarget {
    float boxWidth = 0, boxHeight = 0, boxX = 0, boxY = 0;
    float targetHeight = 0;  // 0 disables the fit
    float fillRatio = 1;
    bool shrinkOnly = false;
    int32_t align = 0;  // 0 left, 1 centre, 2 right
    bool vertical = false;
    bool rotated = false;
    float angleDegrees = 0, centreX = 0, centreY = 0;
};

struct OcrTextFit {
    bool applied = false;
    float fitScale = 1;
    float offsetX = 0, offsetY = 0;  // of the visual, whose centre point is (d / 2, e / 2)
    D2D1_RECT_F rect{};              // the node rectangle after the fit
};

// d x e: the size the text box measured for its text; scale: the window scale.
OcrTextFit fitOcrText(const OcrTextTarget& target, float d, float e, float scale);
