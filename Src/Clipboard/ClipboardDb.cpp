// clipboard.db: the database store of the clipboard history (connection, statements, the cache of all rows).
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "Clipboard/ClipboardServices.h"
#include "Clipboard/ClipboardStore.h"
#include "Core/Log.h"
#include "Core/TextFile.h"
#include "sqlite3.h"

namespace {

// Keeps the clipboard history in an SQLite file and mirrors its rows in the store's cache, guarded
// by localStateMutex, which is taken again inside calls that already hold it. Opening checks an
// existing file and hands a damaged one to the recovery, which moves it aside, reads what it can
// through a copy and fills a new database. Loading the cache first runs the one-time move from
// local.json. Saving compares the new list with the cache and writes just the differences in one
// transaction, falling back to the file stores when that fails.
const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS items( id TEXT PRIMARY KEY NOT NULL, type TEXT NOT NULL DEFAULT 'text', text TEXT, "
    "filePath TEXT, width INTEGER NOT NULL DEFAULT 0, height INTEGER NOT NULL DEFAULT 0, createdAt INTEGER NOT NULL "
    "DEFAULT 0, hash INTEGER NOT NULL DEFAULT 0, tags TEXT, files TEXT);CREATE INDEX IF NOT EXISTS idx_clip_created ON "
    "items(createdAt);CREATE TABLE IF NOT EXISTS meta(k TEXT PRIMARY KEY NOT NULL, v TEXT);";
// readRow takes columns by position, so this order, the order in kUpsert and the numbers in
// bindItem must change together.
const char kColumns[] = "SELECT id,type,text,filePath,width,height,createdAt,hash,tags,files FROM items";
const char kUpsert[] =
    "INSERT OR REPLACE INTO items (id,type,text,filePath,width,height,createdAt,hash,tags,files) "
    "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10);";
// Once this row exists, ensureClipboardCache no longer imports the local.json section.
const char kWriteMigrated[] = "INSERT OR REPLACE INTO meta(k,v) VALUES('migrated','1');";
constexpr int kPageRows = 1000;

// A prepared statement, finalised when it goes.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) {
        // A null db or a failed preparation leaves stmt_ null, which callers test through operator
        // bool.
        if (db) sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr);
    }
    // sqlite3_finalize does nothing for a null statement, so a failed preparation needs no special
    // case.
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    explicit operator bool() const { return stmt_ != nullptr; }
    sqlite3_stmt* get() const { return stmt_; }
    // The length is given in bytes: three UTF-16 units are passed as 6. SQLITE_TRANSIENT makes
    // SQLite copy the text at once, which bindItem needs because it passes temporary strings for
    // tags and files.
    void bindText(int index, const std::wstring& text) {
        sqlite3_bind_text16(stmt_, index, text.c_str(), static_cast<int>(text.size() * sizeof(wchar_t)),
                            SQLITE_TRANSIENT);
    }
    void bindTexts(const std::vector<std::wstring>& texts) {
        // SQLite numbers parameters from 1, so texts[0] becomes parameter 1 and whatever follows
        // the list starts at size() + 1.
        for (size_t i = 0; i < texts.size(); ++i) bindText(static_cast<int>(i + 1), texts[i]);
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

std::wstring columnText(sqlite3_stmt* stmt, int column) {
    const void* text = sqlite3_column_text16(stmt, column);
    // An SQL NULL reads as an empty string, so NULL and empty text look the same to callers.
    if (!text) return {};
    // The byte count is asked for after the text16 call, so it describes the UTF-16 form; 6 bytes
    // give 3 characters.
    return std::wstring(static_cast<const wchar_t*>(text), sqlite3_column_bytes16(stmt, column) / sizeof(wchar_t));
}

Setting::ClipboardItem readRow(sqlite3_stmt* stmt) {
    Setting::ClipboardItem item;
    item.id = columnText(stmt, 0);
    item.type = columnText(stmt, 1);
    item.text = columnText(stmt, 2);
    item.filePath = columnText(stmt, 3);
    item.width = sqlite3_column_int(stmt, 4);
    item.height = sqlite3_column_int(stmt, 5);
    item.createdAt = sqlite3_column_int64(stmt, 6);
    // The hash is read as 64 bits and then narrowed, because a value above 2147483647 would not
    // fit the signed 32-bit column read.
    item.hash = static_cast<uint32_t>(sqlite3_column_int64(stmt, 7));
    item.tags = splitLines(columnText(stmt, 8));
    item.files = splitLines(columnText(stmt, 9));
    return item;
}

void bindItem(Statement& stmt, const Setting::ClipboardItem& item) {
    stmt.bindText(1, item.id);
    stmt.bindText(2, item.type);
    stmt.bindText(3, item.text);
    stmt.bindText(4, item.filePath);
    sqlite3_bind_int(stmt.get(), 5, item.width);
    sqlite3_bind_int(stmt.get(), 6, item.height);
    sqlite3_bind_int64(stmt.get(), 7, item.createdAt);
    sqlite3_bind_int64(stmt.get(), 8, static_cast<sqlite3_int64>(item.hash));
    // Lists are stored as one text with a line per entry, the form that splitLines takes apart
    // again in readRow.
    stmt.bindText(9, joinNonEmptyLines(item.tags));
    stmt.bindText(10, joinNonEmptyLines(item.files));
}

// Compares every stored column, so a difference in any of them makes saveClipboardItems write the
// row again. The text comes last and is compared only when all the rest agrees.
bool sameItem(const Setting::ClipboardItem& a, const Setting::ClipboardItem& b) {
    return a.id == b.id && a.type == b.type && a.createdAt == b.createdAt && a.width == b.width &&
           a.height == b.height && a.hash == b.hash && a.filePath == b.filePath && a.files == b.files &&
           a.tags == b.tags && a.text == b.text;
}

// Upserts and deletes in one immediate transaction; rolled back on any failure.
bool writeRowsInTransaction(sqlite3* db, const ClipItems& upserts, const std::vector<std::wstring>& deletes,
                            bool deleteAllFirst) {
    // IMMEDIATE takes the write lock at the start, so another writer is met here, before anything
    // has changed.
    if (!execSql(db, "BEGIN IMMEDIATE;")) return false;
    // The delete belongs to the same transaction as the inserts, so when a later insert fails the
    // rollback brings the old rows back.
    bool ok = !deleteAllFirst || execSql(db, "DELETE FROM items;");
    if (ok && !upserts.empty()) {
        Statement stmt(db, kUpsert);
        ok = bool(stmt);
        for (size_t i = 0; ok && i < upserts.size(); ++i) {
            // A statement that has been stepped must be reset before new values can be bound to
            // it.
            sqlite3_reset(stmt.get());
            sqlite3_clear_bindings(stmt.get());
            bindItem(stmt, upserts[i]);
            ok = sqlite3_step(stmt.get()) == SQLITE_DONE;
        }
    }
    if (ok && !deletes.empty()) {
        Statement stmt(db, "DELETE FROM items WHERE id=?1;");
        ok = bool(stmt);
        for (size_t i = 0; ok && i < deletes.size(); ++i) {
            sqlite3_reset(stmt.get());
            stmt.bindText(1, deletes[i]);
            ok = sqlite3_step(stmt.get()) == SQLITE_DONE;
        }
    }
    if (ok && execSql(db, "COMMIT;")) return true;
    // A failed COMMIT comes here as well, so the connection is not left inside an open
    // transaction.
    execSql(db, "ROLLBACK;");
    return false;
}

// Returns the first column of the first row. ok reports whether the statement could be prepared,
// which lets a caller tell a count of 0 from a query that could not run.
int64_t countRows(sqlite3* db, const std::string& sql, const std::vector<std::wstring>& params, bool* ok = nullptr) {
    Statement stmt(db, sql);
    if (ok) *ok = bool(stmt);
    if (!stmt) return 0;
    stmt.bindTexts(params);
    return sqlite3_step(stmt.get()) == SQLITE_ROW ? sqlite3_column_int64(stmt.get(), 0) : 0;
}

// Removes the legacy "clipboard" section of local.json, first keeping a byte copy beside it when asked.
void dropLegacySection(ClipboardStore& store, bool keepBackup) {
    std::lock_guard lock(localStateMutex);
    Rt::JsonObject doc = store.setting.loadLocal();
    // Without the section nothing is copied or saved, so an existing backup keeps its content.
    if (!doc.HasKey(L"clipboard")) return;
    std::wstring local = store.setting.localPath();
    // The copy is made before the section is removed, and FALSE lets it replace an earlier one.
    // recoverEmptyDatabase can read this file later.
    if (keepBackup) CopyFileW(local.c_str(), (local + L".bak-clipdb").c_str(), FALSE);
    doc.Remove(L"clipboard");
    store.setting.saveLocal(doc);
}

// The one-time move of the legacy local.json section into the database.
void migrateLegacyClipboard(ClipboardStore& store) {
    // With encryption on, the history belongs to local.fow, so nothing is imported and only the
    // marker is written.
    if (store.isClipboardEncrypted()) {
        execSql(store.clipboardDb, kWriteMigrated);
        return;
    }
    std::lock_guard hold(localStateMutex);
    // Import happens only into an empty table, because dbReplaceAllClipboardItems deletes existing
    // rows first.
    if (countRows(store.clipboardDb, "SELECT COUNT(*) FROM items;", {}) == 0) {
        ClipItems items;
        {
            std::lock_guard lock(localStateMutex);
            Rt::JsonObject doc = store.setting.loadLocal();
            if (localStateMutex.readFailedInThisHold()) return;  // tried again at the next start
            const Rt::JsonValue* section = doc.find(L"clipboard");
            if (section && section->ValueType() == Rt::JsonValueType::Object) {
                const Rt::JsonValue* array = section->GetObject().find(L"items");
                if (array && array->ValueType() == Rt::JsonValueType::Array)
                    items = readClipboardItemsJson(array->GetArray());
            }
        }
        // On failure the function leaves before the marker is written and the section dropped, so
        // the items stay in local.json and the move can be repeated.
        if (!items.empty() && !store.dbReplaceAllClipboardItems(items)) {
            Log::write(Log::clipboard, L"clipboard.db migration failed; keep local.json");
            return;
        }
    }
    // Reached also when there was nothing to import. The rows are committed by now, so removing
    // the section cannot take away their only copy.
    execSql(store.clipboardDb, kWriteMigrated);
    dropLegacySection(store, true);
}

// A new, empty database is filled again from local.json or the copy the migration kept; source receives the file
// the items came from.
ClipItems recoverEmptyDatabase(ClipboardStore& store, std::wstring* source = nullptr) {
    std::wstring local = store.setting.localPath();
    ClipItems items;
    // The live local.json is tried before the backup, and the first file that yields any items
    // wins; the two are not merged.
    for (const std::wstring& file : {local, local + L".bak-clipdb"}) {
        items = readClipboardItemsFromJsonFile(file);
        if (items.empty()) continue;
        if (source) *source = file;
        break;
    }
    if (items.empty()) return items;
    if (store.dbReplaceAllClipboardItems(items)) {
        execSql(store.clipboardDb, kWriteMigrated);
        // No new backup is made here: the items may have come from the existing one, and copying
        // local.json over it would replace it.
        dropLegacySection(store, false);
    } else {
        // The caller puts the result in the cache, so items that did not reach the database are
        // not returned.
        items.clear();
    }
    return items;
}

bool isDamage(int rc) {
    // Extended result codes keep the primary code in the low byte: 267 & 0xFF is 11,
    // SQLITE_CORRUPT, so variants of the same damage are recognised too.
    rc &= 0xFF;
    return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB;
}

// Opens the file as the store's connection (write-ahead log, schema); the result code of the first failure.
int openStoreFile(const std::wstring& path, sqlite3*& out) {
    // out stays null until the schema has run, so a caller never receives a half-opened
    // connection.
    out = nullptr;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(wideToUtf8(path).c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        // Set before the first statement, so that the statements below already wait up to 3
        // seconds for a lock held elsewhere.
        sqlite3_busy_timeout(db, 3000);
        execSql(db, "PRAGMA journal_mode=WAL;");
        execSql(db, "PRAGMA synchronous=NORMAL;");
        // SQLite reads the file lazily, so a file that is no database usually shows here and not
        // in the open call. IF NOT EXISTS makes the schema harmless for a database that already
        // has its tables.
        rc = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        // SQLite can hand out a connection even when opening fails, and it still has to be closed.
        sqlite3_close(db);
        return rc;
    }
    out = db;
    return SQLITE_OK;
}

// Damage that opening does not meet (a damaged page of a table or index) shows in a check of every page.
bool failsCheck(sqlite3* db) {
    Statement stmt(db, "PRAGMA quick_check(1);");
    // Only codes that mean damage count here. A busy or otherwise unavailable database must not be
    // moved aside.
    if (!stmt) return isDamage(sqlite3_errcode(db));
    int rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_ROW) return isDamage(rc);
    const unsigned char* result = sqlite3_column_text(stmt.get(), 0);
    // A sound database answers with the single row "ok"; any other text describes the first
    // problem found, and the argument 1 stops the check there.
    return !result || std::strcmp(reinterpret_cast<const char*>(result), "ok") != 0;
}

