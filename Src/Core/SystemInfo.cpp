/*
 * Answers questions about windows, processes and files through Win32 and shell calls. A window
 * leads to its process id, from there to the executable path, and then to a short name and a
 * display name taken from the version resource. Display names and video details are remembered in
 * two caches in memory, shared by all callers and used without a lock. Icons take another route:
 * the shell's icon is converted to BGRA pixels and saved under a key made from the extension, so
 * later requests find the file.
 */
#include "Core/SystemInfo.h"
#include "Nimb/Dib.h"

#include <commctrl.h>
#include <commoncontrols.h>
#include <propkey.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <deque>
#include <unordered_map>

#include "Core/ImageFile.h"
#include "Core/Setting.h"
#include "Nimb/Util.h"

using Microsoft::WRL::ComPtr;

namespace {

// Cuts at the last dot only, so "a.tar.gz" gives "a.tar". A name that starts with its only dot,
// such as ".profile", is kept whole.
std::wstring fileStem(const std::wstring& path) {
    size_t slash = path.find_last_of(L"\\/");
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos && dot > 0) name.resize(dot);
    return name;
}

// The extension of the path's file name without its dot, or "".
std::wstring fileExtension(const std::wstring& path) {
    size_t slash = path.find_last_of(L"\\/");
    size_t dot = path.find_last_of(L'.');
    // A dot before the last slash belongs to a folder: "C:\a.b\readme" has no extension.
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return {};
    return path.substr(dot + 1);
}

struct DisplayNameEntry {
    std::wstring path;
    std::wstring name;
};
// In order of insertion, oldest at the front, so that the entry to drop is at hand.
std::deque<DisplayNameEntry> displayNameCache;
// Keyed by the lower-cased path, so spellings that differ only in case share one entry.
std::unordered_map<std::wstring, VideoInfo> videoInfoCache;

}  // namespace

// Fills the fields step by step and stops at the first thing it cannot learn, leaving the rest
// empty. A window of this process therefore still gets its title, but no names.
SourceAppInfo::SourceAppInfo(HWND window) {
    if (!window) return;
    // The window may be a child control; the title wanted is that of its top-level window.
    HWND root = GetAncestor(window, GA_ROOT);
    if (!root) root = window;
    int length = GetWindowTextLengthW(root);
    if (length > 0) {
        // One character more for the terminator that GetWindowTextW writes. The text is then cut
        // to the count really copied, which can be lower than the length asked for before.
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        int got = GetWindowTextW(root, text.data(), length + 1);
        text.resize(std::max(got, 0));
        title = text;
    }
    DWORD pid = 0;
    GetWindowThreadProcessId(root, &pid);
    if (pid == 0 || pid == GetCurrentProcessId()) return;
    std::wstring path = processImagePath(pid);
    if (path.empty()) return;
    processName = fileStem(path);
    displayName = processDisplayName(path);
}

std::wstring processImagePath(DWORD processId) {
    if (processId == 0) return {};
    // The limited right is enough for the image path and is granted for more processes than full
    // query access.
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process) return {};
    wchar_t buffer[260];
    DWORD size = 260;
    std::wstring out;
    // size goes in as the buffer's capacity and comes back as the length without the terminator. A
    // path that does not fit makes the call fail and gives "".
    if (QueryFullProcessImageNameW(process, 0, buffer, &size)) out.assign(buffer, size);
    CloseHandle(process);
    return out;
}

std::wstring processExeName(DWORD processId) {
    std::wstring path = processImagePath(processId);
    return path.empty() ? std::wstring() : fileStem(path);
}

std::wstring foregroundProcessName() {
    HWND window = GetForegroundWindow();
    if (!window) return {};
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == 0 || pid == GetCurrentProcessId()) return {};
    return processExeName(pid);
}

// Version strings are stored per language and code page, so the translation table is read first
// and each pair is tried in its order until one holds a non-empty value for key.
std::wstring fileVersionString(const std::wstring& path, const std::wstring& key) {
    if (path.empty()) return {};
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (size == 0) return {};
    std::vector<uint8_t> block(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return {};
    struct Translation {
        WORD language;
        WORD codePage;
    };
    Translation* translations = nullptr;
    UINT bytes = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                        &bytes) ||
        !translations || bytes < sizeof(Translation))
        return {};
    for (UINT i = 0; i < bytes / sizeof(Translation); ++i) {
        wchar_t sub[128];
        // Language 0x0409 with code page 0x04b0 and key "ProductName" asks for
        // "\StringFileInfo\040904b0\ProductName".
        swprintf(sub, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translations[i].language, translations[i].codePage,
                 key.c_str());
        wchar_t* value = nullptr;
        UINT length = 0;
        if (VerQueryValueW(block.data(), sub, reinterpret_cast<void**>(&value), &length) && value && length > 0) {
            // value points into block, so the text is copied out before block goes. The length can
            // include the terminator, hence the cut at the first null.
            std::wstring text(value, wcsnlen(value, length));
            if (!text.empty()) return text;
        }
    }
    return {};
}

