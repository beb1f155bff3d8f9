#pragma once
// The calendar of the filter panel's date view: a month of days (weeks from Monday), a page of months or a page
// of twelve years, with previous and next buttons that never go past the present. Picking a day hands its
// "YYYY-MM-DD" text to the panel; a future day picks today.
#include <array>
#include <functional>
#include <string>

#include "Nimb/Button.h"

namespace HistoryUi {

class ChevronNavBtn;

class FilterCalendar {
public:
    // Builds the calendar into the container; onPick gets the picked day's text.
    FilterCalendar(Nimb::Node* container, std::function<void(const std::wstring&)> onPick);

    // CalState
    int target = 0;  // 0 start field, 1 end field
    int shownYear = 0;
    int shownMonth = 0;  // 0..11
    std::wstring targetText;  // the target field's text when opened ("YYYY-MM-DD" or a placeholder)
    // CalUi
    int view = 0;  // 0 days, 1 months, 2 years
    int yearPageStart = 0;
    int pickedYear = -1, pickedMonth = -1;
    Nimb::Button* yearButton = nullptr;
    Nimb::Button* monthButton = nullptr;
    ChevronNavBtn* prevButton = nullptr;
    ChevronNavBtn* nextButton = nullptr;
    std::array<Nimb::Button*, 42> dayCells{};
    std::array<Nimb::Node*, 6> dayRows{};
    Nimb::Node* monthGrid = nullptr;
    Nimb::Node* yearGrid = nullptr;
    std::array<Nimb::Button*, 12> monthCells{};
    std::array<Nimb::Button*, 12> yearCells{};

    // Opens on the month of the field's date (else the current month), in the days view.
    void open(int targetField, const std::wstring& fieldText);
    void refresh();
    bool nextEnabled() const;
    void step(int direction);
    void onYearButton();
    void onMonthButton();
    void onYearCell(int index);
    void onMonthCell(int index);
    void onDayCell(int index);
    // The date cell i of the days view stands for, "YYYY-MM-DD".
    std::wstring dayCellDate(int index) const;

private:
    Nimb::Node* container_;
    std::function<void(const std::wstring&)> onPick_;
};

}  // namespace HistoryUi
