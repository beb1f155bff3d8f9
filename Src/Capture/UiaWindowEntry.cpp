/*
 * Finds the nested UI Automation elements under a point of a window and keeps what it has read as
 * a tree, so that later searches go on from it. UiaSession holds the automation object and the
 * cache request; its ensure must succeed before acquire, which finds or builds a window's entry.
 * findElementChain walks down from node 0, letting expandNode read children only where the point
 * leads, and chainAt turns the node reached into rectangles. Nodes refer to each other by index
 * into one vector, and a node whose expansion ran out of time resumes at its next child.
 */
#include "Capture/UiaWindowEntry.h"

#include <algorithm>

#include "Capture/HoverDetect.h"
#include "Capture/HoverQuery.h"

using Microsoft::WRL::ComPtr;

namespace {

// Cached values came along with an earlier request; current ones cost a call to the window's
// provider.
bool readRect(IUIAutomationElement* element, bool cached, RECT& out) {
    HRESULT hr = cached ? element->get_CachedBoundingRectangle(&out) : element->get_CurrentBoundingRectangle(&out);
    return SUCCEEDED(hr);
}

}  // namespace

// Tries once per session, so a failure is final. COM must already be initialized on the calling
// thread.
bool UiaSession::ensure() {
    if (tried) return automation != nullptr;
    tried = true;
    // The newer object first: only it has the time-outs that keep a hung provider from holding the worker.
    if (SUCCEEDED(CoCreateInstance(kClsidCUIAutomation8, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IUIAutomation),
                                   reinterpret_cast<void**>(automation.GetAddressOf()))))
        automation.As(&automation2);
    else if (FAILED(CoCreateInstance(kClsidCUIAutomation, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IUIAutomation),
                                     reinterpret_cast<void**>(automation.ReleaseAndGetAddressOf()))))
        automation.Reset();
    if (!automation) return false;
    ComPtr<IUIAutomationCacheRequest> request;
    // One request brings an element and its direct children with these three properties. Full mode
    // keeps the children usable for requests of their own later. The request is stored only if
    // every step succeeded; otherwise it stays null, and ensure still returns true.
    if (SUCCEEDED(automation->CreateCacheRequest(&request)) &&
        SUCCEEDED(request->AddProperty(kUiaBoundingRectangleProperty)) &&
        SUCCEEDED(request->AddProperty(kUiaIsOffscreenProperty)) &&
        SUCCEEDED(request->AddProperty(kUiaControlTypeProperty)) &&
        SUCCEEDED(request->put_TreeScope(static_cast<UiaTreeScope>(UiaTreeScopeElement | UiaTreeScopeChildren))) &&
        SUCCEEDED(request->put_AutomationElementMode(UiaElementModeFull)) &&
        SUCCEEDED(automation->get_ControlViewCondition(&controlView)) &&
        SUCCEEDED(request->put_TreeFilter(controlView.Get())))
        cacheRequest = request;
    return true;
}

void UiaSession::setTimeouts(int64_t milliseconds) {
    // Only the newer object has time-outs; with the older one this does nothing.
    if (!automation2) return;
    const DWORD ms = static_cast<DWORD>(std::clamp<int64_t>(milliseconds, 1, 60000));
    automation2->put_ConnectionTimeout(ms);
    automation2->put_TransactionTimeout(ms);
}

void UiaWindowEntry::clear() {
    window = nullptr;
    windowRect = RECT{};
    lastUse = 0;
    nodes.clear();
}

void UiaWindowEntry::setTimeouts(int64_t milliseconds) {
    if (session) session->setTimeouts(milliseconds);
}

