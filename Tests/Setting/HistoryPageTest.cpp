// The History page in the settings centre: tabs and footer, the grid's first cards and its fill check, the refresh
// after a clipboard store change, and clearing per tab.
#include "Clipboard/ClipboardStore.h"
#include "Setting/HistoryPageFixture.h"

#include "Core/TextFile.h"
#include "Nimb/Util.h"

namespace {

// Gives the ids under history.items in stored order, so a test can check order as well as content.
// A missing history or items falls back to an empty object or array and gives an empty list; an
// entry without an id still takes its place, as an empty string.
std::vector<std::wstring> storedHistoryIds(const Rt::JsonObject& local) {
    std::vector<std::wstring> ids;
    Rt::JsonObject history = local.GetNamedObject(L"history", Rt::JsonObject());
    Rt::JsonArray items = history.GetNamedArray(L"items", Rt::JsonArray());
    for (uint32_t i = 0; i < items.Size(); ++i) ids.push_back(items.GetObjectAt(i).GetNamedString(L"id", L""));
    return ids;
}

}  // namespace

// The 14 captures and 6 recordings make 20 entries, or seven rows of three with two cards in the
// last. That gives the stages 9, 18 and 20 that the test steps through.
TEST_F(HistoryPageTest, OpensOnAllWithNineCardsAndAFillCheckMakesEighteenInA500DipViewport) {
    for (int i = 0; i < 14; ++i) ASSERT_FALSE(addCapture(L"shot" + std::to_wstring(i) + L".png").empty());
    for (int i = 0; i < 6; ++i) ASSERT_FALSE(addRecording(L"rec" + std::to_wstring(i) + L".png").empty());
    storeTexts({L"alpha", L"beta"});
    WinSettingHistory* p = openPage();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->tabPills.state->selected, HistoryUi::TabAll);
    EXPECT_EQ(text(p->clearButton), L"Clear all");
    EXPECT_TRUE(shown(p->openFolderButton));
    EXPECT_FALSE(shown(p->blacklistButton));
    EXPECT_EQ(text(p->countLabel), L"History items: 20");  // the clipboard items wait for a tag on All

    // The window is sized so that the grid's viewport is 500 DIPs high.
    WinSetting* window = WinSetting::instance;
    // Layout sizes are in pixels, so the DIP target is multiplied by the scale. At scale 1.5 the
    // target is 750; a viewport of 690 gives a delta of 60 and the window grows by that much,
    // while a viewport that is too tall gives a negative delta.
    const float s = window->scale;
    for (int attempt = 0; attempt < 3 && std::abs(p->gridScroller->height - 500 * s) > 1; ++attempt) {
        RECT r{};
        GetWindowRect(window->hwnd, &r);
        int delta = int(std::lround(500 * s - p->gridScroller->height));
        SetWindowPos(window->hwnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top + delta,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        // The loop condition and the next delta read the height from the last layout, so the
        // window must be laid out again after each resize.
        layOut(*window);
    }
    // The card counts below hold only for this height, so the test stops here if the resizing did
    // not reach it.
    ASSERT_NEAR(p->gridScroller->height, 500 * s, 1);

    // Selecting the tab again goes back to the first nine cards, whatever was loaded at the old
    // height. The counts are read before until() pumps the queue, which is when the fill check can
    // add more.
    p->selectTab(HistoryUi::TabAll);
    EXPECT_EQ(p->shownIds.size(), 9u);
    EXPECT_EQ(p->grid->children.size(), 3u);  // rows of three
    EXPECT_TRUE(until([&] { return p->shownIds.size() == 18; }));
    // until() returns as soon as 18 is reached. The extra wait gives a further check time to run,
    // so a grid that kept on filling would be noticed.
    settle(500);
    layOut(*window);
    EXPECT_EQ(p->shownIds.size(), 18u) << "the viewport reaches no further than the sixth row";
    // Scrolled to the end, the next check brings the last two.
    p->gridScroller->scrollTo(1e6f);
    p->scheduleFillCheck();
    EXPECT_TRUE(until([&] { return p->shownIds.size() == 20; }));
    EXPECT_EQ(p->rowFillers.size(), 1u);  // the last row holds two cards and a filler
}

