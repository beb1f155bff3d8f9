#pragma once
// Timing lines for a window's way to its first frame: with KORVANE_FRAME_TRACE set, each step prints the
// milliseconds since the last traceStart, with the thread, to standard error.
#include <windows.h>

#include <cstdio>

namespace Nimb {

inline bool frameTraceOn() {
    static const bool on = GetEnvironmentVariableW(L"KORVANE_FRAME_TRACE", nullptr, 0) > 0;
    return on;
}

inline LONGLONG& frameTraceOrigin() {
    static LONGLONG origin = 0;
    return origin;
}

inline double frameTraceMs() {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return double(now.QuadPart - frameTraceOrigin()) * 1000.0 / double(frequency.QuadPart);
}

inline void traceStart(const char* what) {
    if (!frameTraceOn()) return;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    frameTraceOrigin() = now.QuadPart;
    std::fprintf(stderr, "[frame] %5lu %8.2f %s\n", GetCurrentThreadId(), 0.0, what);
}

inline void traceStep(const char* what) {
    if (!frameTraceOn()) return;
    std::fprintf(stderr, "[frame] %5lu %8.2f %s\n", GetCurrentThreadId(), frameTraceMs(), what);
}

}  // namespace Nimb
