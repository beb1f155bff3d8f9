/*
 * Hashes colour bytes at a fixed pixel stride to compare frames cheaply.
 */
#include "Scroll/FrameHash.h"

uint64_t hashFrame(const uint8_t* data, size_t bytes) {
    constexpr uint64_t kPrime = 0x100000001b3ULL;
    uint64_t hash = 0x14650fb0739d0383ULL;
    if (!data || bytes < 4) return hash;
    // A multiple of 4 stays on pixel starts: 65536 bytes give 16, every fourth pixel.
    const size_t stride = bytes < 0x8000 ? 4 : 4 * (bytes / 0x4000);
    for (size_t i = 0; i + 4 <= bytes; i += stride)
        for (size_t c = 0; c < 3; ++c) hash = (hash ^ data[i + c]) * kPrime;
    return hash;
}

uint64_t hashFrame(const std::vector<uint8_t>& frame) {
    return hashFrame(frame.data(), frame.size());
}
