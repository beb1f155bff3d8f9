#pragma once
// Engine 0: the downloadable offline runtime lw_ppocr_c.dll with the PP-OCRv6 model packs.
#include <cstdint>
#include <string>
#include <vector>

#include "Ocr/OcrResult.h"

OcrResult recognizePpOcr(int32_t width, int32_t height, const uint8_t* pixels);

// One line of a run, in pixels of the caller's image.
struct PpOcrCandidate {
    std::wstring text;
    float score = 0;
    float x = 0, y = 0, w = 0, h = 0;
    bool vertical = false;
    bool skewed = false;
    float quadX[4] = {}, quadY[4] = {};
    float angle = 0;
    float W = 0, H = 0;  // length along the text and thickness across it
};

struct GlyphGap {
    bool found = false;
    int inkX = 0, gapWidth = 0, glyphWidth = 0;
};
// Looks in a box of a BGR image for a leading glyph followed by a clear gap before the rest of the ink.
GlyphGap findLeadingGlyphGap(const uint8_t* bgr, int width, int height, int x0, int y0, int x1, int y1);

OcrResult buildPpOcrResult(const std::vector<PpOcrCandidate>& candidates, int32_t width, int32_t height,
                           const std::wstring& runError);
