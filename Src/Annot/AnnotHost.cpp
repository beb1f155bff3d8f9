/*
 * Keeps the selection, the group frame and the repaint flags of an annotated window, and carries
 * style edits between the style bar and the shapes. ShapeStore owns the shapes; the host holds
 * plain pointers to them, which have to be cleared before a shape is destroyed. One shape is the
 * primary selection (selected) and the others wait in multiSelection; the group frame exists only
 * while that list is not empty. A group edit runs from beginGroupEdit to commitGroupEdit, which
 * records the states before and after it. Style edits arrive in applyToolSubStyle, while
 * loadSelectionStyle takes the opposite way, from shape to bar.
 */
#include "Annot/AnnotHost.h"

#include <algorithm>
#include <cmath>

#include "Annot/ShapeArea.h"
#include "Annot/ShapeBox.h"
#include "Annot/ShapeConnector.h"
#include "Annot/ShapeNumber.h"
#include "Annot/ShapePen.h"
#include "Annot/ShapeStore.h"
#include "Annot/ShapeText.h"

namespace {

// The group frame's grips in DIPs: a handle reaches this far outside the frame edge and at least kGripInside (or
// 1.2 times the outer reach) inside it; the rotation grip is the ring from kRotateRingInner to kRotateRingOuter
// around each corner, outside the frame.
constexpr float kGripOutside = 8;
constexpr float kGripInside = 7;
constexpr float kRotateRingInner = 4;
constexpr float kRotateRingOuter = 26;

// An empty frame is written as (0, 0, -1, -1), which this test recognises. A frame of zero width
// or height is not inverted and still counts as a frame.
bool inverted(const D2D1_RECT_F& r) {
    return r.left > r.right || r.top > r.bottom;
}

}  // namespace

// Stays null until other code sets it; ensureAnnotation then goes without a style bar, which is
// why the methods here test styleBar() before using it.
void (*AnnotHost::styleBarMaker)(AnnotHost& host) = nullptr;

AnnotHost::AnnotHost() {
    imeStartEvent.add([this] { updateImeWindow(); });
}

AnnotHost::~AnnotHost() {
    if (hwnd && IsWindow(hwnd)) {
        // The derived window is gone already: detach first, so WM_DESTROY reaches none of its handlers.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        DestroyWindow(hwnd);
    }
    hwnd = nullptr;
    // The members go in reverse order: chrome and effects, the base image, then the store with every shape
    // and undo entry, the style bar and the tool bar.
}

void AnnotHost::onKey(int vk) {
    onKeyDown(vk);
}

HWND AnnotHost::inputHwnd() {
    return hwnd;
}

void AnnotHost::onStyleEdited() {}

int AnnotHost::opacityPercent() {
    return 100;
}

void AnnotHost::setOpacityPercent(int) {}

void AnnotHost::layoutToolWindows() {}

// The store must already be in its new state here: the mosaics are rebuilt from its entries, and
// pruneSelection drops what is undone or no longer in it.
void AnnotHost::onShapesChanged() {
    refreshMosaics(nullptr);
    pruneSelection();
    if (mainBar()) mainBar()->refreshUndoButton();
}

bool AnnotHost::subToolbarAnchor(SubToolbarAnchor& out) {
    return mainBar() && mainBar()->styleBarAnchor(out);
}

D2D1_POINT_2F AnnotHost::contentToWindow(float x, float y) {
    return D2D1::Point2F(x * zoom, y * zoom);
}

// Divides by the zoom, so the zoom must not be zero. At zoom 2 the window point (100, 50) is the
// content point (50, 25).
D2D1_POINT_2F AnnotHost::windowToContent(float x, float y) {
    if (zoom != 1) return D2D1::Point2F(x / zoom, y / zoom);
    return D2D1::Point2F(x, y);
}

void AnnotHost::contentArea(float out[4]) {
    out[0] = 0;
    out[1] = 0;
    out[2] = -1;
    out[3] = -1;
}

ID2D1Bitmap* AnnotHost::baseBitmap() {
    return baseImage.Get();
}

bool AnnotHost::hasBaseBitmap() {
    return baseBitmap() != nullptr;
}

bool AnnotHost::boardShapesEditable() {
    return false;
}

void AnnotHost::setIdleCursor() {
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
}

bool AnnotHost::stylePreviewAnchor(float*, float*, float*) {
    return false;
}

POINT AnnotHost::windowToContentPoint(POINT p) {
    if (zoom == 1) return p;
    return POINT{static_cast<LONG>(std::lround(p.x / zoom)), static_cast<LONG>(std::lround(p.y / zoom))};
}

