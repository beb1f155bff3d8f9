#pragma once
// Thread-pool timers: the handler runs on a pool thread. A timer stays armed even when the caller drops its
// handle; Cancel stops it and waits for a running handler unless called from that handler.
#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace Rt {

class ThreadPoolTimer : public std::enable_shared_from_this<ThreadPoolTimer> {
public:
    using Handler = std::function<void(ThreadPoolTimer&)>;

    static std::shared_ptr<ThreadPoolTimer> CreateTimer(Handler handler, std::chrono::milliseconds delay);
    static std::shared_ptr<ThreadPoolTimer> CreatePeriodicTimer(Handler handler, std::chrono::milliseconds period);
    ~ThreadPoolTimer();
    void Cancel();

private:
    ThreadPoolTimer() = default;
    static std::shared_ptr<ThreadPoolTimer> start(Handler handler, std::chrono::milliseconds delay, bool periodic);
    static void CALLBACK callback(PTP_CALLBACK_INSTANCE, PVOID context, PTP_TIMER);

    PTP_TIMER timer_ = nullptr;
    Handler handler_;
    bool periodic_ = false;
    std::mutex mutex_;
    std::shared_ptr<ThreadPoolTimer> armed_;  // keeps the timer alive while it may still fire
};

}  // namespace Rt
