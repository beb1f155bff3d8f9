// The whiteboard row of the demo canvas: leave the board, edit it, pictures or a presentation, the board opacity,
// and the colour swatches (six presets and a custom colour through the system colour dialog).
#include <windows.h>
#include <commdlg.h>
#include <shobjidl.h>

#include <algorithm>
#include <cwctype>

#include "Annot/ShapeBase.h"
#include "Nimb/Canvas.h"
#include "Nimb/Lang.h"
#include "Tool/CaptureSurface.h"
#include "Tool/DemoCanvasState.h"
#include "Tool/ToolCap.h"
#include "Tool/ToolNestedPanel.h"
#include "Tool/ToolSub.h"
#include "Tool/ToolbarMetrics.h"

using namespace Nimb;
using Microsoft::WRL::ComPtr;

// Builds the board row and carries its clicks to the capture surface and its DemoCanvasState. A
// preset or custom colour goes to enterWhiteboard, while chosen files pass through useBoardFiles,
// which sends them on as a slide show or as picture pages. The handlers ask captureHost anew at
// each click and give up when there is no surface. Board colours are held as 0xRRGGBBAA, with the
// alpha in the lowest byte, and are converted only at the edge to the system dialog.
const uint32_t kBoardPresets[6] = {0xFFFFFFFF, 0x000000FF, 0x274C43FF, 0xEC221FFF, 0x34C759FF, 0x1677FFFF};

namespace {

// Runs parallel to the swatches: entries 0 to 5 name kBoardPresets in the same order, entry 6 the
// custom colour.
const wchar_t* const kSwatchTips[7] = {L"color.white", L"color.black", L"color.darkGreen", L"color.red",
                                        L"color.green", L"color.blue",  L"color.custom"};

// The colour dialog's custom colours, kept for the whole run.
COLORREF g_customColors[16] = {};

}  // namespace

// Compares the text from the last dot on, in lower case: "Deck.PPTX" matches as ".pptx",
// "talk.ppt.bak" does not. The list mirrors the presentation filter in pickBoardBackground, so the
// two must be changed together.
bool isPresentationPath(const std::wstring& path) {
    size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos) return false;
    std::wstring ext = path.substr(dot);
    for (wchar_t& c : ext) c = wchar_t(std::towlower(c));
    for (const wchar_t* known : {L".ppt", L".pptx", L".pptm", L".pps", L".ppsx", L".dps", L".dpt"})
        if (ext == known) return true;
    return false;
}

