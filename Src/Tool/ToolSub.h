#pragma once
// The style bar of an annotation host: a small caret popup under the main bar's current tool that shows one row of
// style controls for the host's current tool style (the host's ShapeStyle). New shapes take their style from
// there, a selected shape writes its style there, and the bar's controls change it and ask the host to restyle
// the selection. With several shapes selected, properties whose values differ are shown greyed (mixed).
#include <windows.h>
#include <d2d1_1.h>
#include <wrl/client.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Annot/AnnotBars.h"
#include "Annot/ShapeStyle.h"
#include "Nimb/Button.h"
#include "Nimb/Label.h"
#include "Nimb/PropSlider.h"
#include "Nimb/ScrollerBox.h"
#include "Nimb/TextBox.h"
#include "Tool/ToolStyleConfig.h"
#include "Tool/ToolbarWindow.h"

class AnnotHost;
class ShapeBase;
class ToolColorPanel;
class ToolNestedPanel;
class CaptureSurface;

// An option of the open row that Escape or the right button can switch off.
struct CancelableOption {
    std::function<bool()> isOn;
    std::function<void()> turnOff;
};

// The colour trigger: a glyph button holding a ring holding the colour swatch.
struct ColorTrigger {
    Nimb::Button* button = nullptr;
    Nimb::Node* ring = nullptr;
    Nimb::Label* swatch = nullptr;
};

class ToolSub : public ToolbarWindow, public StyleBarLink {
public:
    // The bar of a host (never null), editing the host's style.
    explicit ToolSub(AnnotHost* host);
    ~ToolSub() override;

    void onCreated() override;
    void render() override;
    void paintBackground(ID2D1DeviceContext* context) override;
    std::vector<uint32_t> backgroundPixels(int width, int height) override;
    void relayout() override { resizeRow(); }
    CaptureSurface* captureHost() override;
    void hideChildPopups() override;

    // Every live style bar, in order of construction.
    static std::vector<ToolSub*>& liveBars();

    // ---- the style
    // The host's style, which the bar shows and edits.
    ShapeStyle& shapeStyle() const { return style; }
    D2D1_COLOR_F currentColor() const { return style.currentColor(); }
    uint32_t selectedColor() const { return style.selectedColor(); }
    void setColor(uint32_t rgba) override;
    float setToolWidth(ToolId tool, float widthPx) override;
    int variantKey() const { return style.variantKey(); }
    void loadDefaultStyle();
    // Width fields of the tool as a row opening sets them; nothing for a tool without a width range.
    void loadToolWidth(ToolId tool);
    void persistWidth();

    // ---- selection sync
    bool rowShown() const override { return visible; }
    float styleScale() const override { return scale; }
    void forgetStyleSnapshot() override { snapshot.held = false; }
    void saveStyleSnapshot() override;
    void restoreStyleSnapshot() override;
    void clearSelectionStyle() override;
    void loadStyleFromShapes(const std::vector<ShapeBase*>& shapes) override;
    void refreshMixedMarks() override;
    void addCancelableOption(std::function<bool()> isOn, std::function<void()> turnOff);
    bool hasCancelableOption() const;
    bool cancelLatestOption();

    // ---- the window and its rows
    void beginRow(ToolId toolId);
    void sizeRow(int buttonCount, bool extraCell, float extraWidth);
    float rowHeight() const;
    void resizeRow();
    void placeNearAnchor(const RECT& fallbackArea);
    void closeRow();
    void hideAll();
    void showNoActivate();
    void setTopMost(bool on);
    void applyToolbarSize();
    void setCaretBelow(bool below);
    // The presentation of the image editor: the popup form (the row fills the window, no caret strip) with no caret
    // on the bar and on its colour and option popups; a shown row is placed again.
    void usePopupForm();
    // Height of the caret strip that the bar form adds to the row, in pixels (0 in the popup form).
    float caretStrip() const;
    RECT screenBounds() const;

    // ---- shared controls
    void setButtonActive(Nimb::Button* button, bool active);
    void paintOverlayToggle(bool on);
    Nimb::Button* addTipGlyphButton(Nimb::Node* parent, const wchar_t* glyph, const wchar_t* tipKey);
    Nimb::Button* makeToggleBtn(const std::wstring& glyph, bool* flag, const std::wstring& tipKey);
    void refreshToggles() override;
    void refreshPopupButtons() override;
    void initColorTrigger();
    void refreshColorTrigger() override;
    void closePopups();
    void closeNestedPopup();
    void colorPanelAnchor(float& x, float& y) const;
    void syncTextStrokeToggle() override;
    void initSlider();
    void refreshWidthLabel();
    // Moves the slider to currentWidth without restyling the selection.
    void moveSliderQuietly() override;
    bool stepWidth(int delta);
    void showStylePreview(bool show);
    Nimb::Button* makeArrowHeadBtn(const wchar_t* glyph, int head, const wchar_t* tipKey);
    void refreshArrowHeads();
    Nimb::Button* makeNumberNoTailBtn();
    std::wstring numberInputText();
    float numberTextWidth(const std::wstring& text);
    void refreshNumberInput() override;
    void showNumberLabel(const std::wstring& label) override;
    void clearNumberLabel() override;
    void commitNumberInput() override;
    void endTextFocus();
    bool numberInputFocused() const override;
    bool wheelNumberInput(int delta);
    void refreshNumberStyles();
    void refreshEmojiPickButton();

