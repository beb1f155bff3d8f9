// The editor's two modes: the collage and the document page list. A switch rebuilds the canvas (after a question
// when content would be lost) and refreshes the whole window; the collage's callbacks keep the panels in step.
#include <algorithm>

#include "Core/AppContext.h"
#include "ImageEdit/ImageEditAnnotHost.h"
#include "ImageEdit/ImageEditCollage.h"
#include "ImageEdit/ImageEditMerge.h"
#include "ImageEdit/WinImageEdit.h"
#include "Nimb/Button.h"
#include "Nimb/Label.h"
#include "Nimb/Lang.h"
#include "Nimb/Modal.h"
#include "Nimb/Node.h"
#include "Nimb/Text.h"

using Nimb::Color;

namespace {

// After a rebuild, mode decides which canvas exists: either collage or merge is set and the other
// is null, so the shared refreshes test the pointer before using it. A user's switch runs from
// setMode through switchModeDeferred, which stores the mode, to rebuildForMode, which reads it;
// openImage stores the mode and rebuilds at once. The new canvas reports back through the
// callbacks wired during the rebuild. The last layout code, lock state and revealed cell are
// remembered between callbacks, which spares repeated property refreshes and reveals.
void styleModeButton(Nimb::Button* button, bool selected) {
    if (!button) return;
    const EditorPalette& p = imageEditPalette();
    if (selected) {
        button->setBackground(Color::fromRgba(p.text));
        button->setHoverBackground(Color::fromRgba(p.text));
        button->setTextColor(Color::fromRgba(p.primaryText));
        button->setHoverTextColor(Color::fromRgba(p.primaryText));
    } else {
        button->setBackground(Color{});
        button->setHoverBackground(Color{});
        button->setTextColor(Color::fromRgba(p.secondaryText));
        button->setHoverTextColor(Color::fromRgba(p.secondaryText));
    }
}

// A null node, or one without a visual yet, counts as a miss, so callers can pass panels that may
// not be built.
bool pointOn(Nimb::Node* node, POINT p) {
    return node && node->visual && node->hitTest(p);
}

}  // namespace

bool WinImageEdit::hasContent() const {
    if (mode == Mode::Document) return merge && !merge->pages.empty();
    return collage && collage->hasContent();
}

void WinImageEdit::setMode(Mode m) {
    if (m == mode) return;
    if (!hasContent()) {
        switchModeDeferred(m);
        return;
    }
    // The answer can arrive after this window is gone, so the callback compares the bare pointer
    // with liveEditor before it touches any member.
    WinImageEdit* self = this;
    SettingUi::confirm(this, tr(L"imageEdit.switchMode"), [self, m](bool ok) {
        if (ok && liveEditor == self) self->switchModeDeferred(m);
    });
}

// With a dispatcher queue the switch runs as a later queue item, not inside the handler that asked
// for it; without one it runs at once. Both conditions are tested inside run because things may
// change while it waits: of two queued switches to the same mode, the second finds m equal to mode
// and does nothing.
void WinImageEdit::switchModeDeferred(Mode m) {
    WinImageEdit* self = this;
    auto run = [self, m] {
        if (liveEditor != self || m == self->mode) return;
        self->mode = m;
        self->rebuildForMode();
    };
    if (AppContext::instance && AppContext::instance->dispatcherQueue)
        AppContext::instance->dispatcherQueue->TryEnqueue(run);
    else run();
}

