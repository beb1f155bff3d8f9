#pragma once
// Work on a thread of its own that nobody waits for.
#include <memory>
#include <utility>

namespace Rt {

namespace detail {
bool startDetachedThread(void (*run)(void* context), void* context);
}  // namespace detail

// Starts work (a callable, which may be move-only) on a new thread; false when no thread could be made (the work is
// dropped). An exception that leaves the work ends the program, as it would on a std::thread.
// Not std::thread's detach: with this toolchain's thread library under Wine, detaching a thread that may have ended
// already can hand one thread record to two later threads, which then both run one closure (seen as crashes in the
// update check under load).
template <class Work>
bool runDetached(Work work) {
    auto owned = std::make_unique<Work>(std::move(work));
    const bool started = detail::startDetachedThread(
        [](void* context) {
            std::unique_ptr<Work> running(static_cast<Work*>(context));
            (*running)();
        },
        owned.get());
    if (started) owned.release();
    return started;
}

}  // namespace Rt
