#pragma once
// QR codes and linear barcodes in a BGRA image, read with ZBar.
#include <cstdint>
#include <string>
#include <vector>

// One code found: its text and its bounding box in pixels of the image given (left and top inclusive, right and
// bottom at most width - 1 and height - 1).
struct DecodedCode {
    std::wstring text;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The size an image of width x height pixels is decoded at: shrunk to about 1920 x 1080 pixels in area, never grown.
void barcodeDecodeSize(int32_t width, int32_t height, int32_t& decodeWidth, int32_t& decodeHeight);

// Finds QR Code, EAN-13, EAN-8, UPC-A, UPC-E, Code 128, Code 39 and ITF symbols (only QR Code with qrOnly) in
// width x height BGRA pixels (rows top-down, width * 4 bytes each), at most 16, in the library's order. Images
// larger than 1920 x 1080 pixels in area are shrunk first. tryHard scans every row and column; without it every
// second one. Runs on the caller's thread; empty for invalid arguments.
std::vector<DecodedCode> decodeBarcodes(int32_t width, int32_t height, const uint8_t* pixels, bool tryHard,
                                        bool qrOnly);
