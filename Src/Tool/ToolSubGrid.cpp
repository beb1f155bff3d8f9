// The row machinery that lives in the style bar window itself: the snapshot grid of the demo canvas (thumbnails
// of the demo snapshots, reordered by dragging) and the swatch marks of the whiteboard row.
#include <algorithm>
#include <cmath>

#include "Annot/ShapeBase.h"
#include "Annot/ShapeStore.h"
#include "Tool/CaptureSurface.h"
#include "Tool/DemoCanvasState.h"
#include "Tool/ToolCap.h"
#include "Tool/ToolNestedPanel.h"
#include "Tool/ToolSub.h"
#include "Tool/ToolbarMetrics.h"

using namespace Nimb;

namespace {

// Cell sizes and gaps are unscaled units: node positions use them as they are, while painting and
// mouse handling work in pixels and multiply by the scale. layoutSnapshotGrid sizes the scroller
// and places the number labels, and paintSnapshotGrid draws the cells beneath them from the same
// column and row arithmetic. A press, its moves and the release share the state in grid; the
// release either reorders the snapshots or shows one. Showing a snapshot moves shapes between the
// live store and the snapshot records, so only one place holds them at a time.
constexpr float kCellW = 60, kCellH = 45, kGap = 12;
constexpr int kColumns = 5, kVisibleRows = 3;

float fl(float v) { return std::floor(v); }

// The bitmap fitted into the rectangle, uniformly scaled and centred.
D2D1_RECT_F fitInto(ID2D1Bitmap* bitmap, const D2D1_RECT_F& r) {
    D2D1_SIZE_F size = bitmap->GetSize();
    float w = r.right - r.left, h = r.bottom - r.top;
    // A bitmap without area would cause a division by zero below, so the whole rectangle is
    // returned.
    if (size.width <= 0 || size.height <= 0) return r;
    // The smaller ratio keeps the whole picture inside. A 1920 by 1080 bitmap in a 60 by 45 cell
    // gets k = 0.03125, so it becomes 60 by 33.75 with 5.625 free above and below.
    float k = std::min(w / size.width, h / size.height);
    float dw = size.width * k, dh = size.height * k;
    float left = r.left + (w - dw) / 2, top = r.top + (h - dh) / 2;
    return D2D1::RectF(left, top, left + dw, top + dh);
}

}  // namespace

