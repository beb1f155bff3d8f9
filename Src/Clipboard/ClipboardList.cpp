// Whole-list reads of the clipboard store, the shared snapshot, change notification and item tags.
#include "Clipboard/ClipboardStore.h"
#include "Core/Setting.h"

// Gives readers the whole clipboard list, from the database cache when that store is active and
// loads, otherwise from the file store. clipboardSnapshot shares one immutable copy among readers
// and ties it to clipboardChangeCount, which notifyClipboardChanged and resetClipboardCache raise
// as they drop the copy. Functions here call each other with localStateMutex held, so it must
// allow repeated locking by one thread.
ClipItems loadClipboardFileStore(ClipboardStore& store);  // ClipboardFileStore.cpp

ClipItems ClipboardStore::loadClipboardItems() {
    {
        std::lock_guard lock(localStateMutex);
        // Returns a copy made under the lock, so callers can reorder or move from it without
        // touching the cache.
        if (!isClipboardEncrypted() && ensureClipboardCache()) return clipboardCache;
    }
    return loadClipboardFileStore(*this);
}

std::shared_ptr<const ClipItems> ClipboardStore::clipboardSnapshot() {
    {
        std::lock_guard lock(localStateMutex);
        if (sharedClipboardItems && sharedClipboardGeneration == clipboardChangeCount) return sharedClipboardItems;
    }
    auto snapshot = std::make_shared<const ClipItems>(loadClipboardItems());
    std::lock_guard lock(localStateMutex);
    sharedClipboardItems = snapshot;
    sharedClipboardGeneration = clipboardChangeCount;
    return snapshot;
}

void ClipboardStore::notifyClipboardChanged() {
    std::function<void()> callback;
    {
        std::lock_guard lock(localStateMutex);
        ++clipboardChangeCount;
        sharedClipboardItems.reset();
        sharedClipboardGeneration = -1;
        callback = clipboardChanged;
    }
    // Called after this function's own lock ends, using the copy taken under it. A caller that
    // holds the mutex still holds it here.
    if (callback) callback();
}

// Forgets the loaded items and the marks of where they came from. Unlike notifyClipboardChanged it
// does not run the callback.
void ClipboardStore::resetClipboardCache() {
    std::lock_guard lock(localStateMutex);
    clipboardCacheFromFow = false;
    clipboardFowStamp = 0;
    clipboardCache.clear();
    clipboardCacheFromJson = false;
    clipboardJsonStamp = 0;
    clipboardDbLoaded = false;
    ++clipboardChangeCount;
    sharedClipboardItems.reset();
    sharedClipboardGeneration = -1;
}

std::vector<std::wstring> ClipboardStore::clipboardItemTags(const std::wstring& id) {
    if (id.empty()) return {};
    for (const auto& item : loadClipboardItems())
        if (item.id == id) return item.tags;
    return {};
}

void ClipboardStore::setClipboardItemTags(const std::wstring& id, const std::vector<std::wstring>& tags) {
    if (id.empty()) return;
    {
        std::lock_guard lock(localStateMutex);
        if (!isClipboardEncrypted() && ensureClipboardCache()) {
            for (auto& item : clipboardCache) {
                if (item.id != id) continue;
                item.tags = tags;
                dbUpsertClipboardItem(item);
                notifyClipboardChanged();
                return;
            }
            // With the database active an unknown id ends here and does not fall through to the
            // file store.
            return;
        }
    }
    ClipItems items = loadClipboardItems();
    for (auto& item : items) {
        if (item.id != id) continue;
        item.tags = tags;
        saveClipboardItems(std::move(items));
        return;
    }
}