// Needs mode to be set already. Both old canvases are removed and their pointers nulled before the
// new one is made, so no later refresh can reach a removed node.
void WinImageEdit::rebuildForMode() {
    if (!canvasPanel) return;
    if (annotHost) {
        annotHost->clearTool();
        annotHost->clearAnnotations();
    }
    if (collage) canvasPanel->removeChild(collage);
    if (merge) canvasPanel->removeChild(merge);
    collage = nullptr;
    merge = nullptr;
    if (mode == Mode::Document) {
        merge = canvasPanel->add<ImageEditMerge>();
        merge->setPositionType(Nimb::Flex::Absolute);
        merge->setPosition(Nimb::Flex::EdgeLeft, 0);
        merge->setPosition(Nimb::Flex::EdgeTop, 0);
        merge->onChanged = [this] { onStructureChanged(); };
    } else {
        collage = canvasPanel->add<ImageEditCollage>();
        collage->setPositionType(Nimb::Flex::Absolute);
        collage->setPosition(Nimb::Flex::EdgeLeft, 0);
        collage->setPosition(Nimb::Flex::EdgeTop, 0);
        collage->onChanged = [this] { onCollageChanged(); };
        collage->onStructureChanged = [this] { onStructureChanged(); };
        collage->onViewChanged = [this] { repaint(); };
        collage->onSizeDragged = [this](int w, int h, bool shown) {
            // The flag says whether the dragged size applies; when the drag ends, the last width
            // and height simply stay stored.
            hoverSizeShown = shown;
            if (shown) {
                hoverSizeWidth = w;
                hoverSizeHeight = h;
            }
            refreshSizeFields();
        };
        collage->onEmptyClick = [this] {
            if (activeTool >= 0) setActiveTool(activeTool);
        };
        collage->annotHost = annotHost;
        // The new board starts with the layout card chosen earlier, so the card highlight and the
        // board agree after a switch.
        collage->board.layoutKind = selectedLayout;
        // True for a point on one of the nodes that float over the canvas; the layer panel counts
        // only while it is open.
        collage->annotationMouseHook = [this](POINT p) {
            return pointOn(toolCapsule, p) || (canvasBar && canvasBar->visual && pointOn(canvasBar, p)) ||
                   (layerPanelOpen && pointOn(layerPanel, p));
        };
    }
    // The new canvas was added as the last child, so the overlays are raised above it again. The
    // order matters: each raise goes above the one before, which leaves an open layer panel on
    // top.
    canvasPanel->raiseChild(emptyHint);
    canvasPanel->raiseChild(toolHolder);
    canvasPanel->raiseChild(canvasBar);
    if (layerPanelOpen) canvasPanel->raiseChild(layerPanel);
    activeTool = -1;
    // In the collage, splitting needs a valid selected cell outside any layout group: a group
    // index of -1 allows it, 0 or more does not.
    splitEnabled = mode == Mode::Document || !collage || (collage->isValidCell(collage->selected) &&
                                                          collage->layoutGroupOfCell(collage->selected) < 0);
    refreshToolColors();
    rebuildLayerPanel();
    refreshStripModeButton();
    refreshCollageProps();
    refreshDocProps();
    refreshUndoReset();
    syncAnnotBase();
    applyModeVisibility();
    refreshEmptyHint();
    repaint();
}

void WinImageEdit::applyModeVisibility() {
    const bool isCollage = mode == Mode::Collage;
    auto showIf = [](Nimb::Node* node, bool on) {
        if (!node) return;
        if (on) node->show();
        else node->hide();
    };
    showIf(canvasBar, isCollage);
    // layerPanelOpen is only read here, so a panel left open in the collage comes back after a
    // visit to document mode.
    showIf(layerPanel, isCollage && layerPanelOpen);
    showIf(toolHolder, isCollage);
    showIf(collageProps, isCollage);
    showIf(docProps, !isCollage);
    if (!isCollage) refreshDocProps();
    else if (formatPopup) destroyPopupDeferred(formatPopup);
    styleModeButton(modeCollageButton, isCollage);
    styleModeButton(modeDocButton, !isCollage);
    if (modeCollageButton) modeCollageButton->label->setText(tr(L"imageEdit.modeCollage"));
    if (modeDocButton) modeDocButton->label->setText(tr(L"imageEdit.modeDoc"));
    refreshSizeFields();
    refreshEmptyHint();
    refreshSwatchMarks();
}

