// Where the capture window's input goes: per stage and mode, each pointer, key, wheel and timer event reaches
// the selection mask, the annotation layer, the scrolling capture, the recording overlays or the window's own
// press logic.
#include <algorithm>
#include <cmath>

#include "Annot/ShapeBox.h"
#include "Annot/ShapeStore.h"
#include "Capture/CaptureLinks.h"
#include "Capture/CaptureTimers.h"
#include "Capture/DemoCanvasMode.h"
#include "Capture/RecognitionSession.h"
#include "Capture/Magnifier.h"
#include "Capture/SelectionChrome.h"
#include "Capture/WinCap.h"
#include "Core/ImageFile.h"
#include "Core/Setting.h"
#include "Nimb/CaptureExclusion.h"
#include "Ocr/ToolOcr.h"
#include "Tool/ToolCap.h"
#include "Tool/ToolSub.h"
#include "Nimb/Tip.h"
#include "Nimb/PopupPlacement.h"
#include "Video/CapVideo.h"
#include "Video/MagLens.h"
#include "Scroll/LongCapture.h"

namespace {

// Sorts a capture window's input by a chain of tests in which the first branch that claims an
// event returns, so the order of the branches decides who gets it. A press writes down what it
// started in `press` (held, dragStarted, selectionDrag, rightPending) and in the mask's dragMode,
// and moves and the release read the same fields to carry that gesture on and end it. Selection
// drags hide the tool bars and take the mouse capture; the release resets the fields, gives the
// capture back, lays the mask out again and then shows the bars. Wheel and timer events follow the
// same pattern, and the recording tick also moves the selection after the pointer and steps the
// pointer effects.
bool hasNoArea(const D2D1_RECT_F& r) {
    // Written as a negated test, so a rectangle with a NaN edge counts as empty too: comparisons
    // with NaN are false.
    return !(r.right > r.left && r.bottom > r.top);
}

// A corner belongs to two sides: HitTopLeft satisfies both leftDragged and topDragged, which lets
// a caller treat the x and y axes independently.
bool leftDragged(int mode) {
    return mode == CutMask::HitLeft || mode == CutMask::HitTopLeft || mode == CutMask::HitBottomLeft;
}
bool rightDragged(int mode) {
    return mode == CutMask::HitRight || mode == CutMask::HitTopRight || mode == CutMask::HitBottomRight;
}
bool topDragged(int mode) {
    return mode == CutMask::HitTop || mode == CutMask::HitTopLeft || mode == CutMask::HitTopRight;
}
bool bottomDragged(int mode) {
    return mode == CutMask::HitBottom || mode == CutMask::HitBottomRight || mode == CutMask::HitBottomLeft;
}

}  // namespace

// ---- press

void WinCap::onButtonDown(POINT point, bool right) {
    CutMask& mask = *cutMask;
    // Recorded before pressEndsEditing can use the press up, so it holds for such presses too.
    // onMouseUpRouted clears it.
    press.onMask = !right && !demo && mask.hasSelection() && mask.hitTest(point) != CutMask::HitNone;
    if (pressEndsEditing(point, right)) return;
    if (right) {
        // For the right button the annotation layer has first refusal; cancelStep runs when that
        // layer did not take the press.
        if (AnnotHost::onMouseDown(point, true)) {
            repaint();
            return;
        }
        if (cancelStep(false)) {
            // The window is not destroyed here but in onMouseUpRouted. With the capture held, the
            // button-up comes to this window instead of landing on whatever lies underneath.
            press.rightPending = true;
            SetCapture(hwnd);
        }
        return;
    }
    // This branch returns before takePress, so presses during scrolling capture are not remembered
    // as half of a double click.
    if (stage == Scrolling && longCapture) {
        pressScrolling(point);
        return;
    }
    if (!demo && mask.pressInfoBar(point)) {
        // Drag kind 3 is the radius slider (see onMouseMoveRouted), which has to keep following
        // the pointer outside its own area. The other chips need no capture.
        if (mask.chipDrag == 3) SetCapture(hwnd);
        chipTips.hide();
        return;
    }
    // Called once, ahead of the branches below, because it also stores this press for the next
    // comparison. Calling it again for the same press would report a double click.
    const bool doubleClick = takePress(point);
    // Relies on the order of the hit codes: edges and corners come after HitMove, so a double
    // click on them does not finish the capture.
    if (doubleClick && !demo && stage == Selected && mask.hasSelection() && !hasShapes() &&
        mask.hitTest(point) <= CutMask::HitMove) {
        finishCapture(false);
        return;
    }
    // A press the board does not want falls through to the annotation layer, so drawing on the
    // board still works.
    if (demo && demo->boardMode != 0 && pressDemoBoard(point)) return;
    if (annotating) {
        // Selection edges are tried before drawing. pressSelectionEdge refuses while a tool is
        // chosen, so this does not take strokes away from an active tool.
        if (pressSelectionEdge(point)) return;
        if (doubleClick && isDoubleClickFinish(point)) {
            finishCapture(false);
            return;
        }
        AnnotHost::onMouseDown(point, false);
        return;
    }
    if (!demo) pressSelection(point);
}

