// Operations on single clipboard items: add (raising a repeated copy), move to the top, delete, retention by age,
// and removal of image files no item uses.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "Clipboard/ClipboardServices.h"
#include "Clipboard/ClipboardStore.h"
#include "Core/HistoryStore.h"
#include "Core/ImageFile.h"
#include "Core/TextFile.h"
#include "sqlite3.h"
#include "Nimb/Files.h"
#include "Nimb/Util.h"

using Item = Setting::ClipboardItem;

namespace {

// The database branch is taken while the database is the active store and its cache loads.
bool useDatabase(ClipboardStore& s) { return !s.isClipboardEncrypted() && s.ensureClipboardCache(); }

// The item is copied out first because erase shifts the later items down and would leave a
// reference pointing at another one. Moving index 2 of A, B, C gives C, A, B. The new date matters
// as much as the position, since sortClipboardItems orders by createdAt, newest first. The index
// must be within the list.
void moveToFront(ClipItems& items, size_t index, int64_t nowMs) {
    Item item = items[index];
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
    item.createdAt = nowMs;
    items.insert(items.begin(), std::move(item));
}

// The image file of an image item, or the files of a files item that lie in the program's cache folders.
void deleteItemFiles(const Item& item) {
    if (item.type == L"image" && !item.filePath.empty()) DeleteFileW(item.filePath.c_str());
    if (item.type == L"files")
        for (const auto& path : item.files)
            if (isInsideCacheFolders(path)) DeleteFileW(path.c_str());
}

// The id becomes part of a path, so one that isSafeThumbId rejects yields an empty string. Callers
// must test for that before deleting.
std::wstring thumbnailOf(ClipboardStore& s, const std::wstring& id) {
    return isSafeThumbId(id) ? s.setting.thumbDir() + L"\\" + id + L".png" : std::wstring();
}

// Fills in just the id and the source, the two parts from which pruneClipboardHistory builds its
// "clipboard:" + id key.
void clearFavourite(ClipboardStore& s, const std::wstring& id) {
    Setting::HistoryItem record;
    record.id = id;
    record.source = L"clipboard";
    s.setting.setFavorite(record, false);
}

// Adds the candidate, or raises the first item of the same content (matches(item) decides). The database branch
// refreshes createdAt of an item already first; a file store leaves it alone. make() completes a new item and
// may refuse it.
void addOrRaise(ClipboardStore& s, const std::function<bool(const Item&)>& matches,
                const std::function<bool(Item&)>& make) {
    if (useDatabase(s)) {
        std::lock_guard lock(localStateMutex);
        int64_t now = currentTimeMs();
        auto& cache = s.clipboardCache;
        // The first match wins. Later items with the same content stay where they are.
        for (size_t i = 0; i < cache.size(); ++i) {
            if (!matches(cache[i])) continue;
            if (i > 0) moveToFront(cache, i, now);
            cache[0].createdAt = now;
            // After the move the raised item sits at index 0 and index i names a different one, so
            // the row written must be cache[0].
            s.dbUpsertClipboardItem(cache[0]);
            s.notifyClipboardChanged();
            return;
        }
        Item item;
        item.id = newClipboardItemId(now);
        item.createdAt = now;
        // A refusal returns before the insert, so neither the cache nor the database changes and
        // no notification goes out. The id is already set at this point, because make may build
        // file names from it.
        if (!make(item)) return;
        // Copied, not moved, because the next line still needs the item for the database row.
        cache.insert(cache.begin(), item);
        s.dbUpsertClipboardItem(item);
        s.notifyClipboardChanged();
        return;
    }
    // The file branch edits its own copy of the list and hands the whole of it back to be saved,
    // where the database branch writes a single row.
    ClipItems items = s.loadClipboardItems();
    int64_t now = currentTimeMs();
    for (size_t i = 0; i < items.size(); ++i) {
        if (!matches(items[i])) continue;
        if (i == 0) return;
        moveToFront(items, i, now);
        s.saveClipboardItems(std::move(items));
        return;
    }
    Item item;
    item.id = newClipboardItemId(now);
    item.createdAt = now;
    if (!make(item)) return;
    items.insert(items.begin(), std::move(item));
    s.saveClipboardItems(std::move(items));
}

}  // namespace

