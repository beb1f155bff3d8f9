/*
 * Turns RGB frames into indexed ones by median cut and feeds them to cgif. Pixels are counted by
 * 15-bit colour, the colours are split into boxes, each box becomes one palette entry with the
 * average of its pixels, and a lookup table then maps each pixel to its box. The encoder has to be
 * opened before frames are added; it reuses its palette and index buffers from frame to frame, and
 * closing it ends the GIF and drops the cgif handle.
 */
#include "Video/GifRgbEncoder.h"

#include <algorithm>
#include <array>

extern "C" {
#include <cgif.h>
}

namespace {

struct Bin {
    uint16_t key;  // 5 bits each of red, green, blue
    uint32_t count;
};

// The low three bits of each channel are dropped: (255, 128, 8) gives 31, 16 and 1, so the key is
// 31744 + 512 + 1 = 32257, and channelOf(32257, 1) gives back 16.
inline uint16_t keyOf(const uint8_t* p) { return uint16_t((p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3)); }
inline int channelOf(uint16_t key, int c) { return (key >> (10 - 5 * c)) & 31; }

}  // namespace

void quantizeRgb(const uint8_t* rgb, size_t pixels, int maxColours, std::vector<uint8_t>& palette,
                 std::vector<uint8_t>& indices) {
    std::vector<uint32_t> histogram(32768, 0);
    // Sums of the full 8-bit values, so that a palette entry is a real average and not a colour
    // rounded to 5 bits.
    std::vector<std::array<uint64_t, 3>> sums(32768, {0, 0, 0});
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = rgb + i * 3;
        const uint16_t key = keyOf(p);
        ++histogram[key];
        for (int c = 0; c < 3; ++c) sums[key][c] += p[c];
    }
    std::vector<Bin> bins;
    for (uint32_t k = 0; k < 32768; ++k)
        if (histogram[k]) bins.push_back(Bin{uint16_t(k), histogram[k]});
    // Boxes over the bins, split at the pixel median of their widest channel.
    struct Box {
        size_t begin, end;
        int widest, range;
    };
    // Finds the channel with the largest spread in a box, in 5-bit steps; on a tie the earlier
    // channel wins. It has to run again whenever a box's bounds change.
    auto measure = [&](Box& box) {
        int lo[3] = {31, 31, 31}, hi[3] = {0, 0, 0};
        for (size_t i = box.begin; i < box.end; ++i)
            for (int c = 0; c < 3; ++c) {
                lo[c] = std::min(lo[c], channelOf(bins[i].key, c));
                hi[c] = std::max(hi[c], channelOf(bins[i].key, c));
            }
        box.widest = 0;
        for (int c = 1; c < 3; ++c)
            if (hi[c] - lo[c] > hi[box.widest] - lo[box.widest]) box.widest = c;
        box.range = hi[box.widest] - lo[box.widest];
    };
    std::vector<Box> boxes;
    if (!bins.empty()) {
        boxes.push_back(Box{0, bins.size(), 0, 0});
        measure(boxes[0]);
    }
    while (int(boxes.size()) < maxColours) {
        auto it = std::max_element(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) {
            return a.range < b.range;
        });
        // Keys are unique among the bins, so a largest range of 0 means that each box holds a
        // single colour and no split is left. The palette then has fewer than maxColours entries.
        if (it == boxes.end() || it->range == 0 || it->end - it->begin < 2) break;
        Box box = *it;
        const int c = box.widest;
        std::sort(bins.begin() + box.begin, bins.begin() + box.end,
                  [c](const Bin& a, const Bin& b) { return channelOf(a.key, c) < channelOf(b.key, c); });
        uint64_t total = 0, run = 0;
        for (size_t i = box.begin; i < box.end; ++i) total += bins[i].count;
        size_t split = box.begin + 1;
        // Stopping before the last bin leaves at least one bin for each half. Counts 5, 1, 1, 1
        // split after the first bin (5 * 2 >= 8); counts 1, 1, 6 run to the end and split before
        // the 6.
        for (size_t i = box.begin; i < box.end - 1; ++i) {
            run += bins[i].count;
            split = i + 1;
            if (run * 2 >= total) break;
        }
        Box first{box.begin, split, 0, 0}, second{split, box.end, 0, 0};
        measure(first);
        measure(second);
        *it = first;
        // The push may reallocate boxes and invalidate the iterator, so the first half has to be
        // stored through it before this.
        boxes.push_back(second);
    }
    std::vector<uint8_t> lookup(32768, 0);
    // Without pixels there are no boxes, but the palette still gets one black entry.
    palette.assign(std::max<size_t>(boxes.size(), 1) * 3, 0);
    for (size_t b = 0; b < boxes.size(); ++b) {
        uint64_t total = 0, sum[3] = {0, 0, 0};
        for (size_t i = boxes[b].begin; i < boxes[b].end; ++i) {
            const uint16_t key = bins[i].key;
            total += bins[i].count;
            for (int c = 0; c < 3; ++c) sum[c] += sums[key][c];
            // The index is a byte, so maxColours must not exceed 256.
            lookup[key] = uint8_t(b);
        }
        for (int c = 0; c < 3; ++c) palette[b * 3 + c] = uint8_t(total ? sum[c] / total : 0);
    }
    indices.resize(pixels);
    for (size_t i = 0; i < pixels; ++i) indices[i] = lookup[keyOf(rgb + i * 3)];
}

bool GifRgbEncoder::open(const GifRgbConfig& config) {
    // Ends a GIF still open from an earlier call, so that one encoder can write several in turn;
    // the result of that close is dropped.
    close();
    config_ = config;
    CGIF_Config gif{};
    gif.attrFlags = config.attrFlags | CGIF_ATTR_IS_ANIMATED | CGIF_ATTR_NO_GLOBAL_TABLE;
    gif.width = config.width;
    gif.height = config.height;
    gif.numLoops = config.numLoops;
    gif.pWriteFn = config.writeFn;
    gif.pContext = config.context;
    gif_ = cgif_newgif(&gif);
    error_ = 0;
    return gif_ != nullptr;
}

int GifRgbEncoder::addFrame(const uint8_t* rgb, uint16_t delay) {
    if (!gif_) return -1;
    if (error_) return error_;
    const size_t pixels = size_t(config_.width) * config_.height;
    quantizeRgb(rgb, pixels, 255, palette_, indices_);
    // cgif puts its transparency index just past a palette whose size is a power of two, outside the colour table
    // it writes: such a palette gets one more (unused) entry.
    for (size_t n = palette_.size() / 3; (n & (n - 1)) == 0; ++n) palette_.insert(palette_.end(), 3, 0);
    CGIF_FrameConfig frame{};
    frame.pLocalPalette = palette_.data();
    // Counted after the padding: 4 colours give 5 entries, and 1 colour gives 3, because 2 is a
    // power of two as well. The limit of 255 is none, so the padding never goes beyond 255.
    frame.numLocalPaletteEntries = uint16_t(palette_.size() / 3);
    frame.pImageData = indices_.data();
    frame.attrFlags = CGIF_FRAME_ATTR_USE_LOCAL_TABLE;
    frame.genFlags = config_.genFlags;
    frame.delay = delay;
    error_ = cgif_addframe(gif_, &frame);
    return error_;
}

int GifRgbEncoder::close() {
    if (!gif_) return 0;
    const int result = cgif_close(gif_);
    // Clearing the handle makes a second close, such as the destructor's, return 0 without
    // touching cgif.
    gif_ = nullptr;
    return result;
}
