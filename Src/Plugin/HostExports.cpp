// The functions the program exports by name for the plug-in: entry paths and animation, the clipboard filter and
// its pages, and pins of images, texts and file lists.
#include <windows.h>

#include <algorithm>

#include "Clipboard/ClipboardStore.h"
#include "Core/AnimatedImage.h"
#include "Core/ImageFile.h"
#include "Pin/ClipPin.h"
#include "Pin/PinImage.h"
#include "Plugin/EntryCache.h"
#include "Plugin/PluginHost.h"

namespace {

// The primary monitor's desktop area without the taskbar; it stays all zero if the system call
// fails.
RECT workArea() {
    RECT r{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
    return r;
}

int clampInto(int v, int low, int high) { return v > high ? high : v < low ? low : v; }

// Keeps order and duplicates but skips null and empty paths, so the list can be shorter than
// count, or empty.
std::vector<std::wstring> pathList(const wchar_t* const* paths, int count) {
    std::vector<std::wstring> list;
    if (!paths || count < 1) return list;
    for (int i = 0; i < count; ++i)
        if (paths[i] && *paths[i]) list.push_back(paths[i]);
    return list;
}

// Turns a missing path or a decode without a positive size into an image without pixels, the one
// failure the callers test for.
LoadedImage decodeForPin(const wchar_t* path) {
    if (!path || !*path) return {};
    LoadedImage image = loadImageFile(path);
    if (image.width <= 0 || image.height <= 0) return {};
    return image;
}

}  // namespace

// Halves the free space on both axes: a 350 by 150 pin in a 1920 by 1040 area at 0, 0 lands at
// 785, 445. A pin larger than the area gives a negative half and starts at the left or top edge
// instead.
POINT pinPointCentred(int width, int height, const RECT& work) {
    int halfX = (work.right - work.left - width) / 2, halfY = (work.bottom - work.top - height) / 2;
    return POINT{work.left + (halfX >= 1 ? halfX : 0), work.top + (halfY >= 1 ? halfY : 0)};
}

// Centres the pin on x with its top at y, then pushes it inside the area: x 1900 and width 350
// give 1725, cut to 1920 - 350 = 1570. The std::max keeps the upper limit from falling below the
// lower one when the pin is larger than the area.
POINT pinPointBelow(int x, int y, int width, int height, const RECT& work) {
    return POINT{clampInto(x - width / 2, work.left, std::max<int>(work.left, work.right - width)),
                 clampInto(y, work.top, std::max<int>(work.top, work.bottom - height))};
}

extern "C" {

// Returns the full length of the joined paths even when the buffer cut them, so a result of len or
// more means the text is incomplete.
__declspec(dllexport) int KorvaneEntryPaths(void*, int index, wchar_t* buf, int len) {
    if (!buf || len < 1) return 0;
    buf[0] = 0;
    const Setting::HistoryItem* entry = entryAt(index);
    if (!entry) return 0;
    std::vector<std::wstring> list = entry->files;
    if (list.empty() && !entry->filePath.empty()) list.push_back(entry->filePath);
    std::wstring joined;
    for (size_t i = 0; i < list.size(); ++i) joined += (i ? L"\n" : L"") + list[i];
    writeToBuffer(joined, buf, len);
    return int(joined.size());
}

__declspec(dllexport) int KorvaneEntryAnimated(void*, int index) {
    const Setting::HistoryItem* entry = entryAt(index);
    if (!entry) return 0;
    // The entry's own file comes first and the file list is the fallback, the reverse of
    // KorvaneEntryPaths.
    std::wstring path = !entry->filePath.empty() ? entry->filePath : entry->files.empty() ? L"" : entry->files[0];
    return !path.empty() && isAnimatedImageFile(path) ? 1 : 0;
}

__declspec(dllexport) int64_t KorvaneClipboardApplyFilter(void*, int category, const wchar_t* tag,
                                                          const wchar_t* search) {
    entryCache.filterMode = true;
    entryCache.category = category;
    entryCache.tag = tag ? tag : L"";
    entryCache.search = search ? search : L"";
    // The old paging belongs to the previous filter, so it is reset before the cache is rebuilt
    // with the new one.
    resetEntryPaging();
    rebuildEntryCache();
    return int64_t(entryCache.entries.size());
}

__declspec(dllexport) int64_t KorvaneClipboardLoadMore() {
    EntryCache& c = entryCache;
    // The tests below read the paging fields, so the cache is brought up to date first.
    rebuildEntryCache();
    if (c.filterMode && c.pageLoaded && c.hasMore && c.category >= 0 && Setting::instance) {
        ClipboardFilter filter = makeClipboardFilter();
        std::vector<Setting::ClipboardItem> page;
        uint64_t rows = 0;
        if (ClipboardStore::of(*Setting::instance).queryClipboardItems(filter, uint64_t(c.loadedRows), page, &rows)) {
            c.pages.insert(c.pages.end(), page.begin(), page.end());
            // loadedRows is the offset of the next query, so it advances by the rows the store
            // reports, not by the size of page. With 120 rows in total, 100 loaded keep hasMore
            // set and 20 more clear it.
            c.loadedRows += int64_t(rows);
            c.hasMore = c.loadedRows < c.totalRows;
            if (!page.empty()) {
                // The rebuild at the top ran without this page, so the cache is marked stale
                // before the second one.
                c.dirty = true;
                rebuildEntryCache();
            }
        }
    }
    return int64_t(c.entries.size());
}

__declspec(dllexport) int KorvaneClipboardHasMore() {
    if (!entryCache.filterMode) return 0;
    rebuildEntryCache();
    return entryCache.hasMore ? 1 : 0;
}

__declspec(dllexport) void KorvanePinImageFile(const wchar_t* path) {
    LoadedImage image = decodeForPin(path);
    if (image.pixels.empty()) return;
    POINT at = pinPointCentred(image.width, image.height, workArea());
    pinImage(at.x, at.y, image.width, image.height, std::move(image.pixels), path);
}

__declspec(dllexport) void KorvanePinImageFileAt(const wchar_t* path, int x, int y) {
    LoadedImage image = decodeForPin(path);
    if (image.pixels.empty()) return;
    POINT at = pinPointBelow(x, y, image.width, image.height, workArea());
    pinImage(at.x, at.y, image.width, image.height, std::move(image.pixels), path);
}

__declspec(dllexport) void KorvanePinText(const wchar_t* text) {
    if (!text || !*text) return;
    // 350 by 150 is the size assumed for placing a text pin; file pins are placed as 350 by 75.
    pinText(text, pinPointCentred(350, 150, workArea()));
}

__declspec(dllexport) void KorvanePinTextAt(const wchar_t* text, int x, int y) {
    if (!text || !*text) return;
    pinText(text, pinPointBelow(x, y, 350, 150, workArea()));
}

__declspec(dllexport) void KorvanePinFiles(const wchar_t* const* paths, int count) {
    std::vector<std::wstring> list = pathList(paths, count);
    if (!list.empty()) pinFiles(list, pinPointCentred(350, 75, workArea()));
}

__declspec(dllexport) void KorvanePinFilesAt(const wchar_t* const* paths, int count, int x, int y) {
    std::vector<std::wstring> list = pathList(paths, count);
    if (!list.empty()) pinFiles(list, pinPointBelow(x, y, 350, 75, workArea()));
}

}  // extern "C"
