// local.fow: the container's layout, its load errors, atomic replacement, and a file from another machine.
#include <gtest/gtest.h>

#include <windows.h>

#include "Clipboard/FowStore.h"
#include "Core/TextFile.h"
#include "Support/TestUtil.h"

using FowStore::LoadResult;

namespace {

// The text mixes characters of one, two, three and four UTF-8 bytes, the last a surrogate pair in
// UTF-16, so a faulty conversion in either direction shows up.
const std::wstring kPayload = L"{\"items\":[{\"text\":\"héllo 你好 \U0001F600\"}]}";

// Helper modes: save or load a payload in a process of its own (the entropy is built once per process).
const bool kHelpers =
    TestUtil::registerHelper(L"--fow-save",
                             [](int, wchar_t** argv) {
                                 std::wstring error;
                                 ExitProcess(FowStore::save(argv[2], kPayload, error) ? 0 : 1);
                             }) &&
    TestUtil::registerHelper(L"--fow-load", [](int, wchar_t** argv) {
        std::wstring text, error;
        LoadResult result = FowStore::load(argv[2], text, error);
        // The outcome goes into a file because the caller wants the error text, which an exit code
        // cannot carry. It is ok just when the load succeeded and the text is the same.
        TestUtil::writeFileBytes(argv[3], wideToUtf8(result == LoadResult::Ok && text == kPayload ? L"ok" : error));
        ExitProcess(0);
    });

// Returns the exit code of a finished helper, or 99 if it could not be started, which differs from
// the 0 and 1 the helpers use. One still running after 30 seconds yields 259, the code Windows
// gives for a live process.
DWORD runHelper(const std::wstring& args) {
    HANDLE process = TestUtil::startHelper(args, TestUtil::uniqueEventName(L"fow"));
    if (!process) return 99;
    WaitForSingleObject(process, 30000);
    DWORD code = 99;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return code;
}

// An empty value deletes MachineGuid, which lets the empty result of machineGuid for an absent
// value be put back as it was. Writing under HKEY_LOCAL_MACHINE needs elevated rights; without
// them the result is false. Both functions use the 64-bit view of the registry, so a 32-bit build
// reaches the same value.
bool setMachineGuid(const std::wstring& value) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", 0, nullptr, 0,
                        KEY_READ | KEY_WRITE | KEY_WOW64_64KEY, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    // The size of a REG_SZ value is given in bytes and includes the terminating null.
    LONG rc = value.empty() ? RegDeleteValueW(key, L"MachineGuid")
                            : RegSetValueExW(key, L"MachineGuid", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                             DWORD((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

std::wstring machineGuid() {
    // The zeroed buffer makes a missing value come out as an empty string.
    wchar_t text[128] = {};
    DWORD size = sizeof text;
    RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid",
                 RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, text, &size);
    return text;
}

}  // namespace

TEST(FowStore, SavesAHeaderAndAProtectedBlobThatLoadsBack) {
    TestUtil::TempDir dir;
    std::wstring path = dir.file(L"sub\\local.fow"), text, error;
    ASSERT_TRUE(FowStore::save(path, kPayload, error)) << error;
    std::string bytes = TestUtil::readFileBytes(path);
    ASSERT_GT(bytes.size(), 12u);
    // Four magic bytes are followed by the version at byte 4, the algorithm at byte 6 and reserved
    // bytes from 8 to 11. The length 12 is passed because the literal contains null bytes and
    // would otherwise end at the first.
    EXPECT_EQ(bytes.substr(0, 12), std::string("FOWC\x01\x00\x01\x00\x00\x00\x00\x00", 12));
    EXPECT_EQ(bytes.find("llo"), std::string::npos);  // the payload is not in the clear
    EXPECT_EQ(FowStore::load(path, text, error), LoadResult::Ok);
    EXPECT_EQ(text, kPayload);
    EXPECT_TRUE(error.empty());
    EXPECT_TRUE(FowStore::selfCheck(error)) << error;

    EXPECT_FALSE(FowStore::save(path, L"", error));
    EXPECT_EQ(error, L"refuse to write empty payload");
    // Neither the finished save nor the refused one leaves a temporary file beside the container.
    EXPECT_EQ(TestUtil::filesIn(dir.file(L"sub")), std::vector<std::wstring>{L"local.fow"});
}

TEST(FowStore, BrokenFilesAreUnreadableWithTheirReason) {
    TestUtil::TempDir dir;
    std::wstring path = dir.file(L"local.fow"), text, error;
    ASSERT_TRUE(FowStore::save(path, kPayload, error));
    const std::string good = TestUtil::readFileBytes(path);
    // Each copy differs from the good file in one byte, so each error can be traced to a single
    // check.
    std::string lastChanged = good, version2 = good, algorithm3 = good, magic = good, reserved = good;
    lastChanged.back() ^= 0x5A;
    version2[4] = 2;
    algorithm3[6] = 3;
    magic[0] = 'X';
    reserved[9] = 7;
    struct Case {
        const char* name;
        std::string bytes;
        std::wstring error;  // the start of the error text; empty: loads
    } cases[] = {
        {"0 bytes", "", L"bad file size"},
        {"header only", good.substr(0, 12), L"truncated header"},
        {"magic", magic, L"bad magic"},
        {"version 2", version2, L"unsupported version 2"},
        {"algorithm 3", algorithm3, L"unsupported alg 3"},
        {"last byte changed", lastChanged, L"CryptUnprotectData failed ("},
        {"reserved bytes are not checked", reserved, L""},
    };
    for (const auto& c : cases) {
        TestUtil::writeFileBytes(path, c.bytes);
        LoadResult result = FowStore::load(path, text, error);
        EXPECT_EQ(result, c.error.empty() ? LoadResult::Ok : LoadResult::Unreadable) << c.name;
        // For the case that loads, the expected text is empty and this comparison holds for any
        // error; the result above decides it.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.name;
        if (!c.error.empty()) {
            EXPECT_TRUE(text.empty()) << c.name;
        }
    }
    // An absent file is Missing without an error text, while the file of 0 bytes above is
    // Unreadable.
    EXPECT_EQ(FowStore::load(path + L".missing", text, error), LoadResult::Missing);
    EXPECT_TRUE(error.empty());
}

TEST(FowStore, ATargetHeldOpenIsNotReplacedAndKeepsItsContent) {
    TestUtil::TempDir dir;
    std::wstring path = dir.file(L"local.fow"), error;
    TestUtil::writeFileBytes(path, "old");
    // The handle shares reading and writing but not deletion, which keeps Windows from replacing
    // the file while it is open.
    HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    DWORD start = GetTickCount();
    EXPECT_FALSE(FowStore::save(path, kPayload, error));
    // Unsigned subtraction gives the right span even if the tick counter wraps in between.
    DWORD elapsed = GetTickCount() - start;
    CloseHandle(held);
    EXPECT_EQ(error.substr(0, 16), L"replace failed (") << error;
    // Eight attempts have seven waits between them: 7 x 20 ms = 140 ms.
    EXPECT_GE(elapsed, 140u);  // 8 attempts 20 ms apart
    EXPECT_EQ(TestUtil::readFileBytes(path), "old");
    EXPECT_EQ(TestUtil::filesIn(dir.path()), std::vector<std::wstring>{L"local.fow"});
}

// The loader refuses files over 256 MiB: a save that would make one is refused before anything is written, so the
// store never locks itself out and keeps what it held.
TEST(FowStore, AFileTheLoaderWouldRefuseIsNeverWritten) {
    TestUtil::TempDir dir;
    std::wstring path = dir.file(L"local.fow"), error, text;
    ASSERT_TRUE(FowStore::save(path, kPayload, error)) << error;
    const std::string before = TestUtil::readFileBytes(path);
    {
        // Three UTF-8 bytes a character: one byte more than fits behind the 12-byte header.
        const std::wstring large((268435456 - 12) / 3 + 1, L'\u4F60');
        // The string takes about 179 MB in memory; the block releases it before the file is loaded
        // again.
        EXPECT_FALSE(FowStore::save(path, large, error));
    }
    EXPECT_EQ(error.substr(0, 18), L"payload too large ") << error;
    EXPECT_EQ(TestUtil::readFileBytes(path), before);
    EXPECT_EQ(FowStore::load(path, text, error), LoadResult::Ok) << error;
    EXPECT_EQ(text, kPayload);
    EXPECT_EQ(TestUtil::filesIn(dir.path()), std::vector<std::wstring>{L"local.fow"});
}

TEST(FowStore, AFileFromAnotherMachineCannotBeDecrypted) {
    TestUtil::TempDir dir;
    std::wstring path = dir.file(L"local.fow");
    const std::wstring original = machineGuid();
    ASSERT_EQ(runHelper(L"--fow-save \"" + path + L"\""), 0u);
    // This load is the control: a new process on the unchanged machine can read the file, so the
    // later failure is due to the changed MachineGuid.
    ASSERT_EQ(runHelper(L"--fow-load \"" + path + L"\" \"" + dir.file(L"same.txt") + L"\""), 0u);
    EXPECT_EQ(TestUtil::readFileBytes(dir.file(L"same.txt")), "ok");

    ASSERT_TRUE(setMachineGuid(L"00000000-1111-2222-3333-444444444444"));
    // The exit code is not asserted here: an ASSERT would leave the test before the next line and
    // the machine would keep the false MachineGuid.
    runHelper(L"--fow-load \"" + path + L"\" \"" + dir.file(L"other.txt") + L"\"");
    setMachineGuid(original);
    EXPECT_EQ(TestUtil::readFileBytes(dir.file(L"other.txt")).substr(0, 27), "CryptUnprotectData failed (");
}
