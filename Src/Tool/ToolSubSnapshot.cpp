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

void ToolSub::showDemoSnapshotTools() {
    CaptureSurface* cap = captureHost();
    DemoCanvasState* demo = cap ? cap->demoCanvasState() : nullptr;
    if (demo) demo->snapshotPanelOpen = true;
    if (hwnd && cap) {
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

    gridHost = barNode ? barNode->add<Node>() : nullptr;
    if (gridHost) {
        gridHost->setHeight(ToolbarMetrics::buttonSize);
        gridHost->setFlexDirection(Flex::Row);
        gridHost->setAlignItems(Flex::AlignCenter);
        gridHost->setJustifyContent(Flex::JustifyStart);
        snapshotCreateBtn = addTipGlyphButton(gridHost, L"\uE69A", L"snapshot.create");
        if (snapshotCreateBtn) snapshotCreateBtn->clickEvent.add([this](Button*) {
            if (CaptureSurface* c = captureHost()) c->createSnapshot();
        });
        Node* spacer = gridHost->add<Node>();
        spacer->setFlexGrow(1);
        spacer->setHeight(ToolbarMetrics::buttonSize);
        snapshotDeleteBtn = addTipGlyphButton(gridHost, L"\uE65B", L"snapshot.delete");
        if (snapshotDeleteBtn) snapshotDeleteBtn->clickEvent.add([this](Button*) {
            CaptureSurface* c = captureHost();
            DemoCanvasState* demo = c ? c->demoCanvasState() : nullptr;
            if (demo && demo->snapshotIndex >= 0) c->deleteSnapshot();
        });
        snapshotSaveBtn = addTipGlyphButton(gridHost, L"\uE635", L"snapshot.saveAs");
        if (snapshotSaveBtn) snapshotSaveBtn->clickEvent.add([this](Button*) {
            CaptureSurface* c = captureHost();
            DemoCanvasState* demo = c ? c->demoCanvasState() : nullptr;
            if (demo && !demo->snapshots.empty()) c->saveSnapshotAs();
        });
    }
    gridScroller = barNode ? barNode->add<ScrollerBox>() : nullptr;
    if (gridScroller) {
        gridScroller->setMargin(0, 0, 0, 0);
        gridScroller->content->setFlexDirection(Flex::Column);
        gridScroller->hide();
    }
    if (!ghostCanvas && root) {
        ghostCanvas = root->add<Canvas>();
        ghostCanvas->setPositionType(Flex::Absolute);
        ghostCanvas->setSize(60, 45);
        ghostCanvas->hide();
    }
    layoutSnapshotGrid();
    requestLayout();
    render();
    cap->refreshSnapshotButton();
    cap->refocusCanvas();
    cap->layoutToolWindows();
    cap->repaint();
}
