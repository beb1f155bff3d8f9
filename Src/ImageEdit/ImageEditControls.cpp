// The editor's controls other than the property panels: the canvas column with its empty hint, the tool capsule,
// the canvas bar, the right column (mode switch, size fields, Cancel, Save) and what the tools do.
#include <shobjidl.h>
#include <wrl/client.h>

#include "Annot/ShapeStore.h"
#include "Core/AppContext.h"
#include "ImageEdit/EditorFields.h"
#include "ImageEdit/ImageEditAnnotHost.h"
#include "ImageEdit/ImageEditCollage.h"
#include "ImageEdit/ImageEditMerge.h"
#include "ImageEdit/WinImageEdit.h"
#include "Nimb/Button.h"
#include "Nimb/Label.h"
#include "Nimb/Lang.h"
#include "Nimb/Modal.h"
#include "Nimb/Node.h"
#include "Nimb/SettingPopup.h"
#include "Nimb/Text.h"
#include "Nimb/TextBox.h"
#include "Tool/ToolSub.h"
#include "Tool/ToolbarMetrics.h"

using Nimb::Color;

ToolbarPalette editorToolbarPalette();

namespace {

// Marks whatever is switched on: the active tool, the open layer panel and the reorder mode.
constexpr uint32_t kAccent = 0x34C759FF;

// One entry of the tool capsule. The id does more than label a button: setActiveTool compares it,
// passes it to the collage's setTool and to toolIdFromName, and buildToolbar appends it to a
// language key, so renaming one means changing all of these together.
struct ToolEntry {
    const wchar_t* id;
    const wchar_t* glyph;  // null: a separator
};

// The order here is the order on screen and also fixes the tool indices. Separators take no index:
// split is 0, layout 1, and rect, the fourth entry, is 2. The table gives 15 buttons (0 to 14) and
// 3 separators.
const ToolEntry kTools[] = {
    {L"split", L"\uE68B"},   {L"layout", L"\uE689"},    {nullptr, nullptr},      {L"rect", L"\uE632"},
    {L"arrow", L"\uE637"},   {L"dimension", L"\uE68A"}, {L"pen", L"\uE61A"},     {L"text", L"\uE622"},
    {L"number", L"\uE618"},  {L"mosaic", L"\uE628"},    {L"patina", L"\uE63C"},  {L"watermark", L"\uE60E"},
    {L"highlight", L"\uE603"}, {L"eraser", L"\uE606"},  {nullptr, nullptr},      {L"undo", L"\uE63F"},
    {nullptr, nullptr},      {L"reset", L"\uE60A"},
};

Color rgba(uint32_t v) {
    return Color::fromRgba(v);
}

// Gives the normal and the hover state the same colour, so hovering does not hide whether a tool
// is active or disabled. A null button is skipped, which lets the refresh methods run before a
// button has been built.
void setGlyphColour(Nimb::Button* button, uint32_t colour) {
    if (!button) return;
    button->setTextColor(rgba(colour));
    button->setHoverTextColor(rgba(colour));
}

// Tells whether the split tool may work on the current selection. The primary cell must exist and
// lie outside every layout group; further selected cells are accepted when they share its
// non-negative groupId. With a primary groupId of 3, extras that are all in 3 pass, while one
// extra in 4 fails. A primary with groupId -1 passes when selected alone.
bool canSplitSelection(ImageEditCollage* c) {
    if (!c || !c->isValidCell(c->selected) || c->layoutGroupOfCell(c->selected) >= 0) return false;
    const int group = c->board.cells[c->selected].groupId;
    // The list of extras may contain the primary cell itself, which is passed over. Each other
    // index is validated before it is used on board.cells, because a stale index would read
    // outside the vector.
    for (int i : c->extraSelected)
        if (i != c->selected && (!c->isValidCell(i) || group < 0 || c->board.cells[i].groupId != group)) return false;
    return true;
}

}  // namespace

