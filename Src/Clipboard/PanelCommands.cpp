// The panel's commands: the search text, the keyboard selection and the list scroll, the name dialog of a custom
// category, the category manager, the filter popup with its tag list and tag deletion, the tag editor of one row,
// and hiding the tip and the hover preview.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "Clipboard/ClipTagWindow.h"
#include "Clipboard/ClipboardStore.h"
#include "Clipboard/WinClipboard.h"
#include "Pin/ShotPreviewWindow.h"
#include "Nimb/Lang.h"
#include "Nimb/Node.h"
#include "Nimb/TextBox.h"

namespace {

// Exact match, so tags that differ only in case are different tags.
bool hasTag(const std::vector<std::wstring>& tags, const std::wstring& tag) {
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

}  // namespace

// Clipboard rows keep their tags in the store under the item id, other rows in the Setting under
// the file path. The row itself is not changed; callers reload to see the new tags.
void WinClipboard::storeRowTags(const ClipRow& row, const std::vector<std::wstring>& tags) {
    Setting* setting = Setting::instance;
    if (!setting) return;
    if (row.fromClipboard) ClipboardStore::of(*setting).setClipboardItemTags(row.item.id, tags);
    else setting->setPathTags(row.item.filePath, tags);
}

void WinClipboard::applySearchText(const std::wstring& input) {
    // Cut before the comparison, so input that differs only after the 128th character does not
    // start another search.
    std::wstring text = input.substr(0, 128);
    if (text == list.searchText) return;
    list.searchText = text;
    if (searchBox) {
        // Marks the change of the box as made from here and not typed by the user.
        searchTextGuard = true;
        searchBox->setText(text);
        searchTextGuard = false;
    }
    // The order matters: the selection needs the new visible rows, and scrolling to it needs their
    // new positions.
    reloadClipboardItems();
    layoutRows();
    // Enter pastes the best match, the first row, which is scrolled into view (the selection is not painted).
    list.selectedRow = list.visibleRows.empty() ? -1 : 0;
    scrollSelectionIntoView();
    repaint();
}

void WinClipboard::moveSelection(int delta) {
    int count = int(list.visibleRows.size());
    if (count == 0) return;
    // Without a selection delta itself is the target. The ends hold instead of wrapping: with 5
    // rows, 3 selected and a delta of 10, the target is 4.
    int target = std::clamp(list.selectedRow < 0 ? delta : list.selectedRow + delta, 0, count - 1);
    if (target == list.selectedRow) return;
    list.selectedRow = target;
    scrollSelectionIntoView();
    repaint();
}

void WinClipboard::scrollSelectionIntoView() {
    float V = areas.listBottom - areas.listTop;
    if (list.selectedRow < 0 || list.selectedRow >= int(list.visibleRows.size()) || V <= 0) return;
    // Row positions are unscaled while scrollY and the list area are in scaled pixels. At scale 2
    // a row top of 50 lies at 100, so a scrollY of 180 goes back to 100.
    float top = list.rowTops[list.selectedRow] * scale, bottom = top + list.rowHeights[list.selectedRow] * scale;
    // A row brought in from below ends above the count badge.
    float shown = std::max(V - kCountBadgeRoom * scale, 0.0f);
    if (list.scrollY > top) list.scrollY = top;
    else if (bottom > list.scrollY + shown) list.scrollY = bottom - shown;
    list.scrollY = std::clamp(list.scrollY, 0.0f, std::max(0.0f, list.contentHeight() * scale - V));
}

void WinClipboard::scrollListBy(float d) {
    float V = areas.listBottom - areas.listTop;
    if (V <= 0) return;
    // The furthest offset is the scaled content height minus the view: content of 500 at scale 2
    // in a view of 400 scrolls to 600 at most. Content shorter than the view stays at 0.
    float next = std::clamp(list.scrollY + d, 0.0f, std::max(0.0f, list.contentHeight() * scale - V));
    if (next == list.scrollY) return;
    list.scrollY = next;
    repaint();
}

void WinClipboard::layoutNameDialog() {
    if (!nameDialog.open || !nameDialog.box || !hwnd) return;
    // The scale is also a divisor below, so an unset one counts as 1.
    float s = scale > 0 ? scale : 1;
    RECT client{};
    GetClientRect(hwnd, &client);
    // The dialog measures 320 by 142 unscaled units and is centered: a client width of 400 at
    // scale 1 gives a left edge of 40.
    float left = (float(client.right) - 320 * s) / 2, top = (float(client.bottom) - 142 * s) / 2;
    auto at = [&](float l, float t, float r, float b) {
        return D2D1::RectF(left + l * s, top + t * s, left + r * s, top + b * s);
    };
    nameDialog.rects = {at(0, 0, 320, 142), at(18, 16, 302, 36), at(18, 50, 302, 82), at(150, 96, 222, 126),
                       at(230, 96, 302, 126)};
    const Rect& input = nameDialog.rects[2];
    // The rectangles are in scaled pixels, but the box takes unscaled units, hence the division.
    nameDialog.box->setPosition(Nimb::Flex::EdgeLeft, input.left / s);
    nameDialog.box->setPosition(Nimb::Flex::EdgeTop, input.top / s);
    nameDialog.box->setSize((input.right - input.left) / s, (input.bottom - input.top) / s);
}

void WinClipboard::openNameDialog() {
    hidePreview();
    // Must be set before the layout, which does nothing for a closed dialog.
    nameDialog.open = 1;
    layoutNameDialog();
    if (searchBox) searchBox->setVisualVisible(false);
    if (nameDialog.box) {
        nameDialog.box->setPlaceholder(tr(L"clip.categoryPlaceholder"));
        // Tab 0 cannot be renamed, and -1, the value left by closeNameDialog, stands for a new
        // category; both start with an empty box.
        bool rename = nameDialog.renameTab > 0 && nameDialog.renameTab < int(tabs.items.size());
        nameDialog.box->setText(rename ? tabs.items[nameDialog.renameTab].label : L"");
        nameDialog.box->show();
    }
    activateForTyping();
    if (nameDialog.box) nameDialog.box->focus();
    repaint();
}

void WinClipboard::confirmNameDialog() {
    if (nameDialog.open != 1 || !nameDialog.box) return;
    std::wstring t = nameDialog.box->text();
    if (nameDialog.renameTab <= 0 || nameDialog.renameTab >= int(tabs.items.size()) || t.empty()) {
        addCategory(t);
        reloadAll();
        closeNameDialog();
        return;
    }
    // A copy, because the label is overwritten below while the old name is still needed to find it
    // in tabs.custom and in the rows.
    std::wstring old = tabs.items[nameDialog.renameTab].label;
    if (t == old) {
        closeNameDialog();
        return;
    }
    tabs.items[nameDialog.renameTab].label = t;
    for (auto& name : tabs.custom)
        if (name == old) name = t;
    // The category is tied to its rows only by the tag of the same name, so each loaded row
    // carrying the old name gets the new one.
    for (auto& row : list.rows) {
        if (!hasTag(row.tags, old)) continue;
        std::vector<std::wstring> tags = row.tags;
        std::replace(tags.begin(), tags.end(), old, t);
        storeRowTags(row, tags);
    }
    saveCategories();
    reloadAll();
    // Comes last because it resets renameTab, which the code above relies on.
    closeNameDialog();
}

void WinClipboard::closeNameDialog() {
    nameDialog.open = 0;
    nameDialog.renameTab = -1;
    hover.nameDialogButton = 0;
    if (nameDialog.box) nameDialog.box->hide();
    // While the category manager is open the search box stays hidden; toggleCategoryManager shows
    // it again.
    if (searchBox && !manager.open) searchBox->setVisualVisible(true);
    refocusPrevious();
    repaint();
}

// v is a position among the visible rows; list.visibleRows[v] gives the index into list.rows.
void WinClipboard::OpenTagEditor(int v) {
    if (v < 0 || v >= int(list.visibleRows.size())) return;
    hideTip();
    hidePreview();
    if (tagEditor && isTagEditorOpen()) tagEditor->close(false, false);
    // The editor takes the focus from the panel; for kFocusSettleMs that loss must not count as
    // the user leaving.
    dismiss.ignoreFocusLossUntil = GetTickCount64() + kFocusSettleMs;
    if (searchBox) {
        searchBox->blur();
        searchBox->setVisualVisible(false);
    }
    // Suggestions: the tags used by the loaded rows that are not tab labels, each once, with its row count.
    std::set<std::wstring> seen;
    // Seeding the set with the tab labels keeps them out of the suggestions, and insert reports
    // true only the first time a tag is seen.
    for (auto& tab : tabs.items) seen.insert(tab.label);
    std::vector<std::wstring> known;
    for (auto& row : list.rows)
        for (auto& tag : row.tags)
            if (!tag.empty() && seen.insert(tag).second) known.push_back(tag);
    std::vector<int> counts;
    for (auto& tag : known)
        counts.push_back(int(std::count_if(list.rows.begin(), list.rows.end(),
                                           [&](const ClipRow& row) { return hasTag(row.tags, tag); })));
    // The editor is built for one scale, so after a change it is replaced rather than adjusted;
    // otherwise the same window is used again.
    if (tagEditor && tagEditor->scale != scale) {
        delete tagEditor;
        tagEditor = nullptr;
    }
    if (!tagEditor) {
        tagEditor = new ClipTagWindow(hwnd, scale);
        tagEditor->onClose = [this] { dismiss.ignoreFocusLossUntil = GetTickCount64() + kFocusSettleMs; };
    }
    RECT anchor{};
    if (hwnd) GetWindowRect(hwnd, &anchor);
    tagEditor->open(
        list.rows[list.visibleRows[v]].tags, tabs.custom, known, counts, anchor,
        [this, v](const std::vector<std::wstring>& tags) { onTagEditorSaved(v, tags); },
        [this] {
            dismiss.ignoreFocusLossUntil = GetTickCount64() + kFocusSettleMs;
            if (searchBox && !manager.open) searchBox->setVisualVisible(true);
            repaint();
        });
    repaint();
}

void WinClipboard::onTagEditorSaved(int v, const std::vector<std::wstring>& input) {
    if (v < 0 || v >= int(list.visibleRows.size())) return;
    std::vector<std::wstring> tags;
    // Drops empty and repeated tags and keeps the order of first appearance: a, empty, b, a
    // becomes a, b. The result replaces the row's whole tag list.
    for (auto& tag : input)
        if (!tag.empty() && !hasTag(tags, tag)) tags.push_back(tag);
    storeRowTags(list.rows[list.visibleRows[v]], tags);
    reloadAll();
    repaint();
}

void WinClipboard::closeTagEditor(bool refocus) {
    dismiss.ignoreFocusLossUntil = GetTickCount64() + kFocusSettleMs;
    if (tagEditor) tagEditor->close(false, refocus);
}

// The editor object outlives its closing, so the pointer alone does not tell; its window must be
// visible.
bool WinClipboard::isTagEditorOpen() const {
    return tagEditor && tagEditor->hwnd && IsWindowVisible(tagEditor->hwnd);
}

void WinClipboard::setFilterPopupOpen(bool open) {
    hidePreview();
    // The filter popup and the category manager exclude each other, so opening this one ends the
    // other along with its hover state and any tab drag.
    if (open && manager.open) {
        manager.open = false;
        hover.manager = false;
        hover.managerChip = -1;
        hover.managerDelete = false;
        hover.addCategory = false;
        endTabDrag();
    }
    filterPopup.open = open;
    if (searchBox) {
        if (open) searchBox->blur();
        searchBox->setVisualVisible(!open && !manager.open);
    }
    hover.filter = false;
    hover.popupChip = -1;
    // A deletion still waiting for its confirmation must not reappear when the popup opens again.
    filterPopup.pendingDelete.clear();
    hover.tagConfirmButton = 0;
    if (!open) {
        filterPopup.forgetChips();
    }
    repaint();
}

void WinClipboard::toggleFilterPopup() {
    if (filterPopup.open) return setFilterPopupOpen(false);
    // Rebuilt before opening, so the popup starts with the current tags and counts.
    rebuildTagList();
    setFilterPopupOpen(true);
}

void WinClipboard::cancelTagDelete() {
    filterPopup.pendingDelete.clear();
    hover.tagConfirmButton = 0;
    repaint();
}

// Fills tags and tagCounts in parallel: the same index belongs to the same tag.
void WinClipboard::rebuildTagList() {
    filterPopup.tags.clear();
    filterPopup.tagCounts.clear();
    // The labels of the built-in kinds, in the current language, are not offered as tags.
    std::set<std::wstring> excluded = {tr(L"setting.historyTabAll"), tr(L"setting.tagText"), tr(L"setting.tagImage"),
                                       tr(L"setting.tagFile"), tr(L"setting.tagVideo")};
    Setting* setting = Setting::instance;
    std::map<std::wstring, int> counts;
    // The unencrypted store can count tags beyond the loaded rows. Rows from elsewhere are added
    // on top: 3 clipboard items and 2 other rows tagged alike show 5. The map lists the tags in
    // sorted order.
    if (setting && !ClipboardStore::of(*setting).isClipboardEncrypted() &&
        ClipboardStore::of(*setting).clipboardTagCounts(counts)) {
        for (auto& row : list.rows)
            if (!row.fromClipboard)
                for (auto& tag : row.tags)
                    if (!tag.empty()) ++counts[tag];
        for (auto& [tag, count] : counts)
            if (!tag.empty() && !excluded.count(tag)) {
                filterPopup.tags.push_back(tag);
                filterPopup.tagCounts.push_back(count);
            }
        return;
    }
    // With an encrypted store or a failed count only the loaded rows are used, and tags appear in
    // the order they are first met.
    for (auto& row : list.rows)
        for (auto& tag : row.tags)
            if (!tag.empty() && !excluded.count(tag) && !hasTag(filterPopup.tags, tag)) filterPopup.tags.push_back(tag);
    for (auto& tag : filterPopup.tags)
        filterPopup.tagCounts.push_back(int(std::count_if(list.rows.begin(), list.rows.end(),
                                                   [&](const ClipRow& row) { return hasTag(row.tags, tag); })));
}

void WinClipboard::deleteTag(const std::wstring& name) {
    const std::wstring tag = name;  // the caller may pass pendingTagDelete, which is emptied below
    if (tag.empty()) return;
    for (auto& row : list.rows) {
        auto found = std::find(row.tags.begin(), row.tags.end(), tag);
        if (found == row.tags.end()) continue;
        std::vector<std::wstring> tags = row.tags;
        // The iterator belongs to the row's own list, so its offset is carried over to the copy.
        tags.erase(tags.begin() + (found - row.tags.begin()));
        storeRowTags(row, tags);
    }
    for (int i = 0; i < int(tabs.items.size()); ++i) {
        // Only custom tabs go with their tag; another tab with the same label stays. Erasing
        // inside the loop is fine because it ends right after.
        if (tabs.items[i].id != ClipTabId::Custom || tabs.items[i].label != tag) continue;
        tabs.items.erase(tabs.items.begin() + i);
        tabs.custom.erase(std::remove(tabs.custom.begin(), tabs.custom.end(), tag), tabs.custom.end());
        // The first shown tab becomes current (the first tab may be hidden).
        if (tabs.current == i) tabs.current = tabs.firstVisible();
        else if (tabs.current > i) --tabs.current;
        saveCategories();
        break;
    }
    // Cleared before the reload, or the list would still be filtered by a tag that no longer
    // exists.
    if (list.tagFilter == tag) list.tagFilter.clear();
    filterPopup.pendingDelete.clear();
    hover.tagConfirmButton = 0;
    reloadAll();
    rebuildTagList();
    // With no tag left there is nothing to filter by, so the popup closes.
    if (filterPopup.tags.empty()) {
        filterPopup.open = false;
        filterPopup.forgetChips();
    }
    repaint();
}

void WinClipboard::toggleCategoryManager() {
    hidePreview();
    // The popup is closed in both directions, along with any pending tag or tab deletion, so the
    // manager starts and ends without leftovers.
    filterPopup.open = false;
    hover.popupChip = -1;
    hover.filter = false;
    filterPopup.pendingDelete.clear();
    hover.tagConfirmButton = 0;
    manager.deleteTab = -1;
    hover.deleteConfirmButton = 0;
    manager.open = !manager.open;
    hover.managerChip = -1;
    hover.managerDelete = false;
    hover.addCategory = false;
    endTabDrag();
    // A tab drag may still hold the mouse capture; it is released only if this window owns it.
    if (hwnd && GetCapture() == hwnd) ReleaseCapture();
    hover.row = hover.tab = -1;
    hover.action = 0;
    hover.manager = manager.open;
    if (searchBox) {
        if (manager.open) searchBox->blur();
        searchBox->setVisualVisible(!manager.open);
    }
    repaint();
}

// Counts the loaded rows that carry the tab's label as a tag. An invalid tab gives 0.
int WinClipboard::countRowsInTab(int tab) const {
    if (!tabs.valid(tab)) return 0;
    const std::wstring& label = tabs.items[tab].label;
    return int(
        std::count_if(list.rows.begin(), list.rows.end(), [&](const ClipRow& row) { return hasTag(row.tags, label); }));
}

void WinClipboard::closeDeleteConfirm() {
    // -1 means that no deletion is being asked about; then there is nothing to reset or repaint.
    if (manager.deleteTab < 0) return;
    manager.deleteTab = -1;
    hover.deleteConfirmButton = 0;
    manager.deleteRects = {};
    repaint();
}

// The row is forgotten even when no window was made yet; an existing window is only hidden and
// kept for the next preview.
void WinClipboard::hidePreview() {
    preview.row = -1;
    if (preview.window) preview.window->hide();
}
