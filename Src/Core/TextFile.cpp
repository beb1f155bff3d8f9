/*
 * Reads and writes whole files so that a target holds either its old or its new content. Writers
 * fill a temporary file beside the target, flush it and let replaceWithTempFile move it into
 * place, with retries while another program holds the target. writeTextFileAtomic adds the
 * encoding and the parent folder on top of writeFileAtomic, and keepDamagedCopy uses the same
 * writer for its copies. Failures keep the system error code as the thread's last error, so
 * cleanup calls must not come between a failure and reading that code.
 */
#include "Core/TextFile.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cwctype>
#include <vector>

#include "Nimb/Files.h"
#include "Nimb/Util.h"

std::function<bool(const std::wstring&, int)> beforeAtomicReplace;
unsigned textReadRetryPauseMs = 80;

bool readTextFile(const std::wstring& path, std::wstring& text) {
    text.clear();
    std::vector<uint8_t> bytes;
    if (!readFileWhole(path, SIZE_MAX, bytes)) return false;
    text = Nimb::decodeText(bytes.data(), bytes.size());
    return true;
}

// Blocks the calling thread: with the default pause, ten failed tries sleep 800 ms in all, as the
// last one is followed by a pause too.
bool readTextFileWithRetries(const std::wstring& path, std::wstring& text) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (readTextFile(path, text)) return true;
        Sleep(textReadRetryPauseMs);
    }
    return false;
}

bool isBlankText(const std::wstring& text) {
    for (wchar_t c : text)
        if (c != L'\t' && c != L'\n' && c != L'\r' && c != L' ' && c != 0xFEFF) return false;
    return true;
}

namespace {
// Atomic, so two threads writing the same target get different temporary names; the process id in
// the name separates processes.
std::atomic<unsigned> tempFileCounter{0};

// The size must fit a DWORD; writeFileAtomic passes pieces of at most 1 MiB. A short write counts
// as a failure.
bool writeAll(HANDLE file, const void* data, size_t size) {
    DWORD written = 0;
    return WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
}
}  // namespace

void makeParentFolder(const std::wstring& path) {
    size_t slash = path.find_last_of(L"\\/");
    // A bare file name or a path directly under the root has no folder to make.
    if (slash == std::wstring::npos || slash == 0) return;
    std::wstring parent = path.substr(0, slash);
    if (GetFileAttributesW(parent.c_str()) == INVALID_FILE_ATTRIBUTES)
        SHCreateDirectoryExW(nullptr, parent.c_str(), nullptr);
}

std::wstring atomicTempPath(const std::wstring& path) {
    unsigned n = ++tempFileCounter;
    return path + L"." + std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(n) + L".tmp";
}

bool flushFileToDisk(const std::wstring& path) {
    // FlushFileBuffers needs a handle with write access, even though nothing is written here.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = FlushFileBuffers(file);
    CloseHandle(file);
    return ok;
}

bool replaceWithTempFile(const std::wstring& temp, const std::wstring& path, std::wstring& error) {
    DWORD replaceError = 0;
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (beforeAtomicReplace && !beforeAtomicReplace(temp, attempt)) break;
        if (MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
        replaceError = GetLastError();
        // Only these three errors can pass by themselves, for example when a reader closes the
        // file. Others end the loop at once.
        if (replaceError != ERROR_ACCESS_DENIED && replaceError != ERROR_SHARING_VIOLATION &&
            replaceError != ERROR_LOCK_VIOLATION)
            break;
        // Eight tries wait 160 ms at most.
        Sleep(20);
    }
    DeleteFileW(temp.c_str());
    error = formatWide(L"replace failed (%lu)", replaceError);
    // DeleteFileW may have changed the last error, so the one from the move is put back for the
    // caller. It is 0 when the hook stopped the first try.
    SetLastError(replaceError);
    return false;
}