// Must run before buildToolbar and buildCanvasBar, which both add their nodes to the canvasPanel
// created here. The panel centres the empty hint in its flow; the two bars are positioned
// absolutely and so do not push the hint off centre.
void WinImageEdit::buildLeftColumn() {
    const EditorPalette& p = imageEditPalette();
    canvasColumn = root->add<Nimb::Node>();
    canvasColumn->setFlexGrow(1);
    canvasColumn->setHeightPercent(100);
    canvasColumn->setMarginRight(18);
    canvasColumn->setFlexDirection(Nimb::Flex::Column);
    canvasPanel = canvasColumn->add<Nimb::Node>();
    canvasPanel->setBackground(rgba(p.canvasBackground));
    canvasPanel->setCornerRadius(20);
    canvasPanel->setFlexGrow(1);
    canvasPanel->setWidthPercent(100);
    canvasPanel->setFlexDirection(Nimb::Flex::Column);
    canvasPanel->setJustifyContent(Nimb::Flex::JustifyCenter);
    canvasPanel->setAlignItems(Nimb::Flex::AlignCenter);
    emptyHint = canvasPanel->add<Nimb::Node>();
    emptyHint->setFlexDirection(Nimb::Flex::Row);
    emptyHint->setAlignItems(Nimb::Flex::AlignCenter);
    emptyHint->setJustifyContent(Nimb::Flex::JustifyCenter);
    emptyHintLabel = emptyHint->add<Nimb::Label>();
    emptyHintLabel->setFontSize(13);
    emptyHintLabel->setTextColor(rgba(p.secondaryText));
    emptyHintLabel->setText(tr(L"imageEdit.emptyCollage"));
    addImagesButton = emptyHint->add<Nimb::Button>();
    addImagesButton->setSize(72, 28);
    addImagesButton->setMarginLeft(8);
    addImagesButton->label->setText(tr(L"imageEdit.addImages"));
    addImagesButton->label->setFontSize(13);
    addImagesButton->setBackground(rgba(p.buttonFill));
    addImagesButton->setCornerRadius(8);
    addImagesButton->setTextColor(rgba(p.text));
    addImagesButton->setHoverTextColor(rgba(p.text));
    addImagesButton->setHoverBackground(rgba(p.buttonHover));
    addImagesButton->clickEvent([this](Nimb::Button*) { addImagesFromDialog(); });
    addImagesButton->hide();
}

// Lets the user pick several image files and hands their paths to merge in one call. A missing
// merge, a failed dialog or an empty result ends it without a message.
void WinImageEdit::addImagesFromDialog() {
    if (!merge) return;
    Microsoft::WRL::ComPtr<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog)))) return;
    DWORD options = 0;
    dialog->GetOptions(&options);
    // The dialog's default options are kept and extended. FOS_FORCEFILESYSTEM restricts the choice
    // to items with a real file path, which the SIGDN_FILESYSPATH query below depends on.
    dialog->SetOptions(options | FOS_ALLOWMULTISELECT | FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST);
    const COMDLG_FILTERSPEC filters[] = {
        {L"\u56FE\u7247\u6587\u4EF6", L"*.png;*.jpg;*.jpeg;*.webp;*.bmp;*.gif;*.tif;*.tiff"},
        {L"\u6240\u6709\u6587\u4EF6", L"*.*"}};
    // The count must equal the number of entries in filters; change both together.
    dialog->SetFileTypes(2, filters);
    // Show also returns a failure code when the user cancels, so cancelling leaves here quietly
    // like an error.
    if (FAILED(dialog->Show(hwnd))) return;
    Microsoft::WRL::ComPtr<IShellItemArray> items;
    DWORD count = 0;
    if (FAILED(dialog->GetResults(&items)) || FAILED(items->GetCount(&count))) return;
    std::vector<std::wstring> paths;
    for (DWORD i = 0; i < count; ++i) {
        // Declared inside the loop so that each round starts with an empty pointer and a null
        // path. An item that yields no path is skipped and the others are still added.
        Microsoft::WRL::ComPtr<IShellItem> item;
        PWSTR path = nullptr;
        if (SUCCEEDED(items->GetItemAt(i, &item)) && SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) &&
            path) {
            paths.push_back(path);
            // GetDisplayName allocates the string and the caller owns it. It is freed after
            // push_back has copied it into a wstring.
            CoTaskMemFree(path);
        }
    }
    // merge is tested a second time because Show runs its own message loop, during which the
    // editor's state can change.
    if (!paths.empty() && merge) merge->addImages(paths);
}