// A press first commits a number being typed and closes the code chip's result; true when that was all it did.
bool WinCap::pressEndsEditing(POINT point, bool right) {
    CutMask& mask = *cutMask;
    // A left press commits the number and then goes on to do its normal work; a right press is
    // used up by the commit, so it does not also cancel a step.
    if (toolSub && toolSub->numberInputFocused()) {
        toolSub->commitNumberInput();
        if (right) return true;
    }
    // A press on a number field itself leaves the edit open, so it can reach the info bar's own
    // handling later in onButtonDown.
    if (mask.editField != 0 && !mask.isOnNumberField(point)) {
        mask.commitNumberEdit();
        if (right) return true;
    }
    mask.cancelHover();
    if (!right && !demo && stage == Selected && !hasShapes()) {
        int box = mask.codeBoxAt(point);
        if (box >= 0) {
            // Pressing the chip whose result is open closes it; pressing a different chip shows
            // that one's result instead.
            if (recognition->codePopup && recognition->hoveredCode == box) closeCodeResult();
            else recognition->showCodeChip(box);
            repaint();
            return true;
        }
    }
    // With a result open, a press anywhere else is spent on closing it and starts no drag, drawing
    // or cancel step.
    if (recognition->codePopup) {
        closeCodeResult();
        repaint();
        return true;
    }
    return false;
}

// Offers the press to the preview, then to the view, then to the drawing layer while editing, and
// last to the selection edges and the engine. The first taker ends the chain.
void WinCap::pressScrolling(POINT point) {
    longCapture->raiseToolbar();
    if (longCapture->hitPreview(point)) {
        longCapture->onMouseDown(point);
        return;
    }
    if (longCapture->pressView(point)) return;
    if (annotating && longCapture->bar && longCapture->bar->editing) {
        const D2D1_RECT_F& s = cutMask->selection;
        // The casts cut off fractions and both ends count as inside: a selection from 10.6 to 50.9
        // accepts x from 10 to 50. While editing, a press outside it is dropped.
        if (point.x >= static_cast<LONG>(s.left) && point.x <= static_cast<LONG>(s.right) &&
            point.y >= static_cast<LONG>(s.top) && point.y <= static_cast<LONG>(s.bottom))
            AnnotHost::onMouseDown(point, false);
        return;
    }
    // While the capture runs or is paused, pressSelectionEdge is not even called, so the selection
    // cannot be dragged under it; the engine gets the press.
    if (longCapture->running || longCapture->paused || !pressSelectionEdge(point)) longCapture->onMouseDown(point);
}

// Compares this press with the one before in time and distance, then replaces it. A quick third
// press pairs with the second: at a limit of 500 ms, presses at 1000, 1400 and 1800 give false,
// true, true, provided the pointer stays put.
bool WinCap::takePress(POINT point) {
    const uint64_t now = GetTickCount64();
    const bool doubleClick = now - press.lastTick <= GetDoubleClickTime() &&
                             std::abs(point.x - press.point.x) <= GetSystemMetrics(SM_CXDOUBLECLK) &&
                             std::abs(point.y - press.point.y) <= GetSystemMetrics(SM_CYDOUBLECLK);
    press.lastTick = now;
    press.point = point;
    return doubleClick;
}

// The board's frame edges while its frame is edited, and its page tabs.
bool WinCap::pressDemoBoard(POINT point) {
    if (demo->boardFrameEdit) {
        const int edges = demo->boardEdgeHit(point);
        // Off the frame's edges the press is not taken, and page tabs are not tried while the
        // frame is being edited.
        if (!edges) return false;
        demo->boardFrameDrag = true;
        demo->boardDragEdges = edges;
        demo->boardDragStart = point;
        // The starting rectangle is kept so the release can tell whether the frame really changed
        // and record both states.
        demo->boardDragStartRect = demo->boardRect();
        press.held = true;
        SetCapture(hwnd);
        return true;
    }
    // Page tabs exist for presses in board mode 2; in other modes the press goes on to the
    // annotation layer.
    if (demo->boardMode != 2) return false;
    for (size_t i = 0; i < demo->pageTabRects.size(); ++i)
        if (rectContainsPoint(demo->pageTabRects[i], point)) {
            demo->boardPageIndex = static_cast<int>(i);
            repaint();
            return true;
        }
    return false;
}

// A press that starts a selection, or a drag of the selection's edges or body where the stage allows one.
void WinCap::pressSelection(POINT point) {
    CutMask& mask = *cutMask;
    if (stage == Selecting) {
        press.held = true;
        // Whether this is a click or a drag is still open. onMouseMoveRouted sets dragStarted once
        // the pointer has moved far enough, and finishSelectionGesture reads it.
        press.dragStarted = false;
        press.hoverSelected = false;
        mask.beginPress(point);
        repaint();
        return;
    }
    if (stage == Recording) {
        // A running recording keeps its area; it can be dragged while the recording area is still
        // pending.
        if (capVideo && capVideo->running()) return;
        if (!recordingAreaPending()) return;
    } else if (stage == Selected) {
        // With the text recognition panel open, presses inside the selection do not drag it.
        if (recognition->ocrPanel && rectContainsPoint(mask.selection, point)) return;
    } else if (!recordingAreaPending()) {
        return;
    }
    press.held = true;
    mask.beginDrag(point);
    updateMagnifierForDrag(point);
    // beginDrag decides dragMode, so this test has to follow it. A press that hit nothing leaves
    // the bars visible and takes no capture.
    if (mask.dragMode != CutMask::HitNone) {
        SetCapture(hwnd);
        setToolBarsHidden(true);
    }
    repaint();
}

