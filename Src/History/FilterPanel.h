#pragma once
// The history page's filter panel: a bubble under (or above) the filter button with date presets, a custom range
// picked in a calendar, a search box and the chips of the current tab's tags, over a dimmed page. It is rebuilt
// at each opening and exists only while open; the state it edits (HistoryFilterState) outlives it.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "History/HistoryFilterState.h"
#include "Nimb/Button.h"

class Tip;

namespace Nimb {
class TextBox;
}

namespace HistoryUi {

class FilterBubble;
class FilterCalendar;

// The page's colours of the panel, light or dark by the theme.
struct FilterColors {
    uint32_t primary, muted, secondary, placeholder, accent, field, hover, selected, selectedText, divider,
        subtle, window, dim;
};
FilterColors filterColors();
// The panel's flat button look: transparent, the hover fill, primary text, radius 8, no border, content centred.
void styleFlatButton(Nimb::Button* button);

class FilterPanel {
public:
    // The page's nodes the panel is placed by; set by the page once it has made them.
    Nimb::Node* page = nullptr;
    Nimb::Button* filterButton = nullptr;
    Nimb::Node* filterButtonHolder = nullptr;  // its parent is the header row
    Nimb::Node* headerScrim = nullptr;
    Tip* pageTip = nullptr;
    // Reloads the grid (refreshGrid with true).
    std::function<void()> refreshGrid;

    explicit FilterPanel(HistoryFilterState& state);
    ~FilterPanel();
    FilterPanel(const FilterPanel&) = delete;
    FilterPanel& operator=(const FilterPanel&) = delete;

    bool isOpen() const { return bubble != nullptr; }
    void rebuild();
    void close(bool keepView);
    void setButtonActive(bool on);
    // A press anywhere in the settings window (client pixels) while the panel may be open: outside the bubble
    // and the filter button it marks the press consumed and closes the panel.
    void handleOutsidePress(POINT p);
    // Escape closes the panel; true when it was open.
    bool handleEscape();

    // The tags offered on the current tab (cached history, and the clipboard store on All and Clipboard), sorted;
    // clears a tag filter that is not among them.
    std::vector<std::wstring> gatherTags();

    // While open.
    Nimb::Node* dimLayer = nullptr;
    Nimb::Node* bubble = nullptr;
    FilterBubble* bubbleCanvas = nullptr;
    bool flipped = false;  // the bubble opened above the button
    Nimb::Node* tagSection = nullptr;
    Nimb::Node* dateSection = nullptr;
    Nimb::Node* buttonBar = nullptr;
    Nimb::Button* pickPill = nullptr;
    std::vector<Nimb::Button*> presetPills;  // today, 7 days, 30 days
    Nimb::TextBox* searchBox = nullptr;
    Nimb::Node* dateRow = nullptr;
    Nimb::Button* startField = nullptr;
    Nimb::Button* endField = nullptr;
    Nimb::Node* calendarBox = nullptr;
    Nimb::Button* confirmButton = nullptr;
    Nimb::Button* cancelButton = nullptr;
    std::unique_ptr<FilterCalendar> calendar;
    bool calendarOpen = false;
    std::vector<std::pair<Nimb::Button*, std::wstring>> chips;

    void applyView();
    void recolorChips();
    // Confirm: the two fields as a day range; false (and nothing changed) when incomplete or inverted.
    bool confirmRange();
    void openCalendar(int target);
    // A day picked in the calendar, "YYYY-MM-DD".
    void pickDay(const std::wstring& day);

private:
    HistoryFilterState& state_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    void later(std::function<void()> step);
    void buildContent(Nimb::Node* column);
    void buildPresetRow(Nimb::Node* column);
    void buildDateSection(Nimb::Node* column);
    void buildButtonBar(Nimb::Node* column);
    void buildTagSection(Nimb::Node* column, const FilterColors& c);
    Nimb::Button* pill(Nimb::Node* row, const std::wstring& text);
    Nimb::Button* dateField(Nimb::Node* row, bool end);
    void setFieldText(Nimb::Button* field, int64_t bound, bool end);
};

}  // namespace HistoryUi
