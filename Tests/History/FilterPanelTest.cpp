// The filter panel in a window: where the bubble opens, the tag chips and presets it sets, the calendar's limits
// and the custom range it confirms, and the outside press that closes it.
#include "HistoryWidgetFixture.h"

#include "Core/HistoryStore.h"
#include "History/FilterBubble.h"
#include "History/FilterCalendar.h"
#include "History/FilterPanel.h"
#include "History/HistoryDates.h"
#include "History/HistoryFormat.h"
#include "Nimb/Lang.h"
#include "Nimb/TextBox.h"

using namespace HistoryUi;

// The filter state belongs to the fixture and the panel only works on it, so a test can set it
// before the panel opens and still read it after the panel closes. Grid refreshes are merely
// counted.
class FilterPanelTest : public HistoryWidgetTest {
protected:
    HistoryFilterState state;
    std::unique_ptr<FilterPanel> panel;
    int refreshes = 0;

    void openPanel(int w, int h, float headerTop) {
        open(w, h, headerTop);
        panel = std::make_unique<FilterPanel>(state);
        panel->page = window->page;
        panel->filterButton = window->filterButton;
        panel->filterButtonHolder = window->filterButtonHolder;
        panel->refreshGrid = [this] { ++refreshes; };
        panel->rebuild();
        layOut();
    }
    void TearDown() override {
        // The panel points to nodes of the window, so it goes before the base class tears down.
        panel.reset();
        HistoryWidgetTest::TearDown();
    }
    // Layout positions are in pixels: at a scale of 1.5, 6 px are 4 DIP.
    float dips(float px) const { return px / window->scale; }
};

TEST_F(FilterPanelTest, OpensBelowTheButtonOrAboveItNearTheBottomAndKeepsTwoDipsFromTheEdges) {
    openPanel(700, 500, 0);
    ASSERT_TRUE(panel->isOpen());
    const Nimb::Node* button = window->filterButton;
    EXPECT_FALSE(panel->flipped);
    EXPECT_NEAR(dips(panel->bubble->top), dips(button->top + button->height) + 4, 1);
    EXPECT_NEAR(dips(panel->bubble->left + panel->bubble->width), dips(button->left + button->width), 1)
        << "right edges aligned";
    EXPECT_FALSE(panel->bubbleCanvas->caretBelow);
    EXPECT_EQ(panel->dimLayer->children.size(), 1u) << "a full-width header row at the top leaves only the part below";
    panel->close(false);
    EXPECT_FALSE(panel->isOpen());

    window.reset();
    // With the header at 440 in a page 500 high, at most 60 DIP remain below it, too little for
    // the bubble, so it must open upwards.
    openPanel(300, 500, 440);
    EXPECT_TRUE(panel->flipped);
    EXPECT_TRUE(panel->bubbleCanvas->caretBelow);
    EXPECT_NEAR(dips(panel->bubble->left), 2, 1) << "a page narrower than the bubble keeps it 2 DIP from the left";
    EXPECT_NEAR(dips(panel->bubble->top + panel->bubble->height), dips(window->filterButton->top) - 4, 1);
}

TEST_F(FilterPanelTest, ChipsPresetsSearchAndOutsidePress) {
    setting->addHistoryItem(makeFile(shotDir() + L"\\Korvane_a.png"), 2, 2, L"capture");
    std::wstring path = setting->listHistoryItems(true).at(0).filePath;
    setting->setPathTags(path, {L"beta", L"Alpha"});
    // Set before the panel opens, so that rebuild() meets a tag that no item carries.
    state.tagFilter = L"gone";
    openPanel(700, 500, 0);
    EXPECT_TRUE(state.tagFilter.empty()) << "a tag the tab no longer offers is forgotten";
    ASSERT_EQ(panel->chips.size(), 2u);
    // The tags were stored as beta, Alpha. Ordinal order compares character codes, and A (0x41)
    // comes before b (0x62).
    EXPECT_EQ(panel->chips[0].second, L"Alpha") << "ordinal order";

    click(panel->chips[1].first);
    EXPECT_EQ(state.tagFilter, L"beta");
    click(panel->chips[1].first);
    EXPECT_TRUE(state.tagFilter.empty()) << "the selected chip again clears the tag";
    // One refresh for each of the two clicks; dropping the stale tag while opening added none.
    EXPECT_EQ(refreshes, 2);

    panel->searchBox->setText(L"a b");
    EXPECT_EQ(state.searchText, L"a b");
    EXPECT_EQ(refreshes, 3);

    // A value other than 9 is needed here to show that choosing a preset resets the limit.
    state.visibleLimit = 27;
    click(panel->presetPills[1]);
    EXPECT_EQ(state.datePreset, PresetWeek);
    EXPECT_EQ(state.visibleLimit, 9);
    // The panel may close some time after the click, so messages are pumped until it has.
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return !panel->isOpen(); }));
    EXPECT_EQ(refreshes, 4);

    panel->rebuild();
    layOut();
    EXPECT_EQ(panel->searchBox->text(), L"a b") << "the filter outlives the panel";
    EXPECT_EQ(refreshes, 4) << "opening does not refresh";
    panel->handleOutsidePress(centreOf(panel->bubble));
    EXPECT_TRUE(panel->isOpen());
    // The point is near the left edge of the page, outside the bubble. The press closes the panel
    // and is marked as consumed.
    panel->handleOutsidePress(POINT{5, 300});
    EXPECT_FALSE(panel->isOpen());
    EXPECT_TRUE(state.pressConsumed);
}

