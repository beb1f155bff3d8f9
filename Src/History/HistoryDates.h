#pragma once
// Local calendar days as the history filter uses them: today's midnight and the bounds of a "YYYY-MM-DD" day.
#include <cstdint>
#include <string>

namespace HistoryUi {

// The local midnight that began the day of nowMs, in ms since the epoch.
int64_t localMidnightOf(int64_t nowMs);
// Reads "%d-%d-%d"; false unless three numbers are read.
bool readDayText(const std::wstring& text, int& year, int& month, int& day);
// First and last millisecond (00:00:00.000 and 23:59:59.999 local) of a day; false when the C library cannot
// convert it.
bool localDayBounds(int year, int month, int day, int64_t& startMs, int64_t& endMs);

}  // namespace HistoryUi