// Starts a selection drag when no tool is chosen and no other gesture is under way, and returns
// whether it took the press. On false the caller passes the press on, so nothing may be changed
// before the last refusal.
bool WinCap::pressSelectionEdge(POINT point) {
    CutMask& mask = *cutMask;
    if (!mask.hasSelection() || demo || currentTool() != ToolId::None || press.held || press.selectionDrag || mouseDown)
        return false;
    const int hit = mask.hitTest(point);
    if (hit == CutMask::HitNone) return false;
    const bool locked = selectionLocked();
    // A locked selection may still be moved, but not during capturing or while the mouse passes
    // through the window.
    if (locked && (isCapturing() || mouseThrough)) return false;
    // Shapes are looked up in content coordinates, while the mask's hit test takes window
    // coordinates.
    D2D1_POINT_2F c = windowToContent(static_cast<float>(point.x), static_cast<float>(point.y));
    ShapeBase* first = isLive(selected) ? selected : nullptr;
    if (hit == CutMask::HitMove) {
        if (recognition->ocrPanel) return false;
        // Without shapes the body can be dragged freely. Once there are shapes, the body moves
        // just when the selection is locked and no shape lies under the pointer.
        if (hasShapes() && (!locked || findShapeAt(c.x, c.y, first))) return false;
    } else if (hasShapes() && findShapeAt(c.x, c.y, first)) {
        return false;
    }
    // This flag, together with held, makes onMouseMoveRouted send moves to the mask even while
    // annotating or in the scrolling stage.
    press.selectionDrag = true;
    press.held = true;
    SetCapture(hwnd);
    if (locked) {
        // A locked selection only moves.
        mask.dragMode = CutMask::HitMove;
        // beginDrag is bypassed because the hit may be an edge, which would resize. The start
        // point and rectangle are therefore filled in here for dragTo.
        mask.dragStartPoint = point;
        mask.dragStartRect = mask.selection;
        mask.dragMoved = false;
    } else {
        mask.beginDrag(point);
    }
    updateMagnifierForDrag(point);
    setToolBarsHidden(true);
    repaint();
    return true;
}

bool WinCap::isDoubleClickFinish(POINT point) {
    if (stage != Selected || demo || !cutMask->hasSelection()) return false;
    if (editingText() || mouseDown || drawing || press.held || press.selectionDrag) return false;
    // A press inside the suppression time, or with an editable selection present, keeps its
    // ordinary meaning for the annotation layer.
    if (GetTickCount64() < suppressPressUntil || hasEditableSelection()) return false;
    if (lastPressCreatedShape) {
        // The first click of the double click made a shape: it goes away.
        lastPressCreatedShape = false;
        // Undone before pickShape runs; otherwise the shape just made could be found under the
        // pointer and keep the double click from finishing.
        if (shapeStore && shapeStore->hasLiveShapes()) shapeStore->undo();
    }
    if (cutMask->hitTest(point) >= CutMask::HitLeft) return false;
    D2D1_POINT_2F c = windowToContent(static_cast<float>(point.x), static_cast<float>(point.y));
    return pickShape(c.x, c.y) == nullptr;
}

// Hides or restores the bars that belong to the current stage. When restoring, positions are
// worked out again, because the selection may have moved while the bars were hidden.
void WinCap::setToolBarsHidden(bool hide) {
    if (stage == Recording && capVideo && capVideo->bar) {
        if (hide) {
            ShowWindow(capVideo->bar->hwnd, SW_HIDE);
        } else {
            // Placed before it is shown, so the bar does not flash up at its old position.
            placeToolbar();
            ShowWindow(capVideo->bar->hwnd, SW_SHOW);
        }
        return;
    }
    if (stage == Scrolling && longCapture) {
        // Repaints on a real change of state; repeated calls with the same value cost no extra
        // paint.
        if (hide != longCapture->barsHidden) {
            longCapture->barsHidden = hide;
            repaint();
        }
        if (ToolLong* bar = longCapture->bar) {
            if (hide) {
                ShowWindow(bar->hwnd, SW_HIDE);
            } else {
                longCapture->placeToolbar();
                ShowWindow(bar->hwnd, SW_SHOW);
                longCapture->raiseToolbar();
            }
        }
        return;
    }
    if (hide) {
        if (toolCap) {
            toolCap->hideTooltip();
            toolCap->hideChildPopups();
            toolCap->hide();
        }
        if (toolSub) toolSub->hideAll();
        return;
    }
    if (toolCap) toolCap->show();
    layoutToolWindows();
    // The sub tool row hangs on an anchor and must stay within the work area of this window's
    // monitor, so it is placed after the main layout.
    if (toolSub && toolSub->rowActive) {
        RECT window{};
        GetWindowRect(hwnd, &window);
        toolSub->placeNearAnchor(monitorWorkArea(window));
    }
}

