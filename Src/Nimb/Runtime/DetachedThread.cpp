/*
 * Hands a function and its context to a new Win32 thread in a heap block, which the thread frees
 * after copying it, or the starter frees when no thread was created.
 */
#include "Nimb/Runtime/DetachedThread.h"

#include <windows.h>

namespace Rt::detail {

namespace {

struct Start {
    void (*run)(void*);
    void* context;
};

DWORD WINAPI detachedThreadMain(void* parameter) {
    const Start start = *static_cast<Start*>(parameter);
    delete static_cast<Start*>(parameter);
    start.run(start.context);
    return 0;
}

}  // namespace

bool startDetachedThread(void (*run)(void* context), void* context) {
    auto* start = new Start{run, context};
    HANDLE thread = CreateThread(nullptr, 0, detachedThreadMain, start, 0, nullptr);
    if (!thread) {
        delete start;
        return false;
    }
    CloseHandle(thread);
    return true;
}

}  // namespace Rt::detail