// Builds the capsule from kTools and fills toolButtons and toolIds in step, so that one index
// addresses both. Needs canvasPanel, and binds tips only if hoverTip already exists.
void WinImageEdit::buildToolbar() {
    const EditorPalette& p = imageEditPalette();
    toolHolder = canvasPanel->add<Nimb::Node>();
    toolHolder->setPositionType(Nimb::Flex::Absolute);
    // Left and right at 0 stretch the holder over the whole panel, so its centring keeps the
    // capsule in the middle at any panel width.
    toolHolder->setPosition(Nimb::Flex::EdgeLeft, 0);
    toolHolder->setPosition(Nimb::Flex::EdgeRight, 0);
    toolHolder->setPosition(Nimb::Flex::EdgeBottom, 19);
    toolHolder->setHeight(42);
    toolHolder->setFlexDirection(Nimb::Flex::Row);
    toolHolder->setJustifyContent(Nimb::Flex::JustifyCenter);
    toolHolder->setAlignItems(Nimb::Flex::AlignCenter);
    toolCapsule = toolHolder->add<Nimb::Node>();
    toolCapsule->setBackground(rgba(p.windowBackground));
    toolCapsule->setCornerRadius(10);
    toolCapsule->setFlexDirection(Nimb::Flex::Row);
    toolCapsule->setJustifyContent(Nimb::Flex::JustifyStart);
    toolCapsule->setAlignItems(Nimb::Flex::AlignCenter);
    toolCapsule->setPadding(20, 0, 20, 0);
    int buttons = 0, separators = 0;
    for (const ToolEntry& entry : kTools) {
        // A separator leaves the loop early and adds nothing to toolButtons or toolIds, which
        // keeps the tool indices free of gaps.
        if (!entry.glyph) {
            auto* sep = toolCapsule->add<Nimb::Node>();
            sep->setSize(1, 18);
            sep->setMargin(8, 12, 8, 12);
            sep->setBackground(rgba(p.toolHover));
            ++separators;
            continue;
        }
        auto* button = toolCapsule->add<Nimb::Button>();
        button->setSize(34, 34);
        button->setMarginAll(4);
        button->setBackground(Color{});
        button->setHoverBackground(rgba(p.toolHover));
        button->setCornerRadius(8);
        button->label->setFontFamily(L"font_family");
        button->label->setFontSize(22);
        setGlyphColour(button, p.text);
        button->label->setText(entry.glyph);
        // Taken before push_back, so it is the position the button is about to get. The click
        // handler copies it; the vectors must therefore not be reordered later.
        const int index = int(toolButtons.size());
        toolButtons.push_back(button);
        toolIds.push_back(entry.id);
        const std::wstring id = entry.id;
        if (id == L"split") splitToolIndex = index;
        if (id == L"undo") undoButton = button;
        if (id == L"reset") resetButton = button;
        button->clickEvent([this, index](Nimb::Button*) { setActiveTool(index); });
        if (hoverTip && id != L"undo" && id != L"reset") {
            // Two tools take their tip from the general tool texts: dimension uses tool.line and
            // number uses tool.number. The rest build the key from the id, so rect reads
            // imageEdit.tool.rect.
            const ToolId tool = toolIdFromName(id);
            const std::wstring key = tool == ToolId::Dimension ? L"tool.line"
                                     : tool == ToolId::Number  ? L"tool.number"
                                                               : L"imageEdit.tool." + id;
            hoverTip->bind(button, tr(key));
        }
        ++buttons;
    }
    // The width is computed by hand from the sizes set above: 40 for the two side paddings, 42 per
    // button (34 plus a margin of 4 on each side) and 17 per separator (1 plus 8 on each side).
    // With 15 buttons and 3 separators that is 40 + 630 + 51 = 721. Changing a size or margin
    // above means changing these factors.
    toolCapsule->setSize(40.0f + 42.0f * buttons + 17.0f * separators, 42);
}

