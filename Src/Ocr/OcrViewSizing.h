#pragma once
// The per-line choices of the OCR result view before any text box exists: font sizes harmonised across the
// lines (body text shares one size, headings keep theirs) and the alignment of each line. Window pixels.
#include <cstdint>
#include <utility>
#include <vector>

#include "Ocr/LineImageAnalysis.h"

struct LineSizes {
    std::vector<float> estimate, size, keptSize;
    float median = 0, common = 0;
};

struct LineAlignment {
    std::vector<int32_t> align;  // 0 left, 1 centre, 2 right
    float leftQuartile = 0;
};

// (cluster index per value, cluster sizes): each cluster takes every later value within tolerance of its first.
std::pair<std::vector<int>, std::vector<int>> clusterValues(const std::vector<float>& values, float tolerance);
// A heading candidate: clearly taller than the median, or somewhat taller and short and narrow.
bool isSizeOutlier(float estimate, float median, const OcrLine& line, float imageWidth);

LineSizes chooseLineSizes(const OcrImage& image, int W, int H, const std::vector<OcrLine>& lines, float sx, float sy,
                          float scale);
LineAlignment detectAlignment(const std::vector<OcrLine>& lines, float sx);