// During a resize the magnifier's second point lies on the dragged edge instead of under the
// pointer. With the left edge at 100.4 and the pointer at (103, 250), it is (100, 250).
void WinCap::updateMagnifierForDrag(POINT point) {
    const int m = cutMask->dragMode;
    if (m == CutMask::HitNone || m == CutMask::HitMove) {
        magnifier->placeAt(point, point);
        return;
    }
    const D2D1_RECT_F& s = cutMask->selection;
    POINT sample = point;
    // Each axis is handled by itself: a corner replaces both coordinates, a side replaces one and
    // keeps the pointer's other coordinate.
    if (leftDragged(m)) sample.x = std::lround(s.left);
    else if (rightDragged(m)) sample.x = std::lround(s.right);
    if (topDragged(m)) sample.y = std::lround(s.top);
    else if (bottomDragged(m)) sample.y = std::lround(s.bottom);
    magnifier->placeAt(point, sample);
}

// Arms the same close-on-release as the right branch of onButtonDown, and reports the press as
// handled even when cancelStep returned false.
bool WinCap::onRightButtonDown() {
    if (cancelStep(false)) {
        press.rightPending = true;
        SetCapture(hwnd);
    }
    return true;
}

// Turns a drag on the annotation layer into a pan of the scrolling view while editing. The first
// accepted call starts the pan, later ones just move it.
bool WinCap::dragWindow(POINT point) {
    if (stage != Scrolling || !longCapture || !longCapture->bar || !longCapture->bar->editing) return false;
    LongCapture& engine = *longCapture;
    if (!engine.view.panDrag) {
        // Tests where the press began, not where the pointer is now. There is nothing to pan when
        // all rows fit: 800 rows in view of 3000 can pan, 800 of 700 cannot.
        if (!engine.hitView(AnnotHost::pressPoint) || engine.rowsInView >= engine.stitch.rows) return false;
        engine.view.panDrag = true;
        engine.view.panDragStart = AnnotHost::pressPoint;
        // Browsing and thumb dragging are switched off so that the pan is the one mode the engine
        // sees in the moves that follow.
        engine.view.browse = false;
        engine.view.thumbDrag = false;
        engine.refreshViewBitmap();
        repaint();
    }
    engine.onMouseMove(point);
    return true;
}

void WinCap::endWindowDrag() {
    if (!longCapture || !longCapture->view.panDrag) return;
    // No point is passed in, so the release position is read from the cursor and turned into
    // client coordinates, as onMouseUp expects.
    POINT p{};
    GetCursorPos(&p);
    ScreenToClient(hwnd, &p);
    longCapture->onMouseUp(p);
}

bool WinCap::recordingMonitorAllowed(const RECT& monitor) {
    return capVideo && capVideo->acceptsMonitor(monitor);
}

// ---- move

void WinCap::onMouseMoveRouted(POINT p) {
    CutMask& mask = *cutMask;
    // kFarAway is a marker and not a real position: it clears the hovered code box and must not
    // reach the drag or hover code below.
    if (p.x == Nimb::kFarAway.x && p.y == Nimb::kFarAway.y) {
        if (mask.hoveredCodeBox >= 0) {
            mask.hoveredCodeBox = -1;
            repaint();
        }
        return;
    }
    if (demo && demo->boardFrameDrag) {
        demo->dragBoardEdge(p);
        return;
    }
    // While a chip is held, moves are swallowed whichever chip it is; for the slider the
    // horizontal position alone sets the radius.
    if (mask.chipDrag) {
        if (mask.chipDrag == 3) mask.setRadiusFromSlider(static_cast<float>(p.x));
        return;
    }
    if (!demo) {
        int chip = mask.chipAt(p);
        if ((chip == 1 || chip == 2 || chip == 4) && !mask.fixed) {
            showChipTip(chip);
        } else {
            chipTips.hide();
        }
    }
    if (!demo && !press.held && !annotating && stage == Selected) {
        int box = mask.codeBoxAt(p);
        // Repaints when the hovered box changes, not on each move.
        if (box != mask.hoveredCodeBox) {
            mask.hoveredCodeBox = box;
            repaint();
        }
    }
    // While the selection is dragged, the scrolling and annotation branches are skipped and
    // control reaches the dragTo at the end of the method.
    const bool selectionMoving = press.selectionDrag && press.held;
    if (stage == Scrolling && longCapture && !selectionMoving) {
        LongCapture& engine = *longCapture;
        engine.onMouseMove(p);
        bool engineDrag =
            engine.view.thumbDrag || engine.view.panDrag || engine.view.autoScrollDrag || engine.crop.drag >= 0;
        // The drawing layer sees the move after the engine, and not while the engine drags
        // something or the pointer is over the preview; one movement would otherwise act on both.
        if (!engineDrag && !engine.hitPreview(p) && annotating && engine.bar && engine.bar->drawingToolActive)
            AnnotHost::onMouseMove(p);
        onSetCursor();
        return;
    }
    if (!selectionMoving) {
        if (annotating) {
            AnnotHost::onMouseMove(p);
            // The pointer's marks over shapes (the handle under it) lie by the shapes; hints elsewhere ask for the
            // whole window themselves.
            repaintShapes();
            onSetCursor();
            return;
        }
        if (stage == Selecting) {
            if (press.held) {
                if (!press.dragStarted) {
                    // The distance is the sum of both axes: 3 across and 2 down count as 5. Below
                    // kClickSlopPx the press may still end as a click; once passed, dragStarted
                    // stays set even if the pointer comes back.
                    if (std::abs(p.x - mask.pressPoint.x) + std::abs(p.y - mask.pressPoint.y) < kClickSlopPx) {
                        repaint();
                        return;
                    }
                    press.dragStarted = true;
                }
                mask.spanTo(p);
            } else if (!demo &&
                       (!Setting::instance || Setting::instance->getFeatureBool(L"findWindowElements", true))) {
                mask.requestHover(p, false);
            }
            magnifier->placeAt(p, p);
        } else if (stage == Selected || (stage == Recording && recordingAreaPending())) {
            if (!press.held) {
                onSetCursor();
                return;
            }
            POINT cursor{};
            // Takes the live cursor position, which can be ahead of the one carried by a queued
            // move message.
            GetCursorPos(&cursor);
            ScreenToClient(hwnd, &cursor);
            mask.dragTo(cursor);
            if (mask.dragMode >= CutMask::HitLeft) updateMagnifierForDrag(cursor);
            // The selection may have changed under a shown code result, so one that no longer fits
            // is dropped.
            recognition->dropStaleCodeResult();
        } else {
            return;
        }
        repaint();
        onSetCursor();
        return;
    }
    POINT cursor{};
    GetCursorPos(&cursor);
    ScreenToClient(hwnd, &cursor);
    mask.dragTo(cursor);
    if (mask.dragMode >= CutMask::HitLeft) updateMagnifierForDrag(cursor);
    repaint();
}

