// How a pin reacts to the mouse and the keyboard: moving, edge resizing (which zooms), the title buttons,
// double clicks, the cursor, the keys, and the edit mode with its tool bar.
#include <algorithm>
#include <cmath>

#include "Annot/ShapeBase.h"
#include "Annot/ShapeStore.h"
#include "Annot/ShapeText.h"
#include "Core/ImageFile.h"
#include "Nimb/PopupPlacement.h"
#include "Ocr/ToolOcr.h"
#include "Pin/PinFeatures.h"
#include "Pin/WinPin.h"
#include "Tool/ToolCap.h"
#include "Tool/ToolSub.h"

namespace {
bool keyHeld(int vk) {
    return GetKeyState(vk) < 0;
}

// kFarAway serves as a mark for "no position", so a point counts as real when either coordinate
// differs from it.
bool isRealPoint(POINT p) {
    return p.x != Nimb::kFarAway.x || p.y != Nimb::kFarAway.y;
}
}  // namespace

// ---- title buttons and hover

void WinPin::updateHover(POINT p) {
    bool over = isRealPoint(p) && p.x >= 0 && p.y >= 0 && p.x < width && p.y < height;
    int button = editMode || thumbnail || !over ? 0 : buttonAt(p);
    if (button == hoveredButton && over == hoverOnPin) return;
    hoveredButton = button;
    hoverOnPin = over;
    repaint();
    if (ocrWindowOpen()) InvalidateRect(ocrPanel->hwnd, nullptr, FALSE);
}

void WinPin::clearHover() {
    if (!hoveredButton && !hoverOnPin) return;
    hoveredButton = 0;
    hoverOnPin = false;
    repaint();
    if (ocrWindowOpen()) InvalidateRect(ocrPanel->hwnd, nullptr, FALSE);
}

// Returns a sum of bits: 1 left, 2 top, 4 right, 8 bottom, or 0 for the inside. The margin is 7
// units times the scale. On a 400 by 300 pin at scale 1, the point (395, 297) is past 393 and 293,
// so it gives 4 + 8 = 12, the bottom right corner.
int WinPin::resizeEdgesAt(POINT p) const {
    if (thumbnail) return 0;
    int m = int(std::lround(7 * scale)), W = int(std::lround(width)), H = int(std::lround(height));
    int edges = 0;
    if (p.x <= m) edges |= 1;
    if (p.y <= m) edges |= 2;
    if (p.x >= W - m) edges |= 4;
    if (p.y >= H - m) edges |= 8;
    return edges;
}

// ---- mouse

void WinPin::endPointerGesture() {
    // The state is cleared before the capture is released, because ReleaseCapture sends
    // WM_CAPTURECHANGED before it returns.
    dragArmed = windowMoved = false;
    resizeEdges = 0;
    if (GetCapture() == hwnd) ReleaseCapture();
}

