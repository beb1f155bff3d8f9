#pragma once
// What the application core uses of the annotation model.
#include <windows.h>

#include <cstdint>
#include <vector>

// Deletes every shape of the process-wide shape clipboard.
void clearShapeClipboard();
// A square top-down 32-bit DIB section with alpha holding size x size BGRA pixels; null on failure.
HBITMAP makeArgbBitmap(int size, const std::vector<uint8_t>& bgra);
