// The clipboard panel's list: rows of clipboard and history items, their kinds, heights, order, filters and pages.
#include "Clipboard/ClipboardStore.h"
#include "Clipboard/PanelFixture.h"
#include "Core/HistoryStore.h"
#include "Nimb/Files.h"

namespace {

// Seeds seven clipboard items and one recording, then checks how each one is classified. The kind
// decides the base layout, while isColor makes a text row taller: 114 instead of 88.
TEST_F(PanelTest, RowKindsLabelsAndHeights) {
    std::wstring a = png(L"a.png", 4, 4), b = png(L"b.png", 4, 4);
    std::wstring txt = makeFile(root.file(L"c.txt"));
    // 5 characters, 56 spaces and 4 characters make 65. Both ends look like colours, yet the row
    // is expected to be plain text.
    std::wstring colorList = L"#000 " + std::wstring(56, L' ') + L"#fff";  // 65 characters
    ASSERT_EQ(colorList.size(), 65u);
    // "#12345" has five digits and "fff" has no hash sign, so neither counts as a colour. Two PNG
    // files make f1 an image row, while the text file next to a PNG keeps f2 a files row.
    store().saveClipboardItems({
        textItem(L"t1", L"#fff", now - 1),
        textItem(L"t2", L"#12345", now - 2),
        textItem(L"t3", colorList, now - 3),
        textItem(L"t4", L"rgb(255, 0, 0)", now - 4),
        filesItem(L"f1", {a, b}, now - 5),
        filesItem(L"f2", {a, txt}, now - 6),
        textItem(L"t5", L"fff", now - 7),
    });
    std::wstring video = makeFile(shotDir() + L"\\rec.mp4");
    ASSERT_FALSE(setting->addRecordingHistoryItem(video, 1920, 1080, L"record", 75, {}).empty());
    WinClipboard* panel = openPanel();
    std::map<std::wstring, const ClipRow*> byId;
    // Clipboard rows are found by their seeded id, the recording by its path, since its id is made
    // when it is added. The pointers go into list.rows and hold only while that vector is not
    // rebuilt.
    for (auto& row : panel->list.rows) byId[row.fromClipboard ? row.item.id : row.item.filePath] = &row;
    // Seven clipboard items and one recording; a missing row or two rows with the same key would
    // give fewer.
    ASSERT_EQ(byId.size(), 8u);
    struct Case {
        std::wstring key, kind, label;
        bool isColor;
        float height;
    } cases[] = {
        {L"t1", L"text", L"Color", true, 114},
        {L"t2", L"text", L"Text", false, 88},
        {L"t3", L"text", L"Text", false, 88},
        {L"t4", L"text", L"Color", true, 114},
        {L"f1", L"image", L"Image", false, 190},
        {L"f2", L"files", L"File", false, 114},
        {L"t5", L"text", L"Text", false, 88},
        {video, L"record", L"Screen recording", false, 205},
    };
    for (auto& c : cases) {
        const ClipRow& row = *byId.at(c.key);
        EXPECT_EQ(row.kind, c.kind) << testing::PrintToString(c.key);
        EXPECT_EQ(row.label, c.label) << testing::PrintToString(c.key);
        EXPECT_EQ(row.isColor, c.isColor) << testing::PrintToString(c.key);
        EXPECT_FLOAT_EQ(clipRowHeight(row, 18), c.height) << testing::PrintToString(c.key);
    }
    // The short form #fff is widened to FFFFFF, and rgb(255, 0, 0) gives FF0000, so red sits in
    // the highest of the three bytes.
    EXPECT_EQ(byId.at(L"t1")->color, 0xFFFFFFu);
    EXPECT_EQ(byId.at(L"t4")->color, 0xFF0000u);
    EXPECT_TRUE(byId.at(L"t4")->colorIsRgb);
    EXPECT_EQ(byId.at(L"f1")->previewPath, a);
    // The duration of 75 seconds is shown as one minute and 15 seconds.
    EXPECT_EQ(byId.at(video)->mediaInfo, L"1920\u00D71080 \u00B7 01:15");
    // The visible list holds every row, newest first, with tops 6 DIPs apart.
    ASSERT_EQ(panel->list.visibleRows.size(), 8u);
    EXPECT_EQ(panel->list.rows[panel->list.visibleRows[0]].item.id, panel->list.rows[0].item.id);
    EXPECT_FLOAT_EQ(panel->list.rowTops[1], panel->list.rowHeights[0] + 6);
    EXPECT_EQ(panel->list.selectedRow, 0);
}

// Fills the list's sources by hand instead of through the store. rebuildRows merges clipItems and
// historyRows into rows, and layoutRows then filters them into visibleRows, so a changed search
// text needs only the second call.
TEST_F(PanelTest, SameMillisecondListsClipboardRowFirstAndSearchMatchesTagsNotLabels) {
    // The panel is opened before the rows are added, because opening it loads the list from the
    // store.
    WinClipboard* panel = openPanel();
    panel->list.clipItems.push_back(textItem(L"c1", L"hello", 5000));
    ClipRow shot;
    shot.item.id = L"h1";
    shot.item.filePath = L"C:\\shots\\x.png";
    shot.item.source = L"capture";
    shot.item.createdAt = 5000;
    shot.kind = L"screenshot";
    shot.label = L"abc label";
    // The copy keeps the label "abc label", so both history rows carry the searched word there and
    // only h2 has it as a tag. A search that looked at labels would return h1 as well.
    ClipRow tagged = shot;
    tagged.item.id = L"h2";
    tagged.item.createdAt = 4000;
    tagged.tags = {L"ABC"};
    panel->list.historyRows = {shot, tagged};
    panel->rebuildRows();
    panel->layoutRows();
    EXPECT_EQ(visibleIds(*panel), (std::vector<std::wstring>{L"c1", L"h1", L"h2"}));
    panel->list.searchText = L"abc";
    panel->layoutRows();
    EXPECT_EQ(visibleIds(*panel), (std::vector<std::wstring>{L"h2"}));
    // Case is ignored both ways: "abc" found the tag "ABC", and "HELL" finds the text "hello".
    panel->list.searchText = L"HELL";
    panel->layoutRows();
    EXPECT_EQ(visibleIds(*panel), (std::vector<std::wstring>{L"c1"}));
    // Emptied and grown again: the selection goes to -1, then to the first row.
    panel->list.searchText = L"nothing";
    panel->layoutRows();
    EXPECT_EQ(panel->list.selectedRow, -1);
    panel->list.searchText.clear();
    panel->layoutRows();
    EXPECT_EQ(panel->list.selectedRow, 0);
}

// Walks 2500 items in pages of 1000, so the loaded count goes 1000, 2000, 2500 and hasMore turns
// false with the last, shorter page.
TEST_F(PanelTest, PagesOfTheStoreAndCountsPerTab) {
    std::vector<Item> items;
    for (int i = 0; i < 2500; ++i)
        items.push_back(textItem(L"i" + std::to_wstring(i), L"item " + std::to_wstring(i), now - i));
    store().saveClipboardItems(items);
    png(L"shots\\Korvane_1.png", 8, 8);
    ASSERT_FALSE(setting->addHistoryItem(shotDir() + L"\\Korvane_1.png", 8, 8, L"capture").empty());
    WinClipboard* panel = openPanel();
    EXPECT_TRUE(panel->list.paged);
    EXPECT_EQ(panel->list.loadedCount, 1000);
    EXPECT_EQ(panel->list.totalCount, 2500);
    EXPECT_TRUE(panel->list.hasMore);
    EXPECT_EQ(panel->list.clipItems.size(), 1000u);
    // The count covers the whole store and not just the loaded page: 2500 items plus one capture.
    EXPECT_EQ(panel->list.shownCount, 2501);
    panel->loadMore();
    EXPECT_EQ(panel->list.clipItems.size(), 2000u);
    // 2000 loaded clipboard items plus the one history row, which is not paged.
    EXPECT_EQ(panel->list.rows.size(), 2001u);
    EXPECT_TRUE(panel->list.hasMore);
    panel->loadMore();
    EXPECT_EQ(panel->list.clipItems.size(), 2500u);
    EXPECT_FALSE(panel->list.hasMore);
    // The Screenshots tab counts only its visible history rows; the Text tab asks the store.
    for (int i = 0; i < int(panel->tabs.items.size()); ++i)
        if (panel->tabs.items[i].id == ClipTabId::Screenshot) panel->tabs.current = i;
    // Setting tabs.current only changes the index. The reload and the layout must follow, in this
    // order, before the list and its count match the new tab.
    panel->reloadClipboardItems();
    panel->layoutRows();
    EXPECT_TRUE(panel->list.historyOnlyTab);
    EXPECT_EQ(panel->list.shownCount, 1);
    for (int i = 0; i < int(panel->tabs.items.size()); ++i)
        if (panel->tabs.items[i].id == ClipTabId::Text) panel->tabs.current = i;
    panel->reloadClipboardItems();
    panel->layoutRows();
    EXPECT_EQ(panel->list.shownCount, 2500);
    // The reload started again at the first page, so 1000 rows are visible although the count
    // beside them is 2500.
    EXPECT_EQ(panel->list.visibleRows.size(), 1000u);
}

TEST_F(PanelTest, EncryptedStoreIsReadWholeWithoutADatabase) {
    store().saveClipboardItems({textItem(L"a", L"one", now - 1), textItem(L"b", L"two", now - 2)});
    std::wstring error;
    ASSERT_TRUE(store().setClipboardEncrypt(true, error)) << error;
    // Turning the encryption on removes the database file. The same check at the end shows that
    // opening the panel does not create it again.
    ASSERT_FALSE(fileExists(dbPath()));
    WinClipboard* panel = openPanel();
    // Without the database there are no pages: both items are in memory after the opening, and the
    // count equals the loaded items.
    EXPECT_FALSE(panel->list.paged);
    EXPECT_EQ(panel->list.clipItems.size(), 2u);
    EXPECT_EQ(panel->list.shownCount, 2);
    EXPECT_FALSE(fileExists(dbPath()));
}

// Both images lie in the same folder, but only the first gets a history item; the tab must list
// the other one alone.
TEST_F(PanelTest, OtherTabShowsUntrackedFiles) {
    std::wstring tracked = png(L"shots\\Korvane_2.png", 8, 8);
    ASSERT_FALSE(setting->addHistoryItem(tracked, 8, 8, L"capture").empty());
    std::wstring foreign = png(L"shots\\holiday.png", 8, 8);
    WinClipboard* panel = openPanel();
    for (int i = 0; i < int(panel->tabs.items.size()); ++i)
        if (panel->tabs.items[i].id == ClipTabId::Other) panel->tabs.current = i;
    panel->reloadClipboardItems();
    panel->layoutRows();
    ASSERT_EQ(panel->list.visibleRows.size(), 1u);
    // visibleRows holds indexes into rows, so the row is reached through both.
    const ClipRow& row = panel->list.rows[panel->list.visibleRows[0]];
    EXPECT_EQ(row.item.filePath, foreign);
    EXPECT_EQ(row.label, L"Image");
}

}  // namespace
