/*
 * Runs the image editor window: its creation and teardown, the assembly of its node tree, and the
 * routing of keys and wheel steps to the page list, the collage, the annotation host or the input
 * fields. show keeps one editor in instance and onCreated builds everything inside it. Most
 * handlers depend on mode and test collage, merge and annotHost for null before use. Annotations
 * are drawn over a flattened bitmap of the collage, which syncAnnotBase renews and which is
 * dropped outside collage mode. Editors are deleted later than their windows, so a serial number
 * tells deferred work whether its editor is still the current one.
 */
#include "ImageEdit/WinImageEdit.h"

#include <windows.h>
#include <dwmapi.h>
#include <shellapi.h>

#include <algorithm>
#include <cmath>

#include "Annot/ShapeStore.h"
#include "Core/AppContext.h"
#include "Core/Setting.h"
#include "ImageEdit/Collage/CollageGeometry.h"
#include "ImageEdit/ImageEditAnnotHost.h"
#include "ImageEdit/ImageEditCollage.h"
#include "ImageEdit/ImageEditMerge.h"
#include "Nimb/Button.h"
#include "Nimb/CallbackGuard.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/ImageBox.h"
#include "Nimb/Label.h"
#include "Nimb/Lang.h"
#include "Nimb/Node.h"
#include "Nimb/SettingPopup.h"
#include "Nimb/Slider.h"
#include "Nimb/TextBox.h"
#include "Nimb/Theme.h"
#include "Tool/ToolSub.h"

using Nimb::Color;

WinImageEdit* WinImageEdit::instance = nullptr;
WinImageEdit* WinImageEdit::liveEditor = nullptr;

namespace {

// Counts up for the whole process and is not reset, so a number is not reused, whereas a new
// editor could get the address of a deleted one.
uint64_t serialCounter = 0;

}  // namespace

// Hands out the shared palette itself, so the theme that onCreated stores there is what callers
// read.
const EditorPalette& imageEditPalette() {
    return editorPalette();
}

WinImageEdit::WinImageEdit() {
    serial = ++serialCounter;
    liveEditor = this;
}

WinImageEdit::~WinImageEdit() {
    if (docOutput.formatPopup) {
        delete docOutput.formatPopup;
        docOutput.formatPopup = nullptr;
    }
    // A replacement made by show is constructed before the old editor is deleted and has already
    // put itself here, so only the editor's own entry is cleared.
    if (liveEditor == this) liveEditor = nullptr;
    delete hoverTip;
    hoverTip = nullptr;
    // The collage holds a plain pointer to the host, so it is cleared before the host goes away.
    if (collage) collage->annotHost = nullptr;
    delete annotHost;
    annotHost = nullptr;
}

// An instance whose window is gone counts as absent: a new editor takes its place and the old
// object is deleted after that. If the window can't be created, instance ends up null and nothing
// is shown.
void WinImageEdit::show() {
    WinImageEdit* old = nullptr;
    if (!instance || !instance->hwnd || !IsWindow(instance->hwnd)) {
        old = instance;
        auto* editor = new WinImageEdit();
        editor->title = tr(L"imageEdit.title");
        editor->setSize(1260, 807);
        editor->centerInWorkArea();
        // The minimum size is multiplied by the scale by hand: at scale 1.5 it is 1890 x 1050.
        editor->minWidth = 1260 * editor->scale;
        editor->minHeight = 700 * editor->scale;
        const uint64_t serial = editor->serial;
        // The lambda keeps the serial and not the pointer, since the editor may be deleted before
        // the queued step runs. Example: editor 1 closes and show makes editor 2 before the queue
        // is served; show deletes editor 1, and the step for serial 1 finds serial 2 and leaves it
        // alone.
        editor->destroyEvent.add([serial] {
            auto finish = [serial] {
                if (!instance || instance->serial != serial) return;
                WinImageEdit* done = instance;
                instance = nullptr;
                delete done;
                // Checked after the delete, so the editor's own bitmaps are released before the
                // shared graphics device. The call with both sizes at -1 asks Windows to trim the
                // process's memory from RAM.
                if (AppContext::instance && AppContext::instance->windows.empty()) {
                    Nimb::GraphicsDevice::release();
                    SetProcessWorkingSetSize(GetCurrentProcess(), SIZE_T(-1), SIZE_T(-1));
                }
            };
            // Deleting is put off to the UI queue because this handler is called by the very
            // object to be deleted; without a queue it happens at once.
            if (AppContext::instance && AppContext::instance->dispatcherQueue)
                AppContext::instance->dispatcherQueue->TryEnqueue(finish);
            else finish();
        });
        // Set before create, so that code running during window creation already finds this
        // editor.
        instance = editor;
        editor->create(0, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN);
        if (old && old != instance) delete old;
        if (!editor->hwnd) {
            instance = nullptr;
            delete editor;
            return;
        }
    }
    HWND hwnd = instance->hwnd;
    ShowWindow(hwnd, IsIconic(hwnd) ? SW_RESTORE : SW_SHOW);
    SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    // Windows may refuse to give the foreground to a process. Making the window top-most and then
    // normal again lifts it above the others without leaving it there, and the request is then
    // repeated.
    if (!SetForegroundWindow(hwnd)) {
        SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        SetForegroundWindow(hwnd);
    }
    SetFocus(hwnd);
}

