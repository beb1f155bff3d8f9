#pragma once
// What the application core uses of the clipboard history: the clipboard panel, the watch window and the
// helpers that compare clipboard items.
#include <windows.h>

#include <string>
#include <vector>

#include "Core/Setting.h"

class WinClipboard {
public:
    // The one clipboard panel; null while none exists.
    static WinClipboard* instance;
    HWND hwnd = nullptr;
    // A pinned panel stays open when another hotkey or tray entry runs.
    bool pinned = false;
    // Opens the panel, or fades it out when it is shown.
    static void toggle();
    // Fades the panel out and closes it.
    void fadeClose(bool refocusPrevious);
};

// Creates the hidden clipboard watch window once (class "KorvaneClipboardWatch"); its handle goes to
// clipboardWatchWindow.
void startClipboardWatch();
extern HWND clipboardWatchWindow;
// Set when the clipboard code called OleInitialize.
extern bool clipboardOleStarted;

// CR LF and lone CR become LF; trailing spaces, tabs and line feeds are cut.
std::wstring normalizeClipText(const std::wstring& text);
// The lexically normalised path, lower-cased.
std::wstring normalizePathKey(const std::wstring& path);
// The non-empty paths normalised, sorted, each followed by a line feed.
std::wstring fileListKey(const std::vector<std::wstring>& paths);
// Same kind and same content: equal normalised text, the same image (hash and size) or the same file list.
bool isSameClipboardContent(const Setting::ClipboardItem& a, const Setting::ClipboardItem& b);