// The entry returned lies inside the vector: a later call may move it or give its slot to another
// window, so the pointer must not be kept across calls.
UiaWindowEntry* UiaWindowEntry::acquire(std::vector<UiaWindowEntry>& cache, UiaSession& session, HWND window,
                                        const RECT& rect) {
    const uint64_t now = GetTickCount64();
    UiaWindowEntry* entry = nullptr;
    for (UiaWindowEntry& e : cache)
        if (e.window == window) {
            // A moved or resized window needs a new tree, as the nodes are clipped to the old
            // rectangle. Each hit renews the 700 ms: uses at 0, 600 and 1200 all get the same
            // tree.
            if (EqualRect(&e.windowRect, &rect) && now - e.lastUse <= 700 && !e.nodes.empty()) {
                e.lastUse = now;
                return &e;
            }
            entry = &e;
            break;
        }
    if (!entry) {
        if (cache.size() < kMaxEntries) {
            entry = &cache.emplace_back();
        } else {
            // With the cache full, the entry unused for longest makes room; a cleared one has
            // lastUse 0 and goes first.
            entry = &*std::min_element(cache.begin(), cache.end(), [](const UiaWindowEntry& a, const UiaWindowEntry& b) {
                return a.lastUse < b.lastUse;
            });
        }
    }
    entry->clear();
    entry->window = window;
    entry->windowRect = rect;
    entry->lastUse = now;
    entry->session = &session;
    entry->setTimeouts(600);
    ComPtr<IUIAutomationElement> element;
    HRESULT hr = session.automation->ElementFromHandleBuildCache(window, session.cacheRequest.Get(), &element);
    // Only a time-out gets a second attempt; any other error counts at once.
    if (hr == kUiaTimeout) {
        entry->setTimeouts(600);
        hr = session.automation->ElementFromHandleBuildCache(window, session.cacheRequest.Get(),
                                                              element.ReleaseAndGetAddressOf());
    }
    if (FAILED(hr) || !element) {
        entry->clear();
        return nullptr;
    }
    UiaNode root;
    root.element = element;
    // The root takes the caller's rectangle, not the element's own, and its children are clipped
    // to the same one.
    root.rect = rect;
    entry->nodes.push_back(std::move(root));
    return entry;
}

// Done means the children are in the tree. OutOfTime leaves the node resumable. A node marked as
// failed stays so until the entry is rebuilt.
int UiaWindowEntry::expandNode(int index, DWORD deadline, DWORD stepBudget, int64_t requestId) {
    if (index < 0 || index >= static_cast<int>(nodes.size())) return Failed;
    if (nodes[index].failed || !nodes[index].element) return Failed;
    if (nodes[index].done) return Done;
    IUIAutomationCacheRequest* request = session ? session->cacheRequest.Get() : nullptr;
    auto remaining = [&]() -> int64_t {
        // The smaller of the step budget and the time to the deadline: a budget of 100 with 30 ms
        // to go gives 30. Negative once the deadline has passed.
        return std::min<int64_t>(stepBudget, static_cast<int64_t>(deadline) - static_cast<int64_t>(GetTickCount()));
    };
    if (!nodes[index].childrenFetched) {
        int64_t left = remaining();
        if (left < 2) return OutOfTime;
        setTimeouts(left);
        ComPtr<IUIAutomationElement> updated;
        // The root came from acquire with its children cached; any other node holds only its own
        // properties and has to ask for its children.
        if (index == 0) {
            updated = nodes[0].element;
        } else {
            HRESULT hr = nodes[index].element->BuildUpdatedCache(request, &updated);
            if (hr == kUiaTimeout && (left = remaining()) >= 2) {
                setTimeouts(left);
                hr = nodes[index].element->BuildUpdatedCache(request, updated.ReleaseAndGetAddressOf());
            }
            if (FAILED(hr)) updated.Reset();
        }
        ComPtr<IUIAutomationElementArray> array;
        int length = 0;
        // A null array means no children and is not a failure.
        if (!updated || FAILED(updated->GetCachedChildren(&array)) ||
            (array && FAILED(array->get_Length(&length)))) {
            nodes[index].failed = true;
            return Failed;
        }
        nodes[index].children = array;
        nodes[index].childCount = array ? length : 0;
        nodes[index].childrenFetched = true;
        lastUse = GetTickCount64();
    }
    while (nodes[index].nextChild < nodes[index].childCount) {
        if (static_cast<int64_t>(GetTickCount()) - static_cast<int64_t>(deadline) >= 0) return OutOfTime;
        const int i = nodes[index].nextChild;
        // Looks for a newer request at children 0, 64, 128 and so on. As nextChild has not moved
        // yet, this child is read when the expansion resumes.
        if (i % 64 == 0 && requestId != HoverQuery::latestId()) return OutOfTime;
        // At the node limit the rest of the children are left out, and the node still counts as
        // done.
        if (nodes.size() >= kMaxNodes) break;
        // Advanced before the child is read, so one that cannot be read is skipped and not tried
        // again.
        ++nodes[index].nextChild;
        ComPtr<IUIAutomationElement> child;
        if (FAILED(nodes[index].children->GetElement(i, &child)) || !child) continue;
        BOOL offscreen = FALSE;
        if (SUCCEEDED(child->get_CachedIsOffscreen(&offscreen)) && offscreen) continue;
        RECT r{};
        if (!readRect(child.Get(), true, r)) continue;
        RECT clipped{};
        IntersectRect(&clipped, &r, &windowRect);
        // Drops slivers: in a window ending at 1920, a child from 1919 to 2100 keeps a width of 1
        // and is left out.
        if (clipped.right - clipped.left < 2 || clipped.bottom - clipped.top < 2) continue;
        UiaControlTypeId type = 0;
        HRESULT hr = request ? child->get_CachedControlType(&type) : child->get_CurrentControlType(&type);
        UiaNode node;
        node.element = child;
        node.rect = clipped;
        node.parent = index;
        node.isContainer = SUCCEEDED(hr) && (type == kUiaPaneControlType || type == kUiaGroupControlType);
        // Adding a node may move the whole vector, so no reference to a node may be held across
        // this line; hence the repeated nodes[index].
        nodes.push_back(std::move(node));
        nodes[index].childNodes.push_back(static_cast<int>(nodes.size()) - 1);
    }
    nodes[index].children.Reset();
    nodes[index].done = true;
    return Done;
}

