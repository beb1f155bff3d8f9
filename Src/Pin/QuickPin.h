#pragma once
// The quick-pin command: pins what the user works with in one press — the files selected in Explorer or on the
// desktop, else the text selected in the foreground program, else the clipboard's files, text or image.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

struct IFolderView2;

// At most one of text, files and image is filled.
struct ClipboardContent {
    std::wstring text;
    std::vector<std::wstring> files;
    int width = 0, height = 0;
    std::vector<uint8_t> bgra;  // top-down BGRA
};

ClipboardContent readClipboardContent();
std::vector<std::wstring> explorerSelectedPaths();
std::vector<std::wstring> desktopSelectedPaths();
void collectFolderViewSelection(IFolderView2* view, std::vector<std::wstring>& out);
// The "dorn.quick_pin_hang" option is on and the plug-in is loaded.
bool isDornQuickHangActive();
void quickPinFiles(const std::vector<std::wstring>& paths);
void quickPinImage(int width, int height, const std::vector<uint8_t>& bgra, const std::wstring& sourcePath);
