#pragma once
// What the rest of the program uses of the clipboard history: the clipboard panel, the watch window and the helpers
// that compare clipboard items (with the clipboard decoders and the hash of the services below).
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Core/ClipboardDecode.h"
#include "Core/ClipboardTransfer.h"
#include "Core/Fnv1a.h"
#include "Core/Setting.h"

// The clipboard panel (clipboardPanel) and its fade-out.
#include "Clipboard/WinClipboard.h"

// Creates the hidden clipboard watch window once (class "KorvaneClipboardWatch"); its handle goes to
// clipboardWatchWindow.
void startClipboardWatch();
// Shutdown: kills the watch's timers, removes its listener, destroys the window and unregisters its class, then
// uninitialises OLE when the watch initialised it.
void stopClipboardWatch();
// Set when the watch called OleInitialize on the UI thread; shutdown uninitialises OLE then.
extern bool clipboardOleInitialized;

// CR LF and lone CR become LF; trailing spaces, tabs and line feeds are cut.
std::wstring normalizeClipText(const std::wstring& text);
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
