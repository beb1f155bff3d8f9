#pragma once
// What the hover worker finds under a point: the window, child window, UI element or desktop icon there, as
// nested screen rectangles (innermost first), with the caches that keep repeated questions cheap. UI Automation
// first, then Active Accessibility, the window rectangles, the desktop's icons and at last the monitor.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "Capture/UiaWindowEntry.h"

// The record posted to the hover message window; the receiver owns it.
struct HoverAnswer {
    std::vector<RECT> rects;
    bool ok = false;
    bool partial = false;
    bool early = false;
    int64_t requestId = 0;
};

// Empty when right <= left or bottom <= top.
bool rectIsEmpty(const RECT& r);
// left <= x < right and top <= y < bottom.
bool rectContainsHalfOpen(const RECT& r, POINT p);
// r lies inside outer, edges included.
bool rectContainsRect(const RECT& outer, const RECT& r);
// r is at least 4/5 as wide and as high as f (both non-empty).
bool coversMost(const RECT& r, const RECT& f);

// The best rectangle offered: the smallest that is not (nearly) the whole reference, unless forced.
class CandidatePicker {
public:
    explicit CandidatePicker(const RECT& referenceRect) : reference(referenceRect) {}
    void consider(const RECT& r, bool force);

    RECT reference;
    bool found = false;
    RECT best{};
};

struct ChildWindowEntry {
    HWND window = nullptr;
    RECT rect{};
    int depth = 0;  // windows between the child and its top-level window
};

struct TopWindowEntry {
    HWND window = nullptr;
    RECT rect{};
    int cloaked = -1;  // -1 not asked yet
    bool childrenListed = false;
    std::vector<ChildWindowEntry> children;
};

// The window bounds (DWM extended frame bounds, else the window rectangle) when larger than 3 x 3 pixels.
bool windowBounds(HWND window, RECT& out);
// The rectangle of the monitor nearest to the point (the primary screen when that fails).
RECT nearestMonitorRect(POINT p);
// Whether the top-level window list leaves the window out (the excluded window, this process's tool windows,
// hidden or minimised windows, the shell's desktop and task bars, click-through windows, empty rectangles).
bool skipsTopWindow(HWND window, HWND excluded);
// The answer's list: best, then the chain rectangles and the reference that contain the one before.
std::vector<RECT> nestedAnswer(const RECT& best, const std::vector<RECT>& chain, const RECT& reference);
// Every rectangle clipped to the monitor nearest to the point; an answer whose first rectangle vanishes is emptied.
void clipAnswerToMonitor(HoverAnswer& answer, POINT p);

class HoverDetector {
public:
    HoverDetector();
    ~HoverDetector();

    // Sends an early answer (retry mode only).
    using EarlyPost = std::function<void(const std::vector<RECT>& chain)>;
    HoverAnswer detect(POINT p, HWND excluded, bool retry, int64_t requestId, const EarlyPost& early);
    // Drops every cache when the generation changed since the last call.
    void dropStaleCaches(int64_t generation);

    // Worker-owned caches and state.
    std::vector<TopWindowEntry> topWindows;
    HWND topWindowsExcluded = nullptr;
    uint64_t topWindowsTime = 0;
    bool topWindowsValid = false;
    std::function<bool(HWND)> isCloaked;  // DWM's cloaked attribute; replaceable for tests
    bool lastAnswerPartial = false;

    // The top-level window entry under the point (not cloaked, still there), or null.
    TopWindowEntry* targetWindowAt(POINT p);
    // The deepest (then smallest) child window of the entry containing the point, else the window itself.
    HWND targetChildAt(TopWindowEntry& top, POINT p);
    void refreshTopWindows(HWND excluded);

private:
    HoverAnswer windowAnswer(HWND target, HWND top);
    HoverAnswer desktopAnswer(POINT p, HWND excluded);
    HoverAnswer monitorAnswer(POINT p);
    bool msaaRect(HWND window, POINT p, RECT& out);
    void nudge(HWND window, bool previousPartial);
    HWND desktopListView(POINT p, HWND excluded);
    bool rebuildIcons(HWND listView);

    UiaSession session_;
    std::vector<UiaWindowEntry> uiaCache_;
    int64_t seenGeneration_ = 0;
    HWND listView_ = nullptr;
    HWND listViewExcluded_ = nullptr;
    uint64_t listViewTime_ = 0;
    bool listViewValid_ = false;
    HWND iconsListView_ = nullptr;
    uint64_t iconsTime_ = 0;
    std::vector<RECT> icons_;
    HWND nudgedWindow_ = nullptr;
    uint64_t nudgeTime_ = 0;
    int nudgeCount_ = 0;
};