// Closes a connection to a damaged file without writing to it (no checkpoint of its log).
void closeUntouched(sqlite3* db) {
    // Null is accepted because openStoreFile leaves no connection behind when it fails, and
    // replaceDamagedClipboardDb still comes through here.
    if (!db) return;
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close(db);
}

// Every usable row, newest first; stops at the end or at the first failing step. The result code of the failure
// (of the preparation when prepared stays false).
int readAllRows(sqlite3* db, ClipItems& items, bool& prepared) {
    items.clear();
    Statement stmt(db, std::string(kColumns) + " ORDER BY createdAt DESC, rowid DESC;");
    prepared = bool(stmt);
    // Without a statement there is no step result, so the code comes from the connection, or is
    // SQLITE_MISUSE when there is none.
    if (!stmt) return db ? sqlite3_errcode(db) : SQLITE_MISUSE;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        Setting::ClipboardItem item = readRow(stmt.get());
        if (isClipboardItemUsable(item)) items.push_back(std::move(item));
    }
    // The normal end, SQLITE_DONE, is turned into SQLITE_OK, so a caller can pass the result
    // straight to isDamage.
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// The rows that SQLite can still read from a damaged database, in rowid order: a damaged stretch is stepped over
// one rowid at a time (up to the largest rowid when that can be read, else 100000 misses in a row).
ClipItems readRemainingRows(sqlite3* db) {
    ClipItems items;
    // -1 means that the largest rowid could not be read. For an empty table max() gives NULL,
    // which reads as 0, and the loop below ends after one pass.
    sqlite3_int64 last = -1;
    {
        Statement top(db, "SELECT max(rowid) FROM items;");
        if (top && sqlite3_step(top.get()) == SQLITE_ROW) last = sqlite3_column_int64(top.get(), 0);
    }
    Statement stmt(db, "SELECT id,type,text,filePath,width,height,createdAt,hash,tags,files,rowid FROM items "
                       "WHERE rowid>=?1 ORDER BY rowid;");
    if (!stmt) return items;
    sqlite3_int64 from = 0;
    // With last = 500 and rowids 41 to 60 on a damaged page, reading stops after row 40 with from
    // = 41. Each retry fails and moves from on by one, 20 misses in all, until 61 can be read and
    // the rest follows.
    for (int misses = 0; last >= 0 ? from <= last : misses < 100000;) {
        sqlite3_reset(stmt.get());
        sqlite3_bind_int64(stmt.get(), 1, from);
        int rc;
        while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
            Setting::ClipboardItem item = readRow(stmt.get());
            if (isClipboardItemUsable(item)) items.push_back(std::move(item));
            // Moving past the row just read means that a restart after a failure neither repeats
            // it nor adds it twice.
            from = sqlite3_column_int64(stmt.get(), 10) + 1;
            misses = 0;
        }
        // SQLITE_DONE means that no rows are left from here on, so the search ends even if from
        // has not passed last.
        if (rc == SQLITE_DONE) break;
        ++from;
        ++misses;
    }
    // The rows were gathered in rowid order, so they are sorted here into the list's own order.
    sortClipboardItems(items);
    return items;
}

