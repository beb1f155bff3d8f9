#include <gtest/gtest.h>

#include <windows.h>

#include "Core/Setting.h"
#include "Core/TextFile.h"
#include "Support/TestUtil.h"
#include "SettingFixture.h"

namespace {
std::vector<std::wstring> filesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(fd.cFileName);
    } while (FindNextFileW(find, &fd));
    FindClose(find);
    return names;
}

HANDLE lockExclusively(const std::wstring& path) {
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

struct AtomicWrite : testing::Test {
    TestUtil::TempDir dir;
    std::wstring target = dir.file(L"config.json");
    void TearDown() override { beforeAtomicReplace = nullptr; }
};
}  // namespace

TEST(TextFile, ReadsAndDecodesWholeFiles) {
    TestUtil::TempDir dir;
    struct Case {
        std::string bytes;
        std::wstring text;
    } cases[] = {
        {"", L""},
        {"\xEF\xBB\xBF", L""},
        {"\xEF\xBB\xBF{\"a\":\"\xE4\xB8\xAD\"}", L"{\"a\":\"中\"}"},
        {"plain\r\ntext", L"plain\r\ntext"},
        {utf16File(L"{\"b\":\"文\"}\r\n"), L"{\"b\":\"文\"}\r\n"},
    };
    for (auto& c : cases) {
        TestUtil::writeFileBytes(dir.file(L"f.json"), c.bytes);
        std::wstring text = L"stale";
        EXPECT_TRUE(readTextFile(dir.file(L"f.json"), text));
        EXPECT_EQ(text, c.text);
    }
    std::wstring text = L"stale";
    EXPECT_FALSE(readTextFile(dir.file(L"missing.json"), text));
    EXPECT_EQ(text, L"");
}

TEST(TextFile, BlankText) {
    EXPECT_TRUE(isBlankText(L""));
    EXPECT_TRUE(isBlankText(L" \t\r\n\xFEFF "));
    EXPECT_FALSE(isBlankText(L" x "));
    EXPECT_FALSE(isBlankText(L"\x00A0"));  // no-break space is content
    EXPECT_FALSE(isBlankText(L"{}"));
}

TEST_F(AtomicWrite, WritesByteOrderMarkAndUtf16AndCreatesFolders) {
    std::wstring nested = dir.file(L"a\\b\\local.json");
    std::wstring text = L"{\"k\":\"中文 \U0001F600\"}";
    ASSERT_TRUE(writeTextFileAtomic(nested, text));
    EXPECT_EQ(TestUtil::readFileBytes(nested), utf16File(text));
    ASSERT_TRUE(writeTextFileAtomic(nested, L"{}"));  // replaces, shorter
    EXPECT_EQ(TestUtil::readFileBytes(nested), utf16File(L"{}"));
    EXPECT_EQ(filesIn(dir.file(L"a\\b")), std::vector<std::wstring>{L"local.json"});  // no temporary left
}

// A process killed between writing the temporary file and the replace leaves the old file whole.
TEST_F(AtomicWrite, FailureBeforeReplaceLeavesTargetWhole) {
    ASSERT_TRUE(writeTextFileAtomic(target, L"{\"old\":1}"));
    std::wstring tempSeen;
    beforeAtomicReplace = [&](const std::wstring& temp, int) {
        tempSeen = temp;
        // At this moment the new text is complete in the temporary file and the target is untouched.
        EXPECT_EQ(TestUtil::readFileBytes(temp), utf16File(L"{\"new\":2}"));
        EXPECT_EQ(TestUtil::readFileBytes(target), utf16File(L"{\"old\":1}"));
        return false;
    };
    EXPECT_FALSE(writeTextFileAtomic(target, L"{\"new\":2}"));
    std::wstring prefix = target + L"." + std::to_wstring(GetCurrentProcessId()) + L".";
    EXPECT_EQ(tempSeen.rfind(prefix, 0), 0u) << tempSeen;
    EXPECT_EQ(tempSeen.substr(tempSeen.size() - 4), L".tmp");
    EXPECT_EQ(TestUtil::readFileBytes(target), utf16File(L"{\"old\":1}"));
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::wstring>{L"config.json"});

    // Every write takes a fresh temporary name.
    std::wstring second;
    beforeAtomicReplace = [&](const std::wstring& temp, int) {
        second = temp;
        return true;
    };
    EXPECT_TRUE(writeTextFileAtomic(target, L"{\"new\":2}"));
    EXPECT_NE(second, tempSeen);
    EXPECT_EQ(TestUtil::readFileBytes(target), utf16File(L"{\"new\":2}"));
}