// Two forms of the text are used: the stored one loses only trailing NUL, CR and LF, while the
// normalised one serves comparison and hashing. Copying "ab", two spaces and CR LF stores "ab"
// with its two spaces but compares as "ab", so it raises an existing "ab" item. Without dedupe a
// new item is added even when the same text is present.
void ClipboardStore::addClipboardText(const std::wstring& copied, bool dedupe) {
    std::wstring text = copied;
    while (!text.empty() && (text.back() == L'\0' || text.back() == L'\r' || text.back() == L'\n')) text.pop_back();
    if (text.empty()) return;
    const std::wstring normalized = normalizeClipText(text);
    if (useDatabase(*this)) {
        std::lock_guard lock(localStateMutex);
        int64_t now = currentTimeMs();
        uint32_t hash = fnv1a32(normalized);
        // Both 0 (already first) and 1 (moved) mean that the matching item is now at index 0,
        // which the lines below rely on. Only -1 goes on to add a new item.
        if (dedupe && raiseSameText(clipboardCache, now, hash, normalized) >= 0) {
            clipboardCache[0].createdAt = now;
            clipboardCache[0].hash = hash;
            dbUpsertClipboardItem(clipboardCache[0]);
            notifyClipboardChanged();
            return;
        }
        Item item;
        item.id = newClipboardItemId(now);
        item.type = L"text";
        item.text = text;
        item.createdAt = now;
        item.hash = hash;
        clipboardCache.insert(clipboardCache.begin(), item);
        dbUpsertClipboardItem(item);
        notifyClipboardChanged();
        return;
    }
    ClipItems items = loadClipboardItems();
    int64_t now = currentTimeMs();
    if (dedupe) {
        int raised = raiseSameTextByText(items, now, normalized);
        // Only a result of 1 changed the list, so only then is it written. A result of 0 ends the
        // call with the store untouched.
        if (raised == 1) saveClipboardItems(std::move(items));
        if (raised >= 0) return;
    }
    // No hash is set here, as this branch finds repeats with raiseSameTextByText, which takes
    // none.
    Item item;
    item.id = newClipboardItemId(now);
    item.type = L"text";
    item.text = text;
    item.createdAt = now;
    items.insert(items.begin(), std::move(item));
    saveClipboardItems(std::move(items));
}

void ClipboardStore::addClipboardFiles(const std::vector<std::wstring>& paths) {
    if (paths.empty()) return;
    // The comparison works on whole items, so the paths are wrapped in one. A one-file list naming
    // the PNG of an existing image item therefore raises that image instead of adding a files
    // item.
    Item candidate;
    candidate.type = L"files";
    candidate.files = paths;
    // The key is built from normalised, sorted paths, so the same files in another order or letter
    // case give the same hash.
    uint32_t hash = fnv1a32(fileListKey(paths));
    addOrRaise(
        *this, [&](const Item& item) { return isSameClipboardContent(item, candidate); },
        [&](Item& item) {
            item.type = L"files";
            item.files = paths;
            item.hash = hash;
            return true;
        });
}

void ClipboardStore::addClipboardImage(int width, int height, const std::vector<uint8_t>& pixels) {
    // The size check comes before any use of the pixels: a buffer shorter than the dimensions
    // require is dropped without a trace. A longer one passes, and its extra bytes count in the
    // hash.
    if (width <= 0 || height <= 0 || pixels.size() < pixelBufferBytes(width, height)) return;
    uint32_t hash = fnv1a32(pixels.data(), pixels.size());
    addOrRaise(
        *this,
        [&](const Item& item) {
            // The dimensions are compared as well because equal bytes can form different pictures:
            // 16 equal pixels may be 4 by 4 or 2 by 8.
            return item.type == L"image" && item.hash == hash && item.width == width && item.height == height;
        },
        [&](Item& item) {
            item.type = L"image";
            // The file is named after the item's id, and removeOrphanImageFiles depends on that to
            // find the owner of a picture.
            item.filePath = setting.clipboardImageDir() + L"\\" + item.id + L".png";
            item.width = width;
            item.height = height;
            item.hash = hash;
            // The picture is written before the item enters the list, so a failed save leaves no
            // item without its file and no thumbnail. The thumbnail's own outcome does not affect
            // the item.
            if (!saveImageFile(item.filePath, width, height, pixels.data(), 0)) return false;
            setting.writeThumbnail(item.id, width, height, pixels);
            return true;
        });
}

