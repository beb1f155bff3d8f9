// Shared main of the test programs: COM on the test thread, then GoogleTest.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "Core/ComponentSeal.h"
#include "Support/TestUtil.h"

int wmain(int argc, wchar_t** argv) {
    if (TestUtil::runAsHelper(argc, argv)) return 0;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    // Wine runs every process elevated; the tests place component doubles by hand, so their loads are checked only
    // where a test asks for it (the elevated road has tests of its own, and program tests seal what they place).
    componentLoadsChecked = [] { return false; };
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
