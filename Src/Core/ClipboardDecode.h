#pragma once
// Images read from clipboard blocks, with the limits of what one read of the clipboard may take.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// What the watch reads of one clipboard change at most; larger content is skipped whole with a log line, so that a
// copy in another program cannot exhaust the resident program's memory.
constexpr uint64_t kMaxClipboardPixels = uint64_t(64) << 20;  // 256 MiB of BGRA
constexpr size_t kMaxClipboardBlockBytes = size_t(300) << 20;
constexpr size_t kMaxClipboardTextChars = size_t(16) << 20;
// Set by the readers and decoders when the content being read passes a limit; the watch clears it before a read.
extern bool clipboardContentTooLarge;
// False, with a log line and clipboardContentTooLarge set, when the count passes the limit.
bool clipboardContentFits(uint64_t count, uint64_t limit, const wchar_t* what);

// Clipboard image decoders, each giving top-down BGRA; images over kMaxClipboardPixels are refused. A "PNG" block
// (alpha as decoded); a BI_RGB DIB of 24 or 32 bits (alpha 255), refused when the block is shorter than its header
// and rows; a CF_BITMAP (alpha 255).
bool decodeClipboardPng(const void* data, size_t size, int& width, int& height, std::vector<uint8_t>& pixels);
bool decodeClipboardDib(const void* data, size_t size, int& width, int& height, std::vector<uint8_t>& pixels);
bool decodeClipboardBitmap(HBITMAP bitmap, int& width, int& height, std::vector<uint8_t>& pixels);
