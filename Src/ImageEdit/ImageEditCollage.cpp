/*
 * Holds the collage document and its selection, history and view, and maps document points to the
 * canvas. Window events go to the gesture handlers. pushUndo stores the state as it stands, so it
 * has to run before a change; notifyChanged and redraw follow the change. redraw only asks the
 * window for a layout, and applyLayout then keeps the annotations over their cells and paints.
 * Cells are known by their index in board.cells, so the selection queries check an index before
 * using it.
 */
#include "ImageEdit/ImageEditCollage.h"

#include <algorithm>
#include <cmath>

#include "Annot/AnnotHost.h"
#include "Annot/ShapeStore.h"
#include "ImageEdit/Collage/CollageGeometry.h"

namespace {

// Each entry copies the whole document, so the limit bounds the memory the history takes.
constexpr size_t kUndoLimit = 50;

}  // namespace

ImageEditCollage::ImageEditCollage(Nimb::WinBase* w) : Nimb::Canvas(w) {
    setSwapChainMode();
    setWidthPercent(100);
    setHeightPercent(100);
    setFlexGrow(1);
    // The handlers capture this; their tokens are kept so that the destructor can remove them and
    // none is called on a destroyed canvas.
    mouseDownToken = window->mouseDownEvent([this](POINT p, bool right) { onMouseDown(p, right); });
    mouseMoveToken = window->mouseMoveEvent([this](POINT p) { onMouseMove(p); });
    mouseUpToken = window->mouseUpEvent([this](POINT p, bool right) { onMouseUp(p, right); });
    wheelToken = window->wheelEvent([this](POINT p, float delta) { onWheel(p, delta); });
    keyDownToken = window->keyDownEvent([this](unsigned vk) { onKeyDown(vk); });
    keyUpToken = window->keyUpEvent([this](unsigned vk) { onKeyUp(vk); });
    middleDownToken = window->middleDownEvent([this](POINT p) { onMiddleDown(p); });
    middleUpToken = window->middleUpEvent([this](POINT p) { onMiddleUp(p); });
    setCursorToken = window->setCursorEvent([this](bool* handled) { onSetCursor(handled); });
}

ImageEditCollage::~ImageEditCollage() {
    if (window) {
        window->mouseDownEvent.remove(mouseDownToken);
        window->mouseMoveEvent.remove(mouseMoveToken);
        window->mouseUpEvent.remove(mouseUpToken);
        window->wheelEvent.remove(wheelToken);
        window->keyDownEvent.remove(keyDownToken);
        window->keyUpEvent.remove(keyUpToken);
        window->middleDownEvent.remove(middleDownToken);
        window->middleUpEvent.remove(middleUpToken);
        window->setCursorEvent.remove(setCursorToken);
    }
    images.bitmaps.clear();
    images.pixelSizes.clear();
}

// ---- Board and view -------------------------------------------------------------------------------------------

D2D1_RECT_F ImageEditCollage::contentBounds() const {
    // Each axis is settled on its own: a fixed size that is on and positive wins, else the union
    // of the cells is widened by the border. Cells from 0 to 300 with a border of 10 give -10 to
    // 310. With neither cells nor a fixed size the axis stays 0 to 0.
    D2D1_RECT_F u = emptyBounds();
    for (const auto& cell : board.cells) u = unionBounds(u, outlineBounds(cell));
    const bool valid = u.left < u.right && u.top < u.bottom;
    D2D1_RECT_F b{0, 0, 0, 0};
    if (board.fixedWidthOn && board.fixedWidth > 0) {
        b.left = float(board.x);
        b.right = float(board.x + board.fixedWidth);
    } else if (valid) {
        b.left = u.left - board.border;
        b.right = u.right + board.border;
    }
    if (board.fixedHeightOn && board.fixedHeight > 0) {
        b.top = float(board.y);
        b.bottom = float(board.y + board.fixedHeight);
    } else if (valid) {
        b.top = u.top - board.border;
        b.bottom = u.bottom + board.border;
    }
    return b;
}

int ImageEditCollage::contentWidth() const {
    D2D1_RECT_F b = contentBounds();
    float w = b.right - b.left;
    return w > 0 ? int(std::lround(w)) : 0;
}

int ImageEditCollage::contentHeight() const {
    D2D1_RECT_F b = contentBounds();
    float h = b.bottom - b.top;
    return h > 0 ? int(std::lround(h)) : 0;
}

float ImageEditCollage::dpiScale() const {
    return window && window->scale > 0 ? window->scale : 1.0f;
}

float ImageEditCollage::viewScale() const {
    return dpiScale() * view.zoom;
}