    // ---- the rows of the tools; a row that ends with the width slider returns it
    Nimb::Slider* showRectTools();
    Nimb::Slider* showArrowTools();
    // Opens with that line form, or without one with the remembered one.
    Nimb::Slider* showLineTools(std::optional<LineForm> form);
    void preparePenFor(ToolId toolId);
    Nimb::Slider* showPenTools();
    void setMarker(bool on);
    void refreshPenForms();
    void buildNumberInput();
    void applyNumberInputEdited();
    Nimb::Slider* showTextTools();
    Nimb::Slider* showMosaicTools();
    Nimb::Slider* showHighlightTools();
    // A toggle drawn as two stacked glyphs, the overlay one faint.
    Nimb::Button* makeOverlayToggleBtn(const std::wstring& glyph, const std::wstring& overlayGlyph,
                                       float overlayAlpha, bool* flag, const std::wstring& tipKey);
    Nimb::Slider* showPatinaTools();
    Nimb::Slider* showWatermarkTools();
    void showBoardTools();
    void showDemoSnapshotTools();
    void showDemoRecTools();

    // ---- the whiteboard row's actions (nothing without a capture-window host)
    void leaveBoard();
    void toggleBoardEdit();
    void toggleBoardOpacity();
    // index into the presets; 6 is the custom colour through the system colour dialog
    void pickBoardSwatch(int index);
    // Pictures or a presentation through the file-open dialog.
    void pickBoardBackground();
    void useBoardFiles(const std::vector<std::wstring>& paths);
    void startBoardSlideShow(const std::wstring& path);
    bool loadBoardPictures(const std::vector<std::wstring>& paths);

    // ---- row refreshes of the rows themselves
    void refreshRectForms();
    void refreshLineForms();
    void refreshCornerBtn();
    void refreshPenDash();
    void refreshDemoRecTools();
    void refreshBoardTools();

    // ---- the demo-snapshot grid
    void layoutSnapshotGrid();
    void paintSnapshotGrid();
    void paintSnapshotGhost();
    int snapshotIndexAt(POINT p);
    // A thumbnail's click: shows that snapshot on the canvas, or returns to the live drawing from the shown one.
    void showSnapshot(int index);

    // The bar's form and its caret.
    struct Chrome {
        bool barForm = true;            // false: the popup form
        bool caretBelow = false;
        float caretX = 0;
        bool caretHidden = false;       // the bar draws no caret
        bool popupCaretHidden = false;  // its colour and option popups draw no caret
    };
    // Picking the text stroke's colour, with the colour panel placed by the nested panel.
    struct ColorPick {
        bool pickingStrokeColor = false;
        POINT strokeAnchor{-1, -1};
        bool anchorToNested = false;
        RECT nestedPanelRect{};
    };
    // The tool's style put aside while a selection's is shown.
    struct StyleSnapshot {
        ToolStyle style;
        bool held = false;
    };
    // The open row's toggle buttons (null when the row has none).
    struct Toggles {
        Nimb::Button *fill = nullptr, *dash = nullptr, *corner = nullptr, *ellipse = nullptr, *lineMode = nullptr,
                     *softPen = nullptr, *marker = nullptr, *plainPen = nullptr, *bold = nullptr, *italic = nullptr,
                     *stroke = nullptr, *highlightEllipse = nullptr, *highlightRect = nullptr,
                     *highlightBorder = nullptr, *arrowDash = nullptr, *roundCap = nullptr, *mosaicForm = nullptr;
    };
    // The open row's buttons that open a nested popup.
    struct PopupButtons {
        Nimb::Button *rectOpacity = nullptr, *wmAngle = nullptr, *wmOpacity = nullptr, *patinaWm = nullptr,
                     *polygon = nullptr, *star = nullptr;
    };
    // The whiteboard row.
    struct BoardRow {
        std::vector<Nimb::Node*> swatches;  // the swatches' mark nodes, in preset order
        std::vector<Nimb::Button*> swatchButtons;
        Nimb::Button *leaveBtn = nullptr, *pickBtn = nullptr, *opacityBtn = nullptr, *adjustBtn = nullptr;
        Nimb::Canvas* hueCanvas = nullptr;
    };
    // The demo-recording row.
    struct RecRow {
        Nimb::Button *recordBtn = nullptr, *systemAudioBtn = nullptr, *micBtn = nullptr, *gifBtn = nullptr,
                     *saveBtn = nullptr, *cancelBtn = nullptr, *finishBtn = nullptr;
        Nimb::Label* timeLabel = nullptr;
    };
    // The demo-snapshot grid and a thumbnail's press and drag.
    struct SnapshotGrid {
        Nimb::Node* host = nullptr;
        Nimb::ScrollerBox* scroller = nullptr;
        Nimb::Canvas* content = nullptr;
        Nimb::Canvas* ghost = nullptr;
        std::vector<Nimb::Label*> badges;
        Nimb::Button *createBtn = nullptr, *deleteBtn = nullptr, *saveBtn = nullptr;
        int count = 0;
        bool layoutRunning = false;
        bool scrollToEnd = false;
        int pressedIndex = -1, dropIndex = -1;
        bool pressed = false, dragging = false;
        POINT pressPoint{};
    };

