/*
 * Queues one task per part and blocks the caller until the batch's countdown reaches zero. Up to
 * four detached threads, started on demand, take tasks from the front of one queue. A single mutex
 * guards the queue, the thread count and the countdowns.
 */
#include "Nimb/Runtime/KeptThreads.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "Nimb/Runtime/DetachedThread.h"

namespace Rt {

namespace {

constexpr int kKeptThreads = 4;

struct Batch {
    const std::function<void(int)>* work;
    int left;
    std::condition_variable done;
};

struct Task {
    Batch* batch;
    int part;
};

struct Pool {
    std::mutex mutex;
    std::condition_variable queued;
    std::deque<Task> tasks;
    int threads = 0;
};

// Never destroyed: its threads wait on it until the process ends.
Pool& pool() {
    static auto* kept = new Pool;
    return *kept;
}

void serve() {
    Pool& p = pool();
    std::unique_lock lock(p.mutex);
    for (;;) {
        p.queued.wait(lock, [&] { return !p.tasks.empty(); });
        const Task task = p.tasks.front();
        p.tasks.pop_front();
        // Unlocked while the part runs, so other threads can take tasks meanwhile.
        lock.unlock();
        (*task.batch->work)(task.part);
        lock.lock();
        // Notified with the mutex held, so the caller cannot wake and destroy the batch during
        // this call.
        if (--task.batch->left == 0) task.batch->done.notify_all();
    }
}

}  // namespace

void runOnKeptThreads(int parts, const std::function<void(int part)>& work) {
    if (parts <= 0) return;
    if (parts == 1) return work(0);  // nothing to share out: no hand-over to another thread
    Pool& p = pool();
    std::unique_lock lock(p.mutex);
    while (p.threads < kKeptThreads && runDetached([] { serve(); })) ++p.threads;
    if (p.threads == 0) {
        lock.unlock();
        for (int part = 0; part < parts; ++part) work(part);
        return;
    }
    // Tasks point to this stack object, so the wait below must outlast the last part.
    Batch batch{&work, parts, {}};
    for (int part = 0; part < parts; ++part) p.tasks.push_back({&batch, part});
    p.queued.notify_all();
    batch.done.wait(lock, [&] { return batch.left == 0; });
}

}  // namespace Rt
