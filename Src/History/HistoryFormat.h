#pragma once
// Small texts of the history page: dates, byte sizes, and a first-match replacement.
#include <cstdint>
#include <string>

namespace HistoryUi {

// Milliseconds since 1970-01-01 UTC.
int64_t nowMs();
// The local date "YYYY-MM-DD" of a time in ms since the epoch; empty when it cannot be converted.
std::wstring formatDay(int64_t ms);
// "123 B", else "%.1f KB" ... "%.1f TB" (TB is the largest unit).
std::wstring formatByteSize(uint64_t bytes);
std::wstring replaceFirst(const std::wstring& text, const std::wstring& pattern, const std::wstring& replacement);

}  // namespace HistoryUi