bool AnnotHost::onRightButtonDown() {
    return false;
}

bool AnnotHost::handlesDoubleClick() {
    return false;
}

bool AnnotHost::dragWindow(POINT) {
    return false;
}

void AnnotHost::endWindowDrag() {}

bool AnnotHost::drawsOverShapes() {
    return false;
}

bool AnnotHost::captureSelection(D2D1_RECT_F*) {
    return false;
}

void AnnotHost::restoreBoardRect(int, const D2D1_RECT_F&) {}

// Can be called repeatedly, as each part is made only when missing. The store comes first, so the
// style bar's maker receives a host that already has one.
void AnnotHost::ensureAnnotation() {
    if (!shapeStore) shapeStore = std::make_unique<ShapeStore>(this);
    if (!styleBar() && styleBarMaker) styleBarMaker(*this);
}

void AnnotHost::repaint() {
    wholeRepaintDue = true;
    repaintShapes();
}

// Areas asked for before the flag is consumed merge into one bounding rectangle: (0, 0, 10, 10)
// and (50, 50, 60, 60) become (0, 0, 60, 60). UnionRect ignores an empty rectangle, so the first
// area is taken as it is.
void AnnotHost::repaintArea(const RECT& area) {
    UnionRect(&areaRepaintDue, &areaRepaintDue, &area);
    layoutDirty = true;
    if (hwnd) InvalidateRect(hwnd, &area, FALSE);
}

// Invalidates the whole window but leaves wholeRepaintDue alone, which is the difference from
// repaint().
void AnnotHost::repaintShapes() {
    layoutDirty = true;
    if (hwnd) InvalidateRect(hwnd, nullptr, FALSE);
}

// Clears the host's references to a shape by comparing addresses only. If the primary selection
// goes, multiSelection may still hold shapes with selected null, until pruneSelection moves one
// up. Neither the group frame nor the window is refreshed here.
void AnnotHost::forgetShape(ShapeBase* shape) {
    if (!shape) return;
    for (ShapeBase** ref : {&selected, &drawing, &lastDrawn, &pendingPolyline, &justSelected, &editTarget,
                            &hints.linkStart, &hints.connector, &hints.linkTarget})
        if (*ref == shape) *ref = nullptr;
    if (static_cast<ShapeBase*>(pendingAngle) == shape) pendingAngle = nullptr;
    if (static_cast<ShapeBase*>(editedText) == shape) editedText = nullptr;
    if (static_cast<ShapeBase*>(calloutToEdit) == shape) calloutToEdit = nullptr;
    std::erase(multiSelection, shape);
    // Walks backwards so that erasing an element does not shift those still to be visited.
    // group.before runs parallel to group.shapes, so the same index leaves both; the size test
    // covers a list of states that is shorter.
    for (size_t i = group.shapes.size(); i-- > 0;)
        if (group.shapes[i] == shape) {
            group.shapes.erase(group.shapes.begin() + i);
            if (i < group.before.size()) group.before.erase(group.before.begin() + i);
        }
}

// A forced tool wins even without a tool bar and is returned unchanged. Only the bar's Line is
// turned into Arrow, so code that compares tools finds lines under Arrow.
ToolId AnnotHost::currentTool() {
    if (forcedTool != ToolId::None) return forcedTool;
    if (!mainBar()) return ToolId::None;
    ToolId tool = mainBar()->pickedTool();
    return tool == ToolId::Line ? ToolId::Arrow : tool;
}

// Dimension lines share the arrow's style, and shapeToolKind never returns Dimension, so
// comparisons with a shape's kind need this mapping.
ToolId AnnotHost::styleTool() {
    ToolId tool = currentTool();
    return tool == ToolId::Dimension ? ToolId::Arrow : tool;
}

// There are two ways in: the Dimension tool itself, or the Arrow tool in line mode with the
// Dimension form. Both need a style bar.
bool AnnotHost::dimensionToolActive() {
    if (!styleBar()) return false;
    ToolId tool = currentTool();
    return tool == ToolId::Dimension || (tool == ToolId::Arrow && style.lineMode && style.lineForm == LineForm::Dimension);
}

// A negative GetKeyState result means that the key is down.
bool AnnotHost::altOverridesShapes() {
    return currentTool() != ToolId::None && GetKeyState(VK_MENU) < 0;
}