// Brings the row in line with the current snapshot list: size, labels, button colours, window
// position and a repaint. Call it after the number of snapshots or the shown one changes.
void ToolSub::layoutSnapshotGrid() {
    if (!rowActive || style.toolId != ToolId::DemoSnapshot || !grid.scroller || !grid.host || grid.layoutRunning)
        return;
    CaptureSurface* cap = captureHost();
    DemoCanvasState* demo = cap ? cap->demoCanvasState() : nullptr;
    if (!demo) return;
    // Blocks a nested call while the sizing and rendering below run. It is cleared only at the
    // end, so an early return added in between would stop all later layouts.
    grid.layoutRunning = true;
    if (tip) tip->hide();
    int count = int(demo->snapshots.size());
    // Compared before the stored count is replaced, so only a grown list asks for a scroll to the
    // end.
    if (count > grid.count) grid.scrollToEnd = true;
    grid.count = count;
    // Seven snapshots give five columns and two rows: a width of 4 * 12 + 5 * 60 = 348 and a
    // height of 12 + 2 * 45 = 102. Beyond three rows the visible height stays at 159 and the rest
    // is reached by scrolling.
    int c = std::min(count, kColumns);
    float gridWidth = count == 0 ? 0 : (c - 1) * kGap + c * kCellW;
    int rows = (count + kColumns - 1) / kColumns;
    int v = std::min(rows, kVisibleRows);
    float visibleHeight = rows == 0 ? 0 : (v - 1) * kGap + v * kCellH;
    // The lower bound keeps the row from shrinking with the grid when there are few snapshots or
    // none.
    float rowWidth = std::max(gridWidth, 3 * (ToolbarMetrics::smallSize + ToolbarMetrics::iconSize));
    grid.host->setWidth(rowWidth);
    if (count == 0) {
        for (Label* badge : grid.badges) badge->hide();
        if (grid.content) grid.content->hide();
        grid.scroller->hide();
        rowLayout.extraHeight = 0;
    } else {
        grid.scroller->show();
        grid.scroller->setSize(rowWidth, visibleHeight);
        float fullHeight = (rows - 1) * kGap + rows * kCellH;
        // The canvas is created on the first layout that has a snapshot and then reused, so other
        // methods must expect it to be null before that.
        if (!grid.content) {
            grid.content = grid.scroller->content->add<Canvas>();
            grid.content->setPositionType(Flex::Absolute);
            grid.content->setPosition(Flex::EdgeLeft, 0);
            grid.content->setPosition(Flex::EdgeTop, 0);
        }
        grid.content->show();
        grid.content->setSize(rowWidth, fullHeight);
        // The content takes the height of all rows, not just the visible ones; that difference is
        // the scroll range.
        grid.scroller->content->setHeight(fullHeight);
        // Labels are only ever added. Surplus ones are hidden in the next loop and come back when
        // the list grows again.
        while (int(grid.badges.size()) < count) {
            Label* badge = grid.content->add<Label>();
            badge->setFontSize(9);
            badge->setTextColor(Color::opaque(0xFFFFFF));
            badge->setSize(18, 13);
            badge->setAlignItems(Flex::AlignCenter);
            badge->setJustifyContent(Flex::JustifyCenter);
            badge->setPositionType(Flex::Absolute);
            grid.badges.push_back(badge);
        }
        for (int i = 0; i < int(grid.badges.size()); ++i) {
            Label* badge = grid.badges[i];
            if (i >= count) {
                badge->hide();
                continue;
            }
            badge->setText(std::to_wstring(i + 1));
            // Index 6 lies in column 1 of row 1, so its label goes to left 72 + 3 = 75 and top 57
            // + 3 = 60.
            badge->setPosition(Flex::EdgeLeft, (i % kColumns) * (kCellW + kGap) + 3);
            badge->setPosition(Flex::EdgeTop, (i / kColumns) * (kCellH + kGap) + 3);
            badge->show();
        }
        rowLayout.extraHeight = visibleHeight + 12;
    }
    // The row height is divided by the scale to match the unscaled width. The extra height has to
    // be set before this point, as it is in both branches above.
    setSize(rowWidth + 2 * ToolbarMetrics::sidePadding, rowHeight() / (scale > 0 ? scale : 1));
    // Changes colours only; a dimmed button still receives its clicks here.
    auto enable = [this](Button* button, bool on) {
        if (!button) return;
        Color c = on ? toolbarColors.text : toolbarColors.dimmedText;
        button->setTextColor(c);
        button->setHoverTextColor(on ? Color::opaque(0x34C759) : toolbarColors.dimmedText);
    };
    // A negative snapshotIndex means that no snapshot is shown, so there is nothing to delete.
    enable(grid.deleteBtn, demo->snapshotIndex >= 0);
    enable(grid.saveBtn, count > 0);
    if (visible) placeNearAnchor(screenBounds());
    requestLayout();
    render();
    grid.layoutRunning = false;
}