    AnnotHost* host;
    std::unique_ptr<ToolColorPanel> colorPanel;
    std::unique_ptr<ToolNestedPanel> nestedPanel;
    bool visible = false;
    // A size asked while the bar was hidden: it goes to the window system with the bar's place, in one call.
    bool sizeDue = false;
    bool rowActive = false;
    Chrome chrome;
    ColorPick colorPick;
    StyleSnapshot snapshot;

    // Controls of the open row (null when the row has none).
    ColorTrigger colorTrigger;
    Nimb::Slider* slider = nullptr;
    Nimb::Label* sliderLabel = nullptr;
    Toggles toggles;
    PopupButtons popupButtons;
    std::vector<Nimb::Label*> overlayLayers;  // the two layers of the row's two-layer toggle
    Nimb::Button* rectBtn = nullptr;          // the plain rectangle form
    std::vector<std::pair<Nimb::Button*, LineForm>> lineFormButtons;
    Nimb::TextBox* numberInput = nullptr;
    Nimb::TextBox* wmTextBox = nullptr;
    BoardRow boardRow;
    RecRow recRow;
    SnapshotGrid grid;

private:
    // The size of the open row.
    struct RowLayout {
        int buttonCount = 0;
        bool extraCell = false;
        float extraWidth = 0, extraHeight = 0;
    };

    // The configured tool-bar size's metrics and padding, and the open row sized for them.
    void applyToolbarMetrics();
    void clearMixedFlags();
    void resetRowControls();
    void onSliderChanged(float v);
    void onSliderHover(POINT p);
    void onKey(unsigned vk);
    void onSnapshotDown(POINT p, bool right);
    void onSnapshotMove(POINT p);
    void onSnapshotUp(POINT p, bool right);
    void onColorTriggerClick();
    void lookupWidth(ToolId tool);
    // Steps of the rect tool's row.
    void addRectFormButtons(int base);
    void addRectOptionButtons();

    // The host's style, which the bar shows and edits (shapeStyle() from outside).
    ShapeStyle& style;
    bool borderless = false;
    bool replacePending = false;
    bool stylePreviewShown = false;
    RowLayout rowLayout;
    std::vector<CancelableOption> options;

    // State of the open row's controls.
    bool sliderHovered = false;
    bool suppressSlider = false;
    bool sliderReentry = false;
    bool handlingSlider = false;  // the slider's own change is being applied
    bool* overlayFlag = nullptr;
    float overlayAlpha = 0.25f;
    std::vector<std::pair<Nimb::Button*, int>> headButtons;
    Nimb::Button* variantButton = nullptr;  // the mosaic or highlight row's other form
    LineForm lineBaseForm = LineForm::Dimension;
    NumberForm numberBaseForm = NumberForm::Digits;
    std::vector<std::pair<Nimb::Button*, NumberForm>> numberStyleButtons;
    Nimb::Button* noTailButton = nullptr;
    Nimb::Button* emojiPickButton = nullptr;
    bool numberEditBusy = false;
    bool ignoreNumberInputChange = false;
    bool numberLabelOverride = false;
    std::wstring overrideLabel;
    float wmBoxMargin = 0;
};

// Looks of the style bar's controls.
void dimButton(Nimb::Button* button);
void dimButtonIf(Nimb::Button* button, bool dim);
Nimb::Label* addGlyphLayer(Nimb::Node* overlay, const std::wstring& glyph);
ColorTrigger buildColorTrigger(Nimb::Node* parent);
void styleTextBox(Nimb::TextBox* box);
// Width of the watermark row's text box for a text (the placeholder when empty), 96..280 DIPs.
float watermarkBoxWidth(const std::wstring& text, float scale = 1);
// The placeholder of the watermark text box.
extern const wchar_t* const kWatermarkPlaceholder;
// The whiteboard presets, 0xRRGGBBAA in row order (the custom swatch follows them).
extern const uint32_t kBoardPresets[6];
// Whether the path names a presentation (by its extension, any case).
bool isPresentationPath(const std::wstring& path);
// printf-style text of two integers; empty when formatting fails.
std::wstring formatWide(const wchar_t* format, int a, int b);
// The number in bijective base 26 with the letters A..Z ("A" for nothing).
std::wstring numberLetters(int n);
