/*
 * Answers questions about paths and files through Win32 calls and plain string work. Failures come
 * back as an empty string or false, not as exceptions or error codes, so callers test the result.
 * The path functions cut at the last separator of either kind, and the data folder is built on the
 * known-folder lookup.
 */
#include "Nimb/Files.h"

#include <shlobj.h>

#include <algorithm>
#include <cstdint>

std::wstring ownExePath() {
    std::vector<wchar_t> buf(MAX_PATH);
    for (;;) {
        // A path that does not fit is cut and the buffer size returned, so only a smaller result
        // is complete. A path of 300 characters fills the first 260, and the second round with 520
        // returns 300.
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        if (n < buf.size()) return std::wstring(buf.data(), n);
        buf.resize(buf.size() * 2);
    }
}

std::wstring moduleFolder() {
    std::wstring path = ownExePath();
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring knownFolderPath(const GUID& id) {
    PWSTR path = nullptr;
    std::wstring out;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path) out = path;
    // The shell allocates the string and the caller frees it, also after a failure; freeing null
    // does nothing.
    CoTaskMemFree(path);
    return out;
}

std::wstring roamingDataDir() {
    std::wstring out = knownFolderPath(FOLDERID_RoamingAppData);
    return out.empty() ? out : out + L"\\Korvane";
}

bool fileExists(const std::wstring& path) {
    DWORD attrs = GetFileAttributesW(path.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

bool folderExists(const std::wstring& path) {
    DWORD attrs = GetFileAttributesW(path.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

bool pathExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring explorerSelectArguments(const std::wstring& path) {
    if (path.empty()) return {};
    for (wchar_t c : path)
        if (c == L'"' || c < L' ') return {};
    return L"/select,\"" + path + L"\"";
}

bool deleteTree(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        // A path that is already gone counts as deleted; other errors, such as denied access, do
        // not.
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    // Windows refuses to delete read-only files, so the attribute is cleared first.
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(path.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return DeleteFileW(path.c_str()) != FALSE;
    // A junction or a folder link is removed as it stands; what it points to is not this folder's content.
    bool ok = true;
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                std::wstring name = data.cFileName;
                // The recursive call stands before && ok, so the remaining entries are still
                // deleted after one has failed.
                if (name != L"." && name != L"..") ok = deleteTree(path + L"\\" + name) && ok;
            } while (FindNextFileW(find, &data));
            FindClose(find);
        }
    }
    // Tried even after a failure inside. It then fails on the folder that is not empty, and the
    // result is false either way.
    return RemoveDirectoryW(path.c_str()) != FALSE && ok;
}

bool readFileWhole(const std::wstring& path, uint64_t maxBytes, std::vector<uint8_t>& out) {
    out.clear();
    // Full sharing lets the file be read while another program has it open for writing or is about
    // to rename it.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    // The size is checked before the buffer is allocated, so a file over maxBytes costs no memory.
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart >= 0 && static_cast<uint64_t>(size.QuadPart) <= maxBytes &&
              static_cast<uint64_t>(size.QuadPart) <= SIZE_MAX;
    if (ok) {
        out.resize(static_cast<size_t>(size.QuadPart));
        size_t done = 0;
        while (ok && done < out.size()) {
            // ReadFile counts in 32 bits, so large files are read in pieces of at most 1 GiB: 2.5
            // GiB takes at least three reads.
            DWORD chunk = static_cast<DWORD>(std::min<size_t>(out.size() - done, 1u << 30));
            DWORD read = 0;
            // Zero bytes before the expected end means the file has shrunk since its size was
            // taken; treating that as failure also keeps the loop from running forever.
            ok = ReadFile(file, out.data() + done, chunk, &read, nullptr) && read > 0;
            done += read;
        }
    }
    CloseHandle(file);
    if (!ok) out.clear();
    return ok;
}

std::wstring fileNameOf(const std::wstring& path) {
    size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

std::wstring folderOf(const std::wstring& path) {
    size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}
