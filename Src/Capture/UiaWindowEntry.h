#pragma once
// The UI Automation side of hover detection: the worker's automation objects, and per window a lazily grown tree
// of elements in which the chain of elements under a point is searched within a time budget. Used only on the
// hover worker.
#include <windows.h>
#include <wrl/client.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "Core/UiAutomationClient.h"

// The automation object of the worker thread and its cache request (bounding rectangle, off-screen flag and
// control type of an element and its children, control view). Made once; empty when UI Automation is missing.
struct UiaSession {
    Microsoft::WRL::ComPtr<IUIAutomation> automation;
    Microsoft::WRL::ComPtr<IUIAutomation2> automation2;  // null with the older automation object: no time-outs
    Microsoft::WRL::ComPtr<IUIAutomationCacheRequest> cacheRequest;
    Microsoft::WRL::ComPtr<IUIAutomationCondition> controlView;
    bool tried = false;

    // Creates the objects on the first call; true when an automation object exists.
    bool ensure();
    // Connection and transaction time-outs, clamped to [1, 60000] ms; nothing without IUIAutomation2.
    void setTimeouts(int64_t milliseconds);
};

struct UiaNode {
    Microsoft::WRL::ComPtr<IUIAutomationElement> element;
    Microsoft::WRL::ComPtr<IUIAutomationElementArray> children;
    int nextChild = 0;
    int childCount = 0;
    RECT rect{};
    int parent = -1;
    bool isContainer = false;  // a pane or group: it may cover its parent without being what the user sees
    bool childrenFetched = false, done = false, failed = false, retried = false;
    std::vector<int> childNodes;
};

class UiaWindowEntry {
public:
    static constexpr size_t kMaxEntries = 3;
    static constexpr size_t kMaxNodes = 12000;
    enum Expand { Done = 0, OutOfTime = 1, Failed = 2 };

    HWND window = nullptr;
    RECT windowRect{};
    uint64_t lastUse = 0;
    UiaSession* session = nullptr;
    std::vector<UiaNode> nodes;  // node 0 is the window's own element

    // The entry of the window in the cache, made or refreshed as needed; null when the window has no element.
    static UiaWindowEntry* acquire(std::vector<UiaWindowEntry>& cache, UiaSession& session, HWND window,
                                   const RECT& rect);
    void clear();
    void setTimeouts(int64_t milliseconds);
    // Reads the children of a node up to the deadline (GetTickCount) within the step budget.
    int expandNode(int index, DWORD deadline, DWORD stepBudget, int64_t requestId);

    using Progress = std::function<void(const std::vector<RECT>& chain)>;
    struct Search {
        std::vector<RECT> chain;  // innermost first
        bool timedOut = false;
    };
    Search findElementChain(POINT p, DWORD totalBudget, DWORD stepBudget, bool progressive, int64_t requestId,
                            const Progress& progress);
    // A child listed before a container that exactly covers its parent and that contains the point; -1 when none.
    int findCoveredPeer(int node, POINT p) const;
    // The rectangles containing the point from the node up to the root, repeated ones left out.
    std::vector<RECT> chainAt(int node, POINT p) const;
};