// Adds to canvasBar, so the bar must have been created first. The caller attaches the click
// handler.
Nimb::Button* WinImageEdit::addCanvasBarButton(const wchar_t* glyph) {
    const EditorPalette& p = imageEditPalette();
    auto* button = canvasBar->add<Nimb::Button>();
    button->setSize(28, 28);
    button->setBackground(Color{});
    button->setHoverBackground(rgba(p.floatingHover));
    button->setCornerRadius(6);
    button->label->setFontFamily(L"font_family");
    button->label->setFontSize(16);
    button->label->setText(glyph);
    setGlyphColour(button, p.floatingText);
    return button;
}

void WinImageEdit::buildCanvasBar() {
    const EditorPalette& p = imageEditPalette();
    canvasBar = canvasPanel->add<Nimb::Node>();
    canvasBar->setPositionType(Nimb::Flex::Absolute);
    canvasBar->setPosition(Nimb::Flex::EdgeLeft, 9);
    canvasBar->setPosition(Nimb::Flex::EdgeTop, 9);
    // Sized to fit its two buttons exactly: 4 + 28 + 2 + 28 + 4 = 66 wide and 4 + 28 + 4 = 36
    // high. A third button needs a wider bar.
    canvasBar->setSize(66, 36);
    canvasBar->setBackground(rgba(p.floatingPanel));
    canvasBar->setCornerRadius(10);
    canvasBar->setFlexDirection(Nimb::Flex::Row);
    canvasBar->setAlignItems(Nimb::Flex::AlignCenter);
    canvasBar->setPaddingAll(4);
    layerPanelButton = addCanvasBarButton(L"\uE697");
    layerPanelButton->setMarginRight(2);
    layerPanelButton->clickEvent([this](Nimb::Button*) { toggleLayerPanel(); });
    stripModeButton = addCanvasBarButton(L"\uE696");
    stripModeButton->clickEvent([this](Nimb::Button*) {
        if (!collage) return;
        collage->reorder.mode = !collage->reorder.mode;
        // Leaving the mode also cancels a reorder drag that may still be under way; otherwise its
        // state would outlive the mode.
        if (!collage->reorder.mode) collage->cancelReorder();
        repaint();
        refreshStripModeButton();
    });
}

// Flips the panel between open and closed. The new state is stored before the panel is laid out
// and rebuilt, and the glyph colour follows it.
void WinImageEdit::toggleLayerPanel() {
    const EditorPalette& p = imageEditPalette();
    // Without a collage the result is false whatever the old state was, so the panel then takes
    // the closing branch and stays hidden.
    const bool open = !layerPanelOpen && collage;
    layerPanelOpen = open;
    lastRevealedItem = -1;
    setGlyphColour(layerPanelButton, open ? kAccent : p.floatingText);
    if (open) {
        // The panel is laid out and filled before it is shown, then raised above its siblings in
        // the canvas panel, such as the tool capsule and the canvas bar.
        layoutLayerPanel();
        rebuildLayerPanel();
        layerPanel->show();
        canvasPanel->raiseChild(layerPanel);
    } else {
        layerPanel->hide();
        // Drops the pointer state of the layer list, so that a press or drag begun in the panel is
        // not carried over to its next opening.
        resetLayerPointer();
    }
    repaint();
}

// Reads the mode from the collage instead of keeping a copy, so call it after any change to
// reorder.mode. Without a collage the button shows the normal colour.
void WinImageEdit::refreshStripModeButton() {
    setGlyphColour(stripModeButton,
                   collage && collage->reorder.mode ? kAccent : imageEditPalette().floatingText);
}

// Creates the column first, since the build methods called below add their nodes to rightColumn.
void WinImageEdit::buildRightColumn() {
    rightColumn = root->add<Nimb::Node>();
    rightColumn->setWidth(206);
    rightColumn->setMarginTop(5);
    // The column keeps its 206 units when the window gets narrow; the canvas column, which has the
    // flex grow, takes up the change in width.
    rightColumn->setFlexShrink(0);
    rightColumn->setFlexDirection(Nimb::Flex::Column);

    buildModeSwitch();
    buildSizeFields();
    buildCollageProps();
    buildDocProps();
    buildCancelAndSave();
}

