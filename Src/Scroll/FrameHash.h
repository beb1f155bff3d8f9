#pragma once
// The sampled hash that tells changed frames of the scrolling capture from unchanged ones.
#include <cstddef>
#include <cstdint>
#include <vector>

// FNV-1a (start value 0x14650fb0739d0383) over blue, green and red of every pixel of frames below 32 KiB, else of
// about 16384 evenly spaced pixels; alpha is ignored. Frames under 4 bytes give the start value.
uint64_t hashFrame(const std::vector<uint8_t>& frame);
uint64_t hashFrame(const uint8_t* data, size_t bytes);
