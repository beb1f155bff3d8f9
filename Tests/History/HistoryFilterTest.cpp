// The history filter: the test every card passes (tab, date preset or range, tag, in-order search) and the same
// state as a query of clipboard.db.
#include <gtest/gtest.h>

#include "Clipboard/ClipboardStore.h"
#include "Core/CoreTestSupport.h"
#include "Core/HistoryStore.h"
#include "Core/TempSetting.h"
#include "History/HistoryClassify.h"
#include "History/HistoryDates.h"
#include "History/HistoryFilterState.h"

using namespace HistoryUi;

namespace {

// ms since the epoch of a local wall-clock time, through the system's own conversion.
int64_t localMs(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second, WORD ms) {
    // The 0 after the month is the day of the week, which the conversion ignores. The null zone
    // below means the system's current time zone.
    SYSTEMTIME local{year, month, 0, day, hour, minute, second, ms}, utc{};
    TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc);
    FILETIME ft{};
    SystemTimeToFileTime(&utc, &ft);
    ULARGE_INTEGER value{{ft.dwLowDateTime, ft.dwHighDateTime}};
    // A FILETIME counts 100 ns steps from 1601. The subtraction moves the start to 1970, and 10000
    // such steps make one millisecond.
    return int64_t((value.QuadPart - 116444736000000000ull) / 10000);
}

Setting::HistoryItem shot(const std::wstring& id, int64_t createdAt, const std::wstring& source = L"capture") {
    Setting::HistoryItem item;
    item.id = id;
    // The path follows from the id, so a test can tag an item by writing out the same path. No
    // file is created.
    item.filePath = L"C:\\shots\\" + id + L".png";
    item.source = source;
    item.createdAt = createdAt;
    return item;
}

Setting::HistoryItem clip(const std::wstring& id, const std::wstring& text, int64_t createdAt) {
    Setting::HistoryItem item;
    item.id = id;
    item.source = L"clipboard";
    item.text = text;
    // No file path is set: a clipboard item is known by its id, through which its text and tags
    // can also be looked up.
    item.createdAt = createdAt;
    return item;
}

}  // namespace

// Source labels and kind tags are searched as displayed text, so the language is fixed to English
// for each test. The time is read once per test, which keeps all the items of a test relative to
// the same moment.
class HistoryFilterTest : public TempSettingTest {
protected:
    std::unique_ptr<CoreTest::ScopedLanguage> language;
    HistoryFilterState filter;
    int64_t now = currentTimeMs();

    void SetUp() override {
        TempSettingTest::SetUp();
        language = std::make_unique<CoreTest::ScopedLanguage>(L"en-US");
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp, while the temporary settings still exist.
        language.reset();
        TempSettingTest::TearDown();
    }
};