// The collage / document segmented switch at the column's top.
void WinImageEdit::buildModeSwitch() {
    const EditorPalette& p = imageEditPalette();
    auto* modes = rightColumn->add<Nimb::Node>();
    modes->setPositionType(Nimb::Flex::Absolute);
    modes->setSize(206, 32);
    modes->setBackground(rgba(p.segmentFill));
    modes->setCornerRadius(10);
    modes->setFlexDirection(Nimb::Flex::Row);
    auto addModeButton = [&](const std::wstring& text, Mode m) {
        auto* button = modes->add<Nimb::Button>();
        button->setFlexGrow(1);
        button->setHeight(32);
        button->label->setFontSize(13);
        button->label->setText(text);
        button->setCornerRadius(10);
        button->setBackground(Color{});
        button->setHoverBackground(Color{});
        button->setHoverTextColor(rgba(p.secondaryText));
        // m is copied into the handler, which outlives this method; the reference captures of
        // addModeButton itself are valid only while buildModeSwitch runs.
        button->clickEvent([this, m](Nimb::Button*) { setMode(m); });
        return button;
    };
    modeCollageButton = addModeButton(tr(L"imageEdit.modeCollage"), Mode::Collage);
    modeDocButton = addModeButton(tr(L"imageEdit.modeDoc"), Mode::Document);
}

// The output size: height and width fields with the swap button between them.
void WinImageEdit::buildSizeFields() {
    const EditorPalette& p = imageEditPalette();
    auto* caption = rightColumn->add<Nimb::Label>();
    caption->setPositionType(Nimb::Flex::Absolute);
    caption->setPosition(Nimb::Flex::EdgeLeft, 1);
    caption->setPosition(Nimb::Flex::EdgeTop, 46);
    caption->setSize(202, 16);
    caption->setFontSize(12);
    caption->setTextColor(rgba(p.labelText));
    caption->setText(tr(L"imageEdit.size"));

    // The three parts of the row meet edge to edge: height from 1 to 87 (86 wide), the swap button
    // from 87 to 117, width from 117 to 203. Moving one means moving the others.
    heightBox = addSizeField(1, tr(L"imageEdit.height"), &heightUnit, &heightSideButton);
    widthBox = addSizeField(117, tr(L"imageEdit.width"), &widthUnit, &widthSideButton);
    auto* swap = rightColumn->add<Nimb::Button>();
    swap->setPositionType(Nimb::Flex::Absolute);
    swap->setPosition(Nimb::Flex::EdgeLeft, 87);
    swap->setPosition(Nimb::Flex::EdgeTop, 75);
    swap->setSize(30, 28);
    swap->setBackground(Color{});
    swap->setHoverBackground(rgba(p.buttonHover));
    swap->setCornerRadius(6);
    swap->label->setFontFamily(L"font_family");
    swap->label->setFontSize(16);
    swap->label->setText(L"\uE664");
    swap->setTextColor(rgba(p.secondaryText));
    swap->setHoverTextColor(rgba(p.text));
    swap->clickEvent([this](Nimb::Button*) {
        if (!heightBox || !widthBox) return;
        // While the guard is set, the change handler from addSizeField does nothing. Swapping 600
        // and 800 passes through a moment when both boxes hold 800, and that state must not be
        // applied as a size.
        sizeEditGuard = true;
        const std::wstring h = heightBox->text();
        heightBox->setText(widthBox->text());
        widthBox->setText(h);
        sizeEditGuard = false;
        // Applies the finished swap once. The null source says that neither box is the one the
        // user edited.
        applySizeFields(nullptr);
    });
}

