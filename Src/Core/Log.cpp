/*
 * Sends one line of text to the outputs of a channel. writef formats and hands over to write,
 * which applies the line limit, settles once whether the channel has a file, and then feeds the
 * debugger and the file. The channels are mutable globals whose counter and once-flag last as long
 * as the process, so neither the limit nor the choice of a file is ever reset.
 */
#include "Core/Log.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>

#include "Nimb/Util.h"

namespace Log {

Channel hdr{L"[Korvane/HDR] ", true, L"KORVANE_HDR_LOG", L"Korvane-hdr.log", FileText::Utf8, 80};
Channel slideShow{nullptr, false, L"KORVANE_PPT_LOG", L"Korvane-ppt.log", FileText::Utf16Stamped, 0};
Channel plugin{L"[KorvanePlugin] "};
Channel clipboard{L"[Korvane] "};
Channel startup{L"[Korvane/start] ", false, L"KORVANE_STARTUP_LOG", L"Korvane-startup.log", FileText::Utf8, 0};

namespace {

void appendToFile(const Channel& channel, const std::wstring& prefixed, const std::wstring& message) {
    wchar_t folder[MAX_PATH + 1] = {};
    DWORD n = GetTempPathW(MAX_PATH + 1, folder);
    if (n == 0 || n > MAX_PATH) return;
    // GetTempPathW ends the folder with a backslash, so the name is appended directly.
    std::wstring path = std::wstring(folder) + channel.fileName;
    // Opened anew for each line with append access only, so a line lands at the end even when
    // another thread or process has the file open too.
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    std::string bytes;
    if (channel.fileText == FileText::Utf8) {
        bytes = Nimb::toUtf8(prefixed);
    } else {
        SYSTEMTIME t;
        GetLocalTime(&t);
        wchar_t stamp[32] = {};
        swprintf(stamp, 32, L"[%02d:%02d:%02d.%03d] ", t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
        std::wstring line = stamp + message + L"\r\n";
        bytes.assign(reinterpret_cast<const char*>(line.data()), line.size() * sizeof(wchar_t));
    }
    DWORD done = 0;
    WriteFile(file, bytes.data(), DWORD(bytes.size()), &done, nullptr);
    CloseHandle(file);
}

}  // namespace

void write(Channel& channel, const std::wstring& message) {
    // fetch_add returns the old count: with maxLines 80 the 80th call sees 79 and passes, the 81st
    // sees 80 and is dropped, even when threads race.
    if (channel.maxLines > 0 && channel.written.fetch_add(1) >= channel.maxLines) return;
    std::call_once(channel.variableOnce, [&] {
        // Only the presence of a value matters: one too long for the buffer gives its required
        // size, which is not zero either. An empty value counts as unset.
        wchar_t value[8] = {};
        channel.toFile = channel.fileVariable && channel.fileName &&
                         GetEnvironmentVariableW(channel.fileVariable, value, 8) != 0;
    });
    std::wstring prefixed = (channel.prefix ? channel.prefix : L"") + message + L"\n";
    if (channel.toDebugger) OutputDebugStringW(prefixed.c_str());
    if (channel.toFile) appendToFile(channel, prefixed, message);
}

void writef(Channel& channel, const wchar_t* format, ...) {
    if (!format) return;
    wchar_t message[1024] = {};
    va_list args;
    va_start(args, format);
    // _vsnwprintf adds no terminator when it cuts the text; the last unit, zeroed above and
    // outside the count, ends it.
    _vsnwprintf(message, 1023, format, args);
    va_end(args);
    write(channel, message);
}

}  // namespace Log