// Gives the tool whose style a shape takes, which is not always one per class: a line is Pen when
// it is a marker and Arrow otherwise, and a text with a bubble or burst counts as Arrow because
// these are line forms. Undone and unselectable shapes give None, so callers must rule out None
// before treating two equal kinds as a match.
ToolId shapeToolKind(ShapeBase* shape) {
    if (!shape || shape->undone || shape->isUnselectable()) return ToolId::None;
    if (dynamic_cast<ShapeRect*>(shape) || dynamic_cast<ShapeEllipse*>(shape)) return ToolId::Rect;
    if (auto* line = dynamic_cast<ShapeLine*>(shape)) return line->marker ? ToolId::Pen : ToolId::Arrow;
    if (dynamic_cast<ShapeArrow*>(shape)) return ToolId::Arrow;
    if (dynamic_cast<ShapePen*>(shape)) return ToolId::Pen;
    if (auto* text = dynamic_cast<ShapeText*>(shape)) return text->bubble || text->burst ? ToolId::Arrow : ToolId::Text;
    if (dynamic_cast<ShapeNumber*>(shape)) return ToolId::Number;
    if (dynamic_cast<ShapeMosaic*>(shape)) return ToolId::Mosaic;
    if (dynamic_cast<ShapeHighlight*>(shape)) return ToolId::Highlight;
    if (dynamic_cast<ShapePatina*>(shape)) return ToolId::Patina;
    if (dynamic_cast<ShapeWatermark*>(shape)) return ToolId::Watermark;
    return ToolId::None;
}

bool isTextOverMosaic(ToolId tool, ShapeBase* shape) {
    return tool == ToolId::Text && dynamic_cast<ShapeMosaic*>(shape) != nullptr;
}

// Reads the shape before looking it up in the store, so the pointer must still refer to an
// existing object. Code that destroys a shape has to clear the host's pointers first, as
// forgetShape and clearShapes do.
bool AnnotHost::isLive(ShapeBase* shape) const {
    return shape && shapeStore && !shape->undone && shapeStore->contains(shape);
}

bool AnnotHost::isSelected(ShapeBase* shape) const {
    if (!shape) return false;
    return shape == selected || std::find(multiSelection.begin(), multiSelection.end(), shape) != multiSelection.end();
}

