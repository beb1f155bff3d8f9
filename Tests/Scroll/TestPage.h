/*
 * Builds a repeatable BGRA picture from a seed and hands out rows of it as if they were screen
 * grabs. The constructor paints everything, going down from row 12 and choosing text or a photo
 * block at each step, and the readers then only look into the finished buffer. All random choices
 * come from one shared generator state, so an added or moved draw changes everything painted after
 * it.
 */
#pragma once
// A tall coloured page of the stitcher tests, made independently of the program's own self-test page: lines of
// "words" in dark inks on paper, spaced by blank rows, with photo-like blocks now and then. Frames are windows of
// rows of it.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

class TestPage {
public:
    TestPage(int width, int height, uint32_t seed) : width(width), height(height) {
        pixels.resize(static_cast<size_t>(width) * height * 4);
        // The seed must not be zero: the shifts and XORs in next() would then return 0 for ever.
        state = seed;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) put(x, y, 246, 243, 236);
        int y = 12;
        while (y < height) {
            if (next() % 14 == 0) {
                const int rows = 60 + next() % 60;
                // The bottom is clipped because put() checks no bounds; y still advances by the
                // full height, which ends the loop.
                photo(y, std::min(y + rows, height));
                y += rows + 8 + next() % 6;
                continue;
            }
            const int lineHeight = 12 + next() % 9;
            line(y, std::min(y + lineHeight, height));
            y += lineHeight + 6 + next() % 7;
        }
    }

    const uint8_t* row(int y) const { return pixels.data() + static_cast<size_t>(y) * width * 4; }
    int rowBytes() const { return width * 4; }
    // Rows [top, top + rows) of the page, packed.
    std::vector<uint8_t> frame(int top, int rows) const {
        // Needs top + rows <= height, as nothing is clipped: with 3000 rows, a 500-row frame can
        // start at 2500 at the latest.
        return std::vector<uint8_t>(row(top), row(top) + static_cast<size_t>(rows) * width * 4);
    }

    int width, height;
    std::vector<uint8_t> pixels;

private:
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    void put(int x, int y, int r, int g, int b) {
        uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
        p[0] = static_cast<uint8_t>(b);
        p[1] = static_cast<uint8_t>(g);
        p[2] = static_cast<uint8_t>(r);
        p[3] = 255;
    }
    void line(int top, int bottom) {
        int x = 24 + next() % 16;
        const int right = width - 40;
        while (x < right) {
            const int wordWidth = 8 + next() % 56;
            const int r = next() % 90, g = next() % 90, b = next() % 120;
            // About one pixel in three gets ink; the others keep the paper painted before.
            for (int xx = x; xx < std::min(x + wordWidth, right); ++xx)
                for (int yy = top; yy < bottom; ++yy)
                    if (next() % 3 == 0) put(xx, yy, r, g, b);
            x += wordWidth + 5 + next() % 10;
        }
    }
    void photo(int top, int bottom) {
        const int left = 30 + next() % 60, right = width - 50 - next() % 80;
        const int r0 = next() % 200, g0 = next() % 200, b0 = next() % 200;
        // The noise adds 0 to 23 and sums wrap at 256: r0 = 199 at column 300 with noise 23 gives
        // 322, stored as 66.
        for (int yy = top; yy < bottom; ++yy)
            for (int xx = left; xx < right; ++xx)
                put(xx, yy, (r0 + xx / 3 + next() % 24) % 256, (g0 + yy / 2 + next() % 24) % 256,
                    (b0 + (xx + yy) / 5 + next() % 24) % 256);
    }

    uint32_t state = 1;
};
