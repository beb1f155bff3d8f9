// Mouse editing of an annotation host: a press of the current tool creates a shape, a press on a shape picks it
// and drags it or one of its handles, a multi-selection moves, turns and resizes as a group, a press on empty
// space without a tool draws a marquee; clicks of the arrow tool place curve points and the angle form builds
// its three points press by press. Every finished edit is one undo step. Also the cursor and the hover hints.
#include <windows.h>

#include <algorithm>
#include <cmath>

#include "Annot/AnnotHost.h"
#include "Annot/GlyphCursor.h"
#include "Annot/HostTimers.h"
#include "Annot/ShapeArea.h"
#include "Annot/ShapeBox.h"
#include "Annot/ShapeConnector.h"
#include "Annot/ShapeNumber.h"
#include "Annot/ShapePen.h"
#include "Annot/ShapeStore.h"
#include "Annot/ShapeText.h"

namespace {

constexpr float kQuarterPi = 0.7853982f;
// In DIPs: how near a connector's label point the text tool's press lands on it, the reach of a linked
// connector's detach button, and the smallest side a group resize leaves.
constexpr float kLabelPointReach = 18;
constexpr float kDetachButtonReach = 11;
constexpr float kGroupMinSide = 10;

bool keyDown(int vk) {
    return GetKeyState(vk) < 0;
}

// Edges that coincide still make a valid rectangle; reversed edges mark one that holds nothing,
// and callers skip or refresh it.
bool validRect(const D2D1_RECT_F& r) {
    return r.left <= r.right && r.top <= r.bottom;
}

// Rectangles that merely meet count as touching: 0..10 and 10..20 share x = 10. Both must be valid
// for the answer to mean anything.
bool touches(const D2D1_RECT_F& a, const D2D1_RECT_F& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// The label point of an arrow (not a big arrow) or a line; false for anything else.
bool connectorLabelPoint(ShapeBase* shape, float* x, float* y) {
    if (auto* arrow = dynamic_cast<ShapeArrow*>(shape)) return arrow->head != 1 && arrow->labelPoint(x, y);
    if (auto* line = dynamic_cast<ShapeLine*>(shape)) return line->labelPoint(x, y);
    return false;
}

// A text with an owner is a label; the marquee passes over it, so it is not selected apart from
// its owner.
bool isBoundText(ShapeBase* shape) {
    auto* text = dynamic_cast<ShapeText*>(shape);
    return text && text->owner;
}

// Handles run clockwise from the top left corner: 0 top left, 1 top, 2 top right, 3 right, 4
// bottom right, 5 bottom, 6 bottom left, 7 left. Opposite ones differ by 4 and share a cursor;
// another number gets the arrow.
void setSizeCursor(int handle) {
    const wchar_t* cursor = IDC_ARROW;
    switch (handle) {
    case 0:
    case 4: cursor = IDC_SIZENWSE; break;
    case 1:
    case 5: cursor = IDC_SIZENS; break;
    case 2:
    case 6: cursor = IDC_SIZENESW; break;
    case 3:
    case 7: cursor = IDC_SIZEWE; break;
    default: break;
    }
    SetCursor(LoadCursorW(nullptr, cursor));
}

void setGlyphCursor(uint16_t glyph, float angle) {
    HCURSOR c = GlyphCursorCache::get(glyph, angle);
    SetCursor(c ? c : LoadCursorW(nullptr, IDC_SIZEALL));
}

}  // namespace

// Undone entries stay in the list for redo, so a list that is not empty can still count as having
// no shapes.
bool AnnotHost::hasShapes() const {
    if (!shapeStore) return false;
    for (const auto& entry : shapeStore->entries)
        if (entry && !entry->undone) return true;
    return false;
}

// Capture held by another window is left alone.
void AnnotHost::releaseMouse() {
    HWND input = inputHwnd();
    if (input && GetCapture() == input) ReleaseCapture();
}

// The caller owns the result. Null means that the tool draws no shape, and startNewShape then ends
// the press.
std::unique_ptr<ShapeBase> AnnotHost::createToolShape(ToolId tool) {
    ShapeStyle& sub = style;
    if (tool == ToolId::Rect) return createRectToolShape(this);
    if (tool == ToolId::Dimension) return std::make_unique<ShapeArrow>(this, 3, true);
    // In line mode the arrow tool can yield three different types: the bubble and burst forms are
    // texts, the dimension form is an arrow and the rest are lines.
    if (tool == ToolId::Arrow) {
        if (!sub.lineMode) return std::make_unique<ShapeArrow>(this, -1, false);
        switch (sub.lineForm) {
        case LineForm::Bubble: return std::make_unique<ShapeText>(this, true, false);
        case LineForm::Burst: return std::make_unique<ShapeText>(this, true, true);
        case LineForm::Dimension: return std::make_unique<ShapeArrow>(this, 3, true);
        default:
            return std::make_unique<ShapeLine>(this, false, sub.lineForm == LineForm::Wave    ? 1
                                                            : sub.lineForm == LineForm::Angle ? 2
                                                                                               : 0);
        }
    }
    if (tool == ToolId::Pen) {
        if (sub.marker) return std::make_unique<ShapeLine>(this, true, 0);
        return std::make_unique<ShapePen>(this);
    }
    if (tool == ToolId::Number) return std::make_unique<ShapeNumber>(this);
    if (tool == ToolId::Text) return std::make_unique<ShapeText>(this, false, false);
    if (tool == ToolId::Mosaic) return std::make_unique<ShapeMosaic>(this);
    if (tool == ToolId::Highlight) return std::make_unique<ShapeHighlight>(this);
    return nullptr;
}

// Finds the connector whose label point is nearest, measured as dx + dy, inside a square around
// the pointer. At scale 1 a point 10 across and 5 down scores 15 and beats one 18 straight across.
// On a tie the earlier entry stays, because the comparison is strict.
ShapeBase* AnnotHost::labelOwnerNear(float x, float y, ShapeBase* skip) {
    if (!shapeStore) return nullptr;
    float reach = kLabelPointReach * scale, best = 1e30f;
    ShapeBase* owner = nullptr;
    for (const auto& e : shapeStore->entries) {
        ShapeBase* s = e.get();
        float lx, ly;
        // The label point is written only when the lookup succeeds, so this test must come before
        // lx and ly are read.
        if (!s || s->undone || s == skip || !connectorLabelPoint(s, &lx, &ly)) continue;
        float dx = std::fabs(lx - x), dy = std::fabs(ly - y);
        if (dx <= reach && dy <= reach && dx + dy < best) {
            best = dx + dy;
            owner = s;
        }
    }
    return owner;
}

// A press in the text being edited places the caret (a double click selects all); elsewhere it ends the edit.
bool AnnotHost::pressInEditedText(float x, float y, bool doubleClick) {
    if (editedText->hitEditArea(x, y)) {
        if (doubleClick) editedText->selectAll();
        else editedText->placeCaretAt(x, y);
        updateImeWindow();
        return true;
    }
    // The press is not used up: the caller goes on with it, so the click that ends an edit can
    // also pick or create a shape.
    editedText->finishEdit(false);
    return false;
}

// A double click edits the text under it (or the label of the shape under it), frees or fixes an end of an arrow
// or a line, or goes to the shape's own double-click; true when it was used.
bool AnnotHost::doubleClickEdit(float x, float y) {
    // Runs before onMouseDown marks the button as held or takes the capture, so a press used here
    // starts no drag. The multi-selection is dropped even if nothing below takes the double click.
    multiSelection.clear();
    // Looks at the shape itself first, then at the live labels it owns; in both cases the point
    // must lie in the text's edit area.
    auto textAt = [&](ShapeBase* shape) -> ShapeText* {
        if (!shape) return nullptr;
        if (auto* t = dynamic_cast<ShapeText*>(shape); t && t->hitEditArea(x, y)) return t;
        for (const auto& e : shapeStore->entries)
            if (auto* t = dynamic_cast<ShapeText*>(e.get());
                t && !t->undone && t->owner == shape && t->hitEditArea(x, y))
                return t;
        return nullptr;
    };
    auto editText = [&](ShapeText* t) {
        t->beginEdit(!(t->bubble || t->burst));
        mouseDown = false;
        return true;
    };
    // The selected shape is asked before the topmost one, so a covered text that is already
    // selected can still be edited.
    ShapeText* g = textAt(selected);
    if (!g) g = textAt(pickShape(x, y));
    // The first click of the pair may have created a shape, as onMouseUp noted. It is taken back,
    // unless there is a text to edit.
    if (lastPressCreatedShape && !g) shapeStore->undo();
    if (g) {
        selected = g;
        return editText(g);
    }
    auto toggleEnd = [&](ShapeBase* shape) {
        if (auto* a = dynamic_cast<ShapeArrow*>(shape)) return a->toggleFreeEndAt(x, y);
        if (auto* l = dynamic_cast<ShapeLine*>(shape)) return l->toggleFreeEndAt(x, y);
        return false;
    };
    if (toggleEnd(selected)) {
        repaint();
        return true;
    }
    // Picked afresh, since the undo above may have removed the shape found before.
    ShapeBase* p = pickShape(x, y);
    if (auto* t = dynamic_cast<ShapeText*>(p)) return editText(t);
    if (dynamic_cast<ShapeArrow*>(p) || dynamic_cast<ShapeLine*>(p)) {
        selected = p;
        if (toggleEnd(p)) {
            repaint();
            return true;
        }
    }
    return handlesDoubleClick();
}

// A press on the selected group: a handle resizes it, the rotation handle turns it, a press inside moves it and
// Ctrl or Shift adds or removes the shape under the pointer; true when the group took the press.
bool AnnotHost::pressOnGroup(float x, float y, POINT cp, bool ctrl, bool shift) {
    if (!validRect(group.frame)) refreshGroupFrame();
    // Handles are tested before shapes, so a handle lying over a shape still works as a handle.
    int h = groupHandleAt(x, y);
    if (h >= 0) {
        // The two lists must stay parallel: on each move continueGroupEdit restores shapes[i] from
        // before[i] and scales from there. The frame and centre at the press are fixed for the
        // same reason.
        group.shapes = selectedShapes();
        group.before.clear();
        for (ShapeBase* g : group.shapes) group.before.push_back(g->saveState());
        group.frameAtPress = group.frame;
        group.handle = h;
        group.centreAtPress = group.centre =
            D2D1::Point2F((group.frame.left + group.frame.right) / 2, (group.frame.top + group.frame.bottom) / 2);
        group.scaleX = group.scaleY = 1;
        group.resizing = true;
        dragMoved = false;
        activeHandle = -1;
        return true;
    }
    if (groupRotateHandleAt(x, y) >= 0) {
        beginGroupEdit(true, cp);
        return true;
    }
    ShapeBase* u = pickShape(x, y);
    if (u && isSelected(u) && !ctrl && !shift) {
        beginGroupEdit(false, cp);
        return true;
    }
    // With Ctrl or Shift the press only changes the selection, so the button state and the capture
    // are given up and no drag follows.
    if (u && (ctrl || shift)) {
        toggleSelection(u);
        mouseDown = false;
        releaseMouse();
        return true;
    }
    // Reached from a gap between the shapes, or from an unselected shape pressed without Ctrl or
    // Shift. Inside the frame either one moves the group; outside it the press goes on to the
    // later steps of onMouseDown.
    if (groupFrameContains(x, y)) {
        beginGroupEdit(false, cp);
        return true;
    }
    return false;
}

// The angle measure waiting for its next point takes a press of the angle form; any other press drops it
// (with fewer than two points) and goes on.
bool AnnotHost::continuePendingAngle(ToolId tool, float x, float y) {
    // The measure may have been removed since the last press, for example by undo, so the pointer
    // is checked before it is used.
    if (pendingAngle && !isLive(pendingAngle)) pendingAngle = nullptr;
    if (!pendingAngle) return false;
    float s = scale;
    if (tool == ToolId::Arrow && style.lineMode && style.lineForm == LineForm::Angle) {
        // Setting drawing again makes onMouseUp treat the measure as newly made: it stays pending
        // with fewer than three points and gets its label with three.
        drawing = selected = pendingAngle;
        pendingAngle->dragBegin(x, y);
        if (pendingAngle->pointCount() >= 3)
            ensureBoundText(pendingAngle, pendingAngle->angleLabel(), 18 * s);
        activeHandle = pendingAngle->activeHandle;
        repaint();
        return true;
    }
    if (pendingAngle->pointCount() < 2) shapeStore->eraseEntry(pendingAngle);
    pendingAngle = nullptr;
    return false;
}

// A press on a shape selects it (Ctrl or Shift with no tool adds it to the selection) and starts dragging it or
// its handle; true when a shape took the press.
bool AnnotHost::pressOnShape(ToolId tool, float x, float y, bool ctrl, bool shift) {
    ShapeBase* p = pickShape(x, y);
    // These shapes are treated as free space, so a dimension can start on a rectangle and a tool
    // can work over a text that isTextOverMosaic reports. updateCursor makes the same exceptions,
    // and the two must agree.
    if (p && ((dynamic_cast<ShapeRect*>(p) && dimensionToolActive()) || isTextOverMosaic(tool, p))) p = nullptr;
    if (p) {
        drawing = nullptr;
        bool wasSelected = p == selected;
        if (!wasSelected) {
            if (tool == ToolId::None && (ctrl || shift)) {
                toggleSelection(p);
                mouseDown = false;
                releaseMouse();
                return true;
            }
            multiSelection.clear();
            if (auto* arrow = dynamic_cast<ShapeArrow*>(selected)) arrow->hit = AnchorHit{};
            if (auto* line = dynamic_cast<ShapeLine*>(selected)) line->hit = AnchorHit{};
            // justSelected lets onMouseUp tell a click that has just selected the shape from a
            // later press on it; such a click starts the delayed style load.
            selected = justSelected = p;
            refreshGroupFrame();
            repaint();
        }
        // The state is saved before dragBegin can change anything. onMouseUp compares it with the
        // state after the drag and records one undo step if they differ.
        editTarget = p;
        editBefore = p->saveState();
        // The hit test in pickShape left a handle number in the shape. A shape picked just now
        // starts with 8 in its place; one that was already selected keeps the handle that was hit.
        if (!wasSelected) p->activeHandle = 8;
        p->dragBegin(x, y);
        // selected equals p on both paths here. Anything lower is raised to -1, the value for no
        // handle.
        activeHandle = std::max(selected->activeHandle, -1);
        return true;
    }
    return false;
}

// A press of a tool on free space starts a new shape of that tool (a text near a connector becomes its label).
void AnnotHost::startNewShape(ToolId tool, float x, float y, ShapeBase* labelOwner) {
    // Must come before the append, so that the new shape does not land behind undone entries that
    // could still be redone.
    shapeStore->dropRedoTail();
    std::unique_ptr<ShapeBase> made = createToolShape(tool);
    // The raw pointer is taken first because the append moves ownership into the store and leaves
    // made empty.
    ShapeBase* shape = made.get();
    if (shape) {
        // Records the mode the shape was drawn in: pickShape and the marquee pass over board
        // shapes while these are not editable.
        shape->boardLayer = boardShapesEditable();
        shapeStore->append(std::move(made));
        shape->dragBegin(x, y);
        onShapesChanged();
        selected = drawing = shape;
        if (auto* text = dynamic_cast<ShapeText*>(shape); text && labelOwner) {
            // The owner must be set before the layout is rebuilt, and the label is placed after
            // that; ensureBoundText keeps the same order.
            text->ownerForm = true;
            text->owner = labelOwner;
            text->rebuildLayout();
            float lx, ly;
            if (connectorLabelPoint(labelOwner, &lx, &ly)) text->placeAt(lx, ly);
            hints.label = false;
            repaint();
        }
        styleBar()->forgetStyleSnapshot();
        activeHandle = shape->activeHandle;
    } else {
        // The tool draws nothing, so the held button and the capture taken in onMouseDown are
        // undone.
        styleBar()->restoreStyleSnapshot();
        activeHandle = -1;
        mouseDown = false;
        releaseMouse();
    }
}

// A press without a tool on free space starts a selection rectangle when there is a shape it could select.
void AnnotHost::startMarquee(float x, float y) {
    // The conditions match those of commitMarquee; a change to one belongs in the other, or a
    // marquee could start that can select nothing.
    bool candidate = false;
    for (const auto& e : shapeStore->entries) {
        ShapeBase* c = e.get();
        if (!c || c->undone || c->isUnselectable() || c->isTransient() || isBoundText(c)) continue;
        if (c->boardLayer && !boardShapesEditable()) continue;
        if (validRect(c->bounds())) {
            candidate = true;
            break;
        }
    }
    if (candidate) {
        marquee.active = true;
        marquee.start[0] = x;
        marquee.start[1] = y;
        marquee.rect[0] = marquee.rect[2] = x;
        marquee.rect[1] = marquee.rect[3] = y;
        dragMoved = false;
        repaint();
    } else {
        mouseDown = false;
        releaseMouse();
    }
}

// Offers the press to one taker after another, and the order decides who wins: the edited text, an
// unfinished polyline, the link cross, a double click, the selected group, a pending angle, the
// special tools, a label, an existing shape, and last a new shape, a window drag or a marquee. A
// left press is reported as used in every case; a right press may pass on the result of
// onRightButtonDown.
bool AnnotHost::onMouseDown(POINT pt, bool right) {
    ensureAnnotation();
    // Called for its side effect: it clears a stale editedText, which the test further down
    // dereferences.
    editingText();
    if (styleBar()->numberInputFocused()) {
        styleBar()->commitNumberInput();
        if (right) return true;
    }
    // Whatever an earlier press left here must not be recorded as an undo step when this button is
    // released.
    editTarget = nullptr;
    editBefore.clear();

    POINT cursor{};
    GetCursorPos(&cursor);
    uint64_t now = GetTickCount64();
    // Must be worked out before the last click is overwritten below. The point is in screen
    // coordinates, so a window that moves between two clicks does not distort the distance.
    bool doubleClick = isDoubleClick(cursor, now);
    POINT cp = windowToContentPoint(pt);
    float x = static_cast<float>(cp.x), y = static_cast<float>(cp.y);

    if (editedText && pressInEditedText(x, y, doubleClick)) {
        lastClickTick = now;
        lastClickPoint = cursor;
        return true;
    }
    // A press before this time only clears the selection. The limit is reset at once, so it
    // swallows a single press.
    if (now < suppressPressUntil) {
        suppressPressUntil = 0;
        clearSelection(false);
        return true;
    }
    if (right) {
        if (closePendingPolyline()) return true;
        return onRightButtonDown();
    }
    // A suppressed press, or a right press that got this far, has already returned and does not
    // count as the first half of a double click.
    lastClickTick = now;
    lastClickPoint = cursor;
    ToolId tool = currentTool();

    if (pressOnPendingPolyline(tool, x, y)) return true;
    if (pressOnLinkMidpoint(x, y)) return true;
    if (doubleClick && !editedText && !hints.label && doubleClickEdit(x, y)) return true;

    // From here on the press may become a drag, and the capture keeps moves outside the window
    // coming. A branch that ends the press early has to clear mouseDown and release the capture
    // again.
    pressPoint = pt;
    mouseDown = true;
    dragMoved = false;
    activeHandle = -1;
    if (HWND input = inputHwnd()) SetCapture(input);
    bool ctrl = keyDown(VK_CONTROL), shift = keyDown(VK_SHIFT);

    if (tool == ToolId::None && !multiSelection.empty() && pressOnGroup(x, y, cp, ctrl, shift)) return true;

    if (continuePendingAngle(tool, x, y)) return true;

    // The button stays held, so onMouseMove goes on erasing along the path.
    if (tool == ToolId::Eraser) {
        clearSelection(false);
        drawing = nullptr;
        shapeStore->eraseAt(x, y);
        return true;
    }
    if (tool == ToolId::Watermark || tool == ToolId::Patina) {
        pressWithWatermarkOrPatina(tool, x, y);
        return true;
    }

    ShapeBase* labelOwner = nullptr;
    if (tool == ToolId::Text) {
        // Near a connector's label point the text tool edits the label already there; without one,
        // the owner is handed to startNewShape, which binds the new text to it.
        labelOwner = labelOwnerNear(x, y, nullptr);
        if (labelOwner && editLabelOf(labelOwner)) return true;
    }

    // Remembers the shape whose edge the arrow starts on. It also keeps pressOnShape from taking
    // the press, and if the press ends as a mere click, onMouseUp selects that shape.
    hints.linkStart = nullptr;
    if (tool == ToolId::Arrow && !drawsOverShapes() && !labelOwner) hints.linkStart = linkTargetNear(x, y);

    if (!drawsOverShapes() && !hints.linkStart && !labelOwner && !altOverridesShapes() &&
        pressOnShape(tool, x, y, ctrl, shift))
        return true;

    clearSelection(tool != ToolId::None);
    drawing = nullptr;
    if (tool != ToolId::None) {
        startNewShape(tool, x, y, labelOwner);
        return true;
    }

    if (!dragWindow(pt)) startMarquee(x, y);
    return true;
}

// A press close in time and place to the last counted click.
bool AnnotHost::isDoubleClick(POINT cursor, uint64_t now) const {
    // Each left press that gets through updates the last click, so a third quick press counts as a
    // double click again.
    return now - lastClickTick <= GetDoubleClickTime() &&
           std::abs(cursor.x - lastClickPoint.x) <= GetSystemMetrics(SM_CXDOUBLECLK) &&
           std::abs(cursor.y - lastClickPoint.y) <= GetSystemMetrics(SM_CYDOUBLECLK);
}

// With the arrow tool a press adds a point to the polyline being drawn; any other press finishes it first.
bool AnnotHost::pressOnPendingPolyline(ToolId tool, float x, float y) {
    if (!pendingPolyline) return false;
    if (isLive(pendingPolyline) && tool == ToolId::Arrow) {
        pendingPolyline->addFreehandPoint(x, y, keyDown(VK_SHIFT));
        // The button counts as up between points, because onMouseMove previews the next point only
        // then.
        mouseDown = false;
        repaint();
        updateCursor();
        return true;
    }
    finishPendingPolyline();
    return false;
}

// A press on the cross at the link midpoint of the connector under the pointer removes that connector.
bool AnnotHost::pressOnLinkMidpoint(float x, float y) {
    if (!hints.connector || !isLive(hints.connector) || !hints.connector->hitsLinkMidpoint(D2D1::Point2F(x, y), scale))
        return false;
    ShapeBase* connector = hints.connector;
    // The hint lets go of the connector before it is removed, so that no later hover or cursor
    // update meets the removed shape.
    hints.connector = nullptr;
    shapeStore->removeShape(connector);
    return true;
}

// The watermark and patina tools select and drag a shape under the press; elsewhere the press ends, and the
// watermark tool lets go of its tool.
void AnnotHost::pressWithWatermarkOrPatina(ToolId tool, float x, float y) {
    if (ShapeBase* p = pickShape(x, y)) {
        drawing = nullptr;
        selected = p;
        p->dragBegin(x, y);
        activeHandle = p->activeHandle;
        repaint();
        return;
    }
    clearSelection(false);
    drawing = nullptr;
    mouseDown = false;
    releaseMouse();
    if (tool == ToolId::Watermark && mainBar()) mainBar()->forgetCurrentTool();
}

// A connector that already has a label: that label is edited in place of making a new one.
bool AnnotHost::editLabelOf(ShapeBase* owner) {
    for (const auto& e : shapeStore->entries)
        if (auto* t = dynamic_cast<ShapeText*>(e.get()); t && !t->undone && t->owner == owner) {
            // onMouseDown has already taken the capture for this press; it is released so that
            // moving the mouse does not drag while the label is edited.
            mouseDown = false;
            releaseMouse();
            editedText = t;
            t->beginEdit(false);
            return true;
        }
    return false;
}

// The shape an arrow started here links to: one whose edge lies within 9 DIPs (not a rectangle while the
// dimension tool is on), or null.
ShapeBase* AnnotHost::linkTargetNear(float x, float y) {
    ShapeBase* t = findLinkTarget(this, x, y);
    D2D1_POINT_2F edge;
    // The edge point is filled in by the call just before the distance test, so the order matters.
    // At scale 1.5 the reach is 9 * 1.5 = 13.5 units.
    if (t && !(dynamic_cast<ShapeRect*>(t) && dimensionToolActive()) && edgePointTowards(t, x, y, &edge) &&
        std::hypot(edge.x - x, edge.y - y) <= 9 * scale)
        return t;
    return nullptr;
}

// Applies one mouse move to the pressed group. Resizing recomputes everything from the state at
// the press, while turning and moving add only the part not yet applied. Links and mosaics are
// refreshed afterwards if something changed.
void AnnotHost::continueGroupEdit(D2D1_POINT_2F p) {
    bool changed = false;
    if (group.resizing && !group.shapes.empty() && validRect(group.frameAtPress)) {
        const D2D1_RECT_F& f = group.frameAtPress;
        // The pointer is turned back into the frame's unturned axes, so each edge can be set from
        // x or y alone.
        D2D1_POINT_2F q = unrotatePoint(f, group.angle, p.x, p.y);
        float m = kGroupMinSide * scale, L = f.left, T = f.top, R = f.right, B = f.bottom;
        int h = group.handle;
        // Only the edges belonging to the handle move, and they stop at the smallest side. With a
        // frame from 0 to 100 at scale 1, handle 3 dragged to x = 150 gives R = 150; dragged to 4
        // it stops at R = 10.
        if (h == 0 || h == 6 || h == 7) L = std::min(f.right - m, q.x);
        if (h == 2 || h == 3 || h == 4) R = std::max(f.left + m, q.x);
        if (h == 0 || h == 1 || h == 2) T = std::min(f.bottom - m, q.y);
        if (h == 4 || h == 5 || h == 6) B = std::max(f.top + m, q.y);
        // Guards the divisions below: a frame thinner than one unit gives no usable factor and is
        // left as it is.
        if (f.right - f.left >= 1 && f.bottom - f.top >= 1) {
            float sx = std::max((R - L) / (f.right - f.left), 0.01f), sy = std::max((B - T) / (f.bottom - f.top), 0.01f);
            // The centre shifts by half of what the edge moved, which holds the opposite edge
            // still: 0..100 stretched to 0..150 gives a factor of 1.5 and a shift of 25. The shift
            // is then turned by the group's angle into content coordinates.
            float ox = (L + R) / 2 - (f.left + f.right) / 2, oy = (T + B) / 2 - (f.top + f.bottom) / 2;
            float c = std::cos(group.angle), sn = std::sin(group.angle);
            D2D1_POINT_2F o = D2D1::Point2F(ox * c - oy * sn, ox * sn + oy * c);
            D2D1_POINT_2F centre = D2D1::Point2F(group.centreAtPress.x + o.x, group.centreAtPress.y + o.y);
            for (size_t i = 0; i < group.shapes.size(); ++i) {
                ShapeBase* g = group.shapes[i];
                // Each shape goes back to its state at the press before it is scaled; otherwise
                // the factors of successive moves would multiply. Scaling is about the old centre,
                // so the shift has to follow it.
                if (i < group.before.size() && !group.before[i].empty()) g->restoreState(group.before[i]);
                g->scaleFrom(group.centreAtPress.x, group.centreAtPress.y, group.angle, sx, sy);
                g->moveBy(o.x, o.y);
            }
            float hw = (R - L) / 2, hh = (B - T) / 2;
            group.frame = D2D1::RectF(centre.x - hw, centre.y - hh, centre.x + hw, centre.y + hh);
            group.centre = centre;
            group.scaleX = sx;
            group.scaleY = sy;
            dragMoved = true;
            changed = true;
        }
    } else if (group.rotating) {
        // The full turn since the press is worked out, and only its difference from the turn
        // already applied reaches the shapes. With Shift it snaps to 45 degrees: a pointer at 70
        // gives 70 / 45 = 1.56, rounds to 2 and so means 90; if 45 was applied before, the shapes
        // turn by 45 more.
        float a = std::atan2(p.y - group.rotateCentre.y, p.x - group.rotateCentre.x) - group.rotateStart;
        if (keyDown(VK_SHIFT)) a = std::round(a / kQuarterPi) * kQuarterPi;
        float d = a - group.rotateApplied;
        if (std::fabs(d) >= 1e-5f) {
            for (ShapeBase* g : group.shapes) g->rotateAbout(group.rotateCentre.x, group.rotateCentre.y, d);
            group.angle += d;
            group.rotateApplied = a;
            dragMoved = true;
            changed = true;
        }
    } else if (group.moving) {
        D2D1_POINT_2F d = D2D1::Point2F(p.x - group.moveStart.x, p.y - group.moveStart.y);
        // A step that is too small is skipped without touching moveApplied, so slow movement adds
        // up and is not lost.
        D2D1_POINT_2F step = D2D1::Point2F(d.x - group.moveApplied.x, d.y - group.moveApplied.y);
        if (std::fabs(step.x) >= 0.01f || std::fabs(step.y) >= 0.01f) {
            for (ShapeBase* g : group.shapes) g->moveBy(step.x, step.y);
            group.frame = D2D1::RectF(group.frame.left + step.x, group.frame.top + step.y, group.frame.right + step.x,
                                      group.frame.bottom + step.y);
            group.moveApplied = d;
            if (std::fabs(d.x) > 2 || std::fabs(d.y) > 2) dragMoved = true;
            changed = true;
        }
    }
    if (!changed) return;
    // Connectors outside the group may hang on shapes inside it, so every live entry is asked to
    // follow.
    for (const auto& e : shapeStore->entries)
        if (e && !e->undone) e->reanchorLinks();
    refreshMosaics(nullptr);
    repaint();
}

// Serves the gesture in progress first and hovers only when there is none. An unfinished polyline
// does not return early, so the hints and the cursor below are updated for it too.
void AnnotHost::onMouseMove(POINT pt) {
    if (!shapeStore) return;
    POINT cp = windowToContentPoint(pt);
    float x = static_cast<float>(cp.x), y = static_cast<float>(cp.y), s = scale;
    ToolId tool = currentTool();

    if (pendingPolyline) {
        if (isLive(pendingPolyline) && tool == ToolId::Arrow) {
            if (!mouseDown) {
                pendingPolyline->previewFreehandPoint(x, y, keyDown(VK_SHIFT));
                repaint();
            }
        } else {
            finishPendingPolyline();
        }
    }
    if (marquee.active) {
        // Sorting against the fixed start lets the marquee be pulled in any direction: from (100,
        // 100) to (60, 130) it becomes 60, 100, 100, 130.
        marquee.rect[0] = std::min(marquee.start[0], x);
        marquee.rect[1] = std::min(marquee.start[1], y);
        marquee.rect[2] = std::max(marquee.start[0], x);
        marquee.rect[3] = std::max(marquee.start[1], y);
        if (std::fabs(x - marquee.start[0]) > 3 * s || std::fabs(y - marquee.start[1]) > 3 * s) dragMoved = true;
        repaint();
        return;
    }
    if (group.resizing || group.rotating || group.moving) {
        continueGroupEdit(D2D1::Point2F(x, y));
        updateCursor();
        return;
    }
    if (mouseDown) {
        if (tool != ToolId::None || selected) {
            if (tool == ToolId::Eraser) {
                if (pt.x != pressPoint.x || pt.y != pressPoint.y) dragMoved = true;
                shapeStore->eraseAt(x, y);
            } else if (selected) {
                if (pt.x != pressPoint.x || pt.y != pressPoint.y) dragMoved = true;
                // Hit tests store their result in the shape's activeHandle, so the handle gripped
                // at the press is put back before each move.
                if (activeHandle >= 0) selected->activeHandle = activeHandle;
                selected->dragMove(x, y);
                // The dimension's label shows a text made from the arrow, so it is renewed on each
                // move and created on the first one.
                if (auto* arrow = dynamic_cast<ShapeArrow*>(selected); arrow && arrow->dimension)
                    if (ShapeText* label = ensureBoundText(arrow, dimensionLabelText(arrow), 24 * s))
                        label->setAutoText(dimensionLabelText(arrow));
                updateLinkHint(cp, tool);
            }
            repaintShapes();
        } else {
            dragWindow(pt);
        }
        updateCursor();
        return;
    }

    // Hover: the label hint of the text tool, link hints, the selected shape's handle, the cursor.
    bool hint = false, taken = false;
    float box[4] = {0, 0, 0, 0};
    if (tool == ToolId::Text) {
        if (ShapeBase* owner = labelOwnerNear(x, y, drawing)) {
            float lx = 0, ly = 0;
            connectorLabelPoint(owner, &lx, &ly);
            // The box follows the size of the text to come: with a text size of 20 at scale 1 it
            // reaches 16 to each side and (27 + 12) / 2 = 19.5 up and down.
            float k = styleBar() ? std::max(10.0f, style.currentWidth * styleBar()->styleScale()) : 20;
            float hw = (12 * s + k) / 2, hh = (1.35f * k + 12 * s) / 2;
            box[0] = lx - hw;
            box[1] = ly - hh;
            box[2] = lx + hw;
            box[3] = ly + hh;
            hint = true;
            for (const auto& e : shapeStore->entries)
                if (auto* t = dynamic_cast<ShapeText*>(e.get()); t && !t->undone && t->owner == owner) taken = true;
        }
    }
    bool moved = false;
    // Without a hint the box is all zeros, so movement counts only while a hint shows. Shifts
    // under half a unit cause no repaint.
    for (int i = 0; i < 4; ++i) moved = moved || std::fabs(box[i] - hints.labelBox[i]) >= 0.5f;
    if (hint != hints.label || taken != hints.labelTaken || (hint && moved)) {
        hints.label = hint;
        hints.labelTaken = taken;
        std::copy(box, box + 4, hints.labelBox);
        repaint();
    }
    updateLinkHint(cp, tool);
    if (selected && isLive(selected)) {
        // Called for the handle number it leaves in the shape; a change starts a timer and not an
        // immediate repaint.
        selected->hitTest(x, y);
        if (selected->activeHandle != hoverHandle) {
            hoverHandle = selected->activeHandle;
            setTimer(kHandleHoverMs, HoverRepaint);
        }
    }
    updateCursor();
    // The number tool hides the system cursor, so the host repaints on each move; the flag also
    // covers the move on which the tool changes.
    if (numberCursorHidden || tool == ToolId::Number) repaint();
}

void AnnotHost::commitMarquee() {
    marquee.active = false;
    D2D1_RECT_F r = D2D1::RectF(marquee.rect[0], marquee.rect[1], marquee.rect[2], marquee.rect[3]);
    float s = scale;
    // A marquee under 3 DIPs on either side counts as a click on free space and only clears the
    // selection; at scale 2 that is 6 units.
    if (!validRect(r) || r.right - r.left < 3 * s || r.bottom - r.top < 3 * s) {
        clearSelection(false);
        return;
    }
    std::vector<ShapeBase*> hits;
    for (const auto& e : shapeStore->entries) {
        ShapeBase* c = e.get();
        if (!c || c->undone || c->isUnselectable() || c->isTransient() || isBoundText(c)) continue;
        if (c->boardLayer && !boardShapesEditable()) continue;
        D2D1_RECT_F b = c->bounds();
        if (validRect(b) && touches(b, r)) hits.push_back(c);
    }
    clearSelection(false);
    if (hits.empty()) return;
    // The last hit is the topmost, as pickShape's search from the back shows, and becomes the main
    // selection. The others go to multiSelection, so a single hit leaves that list empty and is an
    // ordinary selection, not a group.
    selected = hits.back();
    multiSelection.assign(hits.begin(), hits.end() - 1);
    refreshGroupFrame();
    repaint();
}

// A marquee and a group edit are finished first. Otherwise the release ends the drag of an
// existing shape, completes a new one, turns a click into the start of a polyline, or takes back a
// new shape that a click left without size.
void AnnotHost::onMouseUp(POINT pt, bool right) {
    if (right) return;
    if (marquee.active && shapeStore) {
        commitMarquee();
        finishGesture(pt);
        return;
    }
    if (group.moving || group.rotating || group.resizing) {
        commitGroupEdit();
        finishGesture(pt);
        return;
    }
    // Moved into locals at once, so that none of the early returns leaves an old edit for the next
    // press.
    ShapeBase* target = editTarget;
    std::vector<float> before = std::move(editBefore);
    editTarget = nullptr;
    editBefore.clear();
    mouseDown = false;
    activeHandle = -1;
    releaseMouse();
    if (!shapeStore) return;
    ShapeBase* made = drawing;
    drawing = nullptr;
    lastPressCreatedShape = false;
    POINT cp = windowToContentPoint(pt);
    float x = static_cast<float>(cp.x), y = static_cast<float>(cp.y), s = scale;
    ToolId tool = currentTool();
    updateLinkHint(cp, tool);
    // Either shape may have been removed while the button was held, so both are checked before
    // use.
    if (made && !isLive(made)) made = nullptr;
    ShapeBase* u = selected && isLive(selected) ? selected : nullptr;
    if (!u) {
        if (tool == ToolId::None) endWindowDrag();
        return;
    }
    bool click = std::abs(pt.x - pressPoint.x) <= 3 * s && std::abs(pt.y - pressPoint.y) <= 3 * s;
    // True for a shape that existed before the press, for a new one that was really dragged, and
    // for a new one that a click is enough to place. What fails here is a new shape that was only
    // clicked.
    if (made != u || (!click && dragMoved) || u->keepOnClick()) {
        hints.linkStart = nullptr;
        // doubleClickEdit reads this on the next press to decide whether the first click's shape
        // must be undone.
        lastPressCreatedShape = made == u;
        u->dragEnd(x, y);
        // A new shape needs no edit step, as its own entry is what undo takes back. For an
        // existing one the states are compared, so a drag that ends where it began adds nothing.
        if (!made && target == u && dragMoved) {
            std::vector<float> after = u->saveState();
            if (after != before) {
                shapeStore->append(std::make_unique<ShapeEditStep>(this, u, before, after));
                onShapesChanged();
            }
        }
        refreshMosaics(u);
        if (made) {
            if (auto* arrow = dynamic_cast<ShapeArrow*>(made); arrow && arrow->dimension) {
                if (ShapeText* label = ensureBoundText(arrow, dimensionLabelText(arrow), 24 * s))
                    label->setAutoText(dimensionLabelText(arrow));
            } else if (auto* line = dynamic_cast<ShapeLine*>(made); line && line->style == 2) {
                // With fewer than three points the measure waits for the next press, which
                // continuePendingAngle handles.
                if (line->pointCount() < 3) {
                    pendingAngle = line;
                } else {
                    pendingAngle = nullptr;
                    ensureBoundText(line, line->angleLabel(), 18 * s);
                    line->updateBoundLabels();
                }
            }
            lastDrawn = made;
            selected = nullptr;
        }
        // For a press that selected the shape and hardly moved. The null test matters, because
        // selected has just been cleared for a new shape.
        if (justSelected && justSelected == selected && std::abs(pt.x - pressPoint.x) <= 3 &&
            std::abs(pt.y - pressPoint.y) <= 3)
            setTimer(kSoonMs, DelayedStyleLoad);
        justSelected = nullptr;
        repaint();
        updateCursor();
        return;
    }
    POINT pressContent = windowToContentPoint(pressPoint);
    // The polyline starts at the point of the press, not of the release, which can lie up to 3
    // DIPs away. A click that started on a linkable edge is left out, because it selects that
    // shape below.
    if (!hints.linkStart && u->beginFreehand(static_cast<float>(pressContent.x), static_cast<float>(pressContent.y))) {
        pendingPolyline = lastDrawn = u;
        selected = drawing = nullptr;
        repaint();
        updateCursor();
        return;
    }
    if (auto* text = dynamic_cast<ShapeText*>(u); text && text->owner && isLive(text->owner)) {
        shapeStore->removeShape(text);
    } else {
        // Collected first and erased afterwards, since erasing an entry while walking the list
        // could invalidate the walk.
        std::vector<ShapeBase*> gone{u};
        for (const auto& e : shapeStore->entries)
            if (auto* t = dynamic_cast<ShapeText*>(e.get()); t && t->owner == u) gone.push_back(t);
        for (ShapeBase* g : gone) shapeStore->eraseEntry(g);
    }
    // A click of the arrow tool on a shape's edge drew nothing, so it selects that shape.
    if (hints.linkStart && isLive(hints.linkStart)) {
        selected = hints.linkStart;
        repaint();
        updateCursor();
    }
    hints.linkStart = nullptr;
}

void AnnotHost::finishGesture(POINT) {
    // Cleared before updateCursor runs; otherwise it would still choose the cursor of a drag.
    mouseDown = false;
    activeHandle = -1;
    releaseMouse();
    updateCursor();
}

// The selected shape is asked first, even when covered, so its handles stay within reach; the
// others follow from the topmost down. Each hit test overwrites the tested shape's activeHandle,
// and the caller can read the hit handle from there.
ShapeBase* AnnotHost::pickShape(float x, float y) {
    if (!shapeStore) return nullptr;
    auto allowed = [this](ShapeBase* e) { return !e->boardLayer || boardShapesEditable(); };
    if (selected && isLive(selected) && !selected->isUnselectable() && allowed(selected)) {
        selected->hitTest(x, y);
        if (selected->activeHandle >= 0) return selected;
    }
    auto& entries = shapeStore->entries;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        ShapeBase* e = it->get();
        if (!e || e->undone || e == selected || e->isUnselectable() || e->isTransient() || !allowed(e)) continue;
        e->hitTest(x, y);
        if (e->activeHandle < 0) continue;
        // A hit on a label gives its owner, so pressing the label works on the connector.
        if (auto* text = dynamic_cast<ShapeText*>(e); text && text->owner && isLive(text->owner)) return text->owner;
        return e;
    }
    return nullptr;
}

