// The panel's item list: clipboard items and history items as rows, newest first, filtered by tab, tag and
// search text, with estimated and measured heights and paging of the clipboard store.
#include <algorithm>
#include <cmath>

#include "Capture/CutMask.h"
#include "Clipboard/ClipText.h"
#include "Clipboard/ClipboardStore.h"
#include "Clipboard/WinClipboard.h"
#include "Core/AnimatedImage.h"
#include "Core/ColorText.h"
#include "Core/HistoryStore.h"
#include "Core/ImageFile.h"
#include "Core/SystemInfo.h"
#include "Nimb/Files.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Lang.h"
#include "Nimb/Util.h"

// Translates the five kind labels when the object is built, while source labels wait until
// sourceLabel first needs them. Callers therefore build one object and share it over a whole loop
// of rows.
ClipKindLabels::ClipKindLabels()
    : image(tr(L"setting.tagImage")),
      text(tr(L"setting.tagText")),
      file(tr(L"setting.tagFile")),
      video(tr(L"setting.tagVideo")),
      color(tr(L"setting.tagColor")) {}

// Answers from the sources cache and translates a source only the first time it is asked for. The
// reference points into this object's map, so a label that must outlive the object has to be
// copied.
const std::wstring& ClipKindLabels::sourceLabel(const std::wstring& source) {
    auto found = sources.find(source);
    if (found != sources.end()) return found->second;
    // A source that matches none of these names gets the capture label; fileSourceLabel relies on
    // this when it passes "capture".
    const wchar_t* key = source == L"fullscreen" ? L"setting.srcFullscreen"
                         : source == L"focused"  ? L"setting.srcFocused"
                         : source == L"long"     ? L"setting.srcLong"
                         : source == L"record"   ? L"setting.srcRecord"
                         : source == L"autosave" ? L"setting.srcAutoSave"
                         : source == L"pin"      ? L"setting.historyTabPin"
                         : source == L"clipboard" ? L"setting.historyTabClipboard"
                                                  : L"setting.srcCapture";
    return sources.emplace(source, tr(key)).first->second;
}

// Settles a label that reloadAll left open, so that loading a long history does not have to
// examine each picture. The flag is cleared before the test, so a row is examined once whatever
// the result. A row copied afresh from historyRows by rebuildRows brings its own flag along.
void WinClipboard::resolveAnimatedLabel(ClipRow& row) {
    if (!row.animationUnknown) return;
    row.animationUnknown = false;
    if (isAnimatedImageFile(row.item.filePath))
        row.label = tr(row.kind == L"record" ? L"setting.srcAnimatedRecord" : L"setting.tagAnimated");
}

// Works in unscaled units; callers multiply by scale for pixels. A text row is its text, at least
// 18 high, plus 70 for the rest: three lines of 18 give 54 + 70 = 124. Colour and file rows have a
// fixed height and ignore textHeight.
float clipRowHeight(const ClipRow& row, float textHeight) {
    if (row.isColor || row.kind == L"files") return 114;
    bool picture = row.kind == L"image" || row.kind == L"screenshot" || row.kind == L"record";
    if (!picture) return std::max(textHeight, 18.0f) + 70;
    // Without a known size the division below would be by zero, so such a picture gets a fixed
    // height.
    if (row.item.width <= 0 || row.item.height <= 0) return 190;
    float w = float(row.item.width), h = float(row.item.height);
    // Shrinks the picture to fit 240 by 200 but does not enlarge it. 1920 x 1080 gives min(1,
    // 0.125, 0.185) = 0.125, so 135 high and a row of 205. A flat 2000 x 50 strip comes to 6 and
    // is raised to 24, a row of 94.
    float pictureHeight = h * std::min({1.0f, 240 / w, 200 / h});
    return std::max(pictureHeight, 24.0f) + 70;
}

// Guesses the height from character widths without creating a text layout, so layoutRows can place
// a long list quickly; measureTextRow corrects it later. Lines are 320 wide and at most three
// count: 49 narrow characters make 318.5 and stay on one line (18), 50 make 325 and take two (36).
float estimateTextHeight(const std::wstring& text) {
    int lines = 1;
    float sum = 0;
    for (wchar_t c : text) {
        if (c == L'\r') continue;
        // Wide East Asian characters count double. Surrogates fall into the second range too, so a
        // character stored as a pair adds 26.
        sum += (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xFFEF) ? 13.0f : 6.5f;
        while (lines < 3 && sum >= lines * 320.0f) ++lines;
    }
    return lines * 18.0f;
}