void WinCap::showChipTip(int chip) {
    const CutMask& mask = *cutMask;
    // Chip codes 1, 2 and 4 map to the indexes 0, 1 and 2 used for the texts and anchors.
    const int index = chip == 1 ? 0 : chip == 2 ? 1 : 2;
    const D2D1_RECT_F& r = index == 0 ? mask.lockChipRect : index == 1 ? mask.radiusChipRect : mask.shadowChipRect;
    static const wchar_t* const kTexts[3] = {L"锁定比例", L"圆角", L"投影"};
    // The chip rectangles are relative to the window, the tip is placed on the screen, so the
    // window origin is added. With x at -1920 and a chip from 100 to 140, cx is -1800.
    const float cx = static_cast<float>(x) + (r.left + r.right) / 2;
    const float top = static_cast<float>(y) + r.top + 4 * cutMask->selectionScale();
    POINT at{std::lround(cx), std::lround(top)};
    // The gap uses the scale of the monitor the chip is on: at 1.5 the lower position lies 12
    // pixels below top.
    const float below = top + 8 * monitorScale(MonitorFromPoint(at, MONITOR_DEFAULTTONEAREST));
    if (!chipTips.tip) chipTips.tip = std::make_unique<Tip>(this);
    if (!chipTips.anchors[index]) chipTips.anchors[index] = std::make_unique<Nimb::Node>(this);
    chipTips.tip->showAt(chipTips.anchors[index].get(), cx, top, below, kTexts[index]);
}

void WinCap::ChipTips::hide() {
    // The tip is created by the first showChipTip, so there may be none yet.
    if (tip) tip->hide();
}

// ---- release

void WinCap::onMouseUpRouted(POINT p, bool right) {
    CutMask& mask = *cutMask;
    press.onMask = false;
    auto releaseCapture = [this] {
        // The capture is given back when this window holds it; one held by another window of the
        // thread stays as it is.
        if (GetCapture() == hwnd) ReleaseCapture();
    };
    if (demo && demo->boardFrameDrag) {
        // Applies the final pointer position first, so the comparison below sees the frame as it
        // was left.
        demo->dragBoardEdge(p);
        D2D1_RECT_F before = demo->boardDragStartRect, after = demo->boardRect();
        demo->boardFrameDrag = false;
        demo->boardDragEdges = 0;
        press.held = false;
        releaseCapture();
        // A resize is recorded when some side moved more than half a pixel. A left edge going from
        // 100 to 100.4 leaves no entry.
        if (std::fabs(before.left - after.left) > 0.5f || std::fabs(before.top - after.top) > 0.5f ||
            std::fabs(before.right - after.right) > 0.5f || std::fabs(before.bottom - after.bottom) > 0.5f) {
            // Has to come before the append, which uses shapeStore without testing it.
            ensureAnnotation();
            shapeStore->append(
                std::make_unique<ShapeBoardResize>(this, demo->boardMode == 2 ? demo->boardPageIndex : -1, before,
                                                   after));
            onShapesChanged();
        }
        return;
    }
    if (right) {
        if (press.rightPending) {
            press.rightPending = false;
            releaseCapture();
            // Last step on purpose: the flag is cleared and the capture returned while the window
            // still exists.
            DestroyWindow(hwnd);
        }
        return;
    }
    if (mask.chipDrag) {
        mask.chipDrag = 0;
        releaseCapture();
        return;
    }
    // The gesture state is cleared first, then the mask is laid out, and the bars come back last,
    // so they are placed against the final selection.
    auto endSelectionDrag = [&] {
        press.selectionDrag = false;
        press.held = false;
        mask.dragMode = CutMask::HitNone;
        releaseCapture();
        mask.relayout();
        syncAreaTool();
        setToolBarsHidden(false);
    };
    if (stage == Scrolling && longCapture) {
        LongCapture& engine = *longCapture;
        if (engine.view.thumbDrag || engine.crop.drag >= 0 || engine.view.autoScrollDrag) {
            // Read before onMouseUp, so the later test does not depend on what the engine leaves
            // in the flag.
            bool autoScroll = engine.view.autoScrollDrag;
            engine.onMouseUp(p);
            if (autoScroll) releaseCapture();
        } else if (!press.selectionDrag) {
            // A press that the annotation layer took (while editing: a pan of the view, a marquee, a shape) holds
            // the mouse capture until its own release handling; without it the bars would get no more clicks.
            if (annotating && engine.bar && (engine.bar->drawingToolActive || AnnotHost::mouseDown))
                AnnotHost::onMouseUp(p, false);
            else engine.onMouseUp(p);
        } else {
            endSelectionDrag();
            engine.placeToolbar();
        }
        repaint();
        return;
    }
    if (press.selectionDrag) {
        endSelectionDrag();
        repaint();
        return;
    }
    if (annotating) {
        AnnotHost::onMouseUp(p, false);
        return;
    }
    if (demo) return;
    // Ends a drag started by pressSelection, which sets held without selectionDrag. The moved
    // selection may cover other codes, hence the new scan.
    if (stage == Selected || (stage == Recording && recordingAreaPending())) {
        press.held = false;
        mask.dragMode = CutMask::HitNone;
        releaseCapture();
        mask.relayout();
        setToolBarsHidden(false);
        recognition->dropStaleCodeResult();
        if (stage == Selected) recognition->scheduleCodeScan(false);
        repaint();
        return;
    }
    if (stage == Selecting && press.held) {
        finishSelectionGesture(p);
        return;
    }
    repaint();
}

