/*
 * Decides which history items pass the current tab, date preset, tag and search text.
 * matchesFilter applies these in that order to one item and stops at the first that fails, using
 * itemInTab and itemTags on the way. fillClipboardFilter puts the same date, tag and search
 * settings into a ClipboardFilter, and includesClipboardItems tells whether clipboard items can
 * appear at all. The two paths repeat some rules, so a change to a preset or to the search has to
 * be made in both.
 */
#include "History/HistoryFilterState.h"

#include "History/HistoryClassify.h"
#include "History/HistoryDates.h"
#include "History/HistoryFormat.h"
#include "History/HistorySearch.h"
#include "Core/Svg.h"
#include "Nimb/Lang.h"
#include "Nimb/Util.h"

namespace HistoryUi {

namespace {

bool equalsIgnoringCase(const std::wstring& a, const std::wstring& b) {
    // The lengths are compared first, so texts of different length are unequal without being
    // folded.
    return a.size() == b.size() && Nimb::foldCase(a) == Nimb::foldCase(b);
}

std::wstring fileNameOf(const std::wstring& path) {
    // Both separators count: "C:\a/b.png" gives "b.png". A path that ends in a separator gives an
    // empty name.
    size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

// The kind tags an item of a clipboard type can carry (see historyKindTag).
std::vector<std::wstring> kindTagsOfType(const std::wstring& type) {
    // These lists have to keep up with historyKindTag: a tag missing here would not bring its type
    // into searchTypes when the user searches for it. Types other than text and image get the
    // file-list tags.
    if (type == L"text")
        return {L"SVG", tr(L"setting.tagLink"), tr(L"setting.tagColor"), tr(L"setting.tagText")};
    if (type == L"image") return {tr(L"setting.tagImage"), tr(L"setting.tagAnimated")};
    return {tr(L"setting.tagFolder"), tr(L"setting.tagImage"), tr(L"setting.tagAnimated"),
            tr(L"setting.tagVideo"), tr(L"setting.tagMusic"), tr(L"setting.tagFile")};
}

}  // namespace

std::vector<std::wstring> HistoryFilterState::clipboardTagsOf(const std::wstring& id) const {
    auto found = clipboardTagIndex.find(id);
    return found == clipboardTagIndex.end() ? std::vector<std::wstring>{} : found->second;
}

std::vector<std::wstring> HistoryFilterState::itemTags(const Setting::HistoryItem& item) const {
    // Clipboard tags are looked up by item id, those of other items by file path. An item without
    // a path has no tags.
    if (item.source == L"clipboard") return clipboardTagsOf(item.id);
    Setting* setting = Setting::instance;
    return setting && !item.filePath.empty() ? setting->getPathTags(item.filePath) : std::vector<std::wstring>{};
}

bool HistoryFilterState::itemInTab(const Setting::HistoryItem& item) const {
    const std::wstring& s = item.source;
    // An untracked recording belongs to Other, not to the recordings tab. Shots takes whatever
    // source is left once pins, clipboard items, recordings and untracked files are ruled out.
    switch (currentTab) {
        case TabAll: return s != L"pin";
        case TabShots: return s != L"pin" && s != L"clipboard" && s != L"record" && !isOtherFileItem(item);
        case TabRecord: return s == L"record" && !isOtherFileItem(item);
        case TabOther: return s != L"pin" && s != L"clipboard" && isOtherFileItem(item);
        case TabPin: return s == L"pin";
        case TabClipboard: return s == L"clipboard";
        default: return false;
    }
}

bool HistoryFilterState::matchesFilter(const Setting::HistoryItem& item) const {
    if (!itemInTab(item)) return false;
    bool clipboard = item.source == L"clipboard";
    // itemInTab lets clipboard items and untracked files into All, but they stay there only while
    // a tag is chosen. includesClipboardItems follows the same rule.
    if (currentTab == TabAll && tagFilter.empty() && (clipboard || isOtherFileItem(item))) return false;

    int64_t now = nowMs();
    // Week and month reach back a fixed span from now, while Today starts at local midnight. Range
    // bounds are inclusive, and a bound of 0 leaves that side open.
    switch (datePreset) {
        case PresetWeek:
            if (item.createdAt < now - kWeekMs) return false;
            break;
        case PresetMonth:
            if (item.createdAt < now - kMonthMs) return false;
            break;
        case PresetToday:
            if (item.createdAt < localMidnightOf(now)) return false;
            break;
        case PresetRange:
            if (rangeStart > 0 && item.createdAt < rangeStart) return false;
            if (rangeEnd > 0 && item.createdAt > rangeEnd) return false;
            break;
        default: break;
    }

    std::vector<std::wstring> tags = itemTags(item);
    if (!tagFilter.empty()) {
        bool tagged = false;
        for (const auto& tag : tags) tagged = tagged || equalsIgnoringCase(tag, tagFilter);
        if (!tagged) return false;
    }

    std::wstring key = searchKey(searchText);
    if (key.empty()) return true;
    // Both sides go through searchKey, so they are compared in the same form.
    auto matches = [&key](const std::wstring& candidate) { return containsInOrder(searchKey(candidate), key); };
    if (clipboard) {
        std::wstring text = itemDisplayText(item);
        // SVG markup is not searched, but such an item can still be found by its kind tag or its
        // own tags.
        if (!isSvgText(text) && matches(text)) return true;
        for (const auto& path : item.files)
            if (matches(fileNameOf(path))) return true;
        if (matches(historyKindTag(item))) return true;
    } else if (tags.empty()) {
        std::wstring label = isOtherFileItem(item)
                                 ? tr(item.source == L"record" ? L"setting.tagVideo" : L"setting.tagImage")
                                 : historyItemSourceLabel(item);
        if (matches(label)) return true;
    }
    for (const auto& tag : tags)
        if (matches(tag)) return true;
    return false;
}

bool HistoryFilterState::includesClipboardItems() const {
    return currentTab == TabClipboard || (currentTab == TabAll && !tagFilter.empty());
}

void HistoryFilterState::fillClipboardFilter() {
    // Starts from a fresh filter so that types and date bounds of an earlier call do not linger.
    clipboardFilter = ClipboardFilter{};
    clipboardFilter.tag = tagFilter;
    // Matched in order like matchesFilter; the types whose kind tag matches pass whatever their text.
    clipboardFilter.search = searchKey(searchText);
    clipboardFilter.searchInOrder = true;
    if (!clipboardFilter.search.empty()) {
        for (const wchar_t* type : {L"text", L"image", L"files"}) {
            for (const auto& tag : kindTagsOfType(type)) {
                // Works by whole type, more coarsely than matchesFilter: a search that matches the
                // Image tag adds both "image" and "files". One matching tag is enough, and the
                // break keeps a type from being added twice.
                if (containsInOrder(searchKey(tag), clipboardFilter.search)) {
                    clipboardFilter.searchTypes.push_back(type);
                    break;
                }
            }
        }
    }
    int64_t now = nowMs();
    switch (datePreset) {
        case PresetWeek: clipboardFilter.createdFrom = now - kWeekMs; break;
        case PresetMonth: clipboardFilter.createdFrom = now - kMonthMs; break;
        case PresetToday: clipboardFilter.createdFrom = localMidnightOf(now); break;
        case PresetRange:
            clipboardFilter.createdFrom = rangeStart;
            clipboardFilter.createdTo = rangeEnd;
            break;
        default: break;
    }
}

}  // namespace HistoryUi
