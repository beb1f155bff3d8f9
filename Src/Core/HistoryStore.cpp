// The history store: captures, recordings and pins in local.json "history" with their thumbnails, favourites
// and tags, merged with the files of the screenshot and recordings folders, and the retention setting.
#include "Core/HistoryStore.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <optional>
#include <set>

#include "Core/CacheDir.h"
#include "Core/FeatureLaunch.h"
#include "Core/FileNames.h"
#include "Core/ImageFile.h"
#include "Core/TextFile.h"
#include "Nimb/Files.h"
#include "Nimb/Util.h"

using Rt::JsonArray;
using Rt::JsonObject;
using Rt::JsonValue;
using Rt::JsonValueType;

// Lower case and without the dot, because hasExtensionIn lowers the path's extension before it
// compares.
const std::vector<std::wstring> kHistoryImageExtensions = {L"png", L"jpg", L"jpeg", L"webp", L"bmp", L"avif", L"jxl"};
// gif and apng stand here and not among the images, so such files are listed with the source
// "record".
const std::vector<std::wstring> kHistoryVideoExtensions = {L"mp4", L"gif", L"apng"};

// Milliseconds since 1970 in UTC. FILETIME counts steps of 100 nanoseconds from 1601, so the
// distance between the two epochs is taken off, and 10000 steps make one millisecond. fileTimeMs
// uses the same scale, which lets file times and createdAt be compared with each other.
int64_t currentTimeMs() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    int64_t t = int64_t((uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    return (t - 116444736000000000LL) / 10000;
}

namespace {

bool startsWith(const std::wstring& text, const std::wstring& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Empty for an id that cannot be a file name, so a caller with an id from elsewhere has to test
// the result. Loose files in listHistoryItems use their full path as id and therefore get no
// thumbnail path.
std::wstring thumbPathOf(Setting& setting, const std::wstring& id) {
    return isSafeThumbId(id) ? setting.thumbDir() + L"\\" + id + L".png" : std::wstring();
}

void removeThumbnail(Setting& setting, const std::wstring& id) {
    std::wstring path = thumbPathOf(setting, id);
    if (!path.empty()) DeleteFileW(path.c_str());
}

// Four bytes per pixel are required; a larger buffer passes too. The product is formed in 64 bits,
// since 40000 x 40000 x 4 = 6400000000 does not fit into 32.
bool hasEnoughPixels(const std::vector<uint8_t>& pixels, int width, int height) {
    return !pixels.empty() && width > 0 && height > 0 && uint64_t(pixels.size()) >= uint64_t(width) * uint64_t(height) * 4;
}

// The template of a "features" key, or its built-in default when empty.
std::wstring templateOf(Setting& setting, const wchar_t* key, std::wstring (*fallback)()) {
    std::wstring text = setting.getFeatureString(key, L"");
    return text.empty() ? fallback() : text;
}

// Regular files directly in a folder; nothing when the path is empty or not a folder.
template <class Visit>
void forEachFileIn(const std::wstring& folder, Visit visit) {
    if (folder.empty()) return;
    if (!folderExists(folder)) return;
    WIN32_FIND_DATAW data;
    // A drive root such as "D:\" already ends in a separator; other folders get one, so that base
    // plus name is a complete path.
    std::wstring base = folder.back() == L'\\' || folder.back() == L'/' ? folder : folder + L"\\";
    HANDLE find = FindFirstFileExW((base + L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) continue;
        visit(base + data.cFileName);
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

// Regular files in a folder and its sub-folders down to the depth (0: the folder's own files only).
template <class Visit>
void forEachFileBelow(const std::wstring& folder, int depth, Visit visit) {
    forEachFileIn(folder, visit);
    // The depth counts levels below the folder: with 3, files in folder\a\b\c are still visited,
    // those in folder\a\b\c\d are not.
    if (depth <= 0 || folder.empty() || !folderExists(folder)) return;
    WIN32_FIND_DATAW data;
    std::wstring base = folder.back() == L'\\' || folder.back() == L'/' ? folder : folder + L"\\";
    HANDLE find = FindFirstFileExW((base + L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return;
    // Sub-folders are collected first and walked after FindClose, so that a deep tree does not
    // keep one search handle open per level.
    std::vector<std::wstring> folders;
    do {
        const std::wstring name = data.cFileName;
        // Links lead elsewhere: only real sub-folders are walked.
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
            name != L"." && name != L"..")
            folders.push_back(base + name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    for (const auto& sub : folders) forEachFileBelow(sub, depth - 1, visit);
}

// Stored items with a file path. Listing keeps only files that exist; a rewrite of the store also keeps
// entries whose drive or share cannot be reached now, so that unplugging a drive loses nothing.
std::vector<Setting::HistoryItem> readStoredItems(Setting& setting, bool keepUnreachable) {
    std::vector<Setting::HistoryItem> items;
    // storeNewest, applyHistoryRetention and deleteHistoryItem already hold this mutex when they
    // call here, so it has to allow repeated locking by the same thread.
    std::lock_guard lock(localStateMutex);
    JsonObject history = setting.getHistorySection();
    const JsonValue* array = history.find(L"items");
    if (!array || array->ValueType() != JsonValueType::Array) return items;
    for (const JsonValue& element : array->GetArray()) {
        // Elements that are not objects, and entries without a path, are left out here and
        // therefore disappear from the store at its next rewrite.
        if (element.ValueType() != JsonValueType::Object) continue;
        Setting::HistoryItem item = historyItemFromJson(element.GetObject());
        if (item.filePath.empty()) continue;
        // A file missing from a volume that can be reached counts as deleted, and its entry is
        // dropped in both modes.
        if (fileExists(item.filePath) || (keepUnreachable && !isVolumeReachable(item.filePath)))
            items.push_back(std::move(item));
    }
    sortHistoryItemsNewestFirst(items);
    return items;
}

// Replaces only "items". The section is read again under the lock, so favourites and tags stored
// beside the items are written back as they were.
bool storeItems(Setting& setting, const JsonArray& array) {
    std::lock_guard lock(localStateMutex);
    JsonObject history = setting.getHistorySection();
    history.Insert(L"items", array);
    return setting.setHistorySection(history);
}

// Stores the item first, in place of any older item of the same file.
void storeNewest(Setting& setting, const Setting::HistoryItem& item) {
    // Held from the read to the write: an item that another thread stored in between would
    // otherwise be overwritten by the older list.
    std::lock_guard lock(localStateMutex);
    JsonArray array;
    array.Append(historyItemToJson(item));
    for (const auto& old : readStoredItems(setting, true))
        if (old.filePath != item.filePath) array.Append(historyItemToJson(old));
    storeItems(setting, array);
}

// The time alone could repeat within one millisecond; the rising counter keeps ids from the same
// counter apart, as in "h1700000000000-1" and "h1700000000000-2".
std::wstring nextId(std::atomic<int>& counter) {
    return formatWide(L"h%lld-%d", static_cast<long long>(currentTimeMs()), ++counter);
}

std::atomic<int> captureCounter{0};
std::atomic<int> recordingCounter{0};

}  // namespace

// ---- free helpers

bool isSafeThumbId(const std::wstring& id) {
    if (id.empty() || id == L"." || id == L"..") return false;
    // Without separators and colons the id remains a single name directly inside the thumbnail
    // folder, so writing or deleting a thumbnail cannot reach a file elsewhere.
    return id.find_first_of(L"\\/:*?\"<>|") == std::wstring::npos;
}

bool hasExtensionIn(const std::wstring& path, const std::vector<std::wstring>& extensions) {
    // The last dot of the whole path is taken. For "C:\a.b\file" the text after it is "b\file",
    // which matches no entry of the two extension lists.
    size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos) return false;
    std::wstring ext = Nimb::toLower(path.substr(dot + 1));
    return std::find(extensions.begin(), extensions.end(), ext) != extensions.end();
}

// The last write time, not the creation time. 0 stands for a file whose attributes cannot be read,
// which puts it last in a newest-first list.
int64_t fileTimeMs(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    int64_t t = int64_t((uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime);
    return (t - 116444736000000000LL) / 10000;
}

// The lower-case start that the file names of a template share: the text before the first token,
// without its folders. "Shots/Cap_{{YYYY}}" gives "cap_", and a template without tokens gives its
// whole last component. The result is empty when a token comes first or follows a separator
// directly, so callers must test for that before comparing.
std::wstring templateFixedPrefix(const std::wstring& templateText) {
    std::wstring head = templateText.substr(0, templateText.find(L"{{"));
    size_t cut = head.find_last_of(L"/\\");
    if (cut != std::wstring::npos) head = head.substr(cut + 1);
    return Nimb::toLower(head);
}

JsonObject historyItemToJson(const Setting::HistoryItem& item) {
    JsonObject o;
    o.Insert(L"id", JsonValue::CreateStringValue(item.id));
    o.Insert(L"filePath", JsonValue::CreateStringValue(item.filePath));
    o.Insert(L"source", JsonValue::CreateStringValue(item.source));
    o.Insert(L"width", JsonValue::CreateNumberValue(item.width));
    o.Insert(L"height", JsonValue::CreateNumberValue(item.height));
    // A missing "dur" is read back as 0 by historyItemFromJson, so leaving it out loses nothing.
    if (item.dur > 0) o.Insert(L"dur", JsonValue::CreateNumberValue(item.dur));
    // JSON numbers are doubles, which hold whole milliseconds exactly up to 2^53, far beyond
    // present times.
    o.Insert(L"createdAt", JsonValue::CreateNumberValue(double(item.createdAt)));
    return o;
}

// Tolerates a damaged store: a key that is missing or has the wrong type takes its default, and
// numbers are clamped to the range of their field before conversion. An empty filePath is left for
// the caller to reject, as readStoredItems does.
Setting::HistoryItem historyItemFromJson(const JsonObject& object) {
    auto text = [&](const wchar_t* key, const wchar_t* def) {
        const JsonValue* v = object.find(key);
        return v && v->ValueType() == JsonValueType::String ? v->GetString() : std::wstring(def);
    };
    auto number = [&](const wchar_t* key) {
        const JsonValue* v = object.find(key);
        return v && v->ValueType() == JsonValueType::Number ? v->GetNumber() : 0.0;
    };
    Setting::HistoryItem item;
    item.id = text(L"id", L"");
    item.filePath = text(L"filePath", L"");
    item.source = text(L"source", L"capture");
    item.width = clampToInt32(number(L"width"));
    item.height = clampToInt32(number(L"height"));
    item.dur = clampToInt32(number(L"dur"));
    item.createdAt = clampToInt64(number(L"createdAt"));
    return item;
}

// std::sort is not stable, so items with the same createdAt may come out in either order.
void sortHistoryItemsNewestFirst(std::vector<Setting::HistoryItem>& items) {
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.createdAt > b.createdAt; });
}

std::vector<std::wstring> readFavoriteKeys(const JsonObject& history) {
    std::vector<std::wstring> keys;
    const JsonValue* v = history.find(L"favorites");
    if (!v || v->ValueType() != JsonValueType::Array) return keys;
    for (const JsonValue& e : v->GetArray())
        if (e.ValueType() == JsonValueType::String) keys.push_back(e.GetString());
    return keys;
}

bool containsString(const std::vector<std::wstring>& list, const std::wstring& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

// The key by which a favourite is remembered. Clipboard items go by id even when they have a file;
// other items with a file go by its lower-case path, so a stored entry and a loose file at the
// same path share one key, and a new id does not lose the mark. Changing these forms would orphan
// the keys already stored.
std::wstring favoriteKeyOf(const Setting::HistoryItem& item) {
    if (item.source == L"clipboard") return L"clipboard:" + item.id;
    if (!item.filePath.empty()) return L"file:" + Nimb::toLower(item.filePath);
    return L"history:" + item.id;
}

JsonArray historyTagsArray(const JsonObject& history) {
    const JsonValue* v = history.find(L"tags");
    return v && v->ValueType() == JsonValueType::Array ? v->GetArray() : JsonArray();
}

// Averages boxes of source pixels so that the longer side becomes at most 512; smaller images keep
// their size. For 1920 x 1080 the scale is 512 / 1920 and the result 512 x 288. Invalid input
// gives an empty vector and a size of 0 x 0.
std::vector<uint8_t> shrinkForThumbnail(const uint8_t* pixels, int width, int height, int& newWidth, int& newHeight) {
    newWidth = newHeight = 0;
    if (!pixels || width <= 0 || height <= 0) return {};
    int longest = std::max(width, height);
    double scale = longest <= 512 ? 1.0 : 512.0 / longest;
    // At least 1, because a very flat image would round to nothing: 4000 x 2 gives 2 x 0.128 =
    // 0.256, rounded to 0.
    newWidth = std::max(1, int(std::lround(width * scale)));
    newHeight = std::max(1, int(std::lround(height * scale)));
    std::vector<uint8_t> out(size_t(newWidth) * size_t(newHeight) * 4);
    const int64_t w = width, h = height;
    for (int y = 0; y < newHeight; ++y) {
        // Integer bounds make neighbouring boxes meet without gaps: 1080 rows onto 288 give rows 0
        // to 2 for y = 0 and 3 to 6 for y = 1. The upper bound is at least one above the lower, so
        // count below is never zero.
        int64_t y0 = h * y / newHeight, y1 = std::max(y0 + 1, h * (y + 1) / newHeight);
        for (int x = 0; x < newWidth; ++x) {
            int64_t x0 = w * x / newWidth, x1 = std::max(x0 + 1, w * (x + 1) / newWidth);
            uint64_t sum[4] = {0, 0, 0, 0};
            for (int64_t sy = y0; sy < y1; ++sy) {
                const uint8_t* row = pixels + size_t(sy * w * 4);
                for (int64_t sx = x0; sx < x1; ++sx)
                    for (int c = 0; c < 4; ++c) sum[c] += row[sx * 4 + c];
            }
            uint64_t count = uint64_t((x1 - x0) * (y1 - y0));
            uint8_t* dst = out.data() + (size_t(y) * size_t(newWidth) + size_t(x)) * 4;
            // The four channels are averaged independently and rounded down; alpha gives no weight
            // to the colours.
            for (int c = 0; c < 4; ++c) dst[c] = uint8_t(sum[c] / count);
        }
    }
    return out;
}

// Turns "C:/a//b" into "C:\a\b". The doubled lead of a network path shrinks to one backslash as
// well, so the result serves for comparing and not for opening files.
static std::wstring collapseSeparators(const std::wstring& path) {
    std::wstring out;
    for (wchar_t c : path) {
        if (c == L'/') c = L'\\';
        if (c == L'\\' && !out.empty() && out.back() == L'\\') continue;
        out += c;
    }
    return out;
}

// True only for a file directly in the pin folder, not in a sub-folder. Both sides are collapsed
// so that differences in separators do not matter. Deleting code asks this first, so that a pin
// entry pointing elsewhere never costs the user that file.
bool isInPinHistoryDir(const std::wstring& path) {
    if (!Setting::instance || path.empty()) return false;
    std::wstring p = collapseSeparators(path);
    size_t cut = p.rfind(L'\\');
    if (cut == std::wstring::npos) return false;
    return p.substr(0, cut) == collapseSeparators(Setting::instance->pinHistoryDir());
}

bool isPathUnder(const std::wstring& path, const std::wstring& folder) {
    std::wstring f = normalizePathLexically(folder);
    // The folder itself is not under itself, and the longer path makes the index f.size() below
    // valid. The caller passes a normalised path; only the folder is normalised here.
    if (f.empty() || path.size() <= f.size()) return false;
    if (Nimb::toLower(path.substr(0, f.size())) != Nimb::toLower(f)) return false;
    // A shared start is not enough: "C:\Cache2\a.png" begins with "C:\Cache" but is not inside it.
    return path[f.size()] == L'\\' || path[f.size()] == L'/';
}

// Decides in deleteOrRecycleFile whether a file is erased at once or goes to the Recycle Bin. A
// folder added to this list therefore loses the chance of restoring its files.
bool isInsideCacheFolders(const std::wstring& path) {
    if (!Setting::instance || path.empty()) return false;
    std::wstring p = normalizePathLexically(path);
    const std::wstring& cache = Setting::instance->cacheDirPath;
    const std::wstring& data = Setting::instance->dataDirPath;
    const std::wstring folders[] = {
        cache + L"\\Images\\Clipboard", cache + L"\\Images\\Thumb", cache + L"\\Images\\PinHistory",
        cache + L"\\Misc\\DornQuick",   cache + L"\\Misc\\IconCache",
        cache + L"\\Clipboard",         cache + L"\\Thumb",          cache + L"\\DornQuick",
        cache + L"\\IconCache",         cache + L"\\CaptureTrail",
        data + L"\\Clipboard",          data + L"\\ThumbCache",      data + L"\\DornQuick",
        data + L"\\IconCache",
    };
    for (const auto& folder : folders)
        if (isPathUnder(p, folder)) return true;
    return false;
}

// Called with the path just before a file outside the cache folders is recycled; it may be left
// empty.
std::function<void(const std::wstring& path)> beforeRecycleHook;

void deleteOrRecycleFile(const std::wstring& path) {
    if (path.empty()) return;
    if (isInsideCacheFolders(path)) {
        DeleteFileW(path.c_str());
        return;
    }
    if (beforeRecycleHook) beforeRecycleHook(path);
    std::wstring from = path + L'\0';  // the list ends with two NULs
    SHFILEOPSTRUCTW op{};
    // FOF_ALLOWUNDO is what sends the file to the Recycle Bin; the other flags suppress progress,
    // questions and error messages.
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_ALLOWUNDO | FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    // When the shell refuses or aborts, the file is deleted for good instead, so it does not stay
    // behind after its entry has gone.
    if (SHFileOperationW(&op) != 0 || op.fAnyOperationsAborted) DeleteFileW(path.c_str());
}

// Tests whether the root of the path's drive or share exists, which tells a deleted file from one
// whose volume is away. readStoredItems relies on the difference to keep or drop an entry.
bool isVolumeReachable(const std::wstring& path) {
    std::wstring p = collapseSeparators(path);
    std::wstring root;
    if (path.size() >= 2 && (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/')) {
        // \\server\share\ of the original (the collapsed form lost the doubled lead)
        std::wstring unc = L"\\" + p;
        // For "\\srv\share\a.png" the separators are found at 5 and 11, which gives the root
        // "\\srv\share\". A path that ends with the share name is used whole.
        size_t server = unc.find(L'\\', 2);
        size_t share = server == std::wstring::npos ? std::wstring::npos : unc.find(L'\\', server + 1);
        root = (share == std::wstring::npos ? unc : unc.substr(0, share)) + L"\\";
    } else if (p.size() >= 2 && p[1] == L':') {
        root = p.substr(0, 2) + L"\\";
    } else {
        return true;  // a relative path has no volume of its own
    }
    return pathExists(root);
}

// ---- Setting: section access

JsonObject Setting::getHistorySection() {
    // A missing or wrongly typed section comes back as an empty object, so callers can insert into
    // the result without testing it.
    std::lock_guard lock(localStateMutex);
    JsonObject doc = loadLocal();
    const JsonValue* v = doc.find(L"history");
    return v && v->ValueType() == JsonValueType::Object ? v->GetObject() : JsonObject();
}

// Loads the whole document again and replaces only "history", which keeps its other sections. A
// caller that changes a section it has read must hold the mutex from that read on; otherwise
// changes made in between are overwritten.
bool Setting::setHistorySection(const JsonObject& history) {
    std::lock_guard lock(localStateMutex);
    JsonObject doc = loadLocal();
    doc.Insert(L"history", history);
    return saveLocal(doc);
}

std::vector<Setting::HistoryItem> Setting::loadHistoryItems() { return readStoredItems(*this, false); }

// Builds history items from the folders alone, without consulting the stored entries. Screenshots
// and recordings count only when their name fits a template, while any image in the pin folder is
// taken. The counter rises with each item, so the same file gets a different id at the next call.
std::vector<Setting::HistoryItem> Setting::historyItemsFromFolders() {
    std::vector<HistoryItem> items;
    std::set<std::wstring> seen;
    auto add = [&](const std::wstring& path, const wchar_t* source) {
        // The record folder may lie inside the screenshot folder or be the same one; the
        // lower-case path keeps such a file from being listed twice.
        if (!seen.insert(Nimb::toLower(path)).second) return;
        HistoryItem item;
        item.filePath = path;
        item.source = source;
        item.createdAt = fileTimeMs(path);
        item.id = formatWide(item.source == L"pin" ? L"p%lld-%d" : L"h%lld-%d", static_cast<long long>(item.createdAt),
                             ++captureCounter);
        // Only images are measured here; recordings are left without a size.
        if (item.source != L"record") {
            ImageSize size = readImageSize(path);
            item.width = size.width;
            item.height = size.height;
        }
        items.push_back(std::move(item));
    };
    auto addGenerated = [&](const std::wstring& path) {
        if (!isGeneratedFileName(path)) return;
        if (hasExtensionIn(path, kHistoryVideoExtensions)) add(path, L"record");
        else if (hasExtensionIn(path, kHistoryImageExtensions)) add(path, L"capture");
    };
    // Name templates may put files into sub-folders ("Korvane/{{YYYY}}/{{MM}}/..."): a few levels are walked.
    forEachFileBelow(screenshotFolder(), 3, addGenerated);
    std::wstring recordDir = getFeatureString(L"recordDir", L"");
    if (!recordDir.empty()) forEachFileBelow(recordDir, 3, addGenerated);
    forEachFileIn(pinHistoryDir(), [&](const std::wstring& path) {
        if (hasExtensionIn(path, kHistoryImageExtensions)) add(path, L"pin");
    });
    sortHistoryItemsNewestFirst(items);
    return items;
}

// ---- listing

bool Setting::isGeneratedFileName(const std::wstring& path) {
    if (path.empty()) return false;
    std::wstring name = Nimb::toLower(fileNameOf(path));
    const std::wstring prefixes[] = {
        templateFixedPrefix(templateOf(*this, L"manualSaveFormat", defaultManualSaveFormat)),
        templateFixedPrefix(templateOf(*this, L"autoSaveFormat", defaultAutoSaveFormat)),
        templateFixedPrefix(templateOf(*this, L"videoRecordFormat", defaultVideoRecordFormat)),
    };
    // An empty prefix would match every name, and retention would then treat all the user's images
    // and videos in these folders as generated. Only the name is compared, so the folder of the
    // file plays no part.
    for (const auto& prefix : prefixes)
        if (!prefix.empty() && startsWith(name, prefix)) return true;
    return false;
}

// Merges the stored items with the files lying directly in the screenshot and recordings folders.
// The result is reused for up to 1499 ms unless refresh is set or a change has marked it dirty,
// because building it reads the store and searches the folders.
std::vector<Setting::HistoryItem> Setting::listHistoryItems(bool refresh) {
    uint64_t now = GetTickCount64();
    if (!refresh && !historyListDirty && now - historyListTick <= 1499) return historyListCache;

    std::vector<HistoryItem> items = loadHistoryItems();
    std::set<std::wstring> known;
    for (const auto& item : items) known.insert(Nimb::toLower(item.filePath));
    auto addLooseFiles = [&](const std::wstring& folder) {
        forEachFileIn(folder, [&](const std::wstring& path) {
            const wchar_t* source = hasExtensionIn(path, kHistoryVideoExtensions)   ? L"record"
                                    : hasExtensionIn(path, kHistoryImageExtensions) ? L"capture"
                                                                                    : nullptr;
            // The insert tests and records in one step: a file that is already stored, or was
            // found in the other folder, is not added again.
            if (!source || !known.insert(Nimb::toLower(path)).second) return;
            HistoryItem item;
            // The path doubles as the id, by which deleteHistoryItem later recognises a loose file
            // and ensureThumbnail declines it.
            item.id = item.filePath = path;
            item.source = source;
            item.createdAt = fileTimeMs(path);
            items.push_back(std::move(item));
        });
    };
    addLooseFiles(screenshotFolder());
    std::wstring recordDir = getFeatureString(L"recordDir", L"");
    if (!recordDir.empty()) addLooseFiles(recordDir);

    // Automatic saves are told from other captures by the start of their name. The new source
    // exists only in the returned list and is not written to the store; favourites are unaffected,
    // since their key uses the path.
    std::wstring prefix = templateFixedPrefix(templateOf(*this, L"autoSaveFormat", defaultAutoSaveFormat));
    if (!prefix.empty())
        for (auto& item : items)
            if (item.source == L"capture" && startsWith(Nimb::toLower(fileNameOf(item.filePath)), prefix))
                item.source = L"autosave";

    // The loose files were appended behind the stored items, so the merged list needs sorting
    // again.
    sortHistoryItemsNewestFirst(items);
    historyListCache = items;
    historyListTick = now;
    historyListDirty = false;
    return items;
}

// ---- adding

std::wstring Setting::addHistoryItem(const std::wstring& filePath, int width, int height, const std::wstring& source,
                                     const std::vector<uint8_t>& pixels) {
    if (filePath.empty() || !fileExists(filePath)) return L"";
    historyListDirty = true;
    HistoryItem item;
    item.id = nextId(captureCounter);
    item.filePath = filePath;
    item.source = source.empty() ? L"capture" : source;
    item.width = width;
    item.height = height;
    item.createdAt = currentTimeMs();
    // Pixels are optional: without enough of them the item is stored without a thumbnail, and
    // ensureThumbnail can create one later from the file.
    if (hasEnoughPixels(pixels, width, height)) writeThumbnail(item.id, width, height, pixels);

    storeNewest(*this, item);
    // Retention runs after the item is stored, so each new capture also clears out what has
    // expired since the last one.
    applyHistoryRetention();
    featureLaunch().hangFileInPlugin(filePath);
    return item.id;
}

// Unlike addHistoryItem, this neither checks that the file exists nor applies the retention
// setting. Width and height describe the recording and its cover alike, so a cover with too few
// pixels for them is skipped.
std::wstring Setting::addRecordingHistoryItem(const std::wstring& filePath, int width, int height,
                                              const std::wstring& source, int durationSeconds,
                                              const std::vector<uint8_t>& cover) {
    if (filePath.empty()) return L"";
    historyListDirty = true;
    HistoryItem item;
    item.id = nextId(recordingCounter);
    item.filePath = filePath;
    item.source = source.empty() ? L"record" : source;
    item.width = width;
    item.height = height;
    item.dur = durationSeconds > 0 ? durationSeconds : 0;
    item.createdAt = currentTimeMs();
    if (hasEnoughPixels(cover, width, height))
        saveImageFile(thumbPathOf(*this, item.id), width, height, cover.data(), 0);

    storeNewest(*this, item);
    return item.id;
}

// ---- favourites

void Setting::ensureFavoritesLoaded() {
    if (favoritesLoaded) return;
    std::lock_guard lock(localStateMutex);
    std::vector<std::wstring> keys = readFavoriteKeys(getHistorySection());
    if (localStateMutex.readFailedInThisHold()) return;  // read again next time: these keys are kept for the run
    // Keys and flag are set only after a good read; until then each call tries again.
    favoriteKeys = std::move(keys);
    favoritesLoaded = true;
}

bool Setting::isFavorite(const HistoryItem& item) {
    ensureFavoritesLoaded();
    return containsString(favoriteKeys, favoriteKeyOf(item));
}

void Setting::setFavorite(const HistoryItem& item, bool on) {
    // One hold from the keys' first read to the write: keys that could not be read are never written back.
    std::lock_guard lock(localStateMutex);
    ensureFavoritesLoaded();
    std::wstring key = favoriteKeyOf(item);
    // Removing the key first, in both cases, prevents duplicates; marking a favourite again only
    // moves it to the end.
    favoriteKeys.erase(std::remove(favoriteKeys.begin(), favoriteKeys.end(), key), favoriteKeys.end());
    if (on) favoriteKeys.push_back(key);
    JsonArray array;
    for (const auto& k : favoriteKeys) array.Append(JsonValue::CreateStringValue(k));
    JsonObject history = getHistorySection();
    history.Insert(L"favorites", array);
    setHistorySection(history);
}

// ---- tags

static std::vector<std::wstring> tagsOfEntry(const JsonObject& entry) {
    std::vector<std::wstring> tags;
    const JsonValue* v = entry.find(L"tags");
    if (!v || v->ValueType() != JsonValueType::Array) return tags;
    for (const JsonValue& t : v->GetArray())
        if (t.ValueType() == JsonValueType::String && !t.GetString().empty()) tags.push_back(t.GetString());
    return tags;
}

// Empty for anything malformed. A non-empty result also proves that the element is an object,
// which getPathTagsBatch relies on.
static std::wstring pathOfEntry(const JsonValue& element) {
    if (element.ValueType() != JsonValueType::Object) return {};
    const JsonValue* v = element.GetObject().find(L"path");
    return v && v->ValueType() == JsonValueType::String ? v->GetString() : std::wstring();
}

// Paths are compared in lower case, and the first matching entry wins.
std::vector<std::wstring> Setting::getPathTags(const std::wstring& path) {
    if (path.empty()) return {};
    std::wstring key = Nimb::toLower(path);
    std::lock_guard lock(localStateMutex);
    for (const JsonValue& element : historyTagsArray(getHistorySection()))
        if (element.ValueType() == JsonValueType::Object && Nimb::toLower(pathOfEntry(element)) == key)
            return tagsOfEntry(element.GetObject());
    return {};
}

// Reads the store once for many paths instead of once per path. The result has one list per input
// path in the same order, empty for paths that are empty or have no tags.
std::vector<std::vector<std::wstring>> Setting::getPathTagsBatch(const std::vector<std::wstring>& paths) {
    std::map<std::wstring, std::vector<std::wstring>> index;
    {
        std::lock_guard lock(localStateMutex);
        for (const JsonValue& element : historyTagsArray(getHistorySection())) {
            std::wstring path = pathOfEntry(element);
            // emplace keeps the first entry of a repeated path, which agrees with getPathTags.
            if (!path.empty()) index.emplace(Nimb::toLower(path), tagsOfEntry(element.GetObject()));
        }
    }
    std::vector<std::vector<std::wstring>> out;
    out.reserve(paths.size());
    for (const auto& path : paths) {
        auto it = path.empty() ? index.end() : index.find(Nimb::toLower(path));
        out.push_back(it == index.end() ? std::vector<std::wstring>() : it->second);
    }
    return out;
}

// Replaces all tags of a path: the list is rebuilt without its old entry, and a new one is
// appended. An empty tag list therefore removes the entry. The path is stored as given, since
// readers lower it themselves.
void Setting::setPathTags(const std::wstring& path, const std::vector<std::wstring>& tags) {
    if (path.empty()) return;
    std::wstring key = Nimb::toLower(path);
    std::lock_guard lock(localStateMutex);
    JsonObject history = getHistorySection();
    JsonArray next;
    for (const JsonValue& element : historyTagsArray(history))
        if (element.ValueType() == JsonValueType::Object && Nimb::toLower(pathOfEntry(element)) != key)
            next.Append(element);
    if (!tags.empty()) {
        JsonObject entry;
        entry.Insert(L"path", JsonValue::CreateStringValue(path));
        JsonArray list;
        for (const auto& tag : tags) list.Append(JsonValue::CreateStringValue(tag));
        entry.Insert(L"tags", list);
        next.Append(entry);
    }
    history.Insert(L"tags", next);
    setHistorySection(history);
    historyListDirty = true;
}

// ---- thumbnails

void Setting::writeThumbnail(const std::wstring& id, int width, int height, const std::vector<uint8_t>& pixels) {
    if (id.empty() || !hasEnoughPixels(pixels, width, height)) return;
    std::wstring path = thumbPathOf(*this, id);
    // An id that is not a plain file name gets no thumbnail file.
    if (path.empty()) return;
    int w = 0, h = 0;
    std::vector<uint8_t> small = shrinkForThumbnail(pixels.data(), width, height, w, h);
    saveImageFile(path, w, h, small.data(), 0);
}

// Returns the path of the thumbnail, creating it from the image on first use, or an empty string
// when there is none. An existing file is returned without comparing it with the image, so a later
// change to the image does not show.
std::wstring Setting::ensureThumbnail(const std::wstring& id, const std::wstring& imagePath) {
    if (id.empty() || imagePath.empty() || id == imagePath) return L"";
    std::wstring path = thumbPathOf(*this, id);
    if (path.empty()) return L"";
    if (fileExists(path)) return path;
    LoadedImage image = loadImageFile(imagePath);
    if (!hasEnoughPixels(image.pixels, image.width, image.height)) return L"";
    int w = 0, h = 0;
    std::vector<uint8_t> small = shrinkForThumbnail(image.pixels.data(), image.width, image.height, w, h);
    return saveImageFile(path, w, h, small.data(), 0) ? path : L"";
}

// ---- removal

void Setting::applyHistoryRetention() {
    int days = getFeatureInt(L"historyRetentionDays", -1);
    // A negative value, which is also the default, means that history is kept without limit.
    if (days < 0) return;
    // The multiplication is done in 64 bits: 30 days are 2592000000 ms, more than a 32-bit int
    // holds. With 0 days the cutoff is the present moment.
    int64_t cutoff = currentTimeMs() - int64_t(days) * 86400000LL;
    historyListDirty = true;

    // Files go to the Recycle Bin after the lock is released: the shell's operation may take long.
    std::vector<std::wstring> doomed;
    std::vector<std::wstring> favourites;
    {
        std::lock_guard lock(localStateMutex);
        // Read from the store under the same lock as the items, so both belong to one state. The
        // copy is needed again for the folder sweep after the lock is released.
        favourites = readFavoriteKeys(getHistorySection());
        JsonArray kept;
        for (const auto& item : readStoredItems(*this, true)) {
            // An entry on a drive that is away now is left alone until its file can be reached again.
            bool away = !fileExists(item.filePath);
            if (away || item.createdAt >= cutoff || containsString(favourites, favoriteKeyOf(item))) {
                kept.Append(historyItemToJson(item));
                continue;
            }
            if (item.source == L"pin") {
                // An expired pin is deleted directly and does not pass through the Recycle Bin.
                // When its file lies outside the pin folder, only the entry goes.
                if (isInPinHistoryDir(item.filePath)) DeleteFileW(item.filePath.c_str());
            } else {
                doomed.push_back(item.filePath);
                removeThumbnail(*this, item.id);
            }
        }
        storeItems(*this, kept);
        // Without the stored favourites no loose file can be told safe.
        if (localStateMutex.readFailedInThisHold()) return;
    }

    // Catches generated files that have no stored entry. They are judged by their last write time,
    // as they have no createdAt, and only directly in the folder, not in sub-folders. The name
    // test spares other files the user keeps there.
    auto sweepGeneratedFiles = [&](const std::wstring& folder) {
        forEachFileIn(folder, [&](const std::wstring& path) {
            if (!hasExtensionIn(path, kHistoryImageExtensions) && !hasExtensionIn(path, kHistoryVideoExtensions)) return;
            if (!isGeneratedFileName(path)) return;
            // The same form as favoriteKeyOf gives an item with a file; the two must stay in step,
            // or starred files would be swept.
            if (containsString(favourites, L"file:" + Nimb::toLower(path))) return;
            // An expired stored item is already in the list, and its file still exists at this
            // point, so the sweep would otherwise add it a second time.
            if (fileTimeMs(path) < cutoff && !containsString(doomed, path)) doomed.push_back(path);
        });
    };
    sweepGeneratedFiles(screenshotFolder());
    std::wstring recordDir = getFeatureString(L"recordDir", L"");
    if (!recordDir.empty()) sweepGeneratedFiles(recordDir);
    for (const auto& path : doomed) deleteOrRecycleFile(path);
}

// Removes the entry and its thumbnail, the file as well when deleteFile is set, and the favourite
// mark in every case. The id is either that of a stored item or the path of a loose file.
void Setting::deleteHistoryItem(const std::wstring& id, bool deleteFile) {
    historyListDirty = true;
    std::optional<HistoryItem> removed;
    std::wstring doomed;  // recycled after the lock is released
    {
        std::lock_guard lock(localStateMutex);
        JsonArray kept;
        for (const auto& item : readStoredItems(*this, true)) {
            if (item.id != id) {
                kept.Append(historyItemToJson(item));
                continue;
            }
            removed = item;
            if (deleteFile && !item.filePath.empty()) {
                // A pin is erased here, under the lock, and only inside the pin folder; other
                // files wait for the slower shell operation below.
                if (item.source != L"pin") doomed = item.filePath;
                else if (isInPinHistoryDir(item.filePath)) DeleteFileW(item.filePath.c_str());
            }
            removeThumbnail(*this, item.id);
        }
        // A loose file carries its path as id.
        if (!removed && deleteFile && fileExists(id)) doomed = id;
        storeItems(*this, kept);
    }
    // Does nothing when no file was chosen, since an empty path returns at once.
    deleteOrRecycleFile(doomed);
    HistoryItem favourite;
    if (removed) {
        favourite = *removed;
    } else {
        // No entry was found, so an item is made up from the path; favoriteKeyOf then gives the
        // same "file:" key under which a loose file was marked.
        favourite.id = favourite.filePath = id;
        favourite.source = L"capture";
    }
    // Clears the mark even when the file stays, so that the key does not linger in the store.
    setFavorite(favourite, false);
}
