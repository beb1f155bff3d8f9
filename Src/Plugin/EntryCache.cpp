// The entry cache: clipboard items (all of them, or the pages of a filter) and history items in one list, newest
// first, and the callbacks that read and change entries by index.
#include "Plugin/EntryCache.h"

#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "Clipboard/ClipboardServices.h"
#include "Clipboard/ClipboardStore.h"
#include "Core/ClipboardTransfer.h"
#include "Core/HistoryStore.h"
#include "Core/ImageFile.h"
#include "Core/Svg.h"
#include "Nimb/Files.h"
#include "Nimb/Util.h"
#include "Plugin/HostCallbacks.h"

EntryCache entryCache;

ClipboardFilter makeClipboardFilter() {
    ClipboardFilter filter;
    filter.kind = entryCache.category;
    filter.tag = entryCache.tag;
    filter.search = entryCache.search;
    return filter;
}

namespace {

void addClipboardEntry(const Setting::ClipboardItem& item) {
    entryCache.clipIndex[item.id] = item;
    Setting::HistoryItem entry;
    entry.id = item.id;
    if (item.type == L"image") entry.filePath = item.filePath;
    entry.source = L"clipboard";
    entry.width = item.width;
    entry.height = item.height;
    if (entry.width < 1 && item.files.size() == 1 && isEntryImageFileName(item.files[0])) {
        ImageSize size = readImageSize(item.files[0]);
        entry.width = size.width;
        entry.height = size.height;
    }
    entry.createdAt = item.createdAt;
    entry.files = item.files;
    entryCache.entries.push_back(std::move(entry));
}

void clearPaging() {
    entryCache.pages.clear();
    entryCache.snapshot.reset();
    entryCache.loadedRows = entryCache.totalRows = 0;
    entryCache.pageLoaded = entryCache.hasMore = false;
}

void addClipboardPart(Setting& setting) {
    EntryCache& c = entryCache;
    if (!c.filterMode) {
        if (!c.snapshot) c.snapshot = ClipboardStore::of(setting).clipboardSnapshot();
        for (const auto& item : *c.snapshot) addClipboardEntry(item);
        return;
    }
    if (c.pageLoaded) {
        for (const auto& item : c.pages) addClipboardEntry(item);
        return;
    }
    if (!c.pages.empty() || c.snapshot) {
        if (c.snapshot)
            for (const auto& item : *c.snapshot) addClipboardEntry(item);
        return;
    }
    clearPaging();
    if (c.category < 0) {
        c.pageLoaded = true;
        return;
    }
    std::vector<Setting::ClipboardItem> page;
    uint64_t rows = 0;
    ClipboardFilter filter = makeClipboardFilter();
    if (ClipboardStore::of(setting).queryClipboardItems(filter, 0, page, &rows)) {
        c.pageLoaded = true;
        c.pages.assign(page.begin(), page.end());
        c.loadedRows = int64_t(rows);
        int64_t total = 0;
        ClipboardStore::of(setting).countClipboardItems(filter, total);
        c.totalRows = total;
        c.hasMore = c.loadedRows < c.totalRows;
        for (const auto& item : c.pages) addClipboardEntry(item);
    } else {
        c.snapshot = ClipboardStore::of(setting).clipboardSnapshot();
        for (const auto& item : *c.snapshot) addClipboardEntry(item);
    }
}

bool isClipboardEntry(const Setting::HistoryItem& entry) { return entry.source == L"clipboard"; }

std::wstring firstPath(const Setting::HistoryItem& entry) {
    if (!entry.filePath.empty()) return entry.filePath;
    return entry.files.empty() ? std::wstring() : entry.files[0];
}

int sourceCode(const Setting::HistoryItem& entry) {
    if (entry.source == L"clipboard") return 0;
    if (entry.source == L"record") return 2;
    if (entry.id == entry.filePath && (!Setting::instance || !Setting::instance->isGeneratedFileName(entry.filePath)))
        return 3;
    if (entry.source == L"focused") return 5;
    if (entry.source == L"fullscreen") return 4;
    if (entry.source == L"long") return 6;
    if (entry.source == L"autosave") return 7;
    return 1;
}

template <size_t N>
void copyField(wchar_t (&field)[N], const std::wstring& text) {
    writeToBuffer(text, field, int(N));
}

std::wstring titleOf(const Setting::HistoryItem& entry, int kind, std::wstring* clipText) {
    if (kind != 0) {
        std::wstring name = fileNameOf(firstPath(entry));
        if (name.empty()) name = kind == 1 ? L"图片" : L"文件";
        if (entry.files.size() >= 2) name += L"  等 " + std::to_wstring(entry.files.size()) + L" 个";
        return name;
    }
    auto found = entryCache.clipIndex.find(entry.id);
    *clipText = found != entryCache.clipIndex.end() ? found->second.text : entry.text;
    std::wstring text = *clipText;
    for (auto& c : text)
        if (c == L'\t' || c == L'\n' || c == L'\r') c = L' ';
    text = Nimb::trim(text, Nimb::kSpace);
    if (text.size() > 240) text = text.substr(0, 240) + L"\u2026";
    return text;
}

}  // namespace

