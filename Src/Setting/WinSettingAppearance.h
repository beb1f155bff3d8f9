#pragma once
// The appearance page of the settings centre: a tab strip with the toolbar tab (layout editor of the four tool bars,
// toolbar size and theme, initial tool properties), the app tab (theme, language, pin border, tray icon) and, while
// the Dorn plug-in is installed, its options tab; a restore button for the tab on view. Every change is stored at
// once.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Nimb/Node.h"
#include "Nimb/Runtime/Event.h"

namespace Nimb {
class Button;
class ImageBox;
class Label;
class ScrollerBox;
class Slider;
class TextBox;
}  // namespace Nimb
namespace SettingUi {
class Popup;
}
class Tip;
class Setting;
struct ToolForm;
struct ToolProp;

class WinSettingAppearance : public Nimb::Node {
public:
    explicit WinSettingAppearance(Nimb::WinBase* owner);
    ~WinSettingAppearance() override;

    // The colour dialog: the initial colour 0xRRGGBBAA and the button's own custom colours; true with the chosen
    // colour on OK. Tests replace it.
    static std::function<bool(HWND owner, uint32_t initial, COLORREF* customColors, uint32_t& chosen)> chooseColor;
    // The image file for the custom tray icon; empty on cancel. Tests replace it.
    static std::function<std::wstring(Nimb::WinBase* owner)> chooseTrayIcon;

    void selectTab(int tab);
    bool isTabAtDefaults();
    void refreshRestoreButton();
    void restoreDefaults();

    Nimb::WinBase* owner;
    std::unique_ptr<Tip> tip;
    bool dornInstalled = false;
    int currentTab = 0;
    Nimb::Node* tabHost = nullptr;
    Nimb::Node* tabNodes[3] = {};
    Nimb::Node* kindPill = nullptr;
    Nimb::Button* kindButton = nullptr;
    Nimb::Label* kindText = nullptr;
    Nimb::Label* kindChevron = nullptr;
    Nimb::Button* appTabButton = nullptr;
    Nimb::Button* dornTabButton = nullptr;
    Nimb::Button* restoreButton = nullptr;
    Nimb::Button* initialButton = nullptr;
    Nimb::Button* previewButton = nullptr;
    std::unique_ptr<SettingUi::Popup> kindPopup;

    // ---- app tab
    Nimb::Button* themeSelect = nullptr;
    Nimb::Button* languageSelect = nullptr;
    Nimb::Button* pinBorderSwitch = nullptr;
    Nimb::Button* pinBorderSwatch = nullptr;
    Nimb::Label* pinBorderColorText = nullptr;
    Nimb::Slider* pinBorderWidthSlider = nullptr;
    Nimb::Slider* pinBorderRadiusSlider = nullptr;
    Nimb::Label* pinBorderWidthText = nullptr;
    Nimb::Label* pinBorderRadiusText = nullptr;
    Nimb::Node* pinBorderPreview = nullptr;
    Nimb::Button* traySwitch = nullptr;
    struct Radio {
        Nimb::Button* ring = nullptr;
        Nimb::Node* dot = nullptr;
    };
    // A 16-DIP round radio with its inner circle and dot, and its look when chosen or not.
    static Radio addRadio(Nimb::Node* parent);
    static void paintRadio(const Radio& radio, bool on);
    Radio trayRadios[4];
    Nimb::Button* trayColorButton = nullptr;
    Nimb::ImageBox* trayImage = nullptr;
    Nimb::Button* trayUploadButton = nullptr;
    // The app theme or language row's choice, as the drop-down hands it on.
    void chooseAppTheme(int index);
    void chooseLanguage(int index);
    void setTrayStyle(int style);
    void pickTrayIcon();
    void refreshPinBorderPreview();

    // ---- Dorn tab
    Radio dornThemeRadios[4];
    Nimb::Button* dornThemeButtons[4] = {};
    Nimb::Button* dornDisplayModeSelect = nullptr;
    void setDornTheme(int theme);
    void setDornDisplayMode(int mode);

    // ---- toolbar tab: layout editor
    int toolbarKind = 0;
    std::vector<std::wstring> shownIds, hiddenIds;
    std::vector<Nimb::Button*> barChips, hiddenChips;
    Nimb::Node* toolbarScroller = nullptr;  // the toolbar tab's column
    Nimb::Node* barCard = nullptr;
    Nimb::Node* hiddenCard = nullptr;
    Nimb::Node* barRow = nullptr;
    Nimb::Node* hiddenRow = nullptr;
    Nimb::Node* dropBars[2] = {};
    std::wstring draggedId;
    int dragSource = -1, dragTarget = -1, dropIndex = -1;
    Nimb::Button* pressedChip = nullptr;
    POINT pressPoint{}, currentPoint{};
    bool dragging = false;
    Nimb::Node* dragGhost = nullptr;
    Nimb::Label* dragGhostLabel = nullptr;
    Nimb::Button* removeBadge = nullptr;
    std::wstring hoveredId;
    bool previewOn = false;
    Nimb::Node* previewHost = nullptr;
    // The preview bar's item buttons, in list order (separators are not buttons).
    std::vector<Nimb::Button*> previewButtons;

