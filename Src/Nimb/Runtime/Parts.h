#pragma once
// Work split into parts that run side by side, the caller taking the first.
#include <system_error>
#include <thread>
#include <vector>

namespace Rt {

// Runs work(part) for every part in [0, parts): parts 1.. on threads of their own (or here when no thread can be
// made), part 0 on the calling thread; returns when all are done, so what each part wrote is seen by the caller.
template <class Work>
void runInParts(int parts, const Work& work) {
    std::vector<std::thread> threads;
    for (int part = 1; part < parts; ++part) {
        try {
            threads.emplace_back([&work, part] { work(part); });
        } catch (const std::system_error&) {
            work(part);
        }
    }
    work(0);
    for (std::thread& thread : threads) thread.join();
}

}  // namespace Rt
