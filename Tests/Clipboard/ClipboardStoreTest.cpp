// clipboard.db: the paged queries and their filter, row form, whole-list saves, the JSON form of items.
#include "Clipboard/ClipboardServices.h"
#include "Clipboard/ClipboardStore.h"
#include "ClipboardFixture.h"

namespace {

// The ids stand in the order the query must return them; their number is also the expected row
// count and total.
struct FilterCase {
    const char* name;
    ClipboardFilter filter;
    std::vector<std::wstring> ids;
};

ClipboardFilter byKind(int kind) {
    ClipboardFilter f;
    f.kind = kind;
    return f;
}
ClipboardFilter byTag(const std::wstring& tag) {
    ClipboardFilter f;
    f.tag = tag;
    return f;
}
ClipboardFilter bySearch(const std::wstring& text) {
    ClipboardFilter f;
    f.search = text;
    return f;
}
// onlyIds is set apart from the list, so an empty list selects nothing instead of counting as no
// condition.
ClipboardFilter byIds(std::vector<std::wstring> ids) {
    ClipboardFilter f;
    f.onlyIds = true;
    f.ids = std::move(ids);
    return f;
}
// Both bounds are inclusive, and zero or a negative value leaves that side open: from t + 3 still
// selects the item created at t + 3.
ClipboardFilter byTime(int64_t from, int64_t to) {
    ClipboardFilter f;
    f.createdFrom = from;
    f.createdTo = to;
    return f;
}

}  // namespace

TEST_F(ClipboardStoreTest, FilterSelectsByKindTagIdsTextAndTimeAndMatchesLikeCharactersLiterally) {
    const int64_t t = 1700000000000;
    Item image;
    image.id = L"i1";
    image.type = L"image";
    // The file has to exist, because a picture row whose file is gone is left out of the result,
    // as the paging test shows.
    image.filePath = existingFile(L"i1.png");
    image.width = image.height = 2;
    image.createdAt = t + 5;
    Item files;
    files.id = L"f1";
    files.type = L"files";
    files.files = {existingFile(L"report.txt")};
    files.createdAt = t + 6;
    // The list runs newest first, from t + 6 down to t + 1. The tag ab on t1 tells a whole-tag
    // match from a match on part of a tag, and three texts hold characters that are special in a
    // LIKE pattern.
    store().saveClipboardItems({files, image, textItem(L"t4", L"plain", t + 4, {L"a"}),
                                 textItem(L"t3", L"back\\slash", t + 3), textItem(L"t2", L"under_score", t + 2, {L"b", L"a"}),
                                 textItem(L"t1", L"100% sure", t + 1, {L"ab"})});

    const std::vector<std::wstring> all = {L"f1", L"i1", L"t4", L"t3", L"t2", L"t1"};
    // Results follow the creation time, not the request: asking for t2 and f1 gives f1 first. A
    // search for % finds just t1, where a wildcard would match every text.
    const FilterCase cases[] = {
        {"no condition", ClipboardFilter(), all},
        {"kind 0 and unknown kinds add nothing", byKind(7), all},
        {"text", byKind(2), {L"t4", L"t3", L"t2", L"t1"}},
        {"image", byKind(3), {L"i1"}},
        {"files", byKind(4), {L"f1"}},
        {"onlyIds without ids", byIds({}), {}},
        {"onlyIds", byIds({L"t2", L"f1"}), {L"f1", L"t2"}},
        {"tag a: whole tags only", byTag(L"a"), {L"t4", L"t2"}},
        {"tag b among b and a", byTag(L"b"), {L"t2"}},
        {"tag %", byTag(L"%"), {}},
        {"search %", bySearch(L"%"), {L"t1"}},
        {"search _", bySearch(L"_"), {L"t2"}},
        {"search backslash: text, file path and file list", bySearch(L"\\"), {L"f1", L"i1", L"t3"}},
        {"search in the file list", bySearch(L"REPORT"), {L"f1"}},
        {"search in tags", bySearch(L"ab"), {L"t1"}},
        {"from", byTime(t + 3, 0), {L"f1", L"i1", L"t4", L"t3"}},
        {"to", byTime(0, t + 2), {L"t2", L"t1"}},
        {"zero and negative bounds add nothing", byTime(0, -5), all},
    };
    for (const auto& c : cases) {
        std::vector<Item> out;
        // Neither start value is expected by a case, so a query that leaves them unset fails.
        uint64_t rows = 99;
        int64_t count = -1;
        ASSERT_TRUE(store().queryClipboardItems(c.filter, 0, out, &rows)) << c.name;
        ASSERT_TRUE(store().countClipboardItems(c.filter, count)) << c.name;
        EXPECT_EQ(idsOf(out), c.ids) << c.name;
        // No row here is unusable, so rows read, items returned and the total agree; the paging
        // test makes them differ.
        EXPECT_EQ(rows, c.ids.size()) << c.name;
        EXPECT_EQ(count, int64_t(c.ids.size())) << c.name;
    }
    std::map<std::wstring, int> tags;
    ASSERT_TRUE(store().clipboardTagCounts(tags));
    EXPECT_EQ(tags, (std::map<std::wstring, int>{{L"a", 2}, {L"ab", 1}, {L"b", 1}}));
}