// A call while the row is already up only refreshes it, so the buttons are not built twice.
void ToolSub::showBoardTools() {
    if (style.toolId == ToolId::Board && rowActive) {
        refreshBoardTools();
        return;
    }
    beginRow(ToolId::Board);
    sizeRow(11, false, -(ToolbarMetrics::smallSize / 2 + 136));

    struct Action {
        const wchar_t* glyph;
        const wchar_t* tipKey;
        // Points at the boardRow field that receives the button, or null if none could be made.
        Button** slot;
        void (ToolSub::*run)();
    } actions[] = {
        {L"\uE673", L"board.noColor", &boardRow.leaveBtn, &ToolSub::leaveBoard},
        {L"\uE674", L"board.adjust", &boardRow.adjustBtn, &ToolSub::toggleBoardEdit},
        {L"\uE675", L"board.pick", &boardRow.pickBtn, &ToolSub::pickBoardBackground},
        {L"\uE66B", L"board.opacity", &boardRow.opacityBtn, &ToolSub::toggleBoardOpacity},
    };
    for (const Action& a : actions) {
        Button* b = addTipGlyphButton(barNode, a.glyph, a.tipKey);
        *a.slot = b;
        setButtonActive(b, false);
        // The member pointer is copied because the table is a local that no longer exists when the
        // click comes.
        auto run = a.run;
        if (b) b->clickEvent.add([this, run](Button*) { (this->*run)(); });
    }

    // The old pointers belong to an earlier row and must not be mixed with the new ones; both
    // lists are indexed by swatch.
    boardRow.swatches.clear();
    boardRow.swatchButtons.clear();
    for (int i = 0; i < 7 && barNode; ++i) {
        Button* swatch = barNode->add<Button>();
        styleGlyphButton(swatch);
        swatch->setBackground(Color{});
        if (tip) tip->bind(swatch, tr(kSwatchTips[i]));
        Node* mark = swatch->add<Node>();
        // A mark of 22 around a chip of 18 leaves an edge of 2 on each side.
        mark->setSize(22, 22);
        mark->setCornerRadius(3);
        mark->setAlignItems(Flex::AlignCenter);
        mark->setJustifyContent(Flex::JustifyCenter);
        if (i == 6) {
            boardRow.hueCanvas = mark->add<Canvas>();
            boardRow.hueCanvas->setSize(18, 18);
            boardRow.hueCanvas->setCornerRadius(2);
        } else {
            Label* chip = mark->add<Label>();
            chip->setSize(18, 18);
            chip->setCornerRadius(2);
            chip->setBackground(Color::fromRgba(kBoardPresets[i]));
            // White gets a grey edge so that it stands out from a light background.
            if (i == 0) chip->setBorder(1, Color::opaque(0xA8A8A8));
        }
        swatch->clickEvent.add([this, i](Button*) { pickBoardSwatch(i); });
        boardRow.swatchButtons.push_back(swatch);
        boardRow.swatches.push_back(mark);
    }
    if (host && host->toolCap) host->toolCap->anchorItem = L"whiteboard";
    refreshBoardTools();
}

// With no board on, this just closes the row. Otherwise the show is stopped and the board state is
// put back to its defaults before the surface lays out and repaints.
void ToolSub::leaveBoard() {
    CaptureSurface* cap = captureHost();
    if (!cap) return;
    DemoCanvasState* demo = cap->demoCanvasState();
    if (!demo || demo->boardMode == 0) {
        closeRow();
        return;
    }
    cap->stopSlideShow();
    demo->boardMode = 0;
    demo->boardPanelOpen = false;
    demo->boardOpacity = 100;
    demo->boardFrameEdit = demo->boardFrameDrag = false;
    demo->boardPages.clear();
    demo->boardPageIndex = 0;
    demo->pageTabRects.clear();
    if (cap->toolCap) cap->toolCap->setWhiteboardActive(false);
    closeRow();
    cap->restoreLaserTool();
    cap->layoutToolWindows();
    // Passes the surface its own current value: the call is made for its effect after the board is
    // gone, not to change the setting.
    cap->setMouseThrough(cap->mouseThrough);
    cap->repaint();
}

// Frame editing applies to modes 1 and 2 only; in other modes, such as the slide show's 3, the
// click just refreshes the row.
void ToolSub::toggleBoardEdit() {
    CaptureSurface* cap = captureHost();
    DemoCanvasState* demo = cap ? cap->demoCanvasState() : nullptr;
    if (demo && (demo->boardMode == 1 || demo->boardMode == 2)) {
        demo->boardFrameEdit = !demo->boardFrameEdit;
        demo->boardFrameDrag = false;
        // On leaving the edit mode a selected shape of the board layer is let go; other selections
        // stay.
        if (!demo->boardFrameEdit && cap->selected && cap->selected->boardLayer) cap->clearSelection(false);
        cap->repaint();
    }
    refreshBoardTools();
}

// Works with no board or in mode 1. With pictures (2) or a slide show (3) the click returns early.
// A second click on the open panel closes it.
void ToolSub::toggleBoardOpacity() {
    CaptureSurface* cap = captureHost();
    DemoCanvasState* demo = cap ? cap->demoCanvasState() : nullptr;
    if (!cap || (demo && demo->boardMode != 0 && demo->boardMode != 1) || !nestedPanel) return;
    if (nestedPanel->shown && nestedPanel->mode == ToolNestedPanel::BoardOpacity) {
        closeNestedPopup();
    } else {
        // Both popups are closed first, so the opacity panel is not opened beside the colour panel
        // or over another nested mode.
        closePopups();
        closeNestedPopup();
        nestedPanel->openBoardOpacity(boardRow.opacityBtn);
    }
    refreshBoardTools();
}