// Like pickShape, but the shape to favour is passed in, and a hit on a label gives the label
// itself, not its owner.
ShapeBase* AnnotHost::findShapeAt(float x, float y, ShapeBase* first) {
    if (!shapeStore) return nullptr;
    auto usable = [this](ShapeBase* e) {
        return e && !e->undone && !e->isUnselectable() && !e->isTransient() && (!e->boardLayer || boardShapesEditable());
    };
    if (first && isLive(first) && usable(first)) {
        first->hitTest(x, y);
        if (first->activeHandle >= 0) return first;
    }
    auto& entries = shapeStore->entries;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        ShapeBase* e = it->get();
        if (e == first || !usable(e)) continue;
        e->hitTest(x, y);
        if (e->activeHandle >= 0) return e;
    }
    return nullptr;
}

void AnnotHost::setToolCursor() {
    ToolId tool = currentTool();
    if (tool == ToolId::None) {
        setIdleCursor();
        return;
    }
    const wchar_t* cursor = IDC_CROSS;
    if (tool == ToolId::Text) cursor = IDC_IBEAM;
    else if (tool == ToolId::Eraser) cursor = IDC_HAND;
    else if (tool == ToolId::Watermark || tool == ToolId::Patina || tool == ToolId::Opacity) cursor = IDC_ARROW;
    if (tool == ToolId::Number) {
        // A null cursor hides the pointer; the flag tells onMouseMove to keep repainting.
        numberCursorHidden = true;
        SetCursor(nullptr);
        return;
    }
    SetCursor(LoadCursorW(nullptr, cursor));
}

