#pragma once
// The image editor window: a canvas column (the collage canvas or the document page list, by mode) with a floating
// tool capsule, canvas bar and layer panel, and a right column with the mode switch, size fields, property panels
// and the Cancel and Save buttons. One per process; it owns the annotation host the annotation tools draw through.
#include <d2d1.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ImageEdit/DocPageList.h"
#include "ImageEdit/EditorPalette.h"
#include "ImageEdit/LayerRows.h"
#include "Nimb/WinBase.h"

class AnnotHost;
class ImageEditAnnotHost;
class ImageEditCollage;
class ImageEditMerge;
namespace Nimb {
class Button;
class ImageBox;
class Label;
class Node;
class Slider;
class TextBox;
}  // namespace Nimb
namespace SettingUi {
class HoverTip;
class Popup;
}  // namespace SettingUi

class WinImageEdit : public Nimb::WinBase {
public:
    enum class Mode { Collage = 0, Document = 1 };
    struct NumProp {
        Nimb::TextBox* box = nullptr;
        Nimb::Slider* slider = nullptr;
        float value = 0;
    };
    struct BgSwatchRefs {
        std::vector<Nimb::Node*> presets;
        Nimb::Node* noColour = nullptr;
        Nimb::Node* custom = nullptr;
        Nimb::Label* noColourGlyph = nullptr;
    };
    struct PropRow {
        Nimb::TextBox* box = nullptr;
        Nimb::Slider* slider = nullptr;
    };

    WinImageEdit();
    ~WinImageEdit() override;

    // The editor made by show (null while none exists), and the live one that deferred work checks against.
    static WinImageEdit* instance;
    static WinImageEdit* liveEditor;
    // Creates the editor when needed and brings it to the front.
    static void show();

    void onCreated() override;

    // Modes.
    void setMode(Mode m);
    bool hasContent() const;
    void refreshEmptyHint();
    // Drops the content of the current mode and opens the image in a fresh collage.
    void openImage(const std::wstring& path);

    // Tools and panels.
    void setActiveTool(int index);
    void refreshToolColors();
    void refreshSplitAvailability();
    void refreshStripModeButton();
    void refreshUndoReset();
    void refreshCollageProps();
    void refreshSwatchMarks();
    void syncAnnotBase();
    // Whether the annotation layer reads its base image: a tool is chosen or shapes were drawn (undone ones count,
    // a redo brings them back).
    bool annotationsNeedBase() const;
    // Window pixels to collage content relative to the content's top-left corner (unchanged outside collage mode).
    POINT windowToCollage(POINT p) const;
    void layoutLayerPanel();
    // Repaint: the layout-dirty flag and an invalidation without erasing.
    void repaint();

    // Files: dropped or pasted images go to the page list or the collage.
    void addFiles(const std::vector<std::wstring>& paths, POINT point);
    bool pasteFromClipboard();
    void applyTopmost(bool active);

    // What a pin's import uses: the annotation host, the last image cell's bounds and the content origin, and the
    // refresh after the host's shapes changed.
    AnnotHost* annotationHost();
    bool lastImageBounds(D2D1_RECT_F& item, D2D1_POINT_2F& origin);
    void refreshAfterImport();

    // Export, size fields and layer panel (their own parts of the editor).
    void refreshSizeFields();
    void applySizeFields(Nimb::TextBox* source);
    void buildDocProps();
    void refreshDocProps();
    void saveOutput();
    void rebuildLayerPanel();
    void scrollLayerPanel(float offset);
    int layerRowAt(POINT p);
    int layerAddButtonAt(POINT p);
    void setLayerAddHover(int row);
    void onLayerMouseDown(POINT p, bool right);
    void onLayerMouseMove(POINT p);
    void onLayerMouseUp(POINT p, bool right);