// Reads what remains of a damaged database file (and its log) through a copy, so that the file kept aside stays as
// it was found.
ClipItems salvageRows(const std::wstring& damaged) {
    const std::wstring copy = damaged + L".read";
    // Leftovers of an earlier attempt go first: SQLite would take an old -wal with this name for
    // the log of the new copy.
    for (const wchar_t* suffix : {L"", L"-wal", L"-shm"}) DeleteFileW((copy + suffix).c_str());
    ClipItems items;
    if (CopyFileW(damaged.c_str(), copy.c_str(), FALSE)) {
        // The log may hold committed rows that are not yet in the main file. The -shm file is not
        // copied, since SQLite can rebuild it from the log.
        CopyFileW((damaged + L"-wal").c_str(), (copy + L"-wal").c_str(), FALSE);
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(wideToUtf8(copy).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            // A file cut short names pages past its end in its schema; reading the table needs no more than its own.
            execSql(db, "PRAGMA writable_schema=ON;");
            items = readRemainingRows(db);
        }
        // Closed before the deletes below, because Windows would refuse to delete files that the
        // connection still holds open.
        closeUntouched(db);
    }
    for (const wchar_t* suffix : {L"", L"-wal", L"-shm"}) DeleteFileW((copy + suffix).c_str());
    return items;
}

