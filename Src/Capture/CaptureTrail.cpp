// The capture trail's files and index: the trail folder (with the move of older or relocated files), the index in
// local.json, trimming and clearing. The capture window's side of the trail is in WindowTrail.cpp.
#include "Capture/CaptureTrail.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cmath>

#include "Core/CacheDir.h"
#include "Core/HistoryStore.h"
#include "Core/Setting.h"
#include "Nimb/Files.h"
#include "Nimb/Runtime/Json.h"
#include "Nimb/Util.h"

using Rt::JsonArray;
using Rt::JsonObject;
using Rt::JsonValue;

namespace {

// False for a missing path as well as for a folder.
bool isFile(const std::wstring& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Compares the normalized text without regard to case.
bool samePath(const std::wstring& a, const std::wstring& b) {
    return Nimb::toLower(normalizePathLexically(a)) == Nimb::toLower(normalizePathLexically(b));
}

// Paths can come from the index in local.json, so none is deleted without passing the name check.
// An empty path fails it, which lets callers pass annotatedPath unchecked.
void deleteTrailFile(const std::wstring& path) {
    if (isCaptureTrailImagePath(path)) DeleteFileW(path.c_str());
}

// Moves an entry's file into the folder (unless it lies there already) and points the path there in any case.
void relocateTrailFile(std::wstring& path, const std::wstring& folder) {
    if (path.empty() || samePath(folderOf(path), folder)) return;
    const std::wstring target = folder + L"\\" + fileNameOf(path);
    if (isCaptureTrailImagePath(path) && isFile(path)) {
        // A file already in the new folder wins and the old one is deleted.
        if (isFile(target)) {
            DeleteFileW(path.c_str());
        } else if (!MoveFileExW(path.c_str(), target.c_str(), 0)) {
            // MoveFileExW without flags cannot move a file to another volume, for example when the
            // cache folder goes from C: to D:. The copy covers that, and the source is deleted
            // only once the copy has succeeded.
            if (CopyFileW(path.c_str(), target.c_str(), FALSE)) DeleteFileW(path.c_str());
        }
    }
    path = target;
}

// The files of an older trail folder move into the current one; a name already there stays where it is.
void migrateOldTrailFolder(const std::wstring& oldFolder, const std::wstring& folder) {
    if (samePath(oldFolder, folder)) return;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((oldFolder + L"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        // Subfolders and links are left alone; only plain files of the top level move.
        if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
        const std::wstring from = oldFolder + L"\\" + found.cFileName, to = folder + L"\\" + found.cFileName;
        if (isFile(to)) continue;
        // The copy is the way across volumes; here the source stays in the old folder.
        if (!MoveFileExW(from.c_str(), to.c_str(), 0)) CopyFileW(from.c_str(), to.c_str(), FALSE);
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

// The index's path when it names an existing trail image, else the folder's file of that name when that does.
std::wstring pickTrailFile(const std::wstring& stored, const std::wstring& folder, const std::wstring& name) {
    // With no stored path both candidates are the same file. Otherwise the second one finds an
    // image whose folder has moved since the index was written.
    for (const std::wstring& candidate : {stored.empty() ? folder + L"\\" + name : stored, folder + L"\\" + name}) {
        const std::wstring path = normalizePathLexically(candidate);
        if (isCaptureTrailImagePath(path) && isFile(path)) return path;
    }
    return {};
}

// Clamping comes before the cast because converting an out-of-range double to an integer is
// undefined. 12.9 gives 12, 3e9 gives 2147483647, and NaN or infinity gives 0.
int32_t truncatedInt(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

}  // namespace

CaptureTrailState& captureTrail() {
    // Never destroyed: the entries' shapes hold graphics objects that must not be released during exit.
    static CaptureTrailState* state = new CaptureTrailState();
    return *state;
}

// The prefix and the extension take 10 characters, so a longer name has at least one between them.
// The colon is refused because on NTFS it would name an alternate data stream, as in
// "trail-1.png:x.png".
bool isCaptureTrailImagePath(const std::wstring& path) {
    const std::wstring p = normalizePathLexically(path);
    if (!isAbsolutePath(p)) return false;
    const std::wstring name = Nimb::toLower(fileNameOf(p)), folder = Nimb::toLower(fileNameOf(folderOf(p)));
    return folder == L"capturetrail" && name.size() > 10 && name.starts_with(L"trail-") && name.ends_with(L".png") &&
           name.find(L':') == std::wstring::npos;
}

// Besides returning the folder, this moves files, so entry paths can change during a call. Both
// folder names are compared in lower case, so a mere change of case moves nothing.
std::wstring captureTrailDir() {
    Setting* setting = Setting::instance;
    if (!setting) return {};
    const std::wstring cache = setting->cacheDir();
    if (cache.empty()) return {};
    const std::wstring folder = cache + L"\\CaptureTrail";
    SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    CaptureTrailState& trail = captureTrail();
    if (!trail.dataFolderMigrated) {
        // Set before the move, so a migration that fails in part is not tried again in this
        // process.
        trail.dataFolderMigrated = true;
        migrateOldTrailFolder(setting->dataDir() + L"\\CaptureTrail", folder);
    }
    // lastTrailFolder starts empty, so the first call comes through here too; with no entries yet
    // it only notes the folder.
    if (Nimb::toLower(folder) != Nimb::toLower(trail.lastTrailFolder)) {
        for (TrailEntry& entry : trail.trailEntries) {
            relocateTrailFile(entry.path, folder);
            relocateTrailFile(entry.annotatedPath, folder);
        }
        trail.lastTrailFolder = folder;
    }
    return folder;
}

void loadCaptureTrail() {
    CaptureTrailState& trail = captureTrail();
    Setting* setting = Setting::instance;
    // Without a settings object the flag stays unset, so a later call can still load the index.
    if (trail.indexLoaded || !setting) return;
    trail.indexLoaded = true;
    const std::wstring text = setting->getLocalJson(L"captureTrail");
    if (text.empty()) return;
    // Must come before the entries are read: it brings older files into the folder, where
    // pickTrailFile then looks for them.
    const std::wstring folder = captureTrailDir();
    try {
        for (const JsonValue& value : JsonObject::Parse(text).GetNamedArray(L"items")) {
            const JsonObject item = value.GetObject();
            const std::wstring file = item.GetNamedString(L"file", L"");
            if (file.empty()) continue;
            TrailEntry entry;
            entry.path = pickTrailFile(item.GetNamedString(L"path", L""), folder, file);
            // An entry without its screen image is dropped. A missing annotated image only leaves
            // annotatedPath empty.
            if (entry.path.empty()) continue;
            const std::wstring annotated = item.GetNamedString(L"annotated", L"");
            if (!annotated.empty())
                entry.annotatedPath = pickTrailFile(item.GetNamedString(L"annotatedPath", L""), folder, annotated);
            entry.left = static_cast<float>(item.GetNamedNumber(L"left", 0));
            entry.top = static_cast<float>(item.GetNamedNumber(L"top", 0));
            entry.right = static_cast<float>(item.GetNamedNumber(L"right", 0));
            entry.bottom = static_cast<float>(item.GetNamedNumber(L"bottom", 0));
            entry.width = truncatedInt(item.GetNamedNumber(L"width", 0));
            entry.height = truncatedInt(item.GetNamedNumber(L"height", 0));
            trail.trailEntries.push_back(std::move(entry));
        }
    } catch (...) {
        // One malformed item throws, and the whole list is emptied rather than kept in part.
        trail.trailEntries.clear();
    }
}

// Writes both the bare name and the full path, since pickTrailFile falls back to the name when the
// path no longer holds. Pixels and shapes are not stored, so a loaded entry has only its files.
void saveCaptureTrailIndex() {
    if (!Setting::instance) return;
    JsonArray items;
    for (const TrailEntry& entry : captureTrail().trailEntries) {
        JsonObject item;
        item.Insert(L"file", JsonValue::CreateStringValue(fileNameOf(entry.path)));
        item.Insert(L"path", JsonValue::CreateStringValue(entry.path));
        item.Insert(L"annotated", JsonValue::CreateStringValue(entry.annotatedPath.empty() ? L"" : fileNameOf(entry.annotatedPath)));
        item.Insert(L"annotatedPath", JsonValue::CreateStringValue(entry.annotatedPath));
        item.Insert(L"left", JsonValue::CreateNumberValue(entry.left));
        item.Insert(L"top", JsonValue::CreateNumberValue(entry.top));
        item.Insert(L"right", JsonValue::CreateNumberValue(entry.right));
        item.Insert(L"bottom", JsonValue::CreateNumberValue(entry.bottom));
        item.Insert(L"width", JsonValue::CreateNumberValue(entry.width));
        item.Insert(L"height", JsonValue::CreateNumberValue(entry.height));
        items.Append(item);
    }
    JsonObject index;
    index.Insert(L"items", items);
    Setting::instance->setLocalJson(L"captureTrail", index.Stringify());
}

void trimCaptureTrail() {
    CaptureTrailState& trail = captureTrail();
    // A negative depth never enters the loop, and 0 empties the list. With a depth of 5 and 7
    // entries the two oldest go.
    while (trail.trailDepth >= 0 && trail.trailEntries.size() > static_cast<size_t>(trail.trailDepth)) {
        deleteTrailFile(trail.trailEntries.front().path);
        deleteTrailFile(trail.trailEntries.front().annotatedPath);
        trail.trailEntries.pop_front();
        // Indexes shift down by one when the front goes, so the position follows its entry: 2
        // becomes 1. If the shown entry itself is dropped, 0 becomes -1, which stands for the live
        // capture.
        if (trail.trailPosition >= 0) --trail.trailPosition;
    }
}

// Only the stored entries go; the live entry is left as it is. The position returns to -1 because
// no index is valid in an empty list.
void clearCaptureTrail() {
    CaptureTrailState& trail = captureTrail();
    const bool hadEntries = !trail.trailEntries.empty();
    for (const TrailEntry& entry : trail.trailEntries) {
        deleteTrailFile(entry.path);
        deleteTrailFile(entry.annotatedPath);
    }
    trail.trailEntries.clear();
    trail.trailPosition = -1;
    // With the trail off and no index yet, local.json is left alone.
    if (hadEntries || (Setting::instance && !Setting::instance->getLocalJson(L"captureTrail").empty()))
        saveCaptureTrailIndex();
}
