/*
 * Builds the filter popup on demand, writes the user's choices into the shared HistoryFilterState
 * and calls refreshGrid. rebuild() removes the previous nodes, works out the position, adds the
 * dimming and the bubble to the page and fills the bubble; close() removes them and clears the
 * pointers into them, so a null bubble means closed. The tag view and the date view share one
 * space, and applyView() switches them by filterView and calendarOpen. Presets and a confirmed
 * range close the panel through later(), while tags and search apply at once and leave it open.
 */
#include "History/FilterPanel.h"

#include <algorithm>
#include <map>

#include "Clipboard/ClipboardStore.h"
#include "Core/Setting.h"
#include "History/FilterBubble.h"
#include "History/FilterCalendar.h"
#include "History/HistoryDates.h"
#include "History/HistoryFormat.h"
#include "Nimb/Host.h"
#include "Nimb/Lang.h"
#include "Nimb/ScrollerBox.h"
#include "Nimb/SettingUi.h"
#include "Nimb/TextBox.h"
#include "Nimb/Theme.h"
#include "Nimb/Tip.h"
#include "Nimb/Util.h"

using SettingUi::rgba;

namespace HistoryUi {

namespace {

constexpr float kBubbleWidth = 320, kBubbleHeight = 370;

// Left and top edges count as inside, right and bottom do not: left 10 with width 20 takes 10 to
// 29. Both sides are in pixels, and a null node contains nothing.
bool pointIn(const Nimb::Node* node, POINT p) {
    return node && p.x >= node->left && p.x < node->left + node->width && p.y >= node->top &&
           p.y < node->top + node->height;
}

}  // namespace

// The values are matched to the members of FilterColors by position, so both lists must keep the
// order of its declaration. Callers fetch the set anew when they colour something, which picks up
// the theme of that moment.
FilterColors filterColors() {
    if (isDarkTheme)
        return {0xFAFAFAFF, 0xFAFAFA66, 0xA3A3A3FF, 0x737373FF, 0x4ADE80FF, 0x222222FF, 0x3A3A3AFF,
                0xFAFAFAFF, 0x171717FF, 0x222222FF, 0x262626FF, 0x171717FF, 0x00000059};
    return {0x09090BFF, 0x09090B66, 0x71717AFF, 0x71717AFF, 0x5EC322FF, 0xF5F4F4FF, 0xE5E5E5FF,
            0x18181BFF, 0xFAFAFAFF, 0xE7E4E4FF, 0xF5F4F4FF, 0xFFFFFFFF, 0x00000059};
}

// Replaces colours, corner and alignment together, so settings of a caller that should differ,
// such as the highlight of a header button, have to come after this call.
void styleFlatButton(Nimb::Button* button) {
    FilterColors c = filterColors();
    button->setCornerRadius(8);
    button->setBorderWidth(0);
    button->setBackground(Nimb::Color{});
    button->setHoverBackground(rgba(c.hover));
    button->setTextColor(rgba(c.primary));
    button->setHoverTextColor(rgba(c.primary));
    button->setJustifyContent(Nimb::Flex::JustifyCenter);
    button->setAlignItems(Nimb::Flex::AlignCenter);
}

// Only a reference is kept, so the state has to outlive the panel.
FilterPanel::FilterPanel(HistoryFilterState& state) : state_(state) {}

// Marks steps still waiting in the UI queue as dead; later() checks the flag before it touches the
// panel.
FilterPanel::~FilterPanel() { *alive_ = false; }

// Runs a step after the current event instead of inside it. Handlers use it to close the panel,
// since closing takes away the very button whose click is being handled. The step is dropped if
// the panel or the page is gone by then, and also if no page was set, because an empty weak
// pointer counts as expired.
void FilterPanel::later(std::function<void()> step) {
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<bool> pageAlive = page ? page->aliveToken() : std::weak_ptr<bool>();
    auto guarded = [alive, pageAlive, step] {
        auto a = alive.lock();
        if (!a || !*a || pageAlive.expired()) return;
        step();
    };
    // If the step cannot be queued it runs at once, with the same checks.
    if (!Nimb::postToUi(guarded)) guarded();
}

void FilterPanel::setButtonActive(bool on) {
    if (!filterButton) return;
    FilterColors c = filterColors();
    filterButton->setTextColor(rgba(on ? c.accent : c.secondary));
    filterButton->setHoverTextColor(rgba(on ? c.accent : c.primary));
    filterButton->setBackground(rgba(on ? c.subtle : c.window));
    filterButton->setHoverBackground(rgba(c.subtle));
}

// With keepView the chosen view survives, which rebuild() needs; otherwise the next opening starts
// with the tags. Calling it while nothing is open only resets the button, the scrim and the view.
void FilterPanel::close(bool keepView) {
    setButtonActive(false);
    if (headerScrim) headerScrim->hide();
    if (!keepView) state_.filterView = 0;
    // Has to be read before the pointers are cleared below, as it decides whether the page needs a
    // new layout and repaint.
    bool existed = dimLayer || bubble;
    // The calendar holds pointers to nodes inside the bubble, so it goes before they do. The
    // member pointers are cleared for the same reason.
    calendar.reset();
    calendarOpen = false;
    chips.clear();
    presetPills.clear();
    tagSection = dateSection = buttonBar = dateRow = calendarBox = nullptr;
    pickPill = startField = endField = confirmButton = cancelButton = nullptr;
    searchBox = nullptr;
    bubbleCanvas = nullptr;
    if (page && dimLayer) page->removeChild(dimLayer);
    if (page && bubble) page->removeChild(bubble);
    dimLayer = bubble = nullptr;
    if (existed && page && page->window) {
        page->window->requestLayout();
        if (page->window->hwnd) InvalidateRect(page->window->hwnd, nullptr, FALSE);
    }
}

// Collects the tags of the files in the current tab, then those of the clipboard where the tab
// includes it. Tags differing only in case count as one and the first spelling met is kept: "Work"
// followed by "work" gives one chip, "Work".
std::vector<std::wstring> FilterPanel::gatherTags() {
    std::vector<std::wstring> tags, folded;
    auto addTag = [&](const std::wstring& tag) {
        if (tag.empty()) return;
        std::wstring key = Nimb::foldCase(tag);
        if (std::find(folded.begin(), folded.end(), key) != folded.end()) return;
        folded.push_back(key);
        tags.push_back(tag);
    };
    Setting* setting = Setting::instance;
    if (setting) {
        std::vector<std::wstring> paths;
        for (const auto& item : setting->listHistoryItems(false))
            if (state_.itemInTab(item) && !item.filePath.empty()) paths.push_back(item.filePath);
        for (const auto& list : setting->getPathTagsBatch(paths))
            for (const auto& tag : list) addTag(tag);
        if (state_.currentTab == TabAll || state_.currentTab == TabClipboard) {
            ClipboardStore& store = ClipboardStore::of(*setting);
            std::map<std::wstring, int> counts;
            // The counts serve only as a list of names. When the clipboard is encrypted or the
            // count query fails, the tags are read from the items of the snapshot instead; without
            // a snapshot none are added.
            if (!store.isClipboardEncrypted() && store.clipboardTagCounts(counts)) {
                for (const auto& [tag, count] : counts) addTag(tag);
            } else if (auto snapshot = store.clipboardSnapshot()) {
                for (const auto& item : *snapshot)
                    for (const auto& tag : item.tags) addTag(tag);
            }
        }
    }
    // Sorts by plain character order, so "Zoo" comes before "art". Only tags is sorted: from here
    // on its indexes no longer match those of folded.
    std::sort(tags.begin(), tags.end());
    // A filter whose tag no longer occurs in this tab is cleared, since there would be no chip
    // left to switch it off.
    if (!state_.tagFilter.empty()) {
        std::wstring key = Nimb::foldCase(state_.tagFilter);
        if (std::find(folded.begin(), folded.end(), key) == folded.end()) state_.tagFilter.clear();
    }
    return tags;
}

Nimb::Button* FilterPanel::pill(Nimb::Node* row, const std::wstring& text) {
    auto* button = row->add<Nimb::Button>();
    button->label->setFontSize(12);
    button->label->setText(text);
    button->setHeight(32);
    button->setPaddingLeft(10);
    button->setPaddingRight(10);
    styleFlatButton(button);
    button->setMarginRight(6);
    // The row wraps, so a pill that does not fit moves to the next line rather than being
    // squeezed.
    button->setFlexShrink(0);
    return button;
}

// Shows a day only while a picked range is active; under a preset the field falls back to its
// placeholder. confirmRange() reads the label back, so what is written here also serves as the
// field's value.
void FilterPanel::setFieldText(Nimb::Button* field, int64_t bound, bool end) {
    FilterColors c = filterColors();
    bool set = state_.datePreset == PresetRange && bound > 0;
    field->label->setText(set ? formatDay(bound) : tr(end ? L"setting.filterEndDate" : L"setting.filterStartDate"));
    field->setTextColor(rgba(set ? c.primary : c.muted));
    field->setHoverTextColor(rgba(set ? c.primary : c.muted));
}

Nimb::Button* FilterPanel::dateField(Nimb::Node* row, bool end) {
    FilterColors c = filterColors();
    auto* field = row->add<Nimb::Button>();
    field->setHeight(32);
    field->setFlexGrow(1);
    field->setFlexShrink(1);
    field->setCornerRadius(8);
    field->setBorderWidth(0);
    field->setBackground(rgba(c.field));
    field->setHoverBackground(rgba(c.field));
    field->label->setFontSize(12);
    field->setPaddingLeft(10);
    field->setPaddingRight(10);
    field->setJustifyContent(Nimb::Flex::JustifyCenter);
    field->setAlignItems(Nimb::Flex::AlignCenter);
    setFieldText(field, end ? state_.rangeEnd : state_.rangeStart, end);
    field->clickEvent.add([this, end](Nimb::Button*) { openCalendar(end ? 1 : 0); });
    return field;
}

// Any open panel is removed first, even when the checks below then stop the new one from being
// built.
void FilterPanel::rebuild() {
    close(true);
    if (!filterButton || !page || !page->window) return;
    setButtonActive(true);
    if (pageTip) pageTip->hide();
    FilterColors c = filterColors();

    Nimb::WinBase* window = page->window;
    // Node positions are in pixels relative to the window, while the setters take DIPs relative to
    // the page. At scale 1.5 a button 300 pixels from the page's left edge lies at 200.
    float s = window->scale > 0 ? window->scale : 1.0f;
    float W = page->width / s, H = page->height / s;
    float bx = (filterButton->left - page->left) / s, by = (filterButton->top - page->top) / s;
    float bw = filterButton->width / s, bh = filterButton->height / s;
    // The bubble's right edge lines up with the button's, 4 DIPs below it: a button at 700, 32
    // wide, gives left = 412.
    float left = bx + bw - kBubbleWidth, top = by + bh + 4;
    // Opens upwards when the bottom would pass the page's edge. With H = 600 and a button at 400,
    // 32 high, top is 436 and 436 + 370 > 598, so top becomes 400 - 4 - 370 = 26.
    flipped = top + kBubbleHeight > H - 2;
    if (flipped) top = by - 4 - kBubbleHeight;
    // The lower bound is applied last and so wins on a page too small for the bubble: its left or
    // top edge stays at 2 and the far side runs over.
    left = std::max(std::min(left, W - kBubbleWidth - 2), 2.0f);
    top = std::max(std::min(top, H - kBubbleHeight - 2), 2.0f);

    // Everything but the filter button is dimmed: four rectangles around the header row and the scrim over it.
    float rx = 0, ry = 0, rw = W, rh = 0;
    if (filterButtonHolder && filterButtonHolder->parent) {
        Nimb::Node* row = filterButtonHolder->parent;
        rx = (row->left - page->left) / s;
        ry = (row->top - page->top) / s;
        rw = row->width / s;
        rh = row->height / s;
    }
    dimLayer = page->add<Nimb::Node>();
    dimLayer->setPositionType(Nimb::Flex::Absolute);
    dimLayer->setPosition(Nimb::Flex::EdgeLeft, 0);
    dimLayer->setPosition(Nimb::Flex::EdgeTop, 0);
    dimLayer->setSize(W, H);
    // Above, below, left and right of the row. For a page of 800 by 600 with the row at (20, 10),
    // 760 by 40, they are 800x10, 800x550, 20x40 and 20x40. Without a row rh is 0, and the second
    // rectangle alone covers the whole page.
    const float rects[4][4] = {{0, 0, W, ry},
                               {0, ry + rh, W, H - ry - rh},
                               {0, ry, rx, rh},
                               {rx + rw, ry, W - rx - rw, rh}};
    for (const auto& r : rects) {
        // Written as a negated test so that a size that is not a number is skipped as well as one
        // that is zero or negative.
        if (!(r[2] > 0) || !(r[3] > 0)) continue;
        auto* dim = dimLayer->add<Nimb::Node>();
        dim->setPositionType(Nimb::Flex::Absolute);
        dim->setPosition(Nimb::Flex::EdgeLeft, r[0]);
        dim->setPosition(Nimb::Flex::EdgeTop, r[1]);
        dim->setSize(r[2], r[3]);
        dim->setBackground(rgba(c.dim));
    }
    if (headerScrim) headerScrim->show();

    bubble = page->add<Nimb::Node>();
    bubble->setPositionType(Nimb::Flex::Absolute);
    bubble->setPosition(Nimb::Flex::EdgeLeft, left);
    bubble->setPosition(Nimb::Flex::EdgeTop, top);
    bubble->setSize(kBubbleWidth, kBubbleHeight);
    bubbleCanvas = bubble->add<FilterBubble>();
    bubbleCanvas->setPositionType(Nimb::Flex::Absolute);
    bubbleCanvas->setSize(kBubbleWidth, kBubbleHeight);
    bubbleCanvas->caretBelow = flipped;
    // The caret aims at the middle of the button, measured from the final left edge, so it stays
    // right after the clamping above. With bx = 700, bw = 32, left = 412 and scale 1.5 it is (716
    // - 412) * 1.5 = 456 pixels.
    bubbleCanvas->caretX = (bx + bw / 2 - left) * s;
    bubbleCanvas->requestRedraw();

    auto* column = bubble->add<Nimb::Node>();
    column->setPositionType(Nimb::Flex::Absolute);
    column->setPosition(Nimb::Flex::EdgeLeft, 12);
    column->setPosition(Nimb::Flex::EdgeRight, 12);
    column->setPosition(Nimb::Flex::EdgeTop, 0);
    column->setPosition(Nimb::Flex::EdgeBottom, 0);
    column->setFlexDirection(Nimb::Flex::Column);
    // The side with the caret gets 6 DIPs more, which keeps the content off it. The button bar
    // uses the same bottom values and has to change with them.
    column->setPaddingTop(flipped ? 12 : 18);
    column->setPaddingBottom(flipped ? 18 : 12);
    buildContent(column);
    // Has to follow buildContent(), because it shows and hides the nodes made there.
    applyView();
    window->requestLayout();
}

void FilterPanel::buildContent(Nimb::Node* column) {
    FilterColors c = filterColors();
    buildPresetRow(column);
    auto* divider = column->add<Nimb::Node>();
    divider->setHeight(1);
    divider->setWidthPercent(100);
    divider->setBackground(rgba(c.divider));
    divider->setMarginBottom(10);

    // The date and tag sections both grow to fill the rest of the column, and only one is shown at
    // a time. The button bar is placed absolutely and takes no room from them.
    buildDateSection(column);
    buildButtonBar(column);
    buildTagSection(column, c);
}

// The pills of the preset ranges (today, 7 days, 30 days) and the one that opens the time picker.
void FilterPanel::buildPresetRow(Nimb::Node* column) {
    auto* presets = column->add<Nimb::Node>();
    presets->setFlexDirection(Nimb::Flex::Row);
    presets->setAlignItems(Nimb::Flex::AlignCenter);
    presets->setFlexWrap(Nimb::Flex::Wrap);
    presets->setWidthPercent(100);
    presets->setMarginBottom(10);
    const std::pair<const wchar_t*, int> presetKeys[] = {
        {L"setting.filterToday", PresetToday}, {L"setting.filter7d", PresetWeek}, {L"setting.filter30d", PresetMonth}};
    for (const auto& [key, preset] : presetKeys) {
        auto* button = pill(presets, tr(key));
        // A structured binding cannot be captured by a lambda in C++17, hence the plain copy.
        int p = preset;
        button->clickEvent.add([this, p](Nimb::Button*) {
            state_.datePreset = p;
            // Each change of filter sets the limit back to 9, so the grid does not keep a limit
            // raised under the former filter.
            state_.visibleLimit = 9;
            later([this] {
                close(false);
                if (refreshGrid) refreshGrid();
            });
        });
        presetPills.push_back(button);
    }
    pickPill = pill(presets, tr(L"setting.filterPickTime"));
    pickPill->clickEvent.add([this](Nimb::Button*) {
        // Switches in place without a rebuild, so it need not be deferred. calendarOpen is left as
        // it is: leaving with the calendar open and coming back shows the calendar again.
        state_.filterView = state_.filterView == 0 ? 1 : 0;
        applyView();
    });
}

// The start and end fields of a picked range, and the calendar box under them.
void FilterPanel::buildDateSection(Nimb::Node* column) {
    dateSection = column->add<Nimb::Node>();
    dateSection->setFlexDirection(Nimb::Flex::Column);
    dateSection->setWidthPercent(100);
    dateSection->setFlexGrow(1);
    dateSection->setFlexShrink(1);
    dateRow = dateSection->add<Nimb::Node>();
    dateRow->setFlexDirection(Nimb::Flex::Row);
    dateRow->setWidthPercent(100);
    dateRow->setMarginBottom(8);
    startField = dateField(dateRow, false);
    startField->setMarginRight(8);
    endField = dateField(dateRow, true);
    calendarBox = dateSection->add<Nimb::Node>();
    calendarBox->setFlexDirection(Nimb::Flex::Column);
    calendarBox->setWidthPercent(100);
    calendarBox->setFlexGrow(1);
    calendarBox->setFlexShrink(1);
    calendarBox->setMarginTop(2);
    // openCalendar() shows the box and hides the row of fields in its place; pickDay() swaps them
    // back.
    calendarBox->hide();
}

// Cancel (back to the presets from the picker, else close) and confirm, at the panel's bottom right.
void FilterPanel::buildButtonBar(Nimb::Node* column) {
    buttonBar = column->add<Nimb::Node>();
    buttonBar->setPositionType(Nimb::Flex::Absolute);
    buttonBar->setPosition(Nimb::Flex::EdgeRight, 0);
    buttonBar->setPosition(Nimb::Flex::EdgeBottom, flipped ? 18 : 12);
    buttonBar->setFlexDirection(Nimb::Flex::Row);
    buttonBar->setAlignItems(Nimb::Flex::AlignCenter);
    cancelButton = SettingUi::outlineBtn(
        buttonBar, tr(L"setting.cancel"),
        [this] {
            later([this] {
                // The view is read when the deferred step runs, not at the click.
                if (state_.filterView == 1) {
                    state_.filterView = 0;
                    calendarOpen = false;
                    applyView();
                } else {
                    close(false);
                }
            });
        },
        72);
    cancelButton->setMarginRight(8);
    // The result is not needed here: if the fields do not form a valid range, the panel simply
    // stays open with nothing changed.
    confirmButton = SettingUi::primaryButton(buttonBar, tr(L"setting.confirm"), [this] { confirmRange(); }, 72);
}

// The tag search box and a chip per tag; a chip filters by its tag, a second click clears the filter.
void FilterPanel::buildTagSection(Nimb::Node* column, const FilterColors& c) {
    tagSection = column->add<Nimb::Node>();
    tagSection->setFlexDirection(Nimb::Flex::Column);
    tagSection->setWidthPercent(100);
    tagSection->setFlexGrow(1);
    tagSection->setFlexShrink(1);
    searchBox = tagSection->add<Nimb::TextBox>();
    searchBox->setHeight(30);
    searchBox->setWidthPercent(100);
    searchBox->setCornerRadius(8);
    searchBox->setBorderWidth(0);
    searchBox->setBackground(rgba(c.field));
    searchBox->setTextColor(rgba(c.primary));
    searchBox->setFontSize(12);
    searchBox->setPaddingLeft(8);
    searchBox->setPaddingRight(8);
    searchBox->setSingleLine();
    searchBox->setVerticalCenter(true);
    searchBox->setPlaceholder(tr(L"setting.filterSearchHint"));
    searchBox->setPlaceholderColor(rgba(c.placeholder));
    searchBox->setMarginBottom(10);
    // Filled before the handler is attached, so restoring the text in a rebuilt panel does not
    // refresh the grid.
    searchBox->setText(state_.searchText);
    searchBox->textChangedEvent.add([this](Nimb::TextBox*, const std::wstring& text) {
        // A notification that brings no new text must not reset the limit or refresh the grid.
        if (text == state_.searchText) return;
        state_.searchText = text;
        state_.visibleLimit = 9;
        if (refreshGrid) refreshGrid();
    });

    std::vector<std::wstring> tags = gatherTags();
    if (tags.empty()) {
        auto* none = SettingUi::addLabel(tagSection, tr(L"setting.filterNoTags"), 12, c.muted);
        none->setMarginLeft(8);
        return;
    }
    auto* scroller = tagSection->add<Nimb::ScrollerBox>();
    scroller->setWidthPercent(100);
    scroller->setFlexGrow(1);
    scroller->setFlexShrink(1);
    auto* wrap = scroller->content->add<Nimb::Node>();
    wrap->setFlexDirection(Nimb::Flex::Row);
    wrap->setFlexWrap(Nimb::Flex::Wrap);
    wrap->setAlignItems(Nimb::Flex::AlignStart);
    wrap->setWidthPercent(100);
    for (const auto& tag : tags) {
        auto* chip = wrap->add<Nimb::Button>();
        chip->label->setFontSize(11);
        chip->label->setText(tag);
        chip->setHeight(22);
        chip->setPaddingLeft(6);
        chip->setPaddingRight(6);
        chip->setCornerRadius(8);
        chip->setBorderWidth(0);
        chip->setBackground(rgba(c.field));
        chip->setHoverBackground(rgba(c.hover));
        chip->setJustifyContent(Nimb::Flex::JustifyCenter);
        chip->setAlignItems(Nimb::Flex::AlignCenter);
        chip->setMarginRight(6);
        chip->setMarginBottom(6);
        chip->setFlexShrink(0);
        chip->clickEvent.add([this, tag](Nimb::Button*) {
            // With "Work" active, clicking "Work" empties the filter and clicking "Home" replaces
            // it. Only one tag filters at a time.
            state_.tagFilter = state_.tagFilter == tag ? std::wstring() : tag;
            state_.visibleLimit = 9;
            recolorChips();
            if (refreshGrid) refreshGrid();
        });
        // The tag is stored beside its button so that recolorChips() can mark the active one
        // without rebuilding the panel.
        chips.emplace_back(chip, tag);
    }
    recolorChips();
}

void FilterPanel::recolorChips() {
    FilterColors c = filterColors();
    for (auto& [chip, tag] : chips) {
        bool on = tag == state_.tagFilter;
        chip->setTextColor(rgba(on ? c.accent : c.secondary));
        chip->setHoverTextColor(rgba(on ? c.accent : c.primary));
    }
}

void FilterPanel::applyView() {
    // tagSection belongs to the last section built, so once it is set the other nodes used here
    // exist too. After close() it is null and the call does nothing.
    if (!tagSection) return;
    bool dates = state_.filterView == 1;
    dates ? tagSection->hide() : tagSection->show();
    dates ? dateSection->show() : dateSection->hide();
    // The bar lies over the bottom of the date section, where the calendar's last rows would be,
    // so it is hidden while the calendar is open.
    dates && !calendarOpen ? buttonBar->show() : buttonBar->hide();
    if (!calendarOpen && calendarBox) calendarBox->hide();
    if (!calendarOpen && dateRow) dateRow->show();
    pickPill->setBackground(dates ? rgba(isDarkTheme ? 0x4A4A4AFF : 0xE5E5E5FF) : Nimb::Color{});
    if (page && page->window) page->window->requestLayout();
}

// Takes the range from the texts of the two fields and writes to the state only after all checks
// have passed, so a false return leaves the current filter as it was.
bool FilterPanel::confirmRange() {
    if (!startField || !endField) return false;
    int y1 = 0, m1 = 0, d1 = 0, y2 = 0, m2 = 0, d2 = 0;
    if (!readDayText(startField->text(), y1, m1, d1) || !readDayText(endField->text(), y2, m2, d2)) return false;
    int64_t start = 0, end = 0, ignored = 0;
    // The range runs from the start of the first day to the end of the second; the other two
    // bounds are discarded. The same day in both fields is therefore a valid range, while 10 May
    // to 8 May fails the order check below.
    if (!localDayBounds(y1, m1, d1, start, ignored) || !localDayBounds(y2, m2, d2, ignored, end)) return false;
    if (!(start > 0 && end >= 0 && start < end)) return false;
    state_.datePreset = PresetRange;
    state_.rangeStart = start;
    state_.rangeEnd = end;
    state_.visibleLimit = 9;
    later([this] {
        close(false);
        if (refreshGrid) refreshGrid();
    });
    return true;
}

void FilterPanel::openCalendar(int target) {
    // close() clears the box together with the fields, the row and the bar, so this one test
    // covers them all.
    if (!calendarBox) return;
    Nimb::Button* field = target == 0 ? startField : endField;
    // Made at the first use and then kept until close(); a second calendar would add another set
    // of cells to the same box.
    if (!calendar)
        calendar = std::make_unique<FilterCalendar>(calendarBox, [this](const std::wstring& day) { pickDay(day); });
    calendar->open(target, field->text());
    calendarBox->show();
    calendarOpen = true;
    dateRow->hide();
    buttonBar->hide();
    if (page && page->window) page->window->requestLayout();
}

// Puts the day into the field the calendar was opened for and returns to the two fields. The state
// is not touched: the range applies only once confirmRange() accepts both texts.
void FilterPanel::pickDay(const std::wstring& day) {
    if (!calendar) return;
    FilterColors c = filterColors();
    Nimb::Button* field = calendar->target == 0 ? startField : endField;
    field->label->setText(day);
    for (auto* f : {startField, endField}) {
        f->setTextColor(rgba(c.primary));
        f->setHoverTextColor(rgba(c.primary));
    }
    calendarOpen = false;
    calendarBox->hide();
    dateRow->show();
    buttonBar->show();
    if (page && page->window) page->window->requestLayout();
}

void FilterPanel::handleOutsidePress(POINT p) {
    if (!bubble) return;
    // A press on the filter button is left to the button's own handling and is neither marked as
    // consumed nor used to close the panel.
    if (pointIn(bubble, p) || pointIn(filterButton, p)) return;
    state_.pressConsumed = true;
    close(false);
}

// Closes the whole panel from either view, even with the calendar open. False means there was
// nothing to close, so the caller can use the key for something else.
bool FilterPanel::handleEscape() {
    if (!bubble) return false;
    close(false);
    return true;
}

}  // namespace HistoryUi