void WinCap::finishSelectionGesture(POINT p) {
    CutMask& mask = *cutMask;
    if (!press.dragStarted) {
        const D2D1_RECT_F& s = mask.selection;
        // Pixels the rectangle covers in part count as inside: with edges at 10.4 and 50.2, x from
        // 10 to 50 is inside and 51 is outside.
        if (!hasNoArea(mask.hoverTarget) && (p.x < std::floor(s.left) || p.x >= std::ceil(s.right) ||
                                               p.y < std::floor(s.top) || p.y >= std::ceil(s.bottom))) {
            // A click outside the detected rectangle asks again instead of selecting.
            press.held = press.dragStarted = false;
            mask.requestHover(p, true);
            repaint();
            return;
        }
        // True when the click accepted a detected rectangle, as opposed to one the user dragged
        // out.
        press.hoverSelected = !hasNoArea(mask.hoverTarget);
    } else {
        press.hoverSelected = false;
    }
    press.held = press.dragStarted = false;
    if (!mask.hasSelection()) {
        repaint();
        return;
    }
    // Too small in either direction is enough to discard the selection. The stage stays Selecting,
    // so the user can simply try again.
    if (mask.selection.right - mask.selection.left < kMinSelectionPx ||
        mask.selection.bottom - mask.selection.top < kMinSelectionPx) {
        press.hoverSelected = false;
        mask.reset();
        repaint();
        return;
    }
    if (!startOptions.pendingOption.empty()) {
        // Taken out and cleared before it is used, so a start option applies to one selection. A
        // value that matches none of the names goes on like an ordinary selection.
        std::wstring option = std::move(startOptions.pendingOption);
        startOptions.pendingOption.clear();
        stage = Selected;
        repaint();
        if (option == L"long") return startLongCapture();
        if (option == L"video") return startVideo();
        if (option == L"ocr") return toggleOcr();
        if (option == L"pin") return pinSelection();
    }
    // Ctrl held at the release pins the selection right away; neither the toolbar nor the code
    // scan is started.
    if (GetKeyState(VK_CONTROL) < 0) {
        pinSelection();
        return;
    }
    stage = Selected;
    repaint();
    recognition->scheduleCodeScan(true);
    if (startOptions.recordOnSelect) {
        startOptions.recordOnSelect = false;
        startVideo();
    } else {
        showToolCap();
    }
    repaint();
}

// ---- keys and characters

void WinCap::onKeyRouted(unsigned vk) {
    // While a number is edited, four keys are handed to the field and the others are swallowed, so
    // typing does not trigger shortcuts. Digits arrive through onCharRouted.
    if (cutMask->editField != 0) {
        if (vk == VK_BACK || vk == VK_TAB || vk == VK_RETURN || vk == VK_ESCAPE) {
            cutMask->numberEditKey(static_cast<int>(vk));
            repaint();
        }
        return;
    }
    onKey(static_cast<int>(vk));
}

void WinCap::onCharRouted(unsigned ch) {
    if (cutMask->editField != 0) {
        if (ch >= L'0' && ch <= L'9') cutMask->numberEditChar(static_cast<wchar_t>(ch));
        return;
    }
    AnnotHost::onTextChar(ch);
}

// ---- wheel

