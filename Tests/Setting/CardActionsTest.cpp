// What the History cards do: copying a clipboard card (toast, no new item, the move to the top), delete, the star,
// opening a file link, the hover preview, revealing a recording and the history folder button.
#include "Setting/HistoryPageFixture.h"

#include <shlwapi.h>

#include "Clipboard/ClipboardServices.h"
#include "Core/ClipboardTransfer.h"
#include "Core/TextFile.h"
#include "Pin/ShotPreviewWindow.h"
#include "Nimb/Util.h"

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock is unaffected by changes of the system time, and the cast drops fractions:
// 1150.9 ms counts as 1150.
long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Gives null for a missing toast, for one without children and for a first child that is not a
// label, so a test can assert on the result before it reads the text.
Nimb::Label* toastLabel(Nimb::Node* toast) {
    return toast && !toast->children.empty() ? dynamic_cast<Nimb::Label*>(toast->children[0].get()) : nullptr;
}

}  // namespace

class CardActionsTest : public HistoryPageTest {
protected:
    WinSettingHistory* openClipboardTab() {
        WinSettingHistory* p = openPage();
        if (!p) return nullptr;
        click(p->tabPills.buttons[HistoryUi::TabClipboard]);
        return p;
    }
    // Runs after every test, including those that never started the watch. The watch ends first,
    // so it is not running while the base class takes its fixture down.
    void TearDown() override {
        stopClipboardWatch();
        HistoryPageTest::TearDown();
    }
};

TEST_F(CardActionsTest, CopyingATextCardWritesTheClipboardShowsTheToastAndMovesTheItemFirst) {
    storeTexts({L"first", L"second", L"third"});
    WinSettingHistory* p = openClipboardTab();
    ASSERT_TRUE(p);
    // The watch is running before the first press, so a card's own copy that came back as a
    // clipboard change would show up as a fourth id in the last check.
    startClipboardWatch();

    // The first item: the toast stays its 1.2 s, nothing moves.
    auto pressed = Clock::now();
    ASSERT_TRUE(pressCardButton(L"c1", 70));
    EXPECT_EQ(Nimb::getClipboardText(), L"first");
    // Windows changes the sequence number with each clipboard change, so equality means that the
    // page's copy is the last change and that it has been noted.
    EXPECT_EQ(lastClipboardSequence, GetClipboardSequenceNumber());
    ASSERT_TRUE(p->copyToast);
    ASSERT_TRUE(toastLabel(p->copyToast));
    EXPECT_EQ(toastLabel(p->copyToast)->textNode->text(), L"Copied successfully");
    EXPECT_TRUE(until([&] { return p->copyToast == nullptr; }));
    // Only a lower bound, 50 ms under the nominal time, so a slow machine cannot fail it.
    EXPECT_GE(msSince(pressed), 1150);
    EXPECT_EQ(storeIds(), (std::vector<std::wstring>{L"c1", L"c2", L"c3"}));

    // The third: first in the store after 700 ms, and the watch stored no copy of it.
    pressed = Clock::now();
    ASSERT_TRUE(pressCardButton(L"c3", 70));
    EXPECT_EQ(Nimb::getClipboardText(), L"third");
    // The order is polled because the move comes from a delayed step after the press, while the
    // clipboard text above is there at once.
    EXPECT_TRUE(until([&] { return storeIds().front() == L"c3"; }));
    EXPECT_GE(msSince(pressed), 650);
    // The grid follows the store separately. The empty check must come first, as front() on an
    // empty vector is undefined.
    EXPECT_TRUE(until([&] { return !p->shownIds.empty() && p->shownIds.front() == L"c3"; }));
    // Runs messages for the whole 1.5 s, time enough for the watch to add an item. The exact list
    // then shows both that none was added and that c1 and c2 kept their order.
    settle(1500);
    EXPECT_EQ(storeIds(), (std::vector<std::wstring>{L"c3", L"c1", L"c2"}));
}

// The second press has to replace the pending move of the first. If both moves ran, c2 would go
// first and c3 then pass it, giving c3, c2, c1; the expected c3, c1, c2 shows that c2 never moved.
TEST_F(CardActionsTest, TwoCopiesWithin700MsMoveOnlyTheSecond) {
    storeTexts({L"first", L"second", L"third"});
    WinSettingHistory* p = openClipboardTab();
    ASSERT_TRUE(p);
    ASSERT_TRUE(pressCardButton(L"c2", 70));
    ASSERT_TRUE(pressCardButton(L"c3", 70));
    EXPECT_EQ(Nimb::getClipboardText(), L"third");
    EXPECT_TRUE(until([&] { return storeIds().front() == L"c3"; }));
    // Longer than the 700 ms delay, so a move of c2 still pending would have happened by the time
    // the order is compared.
    settle(1200);
    EXPECT_EQ(storeIds(), (std::vector<std::wstring>{L"c3", L"c1", L"c2"}));
}

