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

bool hasTag(const std::vector<std::wstring>& tags, const std::wstring& tag) {
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

}  // namespace

void WinClipboard::storeRowTags(const ClipRow& row, const std::vector<std::wstring>& tags) {
    Setting* setting = Setting::instance;
    if (!setting) return;
    if (row.fromClipboard) ClipboardStore::of(*setting).setClipboardItemTags(row.item.id, tags);
    else setting->setPathTags(row.item.filePath, tags);
}

void WinClipboard::applySearchText(const std::wstring& input) {
    std::wstring text = input.substr(0, 128);
    if (text == searchText) return;
    searchText = text;
    if (searchBox) {
        searchTextGuard = true;
        searchBox->setText(text);
        searchTextGuard = false;
    }
    reloadClipboardItems();
    layoutRows();
    if (selectedRow < 0 && !visibleRows.empty()) selectedRow = 0;
    repaint();
}

void WinClipboard::moveSelection(int delta) {
    int count = int(visibleRows.size());
    if (count == 0) return;
    int target = std::clamp(selectedRow < 0 ? delta : selectedRow + delta, 0, count - 1);
    if (target == selectedRow) return;
    selectedRow = target;
    scrollSelectionIntoView();
    repaint();
}

void WinClipboard::scrollSelectionIntoView() {
    float V = listBottom - listTop;
    if (selectedRow < 0 || selectedRow >= int(visibleRows.size()) || V <= 0) return;
    float top = rowTops[selectedRow] * scale, bottom = top + rowHeights[selectedRow] * scale;
    // A row brought in from below ends above the count badge.
    float shown = std::max(V - kCountBadgeRoom * scale, 0.0f);
    if (scrollY > top) scrollY = top;
    else if (bottom > scrollY + shown) scrollY = bottom - shown;
    scrollY = std::clamp(scrollY, 0.0f, std::max(0.0f, contentHeight() * scale - V));
}

void WinClipboard::scrollListBy(float d) {
    float V = listBottom - listTop;
    if (V <= 0) return;
    float next = std::clamp(scrollY + d, 0.0f, std::max(0.0f, contentHeight() * scale - V));
    if (next == scrollY) return;
    scrollY = next;
    repaint();
}

void WinClipboard::layoutNameDialog() {
    if (!nameDialogOpen || !nameBox || !hwnd) return;
    float s = scale > 0 ? scale : 1;
    RECT client{};
    GetClientRect(hwnd, &client);
    float left = (float(client.right) - 320 * s) / 2, top = (float(client.bottom) - 142 * s) / 2;
    auto at = [&](float l, float t, float r, float b) {
        return D2D1::RectF(left + l * s, top + t * s, left + r * s, top + b * s);
    };
    nameDialogRects = {at(0, 0, 320, 142), at(18, 16, 302, 36), at(18, 50, 302, 82), at(150, 96, 222, 126),
                       at(230, 96, 302, 126)};
    const Rect& input = nameDialogRects[2];
    nameBox->setPosition(Nimb::Flex::EdgeLeft, input.left / s);
    nameBox->setPosition(Nimb::Flex::EdgeTop, input.top / s);
    nameBox->setSize((input.right - input.left) / s, (input.bottom - input.top) / s);
}

void WinClipboard::openNameDialog() {
    hidePreview();
    nameDialogOpen = 1;
    layoutNameDialog();
    if (searchBox) searchBox->setVisualVisible(false);
    if (nameBox) {
        nameBox->setPlaceholder(tr(L"clip.categoryPlaceholder"));
        bool rename = renameTab > 0 && renameTab < int(tabs.size());
        nameBox->setText(rename ? tabs[renameTab].label : L"");
        nameBox->show();
    }
    activateForTyping();
    if (nameBox) nameBox->focus();
    repaint();
}