void WinCap::onWheelRouted(POINT p, float delta) {
    if (delta == 0) return;
    // From here one event counts as one step whatever its size; scrollingWheel alone receives the
    // full delta.
    const int direction = delta > 0 ? 1 : -1;
    CutMask& mask = *cutMask;
    if (stage == Selecting && !demo && mask.hoverMode && mask.stepCandidate(direction)) return;
    if (toolSub && toolSub->wheelNumberInput(direction)) return;
    if (selectionDragActive()) {
        // Wheel up gives step -1, towards smaller coordinates. Dragging the top left corner it
        // asks for (-1, -1), dragging the body for (0, -1), since the body is nudged vertically.
        const int m = mask.dragMode, step = -direction;
        // Relies on the corner codes coming last among the hit codes.
        const bool corner = m >= CutMask::HitTopLeft;
        const bool horizontal = corner || m == CutMask::HitLeft || m == CutMask::HitRight;
        const bool vertical = corner || m == CutMask::HitTop || m == CutMask::HitBottom || m == CutMask::HitMove;
        if (nudgeDraggedSelection(horizontal ? step : 0, vertical ? step : 0)) return;
    }
    const D2D1_POINT_2F c = windowToContent(static_cast<float>(p.x), static_cast<float>(p.y));
    auto wheelSelectedShape = [&]() -> bool {
        if (!selected || !isLive(selected) || selected->isUnselectable()) return false;
        // 120 is the standard size of one wheel notch, so shapes receive exactly one notch per
        // event.
        selected->onWheel(c.x, c.y, direction > 0 ? 120 : -120);
        refreshMosaics(selected);
        flashStylePreview();
        return true;
    };
    auto stepToolWidth = [&] {
        // The wheel changes the tool's width over the selection, except for the eraser.
        if (toolSub && rectContainsPoint(mask.selection, p) && currentTool() != ToolId::Eraser)
            toolSub->stepWidth(direction);
    };
    if (stage == Scrolling) {
        // Scrolling has priority; shape and width changes are tried when it declines the event and
        // a drawing tool is active.
        if (scrollingWheel(p, delta)) return;
        if (annotating && longCapture && longCapture->bar && longCapture->bar->drawingToolActive) {
            if (selected && isLive(selected) && !selected->isUnselectable()) {
                selected->onWheel(c.x, c.y, direction > 0 ? 120 : -120);
                flashStylePreview();
            } else {
                stepToolWidth();
            }
        }
        return;
    }
    if (!annotating) {
        if (stage == Selected || (stage == Recording && recordingAreaPending())) wheelNudgeSelection(p, direction);
        return;
    }
    if (!selected && !editingText()) {
        ShapeBase* target = styleTargetShape();
        // The cast also yields null when there is no target shape, so one test covers both cases.
        auto* rect = dynamic_cast<ShapeRect*>(target);
        if (rect && !rect->isUnselectable() && (rect->form == RectForm::Polygon || rect->form == RectForm::Star)) {
            rect->onWheel(c.x, c.y, direction > 0 ? 120 : -120);
            refreshMosaics(rect);
            return;
        }
    }
    // The order is the priority: the selected shape, then nudging the selection, then the width of
    // the tool.
    if (wheelSelectedShape()) return;
    if (wheelNudgeSelection(p, direction)) return;
    stepToolWidth();
}

// ---- timers

void WinCap::onTimerRouted(unsigned id) {
    switch (id) {
        case CodeScanStart:
            // Windows timers repeat until killed, so one-shot timers are stopped before their work
            // is done.
            KillTimer(hwnd, windowTimerId(CodeScanStart));
            recognition->startCodeScan();
            return;
        case ColorCopiedClose:
            KillTimer(hwnd, windowTimerId(ColorCopiedClose));
            // If the user has meanwhile begun a new selection, or the stage has moved on, the
            // window stays open.
            if (stage == Selecting && !press.held) DestroyWindow(hwnd);
            return;
        default:
            break;
    }
    // The annotation layer sees each id that did not return above, including those handled in the
    // switch below.
    AnnotHost::onTimer(id);
    switch (id) {
        case 18:
        case 19:
        case 20:
            if (longCapture) scrollingTick(id);
            break;
        case HoverRetry:
            cutMask->hoverRetry();
            break;
        case HoverLatest:
            cutMask->hoverLatest();
            break;
        case HoverAnimation:
            cutMask->hoverAnimationStep();
            break;
        case KeyTextsExpire:
            KillTimer(hwnd, windowTimerId(KeyTextsExpire));
            keystrokes.expiry = 0;
            keystrokes.texts.clear();
            repaint();
            break;
        case RecordingOverlay:
            recordingOverlayTick();
            break;
        case LensEffect:
            updateLensEffect();
            break;
        case DemoMouseThrough:
            updateDemoMouseThrough();
            break;
        case SlideShowRaise:
            KillTimer(hwnd, windowTimerId(SlideShowRaise));
            if (demo) demo->raiseOverSlideShow();
            break;
        case DemoRecordingClock:
            if (demo) demo->demoRecordingClock();
            break;
        default:
            break;
    }
}

