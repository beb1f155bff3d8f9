// The panel's input: its window's mouse, wheel, key, cursor, timer and DPI events, the two low-level hooks that
// bring keys and wheel turns to it while another program keeps the focus, the hover state with the tip and the
// hover preview, and the drags of the tab strip, the categories, the scroll bar and the window.

#include <algorithm>
#include <cmath>

#include "Capture/CutMask.h"
#include "Clipboard/ClipTagWindow.h"
#include "Clipboard/ClipText.h"
#include "Clipboard/WinClipboard.h"
#include "Core/ImageFile.h"
#include "Nimb/Label.h"
#include "Nimb/Node.h"
#include "Nimb/TextBox.h"
#include "Pin/ShotPreviewWindow.h"
#include "Tool/ClipTipWindow.h"

namespace {

constexpr LONG kLeave = 0x7fffffff;

uint64_t now() { return GetTickCount64(); }

bool isLeave(POINT p) { return p.x == kLeave && p.y == kLeave; }

// The characters the key gives with the foreground window's keyboard layout and the keys held now; -1 for a dead
// key.
int translateKey(unsigned vk, unsigned scan, std::wstring& out) {
    BYTE state[256]{};
    for (int k = 0; k < 256; ++k)
        if (GetAsyncKeyState(k) & 0x8000) state[k] = 0x80;
    if (GetKeyState(VK_CAPITAL) & 1) state[VK_CAPITAL] |= 1;
    HWND front = GetForegroundWindow();
    HKL layout = GetKeyboardLayout(front ? GetWindowThreadProcessId(front, nullptr) : 0);
    wchar_t buffer[8]{};
    int n = ToUnicodeEx(vk, scan, state, buffer, 8, 0, layout);
    if (n < 0) return -1;
    out.clear();
    for (int i = 0; i < n && i < 8; ++i)
        if (buffer[i] > 0x1F) out += buffer[i];
    return n;
}

bool isModifierKey(unsigned k) {
    return (k >= 16 && k <= 18) || k == 20 || (k >= 160 && k <= 165) || k == 91 || k == 92;
}

bool passesAfterClose(unsigned k) { return k == 19 || k == 44 || (k >= 112 && k <= 135) || k == 145; }

}  // namespace

bool WinClipboard::isImeComposing() const { return imeComposing(hwnd); }

void WinClipboard::chooseTab(int tab) {
    if (tab < 0 || tab >= int(tabs.size())) return;
    tagFilter.clear();
    currentTab = tab;
    scrollTabIntoView(tab);
    reloadClipboardItems();
    layoutRows();
    scrollY = 0;
    repaint();
}