TEST_F(HistoryPageTest, ClipboardTabShowsTheStoreAndOnlyItRefreshesOnAStoreChange) {
    storeTexts({L"one", L"two", L"three"});
    std::wstring capture = addCapture(L"a.png");
    WinSettingHistory* p = openPage();
    ASSERT_TRUE(p);
    ASSERT_EQ(p->tabPills.buttons.size(), 6u);
    // The first pill's width is the measure for the others: they must be equally wide, and each
    // label must leave at least 16 pixels of its pill free.
    float pill = p->tabPills.buttons[0]->width;
    EXPECT_GT(pill, 0);
    for (Nimb::Button* button : p->tabPills.buttons) {
        EXPECT_EQ(button->width, pill) << testing::PrintToString(button->text());
        EXPECT_LE(button->label->width, pill - 16) << "label cut: " << testing::PrintToString(button->text());
    }
    // The English labels are longer than "Features", and the filter button still fits beside the pills.
    EXPECT_LE(p->filterButton->left + p->filterButton->width, p->headerRow->left + p->headerRow->width);

    click(p->tabPills.buttons[HistoryUi::TabClipboard]);
    EXPECT_EQ(p->currentTab, HistoryUi::TabClipboard);
    EXPECT_TRUE(shown(p->blacklistButton));
    EXPECT_FALSE(shown(p->openFolderButton));
    EXPECT_EQ(text(p->clearButton), L"Clear clipboard");
    // storeTexts dates the items one second apart with c1 the newest, so this is also the order by
    // time.
    EXPECT_EQ(p->shownIds, (std::vector<std::wstring>{L"c1", L"c2", L"c3"}));
    EXPECT_EQ(text(p->countLabel), L"History items: 3");

    ClipboardStore::of(*setting).addClipboardText(L"fresh", true);
    EXPECT_TRUE(until([&] { return p->shownIds.size() == 4; }));
    EXPECT_EQ(text(p->countLabel), L"History items: 4");

    click(p->tabPills.buttons[HistoryUi::TabShots]);
    EXPECT_TRUE(shown(p->openFolderButton));
    EXPECT_FALSE(shown(p->blacklistButton));
    EXPECT_EQ(p->shownIds, std::vector<std::wstring>{capture});
    // A check still pending from the tab switch could otherwise run after the second capture is
    // stored and bring it in too early.
    settle(300);  // the refresh's fill check
    // A capture stored meanwhile shows only with the next refresh, which a clipboard change does not bring here.
    std::wstring later = addCapture(L"b.png");
    ClipboardStore::of(*setting).addClipboardText(L"another", true);
    // There is no condition to wait for when nothing should happen, so the queue runs for a fixed
    // time and the old list must still stand.
    settle(800);
    layOut(*WinSetting::instance);
    EXPECT_EQ(p->shownIds, std::vector<std::wstring>{capture});
    // One card is shown and two captures are stored. The refresh keeps to one card and the newest
    // comes first, so b.png takes the place of a.png until the fill check adds a second card.
    p->refreshGrid(true);
    EXPECT_EQ(p->shownIds, std::vector<std::wstring>{later}) << "the refresh keeps the card count";
    EXPECT_TRUE(until([&] { return p->shownIds == std::vector<std::wstring>{later, capture}; }))
        << "the fill check brings the second";
}