bool isEntryImageFileName(const std::wstring& path) {
    return hasExtensionIn(path, {L"png", L"jpg", L"jpeg", L"webp", L"bmp", L"gif", L"svg"});
}

int entryKind(const Setting::HistoryItem& entry) {
    if (isClipboardEntry(entry)) {
        if (entry.files.empty()) return entry.filePath.empty() ? 0 : 1;
        return std::all_of(entry.files.begin(), entry.files.end(), isEntryImageFileName) ? 1 : 2;
    }
    if (entry.id == entry.filePath) return isEntryImageFileName(entry.filePath) ? 1 : 2;
    return entry.source == L"record" ? 3 : 1;
}

void resetEntryPaging() {
    clearPaging();
    entryCache.dirty = true;
}

void rebuildEntryCache() {
    EntryCache& c = entryCache;
    if (!c.dirty) return;
    c.dirty = false;
    c.entries.clear();
    c.entryTags.clear();
    c.clipIndex.clear();
    Setting* setting = Setting::instance;
    if (!setting) return;
    addClipboardPart(*setting);

    std::vector<Setting::HistoryItem> history = setting->listHistoryItems(false);
    std::vector<std::wstring> paths;
    for (const auto& item : history) paths.push_back(item.filePath);
    std::vector<std::vector<std::wstring>> tags = setting->getPathTagsBatch(paths);
    std::map<std::wstring, std::wstring> tagsByPath;
    for (size_t i = 0; i < history.size() && i < tags.size(); ++i)
        if (!history[i].filePath.empty()) tagsByPath.emplace(history[i].filePath, joinNonEmptyLines(tags[i]));
    c.entries.insert(c.entries.end(), history.begin(), history.end());

    std::stable_sort(c.entries.begin(), c.entries.end(),
                     [](const auto& a, const auto& b) { return a.createdAt > b.createdAt; });
    for (const auto& entry : c.entries) {
        std::wstring text;
        if (isClipboardEntry(entry)) {
            auto found = c.clipIndex.find(entry.id);
            if (found != c.clipIndex.end()) text = joinNonEmptyLines(found->second.tags);
        } else if (auto found = tagsByPath.find(entry.filePath); found != tagsByPath.end()) {
            text = found->second;
        }
        c.entryTags.push_back(std::move(text));
    }
}

const Setting::HistoryItem* entryAt(int index) {
    rebuildEntryCache();
    if (index < 0 || size_t(index) >= entryCache.entries.size()) return nullptr;
    return &entryCache.entries[size_t(index)];
}

bool sameFileContent(const std::wstring& a, const std::wstring& b) {
    if (a.empty() || b.empty()) return false;
    FILE* fa = _wfopen(a.c_str(), L"rb");
    if (!fa) return false;
    FILE* fb = _wfopen(b.c_str(), L"rb");
    if (!fb) {
        fclose(fa);
        return false;
    }
    std::vector<char> ba(65536), bb(65536);
    bool same = true;
    for (;;) {
        size_t na = fread(ba.data(), 1, ba.size(), fa), nb = fread(bb.data(), 1, bb.size(), fb);
        if (na != nb || !std::equal(ba.begin(), ba.begin() + std::ptrdiff_t(na), bb.begin())) {
            same = false;
            break;
        }
        if (na == 0) break;
    }
    fclose(fa);
    fclose(fb);
    return same;
}

