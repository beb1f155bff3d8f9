#pragma once
// Opening a picture as a pin.
#include <cstdint>
#include <string>
#include <vector>

namespace Nimb {
class WinBase;
}

// A pin at (x, y) showing the BGRA pixels of the file; null when none was opened.
Nimb::WinBase* pinImage(int x, int y, int width, int height, std::vector<uint8_t> pixels, const std::wstring& filePath);
