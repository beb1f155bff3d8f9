// The overlays of the panel's modes: the category manager with its visible and hidden areas, the filter popup with
// its tag chips and the tag deletion confirmation, the name dialog with the dimming (also under the tag editor),
// and the category delete confirmation. Each records the rectangles that the input handlers test.
#include <algorithm>
#include <cmath>

#include "Clipboard/ClipText.h"
#include "Clipboard/WinClipboard.h"
#include "Core/ColorText.h"
#include "Nimb/Lang.h"
#include "Nimb/Theme.h"
#include "Tool/ToolbarChrome.h"

using Microsoft::WRL::ComPtr;
using Rect = D2D1_RECT_F;

namespace {

// Reads the theme at each call, so brushes made during a paint follow a theme change at the next
// one. Colours carry red in the top byte and alpha in the lowest.
ComPtr<ID2D1SolidColorBrush> pick(ID2D1DeviceContext* context, uint32_t light, uint32_t dark) {
    return ToolbarChrome::makeSolidBrush(context, isDarkTheme ? dark : light);
}

// An empty or reversed rectangle and a missing brush draw nothing, so callers need not test for
// them.
void fillRound(ID2D1DeviceContext* context, const Rect& r, float radius, ID2D1Brush* brush) {
    if (brush && r.right > r.left && r.bottom > r.top)
        context->FillRoundedRectangle(D2D1::RoundedRect(r, radius, radius), brush);
}

// The stroke width stays 1 at each scale, while the rectangle and radius arrive already scaled.
void outlineRound(ID2D1DeviceContext* context, const Rect& r, float radius, ID2D1Brush* brush) {
    context->DrawRoundedRectangle(D2D1::RoundedRect(r, radius, radius), brush, 1);
}

// A red disc with a white cross on the chip's top-right corner.
void deleteBadge(ID2D1DeviceContext* context, const Rect& chip, float s) {
    auto red = ToolbarChrome::makeSolidBrush(context, 0xEF4444FF);
    auto white = ToolbarChrome::makeSolidBrush(context, 0xFFFFFFFF);
    // The centre lies 5 inside the corner and the radius is 7, so the disc sticks out by 2. At
    // scale 1, a chip with right 100 and top 20 has its disc from 88 to 102 across and from 18 to
    // 32 down.
    float cx = chip.right - 5 * s, cy = chip.top + 5 * s, d = 2.4f * s;
    context->FillEllipse(D2D1::Ellipse(D2D1::Point2F(cx, cy), 7 * s, 7 * s), red.Get());
    context->DrawLine(D2D1::Point2F(cx - d, cy - d), D2D1::Point2F(cx + d, cy + d), white.Get(), 1.4f * s);
    context->DrawLine(D2D1::Point2F(cx - d, cy + d), D2D1::Point2F(cx + d, cy - d), white.Get(), 1.4f * s);
}

// Returns w and h unchanged even if they exceed the window; left and top then turn negative and
// the box overhangs evenly on both sides.
Rect centred(float W, float H, float w, float h) {
    float left = (W - w) / 2, top = (H - h) / 2;
    return D2D1::RectF(left, top, left + w, top + h);
}

}  // namespace