// Moves the database with its log to a free name (an earlier copy is never replaced); false when it cannot be moved,
// with the system's error code.
bool moveAside(const std::wstring& path, const std::wstring& bad, DWORD& error) {
    // A stray log under the target name would otherwise be paired with the database moved there.
    for (const wchar_t* suffix : {L"-wal", L"-shm"}) DeleteFileW((bad + suffix).c_str());
    // The main file moves first, so when it cannot be moved its log still lies beside it. Without
    // flags the call fails if the target exists, which keeps an earlier copy from being replaced.
    if (!MoveFileExW(path.c_str(), bad.c_str(), 0)) {
        error = GetLastError();
        return false;
    }
    // The log takes the matching name, since salvageRows looks for it as the damaged file's name
    // plus -wal.
    MoveFileExW((path + L"-wal").c_str(), (bad + L"-wal").c_str(), MOVEFILE_REPLACE_EXISTING);
    DeleteFileW((path + L"-shm").c_str());
    return true;
}

// Joins the copies kept in local.json's section to the rows: one already there by id or by content is not added
// again but takes the later time.
void addSectionCopies(ClipItems& rows, const ClipItems& copies) {
    for (const auto& copy : copies) {
        // Copies added in earlier rounds are searched too, so two equal copies in the section
        // become one row. A row with createdAt 1000 met by a copy with 1500 ends with 1500.
        auto same = std::find_if(rows.begin(), rows.end(), [&](const Setting::ClipboardItem& row) {
            return row.id == copy.id || isSameClipboardContent(row, copy);
        });
        if (same == rows.end()) rows.push_back(copy);
        else same->createdAt = std::max(same->createdAt, copy.createdAt);
    }
    sortClipboardItems(rows);
}

