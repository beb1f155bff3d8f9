/*
 * Gets a component archive onto the disk and finds files in its unpacked tree. fetch works through
 * the candidate URLs, and a download must pass two gates in order: isPlausibleZip looks at its
 * size and signatures, then isKnownComponentFile decides on its digest. A file that fails either
 * gate is deleted before the next URL writes to the same path.
 */
#include "Ocr/OcrPackFetch.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Core/ComponentSources.h"
#include "Core/Http.h"

// Turns away error pages and cut downloads cheaply, without unpacking anything.
bool isPlausibleZip(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = false;
    LARGE_INTEGER size;
    unsigned char head[4];
    DWORD n = 0;
    if (GetFileSizeEx(file, &size) && size.QuadPart >= 1048576 && ReadFile(file, head, 4, &n, nullptr) && n == 4 &&
        head[0] == 'P' && head[1] == 'K' &&
        ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6) || (head[2] == 7 && head[3] == 8))) {
        // The end record of a zip takes 22 bytes plus a comment of up to 65535, together 65557, so
        // a tail of 66000 bytes is enough to contain it.
        LONGLONG tailSize = std::min<LONGLONG>(66000, size.QuadPart);
        std::string tail(size_t(tailSize), '\0');
        LARGE_INTEGER at;
        at.QuadPart = size.QuadPart - tailSize;
        if (SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && ReadFile(file, tail.data(), DWORD(tailSize), &n, nullptr) &&
            n == DWORD(tailSize))
            ok = tail.find(std::string("PK\x05\x06", 4)) != std::string::npos;
    }
    CloseHandle(file);
    return ok;
}

// Files directly in a folder win over deeper ones, since subfolders are only collected during the
// scan and searched after the handle is closed. The filter is matched with case, against the full
// path including the starting folder.
std::wstring findFileRecursive(const std::wstring& folder, const std::wstring& name, const std::wstring& filter) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return {};
    std::wstring found;
    std::vector<std::wstring> folders;
    do {
        std::wstring entry = data.cFileName;
        if (entry == L"." || entry == L"..") continue;
        std::wstring path = folder + L"\\" + entry;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            folders.push_back(path);
        } else if (_wcsicmp(entry.c_str(), name.c_str()) == 0 &&
                   (filter.empty() || path.find(filter) != std::wstring::npos)) {
            found = path;
            break;
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
    for (size_t i = 0; found.empty() && i < folders.size(); ++i) found = findFileRecursive(folders[i], name, filter);
    return found;
}

namespace OcrPackFetch {

Outcome fetch(const std::vector<std::wstring>& urls, const std::wstring& file, const std::function<void(float)>& progress) {
    bool unknownDigest = false;
    for (const std::wstring& url : urls) {
        bool got = httpDownloadWithRetry(url, file, [&](uint64_t received, uint64_t total) {
            // A total of 0 gives no fraction, so nothing is reported and the division is avoided.
            if (total && progress) progress(float(double(received) / double(total)));
        }, 3);
        if (got && isPlausibleZip(file)) {
            if (isKnownComponentFile(file)) return Outcome::Fetched;
            // Stays set while further URLs are tried, so a later network failure does not hide it.
            unknownDigest = true;
        }
        DeleteFileW(file.c_str());
        if (progress) progress(0);
    }
    return unknownDigest ? Outcome::UnknownDigest : Outcome::Failed;
}

bool tryDownload(const std::vector<std::wstring>& urls, const std::wstring& file,
                 const std::function<void(float)>& progress) {
    return fetch(urls, file, progress) == Outcome::Fetched;
}

}  // namespace OcrPackFetch
