// The clipboard panel's modes on its real window: the tag editor, the name dialog, the category manager with a
// chip dragged into the hidden area, the filter popup with a tag deleted, the row preview, and the thresholds of
// the drags, the wheel, the search text and the tip.
#include <windows.h>

#include <climits>

#include "Clipboard/ClipTagWindow.h"
#include "Clipboard/ClipboardStore.h"
#include "Clipboard/PanelFixture.h"
#include "Pin/ShotPreviewWindow.h"
#include "Nimb/Node.h"
#include "Nimb/TextBox.h"
#include "Nimb/Theme.h"

namespace {

// The cast drops the fraction, which is harmless for rectangles several pixels wide. The
// coordinates are passed on without scaling.
POINT centreOf(const D2D1_RECT_F& r) { return POINT{LONG((r.left + r.right) / 2), LONG((r.top + r.bottom) / 2)}; }

RECT workArea() {
    MONITORINFO info{sizeof(info)};
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    return info.rcWork;
}

SIZE windowSize(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

// Runs the panel in a real window and drives it by calling its mouse and key handlers directly.
// The handlers compare points with rectangles from the last layout, so a test calls paint after a
// change of mode and before it reads a rectangle.
class PanelModesTest : public PanelTest {
protected:
    WinClipboard* showPanel() {
        // The real pointer is put in a fixed place, so that a run does not depend on where it was
        // left.
        SetCursorPos(400, 400);
        WinClipboard::toggle();
        WinClipboard* panel = clipboardPanel;
        // Waits for the fade-in to end, for ten seconds at most. The result can be null, which is
        // why callers assert it before use.
        if (panel) TestUtil::pumpUntil([&] { return !panel->fadingIn; }, std::chrono::seconds(10));
        if (panel) paint(panel);
        return panel;
    }
    static void paint(WinClipboard* panel) {
        panel->requestLayout();
        // RDW_UPDATENOW has the window painted before the call returns, so the caller can read
        // rectangles and pixels at once.
        RedrawWindow(panel->hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    }
    // Gives the position in visibleRows, which OpenTagEditor takes, and not the index into rows;
    // -1 when the item is not shown.
    static int visibleIndexOf(const WinClipboard& panel, const std::wstring& id) {
        for (int k = 0; k < int(panel.list.visibleRows.size()); ++k)
            if (panel.list.rows[panel.list.visibleRows[k]].item.id == id) return k;
        return -1;
    }
    std::string tagsColumn(const std::string& id) {
        auto rows = rawRows("SELECT tags FROM items WHERE id = '" + id + "'");
        return rows.empty() ? "<none>" : rows[0];
    }
    static int tabIndex(const WinClipboard& panel, const std::wstring& label) {
        for (int i = 0; i < int(panel.tabs.items.size()); ++i)
            if (panel.tabs.items[i].label == label) return i;
        return -1;
    }
};

TEST_F(PanelModesTest, TagEditorSavesATrimmedWordKeepsHiddenTagsAndDiscardsOnFocusLoss) {
    std::vector<std::wstring> many;
    // 15 tags are more than the 12 chips the editor shows, so three of them stay hidden.
    for (int i = 0; i < 15; ++i) many.push_back(L"t" + std::to_wstring(i));
    store().saveClipboardItems({textItem(L"row", L"a row", now, {L"old"}), textItem(L"many", L"many", now - 1, many)});
    WinClipboard* panel = showPanel();
    ASSERT_TRUE(panel && panel->hwnd);

    panel->OpenTagEditor(visibleIndexOf(*panel, L"row"));
    ClipTagWindow* editor = panel->tagEditor;
    ASSERT_TRUE(editor && panel->isTagEditorOpen());
    EXPECT_EQ(GetForegroundWindow(), editor->hwnd);
    editor->textBox->setText(L" work ");
    // SendMessageW returns after the window has handled the key, so the result can be checked
    // without pumping messages.
    SendMessageW(editor->hwnd, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_FALSE(panel->isTagEditorOpen());
    // The spaces around "work" are gone, the earlier tag stays first, and a newline separates the
    // two in the column.
    EXPECT_EQ(tagsColumn("row"), "old\nwork");

    panel->OpenTagEditor(visibleIndexOf(*panel, L"many"));
    ASSERT_TRUE(panel->isTagEditorOpen());
    EXPECT_EQ(editor->currentChips.size(), 12u);
    SendMessageW(editor->hwnd, WM_KEYDOWN, VK_RETURN, 0);
    // Saving must write all 15 tags in their order; writing just the 12 chips would lose t12 to
    // t14.
    EXPECT_EQ(store().clipboardItemTags(L"many"), many);

    // A click elsewhere takes the focus away: nothing is saved.
    panel->OpenTagEditor(visibleIndexOf(*panel, L"row"));
    editor = panel->tagEditor;
    ASSERT_TRUE(panel->isTagEditorOpen());
    editor->textBox->setText(L"lost");
    // Two kinds of pending change are set up, a typed word and a switched tag. The column must
    // still hold both old tags afterwards.
    editor->toggle(L"work");
    HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_POPUP | WS_VISIBLE, 900, 700, 100, 50, nullptr, nullptr,
                                 nullptr, nullptr);
    SetForegroundWindow(other);
    // The loss of focus arrives through the message queue, so the test pumps until the editor
    // hides itself.
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return !editor->visible; }, std::chrono::seconds(10)));
    EXPECT_EQ(tagsColumn("row"), "old\nwork");
    DestroyWindow(other);
}

