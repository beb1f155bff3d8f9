#pragma once
// The BGRA pixel buffer and its moves between files (WIC, libwebp), Direct2D bitmaps, the screen and a bicubic scaler.
//
// A pixel buffer holds width x height pixels of 4 bytes (blue, green, red, alpha), rows top-down, stride width x 4,
// straight alpha. Every operation reports failure through an empty or false result; none throws or shows a message.
#include <windows.h>
#include <objidl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Nimb/Files.h"
#include "Nimb/Pixels.h"


struct LoadedImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

struct ImageSize {
    int width = 0;
    int height = 0;
};

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};



// Frame 0 of an image file as straight BGRA; (0, 0, empty) on failure.
LoadedImage loadImageFile(const std::wstring& path);
ImageSize readImageSize(const std::wstring& path);

// Encoder by extension: .webp through libwebp, .jpg/.jpeg JPEG, .bmp BMP, .avif/.jxl the system's encoder for that
// extension (false when there is none), anything else PNG. quality 0 means the encoder's default.
bool saveImageFile(const std::wstring& path, int width, int height, const uint8_t* pixels, int quality);
// True when the imaging component has an encoder that writes files of this extension (without dot, any case).
bool hasSystemImageEncoder(const std::wstring& extension);
bool encodeWebp(const uint8_t* pixels, int width, int height, int stride, bool bgra, float quality, int method,
                std::vector<uint8_t>& out);
// quality < 0: no "ImageQuality" property. frameFormat: the pixel format asked of the encoder's frame (32-bit BGRA
// when null); the encoder may choose another, into which the pixels are converted.
bool encodeWicToStream(IStream* stream, int width, int height, const uint8_t* pixels, const GUID& container,
                       float quality, const GUID* frameFormat = nullptr);

std::vector<uint8_t> resizeBicubic(const uint8_t* pixels, int srcWidth, int srcHeight, int dstWidth, int dstHeight);

ScreenRect virtualScreenRect();
// Offset from the current cursor's hot spot to the centre of its visible pixels.
void cursorVisualCenterOffset(float& dx, float& dy);

// A history item's file path by its id, else the argument when such a file or folder exists, else "".
std::wstring resolveHistoryPath(const std::wstring& idOrPath);
