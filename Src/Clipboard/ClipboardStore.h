#pragma once
// The clipboard store (clipboard history) of a Setting: the database, the encrypted local.fow or the legacy
// local.json section, whichever is active, with its caches. Also its free helpers: the JSON form of items (local.json
// section and local.fow payload), which items are usable, ordering, and the pieces of the database statements.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Core/Setting.h"
#include "Nimb/Runtime/Json.h"

using ClipItems = std::vector<Setting::ClipboardItem>;

class ClipboardStore final : public Setting::ClipboardStoreLink {
public:
    // The store of the Setting, made on first use; it lives as long as the Setting.
    static ClipboardStore& of(Setting& setting);
    explicit ClipboardStore(Setting& setting) : setting(setting) {}
    // Closes the database.
    ~ClipboardStore() override;
    ClipboardStore(const ClipboardStore&) = delete;
    ClipboardStore& operator=(const ClipboardStore&) = delete;

    Setting& setting;

    // Guarded by localStateMutex. The list is newest first.
    std::function<void()> clipboardChanged;  // called after every change of the store
    std::atomic<bool> clipboardFowUnreadable{false};
    bool clipboardCacheFromFow = false;
    uint64_t clipboardFowStamp = 0;
    ClipItems clipboardCache;
    bool clipboardCacheFromJson = false;
    uint64_t clipboardJsonStamp = 0;
    std::shared_ptr<const ClipItems> sharedClipboardItems;
    int64_t clipboardChangeCount = 0;
    int64_t sharedClipboardGeneration = -1;
    sqlite3* clipboardDb = nullptr;
    bool clipboardDbLoaded = false;
    bool clipboardDbChecked = false;
    bool legacyClipboardStripped = false;
    bool clipboardJsonUnread = false;  // the last read of the legacy section met a local.json it could not read
    // A damaged clipboard.db that could not be moved aside (the user was told): while the file keeps this stamp it
    // is not opened again, only the move is tried.
    bool damagedDbLeftInPlace = false;
    uint64_t damagedDbLeftStamp = 0;

    // Whole list of the active store (the database, local.fow or the legacy local.json section).
    ClipItems loadClipboardItems();
    std::shared_ptr<const ClipItems> clipboardSnapshot();
    void saveClipboardItems(ClipItems items);
    std::vector<std::wstring> clipboardItemTags(const std::wstring& id);
    void setClipboardItemTags(const std::wstring& id, const std::vector<std::wstring>& tags);
    // Pages of at most 1000 rows of the database, newest first.
    bool queryClipboardItems(const ClipboardFilter& filter, uint64_t offset, ClipItems& out,
                             uint64_t* rowsRead = nullptr);
    bool countClipboardItems(const ClipboardFilter& filter, int64_t& count);
    bool clipboardTagCounts(std::map<std::wstring, int>& counts);
    // Database primitives.
    bool ensureClipboardCache();
    bool dbUpsertClipboardItem(const Setting::ClipboardItem& item);
    bool dbDeleteClipboardItem(const std::wstring& id);
    bool dbReplaceAllClipboardItems(const ClipItems& items);
    void notifyClipboardChanged();
    void resetClipboardCache();
    bool openClipboardDb();
    // A damaged clipboard.db (the file is empty or no database, or a page of it cannot be read) is moved aside as
    // clipboard.db.bad (or .bad-2, .bad-3... beside earlier copies), a new one is filled with the rows SQLite can still
    // read from it joined by the copies local.json's section took meanwhile (which then leave it), else from
    // local.json or its backup, and the user is told once. False when the file cannot be moved (it is then left as it is, and the user
    // told why once for that file) or the new one not made.
    bool replaceDamagedClipboardDb();
    void closeClipboardDb();
    void deleteClipboardDbFiles();
    std::wstring clipboardDbPath();
    bool isClipboardMigrated();
    // Item operations.
    void addClipboardText(const std::wstring& text, bool dedupe);
    void addClipboardFiles(const std::vector<std::wstring>& paths);
    void addClipboardImage(int width, int height, const std::vector<uint8_t>& pixels);
    bool moveClipboardItemToTop(const std::wstring& id);
    void deleteClipboardItem(const std::wstring& id);
    void pruneClipboardHistory();
    void removeOrphanImageFiles();
    // Store selection, encryption and the file stores.
    bool isClipboardEncrypted();
    bool setClipboardEncrypt(bool on, std::wstring& error);
    std::wstring localFowPath();
    bool writeClipboardFileStore(const ClipItems& items);
    bool writeClipboardFow(const ClipItems& items, std::wstring& error);
    bool readClipboardFow(ClipItems& items, std::wstring& error);
    bool writeLegacyClipboardSection(const ClipItems& items);
    bool stripLegacyClipboardSection();
    bool editEncryptedItems(const std::function<bool(Rt::JsonArray items)>& edit) override;
};

// A text item has text, an image item an existing PNG, a files item at least one existing path; other types
// always count as usable.
bool isClipboardItemUsable(const Setting::ClipboardItem& item);
// The usable items of a JSON array of item objects (elements that are not objects are skipped).
ClipItems readClipboardItemsJson(const Rt::JsonArray& array);
Rt::JsonArray writeClipboardItemsJson(const ClipItems& items);
// {"items": [...]} of the items.
Rt::JsonObject clipboardItemsDocument(const ClipItems& items);
// The usable items of the "clipboard"."items" array of a JSON file (UTF-16LE with BOM or UTF-8); empty when
// anything is missing.
ClipItems readClipboardItemsFromJsonFile(const std::wstring& path);
// Newest first (not stable).
void sortClipboardItems(ClipItems& items);

// Executes statement text; false on any error or without a connection.
bool execSql(sqlite3* db, const char* sql);
// A backslash before every '%', '_' and '\'.
std::wstring escapeLike(const std::wstring& text);
// The LIKE pattern "%a%b%" of a search key: its characters in order, each escaped; a non-ASCII letter that has
// another case matches any one character (LIKE folds ASCII only).
std::wstring inOrderLikePattern(const std::wstring& key);
// " WHERE ..." for the filter (empty without conditions); the text parameters are appended in order.
std::wstring buildClipboardWhere(const ClipboardFilter& filter, std::vector<std::wstring>& params);
// The pieces of a text between LFs, empty pieces dropped.
std::vector<std::wstring> splitLines(const std::wstring& text);
