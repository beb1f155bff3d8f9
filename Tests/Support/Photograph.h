#pragma once
// Photographs of the X screen under Wine, taken with ImageMagick, and PNG files read back as pixels.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace TestUtil {

struct Png {
    UINT width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0xAARRGGBB
    uint32_t at(int x, int y) const {
        return x >= 0 && y >= 0 && UINT(x) < width && UINT(y) < height ? pixels[size_t(y) * width + x] : 0;
    }
};

// The Unix path of a Windows path on drive Z: (empty for another drive).
std::string unixPath(const std::wstring& path);
// The pixels of a PNG file; empty when it cannot be read.
Png readPng(const std::wstring& path);
// Photographs the whole X screen into the file (a path on drive Z:).
bool photograph(const std::wstring& shot);

}  // namespace TestUtil
