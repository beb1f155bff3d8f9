#pragma once
// The clipboard watch: a hidden window that hears every clipboard change, waits until it settled, reads it once
// (files, else text, else a picture), skips blacklisted sources and stores it in the clipboard history.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Core/SystemInfo.h"

struct ClipboardCapture {
    std::vector<std::wstring> files;
    std::wstring text;
    std::vector<uint8_t> pixels;  // top-down BGRA
    int width = 0;
    int height = 0;
    bool heldByOther = false;  // another program had the clipboard open: nothing was read, try again
    bool empty() const { return files.empty() && text.empty() && pixels.empty(); }
};

extern std::vector<SourceAppInfo> clipboardSources;
extern bool clipboardSourcesRecorded;

LRESULT CALLBACK clipboardWatchProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The foreground window and the clipboard owner, unless the owner is one of this process's windows.
void recordClipboardSources();
// The clipboard's content through its OLE data object, in the order of preference; empty when nothing is readable.
ClipboardCapture readClipboardCapture();
// Timer 2: reads the settled change and stores it unless a source is blacklisted.
void readAndStoreClipboard();
