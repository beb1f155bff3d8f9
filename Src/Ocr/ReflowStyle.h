#pragma once
// The choices of the reflowed layout of an OCR result (paragraphs on a plain panel): one bullet character for
// all list items, the base font size, the font size and weight of every paragraph and the alignment of the
// whole text.
#include <cstdint>
#include <vector>

#include "Ocr/OcrResult.h"

struct ReflowStyle {
    wchar_t bullet = 0;  // the most frequent leading bullet, 0 when no line starts with one
    float baseSize = 0;  // DIPs
    std::vector<float> lineSize;  // DIPs, per line (its paragraph's)
    std::vector<bool> lineBold;   // per line (its paragraph's)
    int32_t align = 0;            // 0 left, 1 centre, 2 right
};

// inkHeights: ink height of every line in window pixels (0 when unknown); align: the alignment of every line.
ReflowStyle chooseReflowStyle(const std::vector<OcrLine>& lines, const std::vector<float>& inkHeights,
                              const std::vector<int32_t>& align, float scale);
