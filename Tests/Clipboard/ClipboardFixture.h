#pragma once
// A Setting on scratch folders with helpers that build clipboard items and read clipboard.db directly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Clipboard/ClipboardStore.h"
#include "Core/History.h"
#include "Core/TempSetting.h"
#include "sqlite3.h"

using Item = Setting::ClipboardItem;

inline Item textItem(const std::wstring& id, const std::wstring& text, int64_t createdAt,
                     std::vector<std::wstring> tags = {}) {
    Item item;
    item.id = id;
    item.type = L"text";
    item.text = text;
    item.createdAt = createdAt;
    item.tags = std::move(tags);
    return item;
}

inline std::vector<std::wstring> idsOf(const std::vector<Item>& items) {
    std::vector<std::wstring> ids;
    for (const auto& item : items) ids.push_back(item.id);
    return ids;
}

class ClipboardStoreTest : public TempSettingTest {
protected:
    int64_t now = currentTimeMs();

    std::wstring dbPath() { return setting->clipboardDbPath(); }
    // Rows of a statement on a connection of its own, each row's columns as text joined with '|'.
    std::vector<std::string> rawRows(const std::string& sql) {
        std::vector<std::string> rows;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(wideToUtf8(dbPath()).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
                while (sqlite3_step(stmt) == SQLITE_ROW) {
                    std::string row;
                    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                        const unsigned char* text = sqlite3_column_text(stmt, i);
                        row += (i ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
                    }
                    rows.push_back(row);
                }
            }
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
        return rows;
    }
    // An existing file (for image and files items).
    std::wstring existingFile(const std::wstring& name) { return makeFile(root.file(name)); }
};
