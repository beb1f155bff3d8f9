// The cache folder: where it is, its sub-folders, moving it to a folder the user picks, and the start-up
// migration of older layouts. Stored paths into moved files are rewritten in local.json, the clipboard store
// and the plug-in's data files.
#include "Core/CacheDir.h"

#include <windows.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <type_traits>

#include "Core/ComponentSources.h"
#include "Core/HistoryStore.h"
#include "Core/Setting.h"
#include "Core/TextFile.h"
#include "Nimb/Files.h"
#include "Nimb/Util.h"

namespace {

// The names that a cache move copies and removes: the two current top folders, then the older flat layout.
const wchar_t* const kMovedFolderNames[] = {L"Images", L"Misc", L"Thumb", L"Clipboard", L"PinHistory", L"DornQuick",
                                            L"IconCache"};


// A file that cannot be opened and an empty one both give an empty string; rewritePathPrefixes
// leaves either alone.
std::string readAllBytes(const std::wstring& path) {
    std::string out;
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f) return out;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    fclose(f);
    return out;
}

// Truncates the file and writes the bytes in place.
void overwriteBytes(const std::wstring& path, const std::string& bytes) {
    FILE* f = _wfopen(path.c_str(), L"wb");
    if (!f) return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

bool equalsIgnoreCase(const std::wstring& a, const std::wstring& b) { return Nimb::toLower(a) == Nimb::toLower(b); }

// Creates a folder with its parents; true when it is a folder afterwards.
bool makeFolderChain(const std::wstring& path) {
    if (path.empty()) return false;
    std::error_code ec;
    // The error code only keeps the call from throwing. The result comes from the check below, so
    // a folder that was already there counts as success.
    std::filesystem::create_directories(std::filesystem::path(path), ec);
    return folderExists(path);
}

std::wstring joinPath(const std::wstring& folder, const std::wstring& name) {
    if (folder.empty()) return name;
    wchar_t last = folder.back();
    return last == L'\\' || last == L'/' ? folder + name : folder + L"\\" + name;
}

// Calls visit for every entry of a folder (without "." and ".."); false when the folder cannot be listed.
template <class Visit>
bool forEachEntry(const std::wstring& folder, Visit visit) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW(joinPath(folder, L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    do {
        std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        // A visitor that returns false ends the walk and makes the whole call false, the same
        // result as a folder that cannot be listed. Visitors that merely skip an entry must return
        // true.
        if (!visit(name, data.dwFileAttributes)) {
            ok = false;
            break;
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return ok;
}

// Junctions and symbolic links are left out, so a recursive walk neither leaves the tree nor runs
// in circles through a link.
bool isPlainFolder(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}
bool isRegularFile(DWORD attributes) {
    return !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE));
}

// Exact match, letter case included. The search resumes behind the inserted text, so replacing a
// by aa ends instead of finding its own output.
template <class Text>
void replaceAllIn(Text& text, const Text& oldPart, const Text& newPart, bool& changed) {
    if (oldPart.empty() || oldPart == newPart) return;
    size_t pos = 0;
    while ((pos = text.find(oldPart, pos)) != Text::npos) {
        text.replace(pos, oldPart.size(), newPart);
        pos += newPart.size();
        changed = true;
    }
}

// The form a path has inside JSON text: C:\a becomes C:\\a.
template <class Text>
Text doubledBackslashes(const Text& text) {
    Text out;
    for (auto c : text) {
        out += c;
        if (c == '\\') out += c;
    }
    return out;
}

// Where a stored path can end after a folder: the end of the text, a separator, a quote or a character that
// no file name holds. "...\Cache2" does not continue "...\Cache".
template <class Char>
bool endsPathComponent(Char c) {
    // A signed char is negative for bytes from 0x80 up, and these would all pass as control
    // characters. Unsigned, the bytes of a non-ASCII letter do not end a component.
    const auto u = static_cast<std::make_unsigned_t<Char>>(c);
    return u < 0x20 || c == '\\' || c == '/' || c == '"' || c == '<' || c == '>' || c == ':' || c == '|' ||
           c == '?' || c == '*';
}

// Letters folded as Windows compares paths: every character of wide text, ASCII letters of bytes.
std::wstring foldCase(std::wstring text) { return Nimb::foldCase(std::move(text)); }
// Bytes beyond ASCII stay as they are, which keeps multi-byte characters whole.
std::string foldCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// Replaces the folder oldPrefix where it stands as whole path components, in any letter case.
template <class Text>
void replacePathPrefix(Text& text, const Text& oldPrefix, const Text& newPrefix, bool& changed) {
    if (oldPrefix.empty()) return;
    // Matches are looked up in the folded copy and replaced in both texts. This relies on folding
    // keeping the length, so that one index fits both.
    Text folded = foldCase(text);
    const Text key = foldCase(oldPrefix), newFolded = foldCase(newPrefix);
    size_t pos = 0;
    while ((pos = folded.find(key, pos)) != Text::npos) {
        const size_t end = pos + key.size();
        // With C:\Cache as the old folder, C:\Cache\a.png and a text ending in C:\Cache match,
        // while C:\Cache2 is passed over by one character and the search goes on.
        if (end < text.size() && !endsPathComponent(text[end])) {
            ++pos;
            continue;
        }
        // A place that already reads exactly like the new folder does not set changed, so callers
        // do not rewrite a file for nothing. A difference in letter case alone does count.
        if (text.compare(pos, key.size(), newPrefix) != 0) {
            text.replace(pos, key.size(), newPrefix);
            folded.replace(pos, key.size(), newFolded);
            changed = true;
        }
        // Goes on behind the new folder, so one that contains the old is not matched again:
        // D:\Cache replaced by D:\Cache\New would otherwise never end.
        pos += newPrefix.size();
    }
}

// Both forms of every pair: with doubled backslashes (inside JSON text) first, then plain.
template <class Text>
void replacePrefixPairs(Text& text, const std::vector<std::pair<Text, Text>>& pairs, bool& changed) {
    // Each pair works on the result of those before it, so a later pair can also match what an
    // earlier one wrote.
    for (const auto& [oldPrefix, newPrefix] : pairs) {
        if (oldPrefix.empty()) continue;
        replacePathPrefix(text, doubledBackslashes(oldPrefix), doubledBackslashes(newPrefix), changed);
        replacePathPrefix(text, oldPrefix, newPrefix, changed);
    }
}

void replacePrefixesInText(std::wstring& text, const PrefixPairs& pairs, bool& changed) {
    replacePrefixPairs(text, pairs, changed);
}

// Strict UTF-8 to UTF-16; false for bytes that are not UTF-8.
bool decodeUtf8(const std::string& bytes, std::wstring& text) {
    text.clear();
    // MultiByteToWideChar fails for a length of 0, so empty input is answered here as valid. It
    // also takes lengths as int, hence the size check below.
    if (bytes.empty()) return true;
    if (bytes.size() > size_t(INT_MAX)) return false;
    // The first call validates and counts, the second converts into a buffer of exactly that
    // length.
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), int(bytes.size()), nullptr, 0);
    if (n <= 0) return false;
    text.resize(size_t(n));
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), int(bytes.size()), text.data(), n) == n;
}