TEST_F(ClipboardStoreTest, PagesAdvanceByRowsReadPastUnusableRows) {
    std::vector<Item> items;
    // Times fall from 5000 to 3998, so the newest-first order is the order of the indices.
    for (int i = 0; i < 1003; ++i) items.push_back(textItem(L"t" + std::to_wstring(i), L"x", 5000 - i));
    for (int i : {10, 500, 999}) {  // images whose PNG is gone
        items[i].type = L"image";
        items[i].filePath = root.file(L"gone.png");
    }
    ASSERT_TRUE(store().openClipboardDb());
    ASSERT_TRUE(store().dbReplaceAllClipboardItems(items));

    ClipboardFilter all;
    std::vector<Item> page;
    uint64_t rows = 0, offset = 0;
    int64_t count = 0;
    ASSERT_TRUE(store().queryClipboardItems(all, offset, page, &rows));
    EXPECT_EQ(rows, 1000u);
    // The page read 1000 rows and dropped the three whose picture is missing, 10, 500 and 999,
    // which leaves 997 items.
    EXPECT_EQ(page.size(), 997u);
    // The offset advances by rows read, not by items returned. With 997 the next page would start
    // at t997 and deliver t997 and t998 a second time.
    offset += rows;
    ASSERT_TRUE(store().countClipboardItems(all, count));
    ASSERT_LT(int64_t(offset), count);
    ASSERT_TRUE(store().queryClipboardItems(all, offset, page, &rows));
    EXPECT_EQ(idsOf(page), (std::vector<std::wstring>{L"t1000", L"t1001", L"t1002"}));
    EXPECT_EQ(rows, 3u);
    // The end is reached when the offset plus the rows read is no longer below the count: 1000 + 3
    // < 1003 is false.
    EXPECT_FALSE(int64_t(offset + rows) < count);
}

