// Shared main of the test programs: COM on the test thread, then GoogleTest.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "Support/TestUtil.h"

namespace {

// Prints the program's base and the return addresses of a thread from its context (for addr2line).
void printStack(CONTEXT context) {
    std::fprintf(stderr, "program base 0x%llx; stack:",
                 static_cast<unsigned long long>(reinterpret_cast<DWORD64>(GetModuleHandleW(nullptr))));
    for (int frame = 0; frame < 24 && context.Rip; ++frame) {
        std::fprintf(stderr, " 0x%llx", static_cast<unsigned long long>(context.Rip));
        DWORD64 imageBase = 0;
        RUNTIME_FUNCTION* function = RtlLookupFunctionEntry(context.Rip, &imageBase, nullptr);
        if (!function) {  // a leaf function: its return address is on top of the stack
            context.Rip = *reinterpret_cast<DWORD64*>(context.Rsp);
            context.Rsp += 8;
            continue;
        }
        void* handlerData = nullptr;
        DWORD64 establisher = 0;
        RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, context.Rip, function, &context, &handlerData, &establisher,
                         nullptr);
    }
    std::fprintf(stderr, "\n");
}

const char* testName(const testing::TestInfo* test, std::string& out) {
    out = test ? std::string(test->test_suite_name()) + "." + test->name() : "(no test)";
    return out.c_str();
}

// An exception that no handler takes (a worker thread's fault; gtest catches those of the test body) names the test
// that ran, the fault and the return addresses of the faulting thread, then ends the program: Wine's debugger would
// otherwise wait on a dialog until the time-out.
LONG WINAPI reportUnhandled(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    std::string name;
    std::fprintf(stderr, "unhandled exception 0x%08lx at 0x%llx during %s; ", record->ExceptionCode,
                 static_cast<unsigned long long>(reinterpret_cast<DWORD64>(record->ExceptionAddress)),
                 testName(testing::UnitTest::GetInstance()->current_test_info(), name));
    printStack(*info->ContextRecord);
    std::fflush(stdout);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_CONTINUE_SEARCH;
}

// One test running far longer than any should is stuck: the watch names it and prints where the test thread waits,
// then ends the program, before the run's time-out would end it without a word.
constexpr DWORD kStuckTestMs = 8 * 60 * 1000;

DWORD WINAPI watchForAStuckTest(void* testThread) {
    const testing::TestInfo* watched = nullptr;
    ULONGLONG since = GetTickCount64();
    for (;;) {
        Sleep(5000);
        const testing::TestInfo* current = testing::UnitTest::GetInstance()->current_test_info();
        if (current != watched) {
            watched = current;
            since = GetTickCount64();
            continue;
        }
        if (!current || GetTickCount64() - since < kStuckTestMs) continue;
        std::string name;
        std::fprintf(stderr, "%s still runs after %lu s; the test thread's ", testName(current, name),
                     kStuckTestMs / 1000);
        CONTEXT context{};
        context.ContextFlags = CONTEXT_FULL;
        if (SuspendThread(testThread) != DWORD(-1) && GetThreadContext(testThread, &context)) printStack(context);
        else std::fprintf(stderr, "stack could not be read\n");
        std::fflush(stdout);
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 4);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (TestUtil::runAsHelper(argc, argv)) return 0;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(reportUnhandled);
    TestUtil::runStartSteps();
    testing::InitGoogleTest(&argc, argv);
    // A terminate (a thread left joinable, an exception out of a noexcept path) names the test it happened in; the
    // brief output would otherwise show only the runtime's one line.
    std::set_terminate([] {
        std::string name;
        std::fprintf(stderr, "terminate called during %s\n",
                     testName(testing::UnitTest::GetInstance()->current_test_info(), name));
        std::fflush(stderr);
        std::abort();
    });
    HANDLE testThread = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &testThread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    if (HANDLE watch = CreateThread(nullptr, 0, watchForAStuckTest, testThread, 0, nullptr)) CloseHandle(watch);
    int rc = RUN_ALL_TESTS();
    // End here: the results are out, and tests leave windows, hooks and worker threads of the shared Wine session
    // behind whose teardown at process exit can fail after every test has passed.
    fflush(stdout);
    fflush(stderr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(rc));
    return rc;
}