// Lays out both areas again at each paint, limits their scroll offsets, then paints and records
// what is on view. The steps depend on each other: the limits need the content heights, and the
// hint and drop marker need the final offsets and the recorded chips.
void WinClipboard::paintManager(ID2D1DeviceContext* context, Brushes& b) {
    float s = scale;
    RECT client{};
    GetClientRect(hwnd, &client);
    float W = float(client.right), H = float(client.bottom);
    // Splits the space from 90 down to 10 above the bottom into two equal areas with a gap of 10.
    // At an unscaled height of 500, (490 - 90 - 10) / 2 = 195, so the areas run from 90 to 285 and
    // from 295 to 490.
    float mid = 90 + ((H / s - 10 - 90) - 10) / 2;
    manager.upperRect = D2D1::RectF(10 * s, 90 * s, W - 10 * s, mid * s);
    manager.hiddenRect = D2D1::RectF(10 * s, (mid + 10) * s, W - 10 * s, H - 10 * s);
    manager.chipRects.clear();
    manager.chipTabs.clear();
    // Emptied because it is set again only if the add chip is on view; a chip scrolled away must
    // not keep its old place.
    manager.addRect = Rect{};
    int first = tabs.firstVisible();
    struct Placed {
        int tab;  // -1: the add-category chip
        Rect r;
    };
    // Places chips from left to right with line breaks, as if not scrolled, and reports the
    // content height. Scrolling is applied only in paintArea.
    auto layoutArea = [&](const Rect& area, bool upper, float& content) {
        std::vector<Placed> out;
        float x = area.left + 8 * s, y = area.top + 8 * s, bottom = 0;
        auto put = [&](int tab, float w) {
            if (x + w > area.right - 8 * s) {
                x = area.left + 8 * s;
                y += (38 + 5) * s;
            }
            out.push_back(Placed{tab, D2D1::RectF(x, y, x + w, y + 38 * s)});
            bottom = y + 38 * s;
            // The first visible tab is followed by a gap of 10.5 instead of 5, which leaves room
            // for the divider painted beside it.
            x += w + (upper && tab == first ? 10.5f : 5) * s;
        };
        for (int i = 0; i < int(tabs.items.size()); ++i) {
            // The upper area skips hidden tabs and the lower one skips the others, so each tab
            // lands in exactly one area.
            if (tabs.items[i].hidden == upper) continue;
            const ClipTab& tab = tabs.items[i];
            // Icons and single symbols get a square chip. Other labels get 24 of padding but no
            // less than the square: at scale 1, a text of 30 gives 54 and one of 10 gives 38.
            float w = tab.id == ClipTabId::Favorite || isSingleSymbol(tab.label)
                          ? 38 * s
                          : std::max(measureText(tab.label, formats.chip.Get()) + 24 * s, 38 * s);
            put(i, w);
        }
        if (upper) put(-1, 38 * s);
        // Measured from the top of the first line to the bottom of the last: two lines give 38 + 5
        // + 38 = 81. An area without chips counts as one line.
        content = out.empty() ? 38 * s : bottom - (area.top + 8 * s);
        return out;
    };
    auto upper = layoutArea(manager.upperRect, true, manager.upperContent);
    auto lower = layoutArea(manager.hiddenRect, false, manager.hiddenContent);
    // The limit is the content height less the area without its 8 of padding at top and bottom. An
    // area of 195 shows 179, so content of 210 scrolls by 31 at most. Done at each paint, since a
    // resize or a removed tab can lower the limit.
    auto clampOffset = [&](float& offset, float content, const Rect& area) {
        offset = std::clamp(offset, 0.0f, std::max(0.0f, content - ((area.bottom - area.top) - 16 * s)));
    };
    clampOffset(manager.upperScroll, manager.upperContent, manager.upperRect);
    clampOffset(manager.hiddenScroll, manager.hiddenContent, manager.hiddenRect);

    auto paintArea = [&](const Rect& area, std::vector<Placed>& chips, float offset, bool isUpper) {
        fillRound(context, area, 8 * s, b.card.Get());
        // Chips partly scrolled out are cut at the area's edge. Each push needs its pop, so the
        // loop may use continue but must not return.
        context->PushAxisAlignedClip(area, D2D1_ANTIALIAS_MODE_ALIASED);
        for (auto& chip : chips) {
            Rect r = D2D1::RectF(chip.r.left, chip.r.top - offset, chip.r.right, chip.r.bottom - offset);
            chip.r = r;
            // A chip out of view is skipped before its rectangle is recorded, so it cannot be hit
            // where it is not seen.
            if (r.bottom < area.top + 8 * s || r.top > area.bottom - 8 * s) continue;
            // The add chip has no tab behind it: it must be dealt with before chip.tab is used as
            // an index, and it is recorded apart from the tab chips.
            if (chip.tab < 0) {
                manager.addRect = r;
                fillRound(context, r, 8 * s, hover.addCategory ? b.hover.Get() : b.idle.Get());
                ID2D1Brush* plus = hover.addCategory ? b.text.Get() : b.secondary.Get();
                float cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
                context->DrawLine(D2D1::Point2F(cx - 5 * s, cy), D2D1::Point2F(cx + 5 * s, cy), plus, 1.4f * s);
                context->DrawLine(D2D1::Point2F(cx, cy - 5 * s), D2D1::Point2F(cx, cy + 5 * s), plus, 1.4f * s);
                continue;
            }
            // The two lists run in parallel. With some chips skipped, a position in chipRects says
            // nothing about the tab, so chipTabs carries it.
            manager.chipRects.push_back(r);
            manager.chipTabs.push_back(chip.tab);
            // Hover is held as a tab index, not as a chip position, so it still means the same tab
            // after scrolling.
            bool hovered = hover.managerChip == chip.tab;
            fillRound(context, r, 8 * s, hovered ? b.hover.Get() : b.idle.Get());
            const ClipTab& tab = tabs.items[chip.tab];
            if (tab.id == ClipTabId::Favorite) drawIcon(context, 0xE69B, r, b.text.Get(), 14 * s);
            else drawPanelText(context, tab.label, formats.chip.Get(), r, b.text.Get(), 2, 2, false, 0, 400);
            // Only custom categories offer deletion, and only while the pointer is on them.
            if (tab.id == ClipTabId::Custom && hovered) deleteBadge(context, r, s);
            if (isUpper && chip.tab == first) {
                auto divider = ToolbarChrome::makeSolidBrush(context, isDarkTheme ? 0x3A3A3A3C : 0xE6E3E33C);
                float x = r.right + 5 * s;
                context->DrawLine(D2D1::Point2F(x, r.top + 5 * s), D2D1::Point2F(x, r.bottom - 5 * s), divider.Get(),
                                  0.5f * s);
            }
        }
        context->PopAxisAlignedClip();
    };
    paintArea(manager.upperRect, upper, manager.upperScroll, true);
    paintArea(manager.hiddenRect, lower, manager.hiddenScroll, false);

    const Rect& L = manager.hiddenRect;
    // Where the last line of chips ends in the window. The centred hint shows while that is more
    // than 10 above the middle. For an unscrolled area from 295 to 490 the limit is 382.5: one
    // line ends at 341 and keeps the hint, two end at 384 and drop it.
    float chipsEnd = manager.hiddenContent - manager.hiddenScroll + 8 * s + L.top;
    if (lower.empty() || chipsEnd < (L.top + L.bottom) / 2 - 10 * s)
        drawPanelText(context, tr(L"clip.hiddenHint"), formats.chip.Get(),
                      D2D1::RectF(L.left + 12 * s, L.top, L.right - 12 * s, L.bottom), b.secondary.Get(), 2, 2, true,
                      0, 400);

    // Relies on the chips recorded by the two paintArea calls above, so it has to come after them;
    // painting it last also puts it over the chips.
    if (tabDrag.started && tabs.valid(tabDrag.tab)) {
        Rect bar{};
        bool found = false;
        for (size_t i = 0; i < manager.chipRects.size(); ++i)
            if (manager.chipTabs[i] == tabDrag.dropTab) {
                const Rect& r = manager.chipRects[i];
                // The bar is 2 wide and keeps 1 away from the chip on either side, which fits the
                // normal gap of 5.
                float x = tabDrag.dropAfter ? r.right + 1 * s : r.left - 3 * s;
                bar = D2D1::RectF(x, r.top + 3 * s, x + 2 * s, r.bottom - 3 * s);
                found = true;
            }
        // No painted chip is the target, for example when dropping into an empty area. The bar
        // then marks the first chip position of the target area.
        if (!found) {
            const Rect& area = tabDrag.dropHidden ? manager.hiddenRect : manager.upperRect;
            bar = D2D1::RectF(area.left + 8 * s, area.top + 8 * s, area.left + 10 * s, area.top + 46 * s);
        }
        fillRound(context, bar, 1 * s, b.green.Get());
    }
}

