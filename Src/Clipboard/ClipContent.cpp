// When two clipboard contents are the same, and the item ids.
#include <windows.h>

#include <algorithm>
#include <functional>

#include "Clipboard/ClipboardServices.h"
#include "Core/CacheDir.h"
#include "Core/HistoryStore.h"
#include "Core/TextFile.h"
#include "Nimb/Util.h"

// CRLF and a lone CR both become one LF, then blanks and line ends are cut from the end only:
// "a\r\nb \r\n" gives "a\nb". Leading blanks stay, and a text of blanks becomes empty.
std::wstring normalizeClipText(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r') {
            out += L'\n';
            if (i + 1 < text.size() && text[i + 1] == L'\n') ++i;
        } else {
            out += text[i];
        }
    }
    size_t end = out.find_last_not_of(L" \t\n");
    out.erase(end == std::wstring::npos ? 0 : end + 1);
    return out;
}

std::wstring joinNonEmptyLines(const std::vector<std::wstring>& texts) {
    std::wstring out;
    for (const auto& text : texts) {
        if (text.empty()) continue;
        if (!out.empty()) out += L'\n';
        out += text;
    }
    return out;
}

std::wstring normalizePathKey(const std::wstring& path) {
    return Nimb::toLower(normalizePathLexically(path));
}

// Sorting makes the order of the paths irrelevant, while a path listed twice still counts twice.
// The line end after each key cannot occur in a Windows path, so two different lists do not run
// together into one key.
std::wstring fileListKey(const std::vector<std::wstring>& paths) {
    std::vector<std::wstring> keys;
    for (auto& path : paths)
        if (!path.empty()) keys.push_back(normalizePathKey(path));
    std::sort(keys.begin(), keys.end());
    std::wstring out;
    for (auto& key : keys) out += key + L"\n";
    return out;
}

namespace {
// Only a list of exactly one file can equal an image, and an image without a file path equals no
// list.
bool imageIsFile(const Setting::ClipboardItem& image, const Setting::ClipboardItem& files) {
    return files.files.size() == 1 && !image.filePath.empty() &&
           normalizePathKey(image.filePath) == normalizePathKey(files.files[0]);
}
}  // namespace

// Images are compared by hash and size, not by pixels. An image and a file list are compared the
// same way in both orders, so swapping a and b keeps the result; other mixed types differ.
bool isSameClipboardContent(const Setting::ClipboardItem& a, const Setting::ClipboardItem& b) {
    if (a.type == L"text" && b.type == L"text") return normalizeClipText(a.text) == normalizeClipText(b.text);
    if (a.type == L"image" && b.type == L"image") return a.hash == b.hash && a.width == b.width && a.height == b.height;
    if (a.type == L"files" && b.type == L"files") return fileListKey(a.files) == fileListKey(b.files);
    if (a.type == L"image" && b.type == L"files") return imageIsFile(a, b);
    if (a.type == L"files" && b.type == L"image") return imageIsFile(b, a);
    return false;
}

// The counter keeps ids apart within one millisecond: 5000 twice at the start gives "c5000-1" and
// "c5000-2".
std::wstring newClipboardItemId(int64_t nowMs) {
    static int counter = 0;
    return formatWide(L"c%lld-%d", static_cast<long long>(nowMs), ++counter);
}

namespace {
// Returns -1 when no text item matches, 0 when the match is already first (its time stays as it
// was) and 1 when it was moved to the front with the new time.
int raiseFirstMatch(std::vector<Setting::ClipboardItem>& items, int64_t nowMs,
                    const std::function<bool(const Setting::ClipboardItem&)>& matches) {
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].type != L"text" || !matches(items[i])) continue;
        if (i == 0) return 0;
        // Copied before the erase, which would leave a reference to the item invalid.
        Setting::ClipboardItem item = items[i];
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
        item.createdAt = nowMs;
        items.insert(items.begin(), std::move(item));
        return 1;
    }
    return -1;
}
}  // namespace

// The hash is compared first, so only items with an equal hash are normalized. The caller passes
// text that has already been through normalizeClipText.
int raiseSameText(std::vector<Setting::ClipboardItem>& items, int64_t nowMs, uint32_t hash,
                  const std::wstring& normalized) {
    return raiseFirstMatch(items, nowMs, [&](const Setting::ClipboardItem& item) {
        return item.hash == hash && normalizeClipText(item.text) == normalized;
    });
}

// Without a hash, each text item is normalized until one matches.
int raiseSameTextByText(std::vector<Setting::ClipboardItem>& items, int64_t nowMs, const std::wstring& normalized) {
    return raiseFirstMatch(items, nowMs,
                           [&](const Setting::ClipboardItem& item) { return normalizeClipText(item.text) == normalized; });
}
