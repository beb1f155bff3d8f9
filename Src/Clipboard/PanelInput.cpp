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

// Stands in both coordinates for a pointer that has left the window. As the largest LONG it cannot
// be mistaken for a real client position, and onMouseMove must test for it before using the point
// in arithmetic.
constexpr LONG kLeave = 0x7fffffff;
// After a press the tips stay hidden this long (ms).
constexpr uint64_t kTipPauseAfterPressMs = 600;
// The title bar's height: a press there drags the window (DIPs).
constexpr float kTitleBarHeight = 40;
// A press on the scroll bar's track scrolls by this fraction of the list's height.
constexpr float kTrackPageFraction = 0.9f;
// A pointer that moves farther than this while pressed drags the tab strip or a category chip (DIPs; pixels for
// the chip).
constexpr float kStripDragDistance = 4;
constexpr LONG kChipDragDistance = 4;
// One wheel notch scrolls the filter popup and the manager's areas, and the tab strip, by this much (DIPs).
constexpr float kOverlayWheelStep = 40;
constexpr float kTabWheelStep = 48;

uint64_t now() { return GetTickCount64(); }

bool isLeave(POINT p) { return p.x == kLeave && p.y == kLeave; }

// The characters the key gives with the foreground window's keyboard layout and the keys held now; -1 for a dead
// key.
int translateKey(unsigned vk, unsigned scan, std::wstring& out) {
    // The front program's keys do not pass through this thread's queue, so the held keys are read
    // one by one with GetAsyncKeyState. The high bit marks a key as down. Caps Lock needs the low
    // bit too, its toggle state, which the loop does not give.
    BYTE state[256]{};
    for (int k = 0; k < 256; ++k)
        if (GetAsyncKeyState(k) & 0x8000) state[k] = 0x80;
    if (GetKeyState(VK_CAPITAL) & 1) state[VK_CAPITAL] |= 1;
    HWND front = GetForegroundWindow();
    HKL layout = GetKeyboardLayout(front ? GetWindowThreadProcessId(front, nullptr) : 0);
    wchar_t buffer[8]{};
    int n = ToUnicodeEx(vk, scan, state, buffer, 8, 0, layout);
    // A dead key leaves out untouched, because this return comes before the clear.
    if (n < 0) return -1;
    out.clear();
    // Control characters up to 0x1F are dropped, so the count and the text can disagree: Tab
    // returns 1 with an empty string. Callers therefore look at the text as well as at the number.
    for (int i = 0; i < n && i < 8; ++i)
        if (buffer[i] > 0x1F) out += buffer[i];
    return n;
}

bool isModifierKey(unsigned k) {
    // onHookKey returns false for these codes before it does anything else with them, so pressing
    // one neither closes the panel nor is withheld from the program in front.
    return (k >= 16 && k <= 18) || k == 20 || (k >= 160 && k <= 165) || k == 91 || k == 92;
}

// These keys give no text, so hookListKey closes the panel on them, but it negates this result so
// that they still reach the program in front.
bool passesAfterClose(unsigned k) { return k == 19 || k == 44 || (k >= 112 && k <= 135) || k == 145; }

}  // namespace

bool WinClipboard::Hover::overControl() const {
    // Index fields use -1 for none, since 0 is a valid row, tab or chip; the button codes use 0
    // for none and so can be tested directly.
    return row >= 0 || action || tab >= 0 || pin || close || manager || filter || nameDialogButton ||
           deleteConfirmButton || managerChip >= 0 || addCategory || addTag >= 0 || tagChip >= 0 || entry >= 0 ||
           popupChip >= 0 || tagConfirmButton;
}

bool WinClipboard::isImeComposing() const { return imeComposing(hwnd); }

void WinClipboard::chooseTab(int tab) {
    // onMouseUp hands over whatever tabAt finds at the press point, so an index that names no tab
    // has to be harmless here.
    if (!tabs.valid(tab)) return;
    list.tagFilter.clear();
    tabs.current = tab;
    scrollTabIntoView(tab);
    reloadClipboardItems();
    layoutRows();
    list.scrollY = 0;
    repaint();
}

void WinClipboard::onMouseDown(POINT p, bool right) {
    std::wstring text;
    Rect anchor{};
    // Remembers the tip of the pressed control. Even when the pause is over, updateTip keeps this
    // text hidden until the pointer has been over a place with another tip or with none.
    if (tipAt(text, anchor)) tip.suppressed = text;
    tip.notBefore = now() + kTipPauseAfterPressMs;
    hideTip();
    if (dismiss.closing) return;
    // The first handler that returns true uses up the press, so the order is the stacking order:
    // dialogs first, list last. An open manager or filter popup takes every press that reaches it,
    // which keeps clicks from falling through to the rows beneath.
    if (pressModal(p) || pressTitleBar(p, right) || pressManager(p) || pressToolbar(p) || pressFilterPopup(p) ||
        pressTabStrip(p) || pressRowControls(p) || pressScrollBar(p))
        return;
    int row = areas.rowAt(p);
    if (row >= 0) pasteRow(row);
}