    // ---- Layer panel: rows, their nodes and the pointer state -------------------------------------------------
    // Scrolls the panel so that the row of the item shows (after a change of the collage's focus item).
    void revealLayerItem(int item);
    // The visible height of the panel's clip node in DIPs.
    float layerVisibleHeight() const;
    std::vector<LayerRow> layerRows;
    std::vector<Nimb::Node*> layerRowNodes;    // one per row
    std::vector<Nimb::Node*> layerAddButtons;  // one per row; null except on empty item rows
    std::vector<Nimb::Node*> layerGroupBoxes;  // one per layer; null except for groups
    std::vector<std::wstring> layerSignatures;
    std::vector<bool> layerFullySelected;
    int layerCount = 0;
    float layerContentHeight = 0;
    int layerAddHover = -1;
    bool layerRowPressed = false;
    bool layerDragging = false;
    POINT layerPressPoint{};
    int layerPressedRow = -1;
    int layerDropIndex = -1;
    int lastClickedLayerItem = -1;
    DWORD lastClickedLayerTick = 0;
    Nimb::ImageBox* dragGhostThumb = nullptr;
    // ---- end of layer panel ----------------------------------------------------------------------------------

    std::vector<PropRow> propRows;
    int splitToolIndex = -1;
    bool splitEnabled = true;
    uint64_t serial = 0;
    Mode mode = Mode::Collage;
    Nimb::Node* canvasColumn = nullptr;
    Nimb::Node* canvasPanel = nullptr;
    ImageEditCollage* collage = nullptr;
    ImageEditMerge* merge = nullptr;
    ImageEditAnnotHost* annotHost = nullptr;
    Nimb::Node* emptyHint = nullptr;
    Nimb::Label* emptyHintLabel = nullptr;
    Nimb::Button* addImagesButton = nullptr;
    Nimb::Node* canvasBar = nullptr;
    Nimb::Button* layerPanelButton = nullptr;
    Nimb::Button* stripModeButton = nullptr;
    Nimb::Node* layerPanel = nullptr;
    Nimb::Node* layerClip = nullptr;
    Nimb::Node* layerContent = nullptr;
    std::set<int> expandedGroups;
    int lastRevealedItem = -1;
    Nimb::Node* dragGhost = nullptr;
    Nimb::Node* dropIndicator = nullptr;
    float layerScroll = 0;
    bool layerPanelOpen = false;
    Nimb::Node* toolCapsule = nullptr;
    Nimb::Node* toolHolder = nullptr;
    std::vector<Nimb::Button*> toolButtons;
    std::vector<std::wstring> toolIds;
    int activeTool = -1;
    Nimb::Button* undoButton = nullptr;
    Nimb::Button* resetButton = nullptr;
    Nimb::Node* rightColumn = nullptr;
    Nimb::Button* modeCollageButton = nullptr;
    Nimb::Button* modeDocButton = nullptr;
    Nimb::TextBox* heightBox = nullptr;
    Nimb::TextBox* widthBox = nullptr;
    Nimb::Node* collageProps = nullptr;
    Nimb::Node* docProps = nullptr;
    NumProp borderProp, gapProp, radiusProp;
    BgSwatchRefs collageSwatches, docSwatches;
    int hoverSizeWidth = 0, hoverSizeHeight = 0;
    bool hoverSizeShown = false;
    std::vector<Nimb::Button*> layoutCards;
    int selectedLayout = 0;
    Nimb::TextBox* rowsBox = nullptr;
    Nimb::TextBox* colsBox = nullptr;
    void setCountCaption(Nimb::Label* caption, Nimb::TextBox* box, const std::wstring& text);
    Nimb::Label* rowsCaption = nullptr;
    Nimb::Label* colsCaption = nullptr;
    SettingUi::Popup* formatPopup = nullptr;
    bool sizeEditGuard = false;
    bool keepTopmost = false;
    bool sizeInPercent = false;
    bool unitShownPercent = false;
    bool countsLocked = false;
    bool propSyncGuard = false;
    int lastLayoutCode = -1;
    SettingUi::HoverTip* hoverTip = nullptr;
    WNDPROC previousProc = nullptr;

