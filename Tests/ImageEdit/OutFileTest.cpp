// The output file the document writers write through.
#include <gtest/gtest.h>

#include "Core/OutFile.h"
#include "Support/ProcessTestSupport.h"
#include "Support/TestUtil.h"

namespace {

TEST(OutFile, SmallAndLargeWritesLandInOrder) {
    TestUtil::TempDir dir;
    const std::wstring path = dir.file(L"out.bin");
    TestUtil::writeFileBytes(path, std::string(300000, 'x'));  // truncated by open
    OutFile file;
    ASSERT_TRUE(file.open(path));
    std::string expected;
    // Small blocks stand between large ones, so a small write that was held back and overtaken by
    // a large one would show up in the comparison.
    for (size_t size : {5u, 70000u, 3u, 65536u, 1u, 200000u, 7u}) {
        // The letter depends on the block's offset, which gives the seven blocks the letters a, f,
        // n, q, g, h and p. Swapped blocks therefore cannot compare equal.
        const std::string block(size, static_cast<char>('a' + expected.size() % 26));
        file.write(block);
        expected += block;
        EXPECT_EQ(file.position(), expected.size());
    }
    EXPECT_TRUE(file.close());
    EXPECT_EQ(TestUtil::readFileBytes(path), expected);
}

TEST(OutFile, FailuresAreReportedByClose) {
    TestUtil::TempDir parent;
    OutFile missing;
    EXPECT_FALSE(missing.open(parent.file(L"missing\\out.bin")));
    // Writing after a failed open must be harmless, with close still returning false.
    missing.write("abc");
    EXPECT_FALSE(missing.close());

    // A full disk: the file opens, its writes fail.
    for (size_t size : {10u, 100000u}) {
        TestUtil::TempDir dir;
        const std::wstring path = dir.file(L"out.bin");
        // Armed before open, since it applies to the next write of this path.
        ASSERT_TRUE(ProcessTest::diskFullForNextAtomicWrite(path));
        OutFile full;
        ASSERT_TRUE(full.open(path));
        full.write(std::string(size, 'x'));
        EXPECT_FALSE(full.close()) << size;
    }
}

}  // namespace