// Needs filterPopup.rect set beforehand and a count in tagCounts for each tag. Places all chips
// first, as the scroll limit depends on the total height, then paints those on view and finally
// the deletion question, if one is pending.
void WinClipboard::paintFilterPopup(ID2D1DeviceContext* context, Brushes& b) {
    float s = scale;
    const Rect A = filterPopup.rect;
    fillRound(context, A, 8 * s, b.card.Get());
    filterPopup.chipRects.clear();
    filterPopup.chipTags.clear();
    if (filterPopup.tags.empty()) {
        filterPopup.contentHeight = 0;
        drawPanelText(context, tr(L"clip.noCustomTags"), formats.chip.Get(),
                      D2D1::RectF(A.left + 12 * s, A.top + 12 * s, A.right - 12 * s, A.bottom - 12 * s),
                      b.secondary.Get(), 2, 2, false, 0, 400);
    } else {
        std::vector<Rect> placed;
        std::vector<std::wstring> labels;
        float x = A.left + 12 * s, y = A.top + 12 * s;
        // Turns false after the first chip for good. That suffices: each later line break follows
        // a chip on the line before, so only the very first chip could leave an empty line behind.
        bool firstOfLine = true;
        for (size_t i = 0; i < filterPopup.tags.size(); ++i) {
            std::wstring label = filterPopup.tags[i] + L" " + std::to_wstring(filterPopup.tagCounts[i]);
            float w = measureText(label, formats.chip.Get()) + 12 * s;
            if (x + w > A.right - 12 * s && !firstOfLine) {
                x = A.left + 12 * s;
                // A chip is 20 high with 6 between lines, so three lines take 26 + 26 + 20 = 72.
                y += 26 * s;
            }
            placed.push_back(D2D1::RectF(x, y, x + w, y + 20 * s));
            labels.push_back(label);
            x += w + 6 * s;
            firstOfLine = false;
        }
        // back() needs at least one chip, which the branch for an empty tag list guarantees.
        filterPopup.contentHeight = placed.back().bottom - (A.top + 12 * s);
        filterPopup.scroll = std::clamp(filterPopup.scroll, 0.0f,
                                        std::max(0.0f, filterPopup.contentHeight - ((A.bottom - A.top) - 24 * s)));
        auto chipHover = pick(context, 0xE5E5E5FF, 0x3A3A3AFF);
        context->PushAxisAlignedClip(A, D2D1_ANTIALIAS_MODE_ALIASED);
        for (size_t i = 0; i < placed.size(); ++i) {
            Rect r = placed[i];
            r.top -= filterPopup.scroll;
            r.bottom -= filterPopup.scroll;
            if (r.bottom < A.top + 1 || r.top > A.bottom - 1) continue;
            // Hover is a position among the painted chips, not a tag index; chipTags leads back to
            // the tag. With four tags scrolled out above, the first painted chip is 0 and stands
            // for tag 4.
            int painted = int(filterPopup.chipRects.size());
            filterPopup.chipRects.push_back(r);
            filterPopup.chipTags.push_back(int(i));
            bool current = filterPopup.tags[i] == list.tagFilter, hovered = painted == hover.popupChip;
            fillRound(context, r, 4 * s, current ? b.green.Get() : hovered ? chipHover.Get() : b.idle.Get());
            drawPanelText(context, labels[i], formats.chip.Get(), r,
                          current || hovered ? b.text.Get() : b.secondary.Get(), 2, 2, false, 0, 400);
            // No badge while the question is open, so that a second deletion is not offered behind
            // it.
            if (hovered && filterPopup.pendingDelete.empty()) deleteBadge(context, r, s);
        }
        context->PopAxisAlignedClip();
    }
    // An empty pendingDelete means that no question is open. The rectangles are reset so that
    // those of an earlier question do not linger.
    if (filterPopup.pendingDelete.empty()) {
        filterPopup.confirmRects = {};
        return;
    }
    auto dim = ToolbarChrome::makeSolidBrush(context, isDarkTheme ? 0x00000066 : 0x00000026);
    // Dims the popup alone, not the whole window as the dialogs do.
    fillRound(context, A, 8 * s, dim.Get());
    // Keeps at least 16 to each side of a narrow popup; in a wide one the box stops growing at
    // 286.
    float w = std::min((A.right - A.left) - 32 * s, 286 * s), h = 128 * s;
    float left = (A.left + A.right - w) / 2, top = (A.top + A.bottom - h) / 2;
    Rect box = D2D1::RectF(left, top, left + w, top + h);
    auto surface = pick(context, 0xFFFFFFFF, 0x2C2C2CFF);
    fillRound(context, box, 10 * s, surface.Get());
    outlineRound(context, box, 10 * s, b.border.Get());
    drawPanelText(context, tr(L"clip.tagDeleteTitle"), formats.body.Get(),
                  D2D1::RectF(box.left + 16 * s, top + 12 * s, box.right - 16 * s, top + 32 * s), b.text.Get(), 0, 2,
                  false, 0, 400);
    drawPanelText(context, trWithArg(L"clip.tagDeleteConfirm", filterPopup.pendingDelete), formats.detail.Get(),
                  D2D1::RectF(box.left + 16 * s, top + 36 * s, box.right - 16 * s, top + 82 * s), b.secondary.Get(),
                  0, 0, true, 0, 400);
    Rect del = D2D1::RectF(box.right - 84 * s, box.bottom - 38 * s, box.right - 16 * s, box.bottom - 12 * s);
    Rect cancel = D2D1::RectF(del.left - 8 * s - 68 * s, del.top, del.left - 8 * s, del.bottom);
    // The order fixes the button numbers: cancel is 1 and delete is 2, the same values that
    // hover.tagConfirmButton is compared with.
    filterPopup.confirmRects = {box, cancel, del};
    fillRound(context, cancel, 8 * s, hover.tagConfirmButton == 1 ? b.hover.Get() : b.idle.Get());
    drawPanelText(context, tr(L"clip.cancel"), formats.chip.Get(), cancel, b.text.Get(), 2, 2, false, 0, 400);
    auto hot = ToolbarChrome::makeSolidBrush(context, 0xDC2626FF);
    auto white = ToolbarChrome::makeSolidBrush(context, 0xFFFFFFFF);
    fillRound(context, del, 8 * s, hover.tagConfirmButton == 2 ? hot.Get() : b.red.Get());
    drawPanelText(context, tr(L"setting.delete"), formats.chip.Get(), del, white.Get(), 2, 2, false, 0, 400);
}