TEST_F(HistoryPageTest, ClearOnShotsKeepsRecordingsPinsFavouritesAndUntrackedFiles) {
    std::wstring plain = addCapture(L"plain.png");
    std::wstring favourite = addCapture(L"fav.png");
    std::wstring recording = addRecording(L"rec.png");
    // The source is "pin" and not "capture", which keeps this item out of the Shots tab and so out
    // of its clearing.
    std::wstring pin = setting->addHistoryItem(picture(L"pin.png"), 40, 30, L"pin");
    // This file lies in the screenshot folder but has no history item. It shows that clearing goes
    // by the stored items and not by what the folder holds.
    std::wstring untracked = picture(L"mine.png", shotDir());
    storeTexts({L"kept text"});
    std::wstring plainPath = root.file(L"pics\\plain.png");
    setting->setFavorite({favourite, root.file(L"pics\\fav.png"), L"capture"}, true);
    std::wstring thumbs = setting->thumbDir();
    // Thumbnails are named after the item id. This one must exist now, or its absence after the
    // clearing would prove nothing.
    ASSERT_TRUE(fileExists(thumbs + L"\\" + plain + L".png"));
    std::vector<std::wstring> recycled;
    // The hook holds a reference to a local vector, so it must not outlive the test; the fixture's
    // TearDown resets it.
    beforeRecycleHook = [&](const std::wstring& path) { recycled.push_back(path); };

    WinSettingHistory* p = openPage();
    ASSERT_TRUE(p);
    click(p->tabPills.buttons[HistoryUi::TabShots]);
    click(p->clearButton);
    // The question appears while the queue is pumped, so it must be up before answer() is called.
    EXPECT_TRUE(until([] { return SettingUi::Modal::current != nullptr; }));
    EXPECT_EQ(answer(true), tr(L"setting.clearHistoryConfirmShots"));

    // Read from disk, so the clearing must have been saved. The order is newest first, the reverse
    // of the adding, with only the plain capture gone.
    EXPECT_EQ(storedHistoryIds(localOnDisk()), (std::vector<std::wstring>{pin, recording, favourite}));
    EXPECT_EQ(recycled, std::vector<std::wstring>{plainPath});
    EXPECT_FALSE(fileExists(plainPath));
    EXPECT_FALSE(fileExists(thumbs + L"\\" + plain + L".png"));
    EXPECT_TRUE(fileExists(thumbs + L"\\" + favourite + L".png"));
    EXPECT_TRUE(fileExists(untracked));
    EXPECT_EQ(storeIds(), std::vector<std::wstring>{L"c1"});
    EXPECT_EQ(p->shownIds, (std::vector<std::wstring>{favourite}));
}

TEST_F(HistoryPageTest, ClearOnClipboardKeepsFavouritesAndDeletesTheOtherPictures) {
    std::vector<Setting::ClipboardItem> items;
    std::vector<std::wstring> pngs;
    for (int i = 1; i <= 3; ++i) {
        Setting::ClipboardItem item;
        item.id = L"i" + std::to_wstring(i);
        item.type = L"image";
        item.filePath = picture(item.id + L".png", setting->clipboardImageDir());
        item.width = 40;
        item.height = 30;
        item.createdAt = now - i;
        pngs.push_back(item.filePath);
        items.push_back(item);
    }
    ClipboardStore::of(*setting).saveClipboardItems(items);
    // The favourite is the middle item, so the clearing has to remove entries on both sides of it.
    setting->setFavorite({L"i2", L"", L"clipboard"}, true);
    WinSettingHistory* p = openPage();
    ASSERT_TRUE(p);
    p->selectTab(HistoryUi::TabClipboard);
    EXPECT_EQ(p->shownIds.size(), 3u);
    // Called directly, without the button and its question, so the grid is refreshed by hand
    // afterwards.
    p->clearCurrentTab();
    p->refreshGrid(true);
    EXPECT_EQ(storeIds(), std::vector<std::wstring>{L"i2"});
    EXPECT_FALSE(fileExists(pngs[0]));
    EXPECT_TRUE(fileExists(pngs[1]));
    EXPECT_FALSE(fileExists(pngs[2]));
    EXPECT_EQ(p->shownIds, std::vector<std::wstring>{L"i2"});
}