UiaWindowEntry::Search UiaWindowEntry::findElementChain(POINT p, DWORD totalBudget, DWORD stepBudget,
                                                        bool progressive, int64_t requestId,
                                                        const Progress& progress) {
    Search out;
    const DWORD deadline = GetTickCount() + totalBudget;
    int e = 0;
    DWORD lastProgress = 0;
    bool progressSent = false;
    // The limit of 80 counts moves to a peer as well as steps down.
    for (int depth = 0; depth < 80; ++depth) {
        if (requestId != HoverQuery::latestId()) {
            out.timedOut = true;
            break;
        }
        const int result = expandNode(e, deadline, stepBudget, requestId);
        if (result == OutOfTime) {
            out.timedOut = true;
            break;
        }
        if (result == Failed) break;
        int next = -1;
        const std::vector<int>& kids = nodes[e].childNodes;
        // Backwards, so where siblings overlap the later one wins.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            if (rectContainsHalfOpen(nodes[*it].rect, p)) {
                next = *it;
                break;
            }
        if (next >= 0 && progressive && progress) {
            const DWORD now = GetTickCount();
            // The first partial chain goes out at once, further ones at least 32 ms apart.
            if (!progressSent || now - lastProgress >= 32) {
                std::vector<RECT> chain = chainAt(next, p);
                if (!chain.empty()) progress(chain);
                lastProgress = now;
                progressSent = true;
            }
        }
        if (next < 0) next = findCoveredPeer(e, p);
        if (next < 0) break;
        e = next;
    }
    // Also after a time-out or a failure: the chain then ends at the deepest node reached.
    out.chain = chainAt(e, p);
    return out;
}

// Leaves a dead end: a pane or group that exactly fills its parent but has no child at the point
// may hide a sibling listed before it. If a list and then a pane both fill the window, the search
// enters the pane first, finds nothing there and is sent to the list. If no earlier sibling fits,
// the parent is tested the same way. Only earlier siblings qualify, so the search does not return
// to the one it left.
int UiaWindowEntry::findCoveredPeer(int node, POINT p) const {
    int e = node;
    while (e > 0 && e < static_cast<int>(nodes.size())) {
        const UiaNode& n = nodes[e];
        if (n.parent < 0 || !n.isContainer || !EqualRect(&n.rect, &nodes[n.parent].rect)) return -1;
        for (int sibling : nodes[n.parent].childNodes) {
            if (sibling == e) break;
            if (rectContainsHalfOpen(nodes[sibling].rect, p)) return sibling;
        }
        e = n.parent;
    }
    return -1;
}

// Rectangles from the innermost outward. Equal neighbours are merged, so a pane filling its window
// adds no second rectangle.
std::vector<RECT> UiaWindowEntry::chainAt(int node, POINT p) const {
    std::vector<RECT> chain;
    for (int e = node; e >= 0 && e < static_cast<int>(nodes.size()); e = nodes[e].parent) {
        const RECT& r = nodes[e].rect;
        if (rectIsEmpty(r) || !rectContainsHalfOpen(r, p)) continue;
        if (!chain.empty() && EqualRect(&chain.back(), &r)) continue;
        chain.push_back(r);
    }
    return chain;
}
