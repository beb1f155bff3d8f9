// Deleting a folder tree: links and junctions inside are removed, never what they point to.
#include <gtest/gtest.h>

#include <windows.h>

#include "Nimb/Files.h"
#include "Support/TestUtil.h"

TEST(Files, DeleteTreeRemovesJunctionsButNotTheirTargets) {
    TestUtil::TempDir root;
    const std::wstring outside = root.file(L"outside"), tree = root.file(L"tree");
    CreateDirectoryW(outside.c_str(), nullptr);
    TestUtil::writeFileBytes(outside + L"\\keep.txt", "keep");
    CreateDirectoryW(tree.c_str(), nullptr);
    CreateDirectoryW((tree + L"\\sub").c_str(), nullptr);
    TestUtil::writeFileBytes(tree + L"\\sub\\a.bin", "a");
    TestUtil::writeFileBytes(tree + L"\\ro.txt", "r");
    SetFileAttributesW((tree + L"\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    if (!TestUtil::makeJunction(tree + L"\\sub\\link", outside))
        GTEST_SKIP() << "this system cannot make junctions (Wine 8 has no mount-point reparse points)";
    ASSERT_TRUE(fileExists(tree + L"\\sub\\link\\keep.txt"));  // the junction leads outside

    EXPECT_TRUE(deleteTree(tree));
    EXPECT_FALSE(pathExists(tree));
    EXPECT_TRUE(fileExists(outside + L"\\keep.txt"));

    // A junction given as the tree itself goes, its target stays; a missing path counts as deleted.
    ASSERT_TRUE(TestUtil::makeJunction(root.file(L"top"), outside));
    EXPECT_TRUE(deleteTree(root.file(L"top")));
    EXPECT_FALSE(pathExists(root.file(L"top")));
    EXPECT_TRUE(fileExists(outside + L"\\keep.txt"));
    EXPECT_TRUE(deleteTree(root.file(L"missing")));
}
