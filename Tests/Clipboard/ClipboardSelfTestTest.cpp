// The self-test groups of the clipboard history: the blacklist rules and the encrypted container.
#include <gtest/gtest.h>

#include "Core/SelfTest.h"
#include "Core/TextFile.h"
#include "Support/TestUtil.h"

// Runs the blacklist and encrypted-store self-test groups with their log in a temporary folder.
// Besides a zero result, the log must hold exactly 15 [PASS] marks, and the container they write
// must be gone from the module folder.
TEST(ClipboardSelfTest, BlacklistAndEncryptedStoreChecksPassAndLeaveNoFile) {
    TestUtil::TempDir dir;
    EXPECT_EQ(runSelfTestGroups(dir.file(L"clip.log"), {selfTestBlacklist, selfTestFowStore}), 0);
    std::wstring log;
    ASSERT_TRUE(readTextFile(dir.file(L"clip.log"), log));
    size_t passes = 0;
    for (size_t at = log.find(L"[PASS]"); at != std::wstring::npos; at = log.find(L"[PASS]", at + 1)) ++passes;
    EXPECT_EQ(passes, 15u) << wideToUtf8(log);
    EXPECT_NE(log.find(L"[PASS] FowStore::load 被改过的文件判为读不出\r\n"), std::wstring::npos);
    EXPECT_FALSE(fileExists(moduleFolder() + L"\\Korvane-fow-selftest.fow"));
}