TEST_F(FilterPanelTest, CalendarStopsAtThePresentAndConfirmSetsTheWholeDays) {
    openPanel(700, 520, 0);
    click(panel->pickPill);
    layOut();
    EXPECT_EQ(state.filterView, 1);
    EXPECT_TRUE(panel->buttonBar->visual->isVisible());
    click(panel->startField);
    layOut();
    ASSERT_TRUE(panel->calendarOpen);
    FilterCalendar& cal = *panel->calendar;
    int shownYear = cal.shownYear, shownMonth = cal.shownMonth;
    EXPECT_FALSE(cal.nextEnabled()) << "the current month is the last";
    // Stepping past the current month must leave the shown month as it is, even when step() is
    // called directly and not through the disabled button.
    cal.step(1);
    EXPECT_EQ(cal.shownMonth, shownMonth);
    cal.onYearButton();
    // The page starts 9 years back, so cell 11 is the shown year + 2: for 2024 it runs from 2015
    // to 2026.
    EXPECT_EQ(cal.yearPageStart, shownYear - 9);
    EXPECT_FALSE(cal.nextEnabled()) << "the page covers this year + 2";
    cal.onYearCell(11);  // a future year: back to days, nothing picked
    layOut();
    EXPECT_EQ(cal.view, 0);
    EXPECT_EQ(cal.shownYear, shownYear);

    // The last cell of the current month's grid lies on or after today: it picks today.
    std::wstring today = formatDay(nowMs());
    // The grid has 42 cells, of which at most 6 precede the 1st. Cell 41 is thus day 36 or later
    // counted from the 1st, beyond the end of any month, and the pick is held back to today.
    click(cal.dayCells[41]);
    EXPECT_FALSE(panel->calendarOpen);
    EXPECT_EQ(panel->startField->text(), today);
    layOut();

    // A leading cell of March 2024 belongs to February.
    click(panel->endField);
    layOut();
    // The month is counted from 0, so 2 is March. The fields are set directly, and refresh() is
    // needed to bring the cells in line.
    panel->calendar->shownYear = 2024;
    panel->calendar->shownMonth = 2;
    panel->calendar->refresh();
    layOut();
    // 1 March 2024 is a Friday, so four February days lead the grid: cell 0 is the 26th, cell 4 is
    // 1 March and cell 8 is 5 March.
    EXPECT_EQ(panel->calendar->dayCellDate(0), L"2024-02-26") << "weeks start on Monday";
    EXPECT_EQ(panel->calendar->dayCellDate(8), L"2024-03-05");
    click(panel->calendar->dayCells[8]);
    EXPECT_EQ(panel->endField->text(), L"2024-03-05");

    // The start field still holds today, which is later than the chosen end in 2024.
    EXPECT_FALSE(panel->confirmRange()) << "a start after the end does nothing";
    EXPECT_TRUE(panel->isOpen());
    // Changing the label is enough, because confirmRange() takes the dates from the texts of the
    // fields. Start and end on the same day are a valid range.
    panel->startField->label->setText(L"2024-03-05");
    ASSERT_TRUE(panel->confirmRange());
    int64_t start = 0, end = 0;
    ASSERT_TRUE(localDayBounds(2024, 3, 5, start, end));
    EXPECT_EQ(state.datePreset, PresetRange);
    EXPECT_EQ(state.rangeStart, start);
    // 86399999 is 24 hours in milliseconds less one, so the range ends with the last millisecond
    // of that day. This holds for a day without a clock change.
    EXPECT_EQ(state.rangeEnd, start + 86399999);
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return !panel->isOpen(); }));
    EXPECT_EQ(state.filterView, 0) << "every close but the rebuild's resets the view";
}

// A language pack's text is shown with its number put in, never used as a format: conversions that would read
// arguments that are not there stay as written.
TEST_F(FilterPanelTest, CalendarTitlesPutTheNumberIntoThePackTextAsItStands) {
    ASSERT_TRUE(Lang::instance && Lang::instance->current);
    std::optional<Rt::JsonObject> saved = Lang::instance->current;
    // Parsing the pack's own text yields a separate object, so the inserts below do not touch the
    // saved one.
    Rt::JsonObject pack = Rt::JsonObject::Parse(saved->Stringify());
    Rt::JsonObject section = pack.GetNamedObject(L"setting");
    section.Insert(L"calYearFmt", Rt::JsonValue::CreateStringValue(L"%s%s%n %d 年 %d"));
    section.Insert(L"calMonthFmt", Rt::JsonValue::CreateStringValue(L"%ls 月 %d%%"));
    Lang::instance->current = pack;
    openPanel(700, 520, 0);
    click(panel->pickPill);
    layOut();
    click(panel->startField);
    layOut();
    ASSERT_TRUE(panel->calendarOpen);
    FilterCalendar& cal = *panel->calendar;
    cal.shownYear = 2024;
    cal.shownMonth = 2;
    cal.refresh();
    // The titles were built by refresh(), so the real pack can return before they are checked.
    Lang::instance->current = saved;
    // Only the first %d takes the number; the second one, %s and %n stay as text.
    EXPECT_EQ(cal.yearButton->label->text(), L"%s%s%n 2024 年 %d");
    // Month index 2 is shown as 3, and %% stays two signs because no formatting function reads the
    // text.
    EXPECT_EQ(cal.monthButton->label->text(), L"%ls 月 3%%");
    EXPECT_EQ(cal.monthCells[11]->label->text(), L"%ls 月 12%%");
}