// Chooses among three texts: nothing recovered when count is 0, rows read from the damaged file
// itself when source is empty, else rows restored from the file named by source. The Chinese text
// comes first, the English after it.
std::wstring damagedDbMessage(const std::wstring& bad, size_t count, const std::wstring& source) {
    std::wstring zh = L"剪贴板数据库 clipboard.db 已损坏，已原样保留为：\n" + bad + L"\n";
    std::wstring en = L"The clipboard database clipboard.db was damaged. It was kept as it was, as:\n" + bad + L"\n";
    const std::wstring n = std::to_wstring(count);
    if (count == 0) {
        zh += L"没有能恢复的剪贴板记录，新的记录会照常保存。";
        en += L"No clipboard items could be recovered; new ones are kept as usual.";
    } else if (source.empty()) {
        zh += L"已从中读回 " + n + L" 条剪贴板记录。";
        en += n + L" clipboard items were read back from it.";
    } else {
        zh += L"已从 " + source + L" 恢复 " + n + L" 条剪贴板记录。";
        en += n + L" clipboard items were restored from " + source + L".";
    }
    return zh + L"\n\n" + en;
}

std::wstring damagedDbLeftMessage(const std::wstring& path, const std::wstring& cause) {
    return L"剪贴板数据库 clipboard.db 已损坏，且无法移到一旁（" + cause + L"），所以它原样留在原处，不会被写入：\n" + path +
           L"\n其中的剪贴板记录暂时无法使用，直到能把它移开（例如占用它的程序关闭后）；每次用到剪贴板历史时都会再试一次。\n\n"
           L"The clipboard database clipboard.db is damaged and could not be moved aside (" + cause +
           L"), so it was left in place and is not written:\n" + path +
           L"\nThe clipboard items in it cannot be used until it can be moved (for example once the program that holds "
           L"it is closed); that is tried again each time the clipboard history is used.";
}

}  // namespace

std::wstring ClipboardStore::clipboardDbPath() { return setting.dataDirPath + L"\\clipboard.db"; }

