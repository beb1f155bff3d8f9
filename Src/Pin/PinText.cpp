/*
 * Sorts paths and texts by extension, by what is on disk or by URL scheme, and words a folder's
 * entry count. The extension tests read only the string, and gif passes both, so the order in
 * which a caller asks matters. File system errors are taken as error codes, not exceptions.
 */
#include "Pin/PinText.h"

#include <cwctype>
#include <filesystem>

#include "Core/HistoryStore.h"
#include "Nimb/Lang.h"

namespace {
// The extension test, only on the last path component (a dot in a folder name is no extension).
bool extensionIn(const std::wstring& path, const std::vector<std::wstring>& set) {
    size_t slash = path.find_last_of(L"\\/");
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    if (name.find(L'.') == std::wstring::npos) return false;
    return hasExtensionIn(name, set);
}
}  // namespace

bool hasImageExtension(const std::wstring& path) {
    return extensionIn(path, {L"png", L"jpg", L"jpeg", L"webp", L"bmp", L"gif", L"avif", L"jxl"});
}

bool hasVideoExtension(const std::wstring& path) {
    return extensionIn(path, {L"mp4", L"mov", L"mkv", L"avi", L"wmv", L"webm", L"flv", L"m4v", L"gif", L"apng"});
}

bool isDirectoryPath(const std::wstring& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(path, error) && !error;
}

bool looksLikeUrl(const std::wstring& text) {
    if (text.empty() || text.find_first_of(L" \t\r\n") != std::wstring::npos) return false;
    std::wstring lower;
    for (wchar_t c : text) lower += wchar_t(std::towlower(c));
    for (const wchar_t* scheme : {L"http://", L"https://", L"ftp://", L"file://"})
        if (lower.rfind(scheme, 0) == 0) return true;
    return false;
}

std::wstring folderItemCountText(const std::wstring& folder) {
    int count = 0;
    if (!folder.empty()) {
        std::error_code error;
        std::filesystem::directory_iterator it(folder, error), end;
        // Stops at 1000 entries, so a huge folder is not walked to its end. An error ends the loop
        // with the count so far, or 0 if the folder could not be opened.
        while (!error && it != end && count <= 999) {
            ++count;
            it.increment(error);
        }
    }
    std::wstring number = count > 999 ? L"1000+" : std::to_wstring(count);
    std::wstring text = tr(L"clip.itemCount");
    size_t at = text.find(L"%1");
    // A translation without %1 is returned unchanged.
    if (at != std::wstring::npos) text.replace(at, 2, number);
    return text;
}