// Follows one category from its creation to its deletion. Each step uses the state the previous
// one left, so the order matters: the tag is put on one clipboard item and one screenshot, and the
// rename and the deletion must reach the stored tags too.
TEST_F(PanelModesTest, CategoriesAddedDraggedRenamedAndTheLastTagDeleted) {
    std::wstring shot = makeFile(shotDir() + L"\\s.png");
    ASSERT_FALSE(setting->addHistoryItem(shot, 4, 4, L"capture", {}).empty());
    store().saveClipboardItems({textItem(L"c", L"clip", now)});
    WinClipboard* panel = showPanel();
    ASSERT_TRUE(panel && panel->hwnd);

    // The name dialog adds "Work" with its OK button.
    panel->nameDialog.renameTab = -1;
    panel->openNameDialog();
    ASSERT_TRUE(panel->nameDialog.open);
    panel->nameDialog.box->setText(L"Work");
    // The dialog's rectangles come from the layout, so it is painted after opening and before the
    // press on its button.
    paint(panel);
    panel->onMouseDown(centreOf(panel->nameDialog.rects[4]), false);
    EXPECT_FALSE(panel->nameDialog.open);
    int work = tabIndex(*panel, L"Work");
    ASSERT_GE(work, 0);
    EXPECT_NE(setting->getLocalJson(L"clipCategories").find(L"Work"), std::wstring::npos);

    // Both rows carry the category's tag.
    store().setClipboardItemTags(L"c", {L"Work"});
    setting->setPathTags(shot, {L"Work"});
    panel->reloadAll();

    // In the manager the chip goes into the hidden area.
    panel->toggleCategoryManager();
    paint(panel);
    // The point stays at 0,0 when no chip belongs to the tab, which the assertion after the loop
    // detects.
    POINT chip{};
    // chipRects and chipTabs run in parallel: entry i of the second is the tab index of the chip
    // drawn at entry i of the first.
    for (size_t i = 0; i < panel->manager.chipRects.size(); ++i)
        if (panel->manager.chipTabs[i] == work) chip = centreOf(panel->manager.chipRects[i]);
    ASSERT_NE(chip.x, 0);
    POINT hidden = centreOf(panel->manager.hiddenRect);
    panel->onMouseDown(chip, false);
    panel->onMouseMove(hidden);
    EXPECT_TRUE(panel->tabDrag.started);
    panel->onMouseUp(hidden, false);
    // The drop can move the tab to another position, so its index is looked up again by label.
    work = tabIndex(*panel, L"Work");
    ASSERT_GE(work, 0);
    EXPECT_TRUE(panel->tabs.items[work].hidden);
    std::wstring stored = setting->getLocalJson(L"clipCategories");
    size_t hiddenAt = stored.find(L"\"hidden\":\"");
    ASSERT_NE(hiddenAt, std::wstring::npos) << stored;
    // The searched text is 10 characters long, so the value starts at hiddenAt + 10 and runs to
    // the next quotation mark. Looking in this part alone matters, because "Work" also appears
    // elsewhere in the stored object.
    std::wstring hiddenList = stored.substr(hiddenAt + 10, stored.find(L'"', hiddenAt + 10) - hiddenAt - 10);
    EXPECT_NE(hiddenList.find(L"Work"), std::wstring::npos) << stored;

    // Two quick presses on the chip open the rename dialog.
    paint(panel);
    // Forgets the press that began the drag, so that it cannot count as the first half of the
    // double click.
    panel->tabs.lastClicked = -1;
    for (size_t i = 0; i < panel->manager.chipRects.size(); ++i)
        if (panel->manager.chipTabs[i] == work) chip = centreOf(panel->manager.chipRects[i]);
    panel->onMouseDown(chip, false);
    panel->onMouseUp(chip, false);
    panel->onMouseDown(chip, false);
    ASSERT_TRUE(panel->nameDialog.open);
    EXPECT_EQ(panel->nameDialog.renameTab, work);
    EXPECT_EQ(panel->nameDialog.box->text(), L"Work");
    panel->nameDialog.box->setText(L"Job");
    panel->confirmNameDialog();
    EXPECT_EQ(panel->tabs.items[work].label, L"Job");
    // The rename replaces the tag on the clipboard item and, in the next check, on the
    // screenshot's path; otherwise the renamed category would lose its rows.
    EXPECT_EQ(store().clipboardItemTags(L"c"), std::vector<std::wstring>{L"Job"});
    EXPECT_EQ(setting->getPathTagsBatch({shot})[0], std::vector<std::wstring>{L"Job"});
    EXPECT_NE(setting->getLocalJson(L"clipCategories").find(L"Job"), std::wstring::npos);
    panel->toggleCategoryManager();

    // The filter popup lists "Job 2"; deleting it through its badge and the confirmation closes the popup.
    panel->rebuildTagList();
    EXPECT_EQ(panel->filterPopup.tags, std::vector<std::wstring>{L"Job"});
    // One clipboard item and one screenshot carry the tag, so the count spans both sources.
    EXPECT_EQ(panel->filterPopup.tagCounts, std::vector<int>{2});
    panel->setFilterPopupOpen(true);
    paint(panel);
    ASSERT_EQ(panel->filterPopup.chipRects.size(), 1u);
    const D2D1_RECT_F& jobChip = panel->filterPopup.chipRects[0];
    // The badge sits in the chip's upper right corner, 5 units in from both edges. The reference
    // into chipRects is used before the next paint, which may lay the chips out anew.
    panel->onMouseDown(POINT{LONG(jobChip.right - 5), LONG(jobChip.top + 5)}, false);
    // The first press only records the tag to delete. The confirmation has to be painted before
    // its rectangles can be pressed.
    EXPECT_EQ(panel->filterPopup.pendingDelete, L"Job");
    paint(panel);
    panel->onMouseDown(centreOf(panel->filterPopup.confirmRects[2]), false);
    EXPECT_FALSE(panel->filterPopup.open);
    // The tag was also a category, so its tab goes together with the tag on the items.
    EXPECT_EQ(tabIndex(*panel, L"Job"), -1);
    EXPECT_TRUE(store().clipboardItemTags(L"c").empty());
}