bool ClipboardStore::openClipboardDb() {
    std::lock_guard lock(localStateMutex);
    if (clipboardDb) return true;
    std::wstring path = clipboardDbPath();
    size_t slash = path.find_last_of(L"\\/");
    if (slash != std::wstring::npos && slash > 0)
        SHCreateDirectoryExW(nullptr, path.substr(0, slash).c_str(), nullptr);
    // Noted before openStoreFile can create the file. ensureClipboardCache uses it to tell a new
    // database, which may be refilled from local.json, from one the user has emptied.
    clipboardDbChecked = fileExists(path);
    // While the file still has the stamp of the one that could not be moved, it is not opened
    // again; only the move is retried. A changed file takes the normal path.
    if (damagedDbLeftInPlace && fileStampHash(path) == damagedDbLeftStamp) return replaceDamagedClipboardDb();
    // The program never leaves the file empty: an empty one has lost its content.
    WIN32_FILE_ATTRIBUTE_DATA info{};
    // SQLite accepts a file of zero bytes as a new database and reports no damage, so this case
    // has to be caught before opening.
    const bool emptied = clipboardDbChecked && GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &info) &&
                         info.nFileSizeHigh == 0 && info.nFileSizeLow == 0;
    if (emptied) return replaceDamagedClipboardDb();
    int rc = openStoreFile(path, clipboardDb);
    // The page check runs only on a file that existed before; a database just created has nothing
    // to verify.
    if (isDamage(rc) || (rc == SQLITE_OK && clipboardDbChecked && failsCheck(clipboardDb)))
        return replaceDamagedClipboardDb();
    // Other failures, such as a locked file, return false and leave the file where it is.
    return rc == SQLITE_OK;
}

bool ClipboardStore::replaceDamagedClipboardDb() {
    std::lock_guard lock(localStateMutex);
    // The connection must be closed before the move, since Windows would not rename a file that
    // SQLite holds open.
    closeUntouched(clipboardDb);
    clipboardDb = nullptr;
    clipboardDbLoaded = false;
    const std::wstring path = clipboardDbPath(), bad = freeKeptAsidePath(path);
    DWORD error = 0;
    if (!moveAside(path, bad, error)) {
        // Left as it is: nothing of it is lost, and the user learns why the history is not there.
        const uint64_t stamp = fileStampHash(path);
        // The same damaged file has been reported already, so repeated attempts do not log it or
        // tell the user again.
        if (damagedDbLeftInPlace && stamp == damagedDbLeftStamp) return false;
        damagedDbLeftInPlace = true;
        damagedDbLeftStamp = stamp;
        const std::wstring cause = systemErrorWords(error);
        Log::write(Log::clipboard, L"clipboard.db is damaged and cannot be moved aside (" + cause + L"); left in place");
        setting.reportDamagedStore(damagedDbLeftMessage(path, cause));
        return false;
    }
    damagedDbLeftInPlace = false;
    ClipItems items = salvageRows(bad);
    if (openStoreFile(path, clipboardDb) != SQLITE_OK) return false;
    std::wstring source;
    // Taken before the section copies join, because the message speaks of rows read back from the
    // damaged file. With 40 such rows and 3 new copies, the message says 40 and the log 43.
    size_t count = items.size();
    // Copies made while the file could not be moved aside went to local.json's section.
    const ClipItems copies = items.empty() ? ClipItems() : readClipboardItemsFromJsonFile(setting.localPath());
    addSectionCopies(items, copies);
    // When nothing was salvaged or the rows could not be written, local.json and its backup are
    // the next source, and count and source then describe that one.
    if (items.empty() || !dbReplaceAllClipboardItems(items)) {
        items = recoverEmptyDatabase(*this, &source);
        count = items.size();
    } else {
        // The new file has an empty meta table, so the marker is written again; otherwise the next
        // load would start the migration.
        execSql(clipboardDb, kWriteMigrated);
        if (!copies.empty()) dropLegacySection(*this, false);
    }
    // Keeps ensureClipboardCache from trying the same recovery again when the table has stayed
    // empty.
    clipboardDbChecked = true;
    Log::write(Log::clipboard, L"clipboard.db was damaged; kept as " + bad + L", " + std::to_wstring(items.size()) +
                 L" items recovered");
    setting.reportDamagedStore(damagedDbMessage(bad, count, source));
    return true;
}