// Indexes 0 to 5 take a preset; any other index opens the colour dialog.
void ToolSub::pickBoardSwatch(int index) {
    CaptureSurface* cap = captureHost();
    if (!cap) return;
    if (index >= 0 && index < 6) {
        cap->enterWhiteboard(kBoardPresets[index]);
    } else {
        DemoCanvasState* demo = cap->demoCanvasState();
        uint32_t c = demo ? demo->boardColor : 0xFFFFFFFF;
        CHOOSECOLORW choose{sizeof choose};
        choose.hwndOwner = cap->hwnd;
        // COLORREF keeps red in the lowest byte, so the channels are taken apart: 0x274C43FF gives
        // RGB(0x27, 0x4C, 0x43), which is 0x00434C27.
        choose.rgbResult = RGB((c >> 24) & 0xFF, (c >> 16) & 0xFF, (c >> 8) & 0xFF);
        choose.lpCustColors = g_customColors;
        choose.Flags = CC_RGBINIT | CC_FULLOPEN;
        // A cancelled dialog returns zero, and the board then keeps its colour.
        if (ChooseColorW(&choose)) {
            COLORREF r = choose.rgbResult;
            // Rebuilds the board's byte order with full alpha: red 0x12, green 0x34 and blue 0x56
            // give 0x123456FF.
            cap->enterWhiteboard(uint32_t(GetRValue(r)) << 24 | uint32_t(GetGValue(r)) << 16 |
                                 uint32_t(GetBValue(r)) << 8 | 0xFF);
        }
    }
    refreshBoardTools();
}

// Collects the chosen paths and leaves the choice between show and pictures to useBoardFiles. COM
// must already be initialised on this thread.
void ToolSub::pickBoardBackground() {
    CaptureSurface* cap = captureHost();
    if (!cap) return;
    ComPtr<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog)))) return;
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    // SetOptions replaces the whole set, so the dialog's defaults are read first and kept.
    dialog->SetOptions(options | FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST | FOS_ALLOWMULTISELECT);
    const COMDLG_FILTERSPEC types[] = {
        {L"\u56FE\u7247", L"*.png;*.jpg;*.jpeg;*.bmp;*.webp;*.gif"},
        {L"\u6F14\u793A\u6587\u7A3F", L"*.ppt;*.pptx;*.pptm;*.pps;*.ppsx;*.dps;*.dpt"},
    };
    dialog->SetFileTypes(2, types);
    dialog->SetTitle(L"\u9009\u62E9\u80CC\u666F");
    // Cancelling also comes back as a failure code, so it ends here quietly.
    if (FAILED(dialog->Show(cap->hwnd))) return;
    ComPtr<IShellItemArray> items;
    DWORD count = 0;
    if (FAILED(dialog->GetResults(&items)) || !items || FAILED(items->GetCount(&count)) || count == 0) return;
    std::vector<std::wstring> paths;
    for (DWORD i = 0; i < count; ++i) {
        ComPtr<IShellItem> item;
        PWSTR path = nullptr;
        // Items without a file system path are skipped, and the others still count.
        if (SUCCEEDED(items->GetItemAt(i, &item)) && SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) &&
            path)
            paths.emplace_back(path);
        // Also reached when no path was obtained; CoTaskMemFree accepts null.
        CoTaskMemFree(path);
    }
    if (!paths.empty()) useBoardFiles(paths);
}

// The first presentation wins and everything else is dropped: from a.png, b.pptx and c.png only
// b.pptx is used.
void ToolSub::useBoardFiles(const std::vector<std::wstring>& paths) {
    if (!captureHost()) return;
    auto presentation = std::find_if(paths.begin(), paths.end(), isPresentationPath);
    if (presentation != paths.end()) startBoardSlideShow(*presentation);
    else loadBoardPictures(paths);
}
