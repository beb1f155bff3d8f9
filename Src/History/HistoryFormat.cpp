#include "History/HistoryFormat.h"

#include <cstdio>
#include <ctime>

#include "Core/History.h"

namespace HistoryUi {

int64_t nowMs() { return currentTimeMs(); }

std::wstring formatDay(int64_t ms) {
    time_t seconds = time_t(ms / 1000);
    if (ms < 0 && ms % 1000) --seconds;
    tm local{};
    if (localtime_s(&local, &seconds) != 0) return {};
    wchar_t buffer[16] = {};
    if (!wcsftime(buffer, 16, L"%Y-%m-%d", &local)) return {};
    return buffer;
}

std::wstring formatByteSize(uint64_t bytes) {
    if (bytes < 1024) return std::to_wstring(bytes) + L" B";
    static const wchar_t* const units[] = {L"KB", L"MB", L"GB", L"TB"};
    double value = double(bytes) / 1024;
    int unit = 0;
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    wchar_t buffer[64];
    swprintf(buffer, 64, L"%.1f %ls", value, units[unit]);
    return buffer;
}

std::wstring replaceFirst(const std::wstring& text, const std::wstring& pattern, const std::wstring& replacement) {
    size_t at = pattern.empty() ? std::wstring::npos : text.find(pattern);
    if (at == std::wstring::npos) return text;
    std::wstring out = text;
    out.replace(at, pattern.size(), replacement);
    return out;
}

}  // namespace HistoryUi