// Reads the history anew, then the clipboard, then lays out. The order matters: rebuildRows,
// reached through reloadClipboardItems, copies historyRows and looks paths up in sourceByPath, so
// both must be filled first. Without settings the old list stays as it is.
void WinClipboard::reloadAll() {
    Setting* setting = Setting::instance;
    if (!setting) return;
    list.historyRows.clear();
    std::vector<Setting::HistoryItem> items = setting->listHistoryItems(false);
    list.sourceByPath.clear();
    // Keys are in lower case because fileSourceLabel looks paths up without regard to case. If two
    // items share a path, the later one decides the source.
    for (auto& item : items)
        if (!item.filePath.empty()) list.sourceByPath[Nimb::toLower(item.filePath)] = item.source;
    ClipKindLabels labels;
    // Takes one entry per item, even for an empty path, so that tags[i] belongs to items[i].
    std::vector<std::wstring> paths;
    for (auto& item : items) paths.push_back(item.filePath);
    std::vector<std::vector<std::wstring>> tags = setting->getPathTagsBatch(paths);
    std::wstring thumbDir = setting->thumbDir();
    for (size_t i = 0; i < items.size(); ++i) {
        ClipRow row;
        row.item = items[i];
        if (i < tags.size()) row.tags = tags[i];
        Setting::HistoryItem& it = row.item;
        // An item whose id is simply its path, under a name the program would not generate, counts
        // as untracked. It gets the plain kind label instead of a source label, and the Other tab
        // selects on this flag.
        row.untracked = it.id == it.filePath && !setting->isGeneratedFileName(it.filePath);
        // Recordings are kept out of this branch even when their file has an image extension, so
        // an animated recording stays a "record" row. Pins become "image" and not "screenshot",
        // which keeps them off the Screenshot tab while the Image tab shows both.
        if (it.source != L"record" && hasPanelImageExtension(it.filePath)) {
            row.kind = it.source == L"pin" ? L"image" : L"screenshot";
            row.label = row.untracked ? labels.image : labels.sourceLabel(it.source);
            row.animationUnknown = true;
            row.previewPath = it.filePath;
        } else if (it.source == L"record") {
            row.kind = L"record";
            row.label = row.untracked ? labels.video : labels.sourceLabel(it.source);
            row.animationUnknown = true;
            // The video file is read only when a stored value is missing. Width and height are
            // replaced as a pair, the duration separately, so a valid stored duration survives
            // missing dimensions.
            if ((it.width < 1 || it.height < 1 || it.dur < 1) && !it.filePath.empty()) {
                VideoInfo info = readVideoInfo(it.filePath);
                if (it.width < 1 || it.height < 1) {
                    it.width = info.width;
                    it.height = info.height;
                }
                if (it.dur < 1) it.dur = info.seconds;
            }
            // The thumbnail is found by the item's id. When there is none, previewPath is left
            // unset.
            std::wstring thumb = thumbDir.empty() ? L"" : thumbDir + L"\\" + it.id + L".png";
            if (!thumb.empty() && fileExists(thumb)) {
                row.previewPath = thumb;
                // Last resort for the dimensions, after the history and the video itself; without
                // them clipRowHeight falls back to its fixed picture height.
                if (it.width < 1 || it.height < 1) {
                    ImageSize size = readImageSize(thumb);
                    if (size.width > 0 && size.height > 0) {
                        it.width = size.width;
                        it.height = size.height;
                    }
                }
            }
            // Must follow both fallbacks, so that the text shows the values they filled in.
            row.mediaInfo = formatMediaInfo(it.width, it.height, it.dur);
        } else {
            row.kind = L"files";
            row.label = row.untracked ? labels.file : labels.sourceLabel(it.source);
            // Here the video's dimensions go into the text only; row.item needs none, as a "files"
            // row has a fixed height.
            if (hasPanelVideoExtension(it.filePath)) {
                VideoInfo info = readVideoInfo(it.filePath);
                row.mediaInfo = formatMediaInfo(info.width, info.height, info.seconds);
            }
        }
        list.historyRows.push_back(std::move(row));
    }
    // Ends in rebuildRows, which replaces list.rows; layoutRows has to come after it because
    // visibleRows holds indexes into list.rows.
    reloadClipboardItems();
    layoutRows();
}