// A size field at x: its caption letter, the number box with its unit, and the hidden unit switch at its side.
Nimb::TextBox* WinImageEdit::addSizeField(float x, const std::wstring& captionText, Nimb::Label** unitOut,
                                          Nimb::Button** sideOut) {
    const EditorPalette& p = imageEditPalette();
    auto* field = rightColumn->add<Nimb::Node>();
    field->setPositionType(Nimb::Flex::Absolute);
    field->setPosition(Nimb::Flex::EdgeLeft, x);
    field->setPosition(Nimb::Flex::EdgeTop, 75);
    field->setSize(86, 28);
    field->setBackground(rgba(p.inputFill));
    field->setCornerRadius(5);
    auto* label = field->add<Nimb::Label>();
    label->setPositionType(Nimb::Flex::Absolute);
    label->setPosition(Nimb::Flex::EdgeLeft, 6);
    label->setPosition(Nimb::Flex::EdgeTop, 6);
    label->setSize(14, 16);
    label->setFontSize(12);
    label->setTextColor(rgba(p.text));
    label->setText(captionText);
    // The box starts at 22, after the caption letter that ends at 20, and is 42 wide, which leaves
    // 22 of the field's 86 units to its right.
    auto* box = addPixelBox(field, 22, 86 - 44, L"-", unitOut);
    // Passes on the edited box as the source. Code that fills the boxes itself sets sizeEditGuard
    // first, as the swap button does.
    box->textChangedEvent([this](Nimb::TextBox* source, const std::wstring&) {
        if (!sizeEditGuard) applySizeFields(source);
    });
    auto* side = field->add<Nimb::Button>();
    side->setPositionType(Nimb::Flex::Absolute);
    side->setPosition(Nimb::Flex::EdgeRight, 0);
    side->setPosition(Nimb::Flex::EdgeTop, 0);
    side->setSize(30, 28);
    side->setBackground(Color{});
    side->setHoverBackground(Color{});
    side->setCornerRadius(5);
    side->clickEvent([this](Nimb::Button*) { toggleSizeUnit(); });
    side->hide();
    *sideOut = side;
    return box;
}

void WinImageEdit::buildCancelAndSave() {
    const EditorPalette& p = imageEditPalette();
    auto* cancel = rightColumn->add<Nimb::Button>();
    cancel->setPositionType(Nimb::Flex::Absolute);
    // Save takes 2 to 72 units from the right edge and Cancel starts at 88, which leaves a gap of
    // 16 between them.
    cancel->setPosition(Nimb::Flex::EdgeRight, 88);
    cancel->setPosition(Nimb::Flex::EdgeBottom, 0);
    cancel->setSize(70, 32);
    cancel->setBackground(rgba(p.buttonFill));
    cancel->setHoverBackground(rgba(p.buttonHover));
    cancel->setCornerRadius(10);
    cancel->label->setFontSize(13);
    cancel->label->setText(tr(L"imageEdit.cancel"));
    cancel->setTextColor(rgba(p.secondaryText));
    cancel->setHoverTextColor(rgba(p.labelText));
    // Destroys the window directly, without asking first and without going through saveOutput.
    cancel->clickEvent([this](Nimb::Button*) { DestroyWindow(hwnd); });
    auto* save = rightColumn->add<Nimb::Button>();
    save->setPositionType(Nimb::Flex::Absolute);
    save->setPosition(Nimb::Flex::EdgeRight, 2);
    save->setPosition(Nimb::Flex::EdgeBottom, 0);
    save->setSize(70, 32);
    save->setBackground(rgba(p.text));
    save->setHoverBackground(rgba(p.primaryHover));
    save->setCornerRadius(10);
    save->label->setFontSize(13);
    save->label->setText(tr(L"imageEdit.save"));
    setGlyphColour(save, p.primaryText);
    save->clickEvent([this](Nimb::Button*) { saveOutput(); });
}

// Recolours all tool buttons from activeTool and splitEnabled, so it has to be called after either
// of them changes.
void WinImageEdit::refreshToolColors() {
    const EditorPalette& p = imageEditPalette();
    for (int i = 0; i < int(toolButtons.size()); ++i) {
        // The disabled colour is tested first and so wins over the accent for the split tool.
        if (i == splitToolIndex && !splitEnabled) setGlyphColour(toolButtons[i], p.disabledText);
        else setGlyphColour(toolButtons[i], i == activeTool ? kAccent : p.text);
    }
    // Has to come last: the loop has just given undo and reset the ordinary text colour, and this
    // call replaces it with their own state. Outside collage mode it returns at once and the
    // ordinary colour stays.
    refreshUndoReset();
}