TEST_F(CardActionsTest, DeleteRefreshesAtOnceAndTheStarTogglesBack) {
    storeTexts({L"first", L"second"});
    WinSettingHistory* p = openClipboardTab();
    ASSERT_TRUE(p);
    ASSERT_TRUE(pressCardButton(L"c2", 6));
    EXPECT_EQ(SettingUi::Modal::current, nullptr) << "no confirmation";
    // Read without waiting: the item must be gone from the store when the press returns, and only
    // the grid gets time to catch up.
    EXPECT_EQ(storeIds(), std::vector<std::wstring>{L"c1"});
    EXPECT_TRUE(until([&] { return p->shownIds == std::vector<std::wstring>{L"c1"}; }, 10));

    Setting::HistoryItem item{L"c1", L"", L"clipboard"};
    // Taken only after the grid has come down to c1, so record 0 is that card. The pointer stays
    // good only while the grid is not rebuilt, which the last check of this test confirms.
    Nimb::Button* star = p->cardRecords[0].favoriteButton;
    const Nimb::Color plain = star->textColor;
    POINT header = centre(p->cardRecords[0].headerRow);
    SendMessageW(WinSetting::instance->hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(header.x, header.y));
    ASSERT_TRUE(star->visual->isVisible()) << "the star shows over the header row";
    // clickNow runs no layout pass first, so the star is pressed in the state the hover left it
    // in.
    clickNow(star);
    EXPECT_TRUE(setting->isFavorite(item));
    EXPECT_EQ(star->textColor, Nimb::Color::opaque(0xF5A623));
    clickNow(star);
    EXPECT_FALSE(setting->isFavorite(item));
    EXPECT_EQ(star->textColor, plain);
    EXPECT_EQ(p->cardRecords[0].favoriteButton, star) << "the grid was not rebuilt";
}

TEST_F(CardActionsTest, OpeningAFileLinkNeverRunsTheProgramItNames) {
    std::wstring program = root.file(L"mark_run.exe");
    ASSERT_TRUE(CopyFileW((TestUtil::moduleDir() + L"\\mark_run.exe").c_str(), program.c_str(), FALSE));
    // Escaping can turn one character into three, as a space becomes %20, hence three times the
    // path length. The length goes in as the capacity in characters and comes back as the length
    // written.
    wchar_t url[MAX_PATH * 3] = {};
    DWORD length = MAX_PATH * 3;
    ASSERT_EQ(UrlCreateFromPathW(program.c_str(), url, &length, 0), S_OK);
    storeTexts({url});
    WinSettingHistory* p = openClipboardTab();
    ASSERT_TRUE(p);
    ASSERT_TRUE(pressCardButton(L"c1", 102)) << "a link card has an open button";
    // Explorer shows the file's folder instead.
    EXPECT_TRUE(TestUtil::explorerShows(root.path().substr(root.path().find_last_of(L'\\') + 1)));
    // Looked at only after Explorer has shown the folder, when the open action has had its effect.
    // The check relies on mark_run.exe leaving a .ran file beside itself when it runs.
    EXPECT_FALSE(fileExists(program + L".ran"));
    TestUtil::closeExplorerWindows();
}

TEST_F(CardActionsTest, WithTheFilterPanelOpenAPressOnDeleteOnlyClosesThePanel) {
    storeTexts({L"first", L"second"});
    WinSettingHistory* p = openClipboardTab();
    ASSERT_TRUE(p);
    // Fetched before the panel opens, because hovering is what brings up the card's buttons. The
    // same button is pressed afterwards, at the place it was last laid out.
    Nimb::Button* del = hoveredCardButton(L"c1", 6);
    ASSERT_TRUE(del);
    p->rebuildFilterPanel();
    layOut(*WinSetting::instance);
    ASSERT_TRUE(p->filterPanelOpen());
    clickNow(del);
    EXPECT_FALSE(p->filterPanelOpen());
    EXPECT_TRUE(p->pressConsumed);
    // Leaves time for a delayed deletion or grid refresh to show before both lists are compared.
    settle(300);
    EXPECT_EQ(storeIds(), (std::vector<std::wstring>{L"c1", L"c2"}));
    EXPECT_EQ(p->shownIds, (std::vector<std::wstring>{L"c1", L"c2"}));
}