// The first match wins, in the order running gesture, hints, drag, group handles, selected shape,
// other shapes, tool. The flag is cleared up front, and setToolCursor sets it again if the number
// tool still applies.
void AnnotHost::updateCursor() {
    numberCursorHidden = false;
    if (group.rotating) return setGlyphCursor(0xE667, group.angle);
    if (group.resizing) return setSizeCursor(group.handle);
    if (group.moving) {
        SetCursor(LoadCursorW(nullptr, IDC_SIZEALL));
        return;
    }
    if (marquee.active) {
        SetCursor(LoadCursorW(nullptr, IDC_CROSS));
        return;
    }
    if (hints.label && !mouseDown) {
        SetCursor(LoadCursorW(nullptr, IDC_IBEAM));
        return;
    }
    ToolId tool = currentTool();
    if (!mouseDown) {
        if (hints.connector) {
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
            return;
        }
        if (hints.linkTarget && tool == ToolId::Arrow) return setToolCursor();
    }
    if (mouseDown) {
        if (drawing) return setToolCursor();
        if (selected) return selected->setHandleCursor();
    }
    // The pointer is read here and not passed in, so this can be called after any change, not just
    // from a mouse message.
    POINT p{};
    GetCursorPos(&p);
    if (HWND input = inputHwnd()) ScreenToClient(input, &p);
    POINT cp = windowToContentPoint(p);
    float x = static_cast<float>(cp.x), y = static_cast<float>(cp.y);
    if (!mouseDown && !multiSelection.empty()) {
        int h = groupHandleAt(x, y);
        if (h >= 0) return setSizeCursor(h);
        int corner = groupRotateHandleAt(x, y);
        // The integer division pairs the corners: 0 and 1 use 0xE667, 2 and 3 use 0xE668.
        if (corner >= 0) return setGlyphCursor(static_cast<uint16_t>(0xE667 + corner / 2), group.angle);
        if (groupFrameContains(x, y)) {
            SetCursor(LoadCursorW(nullptr, IDC_SIZEALL));
            return;
        }
    }
    bool alt = altOverridesShapes();
    if (!alt && selected && isLive(selected) && !selected->isUnselectable() && selected != drawing) {
        selected->hitTest(x, y);
        if (selected->activeHandle >= 0) return selected->setHandleCursor();
    }
    // Repeats the conditions under which onMouseDown tries pressOnShape, so the cursor shows what
    // a press would do.
    if (!drawsOverShapes() && !alt) {
        ShapeBase* q = findShapeAt(x, y, nullptr);
        if (q && q != selected && !(dynamic_cast<ShapeRect*>(q) && dimensionToolActive()) && !isTextOverMosaic(tool, q))
            return q->setHandleCursor();
    }
    setToolCursor();
}