// The primary shape comes first, then the others in the order they were added. Dead shapes and
// repeats are left out, so the result may be shorter than the stored selection.
std::vector<ShapeBase*> AnnotHost::selectedShapes() const {
    std::vector<ShapeBase*> out;
    if (isLive(selected)) out.push_back(selected);
    for (ShapeBase* s : multiSelection)
        if (s != selected && isLive(s) && std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
    return out;
}

// Narrows the selection to the shapes that the tool's current variant describes, so that a style
// edit reaches only those. With the Rect tool set to ellipse, for example, selected rectangles are
// left out.
std::vector<ShapeBase*> AnnotHost::selectedShapesOfTool(ToolId tool) const {
    std::vector<ShapeBase*> out;
    if (tool == ToolId::None || !styleBar()) return out;
    const ShapeStyle& sub = style;
    for (ShapeBase* shape : selectedShapes()) {
        if (shapeToolKind(shape) != tool) continue;
        // Tools without a branch below, such as Pen or Mosaic, have no variant test: the matching
        // kind is enough.
        bool fits = true;
        if (tool == ToolId::Arrow && sub.lineMode) {
            const LineForm f = sub.lineForm;
            // In line mode each class has its own test, and a shape of another class does not fit.
            // A line fits the form that equals its style number (Plain 0, Wave 1, Angle 2), and
            // also any form whose value lies after Burst, whatever its style.
            fits = false;
            if (auto* text = dynamic_cast<ShapeText*>(shape))
                fits = (f == LineForm::Bubble && text->bubble) || (f == LineForm::Burst && text->burst);
            else if (auto* line = dynamic_cast<ShapeLine*>(shape))
                fits = (f == LineForm::Plain && line->style == 0) || (f == LineForm::Wave && line->style == 1) ||
                       (f == LineForm::Angle && line->style == 2) || int(f) > int(LineForm::Burst);
            else if (auto* arrow = dynamic_cast<ShapeArrow*>(shape)) fits = arrow->dimension && f == LineForm::Dimension;
        } else if (tool == ToolId::Arrow) {
            auto* arrow = dynamic_cast<ShapeArrow*>(shape);
            // Dimension arrows are left out here even when their head matches, as they belong to
            // the line forms above.
            fits = arrow && !arrow->dimension && arrow->head == sub.arrowHead;
        } else if (tool == ToolId::Rect) {
            if (sub.ellipse) {
                fits = dynamic_cast<ShapeEllipse*>(shape) != nullptr;
            } else {
                auto* rect = dynamic_cast<ShapeRect*>(shape);
                fits = rect && rect->form == knownRectForm(sub.rectForm);
            }
        } else if (tool == ToolId::Text) {
            auto* text = dynamic_cast<ShapeText*>(shape);
            fits = text && !text->bubble && !text->burst;
        } else if (tool == ToolId::Number) {
            auto* number = dynamic_cast<ShapeNumber*>(shape);
            fits = number && number->form == sub.numberForm;
        }
        if (fits) out.push_back(shape);
    }
    return out;
}

// Looks at the primary shape only; the shapes in multiSelection do not count.
bool AnnotHost::hasEditableSelection() const {
    return selected && isLive(selected) && !selected->isUnselectable();
}

// Adds or removes one shape while keeping the rule that multiSelection is filled only when
// selected is set. With A selected and [B, C] beside it, toggling A makes C the primary and leaves
// [B], toggling B leaves [C], and toggling a new D gives [B, C, D].
void AnnotHost::toggleSelection(ShapeBase* shape) {
    if (!shape) return;
    if (shape == selected) {
        // Removing the last shape is a full clear, which also puts the tool's own style back. It
        // resets the frame and repaints itself, hence the early return.
        if (multiSelection.empty()) {
            clearSelection(false);
            return;
        }
        selected = multiSelection.back();
        multiSelection.pop_back();
    } else if (auto it = std::find(multiSelection.begin(), multiSelection.end(), shape); it != multiSelection.end()) {
        multiSelection.erase(it);
    } else if (selected) {
        multiSelection.push_back(shape);
    } else {
        selected = shape;
    }
    refreshGroupFrame();
    repaint();
}

// Leaves selected to the caller. A group edit in progress is dropped without an undo record, and
// the shapes stay where the edit has put them.
void AnnotHost::resetGroupState() {
    multiSelection.clear();
    group.frame = D2D1::RectF(0, 0, -1, -1);
    group.angle = 0;
    group.moving = group.rotating = group.resizing = false;
    marquee.active = false;
    group.shapes.clear();
    group.before.clear();
}

// With keepShapeStyle the style taken from the selection stays in use for the tool; otherwise the
// style put aside by the bar comes back. Nothing happens when there is no selection, so the bar's
// style is not touched then.
void AnnotHost::clearSelection(bool keepShapeStyle) {
    if (!selected && multiSelection.empty()) return;
    // The anchor hits live in the shape, so they must be reset while selected still points to it.
    if (auto* arrow = dynamic_cast<ShapeArrow*>(selected)) arrow->hit = AnchorHit{};
    if (auto* line = dynamic_cast<ShapeLine*>(selected)) line->hit = AnchorHit{};
    selected = nullptr;
    resetGroupState();
    justSelected = nullptr;
    if (StyleBarLink* bar = styleBar()) {
        bar->clearSelectionStyle();
        bar->clearNumberLabel();
        if (!keepShapeStyle) bar->restoreStyleSnapshot();
    }
    repaint();
}

// Drops references to shapes that are undone or gone from the store and restores the selection's
// rules: no repeats, no primary shape inside multiSelection, and a primary whenever any shape is
// left. It does not repaint.
void AnnotHost::pruneSelection() {
    if (!shapeStore) {
        selected = nullptr;
        pendingPolyline = nullptr;
        multiSelection.clear();
        return;
    }
    bool changed = false;
    if (pendingPolyline && !isLive(pendingPolyline)) pendingPolyline = nullptr;
    if (selected && !isLive(selected)) {
        selected = nullptr;
        changed = true;
    }
    std::vector<ShapeBase*> kept;
    for (ShapeBase* s : multiSelection)
        if (s && s != selected && isLive(s) && std::find(kept.begin(), kept.end(), s) == kept.end()) kept.push_back(s);
    if (kept != multiSelection) changed = true;
    multiSelection = std::move(kept);
    // The last of the others moves up, as in toggleSelection: if A was undone beside [B, C], C
    // becomes the primary and [B] remains.
    if (!selected && !multiSelection.empty()) {
        selected = multiSelection.back();
        multiSelection.pop_back();
        changed = true;
    }
    if (changed) refreshGroupFrame();
}

// Without an editable selection, the shape drawn last takes style edits as long as its kind
// matches the tool. On a mismatch lastDrawn is cleared for good, so returning to the earlier tool
// does not bring that shape back.
ShapeBase* AnnotHost::styleTargetShape() {
    if (hasEditableSelection()) return selected;
    if (isLive(lastDrawn) && shapeToolKind(lastDrawn) == styleTool()) return lastDrawn;
    lastDrawn = nullptr;
    return nullptr;
}

// A bubble or burst being edited counts as a match whatever tool is current.
bool AnnotHost::selectionMatchesTool() {
    if (editedText && (editedText->bubble || editedText->burst)) return true;
    return hasEditableSelection() && shapeToolKind(selected) == styleTool();
}

// Builds the frame afresh from the shapes' bounds and straightens it: any group rotation angle is
// lost. If no selected shape is live, the frame stays inverted and the hit tests report nothing.
void AnnotHost::refreshGroupFrame() {
    group.angle = 0;
    if (multiSelection.empty()) {
        group.frame = D2D1::RectF(0, 0, -1, -1);
        return;
    }
    D2D1_RECT_F frame = D2D1::RectF(0, 0, -1, -1);
    for (ShapeBase* s : selectedShapes()) frame = unionRects(frame, s->bounds());
    if (!inverted(frame)) {
        // A margin of 2 DIPs on each side: at scale 1.5, shapes from 10 to 110 get a frame from 7
        // to 113.
        float grow = 2 * scale;
        frame = D2D1::RectF(frame.left - grow, frame.top - grow, frame.right + grow, frame.bottom + grow);
    }
    group.frame = frame;
}

// The point is turned back into the frame's unrotated axes, so a plain rectangle test serves a
// rotated frame too. Points on the edges count as inside.
bool AnnotHost::groupFrameContains(float x, float y) {
    if (multiSelection.empty()) return false;
    if (inverted(group.frame)) refreshGroupFrame();
    if (inverted(group.frame)) return false;
    D2D1_POINT_2F p = unrotatePoint(group.frame, group.angle, x, y);
    return p.x >= group.frame.left && p.x <= group.frame.right && p.y >= group.frame.top && p.y <= group.frame.bottom;
}

// Handles are numbered clockwise from the top left: 0 top left, 1 top, 2 top right, 3 right, 4
// bottom right, 5 bottom, 6 bottom left, 7 left; -1 means none.
int AnnotHost::groupHandleAt(float x, float y) {
    if (multiSelection.empty()) return -1;
    if (inverted(group.frame)) refreshGroupFrame();
    if (inverted(group.frame)) return -1;
    const D2D1_RECT_F& f = group.frame;
    D2D1_POINT_2F p = unrotatePoint(f, group.angle, x, y);
    // At scale 1 outer is 8 and inner is max(7, 9.6) = 9.6, so the left grip of a frame starting
    // at x = 100 covers 92 to 109.6.
    float outer = kGripOutside * scale, inner = std::max(kGripInside * scale, 1.2f * outer);
    bool nearLeft = p.x >= f.left - outer && p.x <= f.left + inner;
    bool nearRight = p.x >= f.right - inner && p.x <= f.right + outer;
    bool nearTop = p.y >= f.top - outer && p.y <= f.top + inner;
    bool nearBottom = p.y >= f.bottom - inner && p.y <= f.bottom + outer;
    bool withinX = p.x >= f.left - outer && p.x <= f.right + outer;
    bool withinY = p.y >= f.top - outer && p.y <= f.bottom + outer;
    // Corners go before edges because a point in a corner also passes both edge tests. On a frame
    // narrower than the two inner reaches, left and right are both near, and the order of these
    // lines decides.
    if (nearLeft && nearTop) return 0;
    if (nearRight && nearTop) return 2;
    if (nearRight && nearBottom) return 4;
    if (nearLeft && nearBottom) return 6;
    if (nearTop && withinX) return 1;
    if (nearBottom && withinX) return 5;
    if (nearLeft && withinY) return 7;
    if (nearRight && withinY) return 3;
    return -1;
}

// Returns the corner's number in groupHandleAt's scheme (0, 2, 4 or 6). The two areas overlap: at
// scale 1 a point 6 left of and 6 above the top left corner is 8.5 away, inside the ring, and also
// within the resize grip's reach of 8. A caller that tries both decides by its order.
int AnnotHost::groupRotateHandleAt(float x, float y) {
    if (multiSelection.empty()) return -1;
    if (inverted(group.frame)) refreshGroupFrame();
    if (inverted(group.frame)) return -1;
    const D2D1_RECT_F& f = group.frame;
    D2D1_POINT_2F p = unrotatePoint(f, group.angle, x, y);
    // Inside the frame there is no rotation grip, even close to a corner.
    if (p.x >= f.left && p.x <= f.right && p.y >= f.top && p.y <= f.bottom) return -1;
    const D2D1_POINT_2F corners[4] = {{f.left, f.top}, {f.right, f.top}, {f.right, f.bottom}, {f.left, f.bottom}};
    for (int i = 0; i < 4; ++i) {
        float d = std::hypot(p.x - corners[i].x, p.y - corners[i].y);
        if (d > kRotateRingInner * scale && d <= kRotateRingOuter * scale) return 2 * i;
    }
    return -1;
}

// Starts a move or a rotation: saves each shape's state for the undo record, with group.before in
// the same order as group.shapes. When no selected shape is live, no flag is set, so a later
// commitGroupEdit does nothing.
void AnnotHost::beginGroupEdit(bool rotate, POINT point) {
    if (inverted(group.frame)) refreshGroupFrame();
    group.shapes = selectedShapes();
    if (group.shapes.empty()) return;
    group.before.clear();
    for (ShapeBase* s : group.shapes) group.before.push_back(s->saveState());
    dragMoved = false;
    activeHandle = -1;
    float x = static_cast<float>(point.x), y = static_cast<float>(point.y);
    if (rotate) {
        group.rotateCentre =
            D2D1::Point2F((group.frame.left + group.frame.right) * 0.5f, (group.frame.top + group.frame.bottom) * 0.5f);
        // The starting angle in radians, with y growing downwards: a point right of the centre
        // gives 0, one straight below it gives half of pi.
        group.rotateStart = std::atan2(y - group.rotateCentre.y, x - group.rotateCentre.x);
        group.rotateApplied = 0;
        group.rotating = true;
    } else {
        group.moveStart = D2D1::Point2F(x, y);
        group.moveApplied = D2D1::Point2F(0, 0);
        group.moving = true;
    }
}

// Ends a move, rotation or resize and does nothing when none is running. The frame and its angle
// are left as they are, so a turned frame stays turned until refreshGroupFrame runs.
void AnnotHost::commitGroupEdit() {
    if (!group.moving && !group.rotating && !group.resizing) return;
    std::vector<std::vector<float>> after;
    for (ShapeBase* s : group.shapes) after.push_back(s->saveState());
    // The three lists match by index. The states are taken before commitGeometry runs, so the
    // record holds the geometry as the edit left it.
    if (shapeStore) shapeStore->recordEdits(group.shapes, group.before, after);
    for (ShapeBase* s : group.shapes) s->commitGeometry();
    group.shapes.clear();
    group.before.clear();
    group.moving = group.rotating = group.resizing = false;
    group.handle = -1;
    activeHandle = -1;
    refreshMosaics(nullptr);
    repaint();
}

// Moves the selection as one undo record. It refuses while a button is down, a shape is being
// drawn or a text is being edited, and returns false if no shape moved.
bool AnnotHost::nudgeSelection(float dx, float dy) {
    if (!shapeStore || mouseDown || drawing || editedText) return false;
    std::vector<ShapeBase*> shapes = selectedShapes();
    if (shapes.empty()) return false;
    std::vector<std::vector<float>> before, after;
    for (ShapeBase* s : shapes) before.push_back(s->saveState());
    bool moved = false;
    // moveBy stands before the || so that it runs for every shape; the other way round, the first
    // success would keep the rest from moving.
    for (ShapeBase* s : shapes) moved = s->moveBy(dx, dy) || moved;
    if (!moved) return false;
    // Links are attached again before the new states are saved, so a selected connector that
    // shifts with its target is recorded in its final place.
    for (const auto& e : shapeStore->entries)
        if (e && !e->undone) e->reanchorLinks();
    refreshMosaics(nullptr);
    for (ShapeBase* s : shapes) after.push_back(s->saveState());
    shapeStore->recordEdits(shapes, before, after);
    repaint();
    return true;
}

// Ends any text edit first, while the text still exists, and then clears the host's pointers
// before the store destroys the shapes they refer to. With keepBoardShapes, entries marked
// boardLayer survive but are no longer selected.
void AnnotHost::clearShapes(bool keepBoardShapes) {
    if (editedText && editedText->editing) editedText->finishEdit(true);
    mouseDown = false;
    activeHandle = -1;
    dragMoved = false;
    drawing = calloutToEdit = nullptr;
    pendingAngle = nullptr;
    pendingPolyline = nullptr;
    selected = nullptr;
    resetGroupState();
    if (styleBar()) styleBar()->clearSelectionStyle();
    lastDrawn = justSelected = hints.connector = hints.linkTarget = hints.linkStart = nullptr;
    editedText = nullptr;
    editTarget = nullptr;
    editBefore.clear();
    if (shapeStore) {
        if (keepBoardShapes)
            std::erase_if(shapeStore->entries,
                          [](const std::unique_ptr<ShapeBase>& e) { return !e || !e->boardLayer; });
        else
            shapeStore->entries.clear();
        onShapesChanged();
    }
    repaint();
}

// Removes the shape being drawn from the store and drops the selection with it, without putting
// the tool's own style back.
void AnnotHost::cancelPendingShape() {
    if (drawing && shapeStore) shapeStore->eraseEntry(drawing);
    drawing = nullptr;
    selected = nullptr;
    resetGroupState();
    if (styleBar()) styleBar()->clearSelectionStyle();
    mouseDown = false;
    activeHandle = -1;
    HWND input = inputHwnd();
    // Released only when this host's input window holds the capture, so another window's capture
    // is left alone. Windows sends WM_CAPTURECHANGED during this call, by which time the mouse
    // state above is already reset.
    if (input && GetCapture() == input) ReleaseCapture();
    repaint();
}

// Rebuilds the live mosaics that come after the given shape in the store's order: with five
// entries and the shape at index 2, only 3 and 4 are looked at. Null, or a shape that is not in
// the store, means all of them.
void AnnotHost::refreshMosaics(ShapeBase* after) {
    if (!shapeStore) return;
    auto& entries = shapeStore->entries;
    size_t start = 0;
    if (after) {
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].get() == after) {
                start = i + 1;
                break;
            }
    }
    for (size_t i = start; i < entries.size(); ++i)
        if (auto* mosaic = dynamic_cast<ShapeMosaic*>(entries[i].get()); mosaic && !mosaic->undone)
            mosaic->rebuildEffect();
}

