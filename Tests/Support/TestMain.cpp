// Shared main of the test programs: COM on the test thread, then GoogleTest.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include "Support/TestUtil.h"

int wmain(int argc, wchar_t** argv) {
    if (TestUtil::runAsHelper(argc, argv)) return 0;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    CoUninitialize();
    return rc;
}