    // Size fields, document properties and saving.
    // The offered document formats in popup order (JPG only while the page list has a background colour).
    std::vector<int> docFormatChoices() const;
    void refreshFormatButton();
    Nimb::Button* buildFormatButton(Nimb::Node* parent, float y, Nimb::Label** labelOut);
    void openFormatPopup(Nimb::Button* anchor, const std::vector<std::wstring>& labels, int current,
                         std::function<void(int)> onPick);
    void setSizeUnitPercent(bool percent);
    // The side button of a size field: flips the selection's unit between pixels and percent.
    void toggleSizeUnit();
    NumProp docBorderProp, qualityProp;
    int outputQuality = 100;
    DocExportFormat docFormat = DocExportFormat::Pdf;
    Nimb::Button* formatButton = nullptr;
    Nimb::Label* formatLabel = nullptr;
    Nimb::Label* widthUnit = nullptr;
    Nimb::Label* heightUnit = nullptr;
    Nimb::Button* widthSideButton = nullptr;
    Nimb::Button* heightSideButton = nullptr;

private:
    void switchModeDeferred(Mode m);
    void rebuildForMode();
    void applyModeVisibility();
    void onCollageChanged();
    void onStructureChanged();
    void buildLeftColumn();
    void buildToolbar();
    void buildCanvasBar();
    void buildRightColumn();
    void buildModeSwitch();
    void buildSizeFields();
    Nimb::TextBox* addSizeField(float x, const std::wstring& captionText, Nimb::Label** unitOut,
                                Nimb::Button** sideOut);
    void buildCancelAndSave();
    void buildCollageProps();
    void addImagesFromDialog();
    void toggleLayerPanel();
    void onWindowKeyDown(unsigned vk);
    void onWindowWheel(POINT p, float delta);
    Nimb::Button* addCanvasBarButton(const wchar_t* glyph);
    Nimb::Node* buildPropRow(Nimb::Node* parent, const std::wstring& label, float y, float min, float max,
                             NumProp& prop, std::function<void(float)> onChange, const wchar_t* unit = L"PX");
    void buildSwatchRow(Nimb::Node* parent, float y, BgSwatchRefs& refs, std::function<void(uint32_t)> onPick);
    Nimb::Button* buildLayoutCard(Nimb::Node* parent, int index);
    void onCountsEdited();
    // Layer panel steps.
    void resetLayerPointer();
    void restyleLayerPanel();
    void buildLayerNodes();
    void startLayerDrag(const LayerRow& row);
    void dropLayerRow(int pressed, int drop);
    void clickLayerRow(int pressed, POINT p);
};

// The editor's theme colours, chosen when the editor is made.
const EditorPalette& imageEditPalette();
// Writes the editor's colours into the shared tool-bar colour table.
void applyEditorToolbarColors();
// True when a text box in the subtree has keyboard focus.
bool anyTextBoxFocused(Nimb::Node* root);
// The default name of an exported file (the manual-save template, without folders).
std::wstring defaultExportName();
// part of whole in percent with one decimal left out when it is 0 ("33.3", "50"); empty when whole <= 0.
std::wstring formatPercent(int part, int whole);
// The file name without folder and last extension; "image" when empty.
std::wstring fileStem(const std::wstring& path);
// A folder picker owned by the window; empty when cancelled or unavailable.
std::wstring pickExportFolder(HWND owner);
// Deletes the popup from the UI queue (at once without an App) and clears the pointer.
void destroyPopupDeferred(SettingUi::Popup*& popup);
// The pages rendered, put on white, encoded as JPEG at the quality and written as a PDF or PPTX (any other format
// counts as PDF); false at the first failure, with no file written for a failing page.
bool writeMergedDocument(ImageEditMerge& merge, DocExportFormat format, int quality, const std::wstring& path);
// The window procedure that takes dropped files and keeps the style bar and top-most state with the activation.
LRESULT CALLBACK imageEditWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