void ClipboardStore::closeClipboardDb() {
    std::lock_guard lock(localStateMutex);
    if (clipboardDb) {
        // Moves the log's content into the main file and cuts the log to zero length before
        // closing.
        execSql(clipboardDb, "PRAGMA wal_checkpoint(TRUNCATE);");
        sqlite3_close(clipboardDb);
    }
    clipboardDb = nullptr;
    clipboardDbLoaded = false;
}

void ClipboardStore::deleteClipboardDbFiles() {
    std::lock_guard lock(localStateMutex);
    // Closing comes first, as Windows would not delete files that are still open.
    closeClipboardDb();
    std::wstring path = clipboardDbPath();
    for (const wchar_t* suffix : {L"", L"-wal", L"-shm"}) DeleteFileW((path + suffix).c_str());
    clipboardDbLoaded = false;
}

bool ClipboardStore::isClipboardMigrated() {
    if (!openClipboardDb()) return false;
    Statement stmt(clipboardDb, "SELECT 1 FROM meta WHERE k='migrated' LIMIT 1;");
    return stmt && sqlite3_step(stmt.get()) == SQLITE_ROW;
}

// Reads one page of up to kPageRows rows. rowsRead counts unusable rows too, so it is the amount
// to advance offset by: 1000 rows with 3 unusable give 997 items, and the next page starts at
// 1000.
bool ClipboardStore::queryClipboardItems(const ClipboardFilter& filter, uint64_t offset, ClipItems& out,
                                         uint64_t* rowsRead) {
    out.clear();
    if (rowsRead) *rowsRead = 0;
    if (!openClipboardDb()) return false;
    std::vector<std::wstring> params;
    std::wstring where = buildClipboardWhere(filter, params);
    // The rowid settles the order of rows with equal times, so pages neither overlap nor skip
    // while the table is unchanged. The two plain placeholders come after those of the filter:
    // with 2 filter texts they are 3 and 4.
    Statement stmt(clipboardDb, kColumns + wideToUtf8(where) + " ORDER BY createdAt DESC, rowid DESC LIMIT ? OFFSET ?;");
    if (!stmt) return false;
    stmt.bindTexts(params);
    sqlite3_bind_int64(stmt.get(), static_cast<int>(params.size() + 1), kPageRows);
    sqlite3_bind_int64(stmt.get(), static_cast<int>(params.size() + 2), static_cast<sqlite3_int64>(offset));
    uint64_t rows = 0;
    while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
        ++rows;
        Setting::ClipboardItem item = readRow(stmt.get());
        if (isClipboardItemUsable(item)) out.push_back(std::move(item));
    }
    if (rowsRead) *rowsRead = rows;
    return true;
}

bool ClipboardStore::countClipboardItems(const ClipboardFilter& filter, int64_t& count) {
    count = 0;
    if (!openClipboardDb()) return false;
    std::vector<std::wstring> params;
    std::wstring where = buildClipboardWhere(filter, params);
    bool ok = false;
    count = countRows(clipboardDb, "SELECT COUNT(*) FROM items" + wideToUtf8(where) + ";", params, &ok);
    return ok;
}

bool ClipboardStore::clipboardTagCounts(std::map<std::wstring, int>& counts) {
    counts.clear();
    if (!openClipboardDb()) return false;
    Statement stmt(clipboardDb, "SELECT tags FROM items WHERE tags IS NOT NULL AND tags<>'';");
    if (!stmt) return false;
    while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
        std::vector<std::wstring> tags = splitLines(columnText(stmt.get(), 0));
        // std::unique removes only neighbours, hence the sort. An item with the tags work, home,
        // work adds one to each of the two names.
        std::sort(tags.begin(), tags.end());
        tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
        for (const auto& tag : tags) ++counts[tag];
    }
    return true;
}

bool ClipboardStore::dbUpsertClipboardItem(const Setting::ClipboardItem& item) {
    std::lock_guard lock(localStateMutex);
    // Needs a connection that is already open; it neither opens the database nor changes
    // clipboardCache.
    if (!clipboardDb) return false;
    Statement stmt(clipboardDb, kUpsert);
    if (!stmt) return false;
    bindItem(stmt, item);
    return sqlite3_step(stmt.get()) == SQLITE_DONE;
}

