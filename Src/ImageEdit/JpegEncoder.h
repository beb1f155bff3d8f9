#pragma once
// JPEG encoding of document pages through the imaging component.
#include <cstdint>
#include <vector>

// Encodes top-down BGRA pixels (stride width x 4) as a baseline JPEG file into out; the alpha channel is dropped.
// quality is clamped to 1..100. False, with out empty, on any failure.
bool encodeJpeg(const std::vector<uint8_t>& bgra, int width, int height, int quality, std::vector<uint8_t>& out);
