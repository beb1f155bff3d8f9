#pragma once
// Images and file lists on the Windows clipboard, and images read back from it as files.
//
// Writers and the reader go through the toolkit's clipboard write and read, which try for about a second; failures
// give empty results and never show messages.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// The hidden window that owns the program's reads of the clipboard (null before it is made). It belongs to the
// clipboard watch, which makes it.
extern HWND clipboardWatchWindow;
// The clipboard sequence number of the last change the clipboard watch handled or the program wrote itself; the
// watch skips that change. It belongs to the clipboard watch.
extern uint32_t lastClipboardSequence;
// The program asked the program in front to copy (its Ctrl+C): the first change after baseline that comes within
// withinMs is the program's own too, however late its own reader sees it. The clipboard watch takes it (true) and
// skips it.
void expectOwnClipboardChange(uint32_t baseline, uint32_t withinMs);
bool takeExpectedOwnClipboardChange(uint32_t sequence);

// Puts CF_DIBV5 (top-down, straight alpha), CF_DIB (24-bit, bottom-up) and "PNG" on the clipboard in one transaction.
void copyImageToClipboard(int width, int height, const uint8_t* pixels);
// CF_HDROP with the full paths; with move also "Preferred DropEffect" = DROPEFFECT_MOVE.
void copyFilesToClipboard(const std::vector<std::wstring>& paths, bool move);
void copyFileToClipboard(const std::wstring& path);
void cutFileToClipboard(const std::wstring& path);
// The image files the clipboard offers: image names of a file list, or clipboard image data written to paste
// temporary files. True when at least one path was delivered.
bool collectDroppedImages(std::vector<std::wstring>& out);
// A new path "paste-YYYYMMDD-hhmmss-mmm-N.png" in the folder "Korvane" of the temporary folder (created).
std::wstring pasteTempFilePath();
bool isImageFileName(const std::wstring& path);
// Writes all bytes beside the file and then replaces it; on failure the file keeps its old content.
bool writeFileBytes(const std::wstring& path, const void* data, size_t size);
// A CF_DIB or CF_DIBV5 block of 24 or 32 bits as straight BGRA, top-down.
bool readClipboardDib(HGLOBAL memory, int& width, int& height, std::vector<uint8_t>& pixels);
// A CF_BITMAP read through the screen device context as top-down BGRA with every alpha byte 255.
bool readClipboardBitmap(HBITMAP bitmap, int& width, int& height, std::vector<uint8_t>& pixels);
