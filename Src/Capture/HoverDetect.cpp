/*
 * Works out which rectangles lie under a screen point, smallest first, each one inside the next.
 * Control runs from a list of top-level windows to the deepest child at the point, then to UI
 * Automation, to MSAA if that gives nothing fitting, and to plain window bounds last; where no
 * window qualifies, a desktop icon or the whole monitor is the answer. Window lists and icons are
 * reused for less than a second, and a changed generation drops the window and automation caches
 * earlier. A partial answer marks a coarse or timed-out result, and the state kept from it decides
 * whether a silent window is prompted again.
 */
#include "Capture/HoverDetect.h"

#include <dwmapi.h>
#include <oleacc.h>

#include <algorithm>
#include <cwchar>

using Microsoft::WRL::ComPtr;

namespace {

// The width is widened before multiplying: 50000 x 50000 is 2500000000, too much for a 32-bit int.
int64_t areaOf(const RECT& r) {
    return static_cast<int64_t>(r.right - r.left) * (r.bottom - r.top);
}

// The comparison is exact, including case, and a failed lookup counts as no match.
bool classIs(HWND window, const wchar_t* name) {
    wchar_t cls[64] = {};
    return GetClassNameW(window, cls, 64) > 0 && wcscmp(cls, name) == 0;
}

// A cloaked window still passes IsWindowVisible although nothing of it is on screen. If the query
// fails, the window counts as shown.
bool dwmCloaked(HWND window) {
    DWORD cloaked = 0;
    return SUCCEEDED(DwmGetWindowAttribute(window, DWMWA_CLOAKED, &cloaked, sizeof cloaked)) && cloaked != 0;
}

bool largerThan3(const RECT& r) {
    return r.right - r.left > 3 && r.bottom - r.top > 3;
}

// Handed through the LPARAM of EnumWindows, which returns only when the enumeration is over, so it
// can live on the caller's stack.
struct TopWindowCollector {
    HWND excluded;
    std::vector<TopWindowEntry>* out;
};

// EnumWindows goes from the topmost window down, and appending keeps that order; targetWindowAt
// relies on it to find the window in front.
BOOL CALLBACK collectTopWindow(HWND window, LPARAM data) {
    auto* collector = reinterpret_cast<TopWindowCollector*>(data);
    if (skipsTopWindow(window, collector->excluded)) return TRUE;
    TopWindowEntry entry;
    entry.window = window;
    GetWindowRect(window, &entry.rect);
    collector->out->push_back(std::move(entry));
    return TRUE;
}

struct ChildCollector {
    HWND top;
    std::vector<ChildWindowEntry>* out;
};

BOOL CALLBACK collectChildWindow(HWND window, LPARAM data) {
    auto* collector = reinterpret_cast<ChildCollector*>(data);
    RECT r{};
    if (!IsWindowVisible(window) || !GetWindowRect(window, &r) || rectIsEmpty(r)) return TRUE;
    // Depth counts the parents between the window and the top one: a direct child has 0, its own
    // child 1. The cap of 64 bounds the walk.
    int depth = 0;
    for (HWND parent = GetParent(window); parent && parent != collector->top && depth < 64;
         parent = GetParent(parent))
        ++depth;
    collector->out->push_back(ChildWindowEntry{window, r, depth});
    return TRUE;
}

struct ListViewFinder {
    POINT p;
    HWND excluded;
    HWND found = nullptr;
};

// Returning FALSE ends the enumeration at the first visible list view that holds the point.
BOOL CALLBACK findListViewChild(HWND window, LPARAM data) {
    auto* finder = reinterpret_cast<ListViewFinder*>(data);
    RECT r{};
    if (IsWindowVisible(window) && classIs(window, L"SysListView32") && GetWindowRect(window, &r) &&
        rectContainsHalfOpen(r, finder->p)) {
        finder->found = window;
        return FALSE;
    }
    return TRUE;
}

// The desktop's icon list sits in a child of a Progman or WorkerW window. Whether the inner search
// succeeded is read from the finder, and the outer one goes on until it has.
BOOL CALLBACK findDesktopListView(HWND window, LPARAM data) {
    auto* finder = reinterpret_cast<ListViewFinder*>(data);
    RECT r{};
    if (window == finder->excluded || !IsWindowVisible(window) || IsIconic(window)) return TRUE;
    if (!classIs(window, L"Progman") && !classIs(window, L"WorkerW")) return TRUE;
    if (!GetWindowRect(window, &r) || !rectContainsHalfOpen(r, finder->p)) return TRUE;
    EnumChildWindows(window, findListViewChild, data);
    return finder->found ? FALSE : TRUE;
}

}  // namespace