// An encrypted store found unreadable: Clear reads local.fow once more and removes it only when it still cannot
// be read, else clears it as usual, keeping the favourites.
TEST_F(HistoryPageTest, ClearRemovesAnUnreadableLocalFowOnlyWhenItStaysUnreadable) {
    struct Case {
        const char* name;
        bool corrupt;  // else only held by another handle while the store was loaded
        // Whether the favourite c1 is still stored after Clear; the plain item c2 goes in both
        // cases.
        bool survives;
    } cases[] = {{"held while loading", false, true}, {"corrupt", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second round would otherwise start with the first round's container, encryption
        // setting and cached items.
        DeleteFileW(ClipboardStore::of(*setting).localFowPath().c_str());
        setting->setFeatureBool(L"clipboardEncrypt", false);
        ClipboardStore::of(*setting).resetClipboardCache();
        storeTexts({L"favourite", L"plain"});
        setting->setFavorite({L"c1", L"", L"clipboard"}, true);
        std::wstring error;
        ASSERT_TRUE(ClipboardStore::of(*setting).setClipboardEncrypt(true, error)) << error;
        const std::wstring fow = ClipboardStore::of(*setting).localFowPath();
        ASSERT_TRUE(fileExists(fow));

        WinSettingHistory* p = openPage();
        ASSERT_TRUE(p);
        p->selectTab(HistoryUi::TabClipboard);
        EXPECT_EQ(p->shownIds.size(), 2u);  // the encrypted store is read whole

        HANDLE held = INVALID_HANDLE_VALUE;
        // Share mode 0 makes other attempts to open the file fail while the handle is open,
        // although its content stays intact.
        if (c.corrupt) TestUtil::writeFileBytes(fow, "not a container");
        else held = CreateFileW(fow.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        // Without dropping the cache, the load could answer from memory and never meet the
        // unreadable file.
        ClipboardStore::of(*setting).resetClipboardCache();
        ClipboardStore::of(*setting).loadClipboardItems();
        ASSERT_TRUE(ClipboardStore::of(*setting).clipboardFowUnreadable);
        // The handle must be closed before Clear, so that its second read succeeds in this case
        // and fails only for the corrupt file.
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);

        p->clearCurrentTab();
        EXPECT_FALSE(ClipboardStore::of(*setting).clipboardFowUnreadable);
        // Either way the store is readable again; only the container that stayed unreadable lost its items.
        std::vector<Setting::ClipboardItem> kept;
        ASSERT_TRUE(ClipboardStore::of(*setting).readClipboardFow(kept, error)) << error;
        std::vector<std::wstring> ids;
        for (const auto& item : kept) ids.push_back(item.id);
        EXPECT_EQ(ids, c.survives ? std::vector<std::wstring>{L"c1"} : std::vector<std::wstring>{});
        delete WinSetting::instance;
        // The next round's openPage() looks at this pointer, so it must not keep pointing to the
        // deleted window.
        WinSetting::instance = nullptr;
        settle(100);
    }
}

// Captures get their tag by file path and clipboard items by id; the filter has to bring both
// kinds into one list.
TEST_F(HistoryPageTest, AllTabWithATagMergesTheTaggedClipboardItemsByTime) {
    storeTexts({L"newer clip", L"older clip", L"untagged clip"});
    ClipboardStore::of(*setting).setClipboardItemTags(L"c2", {L"work"});
    std::wstring capture = addCapture(L"tagged.png");
    setting->setPathTags(root.file(L"pics\\tagged.png"), {L"work"});
    addCapture(L"plain.png");
    WinSettingHistory* p = openPage();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->shownIds.size(), 2u);  // the two captures; no clipboard item without a tag
    p->tagFilter = L"work";
    // The filter is set as a plain field here, so the card limit is put back to the first batch
    // and the refresh is called by hand.
    p->visibleLimit = WinSettingHistory::kFirstCards;
    p->refreshGrid(true);
    // c2 is dated two seconds before the fixture's start time and the capture is stored after it,
    // so the capture comes first.
    EXPECT_EQ(p->shownIds, (std::vector<std::wstring>{capture, L"c2"}));
    EXPECT_EQ(text(p->countLabel), L"History items: 2");
}