TEST_F(HistoryFilterTest, DatePresetsAndRanges) {
    struct Case {
        const char* name;
        int preset;
        int64_t start, end, createdAt;
        bool passes;
    };
    const int64_t midnight = localMidnightOf(now);
    const int64_t dayStart = localMs(2024, 3, 5, 0, 0, 0, 0), dayEnd = localMs(2024, 3, 5, 23, 59, 59, 999);
    int64_t rangeStart = 0, rangeEnd = 0;
    // The bounds are compared with localMs(), which gets its times from the system by a separate
    // path, so an error in localDayBounds() cannot hide in both.
    ASSERT_TRUE(localDayBounds(2024, 3, 5, rangeStart, rangeEnd));
    EXPECT_EQ(rangeStart, dayStart);
    EXPECT_EQ(rangeEnd, dayEnd);
    // The presets are tested a minute either side of their limit, because the filter takes no time
    // as an argument and some milliseconds pass after now was read. 2592000000 is 30 days of
    // 86400000 ms. Today and the ranges have fixed bounds, so they are tested to the millisecond.
    // A range start of 0 means no lower bound.
    const Case cases[] = {
        {"no preset", PresetNone, 0, 0, 1, true},
        {"7 days: a minute inside", PresetWeek, 0, 0, now - kWeekMs + 60000, true},
        {"7 days: a minute before, counted from now, not midnight", PresetWeek, 0, 0, now - kWeekMs - 60000, false},
        {"30 days", PresetMonth, 0, 0, now - 2592000000 - 60000, false},
        {"today: local midnight", PresetToday, 0, 0, midnight, true},
        {"today: the moment before", PresetToday, 0, 0, midnight - 1, false},
        {"range: first ms of the day", PresetRange, rangeStart, rangeEnd, dayStart, true},
        {"range: last ms of the day", PresetRange, rangeStart, rangeEnd, dayEnd, true},
        {"range: the day before", PresetRange, rangeStart, rangeEnd, dayStart - 1, false},
        {"range: the day after", PresetRange, rangeStart, rangeEnd, dayEnd + 1, false},
        {"range open at the start", PresetRange, 0, rangeEnd, 5, true},
    };
    // All three date fields are set for every case, so nothing carries over from the one before.
    for (const auto& c : cases) {
        filter.datePreset = c.preset;
        filter.rangeStart = c.start;
        filter.rangeEnd = c.end;
        EXPECT_EQ(filter.matchesFilter(shot(L"h1", c.createdAt)), c.passes) << c.name;
    }
}

TEST_F(HistoryFilterTest, TabsTagsAndInOrderSearch) {
    // Tags of files are keyed by path; this is the path that shot() builds for the id "tagged".
    setting->setPathTags(L"C:\\shots\\tagged.png", {L"Work"});
    // The clipboard items in the cases have empty texts, so a match on their text can only come
    // from this index.
    clipboardItemIndex()[L"c1"].text = L"a-b";
    clipboardItemIndex()[L"c2"].text = L"a x b";
    clipboardItemIndex()[L"c3"].text = L"ba";
    // Clipboard items have no path to hang a tag on, so the filter looks their tags up by id in
    // its own index.
    filter.clipboardTagIndex[L"c3"] = {L"Work"};
    struct Case {
        const char* name;
        int tab;
        const wchar_t* tag;
        const wchar_t* search;
        Setting::HistoryItem item;
        bool passes;
    };
    // A search matches when its characters occur in the same order, with gaps allowed: WRK is
    // found in Work, while ab is not found in ba, where no b follows the a. Tags replace the
    // source label as searched text, so the tagged shot no longer answers to "area".
    const Case cases[] = {
        {"a tag ignores case", TabAll, L"work", L"", shot(L"tagged", now), true},
        {"another tag", TabAll, L"play", L"", shot(L"tagged", now), false},
        {"All hides clipboard items without a tag", TabAll, L"", L"", clip(L"c1", L"", now), false},
        {"All shows a clipboard item with the tag", TabAll, L"WORK", L"", clip(L"c3", L"", now), true},
        {"ab finds a-b", TabClipboard, L"", L"ab", clip(L"c1", L"", now), true},
        {"ab finds a x b", TabClipboard, L"", L"ab", clip(L"c2", L"", now), true},
        {"ab misses ba", TabClipboard, L"", L"ab", clip(L"c3", L"", now), false},
        {"but finds it by its tag", TabClipboard, L"", L"WRK", clip(L"c3", L"", now), true},
        {"a key of only punctuation matches everything", TabClipboard, L"", L" -- !? ", clip(L"c3", L"", now), true},
        {"the kind tag is searched", TabClipboard, L"", L"text", clip(L"c3", L"", now), true},
        {"an untagged shot by its source label", TabShots, L"", L"area", shot(L"h2", now), true},
        {"a tagged shot not by its source label", TabShots, L"", L"area", shot(L"tagged", now), false},
        {"nor by its file name", TabShots, L"", L"h2png", shot(L"h2", now), false},
        {"pins only on the Pin tab", TabAll, L"", L"", shot(L"p1", now, L"pin"), false},
        {"recordings on the Record tab", TabRecord, L"", L"", shot(L"r1", now, L"record"), true},
        {"recordings not on Shots", TabShots, L"", L"", shot(L"r1", now, L"record"), false},
    };
    for (const auto& c : cases) {
        filter.currentTab = c.tab;
        filter.tagFilter = c.tag;
        filter.searchText = c.search;
        EXPECT_EQ(filter.matchesFilter(c.item), c.passes) << c.name;
    }
    // The index is shared beyond this test, so entries left behind could give another test's c1 a
    // text.
    clipboardItemIndex().clear();
}

