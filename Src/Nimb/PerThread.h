#pragma once
// One object of T for each thread that asks for it, deleted as that thread ends.
//
// Use it instead of a thread_local object with a destructor: MinGW keeps thread_local storage in blocks that its
// runtime may free before the destructors of the thread's objects run, which then write into freed memory. The
// object here lives behind a fiber-local slot, whose callback the system calls at the thread's end.
#include <windows.h>

namespace Nimb {

template <class T>
class PerThread {
public:
    PerThread() : slot(FlsAlloc(&destroy)) {}
    PerThread(const PerThread&) = delete;
    PerThread& operator=(const PerThread&) = delete;
    // No destructor: the slot stays for the life of the process, so objects of threads still running at its end
    // are not torn down while their libraries are going.

    T& get() {
        if (slot == FLS_OUT_OF_INDEXES) {
            thread_local T* unslotted = nullptr;  // kept for the thread's life, never freed
            if (!unslotted) unslotted = new T();
            return *unslotted;
        }
        auto* object = static_cast<T*>(FlsGetValue(slot));
        if (!object) {
            object = new T();
            FlsSetValue(slot, object);
        }
        return *object;
    }

private:
    static void WINAPI destroy(void* object) { delete static_cast<T*>(object); }
    DWORD slot;
};

}  // namespace Nimb
