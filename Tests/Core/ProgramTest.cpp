#include <gtest/gtest.h>

#include <windows.h>

#include "Support/TestUtil.h"

namespace {
// Runs Korvane.exe from the build folder with arguments; returns its exit code, or -1000 when it hung.
DWORD runKorvane(const std::wstring& args, DWORD timeoutMs = 20000) {
    std::wstring exe = TestUtil::moduleDir() + L"\\Korvane.exe";
    std::wstring cmd = L"\"" + exe + L"\" " + args;
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -2000;
    DWORD code = static_cast<DWORD>(-1000);
    if (WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
    else TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}
}  // namespace

TEST(Program, StartsAndExitsCleanly) {
    EXPECT_EQ(runKorvane(L"--auto-quit=true"), 0u);
}
