// The callbacks that keep the plug-in's notes as text items of the clipboard history, on either store.
#include <algorithm>

#include "Clipboard/ClipboardServices.h"
#include "Clipboard/ClipboardStore.h"
#include "Core/HistoryStore.h"
#include "Nimb/Util.h"
#include "Plugin/EntryCache.h"
#include "Plugin/HostCallbacks.h"

namespace {

using Item = Setting::ClipboardItem;

// The database store is active and its in-memory list is ready (call with the store mutex held).
bool databaseReady(ClipboardStore& store) { return !store.isClipboardEncrypted() && store.ensureClipboardCache(); }

// Text, time and hash change together. The hash is taken from the normalized text, while the item
// keeps the text as given.
void retext(Item& item, const std::wstring& text) {
    item.text = text;
    item.createdAt = currentTimeMs();
    item.hash = fnv1a32(normalizeClipText(text));
}

// Changes the text item with the id and moves it first; false when there is no such text item.
bool updateInDatabase(ClipboardStore& store, const std::wstring& id, const std::wstring& text, bool& handled) {
    // The lock covers both the readiness check and the change, so the list cannot be switched or
    // altered in between by code that takes the same mutex. handled tells the two kinds of false
    // apart: true means the database store was asked and has no such text item, false means the
    // caller must try the file store.
    std::lock_guard lock(localStateMutex);
    handled = databaseReady(store);
    if (!handled) return false;
    auto& items = store.clipboardCache;
    auto found = std::find_if(items.begin(), items.end(), [&](const Item& item) { return item.id == id; });
    if (found == items.end() || found->type != L"text") return false;
    // Copied before the erase, which invalidates the iterator.
    Item item = *found;
    items.erase(found);
    retext(item, text);
    items.insert(items.begin(), item);
    store.dbUpsertClipboardItem(item);
    store.notifyClipboardChanged();
    return true;
}

// The file store has no single-item write here: the whole list is loaded, changed and saved again.
// Without a matching text item nothing is saved.
bool updateInFileStore(ClipboardStore& store, const std::wstring& id, const std::wstring& text) {
    std::vector<Item> items = store.loadClipboardItems();
    auto found = std::find_if(items.begin(), items.end(), [&](const Item& item) { return item.id == id; });
    if (found == items.end() || found->type != L"text") return false;
    Item item = *found;
    items.erase(found);
    retext(item, text);
    items.insert(items.begin(), item);
    store.saveClipboardItems(std::move(items));
    return true;
}

// Chooses the store the same way as updateInDatabase. When the database is ready the function ends
// there, even if the id was not found; otherwise the inner block releases the mutex before the
// file store's list is loaded and saved.
void tagNewItem(ClipboardStore& store, const std::wstring& id, const std::vector<std::wstring>& tags) {
    {
        std::lock_guard lock(localStateMutex);
        if (databaseReady(store)) {
            for (auto& item : store.clipboardCache) {
                if (item.id != id) continue;
                item.tags = tags;
                store.dbUpsertClipboardItem(item);
                store.notifyClipboardChanged();
                break;
            }
            return;
        }
    }
    std::vector<Item> items = store.loadClipboardItems();
    for (auto& item : items)
        if (item.id == id) item.tags = tags;
    store.saveClipboardItems(std::move(items));
}

}  // namespace

namespace HostCallbacks {

// Returns the length of the whole text in wide characters, whatever len is, so a caller can
// compare it with its buffer. An unknown id or an item of another type gives -1, which keeps it
// apart from an empty text with length 0.
int clipboardTextById(void*, const wchar_t* id, wchar_t* buf, int len) {
    if (!id || !*id) return -1;
    rebuildEntryCache();
    auto found = entryCache.clipIndex.find(id);
    if (found == entryCache.clipIndex.end() || found->second.type != L"text") return -1;
    const std::wstring& text = found->second.text;
    writeToBuffer(text, buf, len);
    return int(text.size());
}

int clipboardAddText(void*, const wchar_t* text, const wchar_t* tagsText, wchar_t* idBuf, int len) {
    // Emptied first, so that every early return leaves the caller with an empty id.
    writeToBuffer(L"", idBuf, len);
    std::wstring trimmed = Nimb::trimEnd(text ? text : L"", Nimb::kLineEnds);
    Setting* setting = Setting::instance;
    if (trimmed.empty() || !setting) return 0;
    ClipboardStore& store = ClipboardStore::of(*setting);
    int64_t before;
    {
        std::lock_guard lock(localStateMutex);
        before = store.clipboardChangeCount;
    }
    store.addClipboardText(trimmed, false);
    std::wstring id;
    {
        std::lock_guard lock(localStateMutex);
        // addClipboardText is not asked for a result, so the change counter tells whether anything
        // was added: if it stood at 7 before and still does, the call reports 0.
        if (store.clipboardChangeCount == before) return 0;
        // The changed item is expected at the front of whichever store is active, and its id is
        // read from there. If the front item is not text, no id is found and the call returns 0
        // without setting tags.
        if (store.isClipboardEncrypted() || !store.ensureClipboardCache()) {
            std::vector<Item> items = store.loadClipboardItems();
            if (!items.empty() && items[0].type == L"text") id = items[0].id;
        } else if (!store.clipboardCache.empty() && store.clipboardCache[0].type == L"text") {
            id = store.clipboardCache[0].id;
        }
    }
    if (id.empty()) return 0;
    std::vector<std::wstring> tags = tagsText ? splitLines(tagsText) : std::vector<std::wstring>{};
    if (!tags.empty()) tagNewItem(store, id, tags);
    writeToBuffer(id, idBuf, len);
    entryCache.dirty = true;
    return 1;
}

// Tries the database store first and the file store only when the first did not handle the
// request. Text that is empty after its line ends are trimmed is refused, so an update cannot
// blank an item. Null or empty tagsText keeps the present tags.
int clipboardUpdateText(void*, const wchar_t* id, const wchar_t* text, const wchar_t* tagsText) {
    if (!id || !*id) return 0;
    std::wstring trimmed = Nimb::trimEnd(text ? text : L"", Nimb::kLineEnds);
    Setting* setting = Setting::instance;
    if (trimmed.empty() || !setting) return 0;
    ClipboardStore& store = ClipboardStore::of(*setting);
    bool handled = false;
    bool changed = updateInDatabase(store, id, trimmed, handled);
    if (!handled) changed = updateInFileStore(store, id, trimmed);
    if (!changed) return 0;
    if (tagsText && *tagsText) store.setClipboardItemTags(id, splitLines(tagsText));
    // clipboardTextById answers from entryCache, so a change to the store has to mark it dirty.
    entryCache.dirty = true;
    return 1;
}

// The result 1 means that the request was passed to the store, not that an item with the id
// existed.
int clipboardDeleteById(void*, const wchar_t* id) {
    if (!id || !*id || !Setting::instance) return 0;
    ClipboardStore::of(*Setting::instance).deleteClipboardItem(id);
    entryCache.dirty = true;
    return 1;
}

}  // namespace HostCallbacks
