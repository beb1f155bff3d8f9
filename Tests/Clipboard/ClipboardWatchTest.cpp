// The clipboard watch window on the real clipboard and the blacklist rules.
#include <windows.h>
#include <shlobj.h>

#include <chrono>
#include <cstring>

#include "Clipboard/ClipboardServices.h"
#include "Clipboard/ClipboardStore.h"
#include "Clipboard/ClipboardWatch.h"
#include "ClipboardFixture.h"
#include "Core/ClipboardTransfer.h"
#include "Core/ImageFile.h"

namespace {

using ClipboardData::Block;
using ClipboardData::dibBytes;
using ClipboardData::dropBytes;
using ClipboardData::pngBytes;
using ClipboardData::put;
using ClipboardData::wideBytes;

const UINT kPng = RegisterClipboardFormatW(L"PNG");

uint32_t crc32Of(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string bigEndian(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string pngChunk(const std::string& type, const std::string& data) {
    return bigEndian(uint32_t(data.size())) + type + data + bigEndian(crc32Of(type + data));
}

// A PNG file that announces w x h RGB pixels; its image data is a few bytes (an empty zlib stream).
std::string pngAnnouncing(uint32_t w, uint32_t h) {
    std::string header = bigEndian(w) + bigEndian(h) + std::string("\x08\x02\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) +
           pngChunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + pngChunk("IEND", "");
}

std::string dwordBytes(DWORD value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); }

// Helper mode: a window with the title of argv[2] copies the text argv[3] as the clipboard's owner, then sets the
// event argv[4] and lives until the event argv[5] is set.
const bool kCopyHelper = TestUtil::registerHelper(L"--copy-as-window", [](int, wchar_t** argv) {
    HWND window = CreateWindowExW(0, L"STATIC", argv[2], WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                  nullptr, nullptr);
    put({{CF_UNICODETEXT, wideBytes(argv[3])}}, window);
    if (HANDLE done = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[4])) SetEvent(done);
    // The owner must live, and answer, while the watch looks at it.
    HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, argv[5]);
    const ULONGLONG end = GetTickCount64() + 10000;
    while (release && GetTickCount64() < end &&
           MsgWaitForMultipleObjects(1, &release, FALSE, 100, QS_ALLINPUT) != WAIT_OBJECT_0) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    ExitProcess(0);
});

}  // namespace

TEST(ClipboardBlacklist, RulesMatchProcessesAppsAndWholeWords) {
    struct Case {
        const wchar_t *rule, *title, *process, *display;
        bool match;
    } cases[] = {
        {L"  Notepad.EXE ", L"", L"notepad", L"", true},
        {L"Photoshop 2025", L"", L"Photoshop", L"", true},
        {L"Photoshop 2025", L"", L"ps", L"", false},  // too short to be a word of the rule
        {L"key-pass", L"", L"", L"Key Pass", true},
        {L"a-b", L"", L"a b", L"", false},  // fewer than 4 letters or digits
        {L"AI", L"My AI tool", L"", L"", true},
        {L"AI", L"maintain", L"", L"", false},
        {L"x", L"x", L"x", L"x", false},
        {L"", L"", L"", L"", false},
        {L"bank", L"Online Bank - Browser", L"browser", L"", true},
        {L"银行", L"网上银行", L"", L"", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matchBlacklistRule(c.rule, c.title, c.process, c.display), c.match)
            << std::string(c.rule, c.rule + wcslen(c.rule)).c_str();
}

class ClipboardWatch : public ClipboardStoreTest {
protected:
    std::vector<std::chrono::steady_clock::time_point> changes;

    void SetUp() override {
        ClipboardStoreTest::SetUp();
        store().clipboardChanged = [this] { changes.push_back(std::chrono::steady_clock::now()); };
    }
    void start() {
        startClipboardWatch();
        ASSERT_TRUE(clipboardWatchWindow);
    }
    void TearDown() override {
        stopClipboardWatch();
        ClipboardStoreTest::TearDown();
    }
    std::vector<Item> items() { return store().loadClipboardItems(); }
    // Pumps until the store changed count times, then a little longer to see that nothing more comes.
    bool waitChanges(size_t count) {
        bool got = TestUtil::pumpUntil([&] { return changes.size() >= count; }, std::chrono::seconds(4));
        pump(400);
        return got && changes.size() == count;
    }
    // Pumps until the watch has read the clipboard's last change and marked it read (at most past the poll period),
    // storing nothing.
    bool nothingStored() {
        size_t before = changes.size();
        const bool read = TestUtil::pumpUntil([] { return lastClipboardSequence == GetClipboardSequenceNumber(); },
                                              std::chrono::milliseconds(1500));
        return read && changes.size() == before;
    }
    // Pumps past the poll period, for a change that the watch is not to read at all.
    bool nothingStoredByThen() {
        size_t before = changes.size();
        pump(1500);
        return changes.size() == before;
    }
    static void pump(int ms) { TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(ms)); }
};

