#pragma once
// BGRA pixel buffers (width x height pixels of 4 bytes, rows top-down, stride width x 4) between the screen and
// Direct2D bitmaps.
#include <d2d1_1.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// Bytes of a width x height pixel buffer in 64-bit arithmetic; 0 when a side is below 1.
uint64_t pixelBufferBytes(int width, int height);

// An opaque (alpha ignored) bitmap of the toolkit's device context; *out receives null when creation fails and is
// left untouched when the input is rejected.
// Properties of a 96-DPI premultiplied BGRA bitmap with the given options.
D2D1_BITMAP_PROPERTIES1 bgraBitmapProps(D2D1_BITMAP_OPTIONS options);
void createBitmapFromBgra(int width, int height, const std::vector<uint8_t>& pixels, ID2D1Bitmap1** out);
void createBitmapFromBgra(ID2D1DeviceContext* context, int width, int height, const std::vector<uint8_t>& pixels,
                          ID2D1Bitmap1** out);

// Copies rows of rowBytes from a buffer of srcPitch bytes a row into a packed one (rowBytes a row).
void copyPackedRows(const uint8_t* src, size_t srcPitch, uint8_t* dst, size_t rowBytes, int rows);
// The pixels of a part of a Direct2D bitmap as packed rows of 4-byte pixels in the bitmap's own format, read back
// through a CPU-readable bitmap made in the context; false (out empty) on failure.
bool readBitmapPixels(ID2D1DeviceContext* context, ID2D1Bitmap* bitmap, const D2D1_RECT_U& part,
                      std::vector<uint8_t>& out);

// The screen's pixels in the rectangle (screen pixels) through GDI; empty on failure.
std::vector<uint8_t> grabScreenGdi(int x, int y, int width, int height);
// The same into out (width x height x 4 bytes, top-down rows); false on failure (out then holds no image).
bool grabScreenGdiInto(int x, int y, int width, int height, uint8_t* out);
