#pragma once
// How the translation of one tilted line is set along it: the room it may take along its direction (up to the
// next tilted line on its row or near the window edge) and below it (up to the next line), the font size from the
// ink height, and the share of that size (fill) at which the wrapped translation fits the room below.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "Ocr/LineImageAnalysis.h"

struct RotatedLineLayout {
    bool valid = false;
    GroupQuadBox box;
    float fontSize = 0;  // DIPs
    float fill = 1;
    float pad = 0, availWidth = 0, availHeight = 0;  // window pixels
};

// Height in pixels of text at a font size (DIPs) wrapped at a width (DIPs).
using MeasureHeight = std::function<float(const std::wstring& text, float sizeDip, float maxWidthDip)>;

// The text set is the line's displayText (a bullet line starts with "•  "); windowWidth and windowHeight are
// window pixels.
RotatedLineLayout rotatedLineLayout(const std::vector<OcrLine>& lines, size_t i, float sx, float sy,
                                    float windowWidth, float windowHeight, float scale, const MeasureHeight& measure);