bool writeFileAtomic(const std::wstring& path, std::string_view bytes, std::wstring& error) {
    error.clear();
    std::wstring temp = atomicTempPath(path);
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD createError = GetLastError();
        error = formatWide(L"create temp failed (%lu)", createError);
        SetLastError(createError);
        return false;
    }
    bool ok = true;
    for (size_t done = 0; ok && done < bytes.size();) {
        size_t piece = std::min<size_t>(bytes.size() - done, 1u << 20);
        ok = writeAll(file, bytes.data() + done, piece);
        done += piece;
    }
    // The data must reach the disk before the move; otherwise a power loss could leave the new
    // name on a file with missing content.
    ok = ok && FlushFileBuffers(file);
    // Taken before CloseHandle and DeleteFileW, which can overwrite it.
    DWORD writeError = ok ? 0 : GetLastError();
    CloseHandle(file);
    if (!ok) {
        DeleteFileW(temp.c_str());
        error = formatWide(L"write failed (%lu)", writeError);
        SetLastError(writeError);
        return false;
    }
    return replaceWithTempFile(temp, path, error);
}

bool writeTextFileAtomic(const std::wstring& path, const std::wstring& text) {
    if (path.empty()) return false;
    std::string bytes;
    // Two bytes for the mark and two for each UTF-16 unit, so the string grows without
    // reallocation.
    bytes.reserve(2 + text.size() * 2);
    bytes += '\xFF';
    bytes += '\xFE';
    for (wchar_t c : text) {
        // Low byte first: "A" becomes 41 00. Surrogates pass through as two separate units.
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>((c >> 8) & 0xFF);
    }
    makeParentFolder(path);
    std::wstring error;
    return writeFileAtomic(path, bytes, error);
}

namespace {
std::wstring keptAsidePath(const std::wstring& path, int n) {
    return path + L".bad" + (n > 1 ? L"-" + std::to_wstring(n) : std::wstring());
}
}  // namespace

// Tests names in order without reserving the one it returns, so another process could still take
// it.
std::wstring freeKeptAsidePath(const std::wstring& path) {
    int n = 1;
    while (pathExists(keptAsidePath(path, n))) ++n;
    return keptAsidePath(path, n);
}

std::wstring keepDamagedCopy(const std::wstring& path, std::wstring* cause) {
    std::vector<uint8_t> bytes, kept;
    if (readFileWhole(path, SIZE_MAX, bytes)) {
        int n = 1;
        // The loop ends on the first free number, after comparing the bytes of each copy before
        // it. Meeting the same damage at every start thus adds no further files.
        for (; pathExists(keptAsidePath(path, n)); ++n)
            if (readFileWhole(keptAsidePath(path, n), bytes.size(), kept) && kept == bytes)
                return keptAsidePath(path, n);
        // Written like the program's own files, so that a failed copy leaves no half copy behind.
        const std::wstring target = keptAsidePath(path, n);
        std::wstring error;
        if (writeFileAtomic(target, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error))
            return target;
    }
    if (cause) *cause = systemErrorWords(GetLastError());
    return {};
}

std::wstring systemErrorWords(DWORD code) {
    // The system allocates this buffer, which is why it is released with LocalFree once the text
    // is copied.
    wchar_t* buffer = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n && buffer ? std::wstring(buffer, n) : std::wstring();
    LocalFree(buffer);
    while (!text.empty() && (iswspace(text.back()) || text.back() == L'.')) text.pop_back();
    // Windows ends its messages with a full stop and a line break, so "Access is denied." loses
    // both and can be placed inside a sentence.
    return text.empty() ? formatWide(L"system error %lu", code) : text;
}

std::string wideToUtf8(const std::wstring& text) {
    // The API takes the length as an int, so a longer text cannot be converted in one call.
    if (text.empty() || text.size() > INT_MAX) return {};
    // The first call only measures; the second fills a string of exactly that size. The length is
    // passed explicitly, so no terminator is counted and embedded nulls are kept.
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string out(size, '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                            nullptr) != size)
        return {};
    return out;
}

