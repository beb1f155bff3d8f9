/*
 * Wraps libwebp's animation decoder: the constructor creates it over the caller's bytes, and
 * next() steps through the frames until none are left. decoder_ doubles as the validity flag and
 * is null after a failed start.
 */
#include "Core/WebpDecode.h"

#include <webp/demux.h>

#include <cstring>

WebpFrameReader::WebpFrameReader(const std::vector<uint8_t>& file, bool premultiplied) {
    if (!isWebpData(file.data(), file.size())) return;
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return;
    options.color_mode = premultiplied ? MODE_bgrA : MODE_BGRA;
    options.use_threads = 0;
    WebPData data{file.data(), file.size()};
    decoder_ = WebPAnimDecoderNew(&data, &options);
    if (!decoder_) return;
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(decoder_, &info) || info.canvas_width < 1 || info.canvas_height < 1) {
        WebPAnimDecoderDelete(decoder_);
        // Set to null so that ok() turns false and the destructor does not delete it a second
        // time.
        decoder_ = nullptr;
        return;
    }
    width_ = static_cast<int>(info.canvas_width);
    height_ = static_cast<int>(info.canvas_height);
    frameCount_ = static_cast<int>(info.frame_count);
}

WebpFrameReader::~WebpFrameReader() {
    if (decoder_) WebPAnimDecoderDelete(decoder_);
}

const uint8_t* WebpFrameReader::next() {
    if (!decoder_ || !WebPAnimDecoderHasMoreFrames(decoder_)) return nullptr;
    uint8_t* buffer = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder_, &buffer, &timestamp)) return nullptr;
    return buffer;
}

bool isWebpData(const uint8_t* data, size_t size) {
    // Bytes 4 to 7 hold the RIFF size, which is not compared with the real length.
    return data && size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0;
}
