#pragma once
// Opening a picture, a text or a file list as a pin.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Nimb {
class WinBase;
}

// A pin at (x, y) showing the BGRA pixels of the file; null when none was opened.
Nimb::WinBase* pinImage(int x, int y, int width, int height, std::vector<uint8_t> pixels, const std::wstring& filePath);
// A text pin with its top-left corner at the point; an open pin of the same text is shown and shaken instead.
void pinText(const std::wstring& text, POINT at);
// A file-list pin at the point; an open pin of the same set of paths is shown and shaken instead.
void pinFiles(const std::vector<std::wstring>& paths, POINT at);
