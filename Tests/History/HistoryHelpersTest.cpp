// The free helpers of the history page: byte sizes, text kinds, search keys, kind tags and source labels.
#include <gtest/gtest.h>

#include "Core/CoreTestSupport.h"
#include "Core/TempSetting.h"
#include "History/HistoryClassify.h"
#include "History/HistoryFormat.h"
#include "History/HistorySearch.h"

using namespace HistoryUi;

// Plain bytes have no decimals and larger units have one: 1536 / 1024 is 1.5 KB. Terabytes are the
// last unit, so 2 to the power of 50 bytes stays at 1024.0 TB.
TEST(HistoryFormat, ByteSizesStepByPowersOf1024AndStopAtTerabytes) {
    const std::pair<uint64_t, const wchar_t*> cases[] = {
        {0, L"0 B"},           {1023, L"1023 B"},         {1024, L"1.0 KB"},
        {1536, L"1.5 KB"},     {1048576, L"1.0 MB"},      {1ull << 50, L"1024.0 TB"},
        {1073741824, L"1.0 GB"}};
    for (const auto& [bytes, text] : cases) EXPECT_EQ(formatByteSize(bytes), text) << bytes;
}

TEST(HistoryFormat, DayIsTheLocalDateAndReplaceFirstOnlyTheFirst) {
    // One minute before local midnight is a time at which a UTC date can differ: at UTC-5 it is
    // already 04:59 on 6 March.
    SYSTEMTIME local{2024, 3, 0, 5, 23, 59, 0, 0}, utc{};
    TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc);
    FILETIME ft{};
    SystemTimeToFileTime(&utc, &ft);
    int64_t ms = int64_t((ULARGE_INTEGER{{ft.dwLowDateTime, ft.dwHighDateTime}}.QuadPart - 116444736000000000ull) / 10000);
    EXPECT_EQ(formatDay(ms), L"2024-03-05");
    EXPECT_EQ(replaceFirst(L"a-b-c", L"-", L"+"), L"a+b-c");
    // Without a match the text comes back unchanged.
    EXPECT_EQ(replaceFirst(L"abc", L"x", L"+"), L"abc");
}

TEST(HistoryClassify, TextKinds) {
    struct Case {
        const wchar_t* text;
        int kind;
    } cases[] = {
        {L"  #ff8000 \n", TextColor},          {L"#ff0000 #00ff00", TextPlain},
        {L"HTTPS://EXAMPLE.COM/A", TextLink},  {L"see https://example.com", TextPlain},
        {L"ftp://host/file", TextLink},        {L"file:///C:/a.txt", TextLink},
        {L"hello", TextPlain},                 {L"", TextPlain},
        {L"mailto:a@b.c", TextPlain},
    };
    // A text has a kind only as a whole, apart from blanks around it: two colours, or a link after
    // a word, are plain text.
    for (const auto& c : cases) EXPECT_EQ(classifyText(c.text), c.kind) << c.text;
    uint32_t color = 0;
    // The colour is an optional output, left out in the calls above, and comes back as 0xRRGGBB.
    ASSERT_EQ(classifyText(L" #ff8000 ", &color), TextColor);
    EXPECT_EQ(color, 0xFF8000u);
}

TEST(HistorySearch, KeysDropBlanksAndPunctuationAndMatchInOrder) {
    EXPECT_EQ(searchKey(L"A-b C"), L"abc");
    EXPECT_EQ(searchKey(L"\t\"Hello, World!\"\r\n"), L"helloworld");
    EXPECT_EQ(searchKey(L"-- ..."), L"");
    EXPECT_EQ(searchKey(L""), L"");
    // The characters h, l and o occur in this order in "helloworld", with others between them.
    EXPECT_TRUE(containsInOrder(searchKey(L"hello world"), L"hlo"));
    EXPECT_FALSE(containsInOrder(L"abc", L"cb"));
    EXPECT_TRUE(containsInOrder(L"abc", L""));
    EXPECT_FALSE(containsInOrder(L"", L"a"));
    // Each character of the text can serve only once, so the second b finds no partner.
    EXPECT_FALSE(containsInOrder(L"ab", L"abb"));
}

