// The scroll engine's input: the window under the selection, synthetic wheels with the engine's marker, and the
// low-level mouse hook that hands the user's own wheel and middle button to the engine.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cwctype>

#include "Nimb/CallbackGuard.h"
#include "Tool/CaptureSurface.h"
#include "Scroll/LongCapture.h"

namespace {

// Links the engine to the mouse in both directions. Outgoing wheels carry kLongWheelMarker, and
// the hook and onWheel use that mark to tell them from the user's, which switch the engine to
// manual scrolling or move the view. A probe thread finds out whether the target window answers
// messages: ask hands it one question and takeAnswer collects the reply before another can be
// asked. A hook procedure receives no context pointer, so this variable leads it to the engine
// between installHook and removeHook.
LongCapture* hookedEngine = nullptr;

LRESULT CALLBACK longMouseHookProc(int code, WPARAM message, LPARAM data) {
    if (code == HC_ACTION && hookedEngine) {
        const auto* info = reinterpret_cast<const MSLLHOOKSTRUCT*>(data);
        // The high word of mouseData holds the wheel delta as a signed 16-bit value: 0xFF88 must
        // become -120, hence the cast to short. The event is passed on afterwards in every case,
        // so the hook watches without swallowing input.
        if (info->dwExtraInfo != kLongWheelMarker && (message == WM_MOUSEWHEEL || message == WM_MBUTTONDOWN))
            hookedEngine->onUserMouse(message, info->pt, short(HIWORD(info->mouseData)));
    }
    return CallNextHookEx(nullptr, code, message, data);
}

// Right and bottom edges are outside: a rectangle from 0 to 100 contains 99 but not 100.
bool containsPoint(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

}  // namespace

bool sendWheel(int delta) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = MOUSEEVENTF_WHEEL;
    input.mi.mouseData = DWORD(delta);
    input.mi.dwExtraInfo = kLongWheelMarker;
    // True means that the event entered the input stream, not that a window has scrolled.
    return SendInput(1, &input, sizeof input) == 1;
}

TargetProbe::TargetProbe() {
    thread = std::thread([this] {
        std::unique_lock<std::mutex> lock(mutex);
        while (true) {
            wake.wait(lock, [this] { return quit || (out && !hasAnswer); });
            if (quit) return;
            // The question is copied before unlocking, so ask, waiting and the destructor are not
            // blocked while the target is slow to reply.
            HWND target = window;
            const uint64_t at = asked;
            lock.unlock();
            // Short tries, so that ending the probe never waits long for a window that does not answer.
            bool answered = false;
            while (!answered && IsWindow(target)) {
                DWORD_PTR result = 0;
                // WM_NULL asks nothing of the window; a reply only shows that its thread is
                // handling messages. A timeout returns 0 and the loop tries again for as long as
                // the window exists.
                answered = SendMessageTimeoutW(target, WM_NULL, 0, 0, SMTO_NORMAL, 100, &result) != 0;
                std::lock_guard<std::mutex> check(mutex);
                // Checked after every try, so the destructor waits for roughly one 100 ms timeout
                // at most. The inner lock ends with each pass, which leaves the mutex free for
                // lock.lock() below.
                if (quit) return;
            }
            lock.lock();
            answeredAsk = at;  // a window that went away answers nothing more: its wheels count as taken
            hasAnswer = true;
            out = false;
        }
    });
}

TargetProbe::~TargetProbe() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the mutex, so the worker cannot miss it between testing its condition and
        // going to sleep. The join then keeps the members alive until the thread has ended.
        quit = true;
    }
    wake.notify_all();
    if (thread.joinable()) thread.join();
}

bool TargetProbe::ask(HWND target, uint64_t askedAt) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // One question at a time: refused while one is under way and also while an answer is still
        // uncollected.
        if (out || hasAnswer) return false;
        window = target;
        asked = askedAt;
        out = true;
    }
    wake.notify_all();
    return true;
}