// Declared ahead because objects and values call each other to walk a document of any depth.
bool rewriteJsonValue(Rt::JsonValue& value, const PrefixPairs& pairs, bool& changed);

bool rewriteJsonObject(Rt::JsonObject& object, const PrefixPairs& pairs) {
    bool changed = false;
    // Walks a copy of the members, because Remove and Insert change the object while the loop
    // runs.
    std::vector<Rt::JsonObject::Member> members(object.begin(), object.end());
    for (auto& [key, value] : members) {
        bool valueChanged = false;
        rewriteJsonValue(value, pairs, valueChanged);
        std::wstring newKey = key;
        bool keyChanged = false;
        replacePrefixesInText(newKey, pairs, keyChanged);
        // Keys can be paths too. A changed key means removing the old member and inserting its
        // value, already rewritten, under the new name.
        if (keyChanged) {
            object.Remove(key);
            object.Insert(newKey, value);
        } else if (valueChanged) {
            object.Insert(key, value);
        }
        changed = changed || keyChanged || valueChanged;
    }
    return changed;
}

// A string is replaced by a new value, which the caller has to store back; objects and arrays are
// changed in place. Other kinds hold no paths and stay as they are.
bool rewriteJsonValue(Rt::JsonValue& value, const PrefixPairs& pairs, bool& changed) {
    switch (value.ValueType()) {
    case Rt::JsonValueType::String: {
        std::wstring text = value.GetString();
        bool textChanged = false;
        replacePrefixesInText(text, pairs, textChanged);
        if (textChanged) value = Rt::JsonValue::CreateStringValue(text);
        changed = changed || textChanged;
        break;
    }
    case Rt::JsonValueType::Object: {
        Rt::JsonObject object = value.GetObject();  // shared: changed in place
        if (rewriteJsonObject(object, pairs)) changed = true;
        break;
    }
    case Rt::JsonValueType::Array: {
        Rt::JsonArray array = value.GetArray();
        for (size_t i = 0; i < array.Size(); ++i) {
            Rt::JsonValue element = array.GetAt(i);
            bool elementChanged = false;
            rewriteJsonValue(element, pairs, elementChanged);
            // element is a local copy of the handle, so a replaced string reaches the array only
            // through SetAt.
            if (elementChanged) {
                array.SetAt(i, element);
                changed = true;
            }
        }
        break;
    }
    default: break;
    }
    // Also true when changed was already set on entry, so a caller that wants the answer for one
    // value passes a fresh flag.
    return changed;
}

