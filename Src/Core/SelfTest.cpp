/*
 * Runs check groups one after another and gathers their results in globals: selfTestReport counts
 * a failure and writes a line to the log that runSelfTestGroups opened. Each run first resets the
 * count and the forced name. Counting does not depend on the log, so the number of failures is
 * returned even when the log cannot be opened.
 */
#include "Core/SelfTest.h"

#include <windows.h>

#include <cstdio>

#include "Core/TextFile.h"

namespace {
FILE* selfTestLog = nullptr;
int selfTestFailures = 0;
// Tests only: the check of this name fails whatever it found, to show that failures reach the exit code.
std::wstring forcedFailure;

void writeLine(const std::wstring& text) {
    if (!selfTestLog) return;
    std::string bytes = wideToUtf8(text);
    fwrite(bytes.data(), 1, bytes.size(), selfTestLog);
}

std::wstring logPathBesideExe() {
    std::wstring folder = moduleFolder();
    // Without a module folder the name stays relative, so the log goes to the current folder.
    return (folder.empty() ? folder : folder + L"\\") + L"Korvane-selftest.log";
}
}  // namespace

void selfTestReport(bool pass, const std::wstring& name) {
    // Compares the whole name, and can only turn a pass into a failure.
    if (!forcedFailure.empty() && name == forcedFailure) pass = false;
    if (!pass) ++selfTestFailures;
    writeLine(std::wstring(L"[") + (pass ? L"PASS" : L"FAIL") + L"] " + name + L"\r\n");
}

int runSelfTestGroups(const std::wstring& logPath, const std::vector<SelfTestGroup>& groups) {
    wchar_t forced[512];
    DWORD n = GetEnvironmentVariableW(L"KORVANE_SELFTEST_FAIL", forced, 512);
    // 0 means unset; a name that does not fit gives a size of 512 or more and is ignored rather
    // than used cut.
    forcedFailure = n > 0 && n < 512 ? std::wstring(forced, n) : std::wstring();
    selfTestFailures = 0;
    // UTF-8 with a byte-order mark and CR LF line ends.
    selfTestLog = _wfopen(logPath.c_str(), L"wb");
    if (selfTestLog) fwrite("\xEF\xBB\xBF", 1, 3, selfTestLog);
    for (SelfTestGroup group : groups) group();
    writeLine(L"\r\n失败项：" + std::to_wstring(selfTestFailures) + L"\r\n");
    if (selfTestLog) fclose(selfTestLog);
    // Cleared so that a report made after the run is not written to a closed file.
    selfTestLog = nullptr;
    return selfTestFailures;
}

int runSelfTest(const std::vector<SelfTestGroup>& groups) { return runSelfTestGroups(logPathBesideExe(), groups); }