void WinImageEdit::onCreated() {
    // The order matters: the palette is chosen from isDarkTheme, and the nodes built below copy
    // their colours from the palette.
    applyAppTheme(Setting::instance ? Setting::instance->getAppTheme() : 0);
    editorPalette() = EditorPalette::forTheme(isDarkTheme);
    const EditorPalette& p = imageEditPalette();
    // The dark title bar (attribute 20, unnamed in older headers); nothing depends on it taking effect.
    const BOOL dark = p.dark ? TRUE : FALSE;
    DwmSetWindowAttribute(hwnd, 20, &dark, sizeof(dark));

    root->setBackground(Color::fromRgba(p.windowBackground));
    root->setFlexDirection(Nimb::Flex::Row);
    root->setPadding(19, 19, 16, 19);

    annotHost = new ImageEditAnnotHost(this);
    applyEditorToolbarColors();

    charEvent([this](unsigned ch) {
        if (!annotHost) return;
        annotHost->onTextChar(ch);
        repaint();
    });
    keyDownEvent([this](unsigned vk) { onWindowKeyDown(vk); });
    imeStartEvent([this] {
        if (annotHost) annotHost->updateImeWindow();
    });
    sizeEvent([this] {
        if (annotHost) annotHost->layoutToolWindows();
        layoutLayerPanel();
    });
    moveEvent([this] {
        if (annotHost) annotHost->layoutToolWindows();
    });
    wheelEvent([this](POINT p, float delta) { onWindowWheel(p, delta); });
    mouseDownEvent([this](POINT p, bool right) { onLayerMouseDown(p, right); });
    mouseMoveEvent([this](POINT p) { onLayerMouseMove(p); });
    mouseUpEvent([this](POINT p, bool right) { onLayerMouseUp(p, right); });
    // Shows the hand over a layer's add button, unless another handler has already set the cursor.
    // GetCursorPos gives screen coordinates, so they are converted before the hit test.
    setCursorEvent([this](bool* handled) {
        if (*handled || !layerPanel.open) return;
        POINT pt{};
        GetCursorPos(&pt);
        ScreenToClient(hwnd, &pt);
        if (layerAddButtonAt(pt) >= 0) {
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
            *handled = true;
        }
    });

    hoverTip = new SettingUi::HoverTip(this);

    buildLeftColumn();
    buildToolbar();
    buildCanvasBar();
    // The panel is nested: root is the visible card, clip the window onto the rows, and content
    // the long strip that scrolls. canvasPanel is used without a null check, so the build calls
    // above have to come first.
    layerPanel.root = canvasPanel->add<Nimb::Node>();
    layerPanel.root->setPositionType(Nimb::Flex::Absolute);
    layerPanel.root->setPosition(Nimb::Flex::EdgeLeft, 9);
    layerPanel.root->setPosition(Nimb::Flex::EdgeTop, 54);
    layerPanel.root->setSize(102, 400);
    layerPanel.root->setBackground(Color::fromRgba(p.floatingPanel));
    layerPanel.root->setCornerRadius(10);
    layerPanel.clip = layerPanel.root->add<Nimb::Node>();
    layerPanel.clip->setPositionType(Nimb::Flex::Absolute);
    layerPanel.clip->setSize(102, 400);
    layerPanel.clip->setCornerRadius(0.01f);
    layerPanel.content = layerPanel.clip->add<Nimb::Node>();
    layerPanel.content->setPositionType(Nimb::Flex::Absolute);
    layerPanel.content->setSize(102, 1);
    // A child of root and not of content, so it does not scroll with the rows. Its 84 units from 9
    // leave 9 on the right of the 102 wide panel.
    layerPanel.dropIndicator = layerPanel.root->add<Nimb::Node>();
    layerPanel.dropIndicator->setPositionType(Nimb::Flex::Absolute);
    layerPanel.dropIndicator->setPosition(Nimb::Flex::EdgeLeft, 9);
    layerPanel.dropIndicator->setSize(84, 2);
    layerPanel.dropIndicator->setBackground(Color::fromRgba(0x34C759FF));
    layerPanel.dropIndicator->hide();
    layerPanel.root->hide();
    // Belongs to the canvas panel and not to the layer panel, so its position is not tied to the
    // panel's clip. The centred 80 x 51 thumbnail leaves 2 units on each side of the 84 x 55
    // ghost.
    layerPanel.dragGhost = canvasPanel->add<Nimb::Node>();
    layerPanel.dragGhost->setPositionType(Nimb::Flex::Absolute);
    layerPanel.dragGhost->setSize(84, 55);
    layerPanel.dragGhost->setBackground(Color::fromRgba(p.dragGhostFill));
    layerPanel.dragGhost->setCornerRadius(5);
    layerPanel.dragGhost->setBorder(1, Color::fromRgba(0x34C759FF));
    layerPanel.dragGhost->setJustifyContent(Nimb::Flex::JustifyCenter);
    layerPanel.dragGhost->setAlignItems(Nimb::Flex::AlignCenter);
    layerPanel.dragGhostThumb = layerPanel.dragGhost->add<Nimb::ImageBox>();
    layerPanel.dragGhostThumb->setSize(80, 51);
    layerPanel.dragGhostThumb->setCornerRadius(5);
    layerPanel.dragGhostThumb->hide();
    layerPanel.dragGhost->hide();

    layoutLayerPanel();
    buildRightColumn();
    rebuildForMode();
    applyModeVisibility();

    DragAcceptFiles(hwnd, TRUE);
    // Installed last, when the nodes and the annotation host exist, so the new procedure gets no
    // message on a half-built editor. The replaced procedure is kept because a subclassed window
    // still needs it for its normal handling.
    previousProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Nimb::guardedWndProc<imageEditWndProc>)));
}

