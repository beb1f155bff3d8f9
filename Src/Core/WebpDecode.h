#pragma once
// Decoding of WebP files, still or animated, with libwebp's animation decoder. Used where the imaging component
// has no WebP decoder (Wine, Windows without the WebP extension). Every frame comes out as a full canvas.
#include <cstdint>
#include <vector>

struct WebPAnimDecoder;

class WebpFrameReader {
public:
    // The file's bytes must outlive the reader. premultiplied selects premultiplied BGRA, else straight BGRA.
    WebpFrameReader(const std::vector<uint8_t>& file, bool premultiplied);
    ~WebpFrameReader();
    WebpFrameReader(const WebpFrameReader&) = delete;
    WebpFrameReader& operator=(const WebpFrameReader&) = delete;

    bool ok() const { return decoder_ != nullptr; }
    int width() const { return width_; }
    int height() const { return height_; }
    int frameCount() const { return frameCount_; }
    // The next composited canvas (width x height x 4 bytes, valid until the next call); null at the end or on error.
    const uint8_t* next();

private:
    WebPAnimDecoder* decoder_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int frameCount_ = 0;
};

// True when the bytes begin with a RIFF header of type WEBP.
bool isWebpData(const uint8_t* data, size_t size);
