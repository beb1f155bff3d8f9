/*
 * Wraps a Windows thread-pool timer in an object that holds a reference to itself while it may
 * still fire. The callback trades that reference for a local one under the mutex and then runs the
 * handler unlocked; Cancel takes the same reference away, so a callback that comes later finds
 * nothing to run.
 */
#include "Nimb/Runtime/Timer.h"

namespace Rt {

namespace {
// The timer whose handler runs on this thread: waiting for its own callbacks there would never return.
thread_local const ThreadPoolTimer* runningTimer = nullptr;
}  // namespace

std::shared_ptr<ThreadPoolTimer> ThreadPoolTimer::CreateTimer(Handler handler, std::chrono::milliseconds delay) {
    return start(std::move(handler), delay, false);
}

std::shared_ptr<ThreadPoolTimer> ThreadPoolTimer::CreatePeriodicTimer(Handler handler, std::chrono::milliseconds period) {
    return start(std::move(handler), period, true);
}

std::shared_ptr<ThreadPoolTimer> ThreadPoolTimer::start(Handler handler, std::chrono::milliseconds delay, bool periodic) {
    std::shared_ptr<ThreadPoolTimer> t(new ThreadPoolTimer());
    t->handler_ = std::move(handler);
    t->periodic_ = periodic;
    t->timer_ = CreateThreadpoolTimer(callback, t.get(), nullptr);
    if (!t->timer_) return nullptr;
    // Set before the timer is started, so that the first callback already finds it.
    t->armed_ = t;
    // Relative due time in 100 ns units (negative).
    LONGLONG due = -static_cast<LONGLONG>(delay.count()) * 10000;
    // Zero would be read as an absolute time, so it becomes the shortest relative one. A delay of
    // 250 ms gives -2500000.
    if (due == 0) due = -1;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(due);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<ULONGLONG>(due) >> 32);
    SetThreadpoolTimer(t->timer_, &ft, periodic ? static_cast<DWORD>(delay.count()) : 0, 0);
    return t;
}

void CALLBACK ThreadPoolTimer::callback(PTP_CALLBACK_INSTANCE, PVOID context, PTP_TIMER) {
    auto* raw = static_cast<ThreadPoolTimer*>(context);
    runningTimer = raw;
    {
        std::shared_ptr<ThreadPoolTimer> self;
        {
            std::lock_guard lock(raw->mutex_);
            self = raw->armed_;  // empty when cancelled meanwhile
            // A one-shot timer gives up its own reference here; self carries it through the
            // handler.
            if (self && !self->periodic_) raw->armed_.reset();
        }
        if (self) {
            try {
                self->handler_(*self);
            } catch (...) {
                OutputDebugStringW(L"[Korvane] a timer handler threw an exception\n");
            }
        }
    }  // the last reference may go here, on this thread
    runningTimer = nullptr;
}

void ThreadPoolTimer::Cancel() {
    std::shared_ptr<ThreadPoolTimer> keep;
    {
        std::lock_guard lock(mutex_);
        // Released only on return, so the timer outlives the calls below even if this was the last
        // reference.
        keep = std::move(armed_);
    }
    if (!timer_) return;
    SetThreadpoolTimer(timer_, nullptr, 0, 0);
    if (runningTimer != this) WaitForThreadpoolTimerCallbacks(timer_, TRUE);
}

ThreadPoolTimer::~ThreadPoolTimer() {
    if (!timer_) return;
    SetThreadpoolTimer(timer_, nullptr, 0, 0);
    if (runningTimer != this) WaitForThreadpoolTimerCallbacks(timer_, TRUE);
    CloseThreadpoolTimer(timer_);
}

}  // namespace Rt