TEST_F(ClipboardWatch, ReadsOnce300MsAfterTheLastOfTwoNotificationsAndNeverTheStartUpContent) {
    ASSERT_TRUE(put({{CF_UNICODETEXT, wideBytes(L"there before the start")}}));
    start();
    EXPECT_TRUE(nothingStoredByThen());
    EXPECT_TRUE(items().empty());

    put({{CF_UNICODETEXT, wideBytes(L"first")}});
    pump(100);
    put({{CF_UNICODETEXT, wideBytes(L"second")}});
    auto second = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitChanges(1));
    auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(changes[0] - second).count();
    EXPECT_GE(delay, 280);
    EXPECT_LT(delay, 900);
    ASSERT_EQ(items().size(), 1u);
    EXPECT_EQ(items()[0].text, L"second");
}

TEST_F(ClipboardWatch, FilesWinOverTextAndPicturesKeepOrLoseAlphaByFormat) {
    start();
    std::wstring a = existingFile(L"a.txt"), b = existingFile(L"b.txt");
    put({{CF_UNICODETEXT, wideBytes(L"names")}, {CF_HDROP, dropBytes({a, b})}});
    ASSERT_TRUE(waitChanges(1));
    EXPECT_EQ(items()[0].type, L"files");
    EXPECT_EQ(items()[0].files, (std::vector<std::wstring>{a, b}));

    std::vector<uint8_t> translucent = {10, 20, 30, 128, 40, 50, 60, 64};
    put({{CF_DIB, dibBytes(2, 1, 32, 7)}, {kPng, pngBytes(2, 1, translucent)}});
    ASSERT_TRUE(waitChanges(2));
    EXPECT_EQ(loadImageFile(items()[0].filePath).pixels, translucent);

    put({{CF_DIB, dibBytes(2, 2, 32, 0x33)}});
    ASSERT_TRUE(waitChanges(3));
    LoadedImage dib = loadImageFile(items()[0].filePath);
    EXPECT_EQ(dib.pixels, std::vector<uint8_t>({0x33, 0x33, 0x33, 255, 0x33, 0x33, 0x33, 255, 0x33, 0x33, 0x33, 255,
                                               0x33, 0x33, 0x33, 255}));
    EXPECT_EQ(items().size(), 3u);
}

// The copy the program asked another program for (the selection translate's Ctrl+C) is skipped however late the
// asker reads it; the next change is stored.
TEST_F(ClipboardWatch, TheCopyAskedOfAnotherProgramIsSkippedAndTheNextStored) {
    start();
    expectOwnClipboardChange(GetClipboardSequenceNumber(), 3000);
    put({{CF_UNICODETEXT, wideBytes(L"asked for")}});
    EXPECT_TRUE(nothingStored());
    put({{CF_UNICODETEXT, wideBytes(L"copied later")}});
    ASSERT_TRUE(waitChanges(1));
    ASSERT_EQ(items().size(), 1u);
    EXPECT_EQ(items()[0].text, L"copied later");
}