bool TargetProbe::takeAnswer(uint64_t& askedAt) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!hasAnswer) return false;
    askedAt = answeredAsk;
    // Collecting the answer is what lets ask accept the next question.
    hasAnswer = false;
    return true;
}

bool TargetProbe::waiting(uint64_t& askedAt) const {
    std::lock_guard<std::mutex> lock(mutex);
    // Written even when the result is false; it then holds the time of the latest question, not of
    // a pending one.
    askedAt = asked;
    return out;
}

// Gives the bare file name in lower case, so a path ending in \Reader.EXE yields reader.exe. The
// result is empty for a null window, a process that cannot be opened or a failed query.
std::wstring exeNameOfWindow(HWND window) {
    if (!window) return {};
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return {};
    wchar_t path[MAX_PATH * 2];
    DWORD size = DWORD(std::size(path));
    std::wstring name;
    if (QueryFullProcessImageNameW(process, 0, path, &size)) {
        name.assign(path, size);
        const size_t slash = name.find_last_of(L"\\/");
        if (slash != std::wstring::npos) name.erase(0, slash + 1);
        for (wchar_t& c : name) c = wchar_t(std::towlower(c));
    }
    CloseHandle(process);
    return name;
}

HWND LongCapture::targetWindow() {
    const uint64_t now = GetTickCount64();
    // A found window is reused for 500 ms while it still exists. A failed search is not reused, so
    // the next call looks again.
    if (scroll.target && IsWindow(scroll.target) && scroll.lastTargetLookup && now - scroll.lastTargetLookup < 500)
        return scroll.target;
    const RECT sel = selectionClient();
    const POINT origin = clientOrigin();
    scroll.point = POINT{(sel.left + sel.right) / 2 + origin.x, (sel.top + sel.bottom) / 2 + origin.y};
    HWND found = nullptr;
    const DWORD self = GetCurrentProcessId();
    // Walks the top-level windows from front to back, so the first match is the frontmost one at
    // the centre of the selection.
    for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        // Windows of this process are skipped, or the capture window over the selection could be
        // found instead of the one beneath.
        if (pid == self || !IsWindowVisible(w) || !IsWindowEnabled(w)) continue;
        const LONG_PTR ex = GetWindowLongPtrW(w, GWL_EXSTYLE);
        // Layered and transparent together mean that mouse input falls through the window, so it
        // cannot be the target.
        if ((ex & WS_EX_LAYERED) && (ex & WS_EX_TRANSPARENT)) continue;
        RECT r{};
        if (!GetWindowRect(w, &r) || !containsPoint(r, scroll.point)) continue;
        found = w;
        break;
    }
    // ChildWindowFromPointEx looks only at direct children, so each pass goes one level deeper. It
    // ends when no child lies at the point or after 16 levels.
    for (int level = 0; found && level < 16; ++level) {
        POINT p = scroll.point;
        ScreenToClient(found, &p);
        HWND child = ChildWindowFromPointEx(found, p, CWP_SKIPINVISIBLE | CWP_SKIPDISABLED | CWP_SKIPTRANSPARENT);
        if (!child || child == found) break;
        found = child;
    }
    scroll.target = found;
    scroll.lastTargetLookup = now;
    return scroll.target;
}

bool LongCapture::wheelAtCentre(int delta) {
    if (delta == 0) return false;
    const RECT sel = selectionClient();
    if (sel.right <= sel.left || sel.bottom <= sel.top) return false;
    const POINT origin = clientOrigin();
    const RECT screen{sel.left + origin.x, sel.top + origin.y, sel.right + origin.x, sel.bottom + origin.y};
    scroll.point = POINT{(screen.left + screen.right) / 2, (screen.top + screen.bottom) / 2};
    POINT cursor{};
    GetCursorPos(&cursor);
    // The wheel event carries no position of its own, so a pointer outside the selection is moved
    // to its centre for the event and then put back.
    const bool park = !containsPoint(screen, cursor);
    if (park) SetCursorPos(scroll.point.x, scroll.point.y);
    sendWheel(delta);
    if (park) SetCursorPos(cursor.x, cursor.y);
    return true;
}