// Returns true only when the order changed. An unknown id and an item already at the top both give
// false and write nothing.
bool ClipboardStore::moveClipboardItemToTop(const std::wstring& id) {
    if (useDatabase(*this)) {
        std::lock_guard lock(localStateMutex);
        for (size_t i = 0; i < clipboardCache.size(); ++i) {
            if (clipboardCache[i].id != id) continue;
            if (i == 0) return false;
            moveToFront(clipboardCache, i, currentTimeMs());
            dbUpsertClipboardItem(clipboardCache[0]);
            notifyClipboardChanged();
            return true;
        }
        return false;
    }
    ClipItems items = loadClipboardItems();
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].id != id) continue;
        if (i == 0) return false;
        moveToFront(items, i, currentTimeMs());
        saveClipboardItems(std::move(items));
        return true;
    }
    return false;
}

// The thumbnail is not deleted here. It remains until removeOrphanImageFiles finds that its id is
// no longer in use.
void ClipboardStore::deleteClipboardItem(const std::wstring& id) {
    if (useDatabase(*this)) {
        {
            std::lock_guard lock(localStateMutex);
            auto found = std::find_if(clipboardCache.begin(), clipboardCache.end(),
                                      [&](const Item& item) { return item.id == id; });
            if (found == clipboardCache.end()) return;
            // Must precede the erase, which invalidates the iterator that the file paths are read
            // through.
            deleteItemFiles(*found);
            clipboardCache.erase(found);
            dbDeleteClipboardItem(id);
            notifyClipboardChanged();
        }
        clearFavourite(*this, id);
        return;
    }
    ClipItems kept;
    for (auto& item : loadClipboardItems()) {
        if (item.id == id) deleteItemFiles(item);
        else kept.push_back(std::move(item));
    }
    saveClipboardItems(std::move(kept));
    clearFavourite(*this, id);
}

void ClipboardStore::pruneClipboardHistory() {
    int days = setting.getFeatureInt(L"clipboardRetentionDays", -1);
    // A negative setting, which is also the default, turns retention off. Nothing is pruned while
    // clipboardFowUnreadable is set.
    if (days < 0 || clipboardFowUnreadable) return;
    std::vector<std::wstring> favourites = readFavoriteKeys(setting.getHistorySection());
    ClipItems items = loadClipboardItems();
    // The product needs 64 bits: 30 days are 2592000000 ms, more than a 32-bit int holds. With 0
    // days the limit is the present moment, so older items go unless they are favourites.
    int64_t limit = currentTimeMs() - int64_t(days) * 86400000LL;
    ClipItems kept;
    bool dropped = false;
    for (auto& item : items) {
        // An item dated exactly at the limit stays. Favourites stay at any age, which is why the
        // dropped items need no clearFavourite call.
        if (item.createdAt >= limit || containsString(favourites, L"clipboard:" + item.id)) {
            kept.push_back(std::move(item));
            continue;
        }
        dropped = true;
        deleteItemFiles(item);
        std::wstring thumb = thumbnailOf(*this, item.id);
        if (!thumb.empty()) DeleteFileW(thumb.c_str());
    }
    // When nothing expired the store is not rewritten.
    if (dropped) saveClipboardItems(std::move(kept));
}

