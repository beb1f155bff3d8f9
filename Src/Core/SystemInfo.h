#pragma once
// What Windows tells about itself, other processes and files: capture exclusion support, the application that owns
// a window, readable sizes and durations, video frame size and length, and shell icons cached as PNG files.
// Failures give "", zeros or false; nothing shows a message.
#include <windows.h>
#include <propsys.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Nimb/CaptureExclusion.h"

struct SourceAppInfo {
    std::wstring title;        // text of the window's top-level window
    std::wstring processName;  // executable name without extension ("notepad"); empty for this process
    std::wstring displayName;  // processDisplayName of that executable

    explicit SourceAppInfo(HWND window);
};

struct VideoInfo {
    int width = 0;
    int height = 0;
    int seconds = 0;
};

std::wstring processImagePath(DWORD processId);
std::wstring processExeName(DWORD processId);
// The executable name of the foreground window's process; "" for none or for this process.
std::wstring foregroundProcessName();
// A string of the executable's version resource ("FileDescription", "ProductName"...), or "".
std::wstring fileVersionString(const std::wstring& path, const std::wstring& key);
// FileDescription, else ProductName, else the file name without extension; cached for the last 64 executables.
std::wstring processDisplayName(const std::wstring& path);

std::wstring formatFileSize(uint64_t bytes);
std::wstring formatDuration(int seconds);

VideoInfo readVideoInfo(const std::wstring& path);
uint64_t readPropertyUInt(IPropertyStore* store, const PROPERTYKEY& key);

// "v1_folder", "v1_file" or "v1_ext" + the extension (lower-case letters and digits, others "_").
std::wstring iconCacheKey(const std::wstring& path, bool isFolder);
// The icon's colour image as straight BGRA; monochrome icons are not converted.
bool iconToBgra(HICON icon, int& width, int& height, std::vector<uint8_t>& pixels);
// A PNG of the shell's icon for this kind of file or for folders, written once into the icon cache folder.
std::wstring cachedFileIconPath(const std::wstring& path, bool isFolder);
