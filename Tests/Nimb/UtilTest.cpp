#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Nimb/PerThread.h"
#include "Nimb/Util.h"
#include "Support/TestUtil.h"

using Nimb::decodeText;
using namespace std::string_literals;

TEST(Util, DecodeTextRecognisesUtf16LeAndUtf8) {
    struct Case { std::string bytes; std::wstring text; };
    const Case cases[] = {
        {""s, L""},
        {"\xFF\xFE" "A\0B"s, L"A"},                          // odd last byte dropped
        {"\xFF\xFE" "A\0" "\x2A\x62"s, L"A\u622A"},
        {"\xEF\xBB\xBF"s, L""},
        {"\xEF\xBB\xBF" "\xE6\x88\xAA\xE5\x9B\xBE"s, L"截图"},
        {"plain"s, L"plain"},
        {"a\xFF" "b"s, L"a\uFFFD" "b"},                       // invalid UTF-8 gives replacement characters
        {"\xFE\xFF\0A"s, std::wstring(L"\uFFFD\uFFFD") + L'\0' + L"A"},  // big-endian is not recognised
    };
    for (auto& c : cases) EXPECT_EQ(decodeText(c.bytes.data(), c.bytes.size()), c.text) << c.bytes;
    EXPECT_EQ(decodeText(nullptr, 5), L"");
    EXPECT_EQ(Nimb::toUtf8(L"截图\U0001F600"), "\xE6\x88\xAA\xE5\x9B\xBE\xF0\x9F\x98\x80");
    EXPECT_EQ(Nimb::toUtf8(std::wstring(1, wchar_t(0xD800))), "\xEF\xBF\xBD");
}

// Each set takes off only its own characters, at both ends and never inside.
TEST(Util, TrimTakesOffOnlyTheCharactersOfItsSet) {
    struct Case {
        const wchar_t* text;
        std::wstring_view set;
        const wchar_t* trimmed;
    };
    const Case cases[] = {
        {L" \t\r\nHi there\r\n", Nimb::kSpaceTabNewline, L"Hi there"},
        {L" \r\n\t", Nimb::kSpaceTabNewline, L""},
        {L"\x3000x\x3000", Nimb::kSpaceTabNewline, L"\x3000x\x3000"},
        {L"\vx\f", Nimb::kSpaceTabNewline, L"\vx\f"},
        {L"\t a b \t", Nimb::kSpaceTab, L"a b"},
        {L"\r\na\n", Nimb::kSpaceTab, L"\r\na\n"},
        {L"  \ta ", Nimb::kSpace, L"\ta"},
        {L"\v\f 12 \r", Nimb::kAsciiSpace, L"12"},
        {L"", Nimb::kSpace, L""},
    };
    for (const Case& c : cases) EXPECT_EQ(Nimb::trim(c.text, c.set), c.trimmed) << c.text;
    // iswspace: Unicode's spaces too, the ideographic one among them.
    EXPECT_EQ(Nimb::trim(L"\v\t\x3000 x y\f\r\n", Nimb::isAnySpace), L"x y");
    EXPECT_EQ(Nimb::trim(L" \x3000 ", Nimb::isAnySpace), L"");
    EXPECT_EQ(Nimb::trimEnd(L"\na b\r\n\r\n", Nimb::kLineEnds), L"\na b");
    EXPECT_EQ(Nimb::trimEnd(L"\r\n", Nimb::kLineEnds), L"");
}

TEST(Util, SplitStringKeepsInnerEmptyPartsOnly) {
    using V = std::vector<std::wstring>;
    EXPECT_EQ(Nimb::splitString(L"ctrl+shift+a", L'+'), (V{L"ctrl", L"shift", L"a"}));
    EXPECT_EQ(Nimb::splitString(L"a..b", L'.'), (V{L"a", L"", L"b"}));
    EXPECT_EQ(Nimb::splitString(L"a.b.", L'.'), (V{L"a", L"b"}));
    EXPECT_EQ(Nimb::splitString(L".", L'.'), (V{L""}));
    EXPECT_EQ(Nimb::splitString(L"", L'.'), V{});
}

TEST(Util, KeyNamesMapToVirtualKeys) {
    struct Case { const wchar_t* name; unsigned vk; };
    const Case cases[] = {
        {L"", 0}, {L"a", 65}, {L"A", 65}, {L"z", 90}, {L"0", 48}, {L"9", 57}, {L"num 7", 103}, {L"num\t0", 96},
        {L"num7", 103}, {L"num", 0}, {L"num  ", 0}, {L"numlock", 144}, {L"num 77", 0}, {L"f1", 112}, {L"f12", 123},
        {L"f13", 0}, {L"f01", 0}, {L"esc", 27}, {L"pageup", 33}, {L"printscreen", 44}, {L"num*", 106},
        {L"num-", 109}, {L"num.", 110}, {L"numdiv", 111}, {L"`", 192}, {L"~", 192}, {L"=", 187}, {L"+", 187},
        {L"\\", 220}, {L"'", 222}, {L"*", 106}, {L"Esc", 0}, {L"ctrl", 0},
    };
    for (auto& c : cases) EXPECT_EQ(Nimb::vkFromKeyName(c.name), c.vk) << Nimb::toUtf8(c.name);
    SHORT scan = VkKeyScanW(L'§');
    EXPECT_EQ(Nimb::vkFromKeyName(L"§"), scan == -1 ? 0u : unsigned(scan & 0xFF));
}