// Kind tags and source labels are translated texts, so the language is fixed to English. The items
// get the id c1, under which the tests store texts in the clipboard index.
class HistoryClassifyFiles : public TempSettingTest {
protected:
    std::unique_ptr<CoreTest::ScopedLanguage> language;
    void SetUp() override {
        TempSettingTest::SetUp();
        language = std::make_unique<CoreTest::ScopedLanguage>(L"en-US");
    }
    void TearDown() override {
        language.reset();
        TempSettingTest::TearDown();
    }
    Setting::HistoryItem filesItem(std::vector<std::wstring> files) {
        Setting::HistoryItem item;
        item.id = L"c1";
        item.source = L"clipboard";
        item.files = std::move(files);
        return item;
    }
};

TEST_F(HistoryClassifyFiles, KindTagsOfFileListsAndTexts) {
    std::wstring folder = root.file(L"dir");
    // The folder must exist, since its name has no extension that could tell it from a file. Most
    // of the files below are only names, so their extensions decide, in either letter case.
    CreateDirectoryW(folder.c_str(), nullptr);
    std::wstring gif = KORVANE_TEST_DATA L"/anim.gif";
    EXPECT_EQ(historyKindTag(filesItem({gif, root.file(L"b.GIF"), root.file(L"c.gif")})), L"Animated")
        << "GIF files are images first";
    EXPECT_EQ(historyKindTag(filesItem({root.file(L"a.png"), root.file(L"b.JPG")})), L"Image");
    EXPECT_EQ(historyKindTag(filesItem({root.file(L"a.apng"), root.file(L"b.apng")})), L"Video");
    // A list has a common kind only if all its files share it; music and an image together are
    // just files.
    EXPECT_EQ(historyKindTag(filesItem({root.file(L"a.mp3"), root.file(L"b.png")})), L"File");
    EXPECT_EQ(historyKindTag(filesItem({root.file(L"a.flac"), root.file(L"b.MP3")})), L"Music");
    EXPECT_EQ(historyKindTag(filesItem({folder})), L"Folder");

    Setting::HistoryItem text = filesItem({});
    // The item itself has no text, so the tag must come from the index entry with its id.
    clipboardItemIndex()[L"c1"].text = L"https://example.com";
    EXPECT_EQ(historyKindTag(text), L"Link") << "an empty file list counts as no list";
    clipboardItemIndex()[L"c1"].text = L"<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>";
    EXPECT_EQ(historyKindTag(text), L"SVG");
    // With the entry gone, the item's own text is classified instead.
    clipboardItemIndex().erase(L"c1");
    text.text = L"rgb(1, 2, 3)";
    EXPECT_EQ(historyKindTag(text), L"Color");
}

TEST_F(HistoryClassifyFiles, SourceLabelsAndOtherFiles) {
    std::wstring gif = KORVANE_TEST_DATA L"/anim.gif";
    Setting::HistoryItem record;
    record.id = L"r1";
    record.source = L"record";
    // Both recordings have the same source, so the file extension alone changes the label.
    record.filePath = gif;
    EXPECT_EQ(historyItemSourceLabel(record), L"Animated recording");
    record.filePath = root.file(L"rec.mp4");
    EXPECT_EQ(historyItemSourceLabel(record), L"Screen recording");
    // A source that is not known gets the label of an area capture.
    EXPECT_EQ(historySourceLabel(L"anything"), L"Area capture");
    EXPECT_EQ(historySourceLabel(L"pin"), L"Pins");

    Setting::HistoryItem other;
    // An untracked file has its path as its id. Giving the item another id below is enough to make
    // it a stored one.
    other.id = other.filePath = shotDir() + L"\\holiday.png";
    EXPECT_TRUE(isOtherFileItem(other));
    other.id = L"h1";
    EXPECT_FALSE(isOtherFileItem(other)) << "a stored item is no untracked file";
    // Tab 5 has a label of its own for clearing, while tab 0 uses the general one.
    EXPECT_EQ(clearHistoryLabelKey(5), L"setting.clearClipboard");
    EXPECT_EQ(clearHistoryLabelKey(0), L"setting.clearAll");
}