TEST_F(AtomicWrite, RetriesWhileTargetIsLockedBriefly) {
    ASSERT_TRUE(writeTextFileAtomic(target, L"{\"old\":1}"));
    HANDLE lock = INVALID_HANDLE_VALUE;
    int attempts = 0;
    beforeAtomicReplace = [&](const std::wstring&, int attempt) {
        attempts = attempt + 1;
        if (attempt == 0) lock = lockExclusively(target);
        if (attempt == 2) CloseHandle(lock);
        return true;
    };
    EXPECT_TRUE(writeTextFileAtomic(target, L"{\"new\":2}"));
    EXPECT_NE(lock, INVALID_HANDLE_VALUE);
    EXPECT_EQ(attempts, 3);
    EXPECT_EQ(TestUtil::readFileBytes(target), utf16File(L"{\"new\":2}"));
}

TEST_F(AtomicWrite, GivesUpAfterEightTriesAndRemovesTemporary) {
    ASSERT_TRUE(writeTextFileAtomic(target, L"{\"old\":1}"));
    HANDLE lock = lockExclusively(target);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    int attempts = 0;
    beforeAtomicReplace = [&](const std::wstring&, int attempt) {
        attempts = attempt + 1;
        return true;
    };
    EXPECT_FALSE(writeTextFileAtomic(target, L"{\"new\":2}"));
    CloseHandle(lock);
    EXPECT_EQ(attempts, 8);
    EXPECT_EQ(TestUtil::readFileBytes(target), utf16File(L"{\"old\":1}"));
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::wstring>{L"config.json"});
}

TEST(TextFile, Formatting) {
    EXPECT_EQ(formatWide(L"h%lld-%d", 1700000000123LL, 7), L"h1700000000123-7");
    EXPECT_EQ(formatWide(L"%d,%d,%d,%d", -10, 20, 300, 200), L"-10,20,300,200");
    EXPECT_EQ(formatWideStr(L"[%s]", L"中文"), L"[中文]");
    EXPECT_EQ(formatWideStr(L"%s", L""), L"");  // nothing written
    EXPECT_EQ(formatWideStr(L"%s", std::wstring(600, L'x').c_str()), L"");  // does not fit in 512
    EXPECT_EQ(wideToUtf8(L"a中\U0001F600"), "a\xE4\xB8\xAD\xF0\x9F\x98\x80");
    EXPECT_EQ(wideToUtf8(L""), "");
}

TEST(ThreeWayMerge, KeepsBothWritersChanges) {
    struct Case {
        const wchar_t* target;  // the file as another writer left it
        const wchar_t* base;    // the file as we last saw it
        const wchar_t* ours;    // our document
        const wchar_t* merged;
    } cases[] = {
        // They changed saveFormat, we changed pinOpacity: both stay.
        {LR"({"features":{"saveFormat":"JPG","pinOpacity":100}})", LR"({"features":{"saveFormat":"PNG","pinOpacity":100}})",
         LR"({"features":{"saveFormat":"PNG","pinOpacity":80}})", LR"({"features":{"saveFormat":"JPG","pinOpacity":80}})"},
        // They deleted a key we did not touch: it stays deleted.
        {LR"({"features":{}})", LR"({"features":{"a":1}})", LR"({"features":{"a":1}})", LR"({"features":{}})"},
        // They deleted a key we changed: ours comes back.
        {LR"({"features":{}})", LR"({"features":{"a":1}})", LR"({"features":{"a":2}})", LR"({"features":{"a":2}})"},
        // We deleted a key: it goes, whatever they hold.
        {LR"({"a":5,"b":1})", LR"({"a":1,"b":1})", LR"({"b":1})", LR"({"b":1})"},
        // Arrays are replaced whole; an object replaces a scalar.
        {LR"({"l":[1,2,3],"o":7})", LR"({"l":[1],"o":7})", LR"({"l":[9],"o":{"x":1}})", LR"({"l":[9],"o":{"x":1}})"},
        // Empty base (first save after adopting a copy): every key of ours wins, theirs-only keys stay.
        {LR"({"a":1,"t":2})", LR"({})", LR"({"a":3})", LR"({"a":3,"t":2})"},
    };
    for (auto& c : cases) {
        auto target = Rt::JsonObject::Parse(c.target);
        threeWayMerge(target, Rt::JsonObject::Parse(c.base), Rt::JsonObject::Parse(c.ours));
        EXPECT_EQ(target.Stringify(), c.merged) << c.ours;
    }
}
