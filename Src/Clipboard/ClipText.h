#pragma once
// Small stateless helpers of the clipboard panel: single-symbol test, preview text, the date label of a row, path
// and extension tests, the size-and-duration text, a translation with one argument, the search test, the hotkey
// test that lets the open_clipboard chord close the panel, and the shared imaging factory.
#include <windows.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <cstdint>
#include <string>

// Exactly one visible symbol: a surrogate pair counts once, joiners (U+200D) and variation selectors are skipped.
bool isSingleSymbol(const std::wstring& text);
// At most the first 320 characters, CR removed, tab and LF turned into spaces.
std::wstring previewText(const std::wstring& text);
// "%H:%M" today, "%m-%d %H:%M" earlier this year, else "%Y-%m-%d" (local time); empty for ms <= 0.
std::wstring clipDateLabel(int64_t ms);
// The same against a given "now" (ms since the epoch).
std::wstring clipDateLabelAt(int64_t ms, int64_t nowMs);
// The name of the folder holding the path; the parent path itself when it has no name (a drive root).
std::wstring parentFolderName(const std::wstring& path);
// .png .jpg .jpeg .bmp .gif .webp, any case.
bool hasPanelImageExtension(const std::wstring& path);
// .mp4 .mkv .mov .avi .webm .flv .wmv .m4v, any case.
bool hasPanelVideoExtension(const std::wstring& path);
// "1920×1080 · 01:15", either part alone, or empty.
std::wstring formatMediaInfo(int width, int height, int seconds);
// Case-insensitive substring test; the needle is lower-cased already.
bool containsNoCase(const std::wstring& haystack, const std::wstring& lowerNeedle);
// The key vk with exactly the modifiers of the chord (Alt 1, Ctrl 2, Shift 4, Win 8) held.
bool chordMatches(const std::wstring& chord, int vk, int heldModifiers);
// The key is the open_clipboard hotkey with exactly its modifiers held now.
bool isOpenClipboardHotkey(int vk);
// An input-method composition is in progress in the window.
bool imeComposing(HWND window);
// The process-wide imaging factory (a new reference each call); null when it cannot be made (tried again next time).
Microsoft::WRL::ComPtr<IWICImagingFactory> sharedWicFactory();
