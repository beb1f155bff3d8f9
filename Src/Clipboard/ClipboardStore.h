#pragma once
// Free helpers of the clipboard store: the JSON form of items (local.json section and local.fow payload), which
// items are usable, ordering, and the pieces of the database statements. The store itself is part of Setting.
#include <string>
#include <vector>

#include "Core/Setting.h"
#include "Nimb/Runtime/Json.h"

using ClipItems = std::vector<Setting::ClipboardItem>;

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

// Writes one line to the debugger output.
void clipboardLog(const std::wstring& line);