void WinClipboard::onMouseDown(POINT p, bool right) {
    std::wstring tip;
    Rect anchor{};
    if (tipAt(tip, anchor)) suppressedTipText = tip;
    tipNotBefore = now() + 600;
    hideTip();
    if (closing) return;
    float s = scale;
    if (deleteConfirmTab >= 0) {
        if (rectContainsPoint(deleteConfirmRects[2], p)) {
            int tab = deleteConfirmTab;
            closeDeleteConfirm();
            deleteCategory(tab);
        } else if (!rectContainsPoint(deleteConfirmRects[0], p) || rectContainsPoint(deleteConfirmRects[1], p)) {
            closeDeleteConfirm();
        }
        return;
    }
    if (isTagEditorOpen()) return closeTagEditor(true);
    if (nameDialogOpen) {
        if (rectContainsPoint(nameDialogRects[3], p)) closeNameDialog();
        else if (rectContainsPoint(nameDialogRects[4], p)) confirmNameDialog();
        else if (rectContainsPoint(nameDialogRects[2], p)) {
            if (nameBox) nameBox->focus();
        } else if (!rectContainsPoint(nameDialogRects[0], p)) closeNameDialog();
        return;
    }
    if (rectContainsPoint(pinRect, p)) {
        pinned = !pinned;
        if (Setting::instance) Setting::instance->setFeatureBool(L"clipboardPinned", pinned);
        return repaint();
    }
    if (rectContainsPoint(closeRect, p)) return fadeClose(true);
    if (right) return;
    if (float(p.y) < 40 * s) {
        windowDragging = true;
        GetCursorPos(&windowDragCursor);
        RECT r{};
        GetWindowRect(hwnd, &r);
        windowDragOrigin = POINT{r.left, r.top};
        SetCapture(hwnd);
        return;
    }
    if (managerOpen) {
        int chip = managerChipAt(p);
        if (chip >= 0 && isOverManagerDeleteMark(chip, p)) {
            if (countRowsInTab(chip) < 1) {
                deleteCategory(chip);
            } else if (tabs[chip].id == ClipTabId::Custom) {
                hidePreview();
                deleteConfirmTab = chip;
                deleteConfirmHover = 0;
                repaint();
            }
            return;
        }
        if (chip >= 0) {
            bool custom = tabs[chip].id == ClipTabId::Custom;
            uint64_t t = now();
            if (custom && lastClickedTab == chip && isCategoryDoubleClick(lastClickTime, t)) {
                lastClickedTab = -1;
                renameTab = chip;
                openNameDialog();
                return;
            }
            if (custom) {
                lastClickedTab = chip;
                lastClickTime = t;
            }
            dragTab = chip;
            dragStarted = false;
            dragPressPoint = p;
            SetCapture(hwnd);
            return;
        }
        if (rectContainsPoint(managerButtonRect, p)) toggleCategoryManager();
        else if (rectContainsPoint(filterButtonRect, p)) {
            if (filterPopupOpen) setFilterPopupOpen(false);
            else {
                rebuildTagList();
                setFilterPopupOpen(true);
            }
        } else if (rectContainsPoint(addCategoryRect, p)) {
            renameTab = -1;
            openNameDialog();
        }
        return;
    }
    if (rectContainsPoint(searchAreaRect, p)) return activateForTyping();
    if (rectContainsPoint(managerButtonRect, p)) return toggleCategoryManager();
    if (rectContainsPoint(filterButtonRect, p)) {
        if (filterPopupOpen) return setFilterPopupOpen(false);
        rebuildTagList();
        return setFilterPopupOpen(true);
    }
    if (filterPopupOpen) {
        if (!pendingTagDelete.empty()) {
            if (rectContainsPoint(tagConfirmRects[2], p)) deleteTag(pendingTagDelete);
            else if (rectContainsPoint(tagConfirmRects[1], p)) {
                pendingTagDelete.clear();
                tagConfirmHover = 0;
                repaint();
            } else if (!rectContainsPoint(popupRect, p)) setFilterPopupOpen(false);
            return;
        }
        int mark = filterChipDeleteAt(p);
        if (mark >= 0 && mark < int(popupTags.size())) {
            pendingTagDelete = popupTags[mark];
            tagConfirmHover = 0;
            return repaint();
        }
        int chip = filterChipAt(p);
        if (chip >= 0 && chip < int(popupTags.size())) {
            tagFilter = tagFilter == popupTags[chip] ? L"" : popupTags[chip];
            setFilterPopupOpen(false);
            reloadClipboardItems();
            layoutRows();
            return repaint();
        }
        if (!rectContainsPoint(popupRect, p)) setFilterPopupOpen(false);
        return;
    }
    if (tabScrollMax > 0 && rectContainsPoint(tabStripRect, p)) {
        stripPressed = true;
        stripDragging = false;
        stripPressPoint = p;
        stripScrollAtPress = tabScroll;
        SetCapture(hwnd);
        return;
    }
    int tab = tabAt(p);
    if (tab >= 0) return chooseTab(tab);
    if (hoveredRow >= 0 && hoveredRow < int(visibleRows.size())) {
        for (int i = 0; i < 4; ++i) {
            if (!rectContainsPoint(actionRects[i], p)) continue;
            if (i == 0) copyRow(hoveredRow);
            else if (i == 1) toggleFavorite(hoveredRow);
            else if (i == 2) pinRow(rows[visibleRows[hoveredRow]]);
            else deleteRow(hoveredRow);
            return;
        }
        bool tagArea = rectContainsPoint(addTagButtonRect(hoveredRow), p);
        for (size_t i = 0; !tagArea && i < tagChipRects.size(); ++i)
            tagArea = tagChipRows[i] == hoveredRow && rectContainsPoint(tagChipRects[i], p);
        if (tagArea) return OpenTagEditor(hoveredRow);
    }
    int entry = valueEntryAt(p);
    if (entry >= 0) return pasteSnippet(entryTexts[entry], entryRows[entry], entry);
    if (scrollBarRect.right > scrollBarRect.left && rectContainsPoint(scrollBarRect, p)) {
        if (float(p.y) >= thumbTop && float(p.y) < thumbBottom) {
            thumbDragging = true;
            thumbGrabOffset = float(p.y) - thumbTop;
            SetCapture(hwnd);
        } else {
            float V = listBottom - listTop;
            scrollListBy(float(p.y) < thumbTop ? -0.9f * V : 0.9f * V);
        }
        return;
    }
    int row = rowAt(p);
    if (row >= 0) pasteRow(row);
}