TEST_F(ClipboardStoreTest, RowsKeepTheFullHashOrderEqualTimesByInsertAndComputeMissingTextHashesInMemory) {
    Item big = textItem(L"big", L"hash", 100);
    // The largest 32-bit value would come back as -1 from a signed 32-bit read.
    big.hash = 4294967295u;
    ASSERT_TRUE(store().openClipboardDb());
    ASSERT_TRUE(store().dbUpsertClipboardItem(textItem(L"first", L"same time", 200, {L"", L"x\ny"})));
    ASSERT_TRUE(store().dbUpsertClipboardItem(textItem(L"second", L"same time", 200)));
    ASSERT_TRUE(store().dbUpsertClipboardItem(big));
    // Tags are stored in one column joined by line feeds, with the empty tag left out, so a line
    // feed inside a tag cannot be told from a separator.
    EXPECT_EQ(rawRows("SELECT id,hash,tags FROM items ORDER BY id;"),
              (std::vector<std::string>{"big|4294967295|", "first|0|x\ny", "second|0|"}));

    auto items = store().loadClipboardItems();
    ASSERT_EQ(idsOf(items), (std::vector<std::wstring>{L"second", L"first", L"big"}));
    EXPECT_EQ(items[2].hash, 4294967295u);
    EXPECT_EQ(items[0].hash, fnv1a32(L"same time"));  // computed for the cache; the row keeps 0
    EXPECT_EQ(items[1].tags, (std::vector<std::wstring>{L"x", L"y"}));  // the empty tag is lost, LF splits

    // The written text is checked as well as the round trip, since matching mistakes in writing
    // and reading would cancel each other out.
    Rt::JsonArray json = writeClipboardItemsJson({big});
    EXPECT_NE(json.Stringify().find(L"\"hash\":4294967295"), std::wstring::npos) << json.Stringify();
    auto back = readClipboardItemsJson(Rt::JsonArray::Parse(json.Stringify()));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].hash, 4294967295u);
}

TEST_F(ClipboardStoreTest, JsonItemsTakeDefaultsAndDropUnusableEntries) {
    const std::wstring png = existingFile(L"a.png");
    // Backslashes in the path are doubled for the JSON text; a single one would start an escape
    // sequence, and the path would be misread or refused by the parser.
    std::wstring escaped;
    for (wchar_t c : png) escaped += c == L'\\' ? std::wstring(L"\\\\") : std::wstring(1, c);
    auto items = readClipboardItemsJson(Rt::JsonArray::Parse(
        LR"([{"id":"no-type","text":"t","tags":["a",3,"","b"],"files":"x"},)"
        LR"({"id":"no-text","type":"text"}, 7, "x",)"
        LR"({"id":"png","type":"image","filePath":")" + escaped + LR"(","width":2.9,"hash":-1},)"
        LR"({"id":"lost","type":"image","filePath":"C:\\none\\gone.png"},)"
        LR"({"id":"odd","type":"note"}])"));
    // Dropped are the text item without text, the two values that are no objects and the picture
    // whose file is gone. An unknown type such as note is kept.
    ASSERT_EQ(idsOf(items), (std::vector<std::wstring>{L"no-type", L"png", L"odd"}));
    EXPECT_EQ(items[0].type, L"text");
    EXPECT_EQ(items[0].tags, (std::vector<std::wstring>{L"a", L"b"}));
    EXPECT_TRUE(items[0].files.empty());
    // The fraction of 2.9 is cut off, not rounded to 3.
    EXPECT_EQ(items[1].width, 2);
    EXPECT_EQ(items[1].hash, 4294967295u);  // -1 truncated to its low 32 bits
}

