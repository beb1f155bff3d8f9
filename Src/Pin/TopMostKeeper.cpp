/*
 * Hooks a window with a subclass procedure that undoes attempts to take it out of the top-most
 * band while a caller's predicate says it should stay there. Installing puts the callbacks in a
 * heap record that serves as the subclass's data, and a window property holds the same pointer so
 * that a later install can find and replace it. The procedure corrects z-order requests before
 * they take effect and a lost top-most style afterwards, and it frees the record when the window
 * is destroyed.
 */
#include "Pin/TopMostKeeper.h"

#include "Nimb/CallbackGuard.h"

#include <commctrl.h>

namespace {
// The window property that points at the installed record (MinGW's comctl32 has no GetWindowSubclass).
constexpr wchar_t kKeeperProperty[] = L"KorvaneTopMostKeeper";

bool wantsTop(const TopMostKeeper* keeper) {
    return keeper && keeper->shouldStayTopMost && keeper->shouldStayTopMost();
}

void reasserted(const TopMostKeeper* keeper) {
    if (keeper->onReasserted) keeper->onReasserted();
}
}  // namespace

bool installTopMostKeeper(HWND window, TopMostKeeper keeper) {
    if (!window) return false;
    if (auto* old = static_cast<TopMostKeeper*>(GetPropW(window, kKeeperProperty))) {
        // The subclass goes before the record is deleted, because its procedure reads the record
        // through its data pointer.
        RemoveWindowSubclass(window, Nimb::guardedSubclassProc<topMostKeeperProc>, kTopMostKeeperId);
        RemovePropW(window, kKeeperProperty);
        delete old;
    }
    auto* record = new TopMostKeeper(std::move(keeper));
    if (SetWindowSubclass(window, Nimb::guardedSubclassProc<topMostKeeperProc>, kTopMostKeeperId, reinterpret_cast<DWORD_PTR>(record))) {
        SetPropW(window, kKeeperProperty, record);
        return true;
    }
    delete record;
    return false;
}

LRESULT CALLBACK topMostKeeperProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
    auto* keeper = reinterpret_cast<TopMostKeeper*>(data);
    switch (msg) {
    case WM_WINDOWPOSCHANGING: {
        auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
        if (!pos || (pos->flags & SWP_NOZORDER) || !wantsTop(keeper)) break;
        HWND after = pos->hwndInsertAfter;
        if (after == HWND_TOP || after == HWND_TOPMOST) break;
        // A place behind another top-most window stays in the band and is left alone; a bottom,
        // not-top-most, dead or ordinary neighbour is replaced.
        bool bandKept = after != HWND_BOTTOM && after != HWND_NOTOPMOST && IsWindow(after) &&
                        (GetWindowLongPtrW(after, GWL_EXSTYLE) & WS_EX_TOPMOST);
        if (bandKept) break;
        pos->hwndInsertAfter = HWND_TOPMOST;
        reasserted(keeper);
        break;
    }
    case WM_STYLECHANGED:
        if (wParam == WPARAM(GWL_EXSTYLE) && wantsTop(keeper) &&
            !(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST)) {
            // This call comes back through WM_WINDOWPOSCHANGING with HWND_TOPMOST, which passes
            // there unchanged, so it does not trigger a second correction.
            SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
            reasserted(keeper);
        }
        break;
    case WM_NCDESTROY:
        RemoveWindowSubclass(window, Nimb::guardedSubclassProc<topMostKeeperProc>, kTopMostKeeperId);
        RemovePropW(window, kKeeperProperty);
        delete keeper;
        return DefSubclassProc(window, msg, wParam, lParam);
    }
    return DefSubclassProc(window, msg, wParam, lParam);
}
