#pragma once
// Work split into parts that run on threads kept for the process's life.
#include <functional>

namespace Rt {

// Runs work(part) for every part in [0, parts) on threads made once and then kept: under Wine a thread's first call
// that reaches the display opens a connection of its own (about 15 ms), and kept threads open theirs once. Returns
// when all parts are done, so what each part wrote is seen by the caller. Parts must not wait for kept threads
// themselves. A single part, or every part when no thread can be made, runs on the caller.
void runOnKeptThreads(int parts, const std::function<void(int part)>& work);

}  // namespace Rt