// Turns the current tab, tag filter and search text into a store filter, reads the first page or
// the whole store, and rebuilds the rows. It does not lay them out: visibleRows is stale until the
// caller runs layoutRows, as reloadAll does.
void WinClipboard::reloadClipboardItems() {
    Setting* setting = Setting::instance;
    if (!setting) return;
    // The old rows still point at these items through clipItem, so nothing may follow that pointer
    // until rebuildRows has replaced them.
    list.clipItems.clear();
    list.totalCount = list.loadedCount = 0;
    list.paged = list.hasMore = false;
    list.filter = ClipboardFilter{};
    list.historyOnlyTab = false;
    int id = tabs.valid(tabs.current) ? tabs.items[tabs.current].id : ClipTabId::All;
    const ClipTab* tab = tabs.valid(tabs.current) ? &tabs.items[tabs.current] : nullptr;
    switch (id) {
        // These tabs show history rows only, so the store is not asked at all.
        case ClipTabId::Screenshot:
        case ClipTabId::Record:
        case ClipTabId::Other:
        case ClipTabId::Pin:
            list.historyOnlyTab = true;
            break;
        case ClipTabId::Text:
        case ClipTabId::Image:
        case ClipTabId::Files:
            list.filter.kind = id;
            break;
        case ClipTabId::Favorite:
            setting->ensureFavoritesLoaded();
            // Only keys starting with "clipboard:" name clipboard items, and the ten characters of
            // the prefix are cut off: "clipboard:42" gives "42". Favourite history rows are picked
            // by rowPassesTab. The flag is set even if no id is found, which keeps "no favourites"
            // apart from "no id filter".
            list.filter.onlyIds = true;
            for (auto& key : setting->favoriteKeys)
                if (key.rfind(L"clipboard:", 0) == 0) list.filter.ids.push_back(key.substr(10));
            break;
        case ClipTabId::Custom:
            if (tab) list.filter.tag = tab->label;
            break;
        default:
            break;
    }
    // The filter holds one tag, so the chosen tag replaces a custom tab's label here; layoutRows
    // still tests rows for both.
    if (!list.tagFilter.empty()) list.filter.tag = list.tagFilter;
    list.filter.search = list.searchText;
    // Marked as paged with a total of 0, so that layoutRows counts just the history rows; hasMore
    // is still false, which keeps loadMore from querying.
    if (list.historyOnlyTab) {
        list.paged = true;
        list.totalCount = 0;
        rebuildRows();
        return;
    }
    std::vector<Setting::ClipboardItem> page;
    uint64_t read = 0;
    // The encrypted store keeps no database: the whole store is read and filtered in memory.
    ClipboardStore& store = ClipboardStore::of(*setting);
    if (!store.isClipboardEncrypted() && store.queryClipboardItems(list.filter, 0, page, &read)) {
        list.paged = true;
        for (auto& item : page) list.clipItems.push_back(std::move(item));
        // Advances by the count the query reports and not by page.size(), because loadedCount is
        // the offset of the next query.
        list.loadedCount += int64_t(read);
        int64_t count = 0;
        // If counting fails, the total becomes what is loaded. hasMore then turns false and the
        // list ends after this page.
        if (store.countClipboardItems(list.filter, count)) list.totalCount = count;
        else list.totalCount = list.loadedCount;
        list.hasMore = list.loadedCount < list.totalCount;
    } else {
        // Also the way out when the paged query fails. The filter is not applied here; layoutRows
        // narrows these rows by tab, search and tag.
        for (auto& item : store.loadClipboardItems()) list.clipItems.push_back(std::move(item));
        list.totalCount = list.loadedCount = int64_t(list.clipItems.size());
        list.paged = false;
    }
    rebuildRows();
}