TEST_F(PanelModesTest, RowPreviewFollowsTheSettingAndThePointer) {
    store().saveClipboardItems({textItem(L"t", L"a text to preview", now)});
    WinClipboard* panel = showPanel();
    ASSERT_TRUE(panel && panel->hwnd && !panel->areas.rowRects.empty());
    POINT row = centreOf(panel->areas.rowRects[0]);
    panel->onMouseMove(row);
    EXPECT_EQ(panel->preview.window, nullptr) << "the preview is off by default";
    // A point far outside every row ends the hover, so the next move onto the same row counts as
    // entering it.
    panel->onMouseMove(POINT{0x7fffffff, 0x7fffffff});
    // The setting is changed while the panel is open and takes effect at the next hover, without a
    // reload.
    setting->setFeatureBool(L"hoverPreview", true);
    panel->onMouseMove(row);
    ASSERT_TRUE(panel->preview.window);
    EXPECT_TRUE(panel->preview.window->isShown());
    EXPECT_EQ(panel->preview.window->shownText, L"a text to preview");
    EXPECT_EQ(panel->preview.row, 0);
    panel->onMouseMove(POINT{0x7fffffff, 0x7fffffff});
    EXPECT_FALSE(panel->preview.window->isShown());
    EXPECT_EQ(panel->preview.row, -1);
}

