#pragma once
// An RGB front to cgif, whose packaged version has only the indexed interface: each frame gets its own palette
// (median cut over a 15-bit histogram, at most 255 colours so that cgif keeps a slot for its transparency
// optimisation) and is written through cgif's callback.
#include <cstdint>
#include <cstdio>
#include <vector>

struct st_gif;

struct GifRgbConfig {
    int (*writeFn)(void* context, const uint8_t* data, size_t length) = nullptr;
    void* context = nullptr;
    uint32_t attrFlags = 0;
    uint32_t genFlags = 0;  // frame generation flags of cgif (transparency, difference window)
    uint16_t numLoops = 0;  // 0: endless
    uint16_t width = 0, height = 0;
};

class GifRgbEncoder {
public:
    ~GifRgbEncoder() { close(); }
    // False when cgif cannot make the GIF.
    bool open(const GifRgbConfig& config);
    // One frame of width x height x 3 bytes (R, G, B), delay in hundredths of a second; cgif's first error
    // stays and later frames are ignored.
    int addFrame(const uint8_t* rgb, uint16_t delay);
    // Writes the pending frames and the trailer; cgif's result.
    int close();

private:
    st_gif* gif_ = nullptr;
    GifRgbConfig config_;
    int error_ = 0;
    std::vector<uint8_t> indices_, palette_;
};

// The palette (R, G, B triples, at most maxColours) and the index of every pixel.
void quantizeRgb(const uint8_t* rgb, size_t pixels, int maxColours, std::vector<uint8_t>& palette,
                 std::vector<uint8_t>& indices);