// Makes list.rows from the loaded clipboard items and the history rows, unfiltered. Every index in
// visibleRows may then mean another row, so layoutRows must follow before the list is used.
void WinClipboard::rebuildRows() {
    ClipKindLabels labels;
    std::vector<ClipRow> out;
    out.reserve(list.clipItems.size() + list.historyRows.size());
    for (auto& clip : list.clipItems) {
        ClipRow row;
        row.item.id = clip.id;
        row.item.filePath = clip.filePath;
        row.item.files = clip.files;
        row.item.width = clip.width;
        row.item.height = clip.height;
        row.item.createdAt = clip.createdAt;
        row.item.source = L"clipboard";
        row.tags = clip.tags;
        // Points into list.clipItems and owns nothing. After items are added or removed the rows
        // must be rebuilt, as loadMore does.
        row.clipItem = &clip;
        row.fromClipboard = true;
        if (clip.type == L"image") {
            row.kind = L"image";
            row.label = labels.image;
            row.previewPath = clip.filePath;
        } else if (clip.type == L"files") {
            // std::all_of is true for an empty list, hence the separate test: without it
            // clip.files[0] below would read past the end.
            bool allImages = !clip.files.empty() &&
                             std::all_of(clip.files.begin(), clip.files.end(), hasPanelImageExtension);
            if (allImages) {
                row.kind = L"image";
                row.label = isAnimatedImageFile(clip.files[0]) ? tr(L"setting.tagAnimated")
                                                               : fileSourceLabel(clip.files[0], labels.image);
                // The first file stands for the whole group as preview and path, while item.files
                // keeps the full list, which the search still covers.
                row.previewPath = row.item.filePath = clip.files[0];
            } else {
                row.kind = L"files";
                if (clip.files.size() == 1) {
                    row.label = fileSourceLabel(clip.files[0], labels.file);
                    if (hasPanelVideoExtension(clip.files[0])) {
                        VideoInfo info = readVideoInfo(clip.files[0]);
                        row.mediaInfo = formatMediaInfo(info.width, info.height, info.seconds);
                    }
                } else {
                    row.label = labels.file;
                }
            }
        } else {
            row.kind = L"text";
            std::vector<uint32_t> colors;
            // Only a short text that is exactly one colour becomes a colour row; a list of several
            // colours stays text. The length test comes first and spares long texts the parsing.
            if (clip.text.size() <= 64 && parseColorList(clip.text, colors) && colors.size() == 1) {
                row.label = labels.color;
                row.isColor = true;
                uint32_t c = colors[0];
                // Swaps the first and third byte and drops the top one: 0x00332211 becomes
                // 0x112233.
                row.color = (c & 0xFF) << 16 | ((c >> 8) & 0xFF) << 8 | ((c >> 16) & 0xFF);
                row.colorIsRgb = looksLikeRgbCall(clip.text);
            } else {
                row.label = labels.text;
            }
        }
        out.push_back(std::move(row));
    }
    // Copied, not moved: historyRows serves the next rebuild too, when loadMore adds a page
    // without reading the history again.
    for (auto& row : list.historyRows) out.push_back(row);
    // The stable sort keeps rows of the same time in their order, clipboard rows before history
    // rows, so they do not change places between rebuilds.
    std::stable_sort(out.begin(), out.end(),
                     [](const ClipRow& a, const ClipRow& b) { return a.item.createdAt > b.item.createdAt; });
    list.rows = std::move(out);
}

// Tries the history's source for this path first, then the shape of the file name, then the
// caller's fallback. The result is returned by value because labels ends with the call.
std::wstring WinClipboard::fileSourceLabel(const std::wstring& path, const std::wstring& fallback) {
    ClipKindLabels labels;
    auto found = list.sourceByPath.find(Nimb::toLower(path));
    if (found != list.sourceByPath.end()) return labels.sourceLabel(found->second);
    if (Setting::instance && Setting::instance->isGeneratedFileName(path)) return labels.sourceLabel(L"capture");
    return fallback;
}

// scrollY and the viewport are in pixels, contentHeight is not, hence the scale. With scale 1, a
// viewport of 384 and content of 1000, loading starts at a scroll of 616 less the margin. A list
// shorter than its viewport qualifies at once.
void WinClipboard::loadMoreIfNearEnd() {
    float viewport = areas.listBottom - areas.listTop;
    if (viewport + list.scrollY >= (list.contentHeight() - kLoadMoreMargin) * scale) loadMore();
}

