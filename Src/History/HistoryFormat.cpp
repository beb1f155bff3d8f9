/*
 * Serves the history page's small texts: the clock and byte sizes come straight from Core helpers,
 * while day formatting and first-match replacement are worked out here.
 */
#include "History/HistoryFormat.h"

#include <cstdio>
#include <ctime>

#include "Core/HistoryStore.h"
#include "Core/SystemInfo.h"

namespace HistoryUi {

int64_t nowMs() { return currentTimeMs(); }

std::wstring formatDay(int64_t ms) {
    time_t seconds = time_t(ms / 1000);
    // Division truncates toward zero, so a negative time with a remainder steps back one second:
    // -1 ms gives second -1, not 0.
    if (ms < 0 && ms % 1000) --seconds;
    tm local{};
    if (localtime_s(&local, &seconds) != 0) return {};
    wchar_t buffer[16] = {};
    if (!wcsftime(buffer, 16, L"%Y-%m-%d", &local)) return {};
    return buffer;
}

std::wstring formatByteSize(uint64_t bytes) { return formatFileSize(bytes); }

std::wstring replaceFirst(const std::wstring& text, const std::wstring& pattern, const std::wstring& replacement) {
    // An empty pattern would be found at 0; it counts as no match and the text comes back
    // unchanged.
    size_t at = pattern.empty() ? std::wstring::npos : text.find(pattern);
    if (at == std::wstring::npos) return text;
    std::wstring out = text;
    out.replace(at, pattern.size(), replacement);
    return out;
}

}  // namespace HistoryUi
