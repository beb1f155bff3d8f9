// Clearing the history of the History page's current tab. Favourites are never cleared, and files found in the
// output folders without a stored entry are only touched by the Other tab.
#include <functional>

#include "Clipboard/ClipboardStore.h"
#include "Core/HistoryStore.h"
#include "Core/TextFile.h"
#include "History/ClipTextPreview.h"
#include "History/HistoryClassify.h"
#include "History/HistoryFormat.h"
#include "History/IconButton.h"
#include "History/WinSettingHistory.h"

using namespace HistoryUi;

namespace {

using Item = Setting::HistoryItem;

bool isFavoriteIn(const std::vector<std::wstring>& favourites, const Item& item) {
    return containsString(favourites, favoriteKeyOf(item));
}

// Keeps the stored entries for which keep() holds. Read and written in one hold of the state lock: a list that
// could not be read is never written back.
void keepStoredEntries(Setting& s, const std::function<bool(const Item&)>& keep) {
    std::lock_guard lock(localStateMutex);
    Rt::JsonArray array;
    for (const auto& item : s.loadHistoryItems())
        if (keep(item)) array.Append(historyItemToJson(item));
    Rt::JsonObject history = s.getHistorySection();
    history.Insert(L"items", array);
    s.setHistorySection(history);
}

// Captures and recordings with a stored entry (pins aside): the files of those that belong go (to the Recycle Bin
// unless they lie in the cache folders) with their thumbnails, and the stored list keeps the rest.
void clearStoredCaptures(Setting& s, const std::vector<std::wstring>& favourites,
                         const std::function<bool(const Item&)>& belongs) {
    s.historyListDirty = true;
    for (const auto& item : s.listHistoryItems(true)) {
        if (isFavoriteIn(favourites, item) || item.id == item.filePath || item.source == L"pin" || !belongs(item))
            continue;
        if (!item.filePath.empty()) deleteOrRecycleFile(item.filePath);
        if (isSafeThumbId(item.id)) DeleteFileW((s.thumbDir() + L"\\" + item.id + L".png").c_str());
    }
    keepStoredEntries(s, [&](const Item& item) {
        return item.source == L"pin" || isFavoriteIn(favourites, item) || !belongs(item);
    });
}

void clearPins(Setting& s, const std::vector<std::wstring>& favourites) {
    s.historyListDirty = true;
    keepStoredEntries(s, [&](const Item& item) {
        if (item.source != L"pin" || isFavoriteIn(favourites, item)) return true;
        // Only the program's own copies go; a pin of a file of the user's stays on disk.
        if (isInPinHistoryDir(item.filePath)) DeleteFileW(item.filePath.c_str());
        return false;
    });
}

void clearUntrackedFiles(Setting& s, const std::vector<std::wstring>& favourites) {
    s.historyListDirty = true;
    for (const auto& item : s.listHistoryItems(true))
        if (isOtherFileItem(item) && item.source != L"pin" && item.source != L"clipboard" &&
            !isFavoriteIn(favourites, item))
            deleteOrRecycleFile(item.filePath);
    s.historyListDirty = true;
}

void clearClipboard(ClipboardStore& store, const std::vector<std::wstring>& favourites) {
    if (store.clipboardFowUnreadable) {
        // The flag may stem from a passing failure (another process held the file): the container goes only when
        // it still cannot be read.
        std::vector<Setting::ClipboardItem> probe;
        std::wstring error;
        if (!store.readClipboardFow(probe, error)) DeleteFileW(store.localFowPath().c_str());
        store.resetClipboardCache();
        store.clipboardFowUnreadable = false;
    }
    std::vector<Setting::ClipboardItem> kept;
    for (auto& item : store.loadClipboardItems()) {
        if (containsString(favourites, L"clipboard:" + item.id)) {
            kept.push_back(std::move(item));
            continue;
        }
        if (item.type == L"image" && !item.filePath.empty()) DeleteFileW(item.filePath.c_str());
        if (item.type == L"files")
            for (const auto& path : item.files)
                if (isInsideCacheFolders(path)) DeleteFileW(path.c_str());
    }
    store.saveClipboardItems(std::move(kept));
    store.removeOrphanImageFiles();
}

}  // namespace

void WinSettingHistory::clearCurrentTab() {
    Setting* setting = Setting::instance;
    if (!setting) return;
    Setting& s = *setting;
    std::vector<std::wstring> favourites;
    {
        std::lock_guard lock(localStateMutex);
        favourites = readFavoriteKeys(s.getHistorySection());
        if (localStateMutex.readFailedInThisHold()) return;  // favourites unknown: nothing is cleared
    }
    auto recordings = [](const Item& item) { return item.source == L"record"; };
    auto shots = [](const Item& item) { return item.source != L"record"; };
    auto everything = [](const Item&) { return true; };
    switch (currentTab) {
        case HistoryUi::TabShots: clearStoredCaptures(s, favourites, shots); break;
        case HistoryUi::TabRecord: clearStoredCaptures(s, favourites, recordings); break;
        case HistoryUi::TabOther: clearUntrackedFiles(s, favourites); break;
        case HistoryUi::TabPin: clearPins(s, favourites); break;
        case HistoryUi::TabClipboard: clearClipboard(ClipboardStore::of(s), favourites); break;
        case HistoryUi::TabAll:
            clearStoredCaptures(s, favourites, everything);
            clearPins(s, favourites);
            clearClipboard(ClipboardStore::of(s), favourites);
            break;
        default: break;
    }
}
