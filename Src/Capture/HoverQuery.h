#pragma once
// Detection of the window or UI element under the pointer, answered asynchronously with the nested rectangles
// there (screen pixels, innermost first). One worker thread does the detection; its answers arrive as message
// 0x8431 at a message-only window of the UI thread, which hands them to hoverResultCallback.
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
    static constexpr UINT kAnswerMessage = 0x8431;
    static constexpr const wchar_t* kWindowClass = L"KorvaneHoverQuery";

    // Asks about a point (excluded: the capture window itself); returns the request's id.
    static int64_t request(POINT screen, HWND excluded, bool retry);
    // Drops the pending request; answers on their way carry an older id than the one returned.
    static int64_t cancel();
    // The next detection lists the windows afresh.
    static void invalidate();
    // The newest id handed out; a search for another id stops early.
    static int64_t latestId();
    // The message-only window the answers are posted to (null before the first request).
    static HWND messageWindow();
};