// The order of the tests decides who gets the press: title buttons, then the lock, edit mode, the
// context menu, the OCR panel's controls, a double click, and last a resize or a move.
void WinPin::onPress(POINT p, bool right) {
    if (GetTickCount64() < mouseIgnoreUntil) return;
    shake.cancel(hwnd);
    raiseOcrPanel();
    // The buttons come before the test of locked; otherwise a locked pin could not be unlocked
    // with its own button.
    if (!editMode && !thumbnail && hoverOnPin) {
        switch (buttonAt(p)) {
        case 1:
            locked = !locked;
            repaint();
            return;
        case 2: setEditMode(true); return;
        case 3: DestroyWindow(hwnd); return;
        default: break;
        }
    }
    if (locked) return;
    if (editMode) {
        onMouseDown(p, right);
        return;
    }
    if (right) {
        // A right press while a menu is open closes that menu instead of opening another.
        if (PinMenu::openMenu()) {
            PinMenu::close();
        } else {
            POINT screen = p;
            ClientToScreen(hwnd, &screen);
            showContextMenu(screen);
        }
        return;
    }
    if (!thumbnail && ocrWindowOpen() && IsWindowVisible(ocrPanel->hwnd) && ocrPanel->hitsControl(p)) return;

    POINT screen = p;
    ClientToScreen(hwnd, &screen);
    uint64_t tick = GetTickCount64();
    // Both presses are compared in screen coordinates, so they stay comparable when the pin has
    // moved or changed size in between. A lastPressTick of 0 means there is no first press to pair
    // with.
    bool doubleClick = lastPressTick != 0 && tick - lastPressTick <= GetDoubleClickTime() &&
                       std::abs(screen.x - lastPressPoint.x) <= GetSystemMetrics(SM_CXDOUBLECLK) &&
                       std::abs(screen.y - lastPressPoint.y) <= GetSystemMetrics(SM_CYDOUBLECLK);
    lastPressTick = doubleClick ? 0 : tick;  // a third press starts a new pair
    lastPressPoint = screen;
    if (doubleClick) {
        endPointerGesture();
        if (pinFeatureInt(L"pinDoubleClickAction", 0) == 1) DestroyWindow(hwnd);
        else if (thumbnail) exitThumbnail();
        else enterThumbnail(p);
        return;
    }
    int edges = resizeEdgesAt(p);
    if (!thumbnail && edges) {
        // A resize works from the values at the press rather than from the last step, so rounding
        // does not add up while the mouse moves.
        resizeEdges = edges;
        GetCursorPos(&resizePress);
        startX = x;
        startY = y;
        startWidth = int(std::lround(width));
        startHeight = int(std::lround(height));
        startZoom = zoom;
    } else {
        dragPress = p;
        windowMoved = false;
        dragArmed = true;
    }
    // With the capture the pin keeps getting moves and the release when the pointer leaves its
    // window.
    SetCapture(hwnd);
}