// Gives the canvas position of the board's top-left corner, which differs from that of document
// point (0, 0) when the bounds do not start at 0.
void ImageEditCollage::viewOrigin(float& x, float& y) const {
    const float s = viewScale();
    const D2D1_RECT_F b = contentBounds();
    x = width / 2 + view.panX + b.left * s;
    y = height / 2 + view.panY + b.top * s;
}

// Document point (0, 0) sits at the canvas centre plus the pan, whatever the bounds are, so cells
// stay put on screen while the board grows.
D2D1_POINT_2F ImageEditCollage::docToView(D2D1_POINT_2F p) const {
    const float s = viewScale();
    return {p.x * s + width / 2 + view.panX, p.y * s + height / 2 + view.panY};
}

D2D1_POINT_2F ImageEditCollage::clientToDoc(POINT c) const {
    const float s = viewScale();
    const D2D1_RECT_F b = contentBounds();
    float ox = 0, oy = 0;
    viewOrigin(ox, oy);
    // Takes viewOrigin off and adds the corner back. With the canvas at 200 and 800 wide, no pan,
    // scale 2 and a board starting at -10, ox is 380 and client x 700 gives (700 - 200 - 380) / 2
    // - 10 = 50.
    return {(float(c.x) - left - ox) / s + b.left, (float(c.y) - top - oy) / s + b.top};
}

void ImageEditCollage::fitView() {
    const D2D1_RECT_F b = contentBounds();
    const float bw = b.right - b.left, bh = b.bottom - b.top;
    if (bw <= 0 || bh <= 0) {
        view.zoom = 1;
        view.panX = view.panY = 0;
        redraw();
        return;
    }
    const float d = dpiScale();
    const float m = 2 * 40 * d;
    // The tighter axis decides, with a margin of 40 on each side. At display scale 1, a 2000 x
    // 1000 board in a 1080 x 880 canvas gives min(800 / 1000, 1000 / 2000) = 0.5. Dividing by d
    // takes out the display scale, which viewScale multiplies in again.
    const float z = std::min((height - m) / bh, (width - m) / bw) / d;
    // A canvas smaller than its margins gives a negative value, which the lower limit catches.
    view.zoom = std::max(std::min(z, 10.0f), 0.05f);
    const float s = viewScale();
    // Puts the board's middle on the canvas centre: -500 for the board above if it starts at 0, so
    // it spans 40 to 1040.
    view.panX = -bw * s / 2 - s * b.left;
    view.panY = -bh * s / 2 - s * b.top;
    if (onViewChanged) onViewChanged();
    redraw();
}

void ImageEditCollage::applyLayout() {
    Nimb::Node::applyLayout();
    if (width <= 0 || height <= 0) return;
    const D2D1_RECT_F b = contentBounds();
    if (board.lastBoundsKnown) {
        // Old corner minus new corner: when the left edge goes from 0 to -50, shapes move by +50,
        // as they are measured from that corner. Storing the new bounds at once keeps a shift from
        // being applied twice.
        const float dx = board.lastBounds.left - b.left, dy = board.lastBounds.top - b.top;
        board.lastBounds = b;
        if (std::fabs(dx) >= 0.01f || std::fabs(dy) >= 0.01f) moveBoardShapes(dx, dy);
    } else {
        board.lastBounds = b;
        board.lastBoundsKnown = true;
    }
    if (ID2D1DeviceContext* ctx = beginDraw()) {
        paint(ctx);
        endDraw();
    }
}

// Shapes are stored relative to the board's top-left corner: when the board grows to the left or up they move the
// other way, so they stay over the same cells.
void ImageEditCollage::moveBoardShapes(float dx, float dy) {
    if (!annotHost || !annotHost->shapeStore) return;
    for (auto& shape : annotHost->shapeStore->entries) {
        if (shape->undone || shape->isUnselectable()) continue;
        shape->moveBy(dx, dy);
        shape->reanchorLinks();
    }
    const ToolId current = annotHost->currentTool();
    if (current != ToolId::None) annotHost->shapeStore->applyAreaTool(current);
}

// ---- Queries --------------------------------------------------------------------------------------------------

bool ImageEditCollage::isValidCell(int index) const {
    return index >= 0 && index < int(board.cells.size());
}

bool ImageEditCollage::hasContent() const {
    return !board.cells.empty();
}

bool ImageEditCollage::hasSelection() const {
    return isValidCell(selected);
}

bool ImageEditCollage::isCellSelected(int index) const {
    return index >= 0 &&
           (index == selected || std::find(extraSelected.begin(), extraSelected.end(), index) != extraSelected.end());
}

