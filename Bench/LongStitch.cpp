// Scrolling-capture benchmark: LongStitcher::addFrame on 1920 x 1080 frames of a textured synthetic page scrolled by
// 60 to 240 rows a step, against bare GDI grabs (grabScreenGdi) of a 1920 x 1080 rectangle in the same run. Prints
// the frames per second of each and the ratio of stitch time to grab time per frame (at most 1: the stitch thread
// keeps pace with the grab thread; the goal is also at least 30 stitched frames per second).
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "BenchUtil.h"
#include "Core/ImageFile.h"
#include "Scroll/LongStitcher.h"

namespace {

using Bench::Clock;
constexpr int kWidth = 1920, kHeight = 1080, kFrames = 40;

// Text-like lines of dark "words" on paper with blank rows between them and photo-like blocks now and then.
std::vector<uint8_t> makePage(int rows) {
    std::vector<uint8_t> page(size_t(kWidth) * rows * 4, 0xFF);
    uint32_t state = 0x2545F491;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    auto put = [&](int x, int y, uint32_t r, uint32_t g, uint32_t b) {
        uint8_t* p = &page[(size_t(y) * kWidth + x) * 4];
        p[0] = uint8_t(b), p[1] = uint8_t(g), p[2] = uint8_t(r), p[3] = 255;
    };
    for (int y = 0; y < rows;) {
        if (next() % 12 == 0) {
            const int end = std::min(rows, y + 80 + int(next() % 100));
            for (; y < end; ++y)
                for (int x = 200; x < kWidth - 300; ++x) put(x, y, (x / 4 + next() % 32) & 0xFF, (y / 2) & 0xFF, next() & 0x7F);
            y += 10;
            continue;
        }
        const int end = std::min(rows, y + 14 + int(next() % 8));
        for (int x = 40 + next() % 20; x < kWidth - 60;) {
            const int word = 10 + next() % 70;
            const uint32_t r = next() % 90, g = next() % 90, b = next() % 120;
            for (int xx = x; xx < std::min(x + word, kWidth - 60); ++xx)
                for (int yy = y; yy < end; ++yy)
                    if (next() % 3 == 0) put(xx, yy, r, g, b);
            x += word + 6 + next() % 10;
        }
        y = end + 7 + next() % 8;
    }
    return page;
}

}  // namespace

int wmain() {
    SetProcessDPIAware();
    std::vector<int> offsets{0};
    uint32_t seed = 7;
    for (int i = 1; i < kFrames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        offsets.push_back(offsets.back() + 60 + int((seed >> 8) % 181));
    }
    const std::vector<uint8_t> page = makePage(offsets.back() + kHeight);
    const size_t rowBytes = size_t(kWidth) * 4;
    std::vector<std::vector<uint8_t>> frames;
    for (int top : offsets)
        frames.emplace_back(page.begin() + top * rowBytes, page.begin() + (top + kHeight) * rowBytes);

    LongStitcher stitcher;
    stitcher.start(frames[0].data(), kWidth, kHeight, int(rowBytes), 36000);
    int placed = 0;
    const auto stitchStart = Clock::now();
    for (int i = 1; i < kFrames; ++i) placed += stitcher.addFrame(frames[i].data(), int(rowBytes)).placed;
    const double stitchMs = std::chrono::duration<double, std::milli>(Clock::now() - stitchStart).count() / (kFrames - 1);

    int grabbed = 0;
    const auto grabStart = Clock::now();
    for (int i = 0; i < kFrames; ++i) grabbed += grabScreenGdi(0, 0, kWidth, kHeight).size() == rowBytes * kHeight;
    const double grabMs = std::chrono::duration<double, std::milli>(Clock::now() - grabStart).count() / kFrames;

    std::printf("stitch: %.2f ms a frame (%.1f frames/s), %d of %d frames placed, canvas %d rows (page %d)\n", stitchMs,
                1000.0 / stitchMs, placed, kFrames - 1, stitcher.canvasRows(), offsets.back() + kHeight);
    std::printf("GDI grab: %.2f ms a frame (%.1f frames/s), %d of %d grabs full\n", grabMs, 1000.0 / grabMs, grabbed,
                kFrames);
    std::printf("ratio stitch / grab: %.2f (goal at most 1, and at least 30 frames/s)\n", stitchMs / grabMs);
    return placed == kFrames - 1 && grabbed == kFrames ? 0 : 1;
}
