/*
 * Pages through days, months and years and turns a day click into a date text for the onPick
 * callback. The constructor builds all cells once; afterwards the navigation handlers change only
 * the view, the shown year and month, the picks or the page start, and refresh() derives labels
 * and colours from those fields. open() has to run before the cells mean anything, as it sets the
 * month and does the first refresh. Dates are passed and compared as zero-padded year-month-day
 * texts.
 */
#include "History/FilterCalendar.h"

#include <cstdio>
#include <ctime>

#include "History/ChevronNavBtn.h"
#include "History/FilterPanel.h"
#include "History/HistoryDates.h"
#include "History/HistoryFormat.h"
#include "Nimb/Lang.h"
#include "Nimb/SettingUi.h"

using SettingUi::rgba;

namespace HistoryUi {

namespace {

struct Today {
    int year, month, day;  // month 0..11
};

// tm counts years from 1900 and months from 0. The month stays zero-based here and in shownMonth;
// 1 is added only where a text is made.
Today today() {
    time_t now = time(nullptr);
    tm local{};
    localtime_s(&local, &now);
    return {local.tm_year + 1900, local.tm_mon, local.tm_mday};
}

// The local date of (year, month 0..11, day) normalised by the calendar; noon keeps daylight saving out.
tm normalisedDate(int year, int month, int day) {
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month;
    t.tm_mday = day;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    // mktime carries out-of-range fields in place: day 0 of month 4 (May) becomes 30 April, and
    // month 12 becomes January of the next year. It also fills tm_wday, which dayCellDate needs.
    // The -1 above leaves it to the runtime to decide whether daylight saving applies.
    mktime(&t);
    return t;
}

// The zero padding makes text order equal date order for four-digit years: "2024-05-09" sorts
// before "2024-05-10". refresh and onDayCell rely on this to spot future days. Ten characters and
// the terminator fit the buffer.
std::wstring dayText(int year, int month, int day) {
    wchar_t buffer[16];
    swprintf(buffer, 16, L"%04d-%02d-%02d", year, month + 1, day);
    return buffer;
}

// The language text with its first "%d" replaced by the number; the rest of the text is shown as it stands, so a
// language pack cannot make it read arguments that are not there.
std::wstring formatted(const std::wstring& key, int value) {
    return replaceFirst(tr(key), L"%d", std::to_wstring(value));
}

void styleCellButton(Nimb::Button* button) {
    button->setPaddingAll(0);
    button->setCornerRadius(8);
    button->setBorderWidth(0);
    button->label->setFontSize(13);
    button->setJustifyContent(Nimb::Flex::JustifyCenter);
    button->setAlignItems(Nimb::Flex::AlignCenter);
}

// Colours of a month or year cell by its state.
void colorPeriodCell(Nimb::Button* cell, bool picked, bool current, bool future) {
    FilterColors c = filterColors();
    // Picked wins over current, and current over future. Picked and current cells keep their fill
    // under the pointer, and a future cell gets no hover fill, so it looks inert.
    uint32_t fill = picked ? c.selected : current ? c.field : 0;
    cell->setBackground(rgba(fill));
    cell->setHoverBackground(rgba(picked ? c.selected : current ? c.field : future ? 0 : c.hover));
    uint32_t text = picked ? c.selectedText : future ? c.muted : c.primary;
    cell->setTextColor(rgba(text));
    cell->setHoverTextColor(rgba(text));
}

}  // namespace

// The click handlers capture this, so the calendar must exist for as long as its cells can be
// clicked. Nothing is labelled or coloured here; that waits for refresh().
FilterCalendar::FilterCalendar(Nimb::Node* container, std::function<void(const std::wstring&)> onPick)
    : container_(container), onPick_(std::move(onPick)) {
    auto* header = container->add<Nimb::Node>();
    header->setFlexDirection(Nimb::Flex::Row);
    header->setAlignItems(Nimb::Flex::AlignCenter);
    header->setWidthPercent(100);
    header->setHeight(32);
    header->setMarginBottom(2);
    auto chevron = [&](float angle) {
        auto* button = header->add<ChevronNavBtn>();
        button->angle = angle;
        button->setSize(36, 36);
        button->setPaddingAll(0);
        styleFlatButton(button);
        button->label->setFontFamily(L"font_family");
        button->label->setFontSize(18);
        // Both chevrons use this one glyph; the angle alone makes it point to the previous or the
        // next page.
        button->label->setText(std::wstring(1, wchar_t(0xE64A)));
        return button;
    };
    prevButton = chevron(90);
    prevButton->setMarginLeft(5);
    prevButton->setMarginRight(4);
    prevButton->clickEvent.add([this](Nimb::Button*) { step(-1); });
    auto* middle = header->add<Nimb::Node>();
    middle->setFlexGrow(1);
    middle->setFlexShrink(1);
    middle->setFlexDirection(Nimb::Flex::Row);
    middle->setJustifyContent(Nimb::Flex::JustifyCenter);
    middle->setAlignItems(Nimb::Flex::AlignCenter);
    auto headerButton = [&]() {
        auto* button = middle->add<Nimb::Button>();
        button->label->setFontSize(13);
        button->label->setSemiBold();
        styleFlatButton(button);
        button->setHeight(28);
        button->setPaddingLeft(6);
        button->setPaddingRight(6);
        return button;
    };
    yearButton = headerButton();
    yearButton->setMarginRight(2);
    yearButton->clickEvent.add([this](Nimb::Button*) { onYearButton(); });
    monthButton = headerButton();
    monthButton->clickEvent.add([this](Nimb::Button*) { onMonthButton(); });
    nextButton = chevron(-90);
    nextButton->setMarginRight(5);
    nextButton->clickEvent.add([this](Nimb::Button*) { step(1); });

    for (int r = 0; r < 6; ++r) {
        auto* row = container->add<Nimb::Node>();
        row->setFlexDirection(Nimb::Flex::Row);
        row->setWidthPercent(100);
        row->setFlexGrow(1);
        row->setFlexShrink(1);
        row->setJustifyContent(Nimb::Flex::SpaceEvenly);
        row->setAlignItems(Nimb::Flex::AlignCenter);
        dayRows[r] = row;
        for (int col = 0; col < 7; ++col) {
            int index = r * 7 + col;
            auto* cell = row->add<Nimb::Button>();
            cell->setSize(38, 38);
            cell->setFlexShrink(0);
            styleCellButton(cell);
            // The handler holds only the cell's position. Its date is worked out at the click from
            // the month then shown, so paging never has to replace handlers.
            cell->clickEvent.add([this, index](Nimb::Button*) { onDayCell(index); });
            dayCells[index] = cell;
        }
    }
    // Builds a hidden grid of four rows by three, used for both months and years; row 2, column 1
    // is index 7. The flag is captured by value because the handlers outlive this lambda.
    auto grid = [&](std::array<Nimb::Button*, 12>& cells, bool years) {
        auto* node = container->add<Nimb::Node>();
        node->setFlexDirection(Nimb::Flex::Column);
        node->setWidthPercent(100);
        node->setFlexGrow(1);
        node->setFlexShrink(1);
        node->hide();
        for (int r = 0; r < 4; ++r) {
            auto* row = node->add<Nimb::Node>();
            row->setFlexDirection(Nimb::Flex::Row);
            row->setWidthPercent(100);
            row->setFlexGrow(1);
            row->setFlexShrink(1);
            row->setAlignItems(Nimb::Flex::AlignCenter);
            for (int col = 0; col < 3; ++col) {
                int index = r * 3 + col;
                auto* cell = row->add<Nimb::Button>();
                cell->setFlexGrow(1);
                cell->setMarginAll(4);
                cell->setHeight(38);
                styleCellButton(cell);
                cell->clickEvent.add([this, index, years](Nimb::Button*) {
                    if (years) onYearCell(index);
                    else onMonthCell(index);
                });
                cells[index] = cell;
            }
        }
        return node;
    };
    monthGrid = grid(monthCells, false);
    yearGrid = grid(yearCells, true);
}

void FilterCalendar::open(int targetField, const std::wstring& fieldText) {
    target = targetField;
    targetText = fieldText;
    int y = 0, m = 0, d = 0;
    // A placeholder does not read as a date, so the calendar then starts at the current month. The
    // text's month counts from 1 and shownMonth from 0.
    if (readDayText(fieldText, y, m, d)) {
        shownYear = y;
        shownMonth = m - 1;
    } else {
        Today now = today();
        shownYear = now.year;
        shownMonth = now.month;
    }
    // A month out of range is carried into the year, as the days view does.
    tm first = normalisedDate(shownYear, shownMonth, 1);
    shownYear = first.tm_year + 1900;
    shownMonth = first.tm_mon;
    view = 0;
    // Picks belong to one opening: -1 matches no month or year cell, so neither grid starts with a
    // highlight.
    pickedYear = pickedMonth = -1;
    refresh();
}

// Each view compares its own unit. With 2024 as the present, a year page starting at 2015 ends at
// 2026, and 2024 >= 2027 fails, so there is no next page; a page starting at 2003 has one.
bool FilterCalendar::nextEnabled() const {
    Today now = today();
    if (view == 2) return now.year >= yearPageStart + 12;
    if (view == 1) return shownYear < now.year;
    return shownYear < now.year || (shownYear == now.year && shownMonth < now.month);
}

std::wstring FilterCalendar::dayCellDate(int index) const {
    tm first = normalisedDate(shownYear, shownMonth, 1);
    // tm_wday counts from Sunday as 0; this shift makes Monday 0 and Sunday 6. 1 May 2024 is a
    // Wednesday, so the offset is (3 + 6) % 7 = 2 and cell 0 asks for day 1 + 0 - 2 = -1, which
    // normalises to Monday 29 April.
    int offset = (first.tm_wday + 6) % 7;
    tm date = normalisedDate(shownYear, shownMonth, 1 + index - offset);
    return dayText(date.tm_year + 1900, date.tm_mon, date.tm_mday);
}

// Redraws everything from the state fields, so each handler sets its fields first and calls this
// last. The colours are read again each time and so follow the current theme.
void FilterCalendar::refresh() {
    FilterColors c = filterColors();
    Today now = today();
    yearButton->label->setText(formatted(L"setting.calYearFmt", shownYear));
    monthButton->label->setText(formatted(L"setting.calMonthFmt", shownMonth + 1));
    yearButton->setBackground(rgba(view == 2 ? c.hover : 0));
    monthButton->setBackground(rgba(view == 1 ? c.hover : 0));
    for (auto* row : dayRows) view == 0 ? row->show() : row->hide();
    view == 1 ? monthGrid->show() : monthGrid->hide();
    view == 2 ? yearGrid->show() : yearGrid->hide();

    // Both grids are filled even while hidden. The year cells depend on yearPageStart, which
    // onYearButton sets before that grid is shown.
    for (int i = 0; i < 12; ++i) {
        monthCells[i]->label->setText(formatted(L"setting.calMonthFmt", i + 1));
        bool current = shownYear == now.year && i == now.month;
        bool future = shownYear > now.year || (shownYear == now.year && i > now.month);
        colorPeriodCell(monthCells[i], i == pickedMonth, current, future);
        int year = yearPageStart + i;
        yearCells[i]->label->setText(std::to_wstring(year));
        colorPeriodCell(yearCells[i], year == pickedYear, year == now.year, year > now.year);
    }

    // This only makes the button look disabled. It still receives clicks, and step() is what
    // refuses them.
    bool enabled = nextEnabled();
    nextButton->setTextColor(rgba(enabled ? c.primary : c.muted));
    nextButton->setHoverTextColor(rgba(enabled ? c.primary : c.muted));
    nextButton->setHoverBackground(rgba(enabled ? c.hover : 0));
    nextButton->setBackground(Nimb::Color{});

    if (view == 0) {
        std::wstring todayText = dayText(now.year, now.month, now.day);
        int ty = 0, tm_ = 0, td = 0;
        std::wstring selectedText;
        if (readDayText(targetText, ty, tm_, td) && td > 0) {
            // Normalising gives the selected date the same form as the cell texts: day 30 of
            // February 2024 would become "2024-03-01" and match that cell. With no readable date
            // selectedText stays empty and equals no cell.
            tm sel = normalisedDate(ty, tm_ - 1, td);
            selectedText = dayText(sel.tm_year + 1900, sel.tm_mon, sel.tm_mday);
        }
        // Six weeks are enough for any month: one of 31 days that starts on a Sunday has offset 6
        // and ends in cell 37 of 42.
        for (int i = 0; i < 42; ++i) {
            std::wstring date = dayCellDate(i);
            int y = 0, m = 0, d = 0;
            readDayText(date, y, m, d);
            dayCells[i]->label->setText(std::to_wstring(d));
            bool inMonth = y == shownYear && m - 1 == shownMonth;
            bool isToday = date == todayText, future = date > todayText, selected = date == selectedText;
            uint32_t fill = 0, text = c.primary, hover = 0;
            // Selected wins over today, and today over the rest. Days of the neighbouring months
            // are muted but keep the hover fill when they are past, because clicking them picks
            // their own date.
            if (selected) {
                fill = hover = c.selected;
                text = c.selectedText;
            } else if (isToday) {
                fill = hover = c.field;
            } else if (future) {
                text = c.muted;
            } else {
                hover = c.hover;
                if (!inMonth) text = c.muted;
            }
            dayCells[i]->setBackground(rgba(fill));
            dayCells[i]->setHoverBackground(rgba(hover));
            dayCells[i]->setTextColor(rgba(text));
            dayCells[i]->setHoverTextColor(rgba(text));
        }
    }
    if (container_->window) container_->window->requestLayout();
}

// Direction is 1 or -1 and moves by the unit of the view: twelve years, one year or one month.
// Going back has no limit.
void FilterCalendar::step(int direction) {
    if (direction > 0 && !nextEnabled()) return;
    if (view == 2) {
        yearPageStart += 12 * direction;
    } else if (view == 1) {
        shownYear += direction;
    } else {
        shownMonth += direction;
        // One step leaves the range by at most one month: January minus one gives -1, which
        // becomes 11 in the year before.
        if (shownMonth < 0) {
            --shownYear;
            shownMonth += 12;
        } else if (shownMonth > 11) {
            ++shownYear;
            shownMonth -= 12;
        }
    }
    refresh();
}

void FilterCalendar::onYearButton() {
    view = 2;
    // Puts the shown year at index 9, the start of the last row: for 2024 the page runs from 2015
    // to 2026.
    yearPageStart = shownYear - 9;
    refresh();
}

void FilterCalendar::onMonthButton() {
    view = 1;
    refresh();
}

// A future year is not taken over, yet the click still returns to the days view, with the year
// shown before. Taking a year drops the picked month, as that highlight belonged to the former
// year.
void FilterCalendar::onYearCell(int index) {
    int year = yearPageStart + index;
    if (year <= today().year) {
        shownYear = pickedYear = year;
        pickedMonth = -1;
    }
    view = 0;
    refresh();
}

void FilterCalendar::onMonthCell(int index) {
    Today now = today();
    // In the current year, months after the present one are ignored; in earlier years all twelve
    // can be taken.
    if (shownYear < now.year || (shownYear == now.year && index <= now.month)) shownMonth = pickedMonth = index;
    view = 0;
    refresh();
}

void FilterCalendar::onDayCell(int index) {
    Today now = today();
    std::wstring date = dayCellDate(index), todayText = dayText(now.year, now.month, now.day);
    // A text comparison is enough here because dayText pads its parts.
    if (date > todayText) date = todayText;
    if (onPick_) onPick_(date);
}

}  // namespace HistoryUi