// While the button is held the hint comes from the shape being drawn; otherwise the arrow tool
// looks for a target under the pointer. The connector whose cross is nearest is found as well, for
// pressOnLinkMidpoint to use on the next press.
void AnnotHost::updateLinkHint(POINT cp, ToolId tool) {
    float x = static_cast<float>(cp.x), y = static_cast<float>(cp.y), s = scale;
    ShapeBase* target = nullptr;
    D2D1_POINT_2F snap{};
    if (mouseDown) {
        if (drawing && drawing->linkStartPoint(&snap)) target = drawing;
    } else if (tool == ToolId::Arrow) {
        ShapeBase* t = findLinkTarget(this, x, y);
        if (t && edgePointTowards(t, x, y, &snap)) target = t;
    }
    ShapeBase* connector = nullptr;
    D2D1_POINT_2F mid{};
    if (!mouseDown && (tool == ToolId::Arrow || tool == ToolId::None) && shapeStore) {
        float best = kDetachButtonReach * s;
        for (const auto& e : shapeStore->entries) {
            ShapeBase* c = e.get();
            if (!c || c->undone || c->isTransient()) continue;
            // Ends are brought up to date first, so that the midpoint is measured where the
            // connector now lies.
            c->reanchorLinks();
            D2D1_POINT_2F m;
            if (!c->isLinked() || !c->linkMidpoint(&m)) continue;
            float d = std::hypot(m.x - x, m.y - y);
            // Starting at the reach makes one test serve as limit and comparison. At equal
            // distance the later entry, which lies on top, wins.
            if (d <= best) {
                best = d;
                connector = c;
                mid = m;
            }
        }
    }
    bool hint = target != nullptr;
    // Runs on every mouse move, so it repaints only when a target changes or a point shifts by
    // half a unit or more.
    if (connector == hints.connector && target == hints.linkTarget && hint == hints.link &&
        std::fabs(snap.x - hints.snapPoint[0]) < 0.5f && std::fabs(snap.y - hints.snapPoint[1]) < 0.5f &&
        std::fabs(mid.x - hints.connectorMidpoint[0]) < 0.5f && std::fabs(mid.y - hints.connectorMidpoint[1]) < 0.5f)
        return;
    hints.connector = connector;
    hints.connectorMidpoint[0] = mid.x;
    hints.connectorMidpoint[1] = mid.y;
    hints.linkTarget = target;
    hints.snapPoint[0] = snap.x;
    hints.snapPoint[1] = snap.y;
    hints.link = hint;
    repaint();
}