// Redraws the whole grid in pixels, including rows scrolled out of view. The numbers are separate
// labels, so only their backing is drawn here.
void ToolSub::paintSnapshotGrid() {
    CaptureSurface* cap = captureHost();
    DemoCanvasState* demo = cap ? cap->demoCanvasState() : nullptr;
    if (!demo || !grid.content || !grid.content->visual->isVisible()) return;
    ID2D1DeviceContext* dc = grid.content->beginDraw();
    if (!dc) return;
    float s = scale > 0 ? scale : 1;
    dc->Clear(D2D1::ColorF(0, 0, 0, 0));
    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> green, badge, placeholder;
    const Color& bg = toolbarColors.background;
    // Weighted brightness of the toolbar background from 0 to 1. A background of 40, 40, 40 gives
    // about 0.16 and so the dark placeholder grey, while white gives 1 and the light one.
    float luminance = (0.299f * bg.r + 0.587f * bg.g + 0.114f * bg.b) / 255;
    float grey = luminance < 0.5f ? 51 / 255.0f : 229 / 255.0f;
    dc->CreateSolidColorBrush(D2D1::ColorF(0.204f, 0.78f, 0.349f, 1), &green);
    dc->CreateSolidColorBrush(D2D1::ColorF(0, 0, 0, 0.55f), &badge);
    dc->CreateSolidColorBrush(D2D1::ColorF(grey, grey, grey, 1), &placeholder);
    int count = int(demo->snapshots.size());
    float cw = fl(kCellW * s), ch = fl(kCellH * s), r = fl(5 * s);
    for (int i = 0; i < count; ++i) {
        // Edges are rounded down to whole pixels so that cells stay sharp at fractional scales. At
        // 1.25 the cell of index 1 starts at 90 and is 75 wide and 56 high.
        float left = fl((i % kColumns) * (kCellW + kGap) * s), top = fl((i / kColumns) * (kCellH + kGap) * s);
        D2D1_RECT_F cell = D2D1::RectF(left, top, left + cw, top + ch);
        dc->FillRoundedRectangle(D2D1::RoundedRect(cell, r, r), placeholder.Get());
        // A snapshot without a bitmap simply leaves its placeholder visible.
        if (ID2D1Bitmap* bitmap = cap->snapshotBitmap(i)) {
            dc->PushAxisAlignedClip(cell, D2D1_ANTIALIAS_MODE_ALIASED);
            dc->DrawBitmap(bitmap, fitInto(bitmap, cell), 1, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
            dc->PopAxisAlignedClip();
        }
        // The same box as the label in layoutSnapshotGrid, offset by 3 and sized 18 by 13, so the
        // two must change together.
        D2D1_RECT_F b = D2D1::RectF(left + 3 * s, top + 3 * s, left + 21 * s, top + 16 * s);
        dc->FillRoundedRectangle(D2D1::RoundedRect(b, fl(3 * s), fl(3 * s)), badge.Get());
        if (i == demo->snapshotIndex) {
            // A stroke is centred on its path, so the frame moves in by half the stroke on top of
            // the inset. At scale 1 the path runs 2 pixels inside the cell and the line covers
            // pixels 1 to 3.
            float inset = fl(s), stroke = fl(2 * s), radius = r - fl(s);
            D2D1_RECT_F frame = D2D1::RectF(cell.left + inset + stroke / 2, cell.top + inset + stroke / 2,
                                            cell.right - inset - stroke / 2, cell.bottom - inset - stroke / 2);
            dc->DrawRoundedRectangle(D2D1::RoundedRect(frame, radius, radius), green.Get(), stroke);
        }
    }
    if (grid.dragging && grid.dropIndex >= 0 && count > 0) {
        float barLeft;
        // The bar goes into the gap before the target cell: at scale 1, index 1 gives 72 - 6 = 66.
        // An index equal to the count has no cell, so the bar is measured from the right edge of
        // the last one.
        if (grid.dropIndex < count) barLeft = fl((grid.dropIndex % kColumns) * (kCellW + kGap) * s) - fl(6 * s);
        else barLeft = fl(((count - 1) % kColumns) * (kCellW + kGap) * s) + cw + fl(3 * s);
        int row = (std::min(grid.dropIndex, count - 1)) / kColumns;
        float top = fl(row * (kCellH + kGap) * s);
        // In the first column the bar would start at a negative position, so it is held at 1.
        barLeft = std::max(barLeft, 1.0f);
        dc->FillRectangle(D2D1::RectF(barLeft, top, barLeft + fl(2 * s), top + ch), green.Get());
    }
    grid.content->endDraw();
}

// Draws the picture that follows the pointer during a drag, filling the ghost node at its own
// size.
void ToolSub::paintSnapshotGhost() {
    CaptureSurface* cap = captureHost();
    DemoCanvasState* demo = cap ? cap->demoCanvasState() : nullptr;
    if (!demo || !grid.ghost || !grid.ghost->visual->isVisible()) return;
    // The pressed index is checked against the current list, as the list may have become shorter
    // since the press.
    if (grid.pressedIndex < 0 || grid.pressedIndex >= int(demo->snapshots.size())) return;
    ID2D1DeviceContext* dc = grid.ghost->beginDraw();
    if (!dc) return;
    float s = scale > 0 ? scale : 1, r = fl(5 * s);
    D2D1_RECT_F cell = D2D1::RectF(0, 0, grid.ghost->width, grid.ghost->height);
    dc->Clear(D2D1::ColorF(0, 0, 0, 0));
    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> shade, green;
    dc->CreateSolidColorBrush(D2D1::ColorF(0, 0, 0, 0.35f), &shade);
    dc->CreateSolidColorBrush(D2D1::ColorF(0.204f, 0.78f, 0.349f, 1), &green);
    dc->FillRoundedRectangle(D2D1::RoundedRect(cell, r, r), shade.Get());
    if (ID2D1Bitmap* bitmap = cap->snapshotBitmap(grid.pressedIndex)) {
        dc->PushAxisAlignedClip(cell, D2D1_ANTIALIAS_MODE_ALIASED);
        dc->DrawBitmap(bitmap, fitInto(bitmap, cell), 1, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
        dc->PopAxisAlignedClip();
    }
    float w = fl(s), half = w / 2;
    D2D1_RECT_F frame = D2D1::RectF(cell.left + half, cell.top + half, cell.right - half, cell.bottom - half);
    dc->DrawRoundedRectangle(D2D1::RoundedRect(frame, r, r), green.Get(), w);
    grid.ghost->endDraw();
}

// Maps a window point in pixels to a snapshot, or to -1 for a gap, an empty cell or a point
// outside the scroller.
int ToolSub::snapshotIndexAt(POINT p) {
    CaptureSurface* cap = captureHost();
    DemoCanvasState* demo = cap ? cap->demoCanvasState() : nullptr;
    if (!demo || !grid.scroller || !grid.content || !grid.scroller->hitTest(p)) return -1;
    float s = scale > 0 ? scale : 1;
    // Adding the scroll offset turns the visible position into one within the full content, so
    // scrolled rows are found correctly.
    float dx = p.x - grid.scroller->left, dy = p.y - grid.scroller->top + grid.scroller->scrollOffset;
    if (dx < 0 || dy < 0) return -1;
    float cw = fl(kCellW * s), ch = fl(kCellH * s), g = fl(kGap * s);
    int column = int(std::floor(dx / (g + cw))), row = int(std::floor(dy / (g + ch)));
    if (column > kColumns - 1) return -1;
    // Rejects the gap after a cell. At scale 1 an offset of 130 lies 58 into column 1 and hits it,
    // while 135 lies 63 in, past the 60 wide cell.
    if (dx - column * (g + cw) > cw || dy - row * (g + ch) > ch) return -1;
    int index = column + kColumns * row;
    return index < int(demo->snapshots.size()) ? index : -1;
}

// Only notes the press. Whether it is a click or a drag is settled by the moves and the release
// that follow.
void ToolSub::onSnapshotDown(POINT p, bool right) {
    if (right || !rowActive || style.toolId != ToolId::DemoSnapshot) return;
    int index = snapshotIndexAt(p);
    if (index < 0) return;
    if (tip) tip->hide();
    grid.pressedIndex = index;
    grid.pressed = true;
    grid.dragging = false;
    grid.dropIndex = -1;
    grid.pressPoint = p;
    // With the mouse captured, moves and the release still arrive when the pointer leaves the
    // window.
    if (hwnd) SetCapture(hwnd);
}

void ToolSub::onSnapshotMove(POINT p) {
    CaptureSurface* cap = captureHost();
    DemoCanvasState* demo = cap ? cap->demoCanvasState() : nullptr;
    if (!grid.pressed || !demo || !grid.scroller || p.x == kFarAway.x) return;
    float s = scale > 0 ? scale : 1;
    if (!grid.dragging) {
        // The larger of the two distances must reach 4 units, 6 pixels at scale 1.5, so a slightly
        // unsteady click does not become a drag.
        LONG moved = std::max(std::abs(p.x - grid.pressPoint.x), std::abs(p.y - grid.pressPoint.y));
        if (moved < LONG(fl(4 * s))) return;
        grid.dragging = true;
        if (grid.ghost) grid.ghost->show();
    }
    // Near or beyond the upper or lower edge each move scrolls by one cell height. This happens
    // before the row is worked out, so the drop position uses the new offset.
    if (p.y - grid.scroller->top < fl(8 * s)) grid.scroller->scrollTo(grid.scroller->scrollOffset - fl(kCellH * s));
    else if (grid.scroller->top + grid.scroller->height - p.y < fl(8 * s))
        grid.scroller->scrollTo(grid.scroller->scrollOffset + fl(kCellH * s));
    int count = int(demo->snapshots.size());
    // At least one row keeps the upper bound of the clamp from falling below zero when the list is
    // empty.
    int rows = std::max(1, (count + kColumns - 1) / kColumns);
    int row = std::clamp(
        int(std::floor((p.y - grid.scroller->top + grid.scroller->scrollOffset) / s / (kCellH + kGap))), 0, rows - 1);
    int end = std::min(kColumns * row + kColumns, count);
    // The default is the position after the last cell of the row; the loop replaces it with the
    // first cell whose middle lies right of the pointer. At x = 100 the middle at 30 is passed and
    // the one at 102 is not, so the drop goes before column 1.
    grid.dropIndex = end;
    for (int i = kColumns * row; i < end; ++i)
        if ((i % kColumns) * (kCellW + kGap) + 30 > (p.x - grid.scroller->left) / s) {
            grid.dropIndex = i;
            break;
        }
    if (grid.ghost) {
        // Half a cell is subtracted to centre the ghost on the pointer, then the pixels are turned
        // back into layout units.
        grid.ghost->setPosition(Flex::EdgeLeft, (p.x - fl(kCellW * s) / 2) / s);
        grid.ghost->setPosition(Flex::EdgeTop, (p.y - fl(kCellH * s) / 2) / s);
    }
    requestLayout();
}

void ToolSub::onSnapshotUp(POINT p, bool right) {
    if (!grid.pressed) return;
    bool dragged = grid.dragging;
    // The press state is copied and cleared before the capture is released, because ReleaseCapture
    // can send a message to the window at once and its handler should find the press already over.
    int pressed = grid.pressedIndex, drop = grid.dropIndex;
    grid.pressed = grid.dragging = false;
    grid.pressedIndex = grid.dropIndex = -1;
    if (grid.ghost) grid.ghost->hide();
    if (hwnd && GetCapture() == hwnd) ReleaseCapture();
    CaptureSurface* cap = captureHost();
    DemoCanvasState* demo = cap ? cap->demoCanvasState() : nullptr;
    // A release of the right button ends the press without reordering or showing anything.
    if (right || pressed < 0 || !demo) return;
    int count = int(demo->snapshots.size());
    if (dragged && drop >= 0 && count > 0) {
        // The drop index counts the list with the dragged item still in it, so a move to the right
        // loses one. From 1, a drop at 4 ends at 3, and a drop at 1 or 2 changes nothing; from 4,
        // a drop at 1 ends at 1.
        int target = std::clamp(pressed < drop ? drop - 1 : drop, 0, count - 1);
        if (target != pressed) {
            auto moved = demo->snapshots[pressed];
            demo->snapshots.erase(demo->snapshots.begin() + pressed);
            demo->snapshots.insert(demo->snapshots.begin() + target, moved);
            // The selection follows its snapshot rather than its position. Moving 1 to 3 shifts a
            // selected 2 to 1, and moving 4 to 1 shifts a selected 2 to 3.
            int& sel = demo->snapshotIndex;
            if (sel == pressed) sel = target;
            else if (pressed < target && sel > pressed && sel <= target) --sel;
            else if (target < pressed && sel >= target && sel < pressed) ++sel;
            demo->snapshotsModified = true;
        }
    } else if (!dragged && snapshotIndexAt(p) == pressed && demo && cap->shapeStore && pressed < count) {
        // Reached only when the button is released over the same cell without a drag, so sliding
        // off the cell cancels the click.
        showSnapshot(pressed);
    }
    cap->repaint();
    requestLayout();
}

// Swaps the shapes on the canvas for those of a snapshot. The one already shown acts as a toggle
// and is closed instead.
void ToolSub::showSnapshot(int index) {
    CaptureSurface* cap = captureHost();
    DemoCanvasState* demo = cap ? cap->demoCanvasState() : nullptr;
    if (!demo || !cap->shapeStore || index < 0 || index >= int(demo->snapshots.size())) return;
    if (index == demo->snapshotIndex) {
        cap->closeSnapshot();
        cap->refocusCanvas();
        layoutSnapshotGrid();
        return;
    }
    if (demo->boardMode == 3) cap->stopSlideShow();
    // Editing has to end while the shapes are still in the store, before they are moved out below.
    cap->endShapeEditing();
    int shown = demo->snapshotIndex;
    // The outgoing shapes go back to the snapshot they came from, or to parkedCanvas when the
    // ordinary canvas was showing.
    DemoCanvasState::DemoSnapshot& previous = shown >= 0 && shown < int(demo->snapshots.size()) && demo->snapshots[shown]
                                          ? *demo->snapshots[shown]
                                          : demo->parkedCanvas;
    // The order matters: the live shapes must be put away before the store is overwritten, or they
    // would be lost. The equal index was handled above, so source and destination are different
    // snapshots.
    previous.shapes = std::move(cap->shapeStore->entries);
    cap->shapeStore->entries = std::move(demo->snapshots[index]->shapes);
    // A moved-from container may still hold something, so it is emptied explicitly; the store is
    // now the sole holder of these shapes.
    demo->snapshots[index]->shapes.clear();
    demo->snapshotIndex = index;
    if (cap->mouseThrough) {
        cap->setMouseThrough(false);
        cap->mouseThrough = false;
        // Records that mouse-through was on before the snapshot turned it off, so that this can be
        // told apart from it having been off all along.
        demo->mouseThroughBeforeSnapshot = true;
        if (cap->toolCap) {
            cap->toolCap->setMouseThroughActive(false);
            cap->toolCap->setMouseThroughDimmed(true);
        }
    }
    cap->refreshSnapshotButton();
    cap->refocusCanvas();
    layoutSnapshotGrid();
}

// Copies the board state into the whiteboard row. It may run while parts of the row do not exist,
// hence the null checks.
void ToolSub::refreshBoardTools() {
    CaptureSurface* cap = captureHost();
    DemoCanvasState* demo = cap ? cap->demoCanvasState() : nullptr;
    if (!demo) return;
    int m = demo->boardMode;
    // In modes 2 and 3 the opacity button is dimmed and no swatch is marked.
    bool pages = m == 2 || m == 3;
    setButtonActive(boardRow.pickBtn, pages);
    if (boardRow.opacityBtn) {
        if (pages) {
            boardRow.opacityBtn->setTextColor(toolbarColors.dimmedText);
            boardRow.opacityBtn->setHoverTextColor(toolbarColors.dimmedText);
            // An open opacity panel is closed too, otherwise it would stay usable under a dimmed
            // button.
            if (nestedPanel && nestedPanel->shown && nestedPanel->mode == ToolNestedPanel::BoardOpacity)
                closeNestedPopup();
        } else {
            setButtonActive(boardRow.opacityBtn, demo->boardOpacity < 100);
        }
    }
    if (boardRow.adjustBtn) {
        // Only mode 3 dims this button; in mode 2 it still reflects the frame editing state.
        if (m == 3) {
            boardRow.adjustBtn->setTextColor(toolbarColors.dimmedText);
            boardRow.adjustBtn->setHoverTextColor(toolbarColors.dimmedText);
        } else {
            setButtonActive(boardRow.adjustBtn, demo->boardFrameEdit);
        }
    }
    int position = -1;
    if (!pages) {
        // Position 6, after the six presets, stands for a colour that matches none of them, while
        // -1 leaves every swatch unmarked.
        position = 6;
        for (int i = 0; i < 6; ++i)
            if (demo->boardColor == kBoardPresets[i]) position = i;
    }
    for (int i = 0; i < int(boardRow.swatches.size()); ++i) {
        if (!boardRow.swatches[i]) continue;
        // The other swatches have their border removed in the same pass, so at most one mark
        // remains after a change.
        if (i == position) boardRow.swatches[i]->setBorder(1, Color::opaque(0x34C759));
        else boardRow.swatches[i]->setBorder(0, Color{});
    }
}
