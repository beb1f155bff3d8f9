// Stand-ins for the filter panel, the tag dialog and the blacklist view until they land; removed then.
#include "History/PendingKit.h"
#include "History/WinSettingHistory.h"

// Sorts an item into the current tab by its source and the "other" test; an unknown tab number
// matches nothing.
bool WinSettingHistory::itemInTab(const Setting::HistoryItem& item) const {
    const std::wstring& source = item.source;
    bool other = isOtherFileItem(item);
    switch (currentTab) {
        // Only pins are shut out here; matchesFilter narrows this tab further.
        case HistoryTab::All: return source != L"pin";
        // A picture whose id is its path and whose name is not a generated one falls under Other
        // instead.
        case HistoryTab::Shots: return source != L"pin" && source != L"clipboard" && source != L"record" && !other;
        case HistoryTab::Record: return source == L"record" && !other;
        case HistoryTab::Other: return source != L"pin" && source != L"clipboard" && other;
        case HistoryTab::Pin: return source == L"pin";
        case HistoryTab::Clipboard: return source == L"clipboard";
        default: return false;
    }
}
// On the All tab, clipboard and "other" items appear only while a tag is chosen; elsewhere the tab
// test decides.
bool WinSettingHistory::matchesFilter(const Setting::HistoryItem& item) const {
    if (!itemInTab(item)) return false;
    if (currentTab == HistoryTab::All && tagFilter.empty() && (item.source == L"clipboard" || isOtherFileItem(item)))
        return false;
    return true;
}
// Must agree with matchesFilter: it is true exactly where a clipboard item could pass, so the grid
// never gathers clips just to reject them.
bool WinSettingHistory::includesClipboardItems() const {
    return currentTab == HistoryTab::Clipboard || (currentTab == HistoryTab::All && !tagFilter.empty());
}
void WinSettingHistory::fillClipboardFilter() {
    // Starting from a fresh filter keeps values of the previous query from leaking into this one.
    clipboardFilter = ClipboardFilter{};
    clipboardFilter.tag = tagFilter;
    clipboardFilter.search = searchText;
}
// Callers always see a closed panel, and the panel and dialog functions below have no effect; a
// save callback given to showTagDialogFor is never called.
bool WinSettingHistory::filterPanelOpen() const { return false; }
void WinSettingHistory::closeFilterPanel(bool) {}
void WinSettingHistory::rebuildFilterPanel() {}
void WinSettingHistory::handleOutsidePress(POINT) {}
void WinSettingHistory::closeBlacklistPanel() {}
void WinSettingHistory::toggleBlacklistPanel() {}
void WinSettingHistory::showTagDialog(const Setting::HistoryItem&) {}
void WinSettingHistory::showTagDialogFor(const std::wstring&, std::vector<std::wstring>,
                                         std::function<void(const std::vector<std::wstring>&)>) {}
