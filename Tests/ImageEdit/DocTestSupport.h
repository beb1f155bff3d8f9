#pragma once
// Pixels, pages and files for the document export tests.
#include <cstdint>
#include <string>
#include <vector>

#include "ImageEdit/DocPageList.h"
#include "ImageEdit/JpegEncoder.h"
#include "Support/TestUtil.h"

namespace DocTest {

// Opaque BGRA blocks of 100 x 100 pixels in distinct colours, with a gentle gradient inside each block.
inline std::vector<uint8_t> pattern(int width, int height) {
    std::vector<uint8_t> px(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int block = (y / 100) * 16 + x / 100;
            uint8_t* p = &px[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = static_cast<uint8_t>((block * 97) % 200 + (x % 100) / 4);
            p[1] = static_cast<uint8_t>((block * 53 + 80) % 200 + (y % 100) / 4);
            p[2] = static_cast<uint8_t>((block * 31 + 160) % 230);
            p[3] = 255;
        }
    return px;
}

inline std::vector<uint8_t> solid(int width, int height, uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255) {
    std::vector<uint8_t> px(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = b;
        px[i + 1] = g;
        px[i + 2] = r;
        px[i + 3] = a;
    }
    return px;
}

inline std::vector<uint8_t> jpegOf(const std::vector<uint8_t>& bgra, int width, int height) {
    std::vector<uint8_t> jpeg;
    encodeJpeg(bgra, width, height, 92, jpeg);
    return jpeg;
}

// A page list of encoded pattern pages of these sizes.
inline DocPageList patternPages(const std::vector<std::pair<int, int>>& sizes) {
    DocPageList list;
    for (auto [w, h] : sizes) list.addPage(jpegOf(pattern(w, h), w, h), w, h);
    return list;
}

inline std::string text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

inline bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Occurrences of a text.
inline size_t count(const std::string& haystack, const std::string& needle) {
    size_t n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

}  // namespace DocTest
