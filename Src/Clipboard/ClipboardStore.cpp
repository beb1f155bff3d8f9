// The clipboard store of a Setting, the JSON form of clipboard items, the filter of the paged queries and small
// helpers of the store.
#include "Clipboard/ClipboardStore.h"

#include <windows.h>

#include <algorithm>
#include <mutex>

#include "Core/Setting.h"
#include "Core/TextFile.h"
#include "Nimb/Util.h"
#include "sqlite3.h"
#include "Nimb/Files.h"

using Rt::JsonArray;
using Rt::JsonObject;
using Rt::JsonValue;
using Rt::JsonValueType;

// The static mutex keeps two threads from both finding the pointer empty and creating a store
// each. The Setting owns the result, so the reference must not outlive it.
ClipboardStore& ClipboardStore::of(Setting& setting) {
    static std::mutex making;
    std::lock_guard lock(making);
    if (!setting.clipboardStore) setting.clipboardStore = std::make_unique<ClipboardStore>(setting);
    return static_cast<ClipboardStore&>(*setting.clipboardStore);
}

ClipboardStore::~ClipboardStore() { closeClipboardDb(); }

// Checks the disk as well as the fields. A files item passes while at least one of its paths
// exists, so losing one of two files keeps it, and an empty list fails. A type other than these
// three passes unchecked.
bool isClipboardItemUsable(const Setting::ClipboardItem& item) {
    if (item.type == L"text") return !item.text.empty();
    if (item.type == L"image") return !item.filePath.empty() && fileExists(item.filePath);
    if (item.type == L"files")
        return std::any_of(item.files.begin(), item.files.end(), [](const std::wstring& path) {
            return !path.empty() && pathExists(path);
        });
    return true;
}

namespace {
// A member that is missing or of another JSON type gives the default, so one malformed field does
// not reject the whole item.
std::wstring stringMember(const JsonObject& object, const wchar_t* key, const wchar_t* def) {
    const JsonValue* v = object.find(key);
    return v && v->ValueType() == JsonValueType::String ? v->GetString() : def;
}

double numberMember(const JsonObject& object, const wchar_t* key) {
    const JsonValue* v = object.find(key);
    return v && v->ValueType() == JsonValueType::Number ? v->GetNumber() : 0;
}

// Elements that are not strings, and empty strings, are skipped, so the result can be shorter than
// the array.
std::vector<std::wstring> stringsMember(const JsonObject& object, const wchar_t* key) {
    std::vector<std::wstring> out;
    const JsonValue* v = object.find(key);
    if (!v || v->ValueType() != JsonValueType::Array) return out;
    for (const JsonValue& element : v->GetArray())
        if (element.ValueType() == JsonValueType::String && !element.GetString().empty())
            out.push_back(element.GetString());
    return out;
}

JsonArray stringsArray(const std::vector<std::wstring>& texts) {
    JsonArray array;
    for (const auto& text : texts) array.Append(JsonValue::CreateStringValue(text));
    return array;
}
}  // namespace

// Reads leniently: elements that are not objects are skipped, and a missing type counts as text.
// Items that isClipboardItemUsable rejects are left out, so the result depends on which files
// exist at the time of reading.
ClipItems readClipboardItemsJson(const JsonArray& array) {
    ClipItems items;
    for (const JsonValue& element : array) {
        if (element.ValueType() != JsonValueType::Object) continue;
        JsonObject object = element.GetObject();
        Setting::ClipboardItem item;
        item.id = stringMember(object, L"id", L"");
        item.type = stringMember(object, L"type", L"text");
        item.text = stringMember(object, L"text", L"");
        item.filePath = stringMember(object, L"filePath", L"");
        item.width = clampToInt32(numberMember(object, L"width"));
        item.height = clampToInt32(numberMember(object, L"height"));
        item.createdAt = clampToInt64(numberMember(object, L"createdAt"));
        // Converting an out-of-range double straight to uint32_t is undefined, so the value is
        // clamped to 64 bits first and then cut to its low 32 bits. For example, 4294967297
        // becomes 1.
        item.hash = static_cast<uint32_t>(static_cast<uint64_t>(clampToInt64(numberMember(object, L"hash"))));
        item.tags = stringsMember(object, L"tags");
        item.files = stringsMember(object, L"files");
        if (isClipboardItemUsable(item)) items.push_back(std::move(item));
    }
    return items;
}