// Adds one page at the end of clipItems. A store loaded whole is not paged and stops here, and
// loadingMore turns away a nested call while a page is being added.
void WinClipboard::loadMore() {
    Setting* setting = Setting::instance;
    if (!list.paged || !list.hasMore || list.loadingMore || !setting) return;
    list.loadingMore = true;
    std::vector<Setting::ClipboardItem> page;
    uint64_t read = 0;
    // On failure loadedCount and hasMore stay unchanged, so the next call asks for the same page
    // again.
    if (ClipboardStore::of(*setting).queryClipboardItems(list.filter, uint64_t(list.loadedCount), page, &read)) {
        for (auto& item : page) list.clipItems.push_back(std::move(item));
        list.loadedCount += int64_t(read);
        list.hasMore = list.loadedCount < list.totalCount;
        rebuildRows();
        layoutRows();
    }
    list.loadingMore = false;
}

// Tests the tab alone; search text and tag filter are layoutRows' business. The kinds overlap on
// purpose: screenshots pass the Image tab as well, and recordings pass the Files tab.
bool WinClipboard::rowPassesTab(const ClipRow& row, int tabId) const {
    switch (tabId) {
        case ClipTabId::All: return true;
        case ClipTabId::Screenshot: return row.kind == L"screenshot";
        case ClipTabId::Text: return row.kind == L"text";
        case ClipTabId::Image: return row.kind == L"image" || row.kind == L"screenshot";
        case ClipTabId::Files: return row.kind == L"files" || row.kind == L"record";
        case ClipTabId::Record: return row.item.source == L"record";
        // Files of the output folders that the history never recorded, as the history page's Other tab.
        case ClipTabId::Other: return !row.fromClipboard && row.untracked;
        case ClipTabId::Pin: return row.item.source == L"pin";
        case ClipTabId::Favorite: return Setting::instance && Setting::instance->isFavorite(row.item);
        default: break;
    }
    // For a negative id the label comes from the current tab and not from tabId, so the caller
    // must pass the current tab's id, as layoutRows does.
    if (tabId < 0 && tabs.valid(tabs.current))
        return std::find(row.tags.begin(), row.tags.end(), tabs.items[tabs.current].label) != row.tags.end();
    return true;
}

// Picks the rows that pass tab, search and tag, and stacks them in unscaled units. visibleRows,
// rowTops, rowHeights and rowTextHeights run in parallel: entry k of each belongs to the same
// shown row, so they must be cleared and filled together.
void WinClipboard::layoutRows() {
    hidePreview();
    // Until the next paint the pointer is over none of the rows: those painted last may be gone or elsewhere.
    areas.forgetRows();
    list.visibleRows.clear();
    list.rowTops.clear();
    list.rowHeights.clear();
    list.rowTextHeights.clear();
    paste.flashRow = -1;
    std::wstring needle = Nimb::toLower(list.searchText);
    bool tabKnown = tabs.valid(tabs.current);
    int tabId = tabKnown ? tabs.items[tabs.current].id : ClipTabId::All;
    float top = 0;
    int64_t historyCount = 0;
    for (int i = 0; i < int(list.rows.size()); ++i) {
        ClipRow& row = list.rows[i];
        if (tabKnown && !rowPassesTab(row, tabId)) continue;
        // A match in the text, the path, one of the files or one of the tags is enough. Paged
        // clipboard rows were already searched by the store, but history rows and a store loaded
        // whole are searched only here.
        if (!needle.empty()) {
            bool found = containsNoCase(row.text(), needle) || containsNoCase(row.item.filePath, needle);
            for (size_t k = 0; !found && k < row.item.files.size(); ++k)
                found = containsNoCase(row.item.files[k], needle);
            for (size_t k = 0; !found && k < row.tags.size(); ++k) found = containsNoCase(row.tags[k], needle);
            if (!found) continue;
        }
        if (!list.tagFilter.empty() && std::find(row.tags.begin(), row.tags.end(), list.tagFilter) == row.tags.end())
            continue;
        float textHeight = 0;
        // A negative row.textHeight means not measured yet; a measured height is kept in the row
        // and reused at the next layout.
        if (row.kind == L"text" && !row.isColor)
            textHeight = row.textHeight >= 0 ? row.textHeight : estimateTextHeight(row.text());
        float height = clipRowHeight(row, textHeight);
        list.visibleRows.push_back(i);
        list.rowTops.push_back(top);
        list.rowHeights.push_back(height);
        list.rowTextHeights.push_back(textHeight);
        // Leaves 6 between rows: two file rows of 114 start at 0 and 120.
        top += height + 6;
        if (!row.fromClipboard) ++historyCount;
    }
    // When paged, the count includes clipboard items still to be loaded, so it does not grow while
    // the user scrolls.
    list.shownCount = list.paged ? historyCount + list.totalCount : int64_t(list.visibleRows.size());
    // Before the list area has a size, an assumed height of 384 keeps the scroll limit usable.
    float viewport = areas.listBottom - areas.listTop > 0 ? areas.listBottom - areas.listTop : 384 * scale;
    list.scrollY = std::clamp(list.scrollY, 0.0f, std::max(0.0f, list.contentHeight() * scale - viewport));
    int count = int(list.visibleRows.size());
    // -1 stands for an empty list. As soon as there are rows, -1 is clamped to 0 and the first row
    // is selected.
    list.selectedRow = count == 0 ? -1 : std::clamp(list.selectedRow, 0, count - 1);
    hover.row = -1;
    hover.action = 0;
}