TEST_F(HistoryFilterTest, ClipboardQueryMatchesInOrderLikeTheCards) {
    auto item = [](const wchar_t* id, const wchar_t* text, int64_t at) {
        Setting::ClipboardItem i;
        i.id = id;
        i.type = L"text";
        i.text = text;
        i.createdAt = at;
        return i;
    };
    Setting::ClipboardItem image;
    image.id = L"i1";
    image.type = L"image";
    image.filePath = makeFile(root.file(L"i1.png"));
    image.width = image.height = 2;
    image.createdAt = 10;
    // The creation times fall from 10 for the image to 4 for t6. The results below are listed
    // newest first, which puts i1 ahead of t1.
    ClipboardStore::of(*setting).saveClipboardItems({item(L"t1", L"A-B", 9), item(L"t2", L"a x b", 8), item(L"t3", L"ba", 7),
                                 item(L"t4", L"100%_\\", 6), image, item(L"t5", L"\u00C9mile", 5),
                                 item(L"t6", L"x\U0001F600y", 4)});
    auto query = [&](const std::wstring& search) {
        filter.searchText = search;
        // The query reads only clipboardFilter, so the state has to be copied into it again after
        // each change of the search.
        filter.fillClipboardFilter();
        std::vector<Setting::ClipboardItem> out;
        EXPECT_TRUE(ClipboardStore::of(*setting).queryClipboardItems(filter.clipboardFilter, 0, out));
        std::vector<std::wstring> ids;
        for (const auto& i : out) ids.push_back(i.id);
        return ids;
    };
    EXPECT_EQ(query(L"ab"), (std::vector<std::wstring>{L"t1", L"t2"}));
    // Both characters are LIKE wildcards, but as punctuation they drop out of the search key. The
    // key is then empty and all seven items pass.
    EXPECT_EQ(query(L"%_"), (std::vector<std::wstring>{L"i1", L"t1", L"t2", L"t3", L"t4", L"t5", L"t6"}))
        << "punctuation only: no search";
    EXPECT_EQ(query(L"10"), (std::vector<std::wstring>{L"t4"}));
    EXPECT_EQ(query(L"image"), (std::vector<std::wstring>{L"i1"})) << "found by its kind tag, as on the card";
    // Both typed letters differ in case from the stored text, so folding only ASCII letters would
    // miss the item.
    EXPECT_EQ(query(L"\u00E9M"), (std::vector<std::wstring>{L"t5"})) << "a non-ASCII letter in another case";
    EXPECT_EQ(query(L"\U0001F600"), (std::vector<std::wstring>{L"t6"})) << "a character of two UTF-16 units";
    EXPECT_EQ(inOrderLikePattern(L"a%_\\"), L"%a%\\%%\\_%\\\\%");

    // The search is cleared so that only the date range and the tag are checked, which must reach
    // the query unchanged.
    filter.searchText.clear();
    filter.datePreset = PresetRange;
    filter.rangeStart = 8;
    filter.rangeEnd = 9;
    filter.tagFilter = L"x";
    filter.fillClipboardFilter();
    EXPECT_EQ(filter.clipboardFilter.createdFrom, 8);
    EXPECT_EQ(filter.clipboardFilter.createdTo, 9);
    EXPECT_EQ(filter.clipboardFilter.tag, L"x");
}