// Shows the selection's style in the bar when it fits the current tool, and otherwise brings back
// the tool's own style. A single shape is compared by kind only; a multiple selection uses just
// the shapes that also fit the tool's variant.
void AnnotHost::loadSelectionStyle() {
    if (!styleBar()) return;
    StyleBarLink& sub = *styleBar();
    auto noSelection = [&sub] {
        sub.clearNumberLabel();
        sub.clearSelectionStyle();
        sub.restoreStyleSnapshot();
    };
    if (!hasEditableSelection()) {
        noSelection();
        return;
    }
    ToolId tool = styleTool();
    if (multiSelection.empty()) {
        sub.clearSelectionStyle();
        ToolId kind = shapeToolKind(selected);
        if (kind != ToolId::None && kind == tool && sub.rowShown()) {
            // The tool's style must be put aside first, because storeToolStyle overwrites the
            // host's style with the shape's.
            sub.saveStyleSnapshot();
            selected->storeToolStyle();
            sub.refreshToggles();
            sub.setColor(selected->packedColor());
            if (auto* number = dynamic_cast<ShapeNumber*>(selected)) sub.showNumberLabel(number->labelText());
            else sub.clearNumberLabel();
        } else {
            sub.clearNumberLabel();
            sub.restoreStyleSnapshot();
        }
        return;
    }
    if (tool != ToolId::None && sub.rowShown()) {
        std::vector<ShapeBase*> shapes = selectedShapesOfTool(tool);
        if (!shapes.empty()) {
            sub.saveStyleSnapshot();
            sub.loadStyleFromShapes(shapes);
            sub.clearNumberLabel();
            return;
        }
    }
    noSelection();
}

