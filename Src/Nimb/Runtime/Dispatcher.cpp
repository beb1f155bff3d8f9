#include "Nimb/Runtime/Dispatcher.h"

#include "Nimb/CallbackGuard.h"

namespace Rt {

namespace {
constexpr UINT kWakeMessage = WM_APP + 0x3D1;
constexpr wchar_t kClassName[] = L"KorvaneDispatcherQueue";
}  // namespace

std::shared_ptr<DispatcherQueue> DispatcherQueue::CreateOnCurrentThread() {
    static ATOM atom = [] {
        WNDCLASSEXW wc{sizeof wc};
        wc.lpfnWndProc = Nimb::guardedWndProc<windowProc>;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kClassName;
        return RegisterClassExW(&wc);
    }();
    if (!atom) return nullptr;
    std::shared_ptr<DispatcherQueue> queue(new DispatcherQueue());
    queue->threadId_ = GetCurrentThreadId();
    queue->window_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
    if (!queue->window_) return nullptr;
    // The last reference may go on any thread, also while this thread handles a wake-up: the window holds a weak
    // one of its own (freed with the window, on this thread) and runs the tasks only through a strong one.
    SetWindowLongPtrW(queue->window_, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(new std::weak_ptr<DispatcherQueue>(queue)));
    return queue;
}

DispatcherQueue::~DispatcherQueue() {
    if (!window_) return;
    if (HasThreadAccess()) DestroyWindow(window_);
    else PostMessageW(window_, WM_CLOSE, 0, 0);
}

bool DispatcherQueue::TryEnqueue(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (shutDown_ || !window_) return false;
    tasks_.push_back(std::move(task));
    if (!wakePosted_) {
        if (!PostMessageW(window_, kWakeMessage, 0, 0)) {
            tasks_.pop_back();
            return false;
        }
        wakePosted_ = true;
    }
    return true;
}

void DispatcherQueue::ShutdownQueue() {
    std::lock_guard lock(mutex_);
    shutDown_ = true;
    tasks_.clear();
}

void DispatcherQueue::drain() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(tasks_);
        wakePosted_ = false;
    }
    // Keep the queue alive while its tasks run, even if one of them drops the last other reference.
    auto self = weak_from_this().lock();
    for (auto& task : batch) {
        try {
            task();
        } catch (...) {
            OutputDebugStringW(L"[Korvane] a queued task threw an exception\n");
        }
    }
}

LRESULT CALLBACK DispatcherQueue::windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* weak = reinterpret_cast<std::weak_ptr<DispatcherQueue>*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (msg == kWakeMessage) {
        if (auto queue = weak ? weak->lock() : nullptr) queue->drain();
        return 0;
    }
    if (msg == WM_CLOSE) {
        DestroyWindow(hwnd);
        return 0;
    }
    if (msg == WM_NCDESTROY && weak) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        delete weak;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace Rt