void WinImageEdit::onCollageChanged() {
    refreshEmptyHint();
    refreshSizeFields();
    if (collage && layerPanelOpen) {
        // The cell being adjusted wins over the selection, whose first cell is the fallback; -1
        // means there is nothing to reveal.
        const int crop = collage->adjustingCellIndex();
        const std::vector<int> sel = collage->selectedCells();
        const int focus = crop >= 0 ? crop : !sel.empty() ? sel.front() : -1;
        // The group holding the adjusted cell is expanded before the panel is rebuilt, so that its
        // row is there when revealLayerItem looks for it. Entries with a negative groupId are not
        // groups.
        if (crop >= 0) {
            for (const auto& layer : collage->layerEntries()) {
                if (layer.groupId < 0) continue;
                if (std::find(layer.members.begin(), layer.members.end(), focus) == layer.members.end()) continue;
                expandedGroups.insert(layer.groupId);
                break;
            }
        }
        rebuildLayerPanel();
        // Revealing only on a change of focus keeps repeated callbacks for the same cell from
        // moving the list again.
        if (focus >= 0 && focus != lastRevealedItem) {
            lastRevealedItem = focus;
            revealLayerItem(focus);
        }
    }
    refreshUndoReset();
    refreshSplitAvailability();
    // Packs the selected group's layout into one number for a cheap comparison: kind 1 with counts
    // 2 and 3 gives 123, and -1 stands for no selected group.
    int kind = 0, first = 0, second = 0;
    const int code = collage && collage->selectedLayoutGroupInfo(kind, first, second)
                         ? kind * 100 + first * 10 + second
                         : -1;
    if (code != lastLayoutCode) {
        // Leaving a group puts the board back to kind 0 with counts 1 and 1. Moving straight to
        // another group skips this, because refreshCollageProps copies that group's values into
        // the board.
        if (lastLayoutCode >= 0 && code < 0 && collage) {
            collage->board.layoutKind = 0;
            collage->board.firstCount = collage->board.secondCount = 1;
        }
        lastLayoutCode = code;
        refreshCollageProps();
    }
    // refreshCollageProps stores countsLocked itself, so when the block above has just refreshed,
    // this test finds no difference and the panel is not refreshed twice.
    const bool locked = collage && collage->selectionInSplitGroup();
    if (locked != countsLocked) {
        countsLocked = locked;
        refreshCollageProps();
    }
    repaint();
}

// Either canvas calls this, so one of the two property refreshes concerns a canvas that does not
// exist; refreshCollageProps returns early without a collage.
void WinImageEdit::onStructureChanged() {
    refreshEmptyHint();
    refreshSizeFields();
    rebuildLayerPanel();
    refreshCollageProps();
    refreshDocProps();
    refreshUndoReset();
    refreshSplitAvailability();
    // Rendering the whole board for the annotation layer takes long on a large board: it is done only when the
    // layer reads it (choosing a tool renders it too), so an added image shows at once.
    if (annotationsNeedBase()) syncAnnotBase();
    else if (annotHost) annotHost->baseImage.Reset();
    repaint();
}

void WinImageEdit::refreshEmptyHint() {
    if (!emptyHintLabel) return;
    const std::wstring text = tr(mode == Mode::Document ? L"imageEdit.emptyDoc" : L"imageEdit.emptyCollage");
    if (emptyHintLabel->textNode->text() != text) emptyHintLabel->setText(text);
    if (hasContent()) emptyHintLabel->hide();
    else emptyHintLabel->show();
    if (addImagesButton) {
        if (mode == Mode::Document && !hasContent()) addImagesButton->show();
        else addImagesButton->hide();
    }
}

// Replaces whatever is open, without the question setMode asks. The mode change is made directly,
// not queued, because the following lines need the collage to exist.
void WinImageEdit::openImage(const std::wstring& path) {
    if (path.empty()) return;
    if (keepTopmost) {
        keepTopmost = false;
        applyTopmost(false);
    }
    if (mode != Mode::Collage) {
        mode = Mode::Collage;
        rebuildForMode();
    }
    if (!collage) return;
    // Needed even though a rebuild clears annotations too: when the collage was already the mode,
    // no rebuild has run.
    if (annotHost) annotHost->clearAnnotations();
    collage->clear();
    RECT r{};
    GetClientRect(hwnd, &r);
    // The file is dropped at the middle of the client area, so a 1200 by 800 window gives the
    // point (600, 400).
    addFiles({path}, POINT{(r.right - r.left) / 2, (r.bottom - r.top) / 2});
}
