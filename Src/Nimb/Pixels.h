#pragma once
// BGRA pixel buffers (width x height pixels of 4 bytes, rows top-down, stride width x 4) between the screen and
// Direct2D bitmaps.
#include <cstdint>
#include <vector>

struct ID2D1Bitmap1;
struct ID2D1DeviceContext;

// Bytes of a width x height pixel buffer in 64-bit arithmetic; 0 when a side is below 1.
uint64_t pixelBufferBytes(int width, int height);

// An opaque (alpha ignored) bitmap of the toolkit's device context; *out receives null when creation fails and is
// left untouched when the input is rejected.
void createBitmapFromBgra(int width, int height, const std::vector<uint8_t>& pixels, ID2D1Bitmap1** out);
void createBitmapFromBgra(ID2D1DeviceContext* context, int width, int height, const std::vector<uint8_t>& pixels,
                          ID2D1Bitmap1** out);

// The screen's pixels in the rectangle (screen pixels) through GDI; empty on failure.
std::vector<uint8_t> grabScreenGdi(int x, int y, int width, int height);
