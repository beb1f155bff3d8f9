/*
 * Connects the annotation tools to the image editor. Pointer positions become content coordinates
 * through the editor's windowToCollage, and contentToWindow goes the other way with the collage's
 * origin and scale. The host's own window is only a tiny popup, so key, timer, style and move
 * events are followed by a repaint of the editor, and the style bar is placed against the editor's
 * tool capsule. The editor pointer may be null and is tested before use.
 */
#include "ImageEdit/ImageEditAnnotHost.h"

#include <cmath>

#include "Annot/ShapeStore.h"
#include "ImageEdit/ImageEditCollage.h"
#include "ImageEdit/WinImageEdit.h"
#include "Nimb/Button.h"
#include "Nimb/Node.h"
#include "Nimb/PopupPlacement.h"
#include "Tool/ToolSub.h"

ImageEditAnnotHost::ImageEditAnnotHost(WinImageEdit* owner) : editor(owner) {
    applyEditorToolbarColors();
    timerToken_ = timerEvent([this](unsigned id) {
        onTimer(id);
        if (editor) editor->repaint();
    });
    // A side that comes to one device pixel once scaled: at 1.25 it is 0.8, and 0.8 * 1.25 = 1.
    const float s = editor && editor->scale > 0 ? editor->scale : 1.0f;
    width = height = 1 / s;
    create(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, WS_POPUP);
}

ImageEditAnnotHost::~ImageEditAnnotHost() {
    // The handler captures this, so it must be gone before the object is.
    timerEvent.remove(timerToken_);
}

void ImageEditAnnotHost::onKey(int vk) {
    onKeyDown(vk);
    if (editor) editor->repaint();
}

HWND ImageEditAnnotHost::inputHwnd() {
    return editor && editor->hwnd ? editor->hwnd : hwnd;
}

void ImageEditAnnotHost::onStyleEdited() {
    layoutToolWindows();
    if (editor) editor->repaint();
}

void ImageEditAnnotHost::layoutToolWindows() {
    if (!toolSub || !editor || !editor->hwnd) return;
    // Without a tool or an active row there is nothing to place, so the row is closed instead.
    if (currentTool() == ToolId::None || !toolSub->rowActive || !toolSub->hwnd) {
        toolSub->closeRow();
        return;
    }
    RECT r{};
    GetWindowRect(editor->hwnd, &r);
    toolSub->placeNearAnchor(monitorWorkArea(r));
    if (!toolSub->visible) toolSub->showNoActivate();
    SetWindowPos(toolSub->hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
    // Keys must keep reaching the editor, so it takes the foreground back if the bar got it.
    if (GetForegroundWindow() == toolSub->hwnd) SetForegroundWindow(editor->hwnd);
}

bool ImageEditAnnotHost::subToolbarAnchor(SubToolbarAnchor& out) {
    if (!editor || !editor->toolCapsule || !editor->hwnd) return false;
    Nimb::Node* capsule = editor->toolCapsule;
    if (capsule->width <= 0 || capsule->height <= 0) return false;
    POINT a{LONG(capsule->left), LONG(capsule->top)};
    POINT b{LONG(capsule->left + capsule->width), LONG(capsule->top + capsule->height)};
    ClientToScreen(editor->hwnd, &a);
    ClientToScreen(editor->hwnd, &b);
    out.x = a.x;
    out.y = a.y;
    out.width = float(b.x - a.x);
    out.height = float(b.y - a.y);
    out.caretX = out.width / 2;
    if (editor->activeTool >= 0 && editor->activeTool < int(editor->toolButtons.size())) {
        Nimb::Button* button = editor->toolButtons[editor->activeTool];
        // The active button's centre, measured from the capsule's left edge: a button at 140, 30
        // wide, in a capsule at 100 gives 55. Without an active tool the caret stays in the
        // middle.
        out.caretX = button->left + button->width / 2 -
                     capsule->left;
    }
    out.scale = editor->scale > 0 ? editor->scale : 1.0f;
    return true;
}

D2D1_POINT_2F ImageEditAnnotHost::contentToWindow(float x, float y) {
    ImageEditCollage* c = editor && editor->mode == WinImageEdit::Mode::Collage ? editor->collage : nullptr;
    if (!c) return {x, y};
    float ox = 0, oy = 0;
    c->viewOrigin(ox, oy);
    const float s = c->viewScale();
    // With the canvas at 200, an origin of 50 and a scale of 2, content x 10 lands at 200 + 50 +
    // 20 = 270.
    return {c->left + ox + s * x, c->top + oy + s * y};
}

D2D1_POINT_2F ImageEditAnnotHost::windowToContent(float x, float y) {
    POINT p{LONG(std::lround(x)), LONG(std::lround(y))};
    if (editor) p = editor->windowToCollage(p);
    return {float(p.x), float(p.y)};
}

POINT ImageEditAnnotHost::windowToContentPoint(POINT p) {
    return editor ? editor->windowToCollage(p) : p;
}

void ImageEditAnnotHost::contentArea(float out[4]) {
    out[0] = out[1] = 0;
    // A size of -1 tells that there is no collage to draw on.
    out[2] = out[3] = -1;
    ImageEditCollage* c = editor && editor->mode == WinImageEdit::Mode::Collage ? editor->collage : nullptr;
    if (!c) return;
    const D2D1_RECT_F b = c->contentBounds();
    out[2] = b.right - b.left;
    out[3] = b.bottom - b.top;
}

// Each click takes back one step, in this order: the shape being drawn, the selection, the latest
// style option, the tool. False is returned only when none of them applied.
bool ImageEditAnnotHost::onRightButtonDown() {
    if (drawing) {
        cancelPendingShape();
        repaint();
        return true;
    }
    if (selected) {
        clearSelection(false);
        repaint();
        return true;
    }
    if (toolSub && toolSub->hasCancelableOption() && toolSub->cancelLatestOption()) {
        repaint();
        return true;
    }
    if (currentTool() == ToolId::None) return false;
    if (editor && editor->activeTool >= 0 && editor->activeTool < int(editor->toolIds.size()))
        editor->setActiveTool(editor->activeTool);
    return true;
}

void ImageEditAnnotHost::clearTool() {
    forcedTool = ToolId::None;
    if (shapeStore) shapeStore->applyAreaTool(ToolId::None);
    if (toolSub) toolSub->closeRow();
    if (editor) editor->repaint();
}

void ImageEditAnnotHost::clearAnnotations() {
    clearShapes(false);
    if (editor) editor->repaint();
}

void ImageEditAnnotHost::forwardMouseMove(POINT p) {
    onMouseMove(p);
    if (editor) editor->repaint();
}
