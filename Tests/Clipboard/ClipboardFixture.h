#pragma once
// A Setting on scratch folders with helpers that build clipboard items and read clipboard.db directly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Clipboard/ClipboardStore.h"
#include "Core/HistoryStore.h"
#include "Core/TempSetting.h"
#include "Support/ClipboardData.h"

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

    ClipboardStore& store() { return ClipboardStore::of(*setting); }
    std::wstring dbPath() { return store().clipboardDbPath(); }
    // Rows of a statement on a connection of its own, each row's columns as text joined with '|'.
    std::vector<std::string> rawRows(const std::string& sql) { return ClipboardData::sqliteRows(dbPath(), sql); }
    // An existing file (for image and files items).
    std::wstring existingFile(const std::wstring& name) { return makeFile(root.file(name)); }
};
