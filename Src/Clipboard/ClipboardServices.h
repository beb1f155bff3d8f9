#pragma once
// What the rest of the program uses of the clipboard history: the clipboard panel, the watch window, the helpers
// that compare clipboard items, and the clipboard decoders.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Core/Setting.h"

// The clipboard panel (clipboardPanel) and its fade-out.
#include "Clipboard/WinClipboard.h"

// Creates the hidden clipboard watch window once (class "KorvaneClipboardWatch"); its handle goes to
// clipboardWatchWindow.
void startClipboardWatch();
// Shutdown: kills the watch's timers, removes its listener, destroys the window and unregisters its class, then
// uninitialises OLE when the watch initialised it.
void stopClipboardWatch();
extern HWND clipboardWatchWindow;
// Set when the watch called OleInitialize on the UI thread; shutdown uninitialises OLE then.
extern bool clipboardOleInitialized;

// CR LF and lone CR become LF; trailing spaces, tabs and line feeds are cut.
std::wstring normalizeClipText(const std::wstring& text);
// 32-bit FNV-1a over the UTF-16 units, and over bytes.
uint32_t fnv1a32(const std::wstring& text);
uint32_t fnv1a32(const uint8_t* bytes, size_t size);
// The non-empty texts joined with one LF between them, no LF at the end.
std::wstring joinNonEmptyLines(const std::vector<std::wstring>& texts);
// The lexically normalised path (backslashes), every unit lower-cased with towlower.
std::wstring normalizePathKey(const std::wstring& path);
// The non-empty paths normalised, sorted, each followed by a line feed.
std::wstring fileListKey(const std::vector<std::wstring>& paths);
// Equal normalised text, the same image (hash and size), the same file list, or an image and a one-file list
// naming its PNG.
bool isSameClipboardContent(const Setting::ClipboardItem& a, const Setting::ClipboardItem& b);
// "c<ms>-<n>" with a per-process counter counted from 1.
std::wstring newClipboardItemId(int64_t nowMs);
// The first text item with the hash (when hash is given) and the normalised text: -1 none, 0 already first,
// 1 moved to the front with createdAt = nowMs.
int raiseSameText(std::vector<Setting::ClipboardItem>& items, int64_t nowMs, uint32_t hash,
                  const std::wstring& normalized);
int raiseSameTextByText(std::vector<Setting::ClipboardItem>& items, int64_t nowMs, const std::wstring& normalized);

// Window blacklist rule of the clipboard watch against a source window's title, process and display names.
bool matchBlacklistRule(const std::wstring& rule, const std::wstring& title, const std::wstring& processName,
                        const std::wstring& displayName);

// What the watch reads of one clipboard change at most; larger content is skipped whole with a log line, so that a
// copy in another program cannot exhaust the resident program's memory.
constexpr uint64_t kMaxClipboardPixels = uint64_t(64) << 20;  // 256 MiB of BGRA
constexpr size_t kMaxClipboardBlockBytes = size_t(300) << 20;
constexpr size_t kMaxClipboardTextChars = size_t(16) << 20;
// Set by the readers and decoders when the content being read passes a limit; the watch clears it before a read.
extern bool clipboardContentTooLarge;
// False, with a log line and clipboardContentTooLarge set, when the count passes the limit.
bool clipboardContentFits(uint64_t count, uint64_t limit, const wchar_t* what);

// Clipboard image decoders, each giving top-down BGRA; images over kMaxClipboardPixels are refused. A "PNG" block (alpha as decoded); a BI_RGB DIB of 24 or
// 32 bits (alpha 255), refused when the block is shorter than its header and rows; a CF_BITMAP (alpha 255).
bool decodeClipboardPng(const void* data, size_t size, int& width, int& height, std::vector<uint8_t>& pixels);
bool decodeClipboardDib(const void* data, size_t size, int& width, int& height, std::vector<uint8_t>& pixels);
bool decodeClipboardBitmap(HBITMAP bitmap, int& width, int& height, std::vector<uint8_t>& pixels);