void WinCap::recordingOverlayTick() {
    // Outside the recording stage the timer stops itself and clears the trail and click marks, so
    // a later recording does not start with old ones.
    if (stage != Recording) {
        KillTimer(hwnd, windowTimerId(RecordingOverlay));
        effects.mouseTrail = TimedTrail{{}, 4.0f, 600};
        effects.clickMarks.clear();
        return;
    }
    CutMask& mask = *cutMask;
    const bool streaming = capVideo && capVideo->running();
    POINT cursor{};
    const bool haveCursor = GetCursorPos(&cursor) != 0;
    HWND under = haveCursor ? WindowFromPoint(cursor) : nullptr;
    auto overOwnBars = [&] {
        HWND root = under ? GetAncestor(under, GA_ROOT) : nullptr;
        // Keeps the selection from following, and click marks from appearing, while the pointer is
        // on the recording toolbar.
        return root && ((capVideo && capVideo->bar && root == capVideo->bar->hwnd));
    };
    bool changed = false;
    // The selection follows the pointer when it pushes against the band inside the selection's edges.
    if (mask.hasSelection() && streaming && mouseThrough && haveCursor && !overOwnBars() &&
        Setting::instance && Setting::instance->getFeatureBool(L"selFollowMouse", false)) {
        const float g = 24 * scale;
        const D2D1_RECT_F& s = mask.selection;
        // The band is a fifth of the selection but at least 24 scaled pixels. At scale 1 a width
        // of 1000 gives 200, a width of 100 gives 24.
        const float bandX = std::max(0.2f * (s.right - s.left), g), bandY = std::max(0.2f * (s.bottom - s.top), g);
        const float cx = static_cast<float>(cursor.x - x), cy = static_cast<float>(cursor.y - y);
        // Signed distance beyond the inner area: negative past the low side, positive past the
        // high side, 0 while the pointer is inside and the selection rests.
        auto overshoot = [](float v, float low, float high) {
            if (v < low) return v - low;
            if (v > high) return v - high;
            return 0.0f;
        };
        const float ox = overshoot(cx, s.left + bandX, s.right - bandX);
        const float oy = overshoot(cy, s.top + bandY, s.bottom - bandY);
        if (ox != 0 || oy != 0) {
            auto step = [g](float o) {
                // Moves 35 percent of the way per tick, capped at g and at least one pixel. At
                // scale 1 an overshoot of 10 gives 3.5, 100 gives 24, and -2 gives -1 instead of
                // -0.7.
                float v = std::clamp(0.35f * o, -g, g);
                if (v > 0 && v < 1) v = 1;
                else if (v < 0) v = std::min(v, -1.0f);
                return v;
            };
            POINT client{cursor.x - x, cursor.y - y};
            if (mask.moveBy(step(ox), step(oy), &client)) {
                // The recording's origin follows the moved selection before the bars are arranged
                // around it.
                capVideo->updateOrigin();
                if (annotating) {
                    syncAreaTool();
                    // Tested again so that the layout is skipped if annotating ended during
                    // syncAreaTool.
                    if (annotating) layoutToolWindows();
                } else {
                    placeToolbar();
                }
                recognition->dropStaleCodeResult();
                repaint();
            }
        }
    }
    if (!streaming) return;
    const int trailEffect = Setting::instance ? Setting::instance->getMouseTrailEffect() : 2;
    const int clickEffect = Setting::instance ? Setting::instance->getMouseClickEffect() : 2;
    const uint64_t now = GetTickCount64();
    const bool notLaser = !toolCap || currentTool() != ToolId::Laser;
    changed = updateMouseTrail(cursor, haveCursor, trailEffect, notLaser, now) || changed;
    // The button state is polled because clicks made in other windows send no messages to this
    // one.
    const bool down[3] = {GetAsyncKeyState(VK_LBUTTON) < 0, GetAsyncKeyState(VK_RBUTTON) < 0,
                          GetAsyncKeyState(VK_MBUTTON) < 0};
    // The call stands left of the || so that it runs on each tick; the other way round, a changed
    // trail would skip the click marks.
    changed = stepClickMarks(POINT{cursor.x - x, cursor.y - y}, haveCursor && !overOwnBars(), down, clickEffect, now) ||
              changed;
    // While the cursor is hidden the last known offsets stay in use.
    if (!effects.cursorHidden) {
        float dx = 0, dy = 0;
        cursorVisualCenterOffset(dx, dy);
        effects.lensOffsetX = static_cast<int>(dx);
        effects.lensOffsetY = static_cast<int>(dy);
    }
    const bool lens = lensEffectActive();
    if (lens && haveCursor)
        MagLensHost::instance().showAt(POINT{cursor.x + effects.lensOffsetX, cursor.y + effects.lensOffsetY}, scale,
                                       230);
    else
        MagLensHost::instance().hide();
    // The wheel hook is wanted just while the lens is active and its zoom modifier is held; at
    // other times the wheel is left to the other windows.
    setLensWheelHook(lens && lensZoomModifierHeld());
    syncRecordingDrawHook(this);
    capVideo->syncOverlay();
    // Remaining click marks keep the repaints coming even when nothing changed in this tick, so
    // they can play out.
    if (changed || !effects.clickMarks.empty()) {
        // Once the chrome exists this window draws no pointer effects; the chrome shows them where the system
        // keeps it out of recordings.
        if (!selectionChrome) repaint();
        else if (selectionChrome->hwnd && supportsExcludeFromCapture()) selectionChrome->requestLayout();
    }
}

void WinCap::onResized() {
    if (!dpiChanged) return;
    // Cleared before SetWindowPos, which can send a size message at once and bring control back
    // here.
    dpiChanged = false;
    // After a change of DPI the window is stretched over the virtual screen again, and then the
    // bar in use is placed anew.
    ScreenRect vs = virtualScreenRect();
    SetWindowPos(hwnd, nullptr, vs.x, vs.y, vs.width, vs.height, SWP_NOZORDER | SWP_NOACTIVATE);
    if (longCapture) longCapture->placeToolbar();
    else placeToolbar();
}