std::vector<int> ImageEditCollage::selectedCells() const {
    std::vector<int> out;
    if (isValidCell(selected)) out.push_back(selected);
    for (int i : extraSelected)
        if (isValidCell(i) && i != selected) out.push_back(i);
    return out;
}

int ImageEditCollage::selectedGroupId() const {
    return hasSelection() ? board.cells[selected].groupId : -1;
}

bool ImageEditCollage::selectionInSplitGroup() const {
    return board.splitGroups.count(selectedGroupId()) > 0;
}

bool ImageEditCollage::isLayoutGroup(int id) const {
    return id >= 0 && board.layoutGroups.count(id) > 0;
}

int ImageEditCollage::layoutGroupOfCell(int index) const {
    if (!isValidCell(index)) return -1;
    const int id = board.cells[index].groupId;
    return isLayoutGroup(id) ? id : -1;
}

// True for one lone cell, or for cells that share one group other than a layout group. A lone cell
// with another valid cell selected beside it fails.
bool ImageEditCollage::selectionIsSingleUnit() const {
    if (!hasSelection()) return false;
    const int id = board.cells[selected].groupId;
    if (isLayoutGroup(id)) return false;
    for (int i : extraSelected)
        if (isValidCell(i) && (id < 0 || board.cells[i].groupId != id)) return false;
    return true;
}

int ImageEditCollage::adjustingCellIndex() const {
    return imageAdjust && hasSelection() && !board.cells[selected].imagePath.empty() ? selected : -1;
}

bool ImageEditCollage::annotationToolActive() {
    return annotHost && annotHost->currentTool() != ToolId::None;
}

std::vector<CollageLayerEntry> ImageEditCollage::layerEntries() const {
    std::vector<CollageLayerEntry> out;
    // Marks cells already listed, so a group gives one row, at the place of its last cell. With
    // cells 0 to 3 and a split group of 1 and 3, the rows are {1, 3}, {2}, {0}.
    std::vector<bool> taken(board.cells.size(), false);
    for (int c = int(board.cells.size()) - 1; c >= 0; --c) {
        if (taken[c]) continue;
        CollageLayerEntry entry;
        const int id = board.cells[c].groupId;
        if (isLayoutGroup(id)) {
            const auto& group = board.layoutGroups.at(id);
            entry.groupId = id;
            entry.source = 1;
            entry.layoutKind = group.kind;
            for (int m : group.members)
                if (isValidCell(m)) entry.members.push_back(m);
        } else if (id >= 0 && board.splitGroups.count(id)) {
            entry.groupId = id;
            entry.source = 2;
            for (int i = 0; i < int(board.cells.size()); ++i)
                if (board.cells[i].groupId == id) entry.members.push_back(i);
        }
        // A lone cell, or one whose group yields no valid member, is listed by itself.
        if (entry.members.empty()) entry.members = {c};
        for (int m : entry.members) {
            taken[m] = true;
            entry.imagePaths.push_back(board.cells[m].imagePath);
            const bool sel = isCellSelected(m);
            entry.memberSelected.push_back(sel);
            entry.hasImage = entry.hasImage || !board.cells[m].imagePath.empty();
            entry.hasSelected = entry.hasSelected || sel;
        }
        out.push_back(std::move(entry));
    }
    return out;
}

// ---- Selection ------------------------------------------------------------------------------------------------

void ImageEditCollage::selectGroupMates() {
    // Rebuilt from nothing: the other cells of the primary cell's group in index order, or none
    // for a lone cell.
    extraSelected.clear();
    if (!isValidCell(selected)) return;
    const int id = board.cells[selected].groupId;
    if (id < 0) return;
    for (int i = 0; i < int(board.cells.size()); ++i)
        if (i != selected && board.cells[i].groupId == id) extraSelected.push_back(i);
}

// An index out of range clears the selection, and a cell of a group brings its whole group in. The
// caller has to ask for the redraw.
void ImageEditCollage::selectCell(int index) {
    extraSelected.clear();
    imageAdjust = false;
    selected = isValidCell(index) ? index : -1;
    selectGroupMates();
}

void ImageEditCollage::clearSelection() {
    selected = -1;
    extraSelected.clear();
    imageAdjust = false;
}

// ---- Change and history ---------------------------------------------------------------------------------------

void ImageEditCollage::redraw() {
    if (window) window->requestLayout();
}

void ImageEditCollage::notifyChanged(bool structural) {
    dropSpacingBaseline();
    if (onChanged) onChanged();
    if (structural && onStructureChanged) onStructureChanged();
}