// Tests each limit with the last value on one side and the first on the other. The parts share one
// panel, so each of them resets the scroll position, tab or search text it depends on.
TEST_F(PanelModesTest, ThresholdsOfDragsWheelSearchAndTip) {
    // Enough categories for a scrolling tab strip and enough rows to scroll the list.
    std::vector<Item> items;
    for (int i = 0; i < 30; ++i) items.push_back(textItem(L"i" + std::to_wstring(i), L"item", now - i));
    store().saveClipboardItems(items);
    WinClipboard* panel = showPanel();
    ASSERT_TRUE(panel && panel->hwnd);
    for (int i = 0; i < 8; ++i) panel->addCategory(L"Category number " + std::to_wstring(i));
    paint(panel);
    ASSERT_GT(panel->tabs.scrollMax, 0);
    // At scale 1 a pixel equals a DIP, so the distances below can be compared directly.
    EXPECT_EQ(panel->scale, 1.0f);

    // Strip press-drag: 4 pixels leave the strip, 5 scroll it and the release chooses no tab.
    POINT press = centreOf(panel->areas.tabRects[0]);
    struct StripCase {
        int dx;
        bool scrolls;
    } strip[] = {{-4, false}, {-5, true}};
    for (const StripCase& c : strip) {
        panel->tabs.scroll = 0;
        // Starting on tab 1 makes the two outcomes visible: after 4 pixels the release selects the
        // tab under the press, after 5 the current tab is still 1.
        panel->tabs.current = 1;
        panel->onMouseDown(press, false);
        ASSERT_TRUE(panel->drags.stripPressed);
        // Moving to the left gives a positive scroll; from 0 a move to the right would have
        // nothing to uncover.
        panel->onMouseMove(POINT{press.x + c.dx, press.y});
        EXPECT_EQ(panel->tabs.scroll > 0, c.scrolls) << c.dx;
        panel->onMouseUp(POINT{press.x + c.dx, press.y}, false);
        EXPECT_EQ(panel->tabs.current, c.scrolls ? 1 : panel->areas.tabRectTabs[0]) << c.dx;
    }

    // Wheel: 48 DIPs per event over the strip band whatever the delta, 60 DIPs per notch over the list.
    panel->tabs.scroll = 0;
    panel->onWheel(POINT{100, 100}, -60);
    EXPECT_FLOAT_EQ(panel->tabs.scroll, 48);
    // Four times the delta adds the same 48, giving 96. The eight added categories must therefore
    // leave at least 96 of scroll range.
    panel->onWheel(POINT{100, 100}, -240);
    EXPECT_FLOAT_EQ(panel->tabs.scroll, 96);
    panel->list.scrollY = 0;
    panel->onWheel(POINT{100, 300}, -60);
    EXPECT_FLOAT_EQ(panel->list.scrollY, 60);

    // Category drag: a squared distance of 16 does not start it, 17 does.
    panel->toggleCategoryManager();
    paint(panel);
    ASSERT_FALSE(panel->manager.chipRects.empty());
    POINT chip = centreOf(panel->manager.chipRects.back());
    // 4² + 0² = 16 stays a press and 4² + 1² = 17 becomes a drag, so move.y tells the two cases
    // apart in the check below.
    for (POINT move : {POINT{4, 0}, POINT{4, 1}}) {
        panel->onMouseDown(chip, false);
        ASSERT_GE(panel->tabDrag.tab, 0);
        panel->onMouseMove(POINT{chip.x + move.x, chip.y + move.y});
        EXPECT_EQ(panel->tabDrag.started, move.y == 1);
        // Ends the drag without a release, so no chip is dropped and the tabs keep their order.
        // Clearing lastClicked afterwards keeps the second press from being taken for a double
        // click.
        panel->endTabDrag();
        panel->tabs.lastClicked = -1;
    }
    panel->toggleCategoryManager();
    // Double clicks on a category: 449 ms apart open the rename dialog, 450 ms do not.
    EXPECT_TRUE(isCategoryDoubleClick(1000, 1449));
    EXPECT_FALSE(isCategoryDoubleClick(1000, 1450));

    // Search text: 128 units at most; Backspace after an emoji removes the pair.
    panel->applySearchText(std::wstring(200, L'x'));
    EXPECT_EQ(panel->list.searchText.size(), 128u);
    // The limit applies to the text box as well as to the filter, so the two stay equal.
    EXPECT_EQ(panel->searchBox->text().size(), 128u);
    // The emoji takes two UTF-16 units, so the text is four units long. Removing one unit would
    // leave half a pair behind; one Backspace must leave two units.
    panel->applySearchText(L"ab\U0001F600");
    panel->onHookKey(VK_BACK, true);
    EXPECT_EQ(panel->list.searchText, L"ab");
    panel->applySearchText(L"");
    paint(panel);

    // No tip within 600 ms of a press; afterwards the tip of the close button shows.
    POINT close = centreOf(panel->areas.close);
    panel->onMouseDown(POINT{200, 85}, false);
    panel->onMouseMove(close);
    EXPECT_TRUE(panel->tip.text.empty());
    // Moves the end of the quiet time into the past instead of waiting for it. The next move, one
    // pixel further, is still on the button and lets the tip be chosen.
    panel->tip.notBefore = 0;
    panel->onMouseMove(POINT{close.x + 1, close.y});
    EXPECT_EQ(panel->tip.text, tr(L"clip.close"));
}