bool WinClipboard::pressModal(POINT p) {
    if (manager.deleteTab >= 0) {
        // Rectangle 2 confirms and 1 cancels, while 0 is the whole dialog: a press inside it but
        // off both buttons leaves it open, and one outside cancels.
        if (rectContainsPoint(manager.deleteRects[2], p)) {
            // Read out before the dialog is closed, so the deletion does not depend on what
            // closing does to manager.deleteTab.
            int tab = manager.deleteTab;
            closeDeleteConfirm();
            deleteCategory(tab);
        } else if (!rectContainsPoint(manager.deleteRects[0], p) || rectContainsPoint(manager.deleteRects[1], p)) {
            closeDeleteConfirm();
        }
        return true;
    }
    if (isTagEditorOpen()) {
        closeTagEditor(true);
        return true;
    }
    if (!nameDialog.open) return false;
    // Rectangle 3 cancels, 4 confirms, 2 is the text box and 0 the whole dialog. The buttons and
    // the box are tested first, and a press elsewhere inside the dialog does nothing but is still
    // used up.
    if (rectContainsPoint(nameDialog.rects[3], p)) closeNameDialog();
    else if (rectContainsPoint(nameDialog.rects[4], p)) confirmNameDialog();
    else if (rectContainsPoint(nameDialog.rects[2], p)) {
        if (nameDialog.box) nameDialog.box->focus();
    } else if (!rectContainsPoint(nameDialog.rects[0], p)) closeNameDialog();
    return true;
}

bool WinClipboard::pressTitleBar(POINT p, bool right) {
    if (rectContainsPoint(areas.pin, p)) {
        pinned = !pinned;
        if (Setting::instance) Setting::instance->setFeatureBool(L"clipboardPinned", pinned);
        repaint();
        return true;
    }
    if (rectContainsPoint(areas.close, p)) {
        fadeClose(true);
        return true;
    }
    // The right button only presses the pin and close buttons.
    if (right) return true;
    // The point is in pixels and the height in DIPs, so at a scale of 1.5 the bar reaches down to
    // 60 pixels. Pin and close are tested earlier, so pressing them does not start a drag.
    if (float(p.y) >= kTitleBarHeight * scale) return false;
    drags.windowDragging = true;
    // The drag is measured in screen coordinates, because client coordinates would shift along
    // with the window that is being moved.
    GetCursorPos(&drags.windowDragCursor);
    RECT r{};
    GetWindowRect(hwnd, &r);
    drags.windowDragOrigin = POINT{r.left, r.top};
    // With the capture, moves and the release still arrive when the pointer gets outside the
    // window; onMouseUp gives it back.
    SetCapture(hwnd);
    return true;
}

bool WinClipboard::pressManager(POINT p) {
    if (!manager.open) return false;
    int chip = manager.chipAt(p);
    if (chip >= 0 && isOverManagerDeleteMark(chip, p)) {
        // An unused category goes at once; a used one asks first.
        if (countRowsInTab(chip) < 1) {
            deleteCategory(chip);
        } else if (tabs.items[chip].id == ClipTabId::Custom) {
            hidePreview();
            manager.deleteTab = chip;
            hover.deleteConfirmButton = 0;
            repaint();
        }
        // A used category that is not Custom stays as it is, yet the press is used up here so that
        // it does not arm a drag of the chip.
        return true;
    }
    if (chip >= 0) {
        bool custom = tabs.items[chip].id == ClipTabId::Custom;
        uint64_t t = now();
        if (custom && tabs.lastClicked == chip && isCategoryDoubleClick(tabs.lastClickTime, t)) {
            // Forgetting the chip makes a third quick press count as a first click again and not
            // as another double click.
            tabs.lastClicked = -1;
            nameDialog.renameTab = chip;
            openNameDialog();
            return true;
        }
        if (custom) {
            tabs.lastClicked = chip;
            tabs.lastClickTime = t;
        }
        // The press only arms the drag. startTabDrag sets started once the pointer has moved far
        // enough, and a release before that moves nothing.
        tabDrag.tab = chip;
        tabDrag.started = false;
        tabDrag.pressPoint = p;
        SetCapture(hwnd);
        return true;
    }
    // pressToolbar is not reached while the manager is open, so its two buttons are handled here
    // as well. The search box is left out and does not react.
    if (rectContainsPoint(areas.managerButton, p)) toggleCategoryManager();
    else if (rectContainsPoint(areas.filterButton, p)) toggleFilterPopup();
    else if (rectContainsPoint(manager.addRect, p)) {
        // renameTab holds the index of the category to rename; -1 opens the dialog for a new one.
        nameDialog.renameTab = -1;
        openNameDialog();
    }
    return true;
}

bool WinClipboard::pressToolbar(POINT p) {
    if (rectContainsPoint(areas.search, p)) activateForTyping();
    else if (rectContainsPoint(areas.managerButton, p)) toggleCategoryManager();
    else if (rectContainsPoint(areas.filterButton, p)) toggleFilterPopup();
    else return false;
    return true;
}

