#pragma once
// The history page's filter: the current tab, the date preset or custom range, the tag and the search text, the
// test every candidate card passes, and the clipboard-store query made from the same state. The page
// (WinSettingHistory) derives from it, so these are the page's own fields. Lives as long as the page; not saved.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Core/Setting.h"

namespace HistoryUi {

enum HistoryTab { TabAll = 0, TabShots = 1, TabRecord = 2, TabOther = 3, TabPin = 4, TabClipboard = 5 };
enum DatePreset { PresetNone = 0, PresetWeek = 1, PresetMonth = 2, PresetRange = 3, PresetToday = 4 };

constexpr int64_t kWeekMs = 604800000;
constexpr int64_t kMonthMs = 2592000000;

struct HistoryFilterState {
    int currentTab = TabAll;
    int datePreset = PresetNone;
    int64_t rangeStart = 0;  // local midnight of the first day; 0 open
    int64_t rangeEnd = 0;    // 23:59:59.999 local of the last day; 0 open
    std::wstring tagFilter;
    std::wstring searchText;  // as typed
    int filterView = 0;       // the open panel's view: 0 search and tags, 1 dates
    bool pressConsumed = false;
    int visibleLimit = 9;
    ClipboardFilter clipboardFilter;
    // Clipboard item id -> its tags, filled when the grid collects clipboard items.
    std::unordered_map<std::wstring, std::vector<std::wstring>> clipboardTagIndex;

    std::vector<std::wstring> clipboardTagsOf(const std::wstring& id) const;
    // Clipboard items: their indexed tags; other items: the tags stored for their file path.
    std::vector<std::wstring> itemTags(const Setting::HistoryItem& item) const;
    bool itemInTab(const Setting::HistoryItem& item) const;
    bool matchesFilter(const Setting::HistoryItem& item) const;
    // The Clipboard tab, and the All tab while a tag is chosen.
    bool includesClipboardItems() const;
    // Sets clipboardFilter for the next page query of the store: the same date, tag and in-order search.
    void fillClipboardFilter();
};

}  // namespace HistoryUi