// Remaps "filePath" (a string) and every string of "files" in each object of an array; true when any changed.
bool remapItemPaths(Rt::JsonArray items, const PathRemap& remap, const wchar_t* pathKey, const wchar_t* listKey) {
    bool any = false;
    for (size_t i = 0; i < items.Size(); ++i) {
        Rt::JsonValue element = items.GetAt(i);
        if (element.ValueType() != Rt::JsonValueType::Object) continue;
        Rt::JsonObject item = element.GetObject();
        const Rt::JsonValue* path = item.find(pathKey);
        if (path && path->ValueType() == Rt::JsonValueType::String) {
            bool changed = false;
            std::wstring text = path->GetString();
            // Looks up the whole path, not a folder prefix: only files that were really moved get
            // a new path.
            remapStoredPath(remap, changed, text);
            if (changed) {
                item.Insert(pathKey, Rt::JsonValue::CreateStringValue(text));
                any = true;
            }
        }
        // A null listKey skips this step; the history section passes null since just its single
        // path is remapped.
        const Rt::JsonValue* list = listKey ? item.find(listKey) : nullptr;
        if (list && list->ValueType() == Rt::JsonValueType::Array) {
            Rt::JsonArray files = list->GetArray();
            for (size_t k = 0; k < files.Size(); ++k) {
                Rt::JsonValue file = files.GetAt(k);
                if (file.ValueType() != Rt::JsonValueType::String) continue;
                bool changed = false;
                std::wstring text = file.GetString();
                remapStoredPath(remap, changed, text);
                if (changed) {
                    files.SetAt(k, Rt::JsonValue::CreateStringValue(text));
                    any = true;
                }
            }
        }
    }
    return any;
}