void WinClipboard::onMouseMove(POINT p) {
    float s = scale;
    if (isTagEditorOpen() || stripPressed || dragTab >= 0 || thumbDragging || windowDragging || nameDialogOpen)
        hidePreview();
    if (stripPressed && !isLeave(p)) {
        if (std::abs(p.x - stripPressPoint.x) > 4 * s) stripDragging = true;
        if (stripDragging) {
            tabScroll = std::clamp(stripScrollAtPress - float(p.x - stripPressPoint.x), 0.0f, tabScrollMax);
            SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
            return repaint();
        }
    }
    if (isLeave(p)) {
        hideTip();
        hidePreview();
        bool any = hoveredRow >= 0 || hoveredAction || hoveredTab >= 0 || pinHovered || closeHovered ||
                   managerHovered || filterHovered || searchAreaHovered || nameDialogHover || deleteConfirmHover ||
                   hoveredManagerChip >= 0 || managerDeleteHovered || addCategoryHovered || hoveredAddTag >= 0 ||
                   hoveredTagChip >= 0 || hoveredEntry >= 0 || popupHover >= 0 || tagConfirmHover;
        if (any) {
            hoveredRow = hoveredTab = hoveredManagerChip = hoveredAddTag = hoveredTagChip = hoveredEntry =
                popupHover = -1;
            hoveredAction = nameDialogHover = deleteConfirmHover = tagConfirmHover = 0;
            pinHovered = closeHovered = managerHovered = filterHovered = searchAreaHovered = false;
            managerDeleteHovered = addCategoryHovered = false;
            repaint();
        }
        return;
    }
    if (isTagEditorOpen()) return;
    if (windowDragging) {
        POINT cursor{};
        GetCursorPos(&cursor);
        SetWindowPos(hwnd, nullptr, windowDragOrigin.x + cursor.x - windowDragCursor.x,
                     windowDragOrigin.y + cursor.y - windowDragCursor.y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return;
    }
    if (nameDialogOpen) {
        int hover = rectContainsPoint(nameDialogRects[3], p) ? 1 : rectContainsPoint(nameDialogRects[4], p) ? 2 : 0;
        if (hover != nameDialogHover) {
            nameDialogHover = hover;
            repaint();
        }
        return;
    }
    if (thumbDragging) {
        float V = listBottom - listTop, travel = V - (thumbBottom - thumbTop);
        float maxScroll = contentHeight() * s - V;
        if (travel > 0 && maxScroll > 0) {
            float top = std::clamp(float(p.y) - thumbGrabOffset, listTop, listTop + travel);
            scrollY = (top - listTop) / travel * maxScroll;
            if (V + scrollY >= contentHeight() * s - 900 * s) loadMore();
            repaint();
        }
        return;
    }
    if (dragTab >= 0) {
        if (!dragStarted) {
            LONG dx = p.x - dragPressPoint.x, dy = p.y - dragPressPoint.y;
            if (dx * dx + dy * dy > 16 && dragTab < int(tabs.size())) {
                dragStarted = true;
                hideTip();
                const ClipTab& tab = tabs[dragTab];
                bool icon = tab.id == ClipTabId::Favorite;
                float width = 38;
                if (dragGhostLabel) {
                    dragGhostLabel->setFontFamily(icon ? L"font_family" : L"Microsoft YaHei");
                    dragGhostLabel->setFontSize(icon ? 14 : 12);
                    dragGhostLabel->setText(icon ? std::wstring(1, wchar_t(0xE69B)) : tab.label);
                    if (!icon && !isSingleSymbol(tab.label)) {
                        ensureTextFormats();
                        width = std::max(38.0f, measureText(tab.label, chipFormat.Get()) / s + 24);
                    }
                }
                dragGhostWidth = width * s;
                if (dragGhost) {
                    dragGhost->setSize(width, 38);
                    dragGhost->show();
                }
            }
        }
        if (dragStarted) {
            moveDragGhost(p);
            updateTabDropTarget(p);
            repaint();
        }
        return;
    }
    pointerHover(p);
    updateTip();
    updatePreview();
}

void WinClipboard::pointerHover(POINT p) {
    auto in = [&](const Rect& r) { return rectContainsPoint(r, p); };
    bool changed = false;
    auto set = [&](auto& field, auto value) {
        if (field != value) {
            field = value;
            changed = true;
        }
    };
    if (deleteConfirmTab >= 0) {
        set(deleteConfirmHover, in(deleteConfirmRects[2]) ? 2 : in(deleteConfirmRects[1]) ? 1 : 0);
    } else if (filterPopupOpen && !pendingTagDelete.empty()) {
        set(tagConfirmHover, in(tagConfirmRects[2]) ? 2 : in(tagConfirmRects[1]) ? 1 : 0);
        set(popupHover, -1);
    } else {
        set(pinHovered, in(pinRect));
        set(closeHovered, in(closeRect));
        set(managerHovered, in(managerButtonRect));
        set(filterHovered, in(filterButtonRect));
        set(searchAreaHovered, !managerOpen && in(searchAreaRect));
        int chip = -1;
        if (filterPopupOpen) {
            chip = filterChipDeleteAt(p);
            if (chip < 0) {
                for (size_t i = 0; i < popupChipRects.size(); ++i)
                    if (in(popupChipRects[i])) chip = int(i);
            } else {
                for (size_t i = 0; i < popupChipTags.size(); ++i)
                    if (popupChipTags[i] == chip) chip = int(i);
            }
        }
        set(popupHover, chip);
        if (managerOpen) {
            int tab = managerChipAt(p);
            set(hoveredManagerChip, tab);
            set(managerDeleteHovered, tab >= 0 && isOverManagerDeleteMark(tab, p));
            set(addCategoryHovered, in(addCategoryRect));
        } else if (!filterPopupOpen) {
            set(hoveredTab, tabAt(p));
            int row = -1, action = 0, addTag = -1, tagChip = -1, entry = -1;
            if (float(p.y) >= listTop && float(p.y) < listBottom) {
                row = rowAt(p);
                if (row >= 0 && row == hoveredRow)
                    for (int i = 0; i < 4; ++i)
                        if (in(actionRects[i])) action = i + 1;
                if (row >= 0 && in(addTagButtonRect(row))) addTag = row;
                for (size_t i = 0; i < tagChipRects.size(); ++i)
                    if (in(tagChipRects[i])) tagChip = int(i);
                entry = valueEntryAt(p);
            }
            set(hoveredRow, row);
            set(hoveredAction, action);
            set(hoveredAddTag, addTag);
            set(hoveredTagChip, tagChip);
            set(hoveredEntry, entry);
        }
    }
    if (!changed) return;
    if (hoveredRow >= 0 && hoveredRow != selectedRow) selectedRow = hoveredRow;
    repaint();
}

void WinClipboard::updateTip() {
    if (!hwnd || isTagEditorOpen() || nameDialogOpen || windowDragging || thumbDragging || dragTab >= 0) {
        hideTip();
        return;
    }
    std::wstring text;
    Rect anchor{};
    if (!tipAt(text, anchor)) {
        suppressedTipText.clear();
        hideTip();
        return;
    }
    if (now() < tipNotBefore) {
        hideTip();
        return;
    }
    if (text == suppressedTipText) return;
    suppressedTipText.clear();
    if (text == tipText && memcmp(&anchor, &tipAnchor, sizeof(anchor)) == 0) return;
    showTip(text, anchor);
}

void WinClipboard::updatePreview() {
    Setting* setting = Setting::instance;
    if (!setting || !setting->getFeatureBool(L"hoverPreview", false)) return;
    if (isTagEditorOpen() || managerOpen || filterPopupOpen || nameDialogOpen || deleteConfirmTab >= 0 ||
        stripPressed || dragTab >= 0 || thumbDragging || windowDragging || closing)
        return;
    // Not while fading out (the fade-in clears fadingIn once it is done, so a shown panel is opaque).
    if (!fadingIn && opacity < 0.999f) return;
    if (hoveredRow < 0 || hoveredRow >= int(visibleRows.size()) || hoveredRow == previewRow) return;
    const Rect* painted = nullptr;
    for (size_t i = 0; i < rowRectRows.size(); ++i)
        if (rowRectRows[i] == hoveredRow) painted = &rowRects[i];
    if (!painted) return hidePreview();
    float s = scale;
    POINT a{LONG(std::lround(painted->left - 10 * s)), LONG(std::lround(painted->top))};
    POINT b{LONG(std::lround(painted->right + 10 * s)), LONG(std::lround(painted->bottom))};
    ClientToScreen(hwnd, &a);
    ClientToScreen(hwnd, &b);
    RECT anchor{a.x, a.y, b.x, b.y};
    if (!previewWindow) previewWindow = new ShotPreviewWindow(scale, 24);
    previewRow = hoveredRow;
    const ClipRow& row = rows[visibleRows[hoveredRow]];
    bool picture = row.kind == L"screenshot" || row.kind == L"image" || row.kind == L"record";
    if (picture && !row.previewPath.empty()) {
        ImageSize size = readImageSize(row.previewPath);
        int w = size.width, h = size.height;
        if (w <= 0 || h <= 0) {
            w = row.item.width;
            h = row.item.height;
        }
        if (w > 0 && h > 0) return previewWindow->showImagePreview(row.previewPath, w, h, anchor);
    }
    if (row.kind == L"text" && !row.text().empty()) return previewWindow->showTextPreview(row.text(), anchor);
    if (row.kind == L"files" || row.kind == L"record") {
        std::vector<std::wstring> paths = row.item.files;
        if (paths.empty() && !row.item.filePath.empty()) paths.push_back(row.item.filePath);
        if (!paths.empty()) return previewWindow->showFilesPreview(paths, anchor);
    }
    hidePreview();
}

void WinClipboard::onMouseUp(POINT p, bool) {
    if (stripPressed) {
        bool dragged = stripDragging;
        stripPressed = stripDragging = false;
        ReleaseCapture();
        if (!dragged) chooseTab(tabAt(stripPressPoint));
        return;
    }
    if (dragTab < 0) {
        if (thumbDragging || windowDragging) {
            thumbDragging = windowDragging = false;
            ReleaseCapture();
        }
        return;
    }
    if (dragStarted) {
        updateTabDropTarget(p);
        bool allToHidden = dragTab < int(tabs.size()) && tabs[dragTab].id == ClipTabId::All && dropHidden;
        if (dropTab != dragTab && !allToHidden && dragTab < int(tabs.size())) {
            std::wstring currentLabel =
                currentTab >= 0 && currentTab < int(tabs.size()) ? tabs[currentTab].label : L"";
            std::wstring dropLabel = dropTab >= 0 && dropTab < int(tabs.size()) ? tabs[dropTab].label : L"";
            ClipTab moved = tabs[dragTab];
            tabs.erase(tabs.begin() + dragTab);
            int index = int(tabs.size());
            if (!dropLabel.empty()) {
                for (int i = 0; i < int(tabs.size()); ++i)
                    if (tabs[i].label == dropLabel) {
                        index = i + (dropAfter ? 1 : 0);
                        break;
                    }
            }
            index = std::clamp(index, 0, int(tabs.size()));
            moved.hidden = dropHidden;
            tabs.insert(tabs.begin() + index, moved);
            if (std::all_of(tabs.begin(), tabs.end(), [](const ClipTab& t) { return t.hidden; })) tabs[0].hidden = false;
            currentTab = firstVisibleTab();
            for (int i = 0; i < int(tabs.size()); ++i)
                if (tabs[i].label == currentLabel && !tabs[i].hidden) currentTab = i;
            saveCategories();
            reloadClipboardItems();
            layoutRows();
        }
    }
    endTabDrag();
    ReleaseCapture();
    repaint();
}

void WinClipboard::onCaptureLost() {
    stripPressed = stripDragging = thumbDragging = windowDragging = false;
    endTabDrag();
}

void WinClipboard::onWheel(POINT p, float d) {
    hideTip();
    hidePreview();
    if (deleteConfirmTab >= 0) return;
    float s = scale, r = d > 0 ? -1.0f : 1.0f;
    if (filterPopupOpen) {
        if (!pendingTagDelete.empty()) return;
        float height = popupRect.bottom - popupRect.top;
        popupScroll = std::clamp(popupScroll + r * 40 * s, 0.0f, std::max(0.0f, popupContentHeight - (height - 24 * s)));
        return repaint();
    }
    if (managerOpen) {
        bool hidden = rectContainsPoint(hiddenListRect, p);
        const Rect& area = hidden ? hiddenListRect : managerUpperRect;
        float& offset = hidden ? managerHiddenScroll : managerUpperScroll;
        float content = hidden ? managerHiddenContent : managerUpperContent;
        offset = std::clamp(offset + r * 40 * s, 0.0f, std::max(0.0f, content - ((area.bottom - area.top) - 16 * s)));
        return repaint();
    }
    if (tabScrollMax > 0 && float(p.y) >= 90 * s && float(p.y) <= 116 * s) {
        tabScroll = std::clamp(tabScroll + r * 48 * s, 0.0f, tabScrollMax);
        return repaint();
    }
    scrollListBy(-d);
    if ((listBottom - listTop) + scrollY >= contentHeight() * s - 900 * s) loadMore();
}

void WinClipboard::onSetCursorEvent(bool* handled) {
    if (isTagEditorOpen()) return;
    POINT p{};
    GetCursorPos(&p);
    ScreenToClient(hwnd, &p);
    if (!managerOpen && rectContainsPoint(searchAreaRect, p)) return;
    bool any = hoveredRow >= 0 || hoveredAction || hoveredTab >= 0 || pinHovered || closeHovered || managerHovered ||
               filterHovered || nameDialogHover || deleteConfirmHover || hoveredManagerChip >= 0 ||
               addCategoryHovered || hoveredAddTag >= 0 || hoveredTagChip >= 0 || hoveredEntry >= 0 ||
               popupHover >= 0 || tagConfirmHover;
    if (!any) return;
    SetCursor(LoadCursorW(nullptr, IDC_HAND));
    *handled = true;
}

void WinClipboard::onKeyDown(unsigned vk) {
    if (deleteConfirmTab >= 0) {
        int tab = deleteConfirmTab;
        if (vk == VK_ESCAPE) closeDeleteConfirm();
        else if (vk == VK_RETURN) {
            closeDeleteConfirm();
            deleteCategory(tab);
        }
        return;
    }
    if (nameDialogOpen) {
        if (isImeComposing()) return;
        if (vk == VK_RETURN) confirmNameDialog();
        else if (vk == VK_ESCAPE) closeNameDialog();
        return;
    }
    if (managerOpen) {
        if (vk == VK_ESCAPE || vk == VK_RETURN) toggleCategoryManager();
        return;
    }
    if (isImeComposing()) return;
    if (vk == VK_ESCAPE) fadeClose(true);
    else if (vk == VK_RETURN && selectedRow >= 0) pasteRow(selectedRow);
}

void WinClipboard::onSearchChanged(const std::wstring& text) {
    if (searchTextGuard) return;
    if (nameDialogOpen) {
        searchTextGuard = true;
        if (searchBox) searchBox->setText(searchText);
        searchTextGuard = false;
        return;
    }
    applySearchText(text);
}

bool WinClipboard::onHookKey(unsigned k, bool down) {
    if (k > 255) return false;
    if (!down) {
        if (!swallowedKeys[k]) return false;
        swallowedKeys[k] = false;
        return true;
    }
    if (isOpenClipboardHotkey(int(k))) return false;
    if (isModifierKey(k)) return false;
    auto held = [](int key) { return (GetAsyncKeyState(key) & 0x8000) != 0; };
    if (held(VK_CONTROL) || held(VK_MENU) || held(VK_LWIN) || held(VK_RWIN)) return false;
    if (isTagEditorOpen()) return false;
    if (deleteConfirmTab >= 0) {
        int tab = deleteConfirmTab;
        if (k == VK_ESCAPE) closeDeleteConfirm();
        else if (k == VK_RETURN) {
            closeDeleteConfirm();
            deleteCategory(tab);
        } else return false;
        return true;
    }
    if (filterPopupOpen && !pendingTagDelete.empty()) {
        if (k == VK_RETURN) deleteTag(pendingTagDelete);
        else if (k == VK_ESCAPE) {
            pendingTagDelete.clear();
            tagConfirmHover = 0;
            repaint();
        } else return false;
        return true;
    }
    if (nameDialogOpen) {
        if (isImeComposing()) return false;
        if (k == VK_RETURN) confirmNameDialog();
        else if (k == VK_ESCAPE) closeNameDialog();
        else if (k == VK_BACK) {
            if (nameBox && !nameBox->text().empty()) {
                std::wstring text = nameBox->text();
                text.pop_back();
                nameBox->setText(text);
            }
        } else {
            std::wstring typed;
            if (translateKey(k, MapVirtualKeyW(k, MAPVK_VK_TO_VSC), typed) <= 0 || typed.empty()) return false;
            if (nameBox) nameBox->setText(nameBox->text() + typed);
        }
        repaint();
        return true;
    }
    if (managerOpen) {
        toggleCategoryManager();
        if (k == VK_ESCAPE || k == VK_RETURN) return true;
    }
    switch (k) {
        case VK_BACK: {
            std::wstring text = searchText;
            if (!text.empty()) {
                text.pop_back();
                if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) text.pop_back();
                applySearchText(text);
            }
            return true;
        }
        case VK_RETURN:
            if (selectedRow >= 0) pasteRow(selectedRow);
            return true;
        case VK_ESCAPE:
            closeNow(true);
            return true;
        case VK_UP:
        case VK_DOWN:
        case VK_PRIOR:
        case VK_NEXT:
            moveSelection(k == VK_UP ? -1 : k == VK_DOWN ? 1 : k == VK_PRIOR ? -5 : 5);
            swallowedKeys[k] = true;
            return true;
        case VK_HOME:
        case VK_END:
            selectedRow = visibleRows.empty() ? -1 : k == VK_HOME ? 0 : int(visibleRows.size()) - 1;
            scrollSelectionIntoView();
            repaint();
            swallowedKeys[k] = true;
            return true;
        case VK_PROCESSKEY:
        case VK_PACKET:
            return false;
        default:
            break;
    }
    std::wstring typed;
    int n = translateKey(k, MapVirtualKeyW(k, MAPVK_VK_TO_VSC), typed);
    if (n < 0) return false;
    if (!typed.empty()) {
        applySearchText(searchText + typed);
        swallowedKeys[k] = true;
        return true;
    }
    closeNow(true);
    return !passesAfterClose(k);
}