bool rectIsEmpty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

// The right and bottom edges are outside, so a point on the border of two adjoining rectangles
// belongs to just one: with 0 to 100, x = 100 is out.
bool rectContainsHalfOpen(const RECT& r, POINT p) {
    return r.left <= p.x && p.x < r.right && r.top <= p.y && p.y < r.bottom;
}

bool rectContainsRect(const RECT& outer, const RECT& r) {
    return outer.left <= r.left && outer.top <= r.top && r.right <= outer.right && r.bottom <= outer.bottom;
}

// Both sides must reach four fifths: against 1000 x 600 the limits are 800 and 480, so 800 x 479
// does not cover most of it. An empty rectangle on either side gives false.
bool coversMost(const RECT& r, const RECT& f) {
    if (rectIsEmpty(r) || rectIsEmpty(f)) return false;
    const int64_t fw = f.right - f.left, fh = f.bottom - f.top;
    return r.right - r.left >= fw * 4 / 5 && r.bottom - r.top >= fh * 4 / 5;
}

// Keeps the smallest candidate. One equal to the reference is refused even with force, and one
// covering most of it gets in only with force and never replaces a smaller kind. On equal area the
// earlier candidate stays.
void CandidatePicker::consider(const RECT& r, bool force) {
    if (rectIsEmpty(r) || EqualRect(&r, &reference)) return;
    const bool big = coversMost(r, reference);
    if (big && !force) return;
    if (found) {
        if (big && !coversMost(best, reference)) return;
        if (areaOf(r) >= areaOf(best)) return;
    }
    best = r;
    found = true;
}

// The frame bounds from DWM come first because GetWindowRect can include invisible resize borders.
// The output is left untouched when both fail, so callers set it beforehand.
bool windowBounds(HWND window, RECT& out) {
    RECT r{};
    if (SUCCEEDED(DwmGetWindowAttribute(window, DWMWA_EXTENDED_FRAME_BOUNDS, &r, sizeof r)) && largerThan3(r)) {
        out = r;
        return true;
    }
    if (GetWindowRect(window, &r) && largerThan3(r)) {
        out = r;
        return true;
    }
    return false;
}