// The containers are copied, so later edits do not reach the entry. Only the primary selection is
// kept, as restoreSnapshot derives its group mates again. Zoom, pan and tool are left out. A new
// board field that undo should cover has to be added both here and there.
CollageSnapshot ImageEditCollage::takeSnapshot() const {
    CollageSnapshot s;
    s.cells = board.cells;
    s.splitGroups = board.splitGroups;
    s.layoutGroups = board.layoutGroups;
    s.nextGroupId = board.nextGroupId;
    s.background = board.background;
    s.border = board.border;
    s.gap = board.gap;
    s.radius = board.radius;
    s.firstCount = board.firstCount;
    s.secondCount = board.secondCount;
    s.fixedWidth = board.fixedWidth;
    s.fixedHeight = board.fixedHeight;
    s.boardX = board.x;
    s.boardY = board.y;
    s.fixedWidthOn = board.fixedWidthOn;
    s.fixedHeightOn = board.fixedHeightOn;
    s.selected = selected;
    return s;
}

void ImageEditCollage::restoreSnapshot(const CollageSnapshot& s) {
    cancelReorder();
    dropSpacingBaseline();
    board.cells = s.cells;
    board.splitGroups = s.splitGroups;
    board.layoutGroups = s.layoutGroups;
    board.nextGroupId = s.nextGroupId;
    board.background = s.background;
    board.border = s.border;
    board.gap = s.gap;
    board.radius = s.radius;
    board.firstCount = s.firstCount;
    board.secondCount = s.secondCount;
    board.fixedWidth = s.fixedWidth;
    board.fixedHeight = s.fixedHeight;
    board.x = s.boardX;
    board.y = s.boardY;
    board.fixedWidthOn = s.fixedWidthOn;
    board.fixedHeightOn = s.fixedHeightOn;
    // An index past the end of the restored cells becomes -1: 4 with three cells selects nothing.
    selected = s.selected < int(board.cells.size()) ? s.selected : -1;
    if (selected < -1) selected = -1;
    selectGroupMates();
    notifyChanged(true);
    redraw();
}

// Has to be called before the change. The 51st entry pushes out the oldest, and the redo entries
// go because they followed from a state that is now being left.
void ImageEditCollage::pushUndo() {
    history.undoStack.push_back(takeSnapshot());
    if (history.undoStack.size() > kUndoLimit) history.undoStack.erase(history.undoStack.begin());
    history.redoStack.clear();
}

void ImageEditCollage::undo() {
    if (history.undoStack.empty()) return;
    // The present state is saved first so that redo can return to it. Both stacks are settled
    // before restoreSnapshot runs the change callbacks.
    history.redoStack.push_back(takeSnapshot());
    CollageSnapshot s = std::move(history.undoStack.back());
    history.undoStack.pop_back();
    restoreSnapshot(s);
}

void ImageEditCollage::redo() {
    if (history.redoStack.empty()) return;
    // No limit is checked here, since each redo gives back an entry that an undo took.
    history.undoStack.push_back(takeSnapshot());
    CollageSnapshot s = std::move(history.redoStack.back());
    history.redoStack.pop_back();
    restoreSnapshot(s);
}

// The history goes too, so this cannot be undone. Background, spacing and fixed sizes stay.
void ImageEditCollage::clear() {
    board.cells.clear();
    board.splitGroups.clear();
    board.layoutGroups.clear();
    dropSpacingBaseline();
    clearSelection();
    history.undoStack.clear();
    history.redoStack.clear();
    // Ids can start over because the cells, groups and history entries that used them are gone.
    board.nextGroupId = 1;
    view.zoom = 1;
    view.panX = view.panY = 0;
    resetPendingDrag();
    gesture.panning = false;
    cancelReorder();
    notifyChanged(true);
    redraw();
}

// ---- Tools ----------------------------------------------------------------------------------------------------

void ImageEditCollage::resetPendingDrag() {
    // Panning is not among the modes dropped here, so clear switches it off separately.
    gesture.dragging = false;
    gesture.marquee = false;
    gesture.annotationDrag = false;
    gesture.dividerDrag = false;
    gesture.drawingLayoutRect = false;
    gesture.cutDrag = false;
    gesture.frameDrag = false;
    gesture.imagePan = gesture.imageResize = gesture.imageRotate = false;
    gesture.guides.clear();
}

void ImageEditCollage::setTool(int newTool) {
    tool = newTool;
    // A drag begun with the old tool must not go on under the new one.
    resetPendingDrag();
    redraw();
}

void ImageEditCollage::setTool(const std::wstring& name) {
    // Any name other than split and layout selects None.
    setTool(name == L"split" ? CollageTool::Split : name == L"layout" ? CollageTool::Layout : CollageTool::None);
}
