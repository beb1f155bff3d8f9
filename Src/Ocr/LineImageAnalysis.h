#pragma once
// Measurements of recognised lines on the picture they came from: page and ink colours, glyph heights, boldness,
// coloured words, drawn bullets and the geometry of skewed lines. The image is BGRA, rows top-down, W x H pixels.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "Ocr/OcrResult.h"

using OcrImage = std::vector<uint8_t>;

struct QuadGeometry {
    bool valid = false;
    float centreX = 0, centreY = 0, width = 0, height = 0;
    float angleDegrees = 0;
};

struct GroupQuadBox {
    bool valid = false;
    float angleDegrees = 0, centreX = 0, centreY = 0, width = 0, height = 0, minU = 0, minV = 0, meanLineHeight = 0;
};

// A coloured stretch of a line, as fractions of the line length.
struct ColorRun {
    float start = 0, end = 0;
    uint32_t colour = 0;  // 0xRRGGBBAA
};

struct BorderColor {
    int r = 0, g = 0, b = 0;
    uint32_t rgba() const { return (uint32_t(r) << 24) | (uint32_t(g) << 16) | (uint32_t(b) << 8) | 0xFF; }
    bool dark() const { return 299 * r + 587 * g + 114 * b < 151000; }
};

constexpr uint32_t kPageColorDefault = 0xFFFFFFF2;
constexpr uint32_t kInkOnLight = 0x14181CFF;
constexpr uint32_t kInkOnDark = 0xF8FBFBFF;

int luma(int r, int g, int b);
// True when the buffer holds W x H BGRA pixels.
bool usableImage(const OcrImage& image, int W, int H);

std::optional<BorderColor> borderMedianColor(const OcrImage& image, int W, int H, float x, float y, float w, float h);
// (background colour, default text colour)
std::pair<uint32_t, uint32_t> estimatePageColors(const OcrImage& image, int W, int H, const std::vector<OcrLine>& lines);
// Height in rows of the glyphs inside the box, 0 when none; firstRow receives the first ink row relative to the box.
float inkRowExtent(const OcrImage& image, int W, int H, float x, float y, float w, float h, int* firstRow = nullptr);
float strokeWidth(const OcrImage& image, int W, int H, const OcrLine& line);
void markBoldLines(const OcrImage& image, int W, int H, std::vector<OcrLine>& lines, float scale);
// The ink colour of a line (0xRRGGBBAA), 0 when it cannot be told.
uint32_t lineTextColor(const OcrImage& image, int W, int H, const OcrLine& line);
bool lineColorRuns(const OcrImage& image, int W, int H, const OcrLine& line, uint32_t textColor,
                   std::vector<ColorRun>& out);
// Column where a bullet drawn left of the line starts, or -1.
float findBulletGlyph(const OcrImage& image, int W, int H, float x, float y, float lineHeight);
QuadGeometry quadGeometry(const OcrLine& line, float sx, float sy);
GroupQuadBox groupQuadBox(const std::vector<OcrLine>& lines, size_t from, size_t to, float sx, float sy);
bool pointInQuad(const OcrLine& line, float x, float y);