// Returns the owner's live label, or creates one from the text and font size given; for an
// existing label both are ignored, which is why callers set the dimension text themselves. The
// store owns the result.
ShapeText* AnnotHost::ensureBoundText(ShapeBase* owner, const std::wstring& text, float fontSize) {
    if (!owner || !shapeStore) return nullptr;
    for (const auto& e : shapeStore->entries)
        if (auto* t = dynamic_cast<ShapeText*>(e.get()); t && t->owner == owner && isLive(t)) return t;
    auto label = std::make_unique<ShapeText>(this, false, false);
    auto* line = dynamic_cast<ShapeLine*>(owner);
    label->ownerForm = !(line && line->style == 2);
    label->owner = owner;
    label->text = label->autoText = text.empty() ? std::wstring(L"请输入文字") : text;
    label->fontSize = fontSize;
    label->rebuildLayout();
    float lx, ly;
    // The helper turns down arrows whose head is 1, so the second test asks the arrow directly and
    // such an arrow gets its label placed too.
    if (connectorLabelPoint(owner, &lx, &ly) ||
        (dynamic_cast<ShapeArrow*>(owner) && static_cast<ShapeArrow*>(owner)->labelPoint(&lx, &ly)))
        label->placeAt(lx, ly);
    ShapeText* raw = label.get();
    // Goes straight into the list and not through append, which startNewShape uses for shapes
    // drawn by the user.
    shapeStore->entries.push_back(std::move(label));
    return raw;
}

bool AnnotHost::hasPendingPolyline() {
    return isLive(pendingPolyline);
}

void AnnotHost::finishPendingPolyline() {
    // The member is cleared first, so code reached from the calls below finds no unfinished
    // polyline.
    ShapeBase* shape = pendingPolyline;
    pendingPolyline = nullptr;
    if (shape && isLive(shape)) {
        shape->endFreehand();
        // A single point makes no line, so such a shape is removed.
        if (shape->pointCount() < 2) shapeStore->removeShape(shape);
    }
    repaint();
}

// False means there was nothing to close, and onMouseDown then treats the right press as an
// ordinary one.
bool AnnotHost::closePendingPolyline() {
    if (!isLive(pendingPolyline)) {
        pendingPolyline = nullptr;
        return false;
    }
    finishPendingPolyline();
    updateCursor();
    return true;
}
