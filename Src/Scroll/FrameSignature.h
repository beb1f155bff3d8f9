#pragma once
// A sampled summary of one BGRA frame of a scrolling capture: the luma and colour of up to 320 evenly spaced columns
// of every row, and which of those samples changed against the previous frame.
#include <cstddef>
#include <cstdint>
#include <vector>

// Luma of one BGRA pixel: (29 B + 150 G + 77 R) >> 8.
inline int pixelLuma(const uint8_t* p) {
    return (29 * p[0] + 150 * p[1] + 77 * p[2]) >> 8;
}

struct FrameSignature {
    int32_t width = 0, height = 0, stride = 0;
    int32_t samples = 0;           // N samples per row
    std::vector<uint8_t> luma;     // N per row
    std::vector<uint8_t> colour;   // R, G, B per sample
    std::vector<uint8_t> mask;     // 1 where the sample changed against the previous frame
    std::vector<int32_t> changed;  // set mask bytes per row
    int32_t columnStep = 1;

    void build(const uint8_t* frame, int frameWidth, int frameHeight, int frameStride);
    // Column of sample j.
    int sampleColumn(int j) const;
    const uint8_t* lumaRow(int row) const { return luma.data() + static_cast<size_t>(row) * samples; }
    const uint8_t* maskRow(int row) const { return mask.data() + static_cast<size_t>(row) * samples; }
    bool sameSize(const FrameSignature& other) const {
        return width == other.width && height == other.height && samples == other.samples;
    }
    // Marks the samples that differ from the previous frame's (luma by more than 4, or R, G and B by more than 12
    // together); every sample when the sizes differ.
    void markChanges(const FrameSignature& previous);
    // Whether a run of run identical rows at the top (or bottom) is a textured fixed band: 6 <= run < 90 % of the
    // height, a mean luma range of at least 8 over its rows, and changed samples right next to it.
    bool isTexturedBand(int run, bool atTop) const;
};

// Identical rows of two frames counted from the top (or the bottom), compared without the first column and without
// the right margin where a scroll bar moves; 0 when a buffer is missing, width < 8 or height < 4.
int countSameRows(const uint8_t* previous, const uint8_t* current, int width, int height, int stride,
                  bool fromBottom);
