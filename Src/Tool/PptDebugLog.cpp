/*
 * Formats a message and appends it with the local time to a log file in the temporary folder, if
 * an environment variable turns logging on. The file is opened and closed for each line, and a
 * failure on the way drops the line silently.
 */
#include "Tool/PptDebugLog.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <string>

void pptDebugLog(const wchar_t* format, ...) {
    // Evaluated on the first call only. A value too long for the buffer returns the size it needs,
    // which is not zero either and so also counts as set.
    static const bool enabled = [] {
        wchar_t value[8] = {};
        return GetEnvironmentVariableW(L"KORVANE_PPT_LOG", value, 8) != 0;
    }();
    if (!enabled || !format) return;
    wchar_t message[1024] = {};
    va_list args;
    va_start(args, format);
    // Writes at most 1023 characters into the zeroed 1024, so longer text is cut and still ends in
    // a null.
    _vsnwprintf(message, 1023, format, args);
    va_end(args);
    wchar_t folder[MAX_PATH + 1] = {};
    DWORD n = GetTempPathW(MAX_PATH + 1, folder);
    // Zero means failure, a larger number that the buffer was too small. On success the path ends
    // in a backslash, so the file name is simply appended.
    if (n == 0 || n > MAX_PATH) return;
    std::wstring path = std::wstring(folder) + L"Korvane-ppt.log";
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    SYSTEMTIME t;
    GetLocalTime(&t);
    wchar_t stamp[32] = {};
    swprintf(stamp, 32, L"[%02d:%02d:%02d.%03d] ", t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
    std::wstring line = std::wstring(stamp) + message + L"\r\n";
    // UTF-16 code units as they are, without a byte-order mark.
    DWORD written = 0;
    WriteFile(file, line.data(), DWORD(line.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(file);
}