TEST(Util, ClipboardTextRoundTripsAndHoldsUpWhileAnotherProgramHoldsOrTakesIt) {
    ASSERT_TRUE(Nimb::setClipboardText(L"截图 text"));
    EXPECT_EQ(Nimb::getClipboardText(), L"截图 text");

    // A clipboard manager opens the clipboard in the middle of the write, as it is emptied.
    auto manager = TestUtil::manageClipboardInOtherProcess(L"managed");
    ASSERT_TRUE(manager);
    ASSERT_EQ(Nimb::getClipboardText(), L"managed");
    EXPECT_TRUE(Nimb::setClipboardText(L"over the manager"));
    EXPECT_EQ(Nimb::getClipboardText(), L"over the manager");

    // A manager that renders its text only when asked opens the clipboard in the middle of the read.
    manager = TestUtil::manageClipboardInOtherProcess(L"rendered late", true);
    ASSERT_TRUE(manager);
    EXPECT_EQ(Nimb::getClipboardText(), L"rendered late");
    manager.end();

    // Another process holds the clipboard open for a while (a reader on a busy machine holds it for some 100 ms).
    auto shortHold = TestUtil::holdClipboardInOtherProcess(400);
    EXPECT_TRUE(Nimb::setClipboardText(L"later"));
    WaitForSingleObject(shortHold, 5000);
    CloseHandle(shortHold);
    shortHold = TestUtil::holdClipboardInOtherProcess(400);
    EXPECT_EQ(Nimb::getClipboardText(), L"later");
    WaitForSingleObject(shortHold, 5000);
    CloseHandle(shortHold);

    // Held for longer: it gives up after about a second.
    auto longHold = TestUtil::holdClipboardInOtherProcess(4000);
    ULONGLONG start = GetTickCount64();
    EXPECT_FALSE(Nimb::setClipboardText(L"never"));
    EXPECT_LT(GetTickCount64() - start, 3000u);
    EXPECT_EQ(Nimb::getClipboardText(), L"");
    // The holder ends (its open clipboard goes with its thread) rather than sitting out the rest of its hold.
    TerminateProcess(longHold, 0);
    WaitForSingleObject(longHold, 20000);
    CloseHandle(longHold);

    // A clipboard without text reads as empty on the first try: with pauses of 2 s, one more try would show.
    ASSERT_TRUE(Nimb::writeClipboard([] { return true; }));
    TestUtil::ScopedValue<unsigned> longPauses(Nimb::clipboardOpenPauseMs, 2000);
    start = GetTickCount64();
    EXPECT_EQ(Nimb::getClipboardText(), L"");
    EXPECT_LT(GetTickCount64() - start, 2000u);
}

TEST(Util, MissingResourceGivesNothing) {
    auto [size, data] = Nimb::loadResourceData(L"NO-SUCH-RESOURCE");
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(Nimb::readTextFileWhole(L"Z:\\no\\such\\file.json"), L"");
}

namespace {

// Counts its own ends and what its memory held at each: an object freed before its destructor runs shows there.
struct ThreadObject {
    static constexpr uint64_t kIntact = 0x6B6F7276616E6521;
    static inline std::atomic<int> ends{0}, damagedEnds{0};
    uint64_t canary[4] = {kIntact, kIntact, kIntact, kIntact};
    int uses = 0;
    ~ThreadObject() {
        ++ends;
        for (uint64_t word : canary)
            if (word != kIntact) ++damagedEnds;
    }
};

}  // namespace

TEST(PerThread, EachThreadHasItsOwnObjectAndItEndsWholeWithTheThread) {
    static Nimb::PerThread<ThreadObject> objects;
    ThreadObject::ends = ThreadObject::damagedEnds = 0;
    ThreadObject* mine = &objects.get();
    ++objects.get().uses;
    EXPECT_EQ(&objects.get(), mine);
    std::vector<ThreadObject*> seen(3);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] {
            seen[i] = &objects.get();
            seen[i]->uses = int(i) + 10;
            EXPECT_EQ(objects.get().uses, int(i) + 10);
        });
    for (auto& thread : threads) thread.join();
    for (ThreadObject* other : seen) EXPECT_NE(other, mine);
    EXPECT_EQ(ThreadObject::ends, 3);
    EXPECT_EQ(ThreadObject::damagedEnds, 0);
    EXPECT_EQ(objects.get().uses, 1);  // this thread's object is still there
}