RECT nearestMonitorRect(POINT p) {
    MONITORINFO info{sizeof info};
    if (GetMonitorInfoW(MonitorFromPoint(p, MONITOR_DEFAULTTONEAREST), &info)) return info.rcMonitor;
    return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

// The order puts cheap tests first. The desktop and taskbar windows are skipped on purpose: a
// point over them finds no top window, and detect turns to desktopAnswer.
bool skipsTopWindow(HWND window, HWND excluded) {
    if (window == excluded) return true;
    const LONG_PTR exStyle = GetWindowLongPtrW(window, GWL_EXSTYLE);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    // Tool windows of this process are never targets; its other windows can be.
    if (pid == GetCurrentProcessId() && (exStyle & WS_EX_TOOLWINDOW)) return true;
    if (!IsWindowVisible(window) || IsIconic(window)) return true;
    for (const wchar_t* shell : {L"Progman", L"WorkerW", L"Shell_TrayWnd", L"Shell_SecondaryTrayWnd"})
        if (classIs(window, shell)) return true;
    // With this style the mouse goes through to whatever lies below, so the hover does too.
    if (exStyle & WS_EX_TRANSPARENT) return true;
    RECT r{};
    return !GetWindowRect(window, &r) || rectIsEmpty(r);
}

std::vector<RECT> nestedAnswer(const RECT& best, const std::vector<RECT>& chain, const RECT& reference) {
    std::vector<RECT> out{best};
    for (const RECT& r : chain)
        if (!EqualRect(&r, &out.back()) && rectContainsRect(r, out.back())) out.push_back(r);
    // An empty reference means there is none; windowAnswer passes it that way.
    if (!rectIsEmpty(reference) && !EqualRect(&reference, &out.back()) && rectContainsRect(reference, out.back()))
        out.push_back(reference);
    return out;
}

// Parts on other monitors are cut off. If nothing is left of the innermost rectangle, the whole
// answer is withdrawn.
void clipAnswerToMonitor(HoverAnswer& answer, POINT p) {
    const RECT monitor = nearestMonitorRect(p);
    for (RECT& r : answer.rects)
        if (!rectIsEmpty(r)) {
            RECT clipped{};
            IntersectRect(&clipped, &r, &monitor);
            r = clipped;
        }
    if (!answer.rects.empty() && rectIsEmpty(answer.rects.front())) {
        answer.rects.clear();
        answer.ok = false;
    }
}

HoverDetector::HoverDetector() : isCloaked(dwmCloaked) {}

HoverDetector::~HoverDetector() = default;

// Call it with the current generation; the same number again changes nothing. The icons are not
// dropped here and run out by their own time.
void HoverDetector::dropStaleCaches(int64_t generation) {
    if (generation == seenGeneration_) return;
    seenGeneration_ = generation;
    uiaCache_.clear();
    topWindowsValid = false;
    listViewValid_ = false;
    listView_ = nullptr;
}

void HoverDetector::refreshTopWindows(HWND excluded) {
    topWindows.clear();
    TopWindowCollector collector{excluded, &topWindows};
    EnumWindows(collectTopWindow, reinterpret_cast<LPARAM>(&collector));
    // Kept with the list because a list built for another excluded window would be wrong; detect
    // compares it before reuse.
    topWindowsExcluded = excluded;
    topWindowsTime = GetTickCount64();
    topWindowsValid = true;
}

// The returned pointer leads into topWindows and is good only until the next refresh.
TopWindowEntry* HoverDetector::targetWindowAt(POINT p) {
    for (TopWindowEntry& entry : topWindows) {
        if (!rectContainsHalfOpen(entry.rect, p) || !IsWindow(entry.window)) continue;
        // A negative value means not yet asked. The query is made only for windows under a point,
        // and its result stays with the entry.
        if (entry.cloaked < 0) entry.cloaked = isCloaked && isCloaked(entry.window) ? 1 : 0;
        if (entry.cloaked == 0) return &entry;
    }
    return nullptr;
}

// The children are listed once per entry and go with it at the next refresh. Depth wins before
// size: a 400 x 300 child at depth 1 beats a 50 x 20 one at depth 0, and area decides only at
// equal depth. Without a match the top window itself is returned.
HWND HoverDetector::targetChildAt(TopWindowEntry& top, POINT p) {
    if (!top.childrenListed) {
        top.children.clear();
        ChildCollector collector{top.window, &top.children};
        EnumChildWindows(top.window, collectChildWindow, reinterpret_cast<LPARAM>(&collector));
        top.childrenListed = true;
    }
    const ChildWindowEntry* best = nullptr;
    for (const ChildWindowEntry& child : top.children) {
        if (!rectContainsHalfOpen(child.rect, p)) continue;
        if (!best || child.depth > best->depth ||
            (child.depth == best->depth && areaOf(child.rect) < areaOf(best->rect)))
            best = &child;
    }
    return best ? best->window : top.window;
}

HoverAnswer HoverDetector::detect(POINT p, HWND excluded, bool retry, int64_t requestId, const EarlyPost& early) {
    // Saved before the reset, since nudge needs to know how the previous call ended.
    const bool previousPartial = lastAnswerPartial;
    lastAnswerPartial = false;
    if (!topWindowsValid || topWindowsExcluded != excluded || GetTickCount64() - topWindowsTime > 400)
        refreshTopWindows(excluded);
    HoverAnswer answer;
    TopWindowEntry* top = targetWindowAt(p);
    if (!top) {
        answer = desktopAnswer(p, excluded);
    } else {
        const HWND T = top->window;
        const HWND W = targetChildAt(*top, p);
        if (!session_.ensure() || !session_.cacheRequest) {
            answer = windowAnswer(W, T);
        } else {
            // A first try has to stay quick and gets 168 in total; a retry may take 1500 in steps
            // of 500 and reports chains early as it goes.
            const DWORD total = retry ? 1500 : 168, step = retry ? 500 : 168;
            UiaWindowEntry::Progress progress;
            if (retry && early) progress = [&early](const std::vector<RECT>& chain) { early(chain); };
            RECT reference{};
            // If this fails the reference stays empty, and then no rectangle counts as covering
            // most of it.
            windowBounds(T, reference);
            std::vector<RECT> chain;
            bool timedOut = false;
            if (UiaWindowEntry* entry = UiaWindowEntry::acquire(uiaCache_, session_, T, reference)) {
                UiaWindowEntry::Search search = entry->findElementChain(p, total, step, retry, requestId, progress);
                chain = std::move(search.chain);
                timedOut = search.timedOut;
            }
            // A chain of one rectangle is not yet a find; it is used only by the forced choice
            // further down.
            bool found = chain.size() >= 2;
            RECT childBounds{};
            // The child window is searched as well when the top window gave nothing or only
            // something covering most of it.
            if (!(found && !coversMost(chain.front(), reference)) && W != T && windowBounds(W, childBounds)) {
                if (UiaWindowEntry* entry = UiaWindowEntry::acquire(uiaCache_, session_, W, childBounds)) {
                    UiaWindowEntry::Search search =
                        entry->findElementChain(p, total, step, retry, requestId, progress);
                    timedOut = timedOut || search.timedOut;
                    // The child's chain replaces the first only if its innermost rectangle is
                    // smaller. The reference moves with it, so later size tests and the outermost
                    // rectangle refer to the child.
                    if (search.chain.size() >= 2 && (!found || areaOf(search.chain.front()) < areaOf(chain.front()))) {
                        chain = std::move(search.chain);
                        found = true;
                        reference = childBounds;
                    }
                }
            }
            CandidatePicker picker(reference);
            // Without force a rectangle covering most of the window is refused here, which gives
            // MSAA its turn.
            if (found) picker.consider(chain.front(), false);
            RECT msaa{};
            if (!picker.found && IsWindow(W) && msaaRect(W, p, msaa) && msaa.right - msaa.left >= 4 &&
                msaa.bottom - msaa.top >= 4) {
                // Set directly, without the size test of consider, so a large MSAA rectangle is
                // taken too and then marked partial.
                picker.best = msaa;
                picker.found = true;
            }
            // The last resort from the chain: a large rectangle is better than none, though one
            // equal to the reference is still refused.
            if (!picker.found && !chain.empty()) picker.consider(chain.front(), true);
            if (picker.found) {
                answer.rects = nestedAnswer(picker.best, chain, reference);
                answer.ok = true;
                answer.partial = coversMost(picker.best, reference) || timedOut;
                lastAnswerPartial = answer.partial;
            } else {
                // The window gets a prompt, and windowAnswer then marks the answer partial, which
                // is what permits another prompt on a later call.
                nudge(W, previousPartial);
                answer = windowAnswer(W, T);
            }
        }
    }
    clipAnswerToMonitor(answer, p);
    answer.requestId = requestId;
    answer.early = false;
    return answer;
}

// A target under 4 pixels on a side gives way to its top window.
HoverAnswer HoverDetector::windowAnswer(HWND target, HWND top) {
    HoverAnswer answer;
    RECT r{};
    if (!windowBounds(target, r) || r.right - r.left < 4 || r.bottom - r.top < 4) {
        r = RECT{};
        windowBounds(top, r);
    }
    if (rectIsEmpty(r)) return answer;
    // The windows that hold the target, out to its top-level window: the wheel steps out through them.
    std::vector<RECT> outer;
    HWND parent = target != top ? GetParent(target) : nullptr;
    // The top window is still added before the walk ends; the cap of 64 bounds it.
    for (int depth = 0; parent && depth < 64; ++depth, parent = parent == top ? nullptr : GetParent(parent)) {
        RECT b{};
        if (windowBounds(parent, b)) outer.push_back(b);
    }
    answer.rects = nestedAnswer(r, outer, RECT{});
    answer.ok = true;
    answer.partial = true;
    lastAnswerPartial = true;
    return answer;
}

// Does not touch lastAnswerPartial, unlike windowAnswer.
HoverAnswer HoverDetector::monitorAnswer(POINT p) {
    HoverAnswer answer;
    answer.rects = {nearestMonitorRect(p)};
    answer.ok = true;
    answer.partial = true;
    return answer;
}

// Falls back to the monitor at each step that fails: no automation, no list view at the point, no
// icon under it.
HoverAnswer HoverDetector::desktopAnswer(POINT p, HWND excluded) {
    if (!session_.ensure()) return monitorAnswer(p);
    const HWND listView = desktopListView(p, excluded);
    if (!listView) return monitorAnswer(p);
    session_.setTimeouts(500);
    // Icon positions are reused for up to 800 ms for the same list view. A failed rebuild clears
    // the owner, so the next call tries again and does not trust half a list.
    if (iconsListView_ != listView || GetTickCount64() - iconsTime_ > 800) {
        if (!rebuildIcons(listView)) {
            icons_.clear();
            iconsListView_ = nullptr;
        }
    }
    const RECT* best = nullptr;
    for (const RECT& icon : icons_)
        if (rectContainsHalfOpen(icon, p) && (!best || areaOf(icon) < areaOf(*best))) best = &icon;
    if (!best) return monitorAnswer(p);
    HoverAnswer answer;
    answer.rects = {*best};
    answer.ok = true;
    answer.partial = false;
    return answer;
}

HWND HoverDetector::desktopListView(POINT p, HWND excluded) {
    // A search that found nothing is remembered for the 400 ms as well. A remembered list view is
    // used only while it lives and holds the point.
    if (listViewValid_ && listViewExcluded_ == excluded && GetTickCount64() - listViewTime_ <= 400) {
        RECT r{};
        if (!listView_) return nullptr;
        if (IsWindow(listView_) && GetWindowRect(listView_, &r) && rectContainsHalfOpen(r, p)) return listView_;
    }
    ListViewFinder finder{p, excluded};
    EnumWindows(findDesktopListView, reinterpret_cast<LPARAM>(&finder));
    listView_ = finder.found;
    listViewExcluded_ = excluded;
    listViewTime_ = GetTickCount64();
    listViewValid_ = true;
    return listView_;
}

// Reads the list view's direct children as icon rectangles. The owner and time are set before the
// reading, so the caller must reset them on false.
bool HoverDetector::rebuildIcons(HWND listView) {
    icons_.clear();
    iconsListView_ = listView;
    iconsTime_ = GetTickCount64();
    IUIAutomationCacheRequest* request = session_.cacheRequest.Get();
    ComPtr<IUIAutomationElement> element;
    ComPtr<IUIAutomationTreeWalker> walker;
    RECT bounds{};
    if (FAILED(session_.automation->ElementFromHandleBuildCache(listView, request, &element)) || !element ||
        FAILED(element->get_CachedBoundingRectangle(&bounds)) ||
        FAILED(session_.automation->get_ControlViewWalker(&walker)) || !walker)
        return false;
    ComPtr<IUIAutomationElement> child;
    if (FAILED(walker->GetFirstChildElementBuildCache(element.Get(), request, &child))) return false;
    const DWORD start = GetTickCount();
    // At most 200 children and about 50 ms: a longer list is cut short and still counts as
    // success. The unsigned subtraction stays right when the tick count wraps.
    for (int count = 0; child && count < 200 && GetTickCount() - start <= 50; ++count) {
        RECT r{};
        if (SUCCEEDED(child->get_CachedBoundingRectangle(&r)) || SUCCEEDED(child->get_CurrentBoundingRectangle(&r)))
            if (r.right - r.left >= 4 && r.bottom - r.top >= 4) icons_.push_back(r);
        ComPtr<IUIAutomationElement> next;
        if (FAILED(walker->GetNextSiblingElementBuildCache(child.Get(), request, &next))) return false;
        child = next;
    }
    return true;
}

// Asks the window's accessible object what lies at the point. The output is written only for a
// located object of at least 2 x 2 that holds the point.
bool HoverDetector::msaaRect(HWND window, POINT p, RECT& out) {
    ComPtr<IAccessible> accessible;
    if (FAILED(AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                          reinterpret_cast<void**>(accessible.GetAddressOf()))) ||
        !accessible)
        return false;
    VARIANT hit;
    VariantInit(&hit);
    if (FAILED(accessible->accHitTest(p.x, p.y, &hit))) return false;
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    long l = 0, t = 0, w = 0, h = 0;
    bool located = false;
    auto locateSelf = [&](IDispatch* dispatch) {
        ComPtr<IAccessible> object;
        if (dispatch && SUCCEEDED(dispatch->QueryInterface(IID_IAccessible, reinterpret_cast<void**>(object.GetAddressOf()))))
            located = SUCCEEDED(object->accLocation(&l, &t, &w, &h, self));
    };
    // The hit comes in three forms: an object of its own, the number of a simple child, or the
    // asked object itself. Any other type leaves it unlocated.
    if (hit.vt == VT_DISPATCH) {
        locateSelf(hit.pdispVal);
    } else if (hit.vt == VT_I4 && hit.lVal != CHILDID_SELF) {
        located = SUCCEEDED(accessible->accLocation(&l, &t, &w, &h, hit));
        // Some children are numbered but are objects too; if the parent cannot place one, it is
        // fetched and asked itself.
        if (!located) {
            ComPtr<IDispatch> child;
            if (SUCCEEDED(accessible->get_accChild(hit, &child))) locateSelf(child.Get());
        }
    } else if (hit.vt == VT_I4) {
        located = SUCCEEDED(accessible->accLocation(&l, &t, &w, &h, self));
    }
    // Releases the object the hit may hold, so it has to come after its last use.
    VariantClear(&hit);
    if (!located || w < 2 || h < 2) return false;
    RECT r{l, t, l + w, t + h};
    // The reported place is checked against the point, as a server may answer with a rectangle
    // lying elsewhere.
    if (!rectContainsHalfOpen(r, p)) return false;
    out = r;
    return true;
}

// Sends WM_GETOBJECT, which can make a program set up its accessibility objects, so a later detect
// may find more. A new window is prompted at once; the same one again only after a partial answer,
// at least 300 ms later and 5 times in all.
void HoverDetector::nudge(HWND window, bool previousPartial) {
    if (!window) return;
    const uint64_t now = GetTickCount64();
    if (window != nudgedWindow_) {
        nudgedWindow_ = window;
        nudgeCount_ = 1;
    } else if (previousPartial && now - nudgeTime_ >= 300 && nudgeCount_ < 5) {
        ++nudgeCount_;
    } else {
        return;
    }
    nudgeTime_ = now;
    DWORD_PTR result = 0;
    // The reply is not used. The 120 ms limit and the hung-window flag keep a stuck program from
    // holding up detection.
    SendMessageTimeoutW(window, WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_CLIENT), SMTO_ABORTIFHUNG, 120, &result);
}
