#pragma once
// File and text helpers shared by the configuration, the local state and the exported configurations.
// The program's own text files are written as FF FE followed by UTF-16LE text, atomically (temporary file,
// then replace) with retries.
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "Nimb/Files.h"

// Reads the whole file unchanged and decodes it (UTF-16LE after FF FE, else UTF-8). False when the file
// cannot be opened or read; an empty file gives true and an empty text.
bool readTextFile(const std::wstring& path, std::wstring& text);
// readTextFile up to 10 times, textReadRetryPauseMs (80 ms) after every failed try.
bool readTextFileWithRetries(const std::wstring& path, std::wstring& text);
// Tests only: the pause between two tries of readTextFileWithRetries.
extern unsigned textReadRetryPauseMs;
// True for an empty text or one made only of tab, LF, CR, space and U+FEFF.
bool isBlankText(const std::wstring& text);
// Writes FF FE + the text as UTF-16LE to "<path>.<pid>.<n>.tmp", flushes it, then moves it onto the path
// (up to 8 tries while the target is locked). The target is never left half written.
// The program's own text files (configuration, local state) make their folder; a user's file never does.
bool writeTextFileAtomic(const std::wstring& path, const std::wstring& text);
// Makes the folder that holds the path when it is missing (for the program's own files only).
void makeParentFolder(const std::wstring& path);
// The bytes written the same way (pieces of at most 1 MiB); on failure the target keeps its old content and error
// is "create temp failed (n)", "write failed (n)" or "replace failed (n)" with the system error code, which is also
// the thread's last error.
bool writeFileAtomic(const std::wstring& path, std::string_view bytes, std::wstring& error);
// For writers that fill a file themselves: the temporary path beside the target ("<path>.<pid>.<n>.tmp"), and the move of the filled temporary file onto the target with the same retries. On failure the temporary
// file is removed, the target keeps its old content and error is "replace failed (n)".
std::wstring atomicTempPath(const std::wstring& path);
bool flushFileToDisk(const std::wstring& path);
bool replaceWithTempFile(const std::wstring& temp, const std::wstring& path, std::wstring& error);
// Tests only: called before each replace try of an atomic write (try number from 0); returning false stops the
// write there as if the process had died, except that the temporary file is removed.
extern std::function<bool(const std::wstring& tempPath, int attempt)> beforeAtomicReplace;

// A damaged file is kept beside itself as "<path>.bad", then "<path>.bad-2", "<path>.bad-3"...: a later copy never
// replaces an earlier one. The first of those names that is free.
std::wstring freeKeptAsidePath(const std::wstring& path);
// Copies a damaged file to the first free kept-aside name, unless a copy kept earlier holds the same bytes (the
// same damage met again). The kept copy's path; "" when the file cannot be read or copied, with the cause in words.
std::wstring keepDamagedCopy(const std::wstring& path, std::wstring* cause = nullptr);
// The system's words for a Win32 error code, without the closing full stop; "system error <n>" when it has none.
std::wstring systemErrorWords(unsigned long code);

// UTF-8 form of a wide text; empty for an empty input or a failed conversion.
std::string wideToUtf8(const std::wstring& text);

// printf-style formatting of wide strings into 512 characters ("%s" takes a wide string); the empty string
// when nothing or not everything could be written.
template <class... Args>
std::wstring formatWide(const wchar_t* format, Args... args) {
    wchar_t buf[512];
    int n = _snwprintf(buf, 511, format, args...);
    if (n < 1) return {};
    buf[511] = L'\0';
    return buf;
}
inline std::wstring formatWideStr(const wchar_t* format, const wchar_t* text) { return formatWide(format, text); }