void WinImageEdit::repaint() {
    layoutDirty = true;
    if (hwnd) InvalidateRect(hwnd, nullptr, FALSE);
}

// Turns the canvas height into unscaled units and takes off 73: the panel's top at 54 plus 19 left
// free below. A canvas of 1050 pixels at scale 1.5 gives 700 - 73 = 627; small canvases stop at
// 60. The current scroll offset is then applied again, as the visible height may have changed.
void WinImageEdit::layoutLayerPanel() {
    if (!layerPanel.root || !canvasPanel) return;
    const float s = scale > 0 ? scale : 1.0f;
    const float h = std::max(canvasPanel->height / s - 73, 60.0f);
    layerPanel.root->setSize(102, h);
    layerPanel.clip->setSize(102, h);
    scrollLayerPanel(layerPanel.scroll);
}

// Ctrl+V pastes images in document mode and annotation shapes otherwise, while Ctrl+C copies
// shapes in both modes. Delete and Backspace remove the selected pages, but only in document mode
// with no annotation tool chosen.
void WinImageEdit::onWindowKeyDown(unsigned vk) {
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    if (ctrl && vk == 'V' && mode == Mode::Document) {
        pasteFromClipboard();
        return;
    }
    if (ctrl && (vk == 'C' || vk == 'V')) {
        if (annotHost) {
            if (vk == 'C') annotHost->copySelection();
            else {
                annotHost->pasteShapes();
                // Pasted shapes may be the first ones, in which case no base bitmap has been made
                // yet.
                if (!annotHost->baseImage && annotationsNeedBase()) syncAnnotBase();
            }
        }
        return;
    }
    if (vk != VK_DELETE && vk != VK_BACK) return;
    if (annotHost && annotHost->currentTool() != ToolId::None) return;
    if (mode != Mode::Document || !merge || merge->pages.empty() || merge->selection.empty()) return;
    // Works on a sorted copy without duplicates and erases from the back, so the remaining indexes
    // stay valid. A selection of 3, 1, 3 becomes 1, 3; page 3 goes first, as erasing page 1 first
    // would move it to index 2.
    std::vector<int> sel = merge->selection;
    std::sort(sel.begin(), sel.end());
    sel.erase(std::unique(sel.begin(), sel.end()), sel.end());
    for (auto it = sel.rbegin(); it != sel.rend(); ++it)
        if (*it >= 0 && *it < int(merge->pages.size())) merge->pages.erase(merge->pages.begin() + *it);
    merge->selection.clear();
    // The pointer state may refer to pages that are gone, so any press, drag or band selection
    // ends here, before the listeners and the redraw.
    merge->pressed = merge->dragging = merge->band = false;
    merge->draggedPage = merge->dropSlot = -1;
    if (merge->onChanged) merge->onChanged();
    merge->requestRedraw();
    refreshEmptyHint();
    refreshSizeFields();
    repaint();
}

