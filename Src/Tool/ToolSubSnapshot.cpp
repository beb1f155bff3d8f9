// The snapshot panel of the demo canvas: a column of the create, delete and save-as buttons over the scrolling grid
// of numbered thumbnails (laid out, painted and operated by the grid machinery of the style bar).
#include <windows.h>

#include "Nimb/Canvas.h"
#include "Nimb/CaptureExclusion.h"
#include "Nimb/Lang.h"
#include "Tool/CaptureSurface.h"
#include "Tool/DemoCanvasState.h"
#include "Tool/ToolCap.h"
#include "Tool/ToolSub.h"
#include "Tool/ToolbarMetrics.h"

using namespace Nimb;

// Turns the shared bar into the snapshot panel in one pass: it marks the panel open in the demo
// state, ties the window to the capture surface, starts a new row, fills it, and only then lays
// out and renders. The click handlers capture nothing but the bar and look up the capture surface
// again on each click, so they keep no pointer found here. The steps after the early return rely
// on a non-null capture surface.
void ToolSub::showDemoSnapshotTools() {
    CaptureSurface* cap = captureHost();
    DemoCanvasState* demo = cap ? cap->demoCanvasState() : nullptr;
    if (demo) demo->snapshotPanelOpen = true;
    if (hwnd && cap) {
        // On a top-level window this index sets the owner, and Windows keeps an owned window above
        // its owner.
        if (cap->hwnd) SetWindowLongPtrW(hwnd, GWLP_HWNDPARENT, LONG_PTR(cap->hwnd));
        if (supportsExcludeFromCapture()) {
            SetWindowDisplayAffinity(hwnd, WDA_EXCLUDEFROMCAPTURE);
            if (cap->toolCap && cap->toolCap->hwnd) SetWindowDisplayAffinity(cap->toolCap->hwnd, WDA_EXCLUDEFROMCAPTURE);
        }
    }
    if (!cap) return;
    beginRow(ToolId::DemoSnapshot);
    if (cap->toolCap) cap->toolCap->anchorItem = L"snapshot";
    if (barNode) {
        barNode->setFlexDirection(Flex::Column);
        barNode->setAlignItems(Flex::AlignCenter);
        barNode->setJustifyContent(Flex::JustifyStart);
    }
    sizeRow(3, false, 0);

    grid.host = barNode ? barNode->add<Node>() : nullptr;
    if (grid.host) {
        grid.host->setHeight(ToolbarMetrics::buttonSize);
        grid.host->setFlexDirection(Flex::Row);
        grid.host->setAlignItems(Flex::AlignCenter);
        grid.host->setJustifyContent(Flex::JustifyStart);
        grid.createBtn = addTipGlyphButton(grid.host, L"\uE69A", L"snapshot.create");
        if (grid.createBtn) grid.createBtn->clickEvent.add([this](Button*) {
            if (CaptureSurface* c = captureHost()) c->createSnapshot();
        });
        // The growing spacer takes the free width, which leaves create at the left end and pushes
        // delete and save to the right.
        Node* spacer = grid.host->add<Node>();
        spacer->setFlexGrow(1);
        spacer->setHeight(ToolbarMetrics::buttonSize);
        grid.deleteBtn = addTipGlyphButton(grid.host, L"\uE65B", L"snapshot.delete");
        if (grid.deleteBtn) grid.deleteBtn->clickEvent.add([this](Button*) {
            CaptureSurface* c = captureHost();
            DemoCanvasState* demo = c ? c->demoCanvasState() : nullptr;
            // Delete needs a selected snapshot (index 0 or more), while save below only needs the
            // list not to be empty.
            if (demo && demo->snapshotIndex >= 0) c->deleteSnapshot();
        });
        grid.saveBtn = addTipGlyphButton(grid.host, L"\uE635", L"snapshot.saveAs");
        if (grid.saveBtn) grid.saveBtn->clickEvent.add([this](Button*) {
            CaptureSurface* c = captureHost();
            DemoCanvasState* demo = c ? c->demoCanvasState() : nullptr;
            if (demo && !demo->snapshots.empty()) c->saveSnapshotAs();
        });
    }
    grid.scroller = barNode ? barNode->add<ScrollerBox>() : nullptr;
    if (grid.scroller) {
        grid.scroller->setMargin(0, 0, 0, 0);
        grid.scroller->content->setFlexDirection(Flex::Column);
        grid.scroller->hide();
    }
    // Made once and hung on the root, unlike the host and scroller, which are new on each call.
    // Its absolute position keeps it out of the row's flow.
    if (!grid.ghost && root) {
        grid.ghost = root->add<Canvas>();
        grid.ghost->setPositionType(Flex::Absolute);
        grid.ghost->setSize(60, 45);
        grid.ghost->hide();
    }
    layoutSnapshotGrid();
    requestLayout();
    render();
    cap->refreshSnapshotButton();
    cap->refocusCanvas();
    cap->layoutToolWindows();
    cap->repaint();
}
