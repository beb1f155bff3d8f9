/*
 * Walks a zip's entries in order, rebuilds each stored name as a relative path, rejects names that
 * lead out of the destination, and writes folders and files there. The first entry that fails in
 * name, folder, data or checksum stops the loop. Entries unpacked before it stay on disk, so a
 * caller that gets false may have a partial folder to deal with.
 */
#include "Core/ZipUnpack.h"

#include <windows.h>
#include <shlobj.h>

#include <minizip/unzip.h>  // before iowin32.h, which needs its declarations
#include <minizip/iowin32.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <vector>

namespace {

// A name Windows does not keep as written: a device (CON, NUL, COM1, ... with or without an extension) or one
// ending in a dot or a space, which the system would trim into another name.
bool isUnsafeComponent(const std::wstring& part) {
    // part must not be empty, since back() is read. "." and ".." pass here because the caller
    // handles them itself.
    if (part.back() == L'.' || part.back() == L' ') return part != L"." && part != L"..";
    // "con .txt" gives the stem "con", which is compared as CON: Windows goes by the part before
    // the first dot and ignores spaces at its end.
    std::wstring stem = part.substr(0, part.find(L'.'));
    while (!stem.empty() && stem.back() == L' ') stem.pop_back();
    std::transform(stem.begin(), stem.end(), stem.begin(), [](wchar_t c) { return wchar_t(towupper(c)); });
    for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
        if (stem == device) return true;
    // The superscript digits 1, 2 and 3 count as port numbers in Windows device names too.
    return stem.size() == 4 && (stem.rfind(L"COM", 0) == 0 || stem.rfind(L"LPT", 0) == 0) &&
           ((stem[3] >= L'1' && stem[3] <= L'9') || stem[3] == L'\u00B9' || stem[3] == L'\u00B2' ||
            stem[3] == L'\u00B3');
}

// The entry's path below the destination with backslashes, or empty when it would land outside it or names
// something other than a plain file or folder.
std::wstring safeRelativePath(const std::wstring& name) {
    // A colon would name a drive or an alternate data stream.
    if (name.empty() || name[0] == L'/' || name[0] == L'\\' || name.find(L':') != std::wstring::npos) return {};
    std::wstring out, part;
    for (size_t i = 0; i <= name.size(); ++i) {
        // A separator is added after the end so that the last part goes through the same checks.
        // "a/./b//c.txt" becomes "a\b\c.txt", while "a/../b" is rejected though it would stay
        // inside.
        wchar_t c = i < name.size() ? name[i] : L'/';
        if (c != L'/' && c != L'\\') {
            part += c;
            continue;
        }
        if (part == L".." || (!part.empty() && isUnsafeComponent(part))) return {};
        if (!part.empty() && part != L".") out += (out.empty() ? L"" : L"\\") + part;
        part.clear();
    }
    return out;
}

std::wstring entryName(const std::string& raw, bool utf8) {
    UINT codePage = utf8 ? CP_UTF8 : 437;
    int n = MultiByteToWideChar(codePage, 0, raw.data(), int(raw.size()), nullptr, 0);
    std::wstring out(size_t(std::max(n, 0)), L'\0');
    if (n > 0) MultiByteToWideChar(codePage, 0, raw.data(), int(raw.size()), out.data(), n);
    return out;
}

bool makeFolders(const std::wstring& folder) {
    int rc = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    return rc == ERROR_SUCCESS || rc == ERROR_ALREADY_EXISTS || rc == ERROR_FILE_EXISTS;
}

bool extractCurrent(unzFile zip, const std::wstring& target, std::vector<char>& buffer) {
    if (unzOpenCurrentFile(zip) != UNZ_OK) return false;
    // An existing file is replaced, so of two entries with the same name the later one wins.
    HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool good = file != INVALID_HANDLE_VALUE;
    while (good) {
        int n = unzReadCurrentFile(zip, buffer.data(), unsigned(buffer.size()));
        if (n < 0) good = false;
        if (n <= 0) break;
        DWORD written = 0;
        good = WriteFile(file, buffer.data(), DWORD(n), &written, nullptr) && written == DWORD(n);
    }
    // Closed before the delete below: the file was opened without sharing, so an open handle would
    // make DeleteFileW fail.
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    // The entry's checksum is compared on close.
    if (unzCloseCurrentFile(zip) != UNZ_OK) good = false;
    if (!good) DeleteFileW(target.c_str());
    return good;
}

}  // namespace

bool unpackZip(const std::wstring& zipPath, const std::wstring& destination) {
    if (!makeFolders(destination)) return false;
    zlib_filefunc64_def io;
    // The wide I/O functions take the path pointer as UTF-16, which is why zipPath goes in without
    // conversion.
    fill_win32_filefunc64W(&io);
    unzFile zip = unzOpen2_64(zipPath.c_str(), &io);
    if (!zip) return false;
    bool good = unzGoToFirstFile(zip) == UNZ_OK;
    std::vector<char> buffer(1 << 20);
    std::wstring lastFolder;  // entries of one folder usually follow each other
    while (good) {
        unz_file_info64 info;
        char raw[1024];
        if (unzGetCurrentFileInfo64(zip, &info, raw, sizeof raw, nullptr, 0, nullptr, 0) != UNZ_OK) {
            good = false;
            break;
        }
        // Bit 11 of the flags marks a UTF-8 name; without it code page 437 is used. strnlen is
        // needed because minizip adds no terminator to a name that fills the buffer.
        std::wstring name = entryName(std::string(raw, strnlen(raw, sizeof raw)), info.flag & (1 << 11));
        std::wstring relative = safeRelativePath(name);
        bool folder = !name.empty() && (name.back() == L'/' || name.back() == L'\\');
        if (relative.empty()) {
            good = folder && (name == L"/" || name == L"./");  // only a bare root folder entry is harmless
            if (!good) break;
        } else {
            std::wstring target = destination + L"\\" + relative;
            if (folder) {
                good = makeFolders(target);
            } else {
                size_t cut = target.find_last_of(L'\\');
                std::wstring parent = target.substr(0, cut);
                if (parent != lastFolder) {
                    good = makeFolders(parent);
                    if (good) lastFolder = parent;
                }
                good = good && extractCurrent(zip, target, buffer);
            }
        }
        if (!good) break;
        int next = unzGoToNextFile(zip);
        if (next == UNZ_END_OF_LIST_OF_FILE) break;
        good = next == UNZ_OK;
    }
    unzClose(zip);
    return good;
}
