#pragma once
// A queue of tasks run in order on the thread that created it. Any thread may enqueue; the owning thread
// runs the tasks from its message loop (a hidden message window gets one posted message per wake-up).
#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace Rt {

class DispatcherQueue : public std::enable_shared_from_this<DispatcherQueue> {
public:
    // Creates the queue for the calling thread, which must run a message loop. Null on failure.
    static std::shared_ptr<DispatcherQueue> CreateOnCurrentThread();
    ~DispatcherQueue();
    DispatcherQueue(const DispatcherQueue&) = delete;
    DispatcherQueue& operator=(const DispatcherQueue&) = delete;

    // False once the queue was shut down (the task is then dropped).
    bool TryEnqueue(std::function<void()> task);
    bool HasThreadAccess() const { return GetCurrentThreadId() == threadId_; }
    // Drops pending tasks and refuses new ones. Called on the owning thread.
    void ShutdownQueue();
    // Runs the tasks queued so far (the message window does this; tests may call it directly).
    void drain();

private:
    DispatcherQueue() = default;
    static LRESULT CALLBACK windowProc(HWND, UINT, WPARAM, LPARAM);

    HWND window_ = nullptr;
    DWORD threadId_ = 0;
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    bool wakePosted_ = false;
    bool shutDown_ = false;
};

}  // namespace Rt
