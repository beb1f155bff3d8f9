/*
 * Reduces a frame to a grid of sampled columns over all rows, with brightness and colour for each
 * sample, and compares two such grids. build fills the samples and clears the change data;
 * markChanges then sets it against the previous frame, and isTexturedBand relies on those counts.
 * countSameRows works apart from this, on the raw pixels of two frames.
 */
#include "Scroll/FrameSignature.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

void FrameSignature::build(const uint8_t* frame, int frameWidth, int frameHeight, int frameStride) {
    width = frameWidth;
    height = frameHeight;
    stride = frameStride;
    // A width of 1920 gives 640, clamped to 320 samples 6 pixels apart, at columns 3 to 1917. A
    // width of 20 is raised to 32, then cut back to 20, one sample per pixel.
    samples = std::min(std::clamp(frameWidth / 3, 32, 320), frameWidth);
    columnStep = samples > 0 ? std::max(1, frameWidth / samples) : 1;
    const size_t count = static_cast<size_t>(samples) * std::max(frameHeight, 0);
    luma.assign(count, 0);
    colour.assign(count * 3, 0);
    mask.assign(count, 0);
    changed.assign(std::max(frameHeight, 0), 0);
    if (!frame || samples <= 0) return;
    std::vector<int> columns(samples);
    for (int j = 0; j < samples; ++j) columns[j] = sampleColumn(j);
    for (int y = 0; y < frameHeight; ++y) {
        const uint8_t* row = frame + static_cast<size_t>(y) * frameStride;
        uint8_t* l = luma.data() + static_cast<size_t>(y) * samples;
        uint8_t* c = colour.data() + static_cast<size_t>(y) * samples * 3;
        for (int j = 0; j < samples; ++j) {
            const uint8_t* p = row + columns[j] * 4;
            l[j] = static_cast<uint8_t>(pixelLuma(p));
            c[j * 3] = p[2];
            c[j * 3 + 1] = p[1];
            c[j * 3 + 2] = p[0];
        }
    }
}

int FrameSignature::sampleColumn(int j) const {
    return std::min(columnStep / 2 + j * columnStep, width - 1);
}

void FrameSignature::markChanges(const FrameSignature& previous) {
    // Grids of different sizes cannot be compared index by index, so every sample counts as
    // changed.
    if (!sameSize(previous)) {
        std::fill(mask.begin(), mask.end(), 1);
        std::fill(changed.begin(), changed.end(), samples);
        return;
    }
    for (int y = 0; y < height; ++y) {
        const size_t base = static_cast<size_t>(y) * samples;
        int count = 0;
        for (int j = 0; j < samples; ++j) {
            const size_t i = base + j;
            const uint8_t* a = &colour[i * 3];
            const uint8_t* b = &previous.colour[i * 3];
            const int colourDiff = std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
            // Small differences pass as noise: a colour sum of exactly 12 is still unchanged. The
            // colour test catches changes that leave the brightness alike.
            const bool differs = std::abs(luma[i] - previous.luma[i]) > 4 || colourDiff > 12;
            mask[i] = differs ? 1 : 0;
            count += differs;
        }
        changed[y] = count;
    }
}

bool FrameSignature::isTexturedBand(int run, bool atTop) const {
    // Bands under 6 rows or from nine tenths of the height are refused: at height 100, 89 passes
    // and 90 does not.
    if (run < 6 || run >= 9 * height / 10 || samples <= 0) return false;
    // Looks at about eight rows of a long band: a run of 40 takes every fifth row.
    const int step = std::max(run / 8, 1);
    long long rangeSum = 0;
    int rows = 0;
    for (int k = 0; k < run; k += step) {
        const uint8_t* l = lumaRow(atTop ? k : height - 1 - k);
        const auto [lo, hi] = std::minmax_element(l, l + samples);
        rangeSum += *hi - *lo;
        ++rows;
    }
    // The brightness range must average at least 8 per row, so a plain band is rejected.
    if (rows == 0 || rangeSum < 8LL * rows) return false;
    for (int i = 0; i < 4; ++i) {
        const int row = atTop ? run + i : height - run - 2 - i;
        if (row < 0 || row >= height) continue;
        if (changed[row] > 0) return true;
    }
    return false;
}

// Counts identical rows from one edge up to the first that differs. The comparison is exact and
// includes alpha, unlike markChanges with its tolerances.
int countSameRows(const uint8_t* previous, const uint8_t* current, int width, int height, int stride,
                  bool fromBottom) {
    if (!previous || !current || width < 8 || height < 4) return 0;
    const int margin = std::clamp(width / 40, 16, 40);
    // Leaves out the first pixel and a right margin: width 1920 compares pixels 1 to 1879. The
    // lower limit of 9 keeps narrow frames comparable, and the cap at width keeps the read inside
    // the row.
    const int end = std::min(std::max(width - margin, 9), width);
    const size_t offset = 4, bytes = static_cast<size_t>(end - 1) * 4;
    int same = 0;
    for (int i = 0; i < height; ++i) {
        const size_t row = static_cast<size_t>(fromBottom ? height - 1 - i : i) * stride;
        if (std::memcmp(previous + row + offset, current + row + offset, bytes) != 0) break;
        ++same;
    }
    return same;
}