bool WinClipboard::pressFilterPopup(POINT p) {
    if (!filterPopup.open) return false;
    // While a deletion waits for its answer the chips cannot be pressed. A press inside the popup
    // but off both buttons changes nothing, and one outside closes the popup.
    if (!filterPopup.pendingDelete.empty()) {
        if (rectContainsPoint(filterPopup.confirmRects[2], p)) deleteTag(filterPopup.pendingDelete);
        else if (rectContainsPoint(filterPopup.confirmRects[1], p)) cancelTagDelete();
        else if (!rectContainsPoint(filterPopup.rect, p)) setFilterPopupOpen(false);
        return true;
    }
    // The delete marks are looked up before the chips, so a press on a mark asks for the deletion
    // and does not set the filter.
    int mark = filterChipDeleteAt(p);
    if (mark >= 0 && mark < int(filterPopup.tags.size())) {
        filterPopup.pendingDelete = filterPopup.tags[mark];
        hover.tagConfirmButton = 0;
        repaint();
        return true;
    }
    int chip = filterPopup.chipAt(p);
    if (chip >= 0 && chip < int(filterPopup.tags.size())) {
        // Works as a toggle: pressing the chip of the tag that already filters the list clears the
        // filter, and pressing another chip replaces it.
        list.tagFilter = list.tagFilter == filterPopup.tags[chip] ? L"" : filterPopup.tags[chip];
        setFilterPopupOpen(false);
        reloadClipboardItems();
        layoutRows();
        repaint();
        return true;
    }
    if (!rectContainsPoint(filterPopup.rect, p)) setFilterPopupOpen(false);
    return true;
}

bool WinClipboard::pressTabStrip(POINT p) {
    // A strip that scrolls is pressed first: a drag scrolls it, a click chooses the tab on release.
    if (tabs.scrollMax > 0 && rectContainsPoint(areas.tabStrip, p)) {
        drags.stripPressed = true;
        drags.stripDragging = false;
        drags.stripPressPoint = p;
        drags.stripScrollAtPress = tabs.scroll;
        SetCapture(hwnd);
        return true;
    }
    int tab = areas.tabAt(p);
    if (tab < 0) return false;
    chooseTab(tab);
    return true;
}

bool WinClipboard::pressRowControls(POINT p) {
    // The action rectangles exist once, for the hovered row, so the row comes from the hover state
    // and not from the point. The bound check covers a list that has become shorter since the last
    // move.
    int row = hover.row;
    if (row >= 0 && row < int(list.visibleRows.size())) {
        // The four buttons are, in order, copy, favorite, pin and delete; pointerHover reports the
        // same ones as 1 to 4.
        for (int i = 0; i < 4; ++i) {
            if (!rectContainsPoint(areas.actionRects[i], p)) continue;
            if (i == 0) copyRow(row);
            else if (i == 1) toggleFavorite(row);
            else if (i == 2) pinRow(list.rows[list.visibleRows[row]]);
            else deleteRow(row);
            return true;
        }
        // The add button and each tag chip of this row lead to the same editor, so the loop ends
        // at the first hit. Chips of other rows are passed over.
        bool tagArea = rectContainsPoint(areas.addTagButton(row), p);
        for (size_t i = 0; !tagArea && i < areas.tagChipRects.size(); ++i)
            tagArea = areas.tagChipRows[i] == row && rectContainsPoint(areas.tagChipRects[i], p);
        if (tagArea) {
            OpenTagEditor(row);
            return true;
        }
    }
    int entry = areas.valueEntryAt(p);
    if (entry < 0) return false;
    pasteSnippet(areas.entryTexts[entry], areas.entryRows[entry], entry);
    return true;
}

bool WinClipboard::pressScrollBar(POINT p) {
    // An empty rectangle means that there is no scroll bar to press.
    if (areas.scrollBar.right <= areas.scrollBar.left || !rectContainsPoint(areas.scrollBar, p)) return false;
    if (float(p.y) >= areas.thumbTop && float(p.y) < areas.thumbBottom) {
        drags.thumbDragging = true;
        // Keeping the distance from the thumb's top to the pointer stops the thumb from jumping
        // when the drag begins.
        drags.thumbGrabOffset = float(p.y) - areas.thumbTop;
        SetCapture(hwnd);
    } else {
        // A list 500 pixels high moves by 450, so 50 pixels of the old view stay visible. A press
        // above the thumb goes back, one below it goes forward.
        float page = kTrackPageFraction * (areas.listBottom - areas.listTop);
        scrollListBy(float(p.y) < areas.thumbTop ? -page : page);
    }
    return true;
}