void LongCapture::installHook() {
    hookedEngine = this;
    // Windows calls a low-level hook on the thread that installed it, so that thread has to keep
    // pumping messages.
    if (!scroll.hook)
        scroll.hook =
            SetWindowsHookExW(WH_MOUSE_LL, Nimb::guardedHookProc<longMouseHookProc>, GetModuleHandleW(nullptr), 0);
}

void LongCapture::removeHook() {
    if (scroll.hook) UnhookWindowsHookEx(scroll.hook);
    scroll.hook = nullptr;
    // Clears the pointer only if it is still this engine's, so removing an older engine does not
    // cut off one installed later.
    if (hookedEngine == this) hookedEngine = nullptr;
}

void LongCapture::onUserMouse(WPARAM message, POINT screen, int wheelDelta) {
    if (!running || finished || (bar && bar->editing) || scroll.inHook) return;
    // In manual mode wheel turns are only added up, without regard to direction or pointer
    // position: 120 and -120 give 240.
    if (message == WM_MOUSEWHEEL && manual) {
        scroll.userWheelSum += std::abs(wheelDelta);
        return;
    }
    if (manual) return;
    const POINT origin = clientOrigin();
    const RECT sel = selectionClient();
    const RECT selection{sel.left + origin.x, sel.top + origin.y, sel.right + origin.x, sel.bottom + origin.y};
    const POINT client{screen.x - origin.x, screen.y - origin.y};
    // The selection is compared in screen coordinates, but the preview in client coordinates.
    // Input over the preview does not end automatic scrolling.
    if (!containsPoint(selection, screen) || hitPreview(client)) return;
    // The flag keeps mouse events that arrive during the switch from entering this method again.
    scroll.inHook = true;
    switchToManual();
    scroll.inHook = false;
}

bool LongCapture::onWheel(POINT p, float d) {
    if (d == 0) return false;
    // The engine's own wheel (a replay that came back to the capture window) is no user's scroll.
    if (GetMessageExtraInfo() == LPARAM(kLongWheelMarker)) return true;
    const RECT sel = selectionClient();
    const bool inside = p.x >= sel.left && p.x <= sel.right && p.y >= sel.top && p.y <= sel.bottom;
    const float s = std::max(scale(), 1.0f);
    if (!(bar && bar->drawingToolActive)) {
        if (!finished && inside) {
            if (!running) {
                begin(true);
                // If begin did not leave a running capture, the wheel is still consumed but not
                // replayed.
                if (!running || finished) return true;
            } else if (!manual) {
                switchToManual();
            }
            if (paused) setPaused(false);
            // Converts the distance back to wheel units, 60 scaled units per notch: 90 at scale
            // 1.5 gives 120. A small 0.2 at scale 1 rounds to 0 and is raised to a whole notch in
            // its direction.
            int raw = int(std::lround(d * 120 / (s * 60)));
            if (raw == 0) raw = d > 0 ? 120 : -120;
            sendWheel(raw);
            return true;
        }
        // The layout is refreshed first, so the hit test works on the preview's current place.
        layoutPreview();
        if (stitch.rows > rowsInView && hitPreview(p)) {
            view.browse = true;
            view.atStart = view.atEnd = false;
            refreshViewBitmap();
            scrollViewBy(-0.16f * d);
            return true;
        }
        return false;
    }
    if (stitch.rows <= rowsInView) return false;
    layoutPreview();
    if (inside) {
        const float v = float(std::min(rowsInView, stitch.rows));
        float r = float(stitch.rows) - v;
        if (r < 2) r = 1;
        // One notch moves by 0.8 of a view. With 3000 rows and 1000 in view, r is 2000, so 60 at
        // scale 1 lowers the fraction by 0.4, which is 800 rows.
        setViewFraction(view.fraction - d / (s * 60) * 0.8f * v / r);
        return true;
    }
    if (hitPreview(p)) {
        view.browse = true;
        view.atStart = view.atEnd = false;
        scrollViewBy(-0.16f * d);
        return true;
    }
    return false;
}
