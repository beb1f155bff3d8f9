#pragma once
// Small BGRA pictures of printed lines and the OcrLine records that describe them, for the layout tests.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Ocr/OcrResult.h"

struct LinePage {
    int W, H;
    std::vector<uint8_t> px;
    LinePage(int w, int h, uint8_t r = 255, uint8_t g = 255, uint8_t b = 255, uint8_t a = 255)
        : W(w), H(h), px(size_t(w) * h * 4) {
        fill(0, 0, w, h, r, g, b, a);
    }
    void fill(int x, int y, int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
        for (int row = y; row < y + h; ++row)
            for (int col = x; col < x + w; ++col) {
                if (col < 0 || row < 0 || col >= W || row >= H) continue;
                uint8_t* p = &px[(size_t(row) * W + col) * 4];
                p[0] = b, p[1] = g, p[2] = r, p[3] = a;
            }
    }
    // Vertical strokes of the given width every `pitch` columns: a crude row of glyphs.
    void strokes(int x, int y, int w, int h, int stroke, int pitch, uint8_t r, uint8_t g, uint8_t b) {
        for (int col = x; col + stroke <= x + w; col += pitch) fill(col, y, stroke, h, r, g, b);
    }
};

inline OcrLine textLine(const std::wstring& text, float x, float y, float w, float h, bool vertical = false) {
    OcrLine l;
    l.text = l.displayText = text;
    l.x = x, l.y = y, l.w = w, l.h = h;
    l.vertical = vertical;
    return l;
}

// A line of w x h turned by deg degrees about (cx, cy), with its bounding box.
inline OcrLine tiltedLine(const std::wstring& text, float cx, float cy, float w, float h, float deg) {
    OcrLine l = textLine(text, 0, 0, 0, 0);
    float a = deg * 3.14159265f / 180, c = std::cos(a), s = std::sin(a);
    const float u[4] = {-w / 2, w / 2, w / 2, -w / 2}, v[4] = {-h / 2, -h / 2, h / 2, h / 2};
    float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
    for (int i = 0; i < 4; ++i) {
        l.quadX[i] = cx + u[i] * c - v[i] * s;
        l.quadY[i] = cy + u[i] * s + v[i] * c;
        minX = std::fmin(minX, l.quadX[i]), maxX = std::fmax(maxX, l.quadX[i]);
        minY = std::fmin(minY, l.quadY[i]), maxY = std::fmax(maxY, l.quadY[i]);
    }
    l.x = minX, l.y = minY, l.w = maxX - minX, l.h = maxY - minY;
    l.rotated = true;
    l.angle = a;
    return l;
}

inline OcrResult resultOf(std::vector<OcrLine> lines) {
    OcrResult r;
    r.ok = true;
    for (OcrLine& l : lines) r.addLine(std::move(l));
    return r;
}