TEST_F(CardActionsTest, HoverPreviewShowsTheCardUnderThePointerAndComesBackAfterTheWheel) {
    setting->setFeatureBool(L"hoverPreview", true);
    const std::wstring first = picture(L"first.png"), second = picture(L"second.png");
    setting->addHistoryItem(first, 40, 30, L"capture", std::vector<uint8_t>(40 * 30 * 4, 90));
    setting->addHistoryItem(second, 40, 30, L"capture", std::vector<uint8_t>(40 * 30 * 4, 90));
    WinSettingHistory* p = openPage();
    ASSERT_TRUE(p);
    ASSERT_GE(p->cardRecords.size(), 2u);
    const HWND window = WinSetting::instance->hwnd;
    // Sends the message straight to the window and leaves the real cursor where it is, which is
    // enough for the hover checks but not for the wheel step further down.
    auto moveTo = [&](POINT at) { SendMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y)); };
    auto screenRect = [](HWND w) {
        RECT r{};
        GetWindowRect(w, &r);
        return r;
    };
    // Over each card's picture the preview shows that card's file beside it.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const CardRecord& record = p->cardRecords[size_t(i)];
        moveTo(centre(record.hitArea));
        EXPECT_EQ(p->hoveredCard, i);
        ASSERT_TRUE(p->previewWindow && p->previewWindow->isShown());
        EXPECT_EQ(p->previewWindow->lastImagePath, record.imagePath);
        // Layout positions do not include scrolling, so the offset is taken off to get client
        // coordinates. These are then turned into screen coordinates, the kind GetWindowRect gives
        // for the preview.
        POINT cardCorner{LONG(record.hitArea->left), LONG(record.hitArea->top - record.hitArea->ancestorScrollOffset())};
        ClientToScreen(window, &cardCorner);
        RECT preview = screenRect(p->previewWindow->hwnd), card{cardCorner.x, cardCorner.y,
                                                               cardCorner.x + LONG(record.hitArea->width),
                                                               cardCorner.y + LONG(record.hitArea->height)};
        RECT overlap{};
        EXPECT_FALSE(IntersectRect(&overlap, &preview, &card)) << "beside the card, not over it";
    }
    // With equal paths the loop could not have told one card's preview from the other's.
    EXPECT_NE(p->cardRecords[0].imagePath, p->cardRecords[1].imagePath);
    // Off the cards it goes.
    moveTo(POINT{2, 2});
    EXPECT_EQ(p->hoveredCard, -1);
    EXPECT_FALSE(p->previewWindow->isShown());

    // A wheel step hides it; it comes back a moment later while the pointer rests on a card.
    const POINT over = centre(p->cardRecords[0].hitArea);
    POINT screen = over;
    ClientToScreen(window, &screen);
    SetCursorPos(screen.x, screen.y);
    moveTo(over);
    ASSERT_TRUE(p->previewWindow->isShown());
    // The high word of the first parameter is the wheel delta, here one notch towards the user.
    // Unlike a mouse move, this message carries screen coordinates.
    SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-120)), MAKELPARAM(screen.x, screen.y));
    EXPECT_FALSE(p->previewWindow->isShown());
    // Accepts whichever card is hovered, as the wheel may have scrolled another one under the
    // pointer.
    EXPECT_TRUE(until([&] { return p->previewWindow->isShown() && p->hoveredCard >= 0; }, 10));
}

TEST_F(CardActionsTest, RevealAndTheFolderButtonOpenTheirFoldersInExplorer) {
    // A folder window left open earlier could otherwise satisfy the checks below.
    TestUtil::closeExplorerWindows();
    // A recording whose file lies in a folder of its own name.
    const std::wstring recordings = root.file(L"revealed-recordings");
    const std::wstring movie = picture(L"movie.png", recordings);
    setting->addRecordingHistoryItem(movie, 40, 30, L"record", 12, std::vector<uint8_t>(40 * 30 * 4, 60));
    // The history folder does not exist yet.
    const std::wstring shots = root.file(L"history-folder-to-make");
    setting->setFeatureString(L"screenshotDir", shots);
    WinSettingHistory* p = openPage();
    ASSERT_TRUE(p);
    ASSERT_EQ(p->shownIds.size(), 1u);

    ASSERT_TRUE(pressCardButton(p->shownIds[0], 38)) << "a recording has a reveal button";
    EXPECT_TRUE(TestUtil::explorerShows(L"revealed-recordings"));
    TestUtil::closeExplorerWindows();

    click(p->openFolderButton);
    EXPECT_NE(GetFileAttributesW(shots.c_str()), INVALID_FILE_ATTRIBUTES) << "made when missing";
    EXPECT_TRUE(TestUtil::explorerShows(L"history-folder-to-make"));
    TestUtil::closeExplorerWindows();
}