TEST_F(ClipboardStoreTest, SavingTheSameListTwiceWritesOnceButNotifiesTwice) {
    int calls = 0;
    store().clipboardChanged = [&] { ++calls; };
    std::vector<Item> items = {textItem(L"b", L"two", 20), textItem(L"a", L"one", 10)};
    store().saveClipboardItems(items);
    // The first save has opened the database; the trace below needs its handle.
    ASSERT_TRUE(store().clipboardDb);
    int begins = 0;
    // SQLite calls the hook when a statement starts, so counting texts that begin with BEGIN
    // counts transactions. A C callback cannot capture, hence the counter travels through the
    // context pointer.
    sqlite3_trace_v2(
        store().clipboardDb, SQLITE_TRACE_STMT,
        [](unsigned, void* context, void* stmt, void*) {
            if (std::string(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt))).rfind("BEGIN", 0) == 0)
                ++*static_cast<int*>(context);
            return 0;
        },
        &begins);
    int64_t before = store().clipboardChangeCount;
    store().saveClipboardItems(items);
    // An equal list starts no transaction, yet the change count still rises and the callback still
    // runs.
    EXPECT_EQ(begins, 0);
    EXPECT_EQ(store().clipboardChangeCount, before + 1);
    EXPECT_EQ(calls, 2);

    items.erase(items.begin());
    items[0].tags = {L"t"};
    store().saveClipboardItems(items);
    // Removing one item and changing the tags of the other share a single transaction.
    EXPECT_EQ(begins, 1);
    // The hook holds the address of the local counter, so it is taken off before that variable
    // goes out of scope.
    sqlite3_trace_v2(store().clipboardDb, 0, nullptr, nullptr);
    EXPECT_EQ(rawRows("SELECT id,tags FROM items;"), std::vector<std::string>{"a|t"});

    store().setClipboardItemTags(L"unknown", {L"x"});
    // An unknown id notifies nobody: the count stays at the 3 reached by the three saves.
    EXPECT_EQ(calls, 3);
    store().setClipboardItemTags(L"a", {L"x", L"x"});
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(store().clipboardItemTags(L"a"), (std::vector<std::wstring>{L"x", L"x"}));
}

TEST_F(ClipboardStoreTest, SnapshotIsSharedUntilTheNextChange) {
    store().saveClipboardItems({textItem(L"a", L"one", 10)});
    auto first = store().clipboardSnapshot();
    // This compares the pointers, not the lists: the same object is handed out while nothing has
    // changed.
    EXPECT_EQ(store().clipboardSnapshot(), first);
    store().addClipboardText(L"two", true);
    auto second = store().clipboardSnapshot();
    EXPECT_NE(second, first);
    // A change leaves a snapshot already handed out as it was, so its holder can go on reading the
    // old list.
    EXPECT_EQ(first->size(), 1u);
    EXPECT_EQ(second->size(), 2u);
}

TEST_F(ClipboardStoreTest, SchemaAndClosingLeaveNoWriteAheadLog) {
    store().saveClipboardItems({textItem(L"a", L"one", 10)});
    // In WAL mode the -wal file exists while the database is in use; closing the last connection
    // writes it back into the database and deletes it.
    EXPECT_TRUE(pathExists(dbPath() + L"-wal"));
    store().closeClipboardDb();
    EXPECT_FALSE(pathExists(dbPath() + L"-wal"));
    // SQLite creates the two sqlite_autoindex entries itself for key columns. The list is exact,
    // so any table or index added to the schema has to be added here too.
    EXPECT_EQ(rawRows("SELECT name FROM sqlite_master ORDER BY name;"),
              (std::vector<std::string>{"idx_clip_created", "items", "meta", "sqlite_autoindex_items_1",
                                        "sqlite_autoindex_meta_1"}));
    // WAL mode is recorded in the database file, so it is still reported after the store has
    // closed its connection.
    EXPECT_EQ(rawRows("PRAGMA journal_mode;"), std::vector<std::string>{"wal"});
}

// (A file that is no database is damage, not a store that cannot be opened: see ClipboardDamageTest.)
TEST_F(ClipboardStoreTest, ADatabaseThatCannotBeOpenedFallsBackToTheLocalJsonSection) {
    ASSERT_TRUE(CreateDirectoryW(dbPath().c_str(), nullptr));  // a folder where the file belongs
    makeFile(dbPath() + L"\\inside.txt", "stays");
    store().saveClipboardItems({textItem(L"a", L"kept in local.json", 10)});
    EXPECT_EQ(idsOf(store().loadClipboardItems()), std::vector<std::wstring>{L"a"});
    EXPECT_NE(localOnDisk().Stringify().find(L"kept in local.json"), std::wstring::npos);
    EXPECT_EQ(TestUtil::readFileBytes(dbPath() + L"\\inside.txt"), "stays");
    // The folder is not set aside as a damaged database would be.
    EXPECT_FALSE(pathExists(dbPath() + L".bad"));
}