namespace HostCallbacks {

int64_t entryCount(void*) {
    rebuildEntryCache();
    return int64_t(entryCache.entries.size());
}

void entryReset(void*) { resetEntryPaging(); }

int entryInfo(void*, int index, KorvaneEntryInfo* out) {
    if (!out) return 0;
    const Setting::HistoryItem* found = entryAt(index);
    if (!found) return 0;
    const Setting::HistoryItem entry = *found;
    const std::wstring tags = entryCache.entryTags[size_t(index)];
    *out = KorvaneEntryInfo{};
    int kind = entryKind(entry);
    out->kind = kind;
    out->source = sourceCode(entry);
    out->width = entry.width;
    out->height = entry.height;
    out->duration = entry.dur;
    out->createdAt = entry.createdAt;
    bool note = tags.find(L"便签") != std::wstring::npos;
    std::wstring clipText;
    std::wstring title = titleOf(entry, kind, &clipText);
    bool svg = kind == 0 && isClipboardEntry(entry) && !note && isSvgText(clipText);
    if (svg) title = L"SVG";
    std::wstring path = firstPath(entry), preview;
    if (kind == 3 && Setting::instance) {
        std::wstring thumb = Setting::instance->thumbDir() + L"\\" + entry.id + L".png";
        if (isSafeThumbId(entry.id) && pathExists(thumb)) preview = thumb;
    } else if (kind == 1) {
        preview = path;
    }
    if (svg) {
        std::wstring png = svgPreviewPath(entry.id, clipText);
        if (!png.empty()) {
            preview = png;
            ImageSize size = readImageSize(png);
            if (size.width > 0 && size.height > 0) {
                out->width = size.width;
                out->height = size.height;
            }
        }
    }
    copyField(out->title, title);
    copyField(out->path, path);
    copyField(out->preview, preview);
    copyField(out->tags, tags);
    return 1;
}

void entryCopy(void*, int index) {
    Setting* setting = Setting::instance;
    const Setting::HistoryItem* found = setting ? entryAt(index) : nullptr;
    if (!found) return;
    const Setting::HistoryItem entry = *found;
    if (isClipboardEntry(entry)) {
        auto item = entryCache.clipIndex.find(entry.id);
        if (item != entryCache.clipIndex.end()) copyClipboardItem(Setting::ClipboardItem(item->second));
    } else if (entryKind(entry) == 1 && !entry.filePath.empty()) {
        LoadedImage image = loadImageFile(entry.filePath);
        if (image.width > 0 && image.height > 0 && !image.pixels.empty())
            copyImageToClipboard(image.width, image.height, image.pixels.data());
    } else {
        std::vector<std::wstring> files = entry.files;
        if (files.empty() && !entry.filePath.empty()) files.push_back(entry.filePath);
        if (!files.empty()) copyFilesToClipboard(files, false);
    }
    lastClipboardSequence = GetClipboardSequenceNumber();
}

int entryHang(void*, int index) {
    const Setting::HistoryItem* entry = entryAt(index);
    if (!entry || entryKind(*entry) != 1) return 0;
    std::wstring path = firstPath(*entry);
    if (path.empty() || !pathExists(path)) return 0;
    PluginHost::hangFile(path);
    return 1;
}

void entryDelete(void*, int index) {
    Setting* setting = Setting::instance;
    const Setting::HistoryItem* found = setting ? entryAt(index) : nullptr;
    if (!found) return;
    const Setting::HistoryItem entry = *found;
    if (isClipboardEntry(entry)) {
        std::vector<std::wstring> twins;
        if (isEntryImageFileName(entry.filePath))
            for (const auto& item : setting->listHistoryItems(true))
                if (!item.filePath.empty() && isEntryImageFileName(item.filePath) &&
                    sameFileContent(item.filePath, entry.filePath))
                    twins.push_back(item.id);
        ClipboardStore::of(*setting).deleteClipboardItem(entry.id);
        for (const auto& id : twins) setting->deleteHistoryItem(id, true);
    } else {
        bool exists = !entry.filePath.empty() && pathExists(entry.filePath);
        std::vector<std::wstring> twins;
        if (exists && isEntryImageFileName(entry.filePath))
            for (const auto& item : ClipboardStore::of(*setting).loadClipboardItems())
                if (item.type == L"image" && !item.filePath.empty() && sameFileContent(item.filePath, entry.filePath))
                    twins.push_back(item.id);
        setting->deleteHistoryItem(entry.id, exists);
        for (const auto& id : twins) ClipboardStore::of(*setting).deleteClipboardItem(id);
    }
    entryCache.dirty = true;
}

void entryReveal(void*, int index) {
    const Setting::HistoryItem* entry = entryAt(index);
    if (!entry) return;
    std::wstring path = firstPath(*entry);
    if (path.empty() || !pathExists(path)) return;
    std::wstring params = explorerSelectArguments(path);
    if (!params.empty()) ShellExecuteW(nullptr, L"open", L"explorer.exe", params.c_str(), nullptr, SW_SHOWNORMAL);
}

void entrySetTags(void*, int index, const wchar_t* tagsText) {
    Setting* setting = Setting::instance;
    const Setting::HistoryItem* entry = setting ? entryAt(index) : nullptr;
    if (!entry) return;
    std::vector<std::wstring> tags = tagsText ? splitLines(tagsText) : std::vector<std::wstring>{};
    if (isClipboardEntry(*entry)) ClipboardStore::of(*setting).setClipboardItemTags(entry->id, tags);
    else setting->setPathTags(entry->filePath, tags);
    if (entryCache.entryTags.size() == entryCache.entries.size())
        entryCache.entryTags[size_t(index)] = joinNonEmptyLines(tags);
}

int entryTagList(void*, wchar_t* buf, int len) {
    if (!buf || len < 1) return 0;
    rebuildEntryCache();
    std::map<std::wstring, int> counts;
    for (const auto& text : entryCache.entryTags)
        for (const auto& tag : splitLines(text)) ++counts[tag];
    std::vector<std::pair<std::wstring, int>> sorted(counts.begin(), counts.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<std::wstring> names;
    for (const auto& [tag, count] : sorted) names.push_back(tag);
    writeToBuffer(joinNonEmptyLines(names), buf, len);
    return int(sorted.size());
}

int entryClipboardId(void*, int index, wchar_t* buf, int len) {
    if (!buf || len < 1) return 0;
    buf[0] = 0;
    const Setting::HistoryItem* entry = entryAt(index);
    if (!entry || !isClipboardEntry(*entry)) return 0;
    writeToBuffer(entry->id, buf, len);
    return 1;
}

}  // namespace HostCallbacks
