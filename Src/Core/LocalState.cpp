// local.json: the program's own state (history, "state", objects kept by dotted path), read through a
// cache keyed by the file's stamp and written atomically.
#include <windows.h>
#include <shlobj.h>

#include <cwchar>
#include <cerrno>

#include "Core/HistoryStore.h"
#include "Core/Setting.h"
#include "Nimb/Util.h"

using Rt::JsonArray;
using Rt::JsonObject;
using Rt::JsonValue;
using Rt::JsonValueType;

// Loads, caches, repairs and saves one JSON document, and answers lookups in it by path or by
// single value. Readers go through loadLocal, which returns the cached document while the file's
// stamp still matches; writers change that document and hand it to saveLocal, which refreshes
// cache and stamp together. Text that does not parse goes to replaceDamagedLocal, which rebuilds
// what it can from the output folders. One mutex guards cache and file, and it must be re-entrant,
// because methods holding it call others that lock it again.
LocalStateMutex localStateMutex;

namespace {
// Gives nullopt both for an absent key and for a value of another type, so callers treat a wrongly
// typed member as if it were missing.
std::optional<JsonObject> objectMember(const JsonObject& object, std::wstring_view key) {
    const JsonValue* v = object.find(key);
    if (v && v->ValueType() == JsonValueType::Object) return v->GetObject();
    return std::nullopt;
}


// A decimal integer as the C library reads it (leading blanks and a sign allowed, stops at the first
// non-digit); fails without digits or out of the 32-bit range.
bool parseInt32(const std::wstring& text, int& out) {
    const wchar_t* begin = text.c_str();
    wchar_t* end = nullptr;
    // wcstoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
    // otherwise reject a good number.
    errno = 0;
    long long v = std::wcstoll(begin, &end, 10);
    if (end == begin || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int>(v);
    return true;
}
}  // namespace

// False means only that the file is present but could not be read. A missing file succeeds with
// empty text, which callers take as an empty document. The retries are skipped once a read has
// failed under the current hold of the mutex.
bool readLocalText(const std::wstring& path, std::wstring& text) {
    text.clear();
    if (!fileExists(path)) return true;
    if (localStateMutex.readFailedInThisHold()) return readTextFile(path, text);
    return readTextFileWithRetries(path, text);
}

// Mixes last write time and size into one number, so a change can be noticed without reading the
// file. 0 is returned when the attributes cannot be read, and the callers treat it as "no stamp",
// which never validates the cache.
uint64_t fileStampHash(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    uint64_t w = (uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    uint64_t s = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return (w * 1315423911ULL) ^ s;
}

std::vector<std::wstring> splitDottedPath(const std::wstring& path) {
    return Nimb::splitNonEmpty(path, L'.');
}

// Asking for the path also creates the data folder when it is missing, so a save that follows has
// somewhere to write.
std::wstring Setting::localPath() {
    if (!dataDirPath.empty() && GetFileAttributesW(dataDirPath.c_str()) == INVALID_FILE_ATTRIBUTES)
        SHCreateDirectoryExW(nullptr, dataDirPath.c_str(), nullptr);
    return dataDirPath + L"\\local.json";
}

JsonObject Setting::loadLocal() {
    std::lock_guard lock(localStateMutex);
    std::wstring path = localPath();
    // Taken before the read: if the file changes in between, the older stamp is stored with the
    // text and the next load reads again.
    uint64_t stamp = fileStampHash(path);
    if (localValid && stamp != 0 && stamp == localStamp && localDoc) return *localDoc;
    std::wstring text;
    if (!readLocalText(path, text)) {
        // Present but unreadable (held by another program, a passing I/O error): an empty document that this hold
        // never saves. Once a read failed in this hold the next ones do not wait again.
        localStateMutex.markReadFailed();
        return JsonObject();
    }
    // Missing and blank files both end here with a fresh document that is not cached; it reaches
    // the cache only when a caller saves it.
    if (isBlankText(text)) return JsonObject();
    JsonObject doc;
    if (!JsonObject::TryParse(text, doc)) return replaceDamagedLocal();
    localDoc = doc;
    localStamp = stamp;
    localValid = stamp != 0;
    return doc;
}

// Keeps the damaged file aside first, because the save further down overwrites it. The rebuilt
// document holds a "history" key only if entries were found, which leaves room for
// mergeLegacyState to import an older history.
JsonObject Setting::replaceDamagedLocal() {
    std::lock_guard lock(localStateMutex);
    std::wstring cause;
    const std::wstring path = localPath(), kept = keepDamagedCopy(path, &cause);
    JsonObject doc;
    const std::vector<HistoryItem> rebuilt = historyItemsFromFolders();
    if (!rebuilt.empty()) {
        JsonArray items;
        for (const auto& item : rebuilt) items.Append(historyItemToJson(item));
        JsonObject history;
        history.Insert(L"items", items);
        doc.Insert(L"history", history);
    }
    historyListDirty = true;
    const std::wstring n = std::to_wstring(rebuilt.size());
    std::wstring zh, en;
    if (kept.empty()) {
        // The damaged file is the only copy of that state: it stays as it is and this run keeps its state in memory.
        OutputDebugStringW((L"[Korvane] local.json is damaged and could not be copied aside (" + cause +
                            L"); left in place, " + n + L" history entries rebuilt in memory\n")
                               .c_str());
        // Remembering this stamp lets saveLocal recognise the damaged file and leave it alone,
        // while the same stamp on the cache keeps loadLocal from parsing and rebuilding again.
        damagedLocalStamp = fileStampHash(path);
        localDoc = doc;
        localStamp = damagedLocalStamp;
        localValid = localStamp != 0;
        zh = L"本地状态文件 local.json 已损坏，但无法另存副本（" + cause + L"），所以它原样留在原处，不会被覆盖：\n" + path + L"\n";
        en = L"The state file local.json was damaged and could not be copied aside (" + cause +
             L"), so it was left in place and is not overwritten:\n" + path + L"\n";
    } else {
        OutputDebugStringW((L"[Korvane] local.json was damaged; kept as " + kept + L", " + n + L" history entries rebuilt\n")
                               .c_str());
        // Written at once, so that the damage is met (and reported) once; the next load finds the new file.
        saveLocal(doc);
        zh = L"本地状态文件 local.json 已损坏，已原样保留为：\n" + kept + L"\n";
        en = L"The state file local.json was damaged. It was kept as it was, as:\n" + kept + L"\n";
    }
    // The user is told once per Setting object, even if damage is met again later.
    if (!localDamageReported) {
        localDamageReported = true;
        if (rebuilt.empty()) {
            zh += L"输出文件夹里没有可以重建的历史记录。";
            en += L"No history entries could be rebuilt from the output folders.";
        } else {
            zh += L"已从输出文件夹重建 " + n + L" 条历史记录。";
            en += n + L" history entries were rebuilt from the files in the output folders.";
        }
        zh += L"标签、收藏和其它状态无法恢复。";
        en += L" Tags, favourites and other state could not be restored.";
        if (kept.empty()) {
            zh += L"本次运行中的更改不会保存。";
            en += L" Changes made in this session are not saved.";
        }
        reportDamagedStore(zh + L"\n\n" + en);
    }
    return doc;
}

// Returns true only when the document reached the disk. False can still mean that the change lives
// on in memory, as with a damaged file that had to stay in place.
bool Setting::saveLocal(const JsonObject& doc) {
    std::lock_guard lock(localStateMutex);
    std::wstring path = localPath();
    if (localStateMutex.readFailedInThisHold()) {
        OutputDebugStringW(L"[Korvane] local.json could not be read; it is not written\n");
        localDoc.reset();
        localStamp = 0;
        localValid = false;
        return false;
    }
    // Once the file's stamp differs from the remembered one, for instance because another program
    // replaced it, saving works normally again.
    if (damagedLocalStamp != 0 && fileStampHash(path) == damagedLocalStamp) {
        // The damaged file that could not be copied aside is still there: the document stays in memory only.
        localDoc = doc;
        localStamp = damagedLocalStamp;
        localValid = true;
        return false;
    }
    if (!writeTextFileAtomic(path, doc.Stringify())) {
        // Callers edit the cached document in place, so after a failed write it may hold changes
        // the disk lacks; dropping it makes the next load return to the file's state.
        localDoc.reset();
        localStamp = 0;
        localValid = false;
        return false;
    }
    localDoc = doc;
    localStamp = fileStampHash(path);
    localValid = localStamp != 0;
    return true;
}

// Returns text only if every piece of the path, the last included, names an object. For
// "state.autoStartExe" the result is empty, since that value is a string.
std::wstring Setting::getLocalJson(const std::wstring& dottedPath) {
    auto pieces = splitDottedPath(dottedPath);
    if (pieces.empty()) return L"";
    // The document is the shared cache: walk and serialise it under the lock.
    std::lock_guard lock(localStateMutex);
    JsonObject node = loadLocal();
    for (size_t i = 0; i < pieces.size(); ++i) {
        const JsonValue* value = node.find(pieces[i]);
        if (!value || value->ValueType() != JsonValueType::Object) return L"";
        if (i + 1 == pieces.size()) return value->Stringify();
        node = value->GetObject();
    }
    return L"";
}

// Stores an object at the path, replacing what was there rather than merging into it. Text that is
// not a JSON object is refused, and an unchanged value counts as success without a write.
bool Setting::setLocalJson(const std::wstring& dottedPath, const std::wstring& jsonText) {
    auto pieces = splitDottedPath(dottedPath);
    if (pieces.empty()) return false;
    JsonObject parsed;
    if (!JsonObject::TryParse(jsonText, parsed)) return false;
    // Compare, change and save as one step, so no other writer or reader sees the cache half changed.
    std::lock_guard lock(localStateMutex);
    // Both sides are compared as serialised text, so different spacing in the input does not cause
    // a write.
    if (parsed.Stringify() == getLocalJson(dottedPath)) return true;
    JsonObject doc = loadLocal();
    // Copies of a JsonObject refer to the same underlying object, so inserting through node
    // changes doc as well. The walk and the save below depend on that.
    JsonObject node = doc;
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
        if (auto child = objectMember(node, pieces[i])) {
            node = *child;
        } else {
            // A missing step, or one holding something other than an object, is replaced by an
            // empty object: with "a" set to 5, storing at "a.b" drops the 5.
            JsonObject created;
            node.Insert(pieces[i], created);
            node = created;
        }
    }
    node.Insert(pieces.back(), parsed);
    return saveLocal(doc);
}

std::wstring Setting::getAutoStartExe() {
    std::lock_guard lock(localStateMutex);
    auto state = objectMember(loadLocal(), L"state");
    // The pointer refers into state, so that optional has to outlive it.
    const JsonValue* v = state ? state->find(L"autoStartExe") : nullptr;
    return v && v->ValueType() == JsonValueType::String ? v->GetString() : L"";
}

// Imports a whole older file under one key. A key already in doc wins, and a missing, blank or
// unparsable file is skipped. The flag is only ever raised, so one variable can gather the result
// of several calls.
void Setting::migrateLegacyJson(JsonObject& doc, const std::wstring& fileName, const std::wstring& key,
                                bool& changed) {
    if (doc.HasKey(key)) return;
    std::wstring text;
    JsonObject legacy;
    if (!readTextFile(dataDirPath + L"\\" + fileName, text) || isBlankText(text) || !JsonObject::TryParse(text, legacy))
        return;
    doc.Insert(key, legacy);
    changed = true;
}

// Separate older files are tried before the features section of the configuration, so a file wins
// when both hold the same key. Keys already in local.json are kept, which makes repeated runs
// harmless.
void Setting::mergeLegacyState() {
    std::lock_guard lock(localStateMutex);
    std::wstring path = localPath();
    std::wstring text;
    JsonObject doc;
    if (!readLocalText(path, text)) return;  // present but unreadable (locked): merging now would write over it
    if (!isBlankText(text) && !JsonObject::TryParse(text, doc)) doc = replaceDamagedLocal();
    bool changed = false;
    migrateLegacyJson(doc, L"clipboard.json", L"clipboard", changed);
    migrateLegacyJson(doc, L"history.json", L"history", changed);
    migrateLegacyJson(doc, L"state.json", L"state", changed);
    if (auto f = findFeaturesSection(configDoc)) {
        for (const wchar_t* key : {L"clipboard", L"history"}) {
            if (doc.HasKey(key)) continue;
            if (auto section = objectMember(*f, key)) {
                doc.Insert(key, *section);
                changed = true;
            }
        }
        const JsonValue* rect = f->find(L"lastCaptureRect");
        if (rect && rect->ValueType() == JsonValueType::String) {
            // Starts from the existing state object when there is one, so its other members
            // survive the insert.
            JsonObject state = objectMember(doc, L"state").value_or(JsonObject());
            if (!state.HasKey(L"lastCaptureRect")) {
                state.Insert(L"lastCaptureRect", *rect);
                doc.Insert(L"state", state);
                changed = true;
            }
        }
    }
    if (changed) saveLocal(doc);
}

// False means no usable rectangle. The outputs stay untouched if the text is absent or malformed,
// but are already assigned when only the final size check fails.
bool Setting::getLastCaptureRect(int& x, int& y, int& width, int& height) {
    std::wstring text;
    {
        std::lock_guard lock(localStateMutex);
        auto state = objectMember(loadLocal(), L"state");
        const JsonValue* v = state ? state->find(L"lastCaptureRect") : nullptr;
        if (!v || v->ValueType() != JsonValueType::String) return false;
        text = v->GetString();
    }
    int values[4];
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        if (start > text.size()) return false;  // fewer than four parts
        size_t comma = text.find(L',', start);
        std::wstring part = text.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
        if (!parseInt32(part, values[i])) return false;
        // Moving past the end marks that no parts remain. "10,20,300" has 9 characters, so start
        // becomes 10 after the third part and the fourth round fails; "10,20,300,200" fills all
        // four values. Text after a fourth comma is ignored.
        start = comma == std::wstring::npos ? text.size() + 1 : comma + 1;
    }
    x = values[0];
    y = values[1];
    width = values[2];
    height = values[3];
    return width > 0 && height > 0;
}

// Empty or negative sizes are dropped, since getLastCaptureRect would reject them; x and y may be
// negative.
void Setting::setLastCaptureRect(int x, int y, int width, int height) {
    if (width <= 0 || height <= 0) return;
    // Held across load and save, so that a failed read in loadLocal still stops saveLocal from
    // writing a nearly empty document over the file.
    std::lock_guard lock(localStateMutex);
    JsonObject doc = loadLocal();
    JsonObject state;
    if (auto existing = objectMember(doc, L"state")) state = *existing;
    else doc.Insert(L"state", state);
    state.Insert(L"lastCaptureRect", JsonValue::CreateStringValue(formatWide(L"%d,%d,%d,%d", x, y, width, height)));
    saveLocal(doc);
}