    void tbShowKindMenu();
    void tbChooseKind(int kind);
    void tbRefreshChips();
    void tbCommitDrop();
    void togglePreview();
    void tbRefreshPreview();
    static std::wstring toolbarItemTip(const std::wstring& id);

    // ---- toolbar tab: size and theme
    Nimb::Button* toolbarSizeSelect = nullptr;
    Radio paletteRadios[4];
    // The five colour circles of each theme option (the custom option's sit in buttons).
    Nimb::Node* optionSwatches[4][5] = {};
    Nimb::Button* customSwatchButtons[5] = {};
    void chooseToolbarSize(int index);
    void selectPaletteMode(int mode);
    void pickCustomColor(int index);
    void tbRefreshTheme();

    // ---- toolbar tab: initial tool properties
    bool initialOpen = false;
    std::wstring selectedTool;
    Nimb::Node* initialHost = nullptr;
    Nimb::Node* initialChipRow = nullptr;
    Nimb::Node* initialCard = nullptr;
    std::vector<std::pair<std::wstring, Nimb::Button*>> toolChips;
    Nimb::Node* formRow = nullptr;
    std::vector<std::pair<int, Nimb::Button*>> formChips;  // display order
    std::map<Nimb::Button*, std::pair<std::wstring, std::wstring>> formChipGlyphs;
    std::wstring designSection, designKey;
    Nimb::Node* formDropBar = nullptr;
    bool formDrag = false;
    int formPressed = -1, formTarget = -1;
    Nimb::Node* formGhost = nullptr;
    Nimb::Label* formGhostGlyph = nullptr;
    Nimb::Label* formGhostOverlay = nullptr;
    Nimb::TextBox* watermarkBox = nullptr;
    struct PropEdit {
        std::wstring key;
        int min = 0, max = 0;
        Nimb::Slider* slider = nullptr;
        Nimb::TextBox* box = nullptr;
    };
    std::vector<PropEdit> propEdits;
    Nimb::Button* showCursorSwitch = nullptr;
    void toggleInitialEditor();
    void tbRefreshInitialToolbar();
    void tbRefreshInitialEditor();
    void selectInitialTool(const std::wstring& id);
    static int toolChipSortKey(const std::wstring& toolId);
    // The stored value of a property box's text: digits only, the minimum when none, clamped.
    static int commitPropertyText(const std::wstring& text, int min, int max);

private:
    void buildSegTabs(Nimb::Node* parent);
    void buildTabActions(Nimb::Node* parent);
    void refreshSegTabs();
    void refreshToggleButtons();
    void initThemeCtrls(Nimb::Node* parent);
    void initLangCtrls(Nimb::Node* parent);
    void initPinBorderCtrls(Nimb::Node* parent);
    void initTrayCtrls(Nimb::Node* parent);
    void refreshPinBorderControls();
    void refreshTrayRadios();
    void refreshTrayCustom();
    void buildDornTab(Nimb::Node* parent);
    void refreshDornThemeRadios();
    void notifyPlugin(const std::wstring& key);
    bool dornAtDefaults();

    void buildToolbarTab(Nimb::Node* parent);
    void tbBuildTheme(Nimb::Node* parent);
    Nimb::Button* tbMakeChip(Nimb::Node* row, const std::wstring& id, bool inToolbar);
    void tbStyleChip(Nimb::Button* chip, const std::wstring& id, bool inToolbar);
    void tbRebuildRow(Nimb::Node* row, const std::vector<std::wstring>& ids, bool inToolbar);
    void tbSaveLayout();
    void refreshKindTabText();
    bool toolbarAtDefaults();
    void restoreToolbar();
    int tbRowAt(POINT p, int fallback);
    int tbDropIndex(POINT p, int row);
    void tbOnDown(POINT p, bool right);
    void tbOnMove(POINT p);
    void tbOnUp(POINT p, bool right);
    void tbPlaceGhost(Nimb::Node* ghost, POINT p);
    void tbUnsubscribeDrag();
    bool pointerOverBadge();

    void formOnDown(POINT p, bool right);
    void formOnMove(POINT p);
    void formOnUp(POINT p, bool right);
    int tbFormDropIndex(POINT p);
    void storeShowCursor();
    void clearInitialEditor();
    void addInitialHint();
    void addShowCursorRow(Setting* setting);
    std::vector<const ToolForm*> formDisplayOrder(const std::vector<ToolForm>& forms, Setting* setting,
                                                  int current) const;
    void addFormChips(Nimb::Node* row, const std::vector<const ToolForm*>& order);
    void addWatermarkBox(Nimb::Node* row, Setting* setting);
    void addPropertyEdit(Nimb::Node* group, const ToolProp& spec, bool first, Setting* setting);

    Rt::EventToken downToken_{}, moveToken_{}, upToken_{};
    Rt::EventToken dragMoveToken_{}, dragUpToken_{};
    bool dragSubscribed_ = false;
    bool badgeClicked_ = false;
    bool updating_ = false;
};
