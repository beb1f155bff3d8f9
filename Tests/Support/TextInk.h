#pragma once
// Text as a screenshot shows it. A column of a band of rows holds ink when its pixels are not all alike: text has
// edges, while a fill behind it (a pill, a hovered entry, a dark selected tab) is alike down a column in its straight
// part, whatever its colour. Ink columns closer than a gap make one span: a word, a label, a chord.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Core/ImageFile.h"

namespace TextInk {

struct Span {
    int left = 0, right = 0;  // columns [left, right)
    int width() const { return right - left; }
};

inline uint32_t rgbAt(const LoadedImage& image, int x, int y) {
    const uint8_t* p = &image.pixels[(size_t(y) * image.width + x) * 4];
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

inline int distance(uint32_t a, uint32_t b) {
    int d = 0;
    for (int shift : {0, 8, 16}) d = std::max(d, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return d;
}

inline bool inkColumn(const LoadedImage& image, int x, int top, int bottom, int tolerance) {
    const uint32_t first = rgbAt(image, x, top);
    for (int y = top + 1; y < bottom; ++y)
        if (distance(rgbAt(image, x, y), first) > tolerance) return true;
    return false;
}

// The spans of ink in rows [top, bottom) and columns [left, right) of the image, gaps narrower than minGap closed.
inline std::vector<Span> spans(const LoadedImage& image, int top, int bottom, int left, int right, int minGap,
                               int tolerance = 40) {
    std::vector<Span> out;
    top = std::max(top, 0);
    bottom = std::min(bottom, image.height);
    left = std::max(left, 0);
    right = std::min(right, image.width);
    if (top >= bottom) return out;
    for (int x = left; x < right; ++x) {
        if (!inkColumn(image, x, top, bottom, tolerance)) continue;
        if (!out.empty() && x - out.back().right < minGap) out.back().right = x + 1;
        else out.push_back({x, x + 1});
    }
    return out;
}

}  // namespace TextInk