void WinClipboard::onMouseMove(POINT p) {
    float s = scale;
    if (isTagEditorOpen() || drags.stripPressed || tabDrag.tab >= 0 || drags.thumbDragging || drags.windowDragging ||
        nameDialog.open)
        hidePreview();
    if (drags.stripPressed && !isLeave(p)) {
        // Once set, the flag stays until release, so bringing the pointer back to where it started
        // does not turn the drag into a click.
        if (std::abs(p.x - drags.stripPressPoint.x) > kStripDragDistance * s) drags.stripDragging = true;
        if (drags.stripDragging) {
            // Computed from the scroll position at the press and not step by step, so clamping at
            // an end adds up no error. With 100 at the press and the pointer 30 to the left, the
            // strip scrolls to 130.
            tabs.scroll =
                std::clamp(drags.stripScrollAtPress - float(p.x - drags.stripPressPoint.x), 0.0f, tabs.scrollMax);
            SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
            return repaint();
        }
    }
    if (isLeave(p)) {
        hideTip();
        hidePreview();
        if (hover.any()) {
            hover = Hover{};
            repaint();
        }
        return;
    }
    if (isTagEditorOpen()) return;
    if (drags.windowDragging) {
        POINT cursor{};
        GetCursorPos(&cursor);
        SetWindowPos(hwnd, nullptr, drags.windowDragOrigin.x + cursor.x - drags.windowDragCursor.x,
                     drags.windowDragOrigin.y + cursor.y - drags.windowDragCursor.y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return;
    }
    if (nameDialog.open) {
        int button = rectContainsPoint(nameDialog.rects[3], p) ? 1 : rectContainsPoint(nameDialog.rects[4], p) ? 2 : 0;
        if (button != hover.nameDialogButton) {
            hover.nameDialogButton = button;
            repaint();
        }
        return;
    }
    if (drags.thumbDragging) {
        // The thumb's free travel maps linearly to the scroll range. With a list 400 high, content
        // 1600 and a thumb of 100, travel is 300 and maxScroll 1200, so a thumb 150 below the top
        // gives 600. The check below avoids a division by zero when everything fits.
        float V = areas.listBottom - areas.listTop, travel = V - (areas.thumbBottom - areas.thumbTop);
        float maxScroll = list.contentHeight() * s - V;
        if (travel > 0 && maxScroll > 0) {
            float top = std::clamp(float(p.y) - drags.thumbGrabOffset, areas.listTop, areas.listTop + travel);
            list.scrollY = (top - areas.listTop) / travel * maxScroll;
            loadMoreIfNearEnd();
            repaint();
        }
        return;
    }
    if (tabDrag.tab >= 0) {
        if (!tabDrag.started) startTabDrag(p);
        // Tested again because startTabDrag may just have set it; the ghost then takes its place
        // on the same move.
        if (tabDrag.started) {
            moveDragGhost(p);
            updateTabDropTarget(p);
            repaint();
        }
        return;
    }
    // Must come first, since updatePreview works from the row that this call puts into the hover
    // state.
    pointerHover(p);
    updateTip();
    updatePreview();
}

// A pressed category chip starts its drag once the pointer moved far enough: the ghost chip shows its label.
void WinClipboard::startTabDrag(POINT p) {
    LONG dx = p.x - tabDrag.pressPoint.x, dy = p.y - tabDrag.pressPoint.y;
    // Compares squared distances, so no root is needed: a move of 4 pixels along one axis gives 16
    // and does not start the drag, while 3 by 3 gives 18 and does.
    if (dx * dx + dy * dy <= kChipDragDistance * kChipDragDistance || tabDrag.tab >= int(tabs.items.size())) return;
    float s = scale;
    tabDrag.started = true;
    hideTip();
    const ClipTab& tab = tabs.items[tabDrag.tab];
    bool icon = tab.id == ClipTabId::Favorite;
    // The least width in DIPs, kept for the favorite icon and single symbols. Other labels are
    // measured in pixels: 45 at a scale of 1.5 is 30 DIPs, plus 24 makes 54, and ghostWidth then
    // holds 81 pixels.
    float width = 38;
    if (tabDrag.ghostLabel) {
        tabDrag.ghostLabel->setFontFamily(icon ? L"font_family" : L"Microsoft YaHei");
        tabDrag.ghostLabel->setFontSize(icon ? 14 : 12);
        tabDrag.ghostLabel->setText(icon ? std::wstring(1, wchar_t(0xE69B)) : tab.label);
        if (!icon && !isSingleSymbol(tab.label)) {
            formats.ensure(scale);
            width = std::max(38.0f, measureText(tab.label, formats.chip.Get()) / s + 24);
        }
    }
    tabDrag.ghostWidth = width * s;
    if (tabDrag.ghost) {
        tabDrag.ghost->setSize(width, 38);
        tabDrag.ghost->show();
    }
}

void WinClipboard::pointerHover(POINT p) {
    auto in = [&](const Rect& r) { return rectContainsPoint(r, p); };
    bool changed = false;
    // Notes whether any field really changed, so that a pointer moving within one control causes
    // no repaint.
    auto set = [&](auto& field, auto value) {
        if (field != value) {
            field = value;
            changed = true;
        }
    };
    // Only the topmost layer is tracked. The fields of the layers it covers are not updated while
    // it is open.
    if (manager.deleteTab >= 0) {
        set(hover.deleteConfirmButton, in(manager.deleteRects[2]) ? 2 : in(manager.deleteRects[1]) ? 1 : 0);
    } else if (filterPopup.open && !filterPopup.pendingDelete.empty()) {
        set(hover.tagConfirmButton, in(filterPopup.confirmRects[2]) ? 2 : in(filterPopup.confirmRects[1]) ? 1 : 0);
        set(hover.popupChip, -1);
    } else {
        set(hover.pin, in(areas.pin));
        set(hover.close, in(areas.close));
        set(hover.manager, in(areas.managerButton));
        set(hover.filter, in(areas.filterButton));
        set(hover.searchArea, !manager.open && in(areas.search));
        int chip = -1;
        if (filterPopup.open) {
            chip = filterChipDeleteAt(p);
            if (chip < 0) {
                for (size_t i = 0; i < filterPopup.chipRects.size(); ++i)
                    if (in(filterPopup.chipRects[i])) chip = int(i);
            } else {
                for (size_t i = 0; i < filterPopup.chipTags.size(); ++i)
                    if (filterPopup.chipTags[i] == chip) chip = int(i);
            }
        }
        set(hover.popupChip, chip);
        if (manager.open) {
            int tab = manager.chipAt(p);
            set(hover.managerChip, tab);
            set(hover.managerDelete, tab >= 0 && isOverManagerDeleteMark(tab, p));
            set(hover.addCategory, in(manager.addRect));
        } else if (!filterPopup.open) {
            set(hover.tab, areas.tabAt(p));
            int row = -1, action = 0, addTag = -1, tagChip = -1, entry = -1;
            // Rows can be scrolled partly out of the list, so hits above or below its visible part
            // do not count.
            if (float(p.y) >= areas.listTop && float(p.y) < areas.listBottom) {
                row = areas.rowAt(p);
                // The action rectangles belong to the row hovered before this move. On entering a
                // new row no action is reported; a later move over the same row can find one.
                if (row >= 0 && row == hover.row)
                    for (int i = 0; i < 4; ++i)
                        if (in(areas.actionRects[i])) action = i + 1;
                if (row >= 0 && in(areas.addTagButton(row))) addTag = row;
                for (size_t i = 0; i < areas.tagChipRects.size(); ++i)
                    if (in(areas.tagChipRects[i])) tagChip = int(i);
                entry = areas.valueEntryAt(p);
            }
            set(hover.row, row);
            set(hover.action, action);
            set(hover.addTag, addTag);
            set(hover.tagChip, tagChip);
            set(hover.entry, entry);
        }
    }
    if (!changed) return;
    // The selection follows the pointer, so Enter pastes the row under it. As this runs only after
    // a change, a selection moved by the arrow keys survives small pointer moves, and leaving the
    // rows keeps the last selection.
    if (hover.row >= 0 && hover.row != list.selectedRow) list.selectedRow = hover.row;
    repaint();
}

void WinClipboard::updateTip() {
    if (!hwnd || isTagEditorOpen() || nameDialog.open || drags.windowDragging || drags.thumbDragging ||
        tabDrag.tab >= 0) {
        hideTip();
        return;
    }
    std::wstring text;
    Rect anchor{};
    if (!tipAt(text, anchor)) {
        // Being over a place without a tip ends the suppression, so coming back to the pressed
        // control can show its tip again.
        tip.suppressed.clear();
        hideTip();
        return;
    }
    if (now() < tip.notBefore) {
        hideTip();
        return;
    }
    if (text == tip.suppressed) return;
    tip.suppressed.clear();
    // The same text at the same anchor is already handled, so the tip is not shown anew on every
    // move.
    if (text == tip.text && memcmp(&anchor, &tip.anchor, sizeof(anchor)) == 0) return;
    showTip(text, anchor);
}

void WinClipboard::updatePreview() {
    Setting* setting = Setting::instance;
    if (!setting || !setting->getFeatureBool(L"hoverPreview", false)) return;
    if (isTagEditorOpen() || manager.open || filterPopup.open || nameDialog.open || manager.deleteTab >= 0 ||
        drags.stripPressed || tabDrag.tab >= 0 || drags.thumbDragging || drags.windowDragging || dismiss.closing)
        return;
    // Not while fading out (the fade-in clears fadingIn once it is done, so a shown panel is opaque).
    if (!fadingIn && opacity < 0.999f) return;
    // A row whose preview is already up is skipped; otherwise each pointer move would read the
    // image size and show the preview again.
    if (hover.row < 0 || hover.row >= int(list.visibleRows.size()) || hover.row == preview.row) return;
    const Rect* painted = nullptr;
    for (size_t i = 0; i < areas.rowRectRows.size(); ++i)
        if (areas.rowRectRows[i] == hover.row) painted = &areas.rowRects[i];
    // Only rows with a recorded rectangle can anchor a preview.
    if (!painted) return hidePreview();
    float s = scale;
    POINT a{LONG(std::lround(painted->left - 10 * s)), LONG(std::lround(painted->top))};
    POINT b{LONG(std::lround(painted->right + 10 * s)), LONG(std::lround(painted->bottom))};
    ClientToScreen(hwnd, &a);
    ClientToScreen(hwnd, &b);
    RECT anchor{a.x, a.y, b.x, b.y};
    // Made on first use and then kept. It is built with the current scale, which is why
    // onDpiChangedEvent deletes it.
    if (!preview.window) preview.window = new ShotPreviewWindow(scale, 24);
    preview.row = hover.row;
    const ClipRow& row = list.rows[list.visibleRows[hover.row]];
    bool picture = row.kind == L"screenshot" || row.kind == L"image" || row.kind == L"record";
    if (picture && !row.previewPath.empty()) {
        ImageSize size = readImageSize(row.previewPath);
        // The size read from the file comes first, and the stored one fills in when that fails.
        // Without either, a record goes on to the file preview below, while the other picture
        // kinds end at hidePreview.
        int w = size.width, h = size.height;
        if (w <= 0 || h <= 0) {
            w = row.item.width;
            h = row.item.height;
        }
        if (w > 0 && h > 0) return preview.window->showImagePreview(row.previewPath, w, h, anchor);
    }
    if (row.kind == L"text" && !row.text().empty()) return preview.window->showTextPreview(row.text(), anchor);
    if (row.kind == L"files" || row.kind == L"record") {
        std::vector<std::wstring> paths = row.item.files;
        if (paths.empty() && !row.item.filePath.empty()) paths.push_back(row.item.filePath);
        if (!paths.empty()) return preview.window->showFilesPreview(paths, anchor);
    }
    hidePreview();
}

void WinClipboard::onMouseUp(POINT p, bool) {
    if (drags.stripPressed) {
        // Copied before the flags are reset, because the release still has to tell a drag from a
        // click.
        bool dragged = drags.stripDragging;
        drags.stripPressed = drags.stripDragging = false;
        ReleaseCapture();
        // Uses the point of the press and not of the release, which may lie a few pixels away on
        // the neighbouring tab.
        if (!dragged) chooseTab(areas.tabAt(drags.stripPressPoint));
        return;
    }
    if (tabDrag.tab < 0) {
        if (drags.thumbDragging || drags.windowDragging) {
            drags.thumbDragging = drags.windowDragging = false;
            ReleaseCapture();
        }
        return;
    }
    if (tabDrag.started) {
        updateTabDropTarget(p);
        // The All category may be reordered but not dropped among the hidden ones.
        bool allToHidden =
            tabDrag.tab < int(tabs.items.size()) && tabs.items[tabDrag.tab].id == ClipTabId::All && tabDrag.dropHidden;
        // Dropping a chip on itself changes nothing, so the categories are neither saved nor
        // reloaded.
        if (tabDrag.dropTab != tabDrag.tab && !allToHidden && tabDrag.tab < int(tabs.items.size())) {
            tabs.move(tabDrag.tab, tabDrag.dropTab, tabDrag.dropAfter, tabDrag.dropHidden);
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
    // Losing the capture ends a drag without a drop: tabs.move is called only on a real release.
    drags.stripPressed = drags.stripDragging = drags.thumbDragging = drags.windowDragging = false;
    endTabDrag();
}

void WinClipboard::onWheel(POINT p, float d) {
    hideTip();
    hidePreview();
    if (manager.deleteTab >= 0) return;
    // Only the direction of d counts for the popup, the manager and the tab strip, which move one
    // fixed step per event. The list uses the full distance.
    float s = scale, r = d > 0 ? -1.0f : 1.0f;
    if (filterPopup.open) {
        if (!filterPopup.pendingDelete.empty()) return;
        float height = filterPopup.rect.bottom - filterPopup.rect.top;
        // The upper limit is what does not fit: content of 500 in a popup 300 high at scale 1 can
        // scroll by 500 - 276 = 224. The inner max keeps the limit from going below zero when all
        // of it fits.
        filterPopup.scroll = std::clamp(filterPopup.scroll + r * kOverlayWheelStep * s, 0.0f,
                                        std::max(0.0f, filterPopup.contentHeight - (height - 24 * s)));
        return repaint();
    }
    if (manager.open) {
        // The manager has two areas that scroll separately; a wheel turn anywhere outside the
        // hidden one goes to the upper one.
        bool hidden = rectContainsPoint(manager.hiddenRect, p);
        const Rect& area = hidden ? manager.hiddenRect : manager.upperRect;
        float& offset = hidden ? manager.hiddenScroll : manager.upperScroll;
        float content = hidden ? manager.hiddenContent : manager.upperContent;
        offset = std::clamp(offset + r * kOverlayWheelStep * s, 0.0f,
                            std::max(0.0f, content - ((area.bottom - area.top) - 16 * s)));
        return repaint();
    }
    if (tabs.scrollMax > 0 && float(p.y) >= kTabStripTop * s && float(p.y) <= kTabStripBottom * s) {
        tabs.scroll = std::clamp(tabs.scroll + r * kTabWheelStep * s, 0.0f, tabs.scrollMax);
        return repaint();
    }
    // A positive d means the wheel was turned up, while scrollListBy counts downwards, hence the
    // sign.
    scrollListBy(-d);
    loadMoreIfNearEnd();
}

void WinClipboard::onSetCursorEvent(bool* handled) {
    if (isTagEditorOpen()) return;
    POINT p{};
    GetCursorPos(&p);
    ScreenToClient(hwnd, &p);
    // Over the search box handled stays as it was, so the cursor is left to the default handling.
    if (!manager.open && rectContainsPoint(areas.search, p)) return;
    if (!hover.overControl()) return;
    SetCursor(LoadCursorW(nullptr, IDC_HAND));
    *handled = true;
}

// Escape cancels the category's deletion, Enter confirms it; false for another key.
bool WinClipboard::deleteConfirmKey(unsigned vk) {
    int tab = manager.deleteTab;
    if (vk == VK_ESCAPE) closeDeleteConfirm();
    else if (vk == VK_RETURN) {
        closeDeleteConfirm();
        deleteCategory(tab);
    } else return false;
    return true;
}

void WinClipboard::onKeyDown(unsigned vk) {
    if (manager.deleteTab >= 0) {
        deleteConfirmKey(vk);
        return;
    }
    if (nameDialog.open) {
        // During an IME composition Enter and Escape belong to the composition and must not close
        // or confirm the dialog.
        if (isImeComposing()) return;
        if (vk == VK_RETURN) confirmNameDialog();
        else if (vk == VK_ESCAPE) closeNameDialog();
        return;
    }
    if (manager.open) {
        if (vk == VK_ESCAPE || vk == VK_RETURN) toggleCategoryManager();
        return;
    }
    if (isImeComposing()) return;
    if (vk == VK_ESCAPE) fadeClose(true);
    else if (vk == VK_RETURN && list.selectedRow >= 0) pasteRow(list.selectedRow);
}

void WinClipboard::onSearchChanged(const std::wstring& text) {
    if (searchTextGuard) return;
    if (nameDialog.open) {
        // Setting the text can bring this handler in again, and the guard makes that call return
        // at once. While the name dialog is open, the search box is thus put back to the text the
        // list is filtered by.
        searchTextGuard = true;
        if (searchBox) searchBox->setText(list.searchText);
        searchTextGuard = false;
        return;
    }
    applySearchText(text);
}

bool WinClipboard::onHookKey(unsigned k, bool down) {
    if (k > 255) return false;
    if (!down) {
        // A release is swallowed only if its press was marked as swallowed, so a program that saw
        // the press also gets the release.
        if (!swallowedKeys[k]) return false;
        swallowedKeys[k] = false;
        return true;
    }
    if (isOpenClipboardHotkey(int(k))) return false;
    if (isModifierKey(k)) return false;
    auto held = [](int key) { return (GetAsyncKeyState(key) & 0x8000) != 0; };
    // Shortcuts with Ctrl, Alt or a Windows key stay with the front program. Shift is not tested,
    // so capitals and shifted signs can still be typed into the search.
    if (held(VK_CONTROL) || held(VK_MENU) || held(VK_LWIN) || held(VK_RWIN)) return false;
    if (isTagEditorOpen()) return false;
    if (manager.deleteTab >= 0) return deleteConfirmKey(k);
    if (filterPopup.open && !filterPopup.pendingDelete.empty()) {
        if (k == VK_RETURN) deleteTag(filterPopup.pendingDelete);
        else if (k == VK_ESCAPE) cancelTagDelete();
        else return false;
        return true;
    }
    if (nameDialog.open) return hookNameDialogKey(k);
    if (manager.open) {
        // Any key that gets this far closes the manager. Enter and Escape stop there, while a
        // letter goes on to the list and is added to the search text.
        toggleCategoryManager();
        if (k == VK_ESCAPE || k == VK_RETURN) return true;
    }
    return hookListKey(k);
}

// A key typed into the name dialog while another window has the focus; true swallows it.
bool WinClipboard::hookNameDialogKey(unsigned k) {
    if (isImeComposing()) return false;
    if (k == VK_RETURN) confirmNameDialog();
    else if (k == VK_ESCAPE) closeNameDialog();
    else if (k == VK_BACK) {
        if (nameDialog.box && !nameDialog.box->text().empty()) {
            std::wstring text = nameDialog.box->text();
            text.pop_back();
            nameDialog.box->setText(text);
        }
    } else {
        std::wstring typed;
        // Keys that give no printable text, dead keys included, go on to the front program and
        // leave the dialog unchanged.
        if (translateKey(k, MapVirtualKeyW(k, MAPVK_VK_TO_VSC), typed) <= 0 || typed.empty()) return false;
        if (nameDialog.box) nameDialog.box->setText(nameDialog.box->text() + typed);
    }
    repaint();
    return true;
}

// A key for the list while another window has the focus: Enter pastes, the arrows and pages select, Escape
// closes, a character goes into the search text; another key closes the panel. True swallows it.
bool WinClipboard::hookListKey(unsigned k) {
    switch (k) {
        case VK_BACK: {
            std::wstring text = list.searchText;
            if (!text.empty()) {
                text.pop_back();
                // Characters beyond the basic plane, such as many emoji, take two UTF-16 units.
                // After the low one is removed, a high surrogate at the end is half a character
                // and has to go too.
                if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) text.pop_back();
                applySearchText(text);
            }
            return true;
        }
        case VK_RETURN:
            if (list.selectedRow >= 0) pasteRow(list.selectedRow);
            return true;
        case VK_ESCAPE:
            closeNow(true);
            return true;
        case VK_UP:
        case VK_DOWN:
        case VK_PRIOR:
        case VK_NEXT:
            moveSelection(k == VK_UP ? -1 : k == VK_DOWN ? 1 : k == VK_PRIOR ? -5 : 5);
            // Marks the press so that onHookKey also swallows the matching release.
            swallowedKeys[k] = true;
            return true;
        case VK_HOME:
        case VK_END:
            // An empty list has no row to select, so the selection becomes -1, which Enter
            // ignores.
            list.selectedRow = list.visibleRows.empty() ? -1 : k == VK_HOME ? 0 : int(list.visibleRows.size()) - 1;
            scrollSelectionIntoView();
            repaint();
            swallowedKeys[k] = true;
            return true;
        // These codes stand for input handled by an IME or sent as a Unicode character, not for a
        // key that could be translated, so they pass and the panel stays open.
        case VK_PROCESSKEY:
        case VK_PACKET:
            return false;
        default:
            break;
    }
    std::wstring typed;
    int n = translateKey(k, MapVirtualKeyW(k, MAPVK_VK_TO_VSC), typed);
    // A dead key only prepares the next character, so it passes on without closing the panel.
    if (n < 0) return false;
    if (!typed.empty()) {
        applySearchText(list.searchText + typed);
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
    // Presses inside the panel come through onMouseDown. The tag editor is a window of its own and
    // needs its own test below.
    if (PtInRect(&panel, screen)) return;
    if (isTagEditorOpen()) {
        RECT editor{};
        GetWindowRect(tagEditor->hwnd, &editor);
        if (PtInRect(&editor, screen)) return;
    }
    // An unpinned panel closes on any press outside it. A pinned one stays and gives up just one
    // open layer per press, in the order below.
    if (!pinned) return fadeClose(false);
    if (isTagEditorOpen()) closeTagEditor(false);
    else if (nameDialog.open) closeNameDialog();
    else if (manager.deleteTab >= 0) closeDeleteConfirm();
    else if (filterPopup.open) setFilterPopupOpen(false);
}

bool WinClipboard::onKeyboardHook(WPARAM message, const KBDLLHOOKSTRUCT& key) {
    // A pinned panel stays open while the user works elsewhere, so it must not take the keys typed
    // there.
    if (pinned) return false;
    HWND front = GetForegroundWindow();
    bool editorInFront = isTagEditorOpen() && front == tagEditor->hwnd;
    // With the panel or its tag editor in front, keys arrive as normal window messages; taking
    // them here too would bypass that route.
    if (front == hwnd || editorInFront) return false;
    // The SYS variants are sent for keys pressed together with Alt and have to be recognised as
    // presses and releases too.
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
            // The high word holds a signed amount, and without the cast to short a downward turn
            // would become a large positive number. One notch is 120, which gives 60 DIPs, or 90
            // pixels at a scale of 1.5.
            float delta = float(short(HIWORD(mouse.mouseData))) / 120 * 60 * scale;
            onWheel(client, delta);
            return true;
        }
    } else if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN) {
        // The press is only observed: the hook returns false, so the click still reaches the
        // window under the pointer.
        onHookButton(mouse.pt);
    }
    return false;
}

void WinClipboard::onInputTimer(unsigned id) {
    if (!hwnd) return;
    if (id == kFlashTimer) {
        // A Windows timer repeats until it is killed, so the first tick stops it and the flash
        // ends once.
        KillTimer(hwnd, kFlashTimer + 0x8000);
        if (paste.flashRow >= 0) {
            paste.flashRow = -1;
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
    // The tip and preview windows are dropped with the old DPI, and updatePreview makes a new
    // preview window when one is next needed.
    delete tip.window;
    tip.window = nullptr;
    delete preview.window;
    preview.window = nullptr;
    // Without this reset updatePreview would take the hovered row as already shown and skip it.
    preview.row = -1;
    if (tagEditor) {
        // The editor is closed before it is deleted, and the pointer is cleared so that no later
        // check finds the old object.
        tagEditor->close(false, false);
        delete tagEditor;
        tagEditor = nullptr;
    }
    formats.scale = 0;
    repaint();
}