bool ClipboardStore::dbDeleteClipboardItem(const std::wstring& id) {
    std::lock_guard lock(localStateMutex);
    if (id.empty() || !clipboardDb) return false;
    Statement stmt(clipboardDb, "DELETE FROM items WHERE id=?1;");
    if (!stmt) return false;
    stmt.bindText(1, id);
    // Deleting an id that is not in the table also ends in SQLITE_DONE, so true means that the
    // statement ran, not that a row went.
    return sqlite3_step(stmt.get()) == SQLITE_DONE;
}

// An empty list clears the table. On failure the transaction is rolled back and the former rows
// remain.
bool ClipboardStore::dbReplaceAllClipboardItems(const ClipItems& items) {
    std::lock_guard lock(localStateMutex);
    return clipboardDb && writeRowsInTransaction(clipboardDb, items, {}, true);
}

bool ClipboardStore::ensureClipboardCache() {
    std::lock_guard lock(localStateMutex);
    if (clipboardDbLoaded) return true;
    if (!openClipboardDb()) return false;
    // The move has to come before the read below, so that imported rows are part of the cache.
    if (!isClipboardMigrated()) migrateLegacyClipboard(*this);
    ClipItems items;
    bool prepared = false;
    // Damage that the opening did not meet (a damaged page of the table): the same recovery, then the new rows.
    if (isDamage(readAllRows(clipboardDb, items, prepared))) {
        if (!replaceDamagedClipboardDb()) return false;
        readAllRows(clipboardDb, items, prepared);
    }
    if (!prepared) return false;
    // An empty table in a file that existed before is taken as it is. Only a database created by
    // this opening is filled from the older files.
    if (items.empty() && !clipboardDbChecked) {
        items = recoverEmptyDatabase(*this);
        clipboardDbChecked = true;
    }
    // Text rows stored without a hash get one in memory, computed from the normalised text;
    // nothing is written to the database here.
    for (auto& item : items)
        if (item.type == L"text" && item.hash == 0) item.hash = fnv1a32(normalizeClipText(item.text));
    clipboardCache = std::move(items);
    clipboardDbLoaded = true;
    return true;
}

// ---- whole-list save, database branch first

void ClipboardStore::saveClipboardItems(ClipItems items) {
    bool dbTaken = false, dbWritten = false;
    if (!isClipboardEncrypted() && ensureClipboardCache()) {
        std::lock_guard lock(localStateMutex);
        // The first call released the lock when it returned, so the state is checked again under
        // the lock that stays held for the comparison and the write.
        if (ensureClipboardCache()) {
            dbTaken = true;
            // The index points into clipboardCache, so the cache must not change until the
            // comparison is done; the lock held here ensures that.
            std::unordered_map<std::wstring, const Setting::ClipboardItem*> index;
            for (const auto& item : clipboardCache) index.emplace(item.id, &item);
            ClipItems changed;
            for (const auto& item : items) {
                auto found = index.find(item.id);
                // With a, b and c cached and a, an edited b and d passed in, b and d are written.
                // Entries that were met leave the index, so c remains and is deleted below.
                if (found == index.end() || !sameItem(*found->second, item)) changed.push_back(item);
                if (found != index.end()) index.erase(found);
            }
            std::vector<std::wstring> removed;
            for (const auto& item : clipboardCache)
                if (index.count(item.id) && index[item.id] == &item) removed.push_back(item.id);
            dbWritten = (changed.empty() && removed.empty()) ||
                        writeRowsInTransaction(clipboardDb, changed, removed, false);
        }
    }
    // Reached when encryption is on, the database cannot be used or its transaction failed. If the
    // file store fails too, the cache and the change count are not updated below and nobody is
    // notified.
    if (!dbWritten && !writeClipboardFileStore(items)) {
        Log::write(Log::clipboard, L"failed to write clipboard items");
        return;
    }
    std::function<void()> callback;
    {
        std::lock_guard lock(localStateMutex);
        if (dbTaken) {
            clipboardCache = std::move(items);
            clipboardDbLoaded = true;
        }
        ++clipboardChangeCount;
        // The shared list was built from the former items, so it is dropped together with its
        // generation number.
        sharedClipboardItems.reset();
        sharedClipboardGeneration = -1;
        callback = clipboardChanged;
    }
    // The callback is copied under the lock but called after that lock is released, so listeners
    // do not run inside this block.
    if (callback) callback();
}
