#pragma once
// A cursor's image as pixels: what the capture window, the recorders and the magnifier draw for the pointer.
#include <windows.h>

#include <cstdint>
#include <vector>

// Size of a cursor's image and its pixels (BGRA top-down); invertMarks gets one byte per pixel that inverts the
// screen (monochrome cursors), or stays empty.
bool cursorBitmapSize(const ICONINFO& icon, int* width, int* height);
// Rows firstRow .. firstRow + rows - 1 (from the top) of a 1-bit mask, one byte (0 or 1) per pixel, top-down.
bool readMaskBits(HDC dc, HBITMAP bitmap, int width, int rows, int firstRow, std::vector<uint8_t>& out);
bool cursorBitmapPixels(HDC dc, const ICONINFO& icon, int width, int height, std::vector<uint8_t>& bgra,
                        std::vector<uint8_t>* invertMarks);