// Without a plug-in folder the list is empty and the callers' loops do nothing. Whether the files
// exist is checked by rewritePathPrefixes.
std::vector<std::wstring> dornDataFiles() {
    std::wstring dir = pluginDir();
    if (dir.empty()) return {};
    std::wstring data = joinPath(dir, L"dorn\\data");
    return {joinPath(data, L"dorn.json"), joinPath(data, L"dorn_items.json")};
}

}  // namespace

std::wstring normalizePathLexically(const std::wstring& path) {
    std::wstring p = path;
    for (auto& c : p)
        if (c == L'/') c = L'\\';
    std::wstring root;
    size_t pos = 0;
    if (p.size() >= 2 && p[0] == L'\\' && p[1] == L'\\') {  // \\server\share
        size_t server = p.find_first_not_of(L'\\', 2);
        size_t shareStart = server == std::wstring::npos ? std::wstring::npos : p.find(L'\\', server);
        size_t shareEnd = shareStart == std::wstring::npos ? std::wstring::npos : p.find(L'\\', shareStart + 1);
        root = L"\\\\" + p.substr(server == std::wstring::npos ? p.size() : server,
                                  shareEnd == std::wstring::npos ? std::wstring::npos : shareEnd - server);
        pos = shareEnd == std::wstring::npos ? p.size() : shareEnd;
        root += L'\\';
    } else if (p.size() >= 2 && p[1] == L':') {
        // C:a without a backslash is relative to the drive's current folder. Its root stays C: and
        // so does not count as rooted below.
        root = p.substr(0, 2);
        pos = 2;
        if (pos < p.size() && p[pos] == L'\\') {
            root += L'\\';
            ++pos;
        }
    } else if (!p.empty() && p[0] == L'\\') {
        root = L"\\";
        pos = 1;
    }
    bool rooted = !root.empty() && root.back() == L'\\';
    std::vector<std::wstring> parts;
    for (const auto& piece : Nimb::splitString(p.substr(pos), L'\\')) {
        if (piece.empty() || piece == L".") continue;
        if (piece == L"..") {
            // At a root there is nothing to climb to, so ".." is dropped: C:\..\a gives C:\a.
            // Without a root it is kept: a\..\..\b gives ..\b.
            if (!parts.empty() && parts.back() != L"..") parts.pop_back();
            else if (!rooted) parts.push_back(piece);
            continue;
        }
        parts.push_back(piece);
    }
    std::wstring out = root;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += L'\\';
        out += parts[i];
    }
    // The length check spares C:\, which without its backslash would mean the drive's current
    // folder.
    if (out.size() > 3 && out.back() == L'\\' && parts.empty()) out.pop_back();  // a UNC root without parts
    return out;
}