void WinClipboard::onHookButton(POINT screen) {
    if (!hwnd) return;
    RECT panel{};
    GetWindowRect(hwnd, &panel);
    if (PtInRect(&panel, screen)) return;
    if (isTagEditorOpen()) {
        RECT editor{};
        GetWindowRect(tagEditor->hwnd, &editor);
        if (PtInRect(&editor, screen)) return;
    }
    if (!pinned) return fadeClose(false);
    if (isTagEditorOpen()) closeTagEditor(false);
    else if (nameDialogOpen) closeNameDialog();
    else if (deleteConfirmTab >= 0) closeDeleteConfirm();
    else if (filterPopupOpen) setFilterPopupOpen(false);
}

bool WinClipboard::onKeyboardHook(WPARAM message, const KBDLLHOOKSTRUCT& key) {
    if (pinned) return false;
    HWND front = GetForegroundWindow();
    bool editorInFront = isTagEditorOpen() && front == tagEditor->hwnd;
    if (front == hwnd || editorInFront) return false;
    bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    bool up = message == WM_KEYUP || message == WM_SYSKEYUP;
    return (down || up) && onHookKey(key.vkCode, down);
}

bool WinClipboard::onMouseHook(WPARAM message, const MSLLHOOKSTRUCT& mouse) {
    if (message == WM_MOUSEWHEEL) {
        RECT r{};
        GetWindowRect(hwnd, &r);
        if (PtInRect(&r, mouse.pt)) {
            POINT client = mouse.pt;
            ScreenToClient(hwnd, &client);
            float delta = float(short(HIWORD(mouse.mouseData))) / 120 * 60 * scale;
            onWheel(client, delta);
            return true;
        }
    } else if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN) {
        onHookButton(mouse.pt);
    }
    return false;
}

void WinClipboard::onInputTimer(unsigned id) {
    if (!hwnd) return;
    if (id == kFlashTimer) {
        KillTimer(hwnd, kFlashTimer + 0x8000);
        if (flashRow >= 0) {
            flashRow = -1;
            repaint();
        }
    } else if (id == kPasteTimer) {
        onPasteTimer();
    } else if (id == kFlashPaintTimer) {
        onFlashPaintTimer();
    }
}

void WinClipboard::onDpiChangedEvent() {
    hideTip();
    delete tipWindow;
    tipWindow = nullptr;
    delete previewWindow;
    previewWindow = nullptr;
    previewRow = -1;
    if (tagEditor) {
        tagEditor->close(false, false);
        delete tagEditor;
        tagEditor = nullptr;
    }
    formatScale = 0;
    repaint();
}