TEST_F(PanelModesTest, PanelReopenedQuicklyOutlivesTheOldWindowsQueuedDeletion) {
    WinClipboard* first = showPanel();
    ASSERT_TRUE(first);
    first->closeNow(false);  // queues the deletion of the first panel
    // The panel is deleted here while its queued deletion is still waiting. The second panel may
    // even get the same address, so the late deletion must not be applied to it.
    clipboardPanel = nullptr;
    delete first;
    WinClipboard* second = showPanel();
    ASSERT_TRUE(second && second->hwnd);
    // Gives the queued deletion time to run before the second panel is checked.
    TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(clipboardPanel, second);
    EXPECT_TRUE(second->hwnd && IsWindow(second->hwnd));
}

TEST_F(PanelModesTest, TheCategoryDragGhostCentresItsLabel) {
    WinClipboard* panel = showPanel();
    ASSERT_TRUE(panel && panel->hwnd);
    panel->nameDialog.renameTab = -1;
    panel->openNameDialog();
    ASSERT_TRUE(panel->nameDialog.open);
    panel->nameDialog.box->setText(L"Work");
    paint(panel);
    panel->onMouseDown(centreOf(panel->nameDialog.rects[4]), false);
    const int work = tabIndex(*panel, L"Work");
    ASSERT_GE(work, 0);
    panel->toggleCategoryManager();
    paint(panel);
    POINT chip{};
    for (size_t i = 0; i < panel->manager.chipRects.size(); ++i)
        if (panel->manager.chipTabs[i] == work) chip = centreOf(panel->manager.chipRects[i]);
    ASSERT_NE(chip.x, 0);
    panel->onMouseDown(chip, false);
    // The move is far past the drag threshold, 20² + 60² = 4000 against 16, and carries the ghost
    // away from its chip.
    panel->onMouseMove(POINT{chip.x + 20, chip.y + 60});
    ASSERT_TRUE(panel->tabDrag.started);
    paint(panel);

    // The label's ink, inside the ghost's border: its middle is the ghost's middle.
    const Nimb::Node* ghost = panel->tabDrag.ghost;
    // The expected background of the ghost, by theme; pixels are told from it by their difference.
    const uint32_t fill = isDarkTheme ? 0x262626 : 0xF5F4F4;
    // The box starts inverted, so the first label pixel sets all four sides, and right stays -1 if
    // none is found.
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    for (int y = int(ghost->top) + 3; y < int(ghost->top + ghost->height) - 3; ++y)
        for (int x = int(ghost->left) + 3; x < int(ghost->left + ghost->width) - 3; ++x) {
            const uint32_t p = panel->framePixel(x, y);
            int d = 0;
            // Takes the largest difference among the three colour bytes. The shift binds tighter
            // than the mask, so each byte is moved down first. White on the dark fill gives 255 -
            // 38 = 217 and counts; below 100 are the fill and faint edge pixels.
            for (int shift : {0, 8, 16}) d = std::max(d, std::abs(int(p >> shift & 0xFF) - int(fill >> shift & 0xFF)));
            if (d < 100) continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    ASSERT_GE(right, 0) << "no label drawn";
    // The tolerance of 3 leaves room for the shapes of the letters, whose ink need not fill the
    // text's box evenly.
    EXPECT_NEAR((left + right) / 2.0, ghost->left + ghost->width / 2, 3);
    EXPECT_NEAR((top + bottom) / 2.0, ghost->top + ghost->height / 2, 3);
    panel->endTabDrag();
}

}  // namespace
