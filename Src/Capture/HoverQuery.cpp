/*
 * Runs hover detection on one worker thread and brings the answers back to the thread that made
 * the first request. request() writes the point and a fresh id into a single slot under
 * hoverMutex, so a newer request replaces one not yet taken. workerMain copies the slot, detects
 * with the lock released and posts heap-allocated answers to a message-only window, which passes
 * them to hoverResultCallback. That first thread must pump messages, or no answer is delivered.
 */
#include "Capture/HoverQuery.h"

#include <objbase.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "Capture/HoverDetect.h"
#include "Nimb/CallbackGuard.h"

HoverResultCallback hoverResultCallback;

namespace {

// The request state shared by the UI thread and the worker.
std::mutex hoverMutex;
std::condition_variable hoverWake;
POINT requestPoint{};
HWND excludedWindow = nullptr;
bool retryFlag = false;
int64_t pendingId = 0;
bool pending = false;
bool invalidateFlag = false;
int64_t idCounter = 0;
std::atomic<int64_t> latest{0};
std::atomic<int64_t> cacheGeneration{0};
bool started = false;
bool classRegistered = false;
HWND answerWindow = nullptr;

LRESULT CALLBACK hoverQueryWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == HoverQuery::kAnswerMessage && lParam) {
        // Takes back the ownership that post() gave up, so the record is freed even when no
        // callback is set.
        std::unique_ptr<HoverAnswer> answer(reinterpret_cast<HoverAnswer*>(lParam));
        if (hoverResultCallback)
            hoverResultCallback(answer->rects, answer->ok, answer->requestId, answer->partial, answer->early);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void post(HWND window, std::unique_ptr<HoverAnswer> answer) {
    // The receiver owns the record only once the message is queued; with no window or a failed
    // post, the unique_ptr still frees it here.
    if (window && PostMessageW(window, HoverQuery::kAnswerMessage, 0, reinterpret_cast<LPARAM>(answer.get())))
        answer.release();
}

DWORD WINAPI workerMain(void* desktop) {
    // Window lists are taken in the desktop of the capture window, also when the process was started in another
    // desktop than its new threads would get (Wine gives them the default one).
    if (desktop) SetThreadDesktop(static_cast<HDESK>(desktop));
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    auto detector = std::make_unique<HoverDetector>();
    std::unique_lock<std::mutex> lock(hoverMutex);
    for (;;) {
        hoverWake.wait(lock, [] { return pending || invalidateFlag; });
        // Invalidation goes first and then loops back to the wait. A request made after
        // invalidate() leaves pending set, so the next round takes it at once, with the caches
        // already dropped.
        if (invalidateFlag) {
            invalidateFlag = false;
            lock.unlock();
            detector->dropStaleCaches(cacheGeneration.load());
            lock.lock();
            continue;
        }
        const POINT p = requestPoint;
        const HWND excluded = excludedWindow;
        const bool retry = retryFlag;
        const int64_t id = pendingId;
        const HWND window = answerWindow;
        pending = false;
        lock.unlock();
        // Checked again because invalidate() raises the generation before it takes the lock, so a
        // request can be picked up before invalidateFlag is set.
        detector->dropStaleCaches(cacheGeneration.load());
        // Captures window and id by value: early answers carry the same id as the final one, even
        // if a newer request has overwritten the slot meanwhile.
        auto early = [window, id](const std::vector<RECT>& chain) {
            auto answer = std::make_unique<HoverAnswer>();
            answer->rects = chain;
            answer->ok = true;
            answer->early = true;
            answer->requestId = id;
            post(window, std::move(answer));
        };
        post(window, std::make_unique<HoverAnswer>(detector->detect(p, excluded, retry, id, early)));
        lock.lock();
    }
}

void start() {
    HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = Nimb::guardedWndProc<hoverQueryWndProc>;
    wc.hInstance = module;
    wc.lpszClassName = HoverQuery::kWindowClass;
    classRegistered = RegisterClassW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    if (classRegistered)
        answerWindow = CreateWindowExW(0, HoverQuery::kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module,
                                       nullptr);
    HDESK desktop = GetThreadDesktop(GetCurrentThreadId());
    if (HANDLE thread = CreateThread(nullptr, 0, workerMain, desktop, 0, nullptr)) CloseHandle(thread);
    started = true;
}

}  // namespace

int64_t HoverQuery::request(POINT screen, HWND excluded, bool retry) {
    if (!started) start();
    int64_t id;
    {
        std::lock_guard<std::mutex> lock(hoverMutex);
        requestPoint = screen;
        excludedWindow = excluded;
        retryFlag = retry;
        id = pendingId = ++idCounter;
        latest = id;
        pending = true;
    }
    hoverWake.notify_one();
    return id;
}

int64_t HoverQuery::cancel() {
    std::lock_guard<std::mutex> lock(hoverMutex);
    pending = false;
    // A detection already running is not interrupted here; its answer still arrives, but with an
    // id below the new latest.
    latest = ++idCounter;
    return latest;
}

void HoverQuery::invalidate() {
    // Raised before the early return, so an invalidation ahead of the first request still reaches
    // the worker's first dropStaleCaches call.
    ++cacheGeneration;
    {
        std::lock_guard<std::mutex> lock(hoverMutex);
        if (!started) return;
        pending = false;
        invalidateFlag = true;
        latest = ++idCounter;
    }
    hoverWake.notify_one();
}

int64_t HoverQuery::latestId() {
    return latest.load();
}

HWND HoverQuery::messageWindow() {
    return answerWindow;
}