void WinClipboard::confirmNameDialog() {
    if (nameDialogOpen != 1 || !nameBox) return;
    std::wstring t = nameBox->text();
    if (renameTab <= 0 || renameTab >= int(tabs.size()) || t.empty()) {
        addCategory(t);
        reloadAll();
        closeNameDialog();
        return;
    }
    std::wstring old = tabs[renameTab].label;
    if (t == old) {
        closeNameDialog();
        return;
    }
    tabs[renameTab].label = t;
    for (auto& name : customCategories)
        if (name == old) name = t;
    for (auto& row : rows) {
        if (!hasTag(row.tags, old)) continue;
        std::vector<std::wstring> tags = row.tags;
        std::replace(tags.begin(), tags.end(), old, t);
        storeRowTags(row, tags);
    }
    saveCategories();
    reloadAll();
    closeNameDialog();
}

void WinClipboard::closeNameDialog() {
    nameDialogOpen = 0;
    renameTab = -1;
    nameDialogHover = 0;
    if (nameBox) nameBox->hide();
    if (searchBox && !managerOpen) searchBox->setVisualVisible(true);
    refocusPrevious();
    repaint();
}

void WinClipboard::OpenTagEditor(int v) {
    if (v < 0 || v >= int(visibleRows.size())) return;
    hideTip();
    hidePreview();
    if (tagEditor && isTagEditorOpen()) tagEditor->close(false, false);
    ignoreFocusLossUntil = GetTickCount64() + 300;
    if (searchBox) {
        searchBox->blur();
        searchBox->setVisualVisible(false);
    }
    // Suggestions: the tags used by the loaded rows that are not tab labels, each once, with its row count.
    std::set<std::wstring> seen;
    for (auto& tab : tabs) seen.insert(tab.label);
    std::vector<std::wstring> known;
    for (auto& row : rows)
        for (auto& tag : row.tags)
            if (!tag.empty() && seen.insert(tag).second) known.push_back(tag);
    std::vector<int> counts;
    for (auto& tag : known)
        counts.push_back(int(std::count_if(rows.begin(), rows.end(),
                                           [&](const ClipRow& row) { return hasTag(row.tags, tag); })));
    if (tagEditor && tagEditor->scale != scale) {
        delete tagEditor;
        tagEditor = nullptr;
    }
    if (!tagEditor) {
        tagEditor = new ClipTagWindow(hwnd, scale);
        tagEditor->onClose = [this] { ignoreFocusLossUntil = GetTickCount64() + 300; };
    }
    RECT anchor{};
    if (hwnd) GetWindowRect(hwnd, &anchor);
    tagEditor->open(
        rows[visibleRows[v]].tags, customCategories, known, counts, anchor,
        [this, v](const std::vector<std::wstring>& tags) { onTagEditorSaved(v, tags); },
        [this] {
            ignoreFocusLossUntil = GetTickCount64() + 300;
            if (searchBox && !managerOpen) searchBox->setVisualVisible(true);
            repaint();
        });
    repaint();
}

void WinClipboard::onTagEditorSaved(int v, const std::vector<std::wstring>& input) {
    if (v < 0 || v >= int(visibleRows.size())) return;
    std::vector<std::wstring> tags;
    for (auto& tag : input)
        if (!tag.empty() && !hasTag(tags, tag)) tags.push_back(tag);
    storeRowTags(rows[visibleRows[v]], tags);
    reloadAll();
    repaint();
}

void WinClipboard::closeTagEditor(bool refocus) {
    ignoreFocusLossUntil = GetTickCount64() + 300;
    if (tagEditor) tagEditor->close(false, refocus);
}

bool WinClipboard::isTagEditorOpen() const {
    return tagEditor && tagEditor->hwnd && IsWindowVisible(tagEditor->hwnd);
}

void WinClipboard::setFilterPopupOpen(bool open) {
    hidePreview();
    if (open && managerOpen) {
        managerOpen = false;
        managerHovered = false;
        hoveredManagerChip = -1;
        managerDeleteHovered = false;
        addCategoryHovered = false;
        endTabDrag();
    }
    filterPopupOpen = open;
    if (searchBox) {
        if (open) searchBox->blur();
        searchBox->setVisualVisible(!open && !managerOpen);
    }
    filterHovered = false;
    popupHover = -1;
    pendingTagDelete.clear();
    tagConfirmHover = 0;
    if (!open) {
        popupRect = Rect{};
        popupChipRects.clear();
        popupChipTags.clear();
    }
    repaint();
}