void WinPin::onMove(POINT p) {
    bool real = isRealPoint(p);
    bool over = real && p.x >= 0 && p.y >= 0 && p.x < width && p.y < height;
    if (!over) opacityAdjusting = false;
    // Ends a gesture whose release never arrived. Both the current state and the state of the
    // message queue must say that the button is up, so a release still waiting in the queue is
    // left to onRelease.
    if ((dragArmed || resizeEdges) && real && GetAsyncKeyState(VK_LBUTTON) >= 0 && GetKeyState(VK_LBUTTON) >= 0)
        endPointerGesture();
    if (!real) {
        if (ocrWindowOpen() && !thumbnail) return;
        if (hoveredButton || hoverOnPin) clearHover();
        else repaint();
        if (editMode) onMouseMove(p);
        return;
    }
    if (resizeEdges) {
        // The cursor is read in screen coordinates because zooming moves and resizes the window,
        // which would shift client coordinates under the pointer.
        POINT cursor;
        GetCursorPos(&cursor);
        int dx = cursor.x - resizePress.x, dy = cursor.y - resizePress.y;
        float gw = float(startWidth), gh = float(startHeight);
        if (resizeEdges & 1) gw -= float(dx);
        if (resizeEdges & 4) gw += float(dx);
        if (resizeEdges & 2) gh -= float(dy);
        if (resizeEdges & 8) gh += float(dy);
        // A side edge or a corner follows the width, and only the bare top or bottom edge follows
        // the height. Dragging the left edge of a 400 wide pin 100 to the left gives gw 500 and a
        // ratio of 1.25, so a start zoom of 1 becomes 1.25.
        float ratio = (resizeEdges & 5) ? gw / float(std::max(startWidth, 1)) : gh / float(std::max(startHeight, 1));
        // The anchor is the side opposite the dragged one: dragging the left edge names the right
        // edge as the anchor, dragging the right edge names 0.
        POINT anchor{(resizeEdges & 1) ? int(std::lround(width)) : 0, (resizeEdges & 2) ? int(std::lround(height)) : 0};
        zoomTo(startZoom * ratio, anchor);
        return;
    }
    if (!editMode) {
        if (dragArmed && !locked) {
            // The first move of a drag sets the mark that onRelease reads and drops the hover, so
            // no button stays lit during the move.
            if (!windowMoved) {
                windowMoved = true;
                clearHover();
            }
            // p is relative to the window, so the distance from the press point is what the window
            // still has to travel: at x 100, pressed at 20 and now at 27, it goes to 107, where
            // the pointer is at 20 again.
            int nx = x + p.x - dragPress.x, ny = y + p.y - dragPress.y;
            SetWindowPos(hwnd, nullptr, nx, ny, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        } else {
            updateHover(p);
        }
        return;
    }
    onMouseMove(p);
}

void WinPin::onRelease(POINT p, bool right) {
    // A resize is ended before the branch for edit mode, so it cannot go on after the button is
    // up.
    if (resizeEdges) {
        resizeEdges = 0;
        if (GetCapture() == hwnd) ReleaseCapture();
    }
    if (editMode) {
        onMouseUp(p, right);
        return;
    }
    bool moved = windowMoved;
    windowMoved = dragArmed = false;
    if (GetCapture() == hwnd) ReleaseCapture();
    // Hovering was suspended during the drag, so it is worked out again for the place where the
    // pointer now is.
    if (moved && isRealPoint(p)) updateHover(p);
}

LRESULT WinPin::onSetCursor() {
    const wchar_t* cursor = IDC_SIZEALL;
    if (thumbnail) {
        cursor = IDC_ARROW;
    } else if (editMode) {
        updateCursor();
        return TRUE;
    } else if (hoveredButton) {
        cursor = IDC_HAND;
    } else if (locked) {
        cursor = IDC_ARROW;
    } else {
        POINT p;
        GetCursorPos(&p);
        ScreenToClient(hwnd, &p);
        int e = resizeEdgesAt(p);
        // Corners are pairs of the bits from resizeEdgesAt: 3 is left and top, 12 right and
        // bottom, 6 top and right, 9 left and bottom. Any other sum keeps the move cursor.
        if (e == 3 || e == 12) cursor = IDC_SIZENWSE;
        else if (e == 6 || e == 9) cursor = IDC_SIZENESW;
        else if (e == 1 || e == 4) cursor = IDC_SIZEWE;
        else if (e == 2 || e == 8) cursor = IDC_SIZENS;
    }
    SetCursor(LoadCursorW(nullptr, cursor));
    return TRUE;
}

void WinPin::setIdleCursor() {
    SetCursor(LoadCursorW(nullptr, hasShapes() ? IDC_ARROW : IDC_SIZEALL));
}

// ---- keys

void WinPin::onKey(int vk) {
    handleKey(vk);
}

// A text being edited takes the key alone, apart from Enter and Escape within the span set by
// saveAs. In edit mode onKeyDown sees the key first, and the pin's own keys are handled after it.
void WinPin::handleKey(int vk) {
    if ((vk == VK_RETURN || vk == VK_ESCAPE) && GetTickCount64() < keyIgnoreUntil) return;
    if (editingText()) {
        onKeyDown(vk);
        return;
    }
    if (editMode) onKeyDown(vk);
    // The four arrow codes are consecutive, so one range test covers them.
    if (vk >= VK_LEFT && vk <= VK_DOWN) {
        float z = zoom == 0 ? 1.f : zoom;
        // The step is divided by the zoom: at zoom 2 an arrow gives 0.5, and 5 with Shift. A zoom
        // of 0 is replaced by 1 above to keep the division valid.
        float step = (keyHeld(VK_SHIFT) ? 10.f : 1.f) / z;
        float dx = vk == VK_LEFT ? -step : vk == VK_RIGHT ? step : 0;
        float dy = vk == VK_UP ? -step : vk == VK_DOWN ? step : 0;
        if (nudgeSelection(dx, dy)) return;
    }
    if (keyHeld(VK_CONTROL)) {
        if (vk == 'C') {
            // While the OCR window is open, Ctrl+C copies its text, and only with the cursor over
            // the pin. Elsewhere the key does nothing, rather than copying the picture.
            if (ocrWindowOpen() && !thumbnail) {
                POINT cursor;
                GetCursorPos(&cursor);
                RECT r{x, y, x + int(std::lround(width)), y + int(std::lround(height))};
                if (PtInRect(&r, cursor)) ocrPanel->copyText();
            } else if (!copySelection()) {
                copyImage();
            }
            return;
        }
        if (vk == 'V') {
            pasteShapes();
            return;
        }
        if (vk == 'S') {
            saveAs();
            return;
        }
    }
    if (vk == VK_RETURN) {
        // Enter keeps the edit, or copies the picture and closes the pin when nothing is being
        // edited and no OCR window is open. Escape below discards the edit, or closes the pin.
        if (editMode) endEdit(true);
        else if (!ocrWindowOpen()) {
            copyImage();
            DestroyWindow(hwnd);
        }
    } else if (vk == VK_ESCAPE) {
        if (editMode) endEdit(false);
        else DestroyWindow(hwnd);
    }
}

// ---- edit mode

void WinPin::setEditMode(bool on) {
    makeDeviceResources();
    if (on) {
        if (editMode || locked) return;
        exitThumbnail();
        pauseAnimation();
        if (zoomMode == 1) {
            zoomMode = 0;
            cropZoom = 1;
        }
        editMode = true;
        hoveredButton = 0;
        hoverOnPin = false;
        // Records which shapes are undone and how many there are, so that endEdit(false) can
        // return the store to this state.
        snapshotUndone = undoneFlags();
        snapshotCount = snapshotUndone.size();
        snapshotValid = true;
        toolBarPlacedByHand = false;
        if (toolCap) {
            // The tool bar's window is created at the first edit and later only hidden and shown.
            // It must exist before ownToolWindows, which does nothing without a window handle.
            if (!toolCap->hwnd) toolCap->create(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, WS_POPUP);
            toolCap->refreshPinState();
            ownToolWindows();
            layoutToolWindows();
            toolCap->show();
            raiseToolWindows();
        }
        repaint();
        return;
    }
    if (toolCap) {
        toolCap->clearCurrentTool(false);
        toolCap->hide();
    }
    if (toolSub) toolSub->closeRow();
    clearSelection(false);
    editMode = false;
    repaint();
    resumeAnimation();
}

void WinPin::endEdit(bool keep) {
    if (!editMode) return;
    // The text is finished while its shape is still in the store, before entries are erased or
    // rolled back below.
    if (ShapeText* text = editingText()) text->finishEdit(true);
    selected = nullptr;
    drawing = nullptr;
    mouseDown = false;
    activeHandle = -1;
    if (shapeStore) {
        auto& entries = shapeStore->entries;
        if (keep) {
            bool erased = false;
            // Runs from the back so that erasing an entry does not shift those still to be
            // visited. forgetShape comes before the erase, which destroys the shape, so that no
            // pointer to it is left behind.
            for (size_t i = entries.size(); i-- > 0;) {
                if (!entries[i] || !entries[i]->undone) continue;
                if (selected == entries[i].get()) clearSelection(false);
                forgetShape(entries[i].get());
                entries.erase(entries.begin() + std::ptrdiff_t(i));
                erased = true;
            }
            if (erased) onShapesChanged();
        } else if (snapshotValid) {
            // Back out what edit mode did, newest first, then drop the new entries.
            for (size_t i = entries.size(); i-- > snapshotCount;)
                if (entries[i] && !entries[i]->undone) entries[i]->applyUndo(true);
            // With 3 entries at the start and 5 now, entries 4 and 3 have been undone above and
            // are dropped here; 0 to 2 then get their recorded undone flags back.
            while (entries.size() > snapshotCount) {
                forgetShape(entries.back().get());
                entries.pop_back();
            }
            size_t n = std::min(entries.size(), snapshotUndone.size());
            for (size_t i = n; i-- > 0;) {
                ShapeBase* e = entries[i].get();
                // Shapes already in their recorded state are skipped, so applyUndo runs only for a
                // real change.
                if (!e || e->undone == bool(snapshotUndone[i])) continue;
                e->undone = snapshotUndone[i];
                e->applyUndo(e->undone);
            }
            clearSelection(false);
            onShapesChanged();
        }
    }
    snapshotValid = false;
    snapshotUndone.clear();
    snapshotCount = 0;
    setEditMode(false);
}

bool WinPin::onRightButtonDown() {
    if (locked) return true;
    // Each press takes back one level: first the selection, then the current tool, and finally
    // edit mode itself, keeping the changes.
    if (selected || !multiSelection.empty()) clearSelection(true);
    else if (toolCap && !toolCap->currentTool.empty()) toolCap->clearCurrentTool(false);
    else endEdit(true);
    repaint();
    return true;
}

bool WinPin::dragWindow(POINT p) {
    if (locked) return true;
    // The tool bar is hidden for the length of the drag; endWindowDrag lays it out at the pin's
    // new place and shows it again.
    if (toolCap) toolCap->hide();
    int nx = x + p.x - pressPoint.x, ny = y + p.y - pressPoint.y;
    SetWindowPos(hwnd, nullptr, nx, ny, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

void WinPin::endWindowDrag() {
    if (!editMode) return;
    layoutToolWindows();
    if (toolCap) toolCap->show();
}

void WinPin::layoutToolWindows() {
    if (!editMode || !toolCap || !toolSub) return;
    RECT pin{x, y, x + int(std::lround(width)), y + int(std::lround(height))};
    RECT work = monitorWorkArea(pin);
    // An empty work area means that no monitor gave one, so the whole virtual screen is used
    // instead.
    if (work.right <= work.left) {
        ScreenRect screen = virtualScreenRect();
        work = RECT{screen.x, screen.y, screen.x + screen.width, screen.y + screen.height};
    }
    float gap = 5 * scale;
    bool rowShows = toolSub->rowActive && !toolCap->currentTool.empty();
    float total = toolCap->height + (rowShows ? 2 + toolSub->height : 0);
    float top;
    // Tries below the pin, then above it, then inside its lower edge. With gap 5 and total 40 on a
    // work area 1040 high, a pin from 200 to 600 puts the bar at 605; one from 200 to 1020 puts it
    // at 155; one from 0 to 1040 puts it at 995.
    if (float(pin.bottom) + gap + total <= float(work.bottom)) top = float(pin.bottom) + gap;
    else if (float(pin.top) - gap - total >= float(work.top)) top = float(pin.top) - gap - total;
    else top = float(pin.bottom) - gap - total;
    // A bar the user has moved stays where it is until the next edit starts; the row of toolSub is
    // still placed below.
    if (!toolBarPlacedByHand) {
        int barWidth = int(std::lround(toolCap->width));
        // Aligns the right edges of bar and pin within the work area. std::clamp needs an upper
        // bound not below the lower one, which std::max ensures when the bar is wider than the
        // work area.
        int bx = std::clamp(int(pin.right) - barWidth, int(work.left), std::max(int(work.left), int(work.right) - barWidth));
        int by = std::clamp(int(std::lround(top)), int(work.top),
                            std::max(int(work.top), int(work.bottom) - int(std::lround(total))));
        if (toolCap->hwnd) SetWindowPos(toolCap->hwnd, nullptr, bx, by, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        toolCap->x = bx;
        toolCap->y = by;
    }
    if (rowShows) {
        toolSub->placeNearAnchor(work);
        raiseToolWindows();
    } else {
        toolSub->closeRow();
    }
}

void WinPin::ownToolWindows() {
    // For a top-level window this index sets the owner, not a parent. Windows keeps an owned
    // window above its owner and destroys it together with the owner.
    if (toolCap && toolCap->hwnd) SetWindowLongPtrW(toolCap->hwnd, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(hwnd));
}

void WinPin::raiseToolWindows() {
    if (toolCap && toolCap->hwnd)
        SetWindowPos(toolCap->hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}