// Paints the dimming for two cases, the name dialog and the tag editor, and stops after it when
// only the editor is open.
void WinClipboard::paintNameDialog(ID2D1DeviceContext* context, Brushes& b) {
    float s = scale;
    RECT client{};
    GetClientRect(hwnd, &client);
    float W = float(client.right), H = float(client.bottom);
    // A reference, not a copy: the box painted below is the one that holds after layoutNameDialog
    // has run.
    const Rect& box = nameDialog.rects[0];
    bool dialog = nameDialog.open && box.right > box.left;
    if (!dialog && !isTagEditorOpen()) return;
    auto dim = ToolbarChrome::makeSolidBrush(context, isDarkTheme ? 0x00000073 : 0x00000033);
    fillRound(context, D2D1::RectF(0, 0, W, H), 12 * s, dim.Get());
    if (!dialog) return;
    // Has to run before the title, field and button rectangles are read below, so that they fit
    // the current window.
    layoutNameDialog();
    auto surface = pick(context, 0xFFFFFFFF, 0x2C2C2CFF);
    fillRound(context, box, 10 * s, surface.Get());
    outlineRound(context, box, 10 * s, b.border.Get());
    // Only a number above 0 means renaming; 0 and below bring up the title for a new category.
    bool rename = nameDialog.renameTab > 0;
    drawPanelText(context, tr(rename ? L"clip.categoryRename" : L"clip.categoryTitle"), formats.body.Get(),
                  nameDialog.rects[1], b.text.Get(), 0, 0, false, 0, 400);
    auto field = pick(context, 0xF5F4F4FF, 0x1A1A1AFF);
    // Only the field's background is painted here, none of its text.
    fillRound(context, nameDialog.rects[2], 8 * s, field.Get());
    const Rect& cancel = nameDialog.rects[3];
    auto cancelFill =
        hover.nameDialogButton == 1 ? pick(context, 0xD4D4D4FF, 0x4A4A4AFF) : pick(context, 0xFFFFFFFF, 0x171717FF);
    fillRound(context, cancel, 6 * s, cancelFill.Get());
    drawPanelText(context, tr(L"clip.cancel"), formats.chip.Get(), cancel, b.text.Get(), 2, 2, false, 0, 400);
    // The confirming button reverses the theme, light on dark and dark on light, to stand out from
    // cancel; okText is reversed to match.
    uint32_t ok = isDarkTheme ? 0xFAFAFAFF : 0x18181BFF;
    if (hover.nameDialogButton == 2) ok = shadeColor(ok, 0.09f);
    auto okFill = ToolbarChrome::makeSolidBrush(context, ok);
    auto okText = pick(context, 0xFAFAFAFF, 0x171717FF);
    fillRound(context, nameDialog.rects[4], 6 * s, okFill.Get());
    drawPanelText(context, tr(L"clip.create"), formats.chip.Get(), nameDialog.rects[4], okText.Get(), 2, 2, false, 0,
                  400);
}