// Colours undo and reset by whether they have something to act on, counting both the collage and
// the annotation shapes. This changes colours alone; the buttons still take clicks, and
// setActiveTool decides what happens.
void WinImageEdit::refreshUndoReset() {
    if (mode != Mode::Collage || !collage) return;
    const EditorPalette& p = imageEditPalette();
    const bool live = annotHost && annotHost->shapeStore && annotHost->shapeStore->hasLiveShapes();
    setGlyphColour(undoButton, !collage->history.undoStack.empty() || live ? p.text : p.disabledText);
    setGlyphColour(resetButton,
                   collage->hasContent() || (annotHost && annotHost->hasShapes()) ? p.text : p.disabledText);
}

// Call it after the selection or the mode changes. Split counts as available in document mode and
// while there is no collage; otherwise the selection decides.
void WinImageEdit::refreshSplitAvailability() {
    const bool available = mode == Mode::Document || !collage || canSplitSelection(collage);
    // Leaves early when nothing changed, which spares a recolouring and a repaint on each
    // selection change.
    if (available == splitEnabled) return;
    splitEnabled = available;
    // If split is the active tool when it becomes unavailable, it is switched off here. Otherwise
    // it would remain active on a selection it cannot cut.
    if (!available && activeTool == splitToolIndex) {
        activeTool = -1;
        if (annotHost && annotHost->currentTool() != ToolId::None) annotHost->clearTool();
        if (collage) collage->setTool(L"");
    }
    refreshToolColors();
    repaint();
}

