/*
 * Checks the self-test runner inside this process, with made-up groups and with the real
 * configuration merge group, and then through a copy of the program started with the switch. A
 * group reports each check with selfTestReport, while runSelfTestGroups runs the groups in order,
 * writes the log and returns the number of failures. The program is judged by its exit code, which
 * carries that same number, and by the log in its folder. Logs are compared as UTF-8 bytes,
 * including the byte order mark at the start.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "Core/SelfTest.h"
#include "Core/TextFile.h"
#include "Support/TestUtil.h"

namespace {
const std::string kBom = "\xEF\xBB\xBF";

using TestUtil::runCopyOfKorvane;

std::string utf8(const std::wstring& text) { return wideToUtf8(text); }

// The order matters: ConfigurationMergeChecksPass joins these names into the exact log it expects,
// so they must stand in the order in which the group reports them.
const wchar_t* const kMergeChecks[] = {
    L"配置合并 自己改的键生效", L"配置合并 同键最后写入者赢", L"配置合并 保留对方/其它键",
    L"配置合并 新增对象键",     L"配置合并 删除的键生效",
};
}  // namespace

TEST(SelfTest, LogFormatAndFailureCount) {
    TestUtil::TempDir dir;
    std::vector<SelfTestGroup> groups = {
        [] { selfTestReport(true, L"a"); },
        [] {
            selfTestReport(false, L"b 失败");
            selfTestReport(true, L"c");
        },
        [] { selfTestReport(false, L"d"); },
    };
    // The two failures are b and d. A failed check stops neither its own group, where c still
    // follows b, nor the next group.
    EXPECT_EQ(runSelfTestGroups(dir.file(L"Korvane-selftest.log"), groups), 2);
    EXPECT_EQ(TestUtil::readFileBytes(dir.file(L"Korvane-selftest.log")),
              kBom + utf8(L"[PASS] a\r\n[FAIL] b 失败\r\n[PASS] c\r\n[FAIL] d\r\n\r\n失败项：2\r\n"));

    // Without a log the failures are still counted; a second run starts from zero.
    EXPECT_EQ(runSelfTestGroups(dir.file(L"missing\\Korvane-selftest.log"), groups), 2);
    EXPECT_EQ(runSelfTestGroups(dir.file(L"ok.log"), {[] { selfTestReport(true, L"x"); }}), 0);
}

TEST(SelfTest, ConfigurationMergeChecksPass) {
    TestUtil::TempDir dir;
    EXPECT_EQ(runSelfTestGroups(dir.file(L"merge.log"), {selfTestConfigMerge}), 0);
    std::wstring expected;
    for (auto name : kMergeChecks) expected += std::wstring(L"[PASS] ") + name + L"\r\n";
    EXPECT_EQ(TestUtil::readFileBytes(dir.file(L"merge.log")), kBom + utf8(expected + L"\r\n失败项：0\r\n"));
}

TEST(SelfTest, ProgramRunsItAloneAndReturnsTheFailureCount) {
    TestUtil::TempDir dir;
    std::wstring log = dir.file(L"Korvane-selftest.log");
    EXPECT_EQ(runCopyOfKorvane(dir.path(), L"--selftest"), 0u);
    std::string text = TestUtil::readFileBytes(log);
    EXPECT_EQ(text.substr(0, 3), kBom);
    // Each line is searched for on its own, so other checks may stand between these in the
    // program's log.
    for (auto name : kMergeChecks) EXPECT_NE(text.find(utf8(std::wstring(L"[PASS] ") + name + L"\r\n")), std::string::npos);
    EXPECT_EQ(text.find("[FAIL]"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - utf8(L"\r\n\r\n失败项：0\r\n").size()), utf8(L"\r\n\r\n失败项：0\r\n"));

    // The switch counts anywhere on the command line.
    DeleteFileW(log.c_str());
    // Here the switch is only part of a longer argument. The old log was deleted first, so the
    // file found afterwards must come from this run.
    EXPECT_EQ(runCopyOfKorvane(dir.path(), L"--out=C:\\a--selftest-b"), 0u);
    EXPECT_TRUE(fileExists(log));

    // A check made to fail shows as FAIL and as the exit code.
    SetEnvironmentVariableW(L"KORVANE_SELFTEST_FAIL", L"配置合并 新增对象键");
    DWORD code = runCopyOfKorvane(dir.path(), L"--selftest");
    // Removed straight after the run, so that no program started later takes over the forced
    // failure.
    SetEnvironmentVariableW(L"KORVANE_SELFTEST_FAIL", nullptr);
    EXPECT_EQ(code, 1u);
    text = TestUtil::readFileBytes(log);
    EXPECT_NE(text.find(utf8(L"[FAIL] 配置合并 新增对象键\r\n")), std::string::npos);
    EXPECT_NE(text.find(utf8(L"\r\n失败项：1\r\n")), std::string::npos);
}