// A valid manager.deleteTab is what opens this question. Without one, deleteRects keeps its last
// values, so a hit test has to look at deleteTab first.
void WinClipboard::paintDeleteConfirm(ID2D1DeviceContext* context, Brushes& b) {
    if (!tabs.valid(manager.deleteTab)) return;
    float s = scale;
    RECT client{};
    GetClientRect(hwnd, &client);
    float W = float(client.right), H = float(client.bottom);
    auto dim = ToolbarChrome::makeSolidBrush(context, isDarkTheme ? 0x00000073 : 0x00000033);
    fillRound(context, D2D1::RectF(0, 0, W, H), 12 * s, dim.Get());
    Rect box = centred(W, H, 300 * s, 150 * s);
    auto surface = pick(context, 0xFFFFFFFF, 0x2C2C2CFF);
    fillRound(context, box, 10 * s, surface.Get());
    outlineRound(context, box, 10 * s, b.border.Get());
    drawPanelText(context, tr(L"clip.categoryDeleteTitle"), formats.body.Get(),
                  D2D1::RectF(box.left + 16 * s, box.top + 14 * s, box.right - 16 * s, box.top + 36 * s), b.text.Get(),
                  0, 2, false, 0, 400);
    drawPanelText(context, tr(L"clip.categoryDeleteConfirm"), formats.detail.Get(),
                  D2D1::RectF(box.left + 16 * s, box.top + 44 * s, box.right - 16 * s, box.top + 86 * s),
                  b.secondary.Get(), 0, 0, true, 0, 400);
    // The buttons are set out from the right edge: delete is 60 wide with a margin of 16, then a
    // gap of 8, then cancel with 64.
    Rect cancel = D2D1::RectF(box.right - 148 * s, box.bottom - 44 * s, box.right - 84 * s, box.bottom - 16 * s);
    Rect del = D2D1::RectF(box.right - 76 * s, box.bottom - 44 * s, box.right - 16 * s, box.bottom - 16 * s);
    // Same order as in the tag question: index 1 is cancel and 2 is delete, matching
    // hover.deleteConfirmButton.
    manager.deleteRects = {box, cancel, del};
    // At rest cancel has the colour of the box itself, so the outline drawn next is what makes it
    // visible.
    auto cancelFill = hover.deleteConfirmButton == 1 ? pick(context, 0xD4D4D4FF, 0x4A4A4AFF) : surface;
    fillRound(context, cancel, 8 * s, cancelFill.Get());
    outlineRound(context, cancel, 8 * s, b.border.Get());
    drawPanelText(context, tr(L"clip.cancel"), formats.chip.Get(), cancel, b.text.Get(), 2, 2, false, 0, 400);
    auto red = ToolbarChrome::makeSolidBrush(
        context, hover.deleteConfirmButton == 2 ? shadeColor(0xEF4444FF, 0.09f) : 0xEF4444FF);
    auto white = ToolbarChrome::makeSolidBrush(context, 0xFFFFFFFF);
    fillRound(context, del, 8 * s, red.Get());
    drawPanelText(context, tr(L"setting.delete"), formats.chip.Get(), del, white.Get(), 2, 2, false, 0, 400);
}