// Handles a click on any tool button. Undo and reset are one-off actions and leave activeTool
// alone. Split and layout belong to the collage. The remaining tools go to the annotation host,
// which needs its base, scale and colours set before its tool row is opened.
void WinImageEdit::setActiveTool(int index) {
    if (index < 0 || index >= int(toolIds.size())) return;
    const std::wstring id = toolIds[index];
    if (id == L"split" && !splitEnabled) return;
    if (id == L"undo") {
        if (mode == Mode::Document) return;
        ImageEditAnnotHost* h = annotHost;
        const bool live = h && h->shapeStore && h->shapeStore->hasLiveShapes();
        // Two histories share one button. The shapes' history is used if live shapes exist and the
        // user is working on annotations (a tool or a selection) or the collage has nothing to
        // undo. With live shapes, no tool, nothing selected and two collage steps, undo goes to
        // the collage; once that stack is empty, the next click goes to the shapes.
        if (live && (h->currentTool() != ToolId::None || h->selected || !h->multiSelection.empty() || !collage ||
                     collage->history.undoStack.empty())) {
            h->shapeStore->undo();
            h->onShapesChanged();
            h->repaint();
        } else if (collage) {
            collage->undo();
        }
        refreshUndoReset();
        repaint();
        return;
    }
    if (id == L"reset") {
        if (mode == Mode::Document) return;
        // Clears shapes and cells together and is shared by both paths below. It holds a pointer
        // to the editor, so a delayed call has to check first that the editor still exists.
        auto clearAll = [this] {
            if (annotHost) annotHost->clearAnnotations();
            if (collage) collage->clear();
            refreshUndoReset();
            repaint();
        };
        // The question is asked only when there is something to lose; an empty editor is cleared
        // straight away.
        if ((collage && collage->hasContent()) || (annotHost && annotHost->hasShapes())) {
            WinImageEdit* self = this;
            SettingUi::confirm(this, tr(L"imageEdit.resetConfirm"), [self, clearAll](bool ok) {
                if (!ok) return;
                auto run = [self, clearAll] {
                    // The answer or the queued call can arrive after this editor was closed.
                    // Comparing the saved pointer with liveEditor touches no member, so the check
                    // itself works even if the object is gone.
                    if (liveEditor == self) clearAll();
                };
                // With a dispatcher queue the clearing runs as a separate task and not inside the
                // dialog's callback. Without one it runs right here.
                if (AppContext::instance && AppContext::instance->dispatcherQueue)
                    AppContext::instance->dispatcherQueue->TryEnqueue(run);
                else run();
            });
        } else {
            clearAll();
        }
        return;
    }
    // A second click on the active tool switches it off, in the annotation host as well as in the
    // collage.
    if (index == activeTool) {
        activeTool = -1;
        if (annotHost) annotHost->clearTool();
        if (mode == Mode::Collage && collage) collage->setTool(L"");
        refreshToolColors();
        repaint();
        return;
    }
    // Set before refreshToolColors, which reads it to choose the accented button.
    activeTool = index;
    refreshToolColors();
    // The collage is told about annotation tools as well as its own, so its previous tool does not
    // stay set when the user changes to one.
    if (mode == Mode::Collage && collage) collage->setTool(id);
    // These two work on the cells, so the annotation host gives up its tool and the setup of its
    // tool windows below is skipped.
    if (id == L"split" || id == L"layout") {
        if (annotHost) annotHost->clearTool();
        repaint();
        return;
    }
    if (!annotHost) return;
    ImageEditAnnotHost* h = annotHost;
    syncAnnotBase();
    // A scale of zero or less is replaced by 1, so the host is not given a scale that would
    // collapse or flip its shapes.
    h->scale = scale > 0 ? scale : 1.0f;
    // The override is held just across refreshToolbarColors and ensureAnnotation. The palette is
    // stored before the refresh that applies it, and the flag is taken back as soon as
    // ensureAnnotation returns.
    toolbarColorOverride = true;
    toolbarOverridePalette = editorToolbarPalette();
    refreshToolbarColors();
    h->ensureAnnotation();
    toolbarColorOverride = false;
    applyEditorToolbarColors();
    if (ToolSub* sub = h->toolSub.get()) {
        sub->usePopupForm();
        // On a top-level window GWLP_HWNDPARENT sets the owner. Owned by the editor, the popup
        // stays above it and is hidden when the editor is minimised.
        if (sub->hwnd) SetWindowLongPtrW(sub->hwnd, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(hwnd));
        // The popup is topmost only while the editor has that setting on and is itself the
        // foreground window, so it does not cover other programs.
        sub->setTopMost(keepTopmost && GetForegroundWindow() == hwnd);
        sub->restoreStyleSnapshot();
        sub->loadDefaultStyle();
    }
    const ToolId tool = toolIdFromName(id);
    h->forcedTool = tool;
    applyEditorToolbarColors();
    if (ToolSub* sub = h->toolSub.get()) {
        if (tool == ToolId::Rect) sub->showRectTools();
        else if (tool == ToolId::Arrow) {
            // The style is kept between uses and lineMode may still be set, so it is cleared
            // before the arrow row is shown.
            sub->shapeStyle().lineMode = false;
            sub->showArrowTools();
        } else if (tool == ToolId::Dimension) sub->showLineTools(LineForm::Dimension);
        else if (tool == ToolId::Pen) sub->showPenTools();
        else if (tool == ToolId::Text) sub->showTextTools();
        else if (tool == ToolId::Number) sub->buildNumberInput();
        else if (tool == ToolId::Mosaic) sub->showMosaicTools();
        else if (tool == ToolId::Patina) sub->showPatinaTools();
        else if (tool == ToolId::Watermark) sub->showWatermarkTools();
        else if (tool == ToolId::Highlight) sub->showHighlightTools();
        else if (tool == ToolId::Eraser) {
            // The eraser has no options of its own: the selected shape is let go and any row still
            // open from the previous tool is closed.
            h->selected = nullptr;
            sub->closeRow();
        }
    }
    if (h->shapeStore) h->shapeStore->applyAreaTool(tool);
    h->loadSelectionStyle();
    // Comes after the tool's row has been opened or closed above, so the windows are placed
    // according to what is now showing.
    h->layoutToolWindows();
    h->repaint();
    repaint();
}
