/*
 * Checks what a log channel leaves on disk by writing through it and comparing the resulting file,
 * or its absence. Each test moves TMP to a fresh folder before the first write, sets the
 * environment variable that the channel names or leaves it unset, and clears it again before it
 * looks at the result. Each test also builds its own channel, because whether a file is written is
 * settled at a channel's first line. Both file encodings are covered: prefixed UTF-8 and
 * time-stamped UTF-16.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <regex>

#include "Core/Log.h"
#include "Support/TestUtil.h"

namespace {

// Points the temporary folder of this process at a fresh folder while it lives.
class TempFolder {
public:
    // The members are initialised before this body runs, so the folder exists when TMP starts to
    // name it, and old stays an empty string when TMP was not set.
    TempFolder() {
        GetEnvironmentVariableW(L"TMP", old, MAX_PATH);
        SetEnvironmentVariableW(L"TMP", (dir.path() + L"\\").c_str());
    }
    // An empty old is taken as "was not set": passing null removes the variable instead of leaving
    // an empty one. This runs before dir is destroyed, so TMP stops naming the folder first.
    ~TempFolder() { SetEnvironmentVariableW(L"TMP", old[0] ? old : nullptr); }
    std::wstring file(const wchar_t* name) const { return dir.file(name); }

private:
    TestUtil::TempDir dir;
    wchar_t old[MAX_PATH] = {};
};

// Returns only pieces closed by the separator: "a\nb\n" gives a and b, but "a\nb" gives just a. A
// last line written without its line end therefore shows up as a missing line.
std::vector<std::string> splitAt(const std::string& text, const std::string& end) {
    std::vector<std::string> lines;
    for (size_t start = 0, stop; (stop = text.find(end, start)) != std::string::npos; start = stop + end.size())
        lines.push_back(text.substr(start, stop - start));
    return lines;
}

}  // namespace

TEST(Log, Utf8FileHoldsThePrefixedLinesUpToTheLimit) {
    TempFolder temp;
    SetEnvironmentVariableW(L"KORVANE_TEST_LOG", L"1");
    // The final 3 is the line limit: of the five numbered lines and the formatted one after them,
    // only 0, 1 and 2 reach the file.
    Log::Channel channel{L"[Test] ", true, L"KORVANE_TEST_LOG", L"Korvane-test.log", Log::FileText::Utf8, 3};
    for (int i = 0; i < 5; ++i) Log::write(channel, L"line " + std::to_wstring(i) + L" \x4E2D");
    Log::writef(channel, L"past the limit %d", 6);
    SetEnvironmentVariableW(L"KORVANE_TEST_LOG", nullptr);
    EXPECT_EQ(splitAt(TestUtil::readFileBytes(temp.file(L"Korvane-test.log")), "\n"),
              (std::vector<std::string>{"[Test] line 0 \xE4\xB8\xAD", "[Test] line 1 \xE4\xB8\xAD",
                                        "[Test] line 2 \xE4\xB8\xAD"}));
}

TEST(Log, StampedFileHoldsUtf16LinesWithoutAByteOrderMark) {
    TempFolder temp;
    SetEnvironmentVariableW(L"KORVANE_TEST_LOG", L"1");
    Log::Channel channel{nullptr, false, L"KORVANE_TEST_LOG", L"Korvane-test.log", Log::FileText::Utf16Stamped, 0};
    Log::writef(channel, L"start path=%ls hr=0x%08X", L"C:\\a b.pptx", 0x80004005u);
    Log::write(channel, L"stop");
    SetEnvironmentVariableW(L"KORVANE_TEST_LOG", nullptr);
    const std::string bytes = TestUtil::readFileBytes(temp.file(L"Korvane-test.log"));
    ASSERT_EQ(bytes.size() % 2, 0u);
    // A mark would take the place of the first message's opening bracket, which must be the first
    // unit of the file.
    EXPECT_NE(bytes.substr(0, 2), "\xFF\xFE");
    std::string text;  // the messages are ASCII: one byte a unit
    for (size_t i = 0; i < bytes.size(); i += 2) {
        // Units are little-endian, so the second byte of each ASCII character is the zero high
        // byte.
        EXPECT_EQ(bytes[i + 1], 0) << i;
        text += bytes[i];
    }
    const std::vector<std::string> lines = splitAt(text, "\r\n");
    ASSERT_EQ(lines.size(), 2u) << text;
    // Only the shape of the time can be checked, as its digits change with each run; the rest of
    // each line must match in full.
    const std::string stamp = R"(\[\d\d:\d\d:\d\d\.\d\d\d\] )";
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(stamp + R"(start path=C:\\a b\.pptx hr=0x80004005)"))) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(stamp + "stop"))) << lines[1];
}

// The variable is read once, at the first line: set later it adds no file, and an unset one never writes one.
TEST(Log, NoFileWithoutTheVariableAtTheFirstLine) {
    TempFolder temp;
    Log::Channel channel{L"[Test] ", true, L"KORVANE_TEST_LOG", L"Korvane-test.log", Log::FileText::Utf8, 0};
    Log::write(channel, L"first");
    SetEnvironmentVariableW(L"KORVANE_TEST_LOG", L"1");
    Log::write(channel, L"second");
    SetEnvironmentVariableW(L"KORVANE_TEST_LOG", nullptr);
    Log::Channel debuggerOnly{L"[Test] "};
    Log::write(debuggerOnly, L"only the debugger");
    EXPECT_EQ(GetFileAttributesW(temp.file(L"Korvane-test.log").c_str()), INVALID_FILE_ATTRIBUTES);
}
