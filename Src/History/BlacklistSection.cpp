/*
 * Shows and edits the window blacklist inside the history window. build creates the hidden section
 * once; open and close then swap it with the history controls and restyle the button. Rules live
 * in Setting: adding or removing one reads the list, changes the local vector, writes it back and
 * rebuilds the rows from the stored state. Typing in the input filters Start menu shortcut names
 * into a suggestion box, and suppressSuggestions keeps text set by the code from triggering that.
 */
#include "History/BlacklistSection.h"

#include <shlobj.h>

#include <algorithm>
#include <filesystem>

#include "Core/Setting.h"
#include "Nimb/Files.h"
#include "Nimb/Host.h"
#include "Nimb/Label.h"
#include "Nimb/Lang.h"
#include "Nimb/ScrollerBox.h"
#include "Nimb/SettingUi.h"
#include "Nimb/TextBox.h"
#include "Nimb/Theme.h"
#include "Nimb/Util.h"

using SettingUi::rgba;

namespace HistoryUi {

namespace {

// Rules that differ only in case count as the same, both when adding and when removing.
bool sameRule(const std::wstring& a, const std::wstring& b) { return Nimb::foldCase(a) == Nimb::foldCase(b); }

// The right and bottom edges are outside: a node at left 10 with width 20 contains x from 10 to
// 29. A null node contains nothing.
bool pointIn(const Nimb::Node* node, POINT p) {
    return node && p.x >= node->left && p.x < node->left + node->width && p.y >= node->top &&
           p.y < node->top + node->height;
}

uint32_t primaryText() { return isDarkTheme ? 0xFAFAFAFF : 0x09090BFF; }

}  // namespace

// Appends to names and records folded names in seen. Passing the same set for several folders
// keeps a shortcut found in both from being listed twice; the first spelling found wins.
void collectStartMenuShortcuts(const GUID& folder, std::vector<std::wstring>& names, std::set<std::wstring>& seen) {
    std::wstring root = knownFolderPath(folder);
    if (root.empty()) return;
    namespace fs = std::filesystem;
    std::error_code error;
    // With an error code the iterator reports failure instead of throwing, so an unreadable root
    // simply adds nothing.
    fs::recursive_directory_iterator it(fs::path(root), fs::directory_options::none, error), end;
    for (; !error && it != end; it.increment(error)) {
        // A separate code for the type check means that one unreadable entry is skipped, while an
        // error in the walk itself ends the loop and keeps the names found so far.
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        const fs::path& path = it->path();
        if (Nimb::foldCase(path.extension().wstring()) != L".lnk") continue;
        std::wstring name = Nimb::trim(path.stem().wstring(), Nimb::kSpaceTab);
        if (name.empty()) continue;
        if (!seen.insert(Nimb::foldCase(name)).second) continue;
        names.push_back(name);
    }
}

// Shortcuts come from the current user's Programs folder and from the one shared by all users.
BlacklistSection::BlacklistSection() : shortcutFolders{FOLDERID_Programs, FOLDERID_CommonPrograms} {}

void BlacklistSection::build(Nimb::Node* parent) {
    bool dark = isDarkTheme;
    blacklistSection = parent->add<Nimb::Node>();
    blacklistSection->setFlexDirection(Nimb::Flex::Column);
    blacklistSection->setWidthPercent(100);
    blacklistSection->setFlexGrow(1);
    blacklistSection->setFlexShrink(1);
    blacklistSection->hide();

    auto* row = blacklistSection->add<Nimb::Node>();
    row->setFlexDirection(Nimb::Flex::Row);
    row->setAlignItems(Nimb::Flex::AlignCenter);
    row->setWidthPercent(100);
    input = row->add<Nimb::TextBox>();
    input->setHeight(32);
    input->setFlexGrow(1);
    input->setCornerRadius(10);
    input->setBorder(1, rgba(dark ? 0x222222FF : 0xE7E4E4FF));
    input->setBackground(rgba(dark ? 0x171717FF : 0xFFFFFFFF));
    input->setTextColor(rgba(primaryText()));
    input->setPadding(8, 4, 8, 4);
    input->setFontSize(13);
    input->setSingleLine();
    input->setVerticalCenter(true);
    input->setPlaceholder(tr(L"setting.blacklistPlaceholder"));
    input->setPlaceholderColor(rgba(dark ? 0x737373FF : 0x71717AFF));
    // Text put in by setInputText arrives with the flag set and is ignored here, so only other
    // changes open suggestions.
    input->textChangedEvent.add([this](Nimb::TextBox*, const std::wstring& text) {
        if (!suppressSuggestions) refreshBlacklistSuggestions(text);
    });
    addButton = SettingUi::primaryButton(row, tr(L"setting.add"), [this] { addTypedRule(); }, 70);
    addButton->setBorderWidth(0);
    addButton->setMarginLeft(8);
    // The dark theme's fixed fill carries light text; the light theme gets the strong fill with light text.
    addButton->setBackground(rgba(dark ? 0x262626FF : 0x18181BFF));
    addButton->setHoverBackground(rgba(dark ? 0xFAFAFAFF : 0x3F3F46FF));
    addButton->setTextColor(rgba(0xFAFAFAFF));
    addButton->setHoverTextColor(rgba(dark ? 0x171717FF : 0xFAFAFAFF));

    ruleScroller = blacklistSection->add<Nimb::ScrollerBox>();
    ruleScroller->setWidthPercent(100);
    ruleScroller->setFlexGrow(1);
    ruleScroller->setFlexShrink(1);
    ruleScroller->setMarginTop(16);
    auto* content = ruleScroller->content->add<Nimb::Node>();
    content->setFlexDirection(Nimb::Flex::Column);
    content->setWidthPercent(100);
    ruleList = content->add<Nimb::Node>();
    ruleList->setFlexDirection(Nimb::Flex::Column);
    ruleList->setWidthPercent(100);

    emptyText = blacklistSection->add<Nimb::Label>();
    emptyText->setText(tr(L"setting.blacklistEmpty"));
    emptyText->setFontSize(13);
    emptyText->setTextColor(rgba(dark ? 0xA3A3A3FF : 0x71717AFF));
    // Pinned to the four edges, the text is centred over the whole section and takes no room in
    // the column.
    emptyText->setPositionType(Nimb::Flex::Absolute);
    for (int edge : {Nimb::Flex::EdgeLeft, Nimb::Flex::EdgeTop, Nimb::Flex::EdgeRight, Nimb::Flex::EdgeBottom})
        emptyText->setPosition(edge, 0);
    emptyText->setJustifyContent(Nimb::Flex::JustifyCenter);
    emptyText->setAlignItems(Nimb::Flex::AlignCenter);
    emptyText->hide();

    // An absolute position lets the list appear over the rules without pushing them down. Its top
    // of 36 is the input's height of 32 plus a gap of 4.
    suggestionBox = blacklistSection->add<Nimb::Node>();
    suggestionBox->setPositionType(Nimb::Flex::Absolute);
    suggestionBox->setPosition(Nimb::Flex::EdgeLeft, 0);
    suggestionBox->setPosition(Nimb::Flex::EdgeRight, 0);
    suggestionBox->setPosition(Nimb::Flex::EdgeTop, 36);
    suggestionBox->setFlexDirection(Nimb::Flex::Column);
    suggestionBox->setPaddingAll(4);
    suggestionBox->setCornerRadius(10);
    suggestionBox->setBackground(rgba(dark ? 0x262626FF : 0xFFFFFFFF));
    if (!dark) suggestionBox->setBorder(1, rgba(0xE7E4E4FF));
    suggestionBox->hide();
}

// The flag covers just the setText call, so a change reported during that call does not reopen the
// suggestions.
void BlacklistSection::setInputText(const std::wstring& text) {
    suppressSuggestions = true;
    input->setText(text);
    suppressSuggestions = false;
}

void BlacklistSection::hideSuggestions() {
    if (suggestionBox) suggestionBox->hide();
}

void BlacklistSection::setButtonActive(bool pressed) {
    if (!blacklistButton) return;
    bool dark = isDarkTheme;
    if (pressed) {
        blacklistButton->setBorderWidth(0);
        blacklistButton->setBackground(rgba(0xE5E5E5FF));
        // Hover uses the same fill as the normal state, so the active button does not change under
        // the pointer.
        blacklistButton->setHoverBackground(rgba(0xE5E5E5FF));
        uint32_t text = dark ? 0x171717FF : 0x09090BFF;
        blacklistButton->setTextColor(rgba(text));
        blacklistButton->setHoverTextColor(rgba(text));
    } else {
        blacklistButton->setBorder(1, rgba(dark ? 0x222222FF : 0xE7E4E4FF));
        blacklistButton->setBackground(rgba(dark ? 0x171717FF : 0xFFFFFFFF));
        blacklistButton->setHoverBackground(rgba(dark ? 0x0F0F0FFF : 0xF5F4F4FF));
        blacklistButton->setTextColor(rgba(primaryText()));
        blacklistButton->setHoverTextColor(rgba(primaryText()));
    }
}

void BlacklistSection::open() {
    // build creates the input and the lists together with the section, so this check covers them
    // too.
    if (!blacklistSection) return;
    if (closeFilterPanel) closeFilterPanel();
    blacklistOpen = true;
    // The grid and its empty label are hidden here as well, but close does not show them again
    // itself; it calls refreshGrid after restoring the other controls.
    for (Nimb::Node* node : {emptyLabel, gridScroller, headerRow, clearButton, openFolderButton,
                             filterButtonHolder, countLabel})
        if (node) node->hide();
    blacklistSection->show();
    if (blacklistButton) blacklistButton->show();
    setButtonActive(true);
    // Rules are read again on each opening, so changes made to the setting while the section was
    // closed show up.
    refreshWindowBlacklist();
    setInputText(L"");
    hideSuggestions();
    if (blacklistSection->window) blacklistSection->window->requestLayout();
}

void BlacklistSection::close() {
    // Without this check, closing a section that isn't open would show history controls and
    // refresh the grid for nothing.
    if (!blacklistOpen) return;
    blacklistOpen = false;
    blacklistSection->hide();
    hideSuggestions();
    // Without a currentTab callback the tab counts as 0, for which the folder button is shown
    // again.
    int tab = currentTab ? currentTab() : 0;
    for (Nimb::Node* node : {headerRow, filterButtonHolder, clearButton, countLabel})
        if (node) node->show();
    // Tabs 4 and 5 go without the folder button, so it stays hidden when returning to them.
    if (openFolderButton && tab != 4 && tab != 5) openFolderButton->show();
    if (blacklistButton && tab == 5) blacklistButton->show();
    setButtonActive(false);
    if (refreshGrid) refreshGrid();
    if (blacklistSection->window) blacklistSection->window->requestLayout();
}

void BlacklistSection::toggle() { blacklistOpen ? close() : open(); }

// Rebuilds the rows from the setting, which destroys the existing remove buttons. It must
// therefore not run inside the click handler of one of them. A missing Setting looks like an empty
// list.
void BlacklistSection::refreshWindowBlacklist() {
    if (!ruleList) return;
    ruleList->clearChildren();
    Setting* setting = Setting::instance;
    std::vector<std::wstring> rules = setting ? setting->getWindowBlacklist() : std::vector<std::wstring>{};
    if (rules.empty()) {
        ruleScroller->hide();
        emptyText->show();
    } else {
        emptyText->hide();
        ruleScroller->show();
    }
    bool dark = isDarkTheme;
    // Rules are laid out two to a row: five rules give the pairs 0 and 1, 2 and 3, then 4 alone in
    // the left half. The last row gets no bottom margin.
    for (size_t i = 0; i < rules.size(); i += 2) {
        auto* row = ruleList->add<Nimb::Node>();
        row->setFlexDirection(Nimb::Flex::Row);
        row->setWidthPercent(100);
        if (i + 2 < rules.size()) row->setMarginBottom(12);
        for (size_t j = i; j < std::min(i + 2, rules.size()); ++j) {
            auto* cell = row->add<Nimb::Node>();
            cell->setFlexDirection(Nimb::Flex::Column);
            cell->setWidthPercent(50);
            // The inner paddings of 6 on either side add up to a gap of 12, matching the margin
            // between rows.
            if (j == i) cell->setPaddingRight(6);
            else cell->setPaddingLeft(6);
            SettingUi::RowRef ref = SettingUi::settingRow(cell, rules[j], L"", 32, L"");
            ref.row->setMarginBottom(0);
            // The handler keeps its own copy of the text, because the rules vector is gone by the
            // time the button is clicked.
            std::wstring rule = rules[j];
            auto* remove = SettingUi::ghostButton(ref.control, std::wstring(1, wchar_t(0xE65B)),
                                                  [this, rule] { removeRule(rule); }, 32);
            remove->label->setFontFamily(L"font_family");
            remove->label->setFontSize(16);
            remove->setPaddingAll(0);
            remove->setSize(32, 32);
            remove->setTextColor(rgba(dark ? 0xA3A3A3FF : 0x71717AFF));
            remove->setHoverTextColor(rgba(primaryText()));
        }
    }
    if (ruleList->window) ruleList->window->requestLayout();
}

void BlacklistSection::removeRule(const std::wstring& rule) {
    Setting* setting = Setting::instance;
    if (!setting) return;
    std::vector<std::wstring> rules = setting->getWindowBlacklist();
    // Removal goes by text rather than position, so it works even if the list has changed since
    // the rows were built, and entries differing only in case go together.
    rules.erase(std::remove_if(rules.begin(), rules.end(), [&](const std::wstring& r) { return sameRule(r, rule); }),
                rules.end());
    setting->setWindowBlacklist(rules);
    // The button that called this is among the rows: rebuild them after its click handler has returned.
    std::weak_ptr<bool> alive = ruleList ? ruleList->aliveToken() : std::weak_ptr<bool>();
    auto rebuild = [this, alive] {
        if (!alive.expired()) refreshWindowBlacklist();
    };
    if (!Nimb::postToUi(rebuild)) rebuild();
}

void BlacklistSection::addTypedRule() {
    // Surrounding spaces and tabs are dropped before the comparison and the storing, and text made
    // of nothing else is ignored.
    std::wstring rule = Nimb::trim(input->text(), Nimb::kSpaceTab);
    if (rule.empty()) return;
    Setting* setting = Setting::instance;
    if (!setting) return;
    std::vector<std::wstring> rules = setting->getWindowBlacklist();
    bool present = std::any_of(rules.begin(), rules.end(), [&](const std::wstring& r) { return sameRule(r, rule); });
    // The input is cleared for a duplicate too; the stored list then stays as it is and the rows
    // need no rebuilding.
    setInputText(L"");
    hideSuggestions();
    if (present) return;
    rules.push_back(rule);
    setting->setWindowBlacklist(rules);
    refreshWindowBlacklist();
    input->focus();
}

// Starts from an empty, hidden box on each change, so text that is blank or matches nothing leaves
// no old suggestions behind.
void BlacklistSection::refreshBlacklistSuggestions(const std::wstring& typed) {
    if (suppressSuggestions || !suggestionBox) return;
    suggestionBox->clearChildren();
    hideSuggestions();
    std::wstring text = Nimb::foldCase(Nimb::trim(typed, Nimb::kSpaceTab));
    if (text.empty()) return;
    // The folders are walked on the first non-blank text, not when the section is built, and later
    // changes reuse the sorted list.
    if (!shortcutsGathered) {
        shortcutsGathered = true;
        std::set<std::wstring> seen;
        for (const GUID& folder : shortcutFolders) collectStartMenuShortcuts(folder, suggestionList, seen);
        std::sort(suggestionList.begin(), suggestionList.end(), [](const std::wstring& a, const std::wstring& b) {
            return Nimb::foldCase(a) < Nimb::foldCase(b);
        });
    }
    bool dark = isDarkTheme;
    int shown = 0;
    for (const auto& name : suggestionList) {
        if (shown >= 8) break;
        // Matches anywhere in the name regardless of case, so "pad" finds "Notepad". The loop
        // stops after eight hits, which are the first eight in alphabetical order.
        if (Nimb::foldCase(name).find(text) == std::wstring::npos) continue;
        auto* button = SettingUi::ghostButton(suggestionBox, name, nullptr);
        button->setWidthPercent(100);
        button->setHeight(32);
        button->setJustifyContent(Nimb::Flex::JustifyStart);
        button->setAlignItems(Nimb::Flex::AlignCenter);
        button->setBorderWidth(0);
        button->setCornerRadius(10);
        button->setPadding(8, 0, 8, 0);
        button->setMarginBottom(2);
        button->setBackground(rgba(dark ? 0x262626FF : 0xFFFFFFFF));
        button->setHoverBackground(rgba(dark ? 0x424242FF : 0xF5F4F4FF));
        button->setTextColor(rgba(primaryText()));
        button->setHoverTextColor(rgba(primaryText()));
        // Setting the text with suggestions suppressed matters here: a refresh would clear the box
        // and destroy the button whose click is being handled. Hiding the box leaves its buttons
        // in place until the next refresh.
        button->clickEvent.add([this, name](Nimb::Button*) {
            setInputText(name);
            hideSuggestions();
            input->focus();
        });
        ++shown;
        // Shown from the first match on, so a box without entries does not appear.
        suggestionBox->show();
    }
    if (suggestionBox->window) suggestionBox->window->requestLayout();
}

// Presses within the section or on its button keep it open, and there the suggestions stay only if
// the press hits them or the input. A press elsewhere sets blacklistPressConsumed and closes the
// section.
void BlacklistSection::handleOutsidePress(POINT p) {
    if (!blacklistOpen) return;
    if (pointIn(blacklistSection, p) || pointIn(blacklistButton, p)) {
        bool onList = suggestionBox && suggestionBox->hitTest(p);
        if (!onList && !pointIn(input, p)) hideSuggestions();
        return;
    }
    blacklistPressConsumed = true;
    close();
}

// Returns true only when there was an open section to close, so the caller can tell whether Escape
// was used up here.
bool BlacklistSection::handleEscape() {
    if (!blacklistOpen) return false;
    close();
    return true;
}

}  // namespace HistoryUi