// Brings an edit of the host's style to the shapes it concerns. In selection mode it goes to the
// selected shapes that fit the tool; otherwise to the text being edited or else the primary shape,
// if its kind matches.
void AnnotHost::applyToolSubStyle() {
    onStyleEdited();
    editingText();
    if (!styleBar()) return;
    ShapeStyle& sub = style;
    StyleBarLink& bar = *styleBar();
    if (!editedText && sub.selectionMode) {
        std::vector<ShapeBase*> shapes = selectedShapesOfTool(styleTool());
        // A changed variant key means that the style now describes another kind of shape than the
        // one loaded, so nothing is written to the shapes and the bar loads its style again from
        // those that fit.
        if (shapes.empty() || sub.variantKey() != sub.selectionVariantKey) {
            bar.loadStyleFromShapes(shapes);
        } else {
            // A copy is needed because the loop uses the host's style as working space and
            // overwrites it for every shape.
            ToolStyle edited = sub.record();
            // Index 6 is the custom colour and is tested before the palette. Other indices inside
            // the palette pick their entry, and anything else, such as -1, falls back to entry 0,
            // so the palette must not be empty.
            uint32_t editedColor = edited.colorIndex == 6 ? edited.customSlot
                                   : edited.colorIndex >= 0 && edited.colorIndex < static_cast<int>(sub.palette.size())
                                       ? sub.palette[edited.colorIndex]
                                       : sub.palette[0];
            for (ShapeBase* shape : shapes) {
                // Loads the shape's own values, lays the edited ones over them except where the
                // selection is mixed, and writes the result back. If two rectangles have widths 2
                // and 8 and fill is switched on, mixedWidth keeps both widths while both get the
                // fill. An edit to a mixed property reaches the shapes only if its flag was
                // cleared beforehand.
                shape->storeToolStyle();
                if (!sub.mixedWidth) {
                    sub.currentWidth = edited.currentWidth;
                    sub.widthMin = edited.widthMin;
                    sub.widthMax = edited.widthMax;
                    sub.widthKey = edited.widthKey;
                }
                if (!sub.mixedDash) {
                    sub.lineDash = edited.lineDash;
                    sub.rectDash = edited.rectDash;
                    sub.penDash = edited.penDash;
                }
                if (!sub.mixedRoundCap) sub.roundCap = edited.roundCap;
                if (!sub.mixedFill) sub.rectFill = edited.rectFill;
                if (!sub.mixedBold) sub.textBold = edited.textBold;
                if (!sub.mixedItalic) sub.textItalic = edited.textItalic;
                if (!sub.mixedStroke) {
                    sub.textStroke = edited.textStroke;
                    sub.textStrokeWidth = edited.textStrokeWidth;
                    sub.textStrokeColor = edited.textStrokeColor;
                }
                if (!sub.mixedMosaicForm) sub.mosaicBlur = edited.mosaicBlur;
                if (!sub.mixedHighlightBorder) sub.highlightBorder = edited.highlightBorder;
                if (!sub.mixedHighlightEllipse) sub.highlightEllipse = edited.highlightEllipse;
                if (!sub.mixedVariant) {
                    sub.arrowHead = edited.arrowHead;
                    sub.lineForm = edited.lineForm;
                    sub.lineMode = edited.lineMode;
                    sub.marker = edited.marker;
                    sub.softPen = edited.softPen;
                    sub.fadingInk = edited.fadingInk;
                }
                if (!sub.mixedNumberForm) sub.numberForm = edited.numberForm;
                if (!sub.mixedNoTail) sub.numberNoTail = edited.numberNoTail;
                if (!sub.mixedCorner) sub.cornerRadius = edited.cornerRadius;
                if (!sub.mixedSidesOrPoints) {
                    sub.polygonSides = edited.polygonSides;
                    sub.starPoints = edited.starPoints;
                }
                // The opacities have no mixed flag, so every shape takes the edited values.
                sub.rectOpacity = edited.rectOpacity;
                sub.markerOpacity = edited.markerOpacity;
                // Has to come before applyToolStyle, which takes the colour from the host's style;
                // with mixed colours each shape gets its own back.
                bar.setColor(sub.mixedColor ? shape->packedColor() : editedColor);
                shape->applyToolStyle();
            }
            // The style still holds the last shape's values after the loop, so the edited record
            // goes back in before the controls are refreshed.
            sub.applyRecord(edited);
            bar.refreshToggles();
            bar.moveSliderQuietly();
            bar.refreshColorTrigger();
            bar.syncTextStrokeToggle();
            bar.refreshPopupButtons();
            bar.refreshMixedMarks();
        }
        refreshMosaics(nullptr);
        repaint();
        return;
    }
    ToolId tool = currentTool();
    if (editedText && shapeToolKind(editedText) == tool) {
        editedText->applyToolStyle();
    } else if (selected && isLive(selected) && !selected->isUnselectable()) {
        ToolId kind = shapeToolKind(selected);
        if (kind != ToolId::None && kind == tool) selected->applyToolStyle();
    }
    // Patinas and watermarks follow the current style whether or not they are selected, and
    // whatever the tool.
    if (shapeStore)
        for (const auto& e : shapeStore->entries)
            if (e && !e->undone && (dynamic_cast<ShapePatina*>(e.get()) || dynamic_cast<ShapeWatermark*>(e.get())))
                e->applyToolStyle();
    // Only the mosaics after the selected shape are rebuilt; those before it in the store are left
    // as they are.
    if (selected) refreshMosaics(selected);
    repaint();
}

// ensureAnnotation must come first: the store is used here without a null test.
void AnnotHost::syncAreaTool() {
    ensureAnnotation();
    shapeStore->applyAreaTool(currentTool());
}
