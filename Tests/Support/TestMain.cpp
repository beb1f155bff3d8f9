// Shared main of the test programs: COM on the test thread, then GoogleTest.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "Support/TestUtil.h"

namespace {

// An exception that no handler takes (a worker thread's fault; gtest catches those of the test body) names the test
// that ran, the fault and the return addresses of the faulting thread relative to the program's base (for addr2line
// with the base added), then ends the program: Wine's debugger would otherwise wait on a dialog until the time-out.
LONG WINAPI reportUnhandled(EXCEPTION_POINTERS* info) {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    const auto base = reinterpret_cast<DWORD64>(GetModuleHandleW(nullptr));
    std::fprintf(stderr, "unhandled exception 0x%08lx at 0x%llx during %s.%s; program base 0x%llx; stack:",
                 record->ExceptionCode, static_cast<unsigned long long>(reinterpret_cast<DWORD64>(record->ExceptionAddress)),
                 test ? test->test_suite_name() : "(no test)", test ? test->name() : "",
                 static_cast<unsigned long long>(base));
    CONTEXT context = *info->ContextRecord;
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
    std::fflush(stdout);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_CONTINUE_SEARCH;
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
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        std::fprintf(stderr, "terminate called during %s.%s\n", test ? test->test_suite_name() : "(no test)",
                     test ? test->name() : "");
        std::fflush(stderr);
        std::abort();
    });
    int rc = RUN_ALL_TESTS();
    // End here: the results are out, and tests leave windows, hooks and worker threads of the shared Wine session
    // behind whose teardown at process exit can fail after every test has passed.
    fflush(stdout);
    fflush(stderr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(rc));
    return rc;
}