namespace {
// Regular files directly in a folder.
std::vector<std::filesystem::path> filesDirectlyIn(const std::wstring& folder) {
    std::vector<std::filesystem::path> out;
    std::error_code error;
    // The error_code overloads report failures without throwing: a folder that cannot be opened
    // gives an empty list, and a failed step ends the scan with the files found so far.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file(error)) out.push_back(it->path());
    return out;
}

}  // namespace

void ClipboardStore::removeOrphanImageFiles() {
    if (clipboardFowUnreadable) return;
    // A database that cannot be opened says nothing about which files its items use.
    if (!isClipboardEncrypted() && !openClipboardDb()) return;
    // The files that may be orphans first: without any, the store is not read at all.
    std::vector<std::filesystem::path> thumbFiles, imageFiles;
    std::wstring thumbs = setting.thumbDir();
    if (folderExists(thumbs))
        for (const auto& file : filesDirectlyIn(thumbs))
            if (Nimb::toLower(file.extension().wstring()) == L".png") thumbFiles.push_back(file);
    std::wstring images = setting.clipboardImageDir();
    if (folderExists(images)) imageFiles = filesDirectlyIn(images);
    if (thumbFiles.empty() && imageFiles.empty()) return;

    // Held through the lookups and the deletions. In the database branch addOrRaise saves a
    // picture and inserts its item under the same mutex, so a file listed above while it was being
    // added has its item by now.
    std::lock_guard lock(localStateMutex);
    // Whether a name is a clipboard item's id: asked of the database one by one (whatever the store's size), else
    // looked up in the whole list.
    sqlite3_stmt* lookup = nullptr;
    if (!isClipboardEncrypted() && openClipboardDb() &&
        sqlite3_prepare_v2(clipboardDb, "SELECT 1 FROM items WHERE id=?;", -1, &lookup, nullptr) != SQLITE_OK) {
        sqlite3_finalize(lookup);
        lookup = nullptr;
    }
    std::set<std::wstring> clipIds;
    if (!lookup)
        for (const auto& item : loadClipboardItems())
            if (!item.id.empty()) clipIds.insert(item.id);
    auto isClipId = [&](const std::wstring& id) {
        if (!lookup) return clipIds.count(id) > 0;
        // A statement that has been stepped must be reset before SQLite accepts a new binding.
        sqlite3_reset(lookup);
        // The length is in bytes, so 5 UTF-16 units are passed as 10. SQLITE_TRANSIENT makes
        // SQLite copy the text, as the id may be a temporary substring.
        sqlite3_bind_text16(lookup, 1, id.c_str(), int(id.size() * sizeof(wchar_t)), SQLITE_TRANSIENT);
        return sqlite3_step(lookup) == SQLITE_ROW;
    };

    if (!thumbFiles.empty()) {
        std::set<std::wstring> keep;
        // Thumbnails of history items share this folder, so their names are collected first and
        // left alone.
        for (const auto& item : setting.loadHistoryItems()) keep.insert(item.id + L".png");
        for (const auto& file : thumbFiles) {
            std::wstring name = file.filename().wstring();
            if (keep.count(name)) continue;
            // The length test keeps the subtraction from wrapping and ensures a non-empty id:
            // "c5-1.png" is looked up as "c5-1".
            bool clipThumb = name.size() > 4 && name.compare(name.size() - 4, 4, L".png") == 0 &&
                             isClipId(name.substr(0, name.size() - 4));
            if (!clipThumb) DeleteFileW(file.c_str());
        }
    }
    // A store read that gave nothing (and no database) deletes no pictures.
    if (lookup || !clipIds.empty()) {
        for (const auto& file : imageFiles) {
            std::wstring name = file.filename().wstring();
            // The id is the part before the first dot, and a name without a dot is left alone.
            size_t dot = name.find(L'.');
            if (dot != std::wstring::npos && !isClipId(name.substr(0, dot))) DeleteFileW(file.c_str());
        }
    }
    // An unfinalised statement would keep the database connection from closing. A null pointer is
    // accepted and does nothing.
    sqlite3_finalize(lookup);
}