// The member names must stay in step with readClipboardItemsJson, which silently puts defaults in
// place of names it does not find.
JsonArray writeClipboardItemsJson(const ClipItems& items) {
    JsonArray array;
    for (const auto& item : items) {
        JsonObject object;
        object.Insert(L"id", JsonValue::CreateStringValue(item.id));
        object.Insert(L"type", JsonValue::CreateStringValue(item.type));
        object.Insert(L"text", JsonValue::CreateStringValue(item.text));
        object.Insert(L"filePath", JsonValue::CreateStringValue(item.filePath));
        object.Insert(L"width", JsonValue::CreateNumberValue(item.width));
        object.Insert(L"height", JsonValue::CreateNumberValue(item.height));
        // JSON numbers are doubles, exact for whole numbers up to 2^53, which is far above a
        // present-day time in milliseconds.
        object.Insert(L"createdAt", JsonValue::CreateNumberValue(static_cast<double>(item.createdAt)));
        object.Insert(L"hash", JsonValue::CreateNumberValue(static_cast<double>(item.hash)));
        object.Insert(L"tags", stringsArray(item.tags));
        object.Insert(L"files", stringsArray(item.files));
        array.Append(object);
    }
    return array;
}

// Produces the object that readClipboardItemsFromJsonFile expects as the "clipboard" member, not a
// complete file of that form.
JsonObject clipboardItemsDocument(const ClipItems& items) {
    JsonObject doc;
    doc.Insert(L"items", writeClipboardItemsJson(items));
    return doc;
}

// A missing file, invalid JSON and a wrong shape all return an empty list, so the caller cannot
// tell them from a store without items.
ClipItems readClipboardItemsFromJsonFile(const std::wstring& path) {
    std::wstring text;
    JsonObject doc;
    if (!readTextFile(path, text) || !JsonObject::TryParse(text, doc)) return {};
    const JsonValue* section = doc.find(L"clipboard");
    if (!section || section->ValueType() != JsonValueType::Object) return {};
    const JsonValue* items = section->GetObject().find(L"items");
    if (!items || items->ValueType() != JsonValueType::Array) return {};
    return readClipboardItemsJson(items->GetArray());
}

// Newest first. The sort is not stable, so items with the same createdAt may come out in either
// order.
void sortClipboardItems(ClipItems& items) {
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.createdAt > b.createdAt; });
}

// The error text is freed unread and only success or failure is reported. A null connection counts
// as failure.
bool execSql(sqlite3* db, const char* sql) {
    if (!db) return false;
    char* message = nullptr;
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    sqlite3_free(message);
    return rc == SQLITE_OK;
}

// Makes the LIKE wildcards literal: 5%_a becomes 5\%\_a. This works only in a query that names the
// backslash with ESCAPE, as the clauses in buildClipboardWhere do.
std::wstring escapeLike(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        if (c == L'%' || c == L'_' || c == L'\\') out += L'\\';
        out += c;
    }
    return out;
}