void WinClipboard::rebuildTagList() {
    popupTags.clear();
    popupTagCounts.clear();
    std::set<std::wstring> excluded = {tr(L"setting.historyTabAll"), tr(L"setting.tagText"), tr(L"setting.tagImage"),
                                       tr(L"setting.tagFile"), tr(L"setting.tagVideo")};
    Setting* setting = Setting::instance;
    std::map<std::wstring, int> counts;
    if (setting && !ClipboardStore::of(*setting).isClipboardEncrypted() &&
        ClipboardStore::of(*setting).clipboardTagCounts(counts)) {
        for (auto& row : rows)
            if (!row.fromClipboard)
                for (auto& tag : row.tags)
                    if (!tag.empty()) ++counts[tag];
        for (auto& [tag, count] : counts)
            if (!tag.empty() && !excluded.count(tag)) {
                popupTags.push_back(tag);
                popupTagCounts.push_back(count);
            }
        return;
    }
    for (auto& row : rows)
        for (auto& tag : row.tags)
            if (!tag.empty() && !excluded.count(tag) && !hasTag(popupTags, tag)) popupTags.push_back(tag);
    for (auto& tag : popupTags)
        popupTagCounts.push_back(int(std::count_if(rows.begin(), rows.end(),
                                                   [&](const ClipRow& row) { return hasTag(row.tags, tag); })));
}

void WinClipboard::deleteTag(const std::wstring& name) {
    const std::wstring tag = name;  // the caller may pass pendingTagDelete, which is emptied below
    if (tag.empty()) return;
    for (auto& row : rows) {
        auto found = std::find(row.tags.begin(), row.tags.end(), tag);
        if (found == row.tags.end()) continue;
        std::vector<std::wstring> tags = row.tags;
        tags.erase(tags.begin() + (found - row.tags.begin()));
        storeRowTags(row, tags);
    }
    for (int i = 0; i < int(tabs.size()); ++i) {
        if (tabs[i].id != ClipTabId::Custom || tabs[i].label != tag) continue;
        tabs.erase(tabs.begin() + i);
        customCategories.erase(std::remove(customCategories.begin(), customCategories.end(), tag),
                               customCategories.end());
        if (currentTab == i) currentTab = 0;
        else if (currentTab > i) --currentTab;
        saveCategories();
        break;
    }
    if (tagFilter == tag) tagFilter.clear();
    pendingTagDelete.clear();
    tagConfirmHover = 0;
    reloadAll();
    rebuildTagList();
    if (popupTags.empty()) {
        filterPopupOpen = false;
        popupRect = Rect{};
        popupChipRects.clear();
        popupChipTags.clear();
    }
    repaint();
}

void WinClipboard::toggleCategoryManager() {
    hidePreview();
    filterPopupOpen = false;
    popupHover = -1;
    filterHovered = false;
    pendingTagDelete.clear();
    tagConfirmHover = 0;
    deleteConfirmTab = -1;
    deleteConfirmHover = 0;
    managerOpen = !managerOpen;
    hoveredManagerChip = -1;
    managerDeleteHovered = false;
    addCategoryHovered = false;
    endTabDrag();
    if (hwnd && GetCapture() == hwnd) ReleaseCapture();
    hoveredRow = hoveredTab = -1;
    hoveredAction = 0;
    managerHovered = managerOpen;
    if (searchBox) {
        if (managerOpen) searchBox->blur();
        searchBox->setVisualVisible(!managerOpen);
    }
    repaint();
}

int WinClipboard::countRowsInTab(int tab) const {
    if (tab < 0 || tab >= int(tabs.size())) return 0;
    const std::wstring& label = tabs[tab].label;
    return int(std::count_if(rows.begin(), rows.end(), [&](const ClipRow& row) { return hasTag(row.tags, label); }));
}

void WinClipboard::closeDeleteConfirm() {
    if (deleteConfirmTab < 0) return;
    deleteConfirmTab = -1;
    deleteConfirmHover = 0;
    deleteConfirmRects = {};
    repaint();
}

void WinClipboard::hidePreview() {
    previewRow = -1;
    if (previewWindow) previewWindow->hide();
}
