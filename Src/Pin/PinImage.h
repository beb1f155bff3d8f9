#pragma once
// Opening a picture, a text or a file list as a pin, and the content hash image pins are re-used by.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

class WinPin;

// A pin at (x, y) showing the BGRA pixels (taken as premultiplied); filePath is the file they came from or empty.
// An open, unannotated pin of the same pixels is shaken and returned instead of a new one. Pixels that come from
// no file are written to the pin history folder after the pin shows, off the UI thread; their history item is
// added (and the pin's historyId set) once the PNG is complete.

WinPin* pinImage(int x, int y, int width, int height, std::vector<uint8_t> bgra, const std::wstring& filePath);
// Waits for the pins' history PNGs still being written and adds their items; the program calls it before it ends.
void finishPinHistoryWrites();
// The image file's first frame as a pin centred in the work area of the monitor under the cursor (the primary work
// area when that monitor gives none, or when onCursorMonitor is false); false when the file gives no picture.
bool pinImageFileCentred(const std::wstring& path, bool onCursorMonitor = true);
// A 64-bit hash of the size and the pixel bytes.
uint64_t hashPinPixels(unsigned width, unsigned height, const uint8_t* data, size_t size);
// The pin history file name of the pixels: "pin-%08x-%dx%d.png" with their FNV-1a 32-bit hash.
std::wstring pinHistoryFileName(int width, int height, const std::vector<uint8_t>& bgra);