float WinClipboard::List::contentHeight() const {
    if (visibleRows.empty()) return 0;
    // Room below the last row for the count badge, which sits over the list's bottom edge: scrolled to the end,
    // the last row ends above it.
    return rowTops.back() + rowHeights.back() + kCountBadgeRoom;
}

// Replaces the estimated height of shown row k by the measured one, once per row, and moves the
// rows below. An index out of range gives 0; other rows return the height they have.
float WinClipboard::measureTextRow(int k) {
    if (k < 0 || k >= int(list.visibleRows.size())) return 0;
    ClipRow& row = list.rows[list.visibleRows[k]];
    if (row.kind != L"text" || row.isColor || row.textHeight >= 0) return list.rowHeights[k];
    float sum = 0;
    measureTextLines(previewText(row.text()), &sum);
    row.textHeight = sum / scale;
    float height = clipRowHeight(row, row.textHeight);
    float diff = height - list.rowHeights[k];
    // If the estimate was 36 and the text measures 54, the row grows from 106 to 124 and each
    // later top moves down by 18. Tinger differences are not worth moving the rows for.
    if (std::fabs(diff) > 0.01f) {
        list.rowHeights[k] = height;
        list.rowTextHeights[k] = row.textHeight;
        for (size_t j = size_t(k) + 1; j < list.rowTops.size(); ++j) list.rowTops[j] += diff;
    }
    return height;
}

// Returns the number of lines shown, at most three, and their height in pixels. The sum is zeroed
// first, so the caller gets a defined value on each early return.
int WinClipboard::measureTextLines(const std::wstring& text, float* sumOut) {
    if (sumOut) *sumOut = 0;
    if (text.empty() || !formats.body) return 0;
    auto* device = Nimb::GraphicsDevice::getWithoutDevice();
    if (!device || !device->dwriteFactory) return 0;
    ComPtr<IDWriteTextLayout> layout;
    if (FAILED(device->dwriteFactory->CreateTextLayout(text.c_str(), UINT32(text.size()), formats.body.Get(),
                                                       320 * scale, 4096, &layout)))
        return 0;
    layout->SetLineSpacing(DWRITE_LINE_SPACING_METHOD_UNIFORM, 18 * scale, 18 * scale * 0.75f);
    DWRITE_LINE_METRICS lines[64];
    UINT32 count = 0;
    layout->GetLineMetrics(lines, 64, &count);
    // The reported count is that of the whole text and can exceed the 64 entries of the array.
    count = std::min<UINT32>(count, 64);
    int used = int(std::min<UINT32>(count, 3));
    float sum = 0;
    for (int i = 0; i < used; ++i) sum += lines[i].height;
    if (sumOut) *sumOut = sum;
    return used;
}

// Tests the rectangles of painted rows and returns the number stored beside the hit, since its
// position in the list is not the row number once the list is scrolled. -1 means no row.
int WinClipboard::Areas::rowAt(POINT p) const {
    for (size_t i = 0; i < rowRects.size(); ++i)
        if (rectContainsPoint(rowRects[i], p)) return rowRectRows[i];
    return -1;
}

// Unlike rowAt, returns the position of the rectangle itself, or -1.
int WinClipboard::Areas::valueEntryAt(POINT p) const {
    for (size_t i = 0; i < entryRects.size(); ++i)
        if (rectContainsPoint(entryRects[i], p)) return int(i);
    return -1;
}