// Offers the wheel to one target after another, and the first that takes it ends the search. The
// layer panel takes it only when its rows are taller than the clip.
void WinImageEdit::onWindowWheel(POINT p, float delta) {
    if (delta == 0) return;
    const int step = delta > 0 ? 1 : -1;
    const float s = scale > 0 ? scale : 1.0f;
    if (layerPanel.open && layerPanel.root && layerPanel.root->hitTest(p) &&
        layerPanel.content->height - layerPanel.clip->height > 0.01f) {
        scrollLayerPanel(layerPanel.scroll - delta / s);
        return;
    }
    if (annotHost && annotHost->toolSub && annotHost->toolSub->wheelNumberInput(step)) return;
    // Changes a filled size field by 1 per wheel event, whatever the delta's size, and not below
    // 1: 640 becomes 641, and 1 stays 1 when turning down. An empty field is passed over.
    for (Nimb::TextBox* box : {sizeFields.heightBox, sizeFields.widthBox}) {
        if (!box || !box->hitTest(p) || box->text().empty()) continue;
        box->setText(std::to_wstring(std::max(_wtoi(box->text().c_str()) + step, 1)));
        return;
    }
    for (Nimb::TextBox* box : {rowsBox, colsBox}) {
        if (!box || !box->hitTest(p)) continue;
        // With a selection in a split group the counts stay as they are, but the wheel still
        // counts as used.
        if (collage && collage->selectionInSplitGroup()) return;
        // An empty count starts at 1 when turning up and stays empty when turning down; a filled
        // one is held between 0 and 6.
        if (box->text().empty()) {
            if (step > 0) box->setText(L"1");
        } else {
            box->setText(std::to_wstring(std::clamp(_wtoi(box->text().c_str()) + step, 0, 6)));
        }
        return;
    }
    for (const PropRow& row : propRows) {
        if (!row.box || !row.slider || !row.box->hitTest(p)) continue;
        row.slider->setValue(row.slider->value + float(step));
        // The change event is raised by hand with the value read back from the slider, so
        // listeners get what the slider really holds.
        row.slider->valueChangedEvent.invoke(row.slider, row.slider->value);
        return;
    }
}

// Renders the collage into the bitmap that serves as the annotation layer's base. In document
// mode, or without a collage, the base is just cleared.
void WinImageEdit::syncAnnotBase() {
    if (!annotHost) return;
    if (mode == Mode::Collage && collage) {
        ImageEditCollage* c = collage;
        // While a pointer gesture is running the old base is kept, which avoids a full render for
        // each mouse move.
        if (c->gesture.dragging || c->gesture.frameDrag || c->gesture.panning || c->gesture.dividerDrag ||
            c->gesture.marquee || c->gesture.cutDrag || c->gesture.imageRotate || c->gesture.imageResize)
            return;
        std::vector<uint8_t> pixels;
        int w = 0, h = 0;
        // Cleared before rendering, so a failure on the way leaves no base instead of an outdated
        // one.
        annotHost->baseImage.Reset();
        if (!c->renderToPixels(pixels, w, h) || w <= 0 || h <= 0) return;
        auto* device = Nimb::GraphicsDevice::instance();
        if (!device || !device->d2dContext) return;
        const auto props = D2D1::BitmapProperties(
            D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED), 96, 96);
        // Four bytes per pixel with no padding between rows: a 100 pixel wide image has a stride
        // of 400.
        device->d2dContext->CreateBitmap(D2D1::SizeU(w, h), pixels.data(), UINT32(w) * 4, props,
                                         &annotHost->baseImage);
        return;
    }
    annotHost->baseImage.Reset();
}

bool WinImageEdit::annotationsNeedBase() const {
    if (!annotHost) return false;
    if (annotHost->currentTool() != ToolId::None) return true;
    return annotHost->shapeStore && !annotHost->shapeStore->entries.empty();
}

POINT WinImageEdit::windowToCollage(POINT p) const {
    if (mode != Mode::Collage || !collage) return p;
    const D2D1_POINT_2F d = collage->clientToDoc(p);
    const D2D1_RECT_F b = collage->contentBounds();
    // Rounds to the nearest pixel after subtracting the content's corner: 112.6 with a left edge
    // of 20 gives 92.6, so 93.
    return {LONG(std::lround(d.x - b.left)), LONG(std::lround(d.y - b.top))};
}

AnnotHost* WinImageEdit::annotationHost() {
    return annotHost;
}

bool WinImageEdit::lastImageBounds(D2D1_RECT_F& item, D2D1_POINT_2F& origin) {
    if (!collage) return false;
    // Goes backwards, so the image cell with the highest index wins. When no cell has an image the
    // result is false and both outputs keep their old values.
    for (int i = int(collage->board.cells.size()) - 1; i >= 0; --i) {
        if (collage->board.cells[i].imagePath.empty()) continue;
        item = outlineBounds(collage->board.cells[i]);
        const D2D1_RECT_F b = collage->contentBounds();
        origin = {b.left, b.top};
        return true;
    }
    return false;
}

void WinImageEdit::refreshAfterImport() {
    if (annotHost) annotHost->onShapesChanged();
    refreshUndoReset();
    refreshEmptyHint();
    repaint();
}