// Builds a pattern that finds the characters in order with anything between them: "ab" gives
// %a%b%, and an empty key gives %, which matches any text.
std::wstring inOrderLikePattern(const std::wstring& key) {
    std::wstring pattern = L"%";
    for (size_t i = 0; i < key.size(); ++i) {
        std::wstring unit(1, key[i]);
        // A surrogate pair stays together, since a % between its halves would treat one character
        // as two.
        if (IS_HIGH_SURROGATE(key[i]) && i + 1 < key.size() && IS_LOW_SURROGATE(key[i + 1])) unit += key[++i];
        // LIKE folds only ASCII letters: another letter with a case pair matches any one character, and the
        // caller's own test decides.
        wchar_t upper = key[i];
        CharUpperBuffW(&upper, 1);
        // For "é" the pattern is %_%, so it finds more rows than really match and never misses "É"
        // because of case.
        bool foldable = unit.size() == 1 && key[i] >= 0x80 && upper != key[i];
        pattern += (foldable ? std::wstring(L"_") : escapeLike(unit)) + L"%";
    }
    return pattern;
}

// The values in params must follow the order of the question marks in the text, so each clause
// pushes its own as it is added. Kind 2 with createdFrom 1000 gives " WHERE type='text' AND
// createdAt >= 1000" and no params. A filter that sets nothing returns an empty string.
std::wstring buildClipboardWhere(const ClipboardFilter& filter, std::vector<std::wstring>& params) {
    std::vector<std::wstring> clauses;
    if (filter.kind == 2) clauses.push_back(L"type='text'");
    if (filter.kind == 3) clauses.push_back(L"type='image'");
    if (filter.kind == 4) clauses.push_back(L"type='files'");
    if (filter.onlyIds) {
        if (filter.ids.empty()) {
            // A restriction to an empty set of ids must match no row, so the clause is a constant
            // false.
            clauses.push_back(L"0");
        } else {
            std::wstring clause = L"id IN (";
            for (size_t i = 0; i < filter.ids.size(); ++i) {
                clause += i ? L",?" : L"?";
                params.push_back(filter.ids[i]);
            }
            clauses.push_back(clause + L")");
        }
    }
    if (!filter.tag.empty()) {
        // Line feeds around both the column and the tag make only whole tags match: "work" does
        // not find "homework", and the first and last tags are found like the others.
        clauses.push_back(L"(char(10)||tags||char(10)) LIKE ? ESCAPE '\\'");
        params.push_back(L"%\n" + escapeLike(filter.tag) + L"\n%");
    }
    if (!filter.search.empty() && filter.searchInOrder) {
        std::wstring pattern = inOrderLikePattern(filter.search);
        std::wstring clause = L"(text LIKE ? ESCAPE '\\' OR files LIKE ? ESCAPE '\\' OR tags LIKE ? ESCAPE '\\'";
        // One copy for each of the three columns, pushed before the type values because their
        // question marks come first. Unlike the plain search below, this form does not look at
        // filePath.
        for (int i = 0; i < 3; ++i) params.push_back(pattern);
        for (const auto& type : filter.searchTypes) {
            clause += L" OR type=?";
            params.push_back(type);
        }
        clauses.push_back(clause + L")");
    } else if (!filter.search.empty()) {
        clauses.push_back(
            L"(text LIKE ? ESCAPE '\\' OR filePath LIKE ? ESCAPE '\\' OR files LIKE ? ESCAPE '\\' OR tags LIKE ? "
            L"ESCAPE '\\')");
        std::wstring pattern = L"%" + escapeLike(filter.search) + L"%";
        for (int i = 0; i < 4; ++i) params.push_back(pattern);
    }
    // Both limits are inclusive, and zero or a negative value means no limit. The integers are
    // written into the text, so they add nothing to params.
    if (filter.createdFrom > 0) clauses.push_back(L"createdAt >= " + std::to_wstring(filter.createdFrom));
    if (filter.createdTo > 0) clauses.push_back(L"createdAt <= " + std::to_wstring(filter.createdTo));
    std::wstring where;
    for (size_t i = 0; i < clauses.size(); ++i) where += (i ? L" AND " : L" WHERE ") + clauses[i];
    return where;
}

std::vector<std::wstring> splitLines(const std::wstring& text) {
    return Nimb::splitNonEmpty(text, L'\n');
}