std::wstring processDisplayName(const std::wstring& path) {
    // Paths are compared without regard to case, by code unit and not by locale.
    for (const auto& entry : displayNameCache)
        if (CompareStringOrdinal(entry.path.c_str(), -1, path.c_str(), -1, TRUE) == CSTR_EQUAL) return entry.name;
    std::wstring name = fileVersionString(path, L"FileDescription");
    if (name.empty()) name = fileVersionString(path, L"ProductName");
    if (name.empty()) name = fileStem(path);
    displayNameCache.push_back({path, name});
    // A hit does not move its entry, so the one dropped is the oldest added, not the least
    // recently used.
    if (displayNameCache.size() > 64) displayNameCache.pop_front();
    return name;
}

std::wstring formatFileSize(uint64_t bytes) {
    if (bytes < 1024) return std::to_wstring(bytes) + L" B";
    static const wchar_t* const units[] = {L"KB", L"MB", L"GB", L"TB"};
    double value = static_cast<double>(bytes) / 1024.0;
    int unit = 0;
    // Stops at the last unit, so larger sizes are shown as thousands of TB.
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    wchar_t buf[64];
    swprintf(buf, 64, L"%.1f %ls", value, units[unit]);
    return buf;
}

// The hour part appears only from 3600 up: 75 gives "01:15" and 3725 gives "1:02:05".
std::wstring formatDuration(int seconds) {
    wchar_t buf[64];
    if (seconds < 3600) swprintf(buf, 64, L"%02d:%02d", seconds / 60, seconds % 60);
    else swprintf(buf, 64, L"%d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return buf;
}

// Accepts the three integer types tested below; another type, a missing value or a negative number
// gives 0.
uint64_t readPropertyUInt(IPropertyStore* store, const PROPERTYKEY& key) {
    if (!store) return 0;
    PROPVARIANT value;
    PropVariantInit(&value);
    uint64_t out = 0;
    if (SUCCEEDED(store->GetValue(key, &value))) {
        if (value.vt == VT_UI4) out = value.ulVal;
        else if (value.vt == VT_UI8) out = value.uhVal.QuadPart;
        else if (value.vt == VT_I4) out = value.lVal < 0 ? 0 : static_cast<uint64_t>(value.lVal);
    }
    // Frees whatever the value holds, also when its type was not one of those read.
    PropVariantClear(&value);
    return out;
}

// Asks the shell's property store instead of opening the video. A file without these properties
// gives zeros, and that result is cached as well.
VideoInfo readVideoInfo(const std::wstring& path) {
    if (path.empty()) return {};
    const std::wstring key = Nimb::toLower(path);
    auto cached = videoInfoCache.find(key);
    if (cached != videoInfoCache.end()) return cached->second;
    VideoInfo info;
    ComPtr<IShellItem2> item;
    ComPtr<IPropertyStore> store;
    if (SUCCEEDED(SHCreateItemFromParsingName(path.c_str(), nullptr, IID_PPV_ARGS(&item))) &&
        SUCCEEDED(item->GetPropertyStore(GPS_DEFAULT, IID_PPV_ARGS(&store)))) {
        info.width = static_cast<int>(std::min<uint64_t>(readPropertyUInt(store.Get(), PKEY_Video_FrameWidth), INT_MAX));
        info.height = static_cast<int>(std::min<uint64_t>(readPropertyUInt(store.Get(), PKEY_Video_FrameHeight), INT_MAX));
        // The duration comes in units of 100 ns, so 95000000 gives 9 whole seconds. The limit is
        // applied before the cast, as a larger number would not fit an int.
        info.seconds =
            static_cast<int>(std::min<uint64_t>(readPropertyUInt(store.Get(), PKEY_Media_Duration) / 10000000, INT_MAX));
    }
    videoInfoCache[key] = info;
    return info;
}

std::wstring iconCacheKey(const std::wstring& path, bool isFolder) {
    if (isFolder) return L"v1_folder";
    std::wstring ext = Nimb::toLower(fileExtension(path));
    if (ext.empty()) return L"v1_file";
    // What remains can stand in a file name whatever the extension held: "C++" becomes
    // "v1_extc__".
    for (auto& c : ext)
        if (!((c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9'))) c = L'_';
    return L"v1_ext" + ext;
}

// Reads the colour bitmap as 32-bit rows and, when it carries no alpha at all, builds alpha from
// the mask. The outputs are written only on success, and the icon stays the caller's to destroy.
bool iconToBgra(HICON icon, int& width, int& height, std::vector<uint8_t>& pixels) {
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info)) return false;
    bool ok = false;
    BITMAP color{};
    if (info.hbmColor && GetObjectW(info.hbmColor, sizeof color, &color) && color.bmWidth >= 1 && color.bmHeight >= 1) {
        const int w = color.bmWidth, h = color.bmHeight;
        std::vector<uint8_t> buffer(static_cast<size_t>(pixelBufferBytes(w, h)));
        BITMAPINFO bi = Nimb::topDownBitmapInfo(w, h);
        HDC screen = GetDC(nullptr);
        if (GetDIBits(screen, info.hbmColor, 0, h, buffer.data(), &bi, DIB_RGB_COLORS) == h) {
            bool anyAlpha = false;
            // Starts at byte 3, the alpha of the first pixel, and steps by pixel. Icons without an
            // alpha channel come back with all zeros here and would be invisible if stored like
            // that.
            for (size_t i = 3; i < buffer.size() && !anyAlpha; i += 4) anyAlpha = buffer[i] != 0;
            BITMAP mask{};
            if (!anyAlpha && info.hbmMask && GetObjectW(info.hbmMask, sizeof mask, &mask) && mask.bmWidth == w &&
                mask.bmHeight >= 1) {
                const int mh = mask.bmHeight;
                struct {
                    BITMAPINFOHEADER header;
                    RGBQUAD colors[2];
                } mbi{};
                mbi.header.biSize = sizeof(BITMAPINFOHEADER);
                mbi.header.biWidth = w;
                // A negative height asks for rows from the top down, the same order as buffer.
                mbi.header.biHeight = -mh;
                mbi.header.biPlanes = 1;
                mbi.header.biBitCount = 1;
                mbi.header.biCompression = BI_RGB;
                // Rows of a 1-bit bitmap are padded to 32 bits: 48 pixels need (48 + 31) / 32 = 2
                // words, so 8 bytes.
                const size_t stride = ((static_cast<size_t>(w) + 31) / 32) * 4;
                std::vector<uint8_t> bits(stride * mh);
                if (GetDIBits(screen, info.hbmMask, 0, mh, bits.data(), reinterpret_cast<BITMAPINFO*>(&mbi),
                              DIB_RGB_COLORS) == mh) {
                    const int first = mh > h ? mh - h : 0;  // a taller mask holds the AND mask in its last rows
                    for (int y = 0; y < h && first + y < mh; ++y)
                        for (int x = 0; x < w; ++x) {
                            // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted
                            // by 7 - 2 = 5. A set bit in the AND mask leaves the screen showing,
                            // so it means transparent.
                            bool set = (bits[(first + y) * stride + x / 8] >> (7 - x % 8)) & 1;
                            buffer[(static_cast<size_t>(y) * w + x) * 4 + 3] = set ? 0 : 255;
                        }
                }
            }
            width = w;
            height = h;
            pixels = std::move(buffer);
            ok = true;
        }
        ReleaseDC(nullptr, screen);
    }
    // GetIconInfo makes copies of both bitmaps that the caller must delete, whether the conversion
    // worked or not.
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return ok;
}

std::wstring cachedFileIconPath(const std::wstring& path, bool isFolder) {
    if (!Setting::instance) return {};
    const std::wstring folder = Setting::instance->iconCacheDir();
    if (folder.empty()) return {};
    const std::wstring target = folder + L"\\" + iconCacheKey(path, isFolder) + L".png";
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // An empty file does not count as a cached icon and is written again.
    if (GetFileAttributesExW(target.c_str(), GetFileExInfoStandard, &data) &&
        (data.nFileSizeHigh != 0 || data.nFileSizeLow != 0))
        return target;

    std::wstring ext = fileExtension(path);
    // With SHGFI_USEFILEATTRIBUTES the shell does not look at the disk, so a made-up name such as
    // "icon.txt" stands for the whole kind.
    const std::wstring dummy = isFolder ? L"folder" : L"icon" + (ext.empty() ? L"" : L"." + ext);
    const DWORD attributes = isFolder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    HICON icon = nullptr;
    SHFILEINFOW info{};
    if (SHGetFileInfoW(dummy.c_str(), attributes, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES) &&
        info.iIcon >= 0) {
        ComPtr<IImageList> list;
        if (SUCCEEDED(SHGetImageList(SHIL_EXTRALARGE, __uuidof(IImageList), reinterpret_cast<void**>(list.GetAddressOf()))))
            list->GetIcon(info.iIcon, ILD_TRANSPARENT, &icon);
    }
    // Second way, when the image list gave nothing: the shell's normal large icon, usually smaller
    // than the one from the extra large list.
    if (!icon) {
        SHFILEINFOW iconInfo{};
        if (SHGetFileInfoW(dummy.c_str(), attributes, &iconInfo, sizeof iconInfo, SHGFI_ICON | SHGFI_USEFILEATTRIBUTES))
            icon = iconInfo.hIcon;
    }
    if (!icon) return {};
    int w = 0, h = 0;
    std::vector<uint8_t> pixels;
    bool converted = iconToBgra(icon, w, h, pixels);
    // Both ways hand over an icon that this function owns, and the pixels no longer depend on it.
    DestroyIcon(icon);
    if (!converted || w < 1 || h < 1) return {};
    return saveImageFile(target, w, h, pixels.data(), 0) ? target : std::wstring();
}