TEST_F(ClipboardWatch, OwnWritesAndBlacklistedWindowsAddNothing) {
    start();
    std::vector<uint8_t> pixels(16, 200);
    copyImageToClipboard(2, 2, pixels.data());
    EXPECT_TRUE(nothingStoredByThen());
    EXPECT_TRUE(items().empty());

    setting->setWindowBlacklist({L"Vault"});
    std::wstring copied = TestUtil::uniqueEventName(L"copied"), seen = TestUtil::uniqueEventName(L"seen");
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, seen.c_str());
    HANDLE helper =
        TestUtil::startHelper(L"--copy-as-window \"My Vault - Secrets\" hunter2 " + copied + L" " + seen, copied);
    ASSERT_TRUE(helper);
    EXPECT_TRUE(nothingStored());
    SetEvent(release);
    WaitForSingleObject(helper, 10000);
    CloseHandle(release);
    CloseHandle(helper);
    EXPECT_TRUE(items().empty());

    put({{CF_UNICODETEXT, wideBytes(L"not secret")}});
    ASSERT_TRUE(waitChanges(1));
    EXPECT_EQ(items()[0].text, L"not secret");
}

// A copy that another program keeps the clipboard open over when the watch reads is read again once it is let go.
TEST_F(ClipboardWatch, ACopyHeldOpenByAnotherProgramIsReadOnceItIsFree) {
    start();
    put({{CF_UNICODETEXT, wideBytes(L"copied before the hold")}});
    HANDLE holder = TestUtil::holdClipboardInOtherProcess(1000);
    ASSERT_TRUE(holder);
    const bool stored = waitChanges(1);
    WaitForSingleObject(holder, 10000);
    CloseHandle(holder);
    ASSERT_TRUE(stored);
    EXPECT_EQ(items()[0].text, L"copied before the hold");
}

// Copies that ask clipboard histories to leave them alone (as password managers mark theirs), content past the read
// limits and an empty clipboard add nothing, and are read once; the oversized picture is skipped whole, not replaced
// by its smaller fallback format.
TEST_F(ClipboardWatch, OptedOutAndOversizedCopiesAddNothing) {
    start();
    const UINT exclude = RegisterClipboardFormatW(L"ExcludeClipboardContentFromMonitorProcessing");
    const UINT ignore = RegisterClipboardFormatW(L"Clipboard Viewer Ignore");
    const UINT history = RegisterClipboardFormatW(L"CanIncludeInClipboardHistory");
    const std::vector<std::pair<const char*, std::vector<Block>>> skipped = {
        {"monitor exclusion", {{CF_UNICODETEXT, wideBytes(L"hunter2")}, {exclude, std::string(1, '\0')}}},
        {"viewer ignore", {{CF_UNICODETEXT, wideBytes(L"hunter2")}, {ignore, std::string(1, '\0')}}},
        {"history refused", {{CF_UNICODETEXT, wideBytes(L"hunter2")}, {history, dwordBytes(0)}}},
        {"picture over the pixel limit", {{kPng, pngAnnouncing(20000, 20000)}, {CF_DIB, dibBytes(2, 2, 32, 9)}}},
        {"text over the length limit",
         {{CF_UNICODETEXT, wideBytes(std::wstring(kMaxClipboardTextChars + 1, L'x'))}}},
        {"empty clipboard", {}},
    };
    for (const auto& [name, blocks] : skipped) {
        ASSERT_TRUE(put(blocks)) << name;
        EXPECT_TRUE(nothingStored()) << name;
    }
    EXPECT_TRUE(items().empty());

    put({{CF_UNICODETEXT, wideBytes(L"may be kept")}, {history, dwordBytes(1)}});
    ASSERT_TRUE(waitChanges(1));
    EXPECT_EQ(items()[0].text, L"may be kept");
}
