#pragma once
// Detection of the window or UI element under the pointer, answered asynchronously with the nested rectangles
// there (screen pixels, innermost first).
#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>

using HoverResultCallback =
    std::function<void(const std::vector<RECT>& rects, bool ok, int64_t requestId, bool partial, bool early)>;
// Set by the selection mask; empty when no capture window exists.
extern HoverResultCallback hoverResultCallback;

class HoverQuery {
public:
    // Asks about a point (excluded: the capture window itself); returns the request's id.
    static int64_t request(POINT screen, HWND excluded, bool retry);
    // Drops the pending request; answers on their way carry an older id than the one returned.
    static int64_t cancel();
    // The next detection lists the windows afresh.
    static void invalidate();
};
