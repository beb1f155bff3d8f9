// One page of 1000 rows with a search filter from a clipboard.db of 100000 items through the store, against the
// same statement run through SQLite's C API alone, in the same run. Target: the store costs at most 3x.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "Clipboard/ClipboardStore.h"
#include "Core/Setting.h"
#include "sqlite3.h"

namespace {

// The bare statement: prepared, bound and stepped, every column read as the store reads it.
bool plainPage(sqlite3* db, size_t& rows) {
    sqlite3_stmt* stmt = nullptr;
    // Parameters 1 to 4 take the search pattern, 5 the page size and 6 the offset. The rowid
    // settles the order of rows with the same createdAt.
    const char* sql =
        "SELECT id,type,text,filePath,width,height,createdAt,hash,tags,files FROM items WHERE (text LIKE ? ESCAPE '\\' "
        "OR filePath LIKE ? ESCAPE '\\' OR files LIKE ? ESCAPE '\\' OR tags LIKE ? ESCAPE '\\') ORDER BY createdAt "
        "DESC, rowid DESC LIMIT ? OFFSET ?;";
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return false;
    // Parameters count from 1. A length of -1 reads up to the terminating zero, and
    // SQLITE_TRANSIENT makes SQLite keep its own copy of the pattern.
    for (int i = 1; i <= 4; ++i) sqlite3_bind_text16(stmt, i, L"%note%", -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 5, 1000);
    sqlite3_bind_int64(stmt, 6, 0);
    // The counter belongs to the caller and lives across runs; without this a second run would end
    // at 2000 and fail the check for 1000.
    rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        // Columns count from 0: these are id, type, text, filePath, tags and files. createdAt,
        // column 6, is read as a number below.
        for (int c : {0, 1, 2, 3, 8, 9}) {
            // A NULL column gives a null pointer and becomes an empty string. The size is asked
            // for after the UTF-16 text and is in bytes, so 40 bytes make 20 characters.
            const void* text = sqlite3_column_text16(stmt, c);
            std::wstring value = text ? std::wstring(static_cast<const wchar_t*>(text),
                                                     sqlite3_column_bytes16(stmt, c) / sizeof(wchar_t))
                                      : std::wstring();
        }
        sqlite3_column_int64(stmt, 6);
        ++rows;
    }
    // The loop ends on any result other than a row, so true only says that the statement was
    // prepared; the caller checks the row count.
    sqlite3_finalize(stmt);
    return true;
}

}  // namespace

int wmain() {
    std::wstring folder = Bench::tempFolder();
    double store = -1, plain = -1;
    size_t storeRows = 0, plainRows = 0;
    {
        Setting setting(folder, L"");
        setting.cacheDirPath = folder + L"\\cache";
        std::vector<Setting::ClipboardItem> items(100000);
        for (size_t i = 0; i < items.size(); ++i) {
            auto& item = items[i];
            item.id = L"c" + std::to_wstring(1700000000000 + i) + L"-" + std::to_wstring(i);
            item.type = L"text";
            // Items 0, 3, 6 and so on lack the word "note", which leaves 66666 matches, far more
            // than one page. The newest item, 99999, is not among them.
            item.text = (i % 3 ? L"a copied note number " : L"some other copied text ") + std::to_wstring(i);
            item.createdAt = int64_t(1700000000000 + i);
            if (i % 7 == 0) item.tags = {L"work", L"todo"};
        }
        ClipboardStore& clipboard = ClipboardStore::of(setting);
        if (!clipboard.openClipboardDb() || !clipboard.dbReplaceAllClipboardItems(items)) {
            fwprintf(stderr, L"cannot fill clipboard.db\n");
            return 1;
        }
        ClipboardFilter filter;
        filter.search = L"note";
        std::vector<Setting::ClipboardItem> page;
        // The second round overwrites the times of the first, so only runs with a warm cache are
        // reported.
        for (int round = 0; round < 2; ++round) {  // warm the page cache for both
            store = Bench::bestMs(7, [&] { return clipboard.queryClipboardItems(filter, 0, page) && page.size() == 1000; });
            // It runs on the store's own connection, so both sides read the same database through
            // the same page cache.
            plain = Bench::bestMs(7, [&] { return plainPage(clipboard.clipboardDb, plainRows) && plainRows == 1000; });
        }
        // page ends with this block, so its size is kept for the error message.
        storeRows = page.size();
    }
    // SQLite's write-ahead log and shared-memory files may lie beside the database.
    // RemoveDirectoryW removes only empty folders, so the files go first, then the cache folder,
    // then its parent.
    for (const wchar_t* name : {L"clipboard.db", L"clipboard.db-wal", L"clipboard.db-shm"})
        DeleteFileW((folder + L"\\" + name).c_str());
    RemoveDirectoryW((folder + L"\\cache").c_str());
    RemoveDirectoryW(folder.c_str());
    if (store < 0 || plain < 0) {
        fwprintf(stderr, L"a page failed (%zu rows)\n", storeRows);
        return 1;
    }
    wprintf(L"clipboard page of 1000 rows with a search from 100000: store %.2f ms, SQLite alone %.2f ms, ratio %.2f "
            L"(target <= 3)\n",
            store, plain, store / plain);
    return store / plain <= 3.0 ? 0 : 2;
}
