#pragma once
// Animated GIF, WebP and PNG (APNG) files decoded into fully composed frames with display times.
#include <windows.h>
#include <wincodec.h>

#include <cstdint>
#include <string>
#include <vector>

struct AnimationFrame {
    int delayMs = 100;            // 20..1000
    std::vector<uint8_t> pixels;  // full canvas, premultiplied BGRA
};

struct AnimatedImage {
    int width = 0;
    int height = 0;
    std::vector<AnimationFrame> frames;
};

struct GifFrameInfo {
    int left = 0;
    int top = 0;
    int delayMs = 100;
    int disposal = 0;
};

// Cheap test by extension and headers; never decodes pixels.
bool isAnimatedImageFile(const std::wstring& path);
// GIF, or with webp set an animated WebP; out is meaningful only when this returns true.
bool loadGifFrames(const std::wstring& path, bool webp, AnimatedImage& out);
bool loadApngFrames(const std::wstring& path, AnimatedImage& out);

// The process-wide imaging factory (a new reference), or null.
IWICImagingFactory* wicFactory();
bool wicFrameToPbgra(IWICImagingFactory* factory, IWICBitmapSource* source, std::vector<uint8_t>& pixels, int& width,
                     int& height);
GifFrameInfo readGifFrameInfo(IWICBitmapFrameDecode* frame);
bool decodePngBytes(const std::vector<uint8_t>& png, std::vector<uint8_t>& pixels, int& width, int& height);
void appendPngChunk(std::vector<uint8_t>& png, const char type[4], const uint8_t* data, size_t size);
