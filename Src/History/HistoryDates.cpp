#include "History/HistoryDates.h"

#include <cstdio>
#include <ctime>

namespace HistoryUi {

namespace {

// Local time of the fields; the daylight-saving flag is left to the library, so a summer day is not an hour off.
int64_t localSeconds(int year, int month, int day, int hour, int minute, int second) {
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return int64_t(mktime(&t));
}

}  // namespace

int64_t localMidnightOf(int64_t nowMs) {
    time_t seconds = time_t(nowMs / 1000);
    tm local{};
    if (localtime_s(&local, &seconds) != 0) return 0;
    int64_t midnight = localSeconds(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, 0, 0, 0);
    return midnight < 0 ? 0 : midnight * 1000;
}

bool readDayText(const std::wstring& text, int& year, int& month, int& day) {
    return swscanf(text.c_str(), L"%d-%d-%d", &year, &month, &day) == 3;
}

bool localDayBounds(int year, int month, int day, int64_t& startMs, int64_t& endMs) {
    int64_t start = localSeconds(year, month, day, 0, 0, 0), end = localSeconds(year, month, day, 23, 59, 59);
    if (start == -1 || end == -1) return false;
    startMs = start * 1000;
    endMs = end * 1000 + 999;
    return true;
}

}  // namespace HistoryUi
