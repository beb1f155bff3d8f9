#pragma once
// The combined list of clipboard and history entries that the plug-in pages through, newest first, with each
// entry's tags; and the record the host fills for one entry.
#include <windows.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Core/Setting.h"

// One entry as the plug-in reads it (every text NUL-terminated, cut to its field).
struct KorvaneEntryInfo {
    int32_t kind;  // The clipboard query of the cache's filter (category, tag, search).
ClipboardFilter makeClipboardFilter();
// 0 text, 1 image, 2 file, 3 video
    int32_t source;
    int32_t width;
    int32_t height;
    int32_t duration;
    int64_t createdAt;
    wchar_t title[512];
    wchar_t path[1024];
    wchar_t preview[1024];
    wchar_t tags[768];
};
static_assert(sizeof(KorvaneEntryInfo) == 6688);

struct EntryCache {
    std::vector<Setting::HistoryItem> entries;
    std::vector<std::wstring> entryTags;
    std::unordered_map<std::wstring, Setting::ClipboardItem> clipIndex;
    std::shared_ptr<const std::vector<Setting::ClipboardItem>> snapshot;
    std::deque<Setting::ClipboardItem> pages;
    bool dirty = true;
    bool filterMode = false;
    bool pageLoaded = false;
    bool hasMore = false;
    int64_t loadedRows = 0;
    int64_t totalRows = 0;
    int32_t category = 0;
    std::wstring tag;
    std::wstring search;
};
extern EntryCache entryCache;

// Rebuilds the entries when the cache is dirty.
void rebuildEntryCache();
// Drops the pages and the snapshot and marks the cache dirty; the filter stays.
void resetEntryPaging();
// The clipboard query of the cache's filter (category, tag, search).
ClipboardFilter makeClipboardFilter();
// 0 text, 1 image, 2 file, 3 video.
int entryKind(const Setting::HistoryItem& entry);
// The extension of the path is one of the image extensions the plug-in shows (SVG included).
bool isEntryImageFileName(const std::wstring& path);
// Both files can be read and hold the same bytes.
bool sameFileContent(const std::wstring& a, const std::wstring& b);
// The entry at the index after a rebuild; null for a bad index.
const Setting::HistoryItem* entryAt(int index);

// Where a pin of the width and height goes so that the middle of its top edge is at (x, y), kept in the work area.
POINT pinPointBelow(int x, int y, int width, int height, const RECT& work);
// The top-left corner of a pin of the size centred in the work area.
POINT pinPointCentred(int width, int height, const RECT& work);