// A drive with a separator or two leading separators. C:a and \a do not count, as both still
// depend on the current drive or folder.
bool isAbsolutePath(const std::wstring& path) {
    if (path.size() >= 3 && iswalpha(path[0]) && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/'))
        return true;
    return path.size() >= 2 && (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/');
}

// Stops at the first failure and leaves in the target what was copied so far. The list receives
// source paths, the form removeCopiedTree looks for.
bool copyTree(const std::wstring& source, const std::wstring& target, std::vector<std::wstring>* copied) {
    if (!makeFolderChain(target)) return false;
    return forEachEntry(source, [&](const std::wstring& name, DWORD attributes) {
        std::wstring from = joinPath(source, name), to = joinPath(target, name);
        if (isPlainFolder(attributes)) return copyTree(from, to, copied);
        if (!isRegularFile(attributes)) return true;  // links and devices are not copied
        // FALSE overwrites a file already in the target, so a move that failed half-way can be
        // tried again. The source is listed only after its copy succeeded.
        if (!CopyFileW(from.c_str(), to.c_str(), FALSE)) return false;
        if (copied) copied->push_back(from);
        return true;
    });
}

// Deletes just the listed files. One that was added to the old folder after the copy is not in the
// list, so it stays and keeps its folder.
void removeCopiedTree(const std::wstring& folder, const std::vector<std::wstring>& copied) {
    std::set<std::wstring> taken;
    for (const auto& path : copied) taken.insert(Nimb::toLower(path));
    std::function<void(const std::wstring&)> sweep = [&](const std::wstring& dir) {
        forEachEntry(dir, [&](const std::wstring& name, DWORD attributes) {
            std::wstring path = joinPath(dir, name);
            // Subfolders are swept before their parent is tried, since RemoveDirectoryW takes only
            // an empty folder.
            if (isPlainFolder(attributes)) sweep(path);
            else if (isRegularFile(attributes) && taken.count(Nimb::toLower(path))) {
                // DeleteFileW refuses a read-only file, so the attribute is cleared first.
                if (attributes & FILE_ATTRIBUTE_READONLY)
                    SetFileAttributesW(path.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
                DeleteFileW(path.c_str());
            }
            return true;
        });
        RemoveDirectoryW(dir.c_str());  // only when nothing is left in it
    };
    sweep(folder);
}

// Moves only the files directly in the folder. Subfolders and links stay, and then the
// RemoveDirectoryW at the end leaves the old folder in place.
void moveFolderFiles(PathRemap& remap, const std::wstring& oldFolder, const std::wstring& newFolder) {
    if (!folderExists(oldFolder)) return;
    makeFolderChain(newFolder);
    forEachEntry(oldFolder, [&](const std::wstring& name, DWORD attributes) {
        if (!isRegularFile(attributes)) return true;
        std::wstring from = joinPath(oldFolder, name), to = joinPath(newFolder, name);
        // When the new folder already has a file of that name, that one is kept, the old one is
        // deleted, and stored paths are led to the one kept.
        if (!pathExists(to)) {
            // Without the copy flag a move to another volume fails; copying and then deleting
            // covers that case. If the copy fails too, the visitor returns before remap is filled,
            // so the stored path keeps leading to the old place.
            if (!MoveFileExW(from.c_str(), to.c_str(), 0)) {
                if (!CopyFileW(from.c_str(), to.c_str(), TRUE)) return true;  // stays where it is
                DeleteFileW(from.c_str());
            }
        } else {
            DeleteFileW(from.c_str());
        }
        // Keyed in lower case because remapStoredPath looks up in lower case; the new path keeps
        // its spelling.
        remap[Nimb::toLower(from)] = to;
        return true;
    });
    RemoveDirectoryW(oldFolder.c_str());
}

// changed is only ever set, never cleared, so one flag can gather several calls. A path that is
// not in the map stays untouched.
void remapStoredPath(const PathRemap& remap, bool& changed, std::wstring& path) {
    if (path.empty()) return;
    auto it = remap.find(Nimb::toLower(path));
    if (it == remap.end()) return;
    path = it->second;
    changed = true;
}

void replaceAllBytes(std::string& text, const std::string& oldBytes, const std::string& newBytes, bool& changed) {
    replaceAllIn(text, oldBytes, newBytes, changed);
}

void keepCacheMoveBackup(const std::wstring& file) {
    std::wstring backup = file + L".cache-move.bak";
    // An existing backup is kept, so after several moves it still holds the file as it was before
    // the first rewrite.
    if (!pathExists(backup)) CopyFileW(file.c_str(), backup.c_str(), TRUE);
}

// Tries UTF-16LE by its byte order mark, then strict UTF-8, then plain bytes, and writes back in
// the form it found. Without a match the file is not touched and gets no backup.
void rewritePathPrefixes(const std::wstring& file, const PrefixPairs& pairs) {
    if (!pathExists(file)) return;
    std::string bytes = readAllBytes(file);
    if (bytes.empty()) return;
    bool changed = false;
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) {
        // UTF-16LE text: the paths are matched in the decoded text, not in its bytes.
        std::wstring text = Nimb::decodeText(bytes.data(), bytes.size());
        replacePrefixesInText(text, pairs, changed);
        if (!changed) return;
        bytes.assign("\xFF\xFE", 2);
        // wchar_t has two bytes on Windows and is little-endian, so the text can be appended as it
        // lies in memory.
        bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    } else if (std::wstring text; decodeUtf8(bytes, text)) {
        // UTF-8 text: matched in its characters, so letters beyond ASCII match in any case too.
        replacePrefixesInText(text, pairs, changed);
        if (!changed) return;
        bytes = wideToUtf8(text);
    } else {
        // Not UTF-8: bytes, with ASCII letters in any case.
        std::vector<std::pair<std::string, std::string>> bytePairs;
        // The folders are searched as UTF-8, so one with letters beyond ASCII matches only where
        // the file holds those very bytes.
        for (const auto& [oldPrefix, newPrefix] : pairs) bytePairs.emplace_back(wideToUtf8(oldPrefix), wideToUtf8(newPrefix));
        replacePrefixPairs(bytes, bytePairs, changed);
        if (!changed) return;
    }
    // The backup has to come first, since overwriteBytes truncates the file before it writes.
    keepCacheMoveBackup(file);
    overwriteBytes(file, bytes);
}

bool rewriteJsonPathPrefixes(Rt::JsonObject& doc, const PrefixPairs& pairs) { return rewriteJsonObject(doc, pairs); }

// ---- Setting: the folders

std::wstring Setting::cacheDir() {
    // Makes the folder again if it was deleted while the program runs. The path is returned even
    // when that fails, so a caller cannot take it as proof that the folder exists.
    std::wstring dir = cacheDirPath;
    if (!dir.empty() && !folderExists(dir)) makeFolderChain(dir);
    return dir;
}

// Goes through cacheDir(), so a missing cache folder is made before its subfolder.
static std::wstring cacheSubFolder(Setting& setting, const wchar_t* relative) {
    std::wstring dir = joinPath(setting.cacheDir(), relative);
    if (!folderExists(dir)) makeFolderChain(dir);
    return dir;
}

std::wstring Setting::thumbDir() { return cacheSubFolder(*this, L"Images\\Thumb"); }
std::wstring Setting::clipboardImageDir() { return cacheSubFolder(*this, L"Images\\Clipboard"); }
std::wstring Setting::pinHistoryDir() { return cacheSubFolder(*this, L"Images\\PinHistory"); }
std::wstring Setting::dornQuickDir() { return cacheSubFolder(*this, L"Misc\\DornQuick"); }
std::wstring Setting::iconCacheDir() { return cacheSubFolder(*this, L"Misc\\IconCache"); }

// Needs dataDirPath to be set, since a relative setting is taken from the data folder. Nothing is
// created here; cacheDir() does that on first use.
void Setting::initCacheDir() {
    std::wstring configured = getFeatureString(L"cacheDir", L"");
    if (configured.empty()) {
        cacheDirPath = defaultCacheDir();
        return;
    }
    if (!isAbsolutePath(configured)) configured = joinPath(dataDirPath, configured);
    cacheDirPath = normalizePathLexically(configured);
}

// The order protects the files: copy, rewrite stored paths, store the setting, and only then
// delete the old ones. Each return of false comes before the setting changes, so the old folder
// stays in use with its files still there.
bool Setting::setCacheDir(const std::wstring& text) {
    std::wstring trimmed = Nimb::trim(text, Nimb::kSpaceTabNewline);
    std::wstring target, stored;
    // stored stays empty for the default folder, and initCacheDir reads an empty setting as the
    // default.
    if (trimmed.empty() || equalsIgnoreCase(trimmed, defaultCacheDir())) {
        target = defaultCacheDir();
    } else {
        target = normalizePathLexically(isAbsolutePath(trimmed) ? trimmed : joinPath(dataDirPath, trimmed));
        std::wstring last = fileNameOf(target), before = fileNameOf(folderOf(target));
        // Completes the picked folder so that the cache gets one of its own: D:\X becomes
        // D:\X\Korvane\Cache, D:\X\Korvane becomes D:\X\Korvane\Cache, and a path already ending
        // in Korvane\Cache is taken as it is.
        bool complete = equalsIgnoreCase(last, L"Cache") && equalsIgnoreCase(before, L"Korvane");
        if (!complete) target = joinPath(target, equalsIgnoreCase(last, L"Korvane") ? L"Cache" : L"Korvane\\Cache");
        stored = target;
    }
    const std::wstring current = cacheDirPath;
    if (equalsIgnoreCase(target, current)) return true;
    // The added backslash makes the test one of whole components: D:\Cache2 does not lie inside
    // D:\Cache.
    std::wstring currentPrefix = Nimb::toLower(current) + L"\\";
    if (target.size() > currentPrefix.size() && Nimb::toLower(target).compare(0, currentPrefix.size(), currentPrefix) == 0)
        return false;  // the new folder may not lie inside the old one
    if (!makeFolderChain(target)) return false;

    std::vector<std::pair<std::wstring, std::vector<std::wstring>>> moved;
    for (const wchar_t* name : kMovedFolderNames) {
        std::wstring from = joinPath(current, name);
        if (!folderExists(from)) continue;
        std::vector<std::wstring> copied;
        // A failure here leaves copies in the new folder, but nothing was deleted or rewritten
        // yet.
        if (!copyTree(from, joinPath(target, name), &copied)) return false;
        moved.emplace_back(from, std::move(copied));
    }

    // Stored paths follow the files. local.json is rewritten through its document (it is UTF-16 text).
    PrefixPairs pairs{{current, target}};
    {
        // Held from loading to saving, so that no other change to local.json made under this lock
        // is lost in between. The block releases it before the plug-in's files are rewritten.
        std::lock_guard lock(localStateMutex);
        Rt::JsonObject doc = loadLocal();
        if (rewriteJsonPathPrefixes(doc, pairs)) {
            keepCacheMoveBackup(localPath());
            if (!saveLocal(doc)) return false;  // old files stay while paths still lead to them
        }
    }
    for (const auto& file : dornDataFiles()) rewritePathPrefixes(file, pairs);

    // Until this is stored, the next start still uses the old folder, and its files are all there;
    // rewritten paths lead to the copies.
    setFeatureString(L"cacheDir", stored);
    cacheDirPath = target;

    // Only what was copied is removed; a folder that keeps anything else stays.
    for (const auto& [folder, copied] : moved) removeCopiedTree(folder, copied);
    // RemoveDirectoryW fails on a folder that is not empty, so other files in the old folder keep
    // it. The parent is tried only when it is named Korvane, never a folder such as D:\X above it.
    if (folderExists(current)) RemoveDirectoryW(current.c_str());
    std::wstring parent = folderOf(current);
    if (equalsIgnoreCase(fileNameOf(parent), L"Korvane")) RemoveDirectoryW(parent.c_str());
    return true;
}

void Setting::relocateCache() {
    // These calls also create the five current folders, and they need cacheDirPath, so
    // initCacheDir must have run before.
    const std::wstring thumb = thumbDir(), clipboard = clipboardImageDir(), pins = pinHistoryDir(),
                       dorn = dornQuickDir(), icons = iconCacheDir();
    const std::wstring data = dataDirPath, cache = cacheDirPath;
    // (older folder, current folder): the data folder's five, then the cache folder's flat five.
    const PrefixPairs moves = {
        {joinPath(data, L"ThumbCache"), thumb}, {joinPath(data, L"Clipboard"), clipboard},
        {joinPath(data, L"PinHistory"), pins},  {joinPath(data, L"DornQuick"), dorn},
        {joinPath(data, L"IconCache"), icons},  {joinPath(cache, L"Thumb"), thumb},
        {joinPath(cache, L"Clipboard"), clipboard}, {joinPath(cache, L"PinHistory"), pins},
        {joinPath(cache, L"DornQuick"), dorn},  {joinPath(cache, L"IconCache"), icons},
    };
    // Once nothing old is left, each later start ends here, before the lock is taken and
    // local.json is read.
    bool anyOld = false;
    for (const auto& move : moves) anyOld = anyOld || folderExists(move.first);
    if (!anyOld) return;

    std::lock_guard lock(localStateMutex);
    std::wstring local = localPath();
    WIN32_FILE_ATTRIBUTE_DATA info;
    // A missing or empty local.json has no paths to lose, so it skips both the readability check
    // and the backup.
    bool localHasContent = GetFileAttributesExW(local.c_str(), GetFileExInfoStandard, &info) &&
                           (info.nFileSizeLow != 0 || info.nFileSizeHigh != 0);
    if (localHasContent) {  // a state file that cannot be read or parsed: nothing is moved away from it
        std::wstring text;
        Rt::JsonObject parsed;
        // Blank text passes as well, since it holds no paths either.
        if (!readTextFile(local, text) || (!isBlankText(text) && !Rt::JsonObject::TryParse(text, parsed))) return;
    }
    Rt::JsonObject doc = loadLocal();

    PathRemap remap;
    for (const auto& [oldFolder, newFolder] : moves) moveFolderFiles(remap, oldFolder, newFolder);
    // The old folders held no file that could be moved, so no stored path changes.
    if (remap.empty()) return;
    if (localHasContent) keepCacheMoveBackup(local);

    bool docChanged = false;
    // An encrypted clipboard store rewrites its own items; the others lie in local.json's "clipboard" section.
    auto remapItems = [&remap](Rt::JsonArray items) { return remapItemPaths(items, remap, L"filePath", L"files"); };
    // True from editEncryptedItems means the store has dealt with its items. Without a store, or
    // on false, the plain section in the document is remapped instead.
    if (!clipboardStore || !clipboardStore->editEncryptedItems(remapItems)) {
        const Rt::JsonValue* clip = doc.find(L"clipboard");
        if (clip && clip->ValueType() == Rt::JsonValueType::Object) {
            const Rt::JsonValue* items = clip->GetObject().find(L"items");
            // remapItems stands to the left of the "or" so that it always runs; the other way
            // round, a docChanged already true would skip it.
            if (items && items->ValueType() == Rt::JsonValueType::Array)
                docChanged = remapItems(items->GetArray()) || docChanged;
        }
    }
    // The items keep their file under "filePath", the tags under "path"; neither has a list of
    // files.
    if (const Rt::JsonValue* history = doc.find(L"history");
        history && history->ValueType() == Rt::JsonValueType::Object) {
        Rt::JsonObject section = history->GetObject();
        const Rt::JsonValue* items = section.find(L"items");
        if (items && items->ValueType() == Rt::JsonValueType::Array)
            docChanged = remapItemPaths(items->GetArray(), remap, L"filePath", nullptr) || docChanged;
        const Rt::JsonValue* tags = section.find(L"tags");
        if (tags && tags->ValueType() == Rt::JsonValueType::Array)
            docChanged = remapItemPaths(tags->GetArray(), remap, L"path", nullptr) || docChanged;
    }
    // The sections share their data with doc, so the remapped paths are already in it and one save
    // is enough.
    if (docChanged) saveLocal(doc);

    // The plug-in's files: Clipboard, Thumb, PinHistory, DornQuick, IconCache of the data folder, then of the cache.
    const int order[] = {1, 0, 2, 3, 4};
    PrefixPairs pairs;
    // base picks the data folder's five (0) or the cache's (5). For base 5 and i 1 this is
    // moves[6], the cache folder's Clipboard.
    for (int base : {0, 5})
        for (int i : order) pairs.push_back(moves[size_t(base + i)]);
    for (const auto& file : dornDataFiles()) rewritePathPrefixes(file, pairs);
}
