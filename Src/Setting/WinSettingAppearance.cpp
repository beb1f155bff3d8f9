/*
 * Builds a settings page with a toolbar tab, an app tab for theme, language, pin border and tray
 * icon, and a Dorn tab when that plugin is installed. The constructor builds the header and the
 * tabs, and selectTab then switches between them by showing and hiding their nodes. Control
 * handlers write to the shared Setting first and afterwards refresh whatever reads it: previews,
 * pin borders, the tray icon or the plugin. Theme and language changes go through a queued task
 * that rebuilds the whole window. Edits to the pin border, the tray icon and the Dorn theme or
 * display mode end in refreshRestoreButton, which compares the open tab with its defaults.
 */
#include "Setting/WinSettingAppearance.h"

#include <commdlg.h>

#include <algorithm>
#include <cstdio>

#include "Core/AppContext.h"
#include "Core/Setting.h"
#include "Core/TrayGlyph.h"
#include "Nimb/Button.h"
#include "Nimb/Host.h"
#include "Nimb/ImageBox.h"
#include "Nimb/Label.h"
#include "Nimb/Lang.h"
#include "Nimb/ScrollerBox.h"
#include "Nimb/SettingPopup.h"
#include "Nimb/SettingUi.h"
#include "Nimb/Slider.h"
#include "Nimb/Theme.h"
#include "Nimb/Tip.h"
#include "Pin/ClipPin.h"
#include "Pin/WinPin.h"
#include "Plugin/PluginHost.h"
#include "Setting/ColorDialog.h"
#include "Setting/ToolbarEditor.h"
#include "Setting/WinSetting.h"

using namespace Nimb;
using SettingUi::addLabel;
using SettingUi::rgba;

namespace {

// Colours are packed as 0xRRGGBBAA, so this one is red 34, green C7, blue 59 and fully opaque. It
// is also the default pin border colour that isTabAtDefaults compares with and restoreDefaults
// writes, so a change here moves that default as well.
constexpr uint32_t kAccent = 0x34C759FF;
constexpr uint32_t kAlert = 0xFF383CFF;

// One process-wide custom-colour array per colour button.
COLORREF pinBorderCustomColors[16];
COLORREF trayCustomColors[16];

// An empty result means that no file was chosen, and pickTrayIcon then leaves the settings as they
// are.
std::wstring pickIconFile(WinBase* owner) {
    COMDLG_FILTERSPEC spec{L"图片 (*.png;*.jpg;*.bmp;*.gif;*.ico)", L"*.png;*.jpg;*.jpeg;*.bmp;*.gif;*.ico"};
    return owner ? owner->pickOpenFile(&spec, 1) : std::wstring();
}

// Shifts out the three colour bytes and drops the alpha: 0x34C759FF becomes "#34C759". The seven
// characters and the terminator fit well within the 16-character buffer.
std::wstring colorText(uint32_t color) {
    wchar_t text[16];
    swprintf(text, 16, L"#%02X%02X%02X", color >> 24 & 0xFF, color >> 16 & 0xFF, color >> 8 & 0xFF);
    return text;
}

// Normal and hover text colours are separate properties of a button; setting both keeps the text
// from changing under the mouse. refreshTrayCustom sets them apart where a glyph should appear on
// hover only.
void setButtonText(Button* button, uint32_t color) {
    button->setTextColor(rgba(color));
    button->setHoverTextColor(rgba(color));
}

// Callers pass the same colour twice for a button that should not react to the mouse, such as the
// colour swatch.
void setFill(Button* button, uint32_t fill, uint32_t hover) {
    button->setBackground(rgba(fill));
    button->setHoverBackground(rgba(hover));
}

// Grows to take up the free width of a row, so whatever is added to the row after it ends up at
// the far edge. The order of the add calls therefore decides the layout.
Node* spacer(Node* parent) {
    auto* node = parent->add<Node>();
    node->setFlexGrow(1);
    node->setFlexShrink(1);
    return node;
}

Node* headerRow(Node* parent) {
    auto* row = parent->add<Node>();
    row->setFlexDirection(Flex::Row);
    row->setAlignItems(Flex::AlignCenter);
    row->setWidthPercent(100);
    row->setMarginBottom(16);
    return row;
}

// May be null, so callers test the result or fall back to the default values.
Setting* settings() { return Setting::instance; }

// A queued task carries the id instead of a pointer. It can then find out whether the window it
// was started from is still the current one without touching an object that may be destroyed.
bool liveWindow(uint64_t id) { return WinSetting::instance && WinSetting::instance->instanceId == id; }

// Destroys the settings window and reopens it on a page, both through the dispatcher queue.
void rebuildCentre(int page) {
    WinSetting* window = WinSetting::instance;
    if (window && window->hwnd) DestroyWindow(window->hwnd);
    // The lambda holds page by value because it can run after this function has returned.
    postToUi([page] { WinSetting::show(page); });
}

}  // namespace

// Both pickers are replaceable functions, so another dialog can take their place without a change
// to the click handlers. chooseColor returns false when nothing was chosen, and the handlers then
// store nothing. It is called without a test for emptiness, so it has to stay set; pickTrayIcon
// does test chooseTrayIcon.
std::function<bool(HWND, uint32_t, COLORREF*, uint32_t&)> WinSettingAppearance::chooseColor = systemColorDialog;
std::function<std::wstring(WinBase*)> WinSettingAppearance::chooseTrayIcon = pickIconFile;

// ---- page frame

WinSettingAppearance::WinSettingAppearance(WinBase* ownerWindow) : Node(ownerWindow), owner(ownerWindow) {
    tip = std::make_unique<Tip>(owner);
    // Has to be known before buildSegTabs and the tab loop run, since it decides whether a third
    // button and a third tab node are created.
    dornInstalled = isDornInstalled();
    setFlexDirection(Flex::Column);

    auto* header = add<Node>();
    header->setFlexDirection(Flex::Row);
    header->setWidthPercent(100);
    header->setAlignItems(Flex::AlignCenter);
    header->setMarginBottom(16);
    buildSegTabs(header);
    spacer(header);
    buildTabActions(header);

    tabHost = add<Node>();
    tabHost->setFlexGrow(1);
    tabHost->setWidthPercent(100);
    tabHost->setPositionType(Flex::Relative);
    // Without the plugin only tabs 0 and 1 get a node. This is why selectTab tests an entry of
    // tabNodes before using it.
    for (int i = 0; i < (dornInstalled ? 3 : 2); ++i) {
        tabNodes[i] = tabHost->add<Node>();
        tabNodes[i]->setFlexGrow(1);
        tabNodes[i]->setWidthPercent(100);
        tabNodes[i]->setFlexDirection(Flex::Column);
    }
    buildToolbarTab(tabNodes[0]);

    // The tabs scroll with the settings window's page scroller.
    Node* appColumn = tabNodes[1];
    Node* rows = SettingUi::column(appColumn);
    initThemeCtrls(rows);
    initLangCtrls(rows);
    // Called once both rows exist, as buildDornTab does with its own columns. The pin border and
    // tray cards go straight into appColumn and so stay outside this arrangement.
    SettingUi::arrangeTwoColumns(rows);
    rows->setMarginBottom(16);
    initPinBorderCtrls(appColumn);
    initTrayCtrls(appColumn);

    if (dornInstalled) buildDornTab(tabNodes[2]);
    // Needs the finished header: selectTab shows or hides the initial and preview buttons without
    // testing them for null.
    selectTab(0);
    for (Node* tab : tabNodes) SettingUi::trimLastMargins(tab);

    // The ghost and the badge belong to the page and not to a tab. Being absolutely positioned,
    // they take no room in the page's column and can be placed anywhere over it.
    chipDrag.ghost = add<Node>();
    chipDrag.ghost->setPositionType(Flex::Absolute);
    chipDrag.ghost->setSize(36, 36);
    chipDrag.ghost->setBackground(rgba(theme.surface));
    chipDrag.ghost->setBorder(1, rgba(theme.border));
    chipDrag.ghost->setCornerRadius(10);
    chipDrag.ghost->setJustifyContent(Flex::JustifyCenter);
    chipDrag.ghost->setAlignItems(Flex::AlignCenter);
    chipDrag.ghostLabel = addLabel(chipDrag.ghost, L"", 20, theme.textPrimary);
    chipDrag.ghost->hide();
    chipDrag.removeBadge = add<Button>();
    chipDrag.removeBadge->setPositionType(Flex::Absolute);
    chipDrag.removeBadge->setSize(14, 14);
    chipDrag.removeBadge->setCornerRadius(999);
    setFill(chipDrag.removeBadge, kAlert, kAlert);
    chipDrag.removeBadge->label->setFontFamily(L"font_family");
    chipDrag.removeBadge->label->setFontSize(9);
    chipDrag.removeBadge->label->setText(L"\uE624");
    setButtonText(chipDrag.removeBadge, 0xFFFFFFFF);
    chipDrag.removeBadge->setJustifyContent(Flex::JustifyCenter);
    chipDrag.removeBadge->setAlignItems(Flex::AlignCenter);
    // The badge is made invisible with setVisualVisible and not with hide, because its own hover
    // event is what brings it into view. It has to keep receiving the mouse while unseen.
    chipDrag.removeBadge->setVisualVisible(false);
    chipDrag.removeBadge->hoverEnterEvent.add([](Button* b) { b->setVisualVisible(true); });
    chipDrag.removeBadge->hoverLeaveEvent.add([](Button* b) { b->setVisualVisible(false); });
    chipDrag.removeBadge->clickEvent.add([this](Button* b) {
        // With no chip under the mouse, or a locked one, the click ends here and chipDrag stays
        // unchanged.
        if (chipDrag.hoveredId.empty() || ToolbarEditor::isLocked(toolbarKind, chipDrag.hoveredId)) return;
        // The click is expressed as a finished drag: the fields a drag would have filled in are
        // set by hand, and tbCommitDrop then carries it out. dropIndex points just past the last
        // shown chip, so with five ids in shownIds it is 5.
        chipDrag.id = chipDrag.hoveredId;
        chipDrag.source = 0;
        chipDrag.target = 1;
        chipDrag.dropIndex = int(shownIds.size());
        b->setVisualVisible(false);
        // The same press reaches the chip handlers next; they let it pass.
        badgeClicked_ = true;
        tbCommitDrop();
    });

    // The three handlers capture this, so their tokens are kept for the destructor to remove. A
    // handler left registered would call into a destroyed page. On a press, formOnDown runs before
    // tbOnDown.
    downToken_ = owner->mouseDownEvent.add([this](POINT p, bool right) {
        formOnDown(p, right);
        tbOnDown(p, right);
    });
    moveToken_ = owner->mouseMoveEvent.add([this](POINT p) { formOnMove(p); });
    upToken_ = owner->mouseUpEvent.add([this](POINT p, bool right) { formOnUp(p, right); });
}

WinSettingAppearance::~WinSettingAppearance() {
    // Ends the plugin preview that selectTab turns on for the Dorn tab, in case the page goes away
    // while that tab is open.
    PluginHost::setPreview(false);
    // The popup is not destroyed inside this destructor; ownership moves to a queued task that
    // drops it later. The shared_ptr keeps the lambda copyable, which a captured unique_ptr would
    // not.
    if (kindPopup) {
        auto shared = std::shared_ptr<SettingUi::Popup>(kindPopup.release());
        postToUi([shared]() mutable { shared.reset(); });
    }
    owner->mouseDownEvent.remove(downToken_);
    owner->mouseMoveEvent.remove(moveToken_);
    owner->mouseUpEvent.remove(upToken_);
    tbUnsubscribeDrag();
    if (tip) tip->hide();
    tip.reset();
}

void WinSettingAppearance::buildSegTabs(Node* parent) {
    auto* track = parent->add<Node>();
    track->setFlexDirection(Flex::Row);
    track->setHeight(32);
    track->setCornerRadius(10);
    track->setBackground(rgba(theme.pillsBackground));

    kindPill = track->add<Node>();
    kindPill->setHeight(32);
    kindPill->setCornerRadius(10);
    kindPill->setFlexDirection(Flex::Row);
    kindPill->setAlignItems(Flex::AlignCenter);
    kindButton = kindPill->add<Button>();
    kindButton->setHeight(32);
    kindButton->setPadding(12, 0, 8, 0);
    kindButton->setCornerRadius(10);
    kindButton->setFlexDirection(Flex::Row);
    kindButton->setAlignItems(Flex::AlignCenter);
    kindButton->setJustifyContent(Flex::JustifyCenter);
    // The button's own label stays empty because this segment needs two texts in different fonts,
    // the kind name and a chevron. They are added as separate labels, which refreshSegTabs has to
    // colour one by one.
    kindButton->label->setText(L"");
    kindText = addLabel(kindButton, L"", 13, theme.textPrimary);
    kindChevron = addLabel(kindButton, L"\uE64A", 16, theme.textSecondary);
    kindChevron->setFontFamily(L"font_family");
    kindChevron->setMarginLeft(8);
    kindChevron->setFlexShrink(0);
    // Fills in kindText, so it has to come after that label has been created.
    refreshKindTabText();
    // From another tab a click only returns to the toolbar tab. The kind menu opens on a click
    // made while that tab is already showing.
    kindButton->clickEvent.add([this](Button*) {
        if (currentTab != 0) selectTab(0);
        else tbShowKindMenu();
    });

    auto tabButton = [&](const std::wstring& text, int tab) {
        auto* button = track->add<Button>();
        button->label->setText(text);
        button->label->setFontSize(13);
        button->setHeight(32);
        button->setPadding(16, 0, 16, 0);
        button->setCornerRadius(10);
        button->setJustifyContent(Flex::JustifyCenter);
        button->setAlignItems(Flex::AlignCenter);
        button->clickEvent.add([this, tab](Button*) { selectTab(tab); });
        return button;
    };
    appTabButton = tabButton(tr(L"setting.appTab"), 1);
    if (dornInstalled) dornTabButton = tabButton(tr(L"setting.dornNav"), 2);
}

// toolbarKind is clamped to 0 to 3 so that the lookup key is one of four: kind 2 gives
// "setting.tbKind2", and a stray 9 gives "setting.tbKind3".
void WinSettingAppearance::refreshKindTabText() {
    if (kindText)
        kindText->setText(tr(L"setting.tbKind" + std::to_wstring(std::clamp(toolbarKind, 0, 3))) +
                          tr(L"setting.tbKindAppend"));
}

void WinSettingAppearance::refreshSegTabs() {
    bool first = currentTab == 0;
    // For the first segment the pill node carries the selected fill, and the button on it gets an
    // empty colour. The button's hover colour repeats what lies beneath it, the fill when selected
    // and the track colour otherwise, so the segment looks the same under the mouse.
    kindPill->setBackground(first ? rgba(theme.primaryFill) : Color{});
    kindButton->setBorderWidth(0);
    kindButton->setBackground(Color{});
    kindButton->setHoverBackground(rgba(first ? theme.primaryFill : theme.pillsBackground));
    uint32_t kindColor = first ? theme.inverseText : theme.textPrimary;
    setButtonText(kindButton, kindColor);
    kindText->setTextColor(rgba(kindColor));
    kindChevron->setTextColor(rgba(first ? theme.inverseText : theme.textSecondary));
    for (auto [button, tab] : {std::pair{appTabButton, 1}, std::pair{dornTabButton, 2}}) {
        // dornTabButton is created only when the plugin is installed.
        if (!button) continue;
        bool active = currentTab == tab;
        button->setBorderWidth(0);
        button->setBackground(active ? rgba(theme.primaryFill) : Color{});
        button->setHoverBackground(rgba(active ? theme.primaryFill : theme.pillsBackground));
        setButtonText(button, active ? theme.inverseText : theme.textPrimary);
    }
}

void WinSettingAppearance::buildTabActions(Node* parent) {
    auto action = [&](const std::wstring& text, std::function<void()> onClick) {
        auto* button = parent->add<Button>();
        button->label->setText(text);
        button->label->setFontSize(13);
        button->setHeight(32);
        button->setPadding(12, 0, 12, 0);
        button->setCornerRadius(10);
        button->setBorder(1, rgba(theme.border));
        setFill(button, theme.surface, theme.outlineHover);
        setButtonText(button, theme.textPrimary);
        button->setJustifyContent(Flex::JustifyCenter);
        button->setAlignItems(Flex::AlignCenter);
        button->setMarginLeft(8);
        // onClick is captured by value because the click handler lives on after this helper has
        // returned.
        button->clickEvent.add([onClick](Button*) { onClick(); });
        return button;
    };
    restoreButton = action(tr(L"setting.tbRestore"), [this] { restoreDefaults(); });
    initialButton = action(tr(L"setting.tbInitial"), [this] { toggleInitialEditor(); });
    // Starts hidden; selectTab shows it together with the preview button on the toolbar tab and
    // hides both elsewhere. The restore button stays visible on every tab and acts on the open
    // one.
    initialButton->hide();
    toolbarPreview.toggle = action(tr(L"setting.tbPreview"), [this] { togglePreview(); });
}

void WinSettingAppearance::refreshToggleButtons() {
    for (auto [button, on] :
         {std::pair{initialButton, initialEditor.open}, std::pair{toolbarPreview.toggle, toolbarPreview.on}}) {
        if (!button) continue;
        if (on) {
            button->setBorderWidth(0);
            setFill(button, 0xE5E5E5FF, 0xE5E5E5FF);
            // The fill of a switched-on button is the light 0xE5E5E5FF in both themes. In the dark
            // theme the text therefore turns to the near-black 0x171717FF and does not use the
            // theme's own text colour.
            setButtonText(button, isDarkTheme ? 0x171717FF : theme.textPrimary);
        } else {
            // The switched-on look sets the border width to 0, so the border has to be put back
            // here.
            button->setBorder(1, rgba(theme.border));
            setFill(button, theme.surface, theme.outlineHover);
            setButtonText(button, theme.textPrimary);
        }
    }
}

void WinSettingAppearance::selectTab(int tab) {
    if (tab == 2 && (!dornInstalled || !tabNodes[2])) tab = 0;
    // A tab that is out of range or has no node falls back to the toolbar tab: -1, 3, and 2
    // without the plugin all open tab 0. The range tests come first in the condition, so tabNodes
    // is not indexed outside its bounds.
    if (tab < 0 || tab > 2 || !tabNodes[tab]) tab = 0;
    // The plugin preview follows the tab: it is on while tab 2 is open and turned off on the way
    // to another one.
    PluginHost::setPreview(tab == 2);
    currentTab = tab;
    refreshSegTabs();
    if (tab == 0) {
        toolbarPreview.toggle->show();
        initialButton->show();
    } else {
        toolbarPreview.toggle->hide();
        initialButton->hide();
        // Leaving the toolbar tab closes the initial editor. The call is a toggle, so without the
        // test it would open an editor that was closed.
        if (initialEditor.open) toggleInitialEditor();
    }
    for (int i = 0; i < 3; ++i)
        if (tabNodes[i]) {
            if (i == tab) tabNodes[i]->show();
            else tabNodes[i]->hide();
        }
    // Must follow the assignment of currentTab, because isTabAtDefaults uses it to choose which
    // settings to compare.
    refreshRestoreButton();
    refreshToggleButtons();
    if (window) window->requestLayout();
}

// Only the text colour changes and the button still accepts clicks. restoreDefaults repeats the
// comparison and returns when there is nothing to reset.
void WinSettingAppearance::refreshRestoreButton() {
    if (restoreButton) setButtonText(restoreButton, isTabAtDefaults() ? theme.textSecondary : theme.textPrimary);
}

bool WinSettingAppearance::isTabAtDefaults() {
    Setting* setting = settings();
    // Without settings the tab counts as unchanged, so the restore button looks inactive.
    if (!setting) return true;
    switch (currentTab) {
        case 0: return toolbarAtDefaults();
        case 2: return dornAtDefaults();
        default:
            // These values and those written by restoreDefaults have to agree, or the button would
            // still look active after a restore. App theme and language are not compared here, and
            // restoreDefaults leaves them alone too.
            return setting->getFeatureBool(L"pinBorderDefaultEnabled", true) &&
                   setting->getPinBorderColor() == kAccent && setting->getFeatureInt(L"pinBorderWidth", 2) == 2 &&
                   setting->getFeatureInt(L"pinBorderRadius", 6) == 6 &&
                   setting->getFeatureBool(L"trayEnabled", true) && setting->getTrayIconStyle() == 1 &&
                   setting->getFeatureString(L"trayCustomIconPath", L"").empty();
    }
}

void WinSettingAppearance::restoreDefaults() {
    Setting* setting = settings();
    if (!setting || isTabAtDefaults()) return;
    if (currentTab == 0) {
        restoreToolbar();
    } else if (currentTab == 2) {
        // Notifies the plugin and repaints the theme radios by itself, so only the display mode is
        // left to handle below. Size, maximum mode and the collect toggles keep their values, in
        // line with dornAtDefaults, which does not look at them.
        setDornTheme(0);
        setting->setFeatureInt(L"dorn.display_mode", 0);
        // Mode 0 goes with auto_retract true, the same pairing that setDornDisplayMode stores.
        setting->setFeatureBool(L"dorn.auto_retract", true);
        if (dornDisplayModeSelect) {
            // The index and the visible text of the select are set separately, so both have to be
            // brought to the hover entry.
            SettingUi::setDdlIndex(dornDisplayModeSelect, 0);
            SettingUi::setDdlText(dornDisplayModeSelect, tr(L"setting.dornDisplayModeHover"));
        }
        notifyPlugin(L"dorn.display_mode");
    } else {
        // All values are written before the first refresh call, because the refresh functions read
        // them back from Setting.
        setting->setFeatureBool(L"pinBorderDefaultEnabled", true);
        setting->setPinBorderColor(kAccent);
        setting->setFeatureInt(L"pinBorderWidth", 2);
        setting->setFeatureInt(L"pinBorderRadius", 6);
        setting->setFeatureBool(L"trayEnabled", true);
        setting->setFeatureInt(L"trayIconStyle2", 1);
        setting->setFeatureString(L"trayCustomIconPath", L"");
        refreshPinBorderControls();
        refreshPinBorderColor();
        refreshClipPinBorders();
        // The switch is set by hand since neither refreshTrayRadios nor refreshTrayCustom touches
        // it.
        SettingUi::setToggle(traySwitch, true);
        if (AppContext::instance) AppContext::instance->refreshTrayIcon();
        refreshTrayRadios();
        refreshTrayCustom();
    }
    refreshRestoreButton();
    if (window) window->requestLayout();
}

// Three nested circles, each with a corner radius of half its size. The 12-wide inner disc in the
// 16-wide ring leaves a visible rim of 2, and the 6-wide dot has a gap of 3 around it. Only ring
// and dot are handed back, because the disc keeps its colour in both states.
WinSettingAppearance::Radio WinSettingAppearance::addRadio(Node* parent) {
    Radio radio;
    radio.ring = parent->add<Button>();
    // The ring holds only its dot: an empty label would still take a line's height and push the dot off centre.
    radio.ring->label->hide();
    radio.ring->setSize(16, 16);
    radio.ring->setCornerRadius(8);
    radio.ring->setBorderWidth(0);
    radio.ring->setJustifyContent(Flex::JustifyCenter);
    radio.ring->setAlignItems(Flex::AlignCenter);
    radio.ring->setFlexShrink(0);
    auto* inner = radio.ring->add<Node>();
    inner->setSize(12, 12);
    inner->setCornerRadius(6);
    inner->setBackground(rgba(theme.surface));
    inner->setJustifyContent(Flex::JustifyCenter);
    inner->setAlignItems(Flex::AlignCenter);
    radio.dot = inner->add<Node>();
    radio.dot->setSize(6, 6);
    radio.dot->setCornerRadius(3);
    return radio;
}

void WinSettingAppearance::paintRadio(const Radio& radio, bool on) {
    if (!radio.ring) return;
    setFill(radio.ring, on ? kAccent : theme.border, on ? kAccent : theme.border);
    // The dot node stays in place when the radio is off and merely gets an empty colour, so the
    // layout is the same in both states.
    radio.dot->setBackground(on ? rgba(kAccent) : Color{});
}

// ---- app tab

void WinSettingAppearance::initThemeCtrls(Node* parent) {
    // The stored number is the index into the label list below: 0 follow, 1 light, 2 dark. A
    // number outside that range, such as 5, is shown as 0 and not corrected in the settings.
    int selected = settings() ? settings()->getFeatureInt(L"appTheme", 0) : 0;
    if (selected < 0 || selected > 2) selected = 0;
    themeSelect = SettingUi::simpleSelectRow(
        parent, tr(L"setting.theme"), {tr(L"setting.themeFollow"), tr(L"setting.themeLight"), tr(L"setting.themeDark")},
        selected, [this](int i, const std::wstring&) { chooseAppTheme(i); });
}

void WinSettingAppearance::chooseAppTheme(int index) {
    Setting* setting = settings();
    if (!setting || index < 0 || index > 2) return;
    setting->setFeatureInt(L"appTheme", index);
    uint64_t id = WinSetting::instance ? WinSetting::instance->instanceId : 0;
    // The rebuild destroys the window whose select is making this call, so it is queued and not
    // run inside the callback. The setting is read again when the task runs, so after two quick
    // changes the later one is applied.
    postToUi([id] {
        applyAppTheme(Setting::instance ? Setting::instance->getFeatureInt(L"appTheme", 0) : 0);
        // The theme is applied even if the window has been closed in the meantime; only the
        // rebuild depends on it still being there.
        if (liveWindow(id)) rebuildCentre(SettingPage::Appearance);
    });
}

void WinSettingAppearance::initLangCtrls(Node* parent) {
    // items and codes run in parallel: entry 0 is the automatic choice in both, and each language
    // is added to both in the same step. The chosen index can therefore be turned back into a
    // code.
    std::vector<std::wstring> items{tr(L"setting.langFollowSystem")};
    auto codes = std::make_shared<std::vector<std::wstring>>(1, L"auto");
    for (auto& [name, code] : Lang::listLanguages()) {
        items.push_back(name);
        codes->push_back(code);
    }
    int selected = 0;
    if (Setting* setting = settings(); setting && !setting->getLanguageAuto()) {
        // A stored code that is not in the list leaves the first listed language selected. With
        // the codes auto, a and b, a stored b gives index 2 and an unknown code gives 1.
        selected = 1;
        std::wstring current = setting->getLanguage();
        for (size_t i = 1; i < codes->size(); ++i)
            if ((*codes)[i] == current) {
                selected = int(i);
                break;
            }
    }
    languageSelect = SettingUi::simpleSelectRow(parent, tr(L"setting.softwareLang"), items, selected,
                                                [this](int i, const std::wstring&) { chooseLanguage(i); });
}

void WinSettingAppearance::chooseLanguage(int index) {
    // Rebuilds the code list in the order used by initLangCtrls, with the automatic entry at 0.
    // The index is right only as long as listLanguages returns the languages in the same order as
    // when the select was filled.
    std::vector<std::wstring> codes{L"auto"};
    for (auto& [name, code] : Lang::listLanguages()) codes.push_back(code);
    if (index < 0 || size_t(index) >= codes.size()) return;
    std::wstring code = codes[size_t(index)];
    uint64_t id = WinSetting::instance ? WinSetting::instance->instanceId : 0;
    // Queued for the same reason as in chooseAppTheme: the rebuild destroys the window that owns
    // the calling select.
    postToUi([id, code] {
        if (Setting* setting = Setting::instance) {
            // The object is fetched, changed and inserted again, so its other entries survive, and
            // a configuration without a "common" object gets a new one.
            Rt::JsonObject common = setting->configDoc.GetNamedObject(L"common", Rt::JsonObject());
            common.Insert(L"languageAuto", Rt::JsonValue::CreateBooleanValue(code == L"auto"));
            setting->configDoc.Insert(L"common", common);
            setting->saveConfig();
        }
        // "auto" is a marker and not a language code, so it is resolved to the default language
        // before being applied.
        applyLanguage(code == L"auto" ? defaultLanguageCode() : code);
        if (liveWindow(id)) rebuildCentre(SettingPage::Hotkeys);
    });
}

void WinSettingAppearance::initPinBorderCtrls(Node* parent) {
    Setting* setting = settings();
    Node* card = SettingUi::card(parent);
    card->setCornerRadius(14);
    Node* head = headerRow(card);
    addLabel(head, tr(L"setting.pinBorder"), 13, theme.textPrimary);
    spacer(head);
    pinBorderCtrls.toggle = head->add<Button>();
    SettingUi::setToggle(pinBorderCtrls.toggle, !setting || setting->getFeatureBool(L"pinBorderDefaultEnabled", true));
    pinBorderCtrls.toggle->clickEvent.add([this](Button* b) {
        Setting* s = settings();
        if (!s) return;
        // The new state comes from the stored value and not from the look of the button, which is
        // then set to match what was stored.
        bool on = !s->getFeatureBool(L"pinBorderDefaultEnabled", true);
        s->setFeatureBool(L"pinBorderDefaultEnabled", on);
        SettingUi::setToggle(b, on);
        refreshRestoreButton();
    });

    auto* body = card->add<Node>();
    body->setFlexDirection(Flex::Row);
    body->setAlignItems(Flex::AlignEnd);
    auto* lines = body->add<Node>();
    lines->setFlexDirection(Flex::Column);
    lines->setFlexGrow(1);
    lines->setFlexShrink(1);
    lines->setMarginRight(16);

    auto* colorLine = lines->add<Node>();
    colorLine->setFlexDirection(Flex::Row);
    colorLine->setAlignItems(Flex::AlignCenter);
    colorLine->setMarginBottom(10);
    Label* colorTitle = addLabel(colorLine, tr(L"setting.pinBorderColor"), 13, theme.textPrimary);
    colorTitle->setWidth(56);
    colorTitle->setFlexShrink(0);
    pinBorderCtrls.swatch = colorLine->add<Button>();
    pinBorderCtrls.swatch->setSize(18, 18);
    pinBorderCtrls.swatch->setCornerRadius(2);
    pinBorderCtrls.swatch->setMarginLeft(7);
    pinBorderCtrls.colorText = addLabel(colorLine, L"", 11, theme.textFaint);
    pinBorderCtrls.colorText->setMarginLeft(8);
    pinBorderCtrls.swatch->clickEvent.add([this](Button*) {
        Setting* s = settings();
        uint32_t chosen = 0;
        if (!s || !chooseColor(owner->hwnd, s->getPinBorderColor(), pinBorderCustomColors, chosen)) return;
        // Forces full opacity: 0x11223300 is stored as 0x112233FF. The lowest byte matters because
        // isTabAtDefaults compares the whole number with kAccent, whose alpha is FF.
        s->setPinBorderColor(chosen | 0xFF);
        refreshPinBorderControls();
        refreshPinBorderColor();
        refreshClipPinBorders();
        refreshRestoreButton();
    });

    // Hands the slider and its value label back through the reference parameters, so that
    // refreshPinBorderControls can set them later. Values run from 0 to max in steps of 1; max is
    // 12 for the width and 24 for the radius.
    auto sliderLine = [&](const std::wstring& title, float max, Slider*& slider, Label*& valueText,
                          const wchar_t* key, int def) {
        auto* line = lines->add<Node>();
        line->setFlexDirection(Flex::Row);
        line->setAlignItems(Flex::AlignCenter);
        line->setWidthPercent(100);
        line->setMarginBottom(10);
        Label* label = addLabel(line, title, 13, theme.textPrimary);
        label->setWidth(56);
        label->setFlexShrink(0);
        slider = line->add<Slider>();
        slider->setFlexGrow(1);
        slider->setFlexShrink(1);
        slider->setHeight(20);
        slider->setRange(0, max);
        slider->setStep(1);
        slider->setTrackColor(rgba(theme.border));
        slider->setFillColor(rgba(kAccent));
        slider->setThumbColor(rgba(theme.primaryFill));
        slider->setThumbHoverColor(rgba(theme.primaryFill));
        valueText = addLabel(line, L"", 12, theme.textFaint);
        valueText->setWidth(36);
        valueText->setFlexShrink(0);
        valueText->setMarginLeft(8);
        std::wstring name = key;
        Label* text = valueText;
        slider->valueChangedEvent.add([this, name, text, def](Slider*, float v) {
            Setting* s = settings();
            // updating_ is true while refreshPinBorderControls moves the sliders from code. Such a
            // change must not be taken for user input and written back to the settings.
            if (!s || updating_) return;
            // Rounds to the nearest whole number: 2.6 becomes 3 and 2.4 becomes 2. Adding a half
            // is enough because the range starts at 0.
            int n = int(v + 0.5f);
            s->setFeatureInt(name.c_str(), n);
            text->setText(std::to_wstring(n) + L"px");
            refreshPinBorderPreview();
            refreshPinBorderColor();
            refreshClipPinBorders();
            refreshRestoreButton();
        });
    };
    sliderLine(tr(L"setting.pinBorderWidth"), 12, pinBorderCtrls.widthSlider, pinBorderCtrls.widthText,
               L"pinBorderWidth", 2);
    sliderLine(tr(L"setting.pinBorderRadius"), 24, pinBorderCtrls.radiusSlider, pinBorderCtrls.radiusText,
               L"pinBorderRadius", 6);

    pinBorderCtrls.preview = body->add<Node>();
    pinBorderCtrls.preview->setSize(136, 80);
    pinBorderCtrls.preview->setFlexShrink(0);
    pinBorderCtrls.preview->setJustifyContent(Flex::JustifyCenter);
    pinBorderCtrls.preview->setAlignItems(Flex::AlignCenter);
    addLabel(pinBorderCtrls.preview, tr(L"setting.pinPreview"), 11, theme.textFaint);
    // Fills the empty labels and sets both sliders. It uses the swatch, sliders and labels without
    // null tests, so it has to come after all of them have been created.
    refreshPinBorderControls();
}

void WinSettingAppearance::refreshPinBorderControls() {
    Setting* setting = settings();
    uint32_t color = setting ? setting->getPinBorderColor() : kAccent;
    int width = setting ? setting->getFeatureInt(L"pinBorderWidth", 2) : 2;
    int radius = setting ? setting->getFeatureInt(L"pinBorderRadius", 6) : 6;
    SettingUi::setToggle(pinBorderCtrls.toggle, !setting || setting->getFeatureBool(L"pinBorderDefaultEnabled", true));
    setFill(pinBorderCtrls.swatch, color, color);
    pinBorderCtrls.colorText->setText(colorText(color));
    // Keeps the slider handlers from storing anything during the two setValue calls. It has to be
    // cleared again right after them, or later drags by the user would be ignored.
    updating_ = true;
    pinBorderCtrls.widthSlider->setValue(float(width));
    pinBorderCtrls.radiusSlider->setValue(float(radius));
    updating_ = false;
    pinBorderCtrls.widthText->setText(std::to_wstring(width) + L"px");
    pinBorderCtrls.radiusText->setText(std::to_wstring(radius) + L"px");
    refreshPinBorderPreview();
}

void WinSettingAppearance::refreshPinBorderPreview() {
    Setting* setting = settings();
    if (!pinBorderCtrls.preview || !setting) return;
    int width = setting->getFeatureInt(L"pinBorderWidth", 2);
    pinBorderCtrls.preview->setCornerRadius(float(setting->getFeatureInt(L"pinBorderRadius", 6)));
    pinBorderCtrls.preview->setBackground(rgba(theme.surface));
    // A width of 0 is a valid slider position and means no border, so the stored colour is not
    // used in that case.
    if (width < 1) pinBorderCtrls.preview->setBorder(0, Color{});
    else pinBorderCtrls.preview->setBorder(float(width), rgba(setting->getPinBorderColor()));
}

void WinSettingAppearance::initTrayCtrls(Node* parent) {
    Setting* setting = settings();
    Node* card = SettingUi::card(parent);
    card->setCornerRadius(14);
    Node* head = headerRow(card);
    addLabel(head, tr(L"setting.trayIcon"), 13, theme.textPrimary);
    SettingUi::addFeatureTip(head, tr(L"setting.trayTip"));
    spacer(head);
    traySwitch = head->add<Button>();
    SettingUi::setToggle(traySwitch, !setting || setting->getFeatureBool(L"trayEnabled", true));
    traySwitch->clickEvent.add([this](Button* b) {
        Setting* s = settings();
        if (!s) return;
        bool on = !s->getFeatureBool(L"trayEnabled", true);
        s->setFeatureBool(L"trayEnabled", on);
        SettingUi::setToggle(b, on);
        if (AppContext::instance) AppContext::instance->refreshTrayIcon();
        refreshRestoreButton();
    });

    const wchar_t* keys[4] = {L"setting.trayFollow", L"setting.trayTheme", L"setting.trayCustomColor",
                              L"setting.trayCustomIcon"};
    Node* line = nullptr;
    // The style number serves as index into keys and trayRadios and is also the value stored under
    // trayIconStyle2, so the order of the four cells cannot change by itself. Even styles start a
    // new line, which puts 0 and 1 in the first line and 2 and 3 in the second.
    for (int style = 0; style < 4; ++style) {
        if (style % 2 == 0) {
            line = card->add<Node>();
            line->setFlexDirection(Flex::Row);
            line->setWidthPercent(100);
            if (style == 0) line->setMarginBottom(8);
        }
        auto* cell = line->add<Node>();
        cell->setFlexGrow(1);
        cell->setFlexShrink(1);
        // With a basis of 0 and equal growth, the two cells of a line share its width evenly,
        // however long their labels are.
        YGNodeStyleSetFlexBasis(cell->yogaNode, 0);
        cell->setFlexDirection(Flex::Row);
        cell->setAlignItems(Flex::AlignCenter);
        cell->setPadding(8, 8, 12, 8);
        cell->setCornerRadius(8);
        cell->setBorder(1, rgba(theme.border));
        if (style % 2) cell->setMarginLeft(8);
        auto* holder = cell->add<Node>();
        holder->setSize(34, 34);
        holder->setMarginRight(8);
        holder->setJustifyContent(Flex::JustifyCenter);
        holder->setAlignItems(Flex::AlignCenter);
        if (style < 2) {
            uint32_t color = kAccent;
            trayGlyphColor(style, color);
            Label* glyph = addLabel(holder, std::wstring(1, kTrayGlyph), 34, color);
            glyph->setFontFamily(L"font_family");
        } else if (style == 2) {
            // For this style the sample glyph is itself a button: its text colour shows the stored
            // colour, set by refreshTrayCustom, and a click opens the colour dialog.
            trayColorButton = holder->add<Button>();
            trayColorButton->setSize(34, 34);
            trayColorButton->label->setFontFamily(L"font_family");
            trayColorButton->label->setFontSize(34);
            trayColorButton->label->setText(std::wstring(1, kTrayGlyph));
            setFill(trayColorButton, 0, 0);
            trayColorButton->clickEvent.add([this](Button*) {
                Setting* s = settings();
                uint32_t chosen = 0;
                if (!s || !chooseColor(owner->hwnd, s->getTrayCustomColor(), trayCustomColors, chosen)) return;
                // Stored as the unsigned 0xRRGGBBAA number.
                s->features().Insert(L"trayCustomColor", Rt::JsonValue::CreateNumberValue(double(chosen | 0xFF)));
                // The colour was inserted straight into the features object, so it is saved
                // explicitly. setTrayStyle then selects the custom colour style, so picking a
                // colour also switches to it.
                s->saveConfig();
                setTrayStyle(2);
            });
        } else {
            // The image and the upload button share this holder, with the button absolutely
            // positioned over the image. refreshTrayCustom decides which of the two looks is
            // shown.
            holder->setPositionType(Flex::Relative);
            trayImage = holder->add<ImageBox>();
            trayImage->setSize(32, 32);
            trayImage->setCornerRadius(6);
            trayImage->hide();
            trayUploadButton = holder->add<Button>();
            trayUploadButton->setPositionType(Flex::Absolute);
            trayUploadButton->clickEvent.add([this](Button*) { pickTrayIcon(); });
        }
        Label* label = addLabel(cell, tr(keys[style]), 13, theme.textPrimary);
        label->setFlexShrink(1);
        if (style == 3) SettingUi::addFeatureTip(cell, tr(L"setting.trayUploadTip"));
        spacer(cell);
        Radio& radio = trayRadios[style] = addRadio(cell);
        radio.ring->clickEvent.add([this, style](Button*) {
            Setting* s = settings();
            // The custom icon style cannot be selected while no path is stored. The click opens
            // the file picker first, and if that is cancelled the earlier style stays selected.
            if (style == 3 && s && s->getFeatureString(L"trayCustomIconPath", L"").empty()) {
                pickTrayIcon();
                return;
            }
            setTrayStyle(style);
        });
    }
    refreshTrayRadios();
    refreshTrayCustom();
}

void WinSettingAppearance::setTrayStyle(int style) {
    // The style is stored before the refresh calls because they read it back from Setting.
    if (Setting* setting = settings()) setting->setFeatureInt(L"trayIconStyle2", std::clamp(style, 0, 3));
    if (AppContext::instance) AppContext::instance->refreshTrayIcon();
    refreshTrayRadios();
    refreshTrayCustom();
    refreshRestoreButton();
}

void WinSettingAppearance::pickTrayIcon() {
    std::wstring path = chooseTrayIcon ? chooseTrayIcon(owner) : std::wstring();
    Setting* setting = settings();
    if (path.empty() || !setting) return;
    // The path has to be stored before setTrayStyle, which reloads the tray icon and the sample
    // image from the settings. A cancelled dialog returns earlier and leaves both path and style
    // alone.
    setting->setFeatureString(L"trayCustomIconPath", path);
    setTrayStyle(3);
}

void WinSettingAppearance::refreshTrayRadios() {
    // Without settings the radio for style 1 is lit, the same style that isTabAtDefaults takes as
    // the default.
    int current = settings() ? settings()->getTrayIconStyle() : 1;
    for (int i = 0; i < 4; ++i) {
        const Radio& radio = trayRadios[i];
        if (!radio.ring) continue;
        paintRadio(radio, i == current);
    }
}

void WinSettingAppearance::refreshTrayCustom() {
    Setting* setting = settings();
    if (!setting) return;
    if (trayColorButton) setButtonText(trayColorButton, setting->getTrayCustomColor());
    if (!trayUploadButton) return;
    std::wstring path = setting->getFeatureString(L"trayCustomIconPath", L"");
    // A stored path whose file no longer exists is treated like no icon: the upload look appears,
    // while the path itself stays in the settings.
    bool hasIcon = !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (hasIcon) {
        // The image is requested in device pixels: at a scale of 1.5 the 32-wide box asks for 48.
        trayImage->loadFile(path, 32 * owner->scale, 32 * owner->scale);
        trayImage->show();
        trayUploadButton->setSize(32, 32);
        // An offset of 1 centres the 32-wide button in the 34-wide holder, exactly over the image.
        trayUploadButton->setPosition(Flex::EdgeLeft, 1);
        trayUploadButton->setPosition(Flex::EdgeTop, 1);
        trayUploadButton->label->setFontFamily(L"font_family");
        trayUploadButton->label->setFontSize(18);
        trayUploadButton->label->setText(L"\uE652");
        // The glyph has an empty colour until the mouse is over the icon. Then it turns white on a
        // black layer with alpha 0x99, which is 60 percent, so that it stays readable on any
        // picture.
        trayUploadButton->setTextColor(Color{});
        trayUploadButton->setHoverTextColor(rgba(0xFFFFFFFF));
        setFill(trayUploadButton, 0, 0x00000099);
        trayUploadButton->setBorderWidth(0);
    } else {
        // The same button switches between the two looks, so every property set in the branch
        // above is set here as well. One added to only one branch would remain after a switch.
        trayImage->hide();
        trayUploadButton->setSize(34, 34);
        trayUploadButton->setPosition(Flex::EdgeLeft, 0);
        trayUploadButton->setPosition(Flex::EdgeTop, 0);
        trayUploadButton->label->setFontFamily(L"");
        trayUploadButton->label->setFontSize(10);
        trayUploadButton->label->setText(tr(L"setting.trayUpload"));
        setButtonText(trayUploadButton, theme.textSecondary);
        setFill(trayUploadButton, theme.pillsBackground, theme.pillsBackground);
        trayUploadButton->setBorder(1, rgba(theme.border));
    }
}

// ---- Dorn tab

void WinSettingAppearance::buildDornTab(Node* parent) {
    Setting* setting = settings();
    parent->setFlexDirection(Flex::Column);
    Node* tab = parent;

    SettingUi::tipLabel(tab, tr(L"setting.dornThemeGroup"));
    Node* themes = SettingUi::column(tab);
    std::wstring assets = pluginDir() + L"\\dorn\\assets\\";
    for (int i = 0; i < 4; ++i) {
        auto* button = themes->add<Button>();
        dornThemeButtons[i] = button;
        button->label->setText(L"");
        button->setWidthPercent(100);
        button->setFlexDirection(Flex::Row);
        button->setAlignItems(Flex::AlignCenter);
        button->setJustifyContent(Flex::JustifyStart);
        setFill(button, theme.surface, theme.surface);
        button->setBorder(1, rgba(theme.border));
        button->setCornerRadius(14);
        button->setPadding(8, 0, 16, 0);
        button->clickEvent.add([this, i](Button*) { setDornTheme(i); });
        auto* picture = button->add<ImageBox>();
        picture->setSize(116, 52);
        picture->setFlexShrink(0);
        picture->setMarginRight(12);
        // The pictures are theme_0.png to theme_3.png in the plugin's asset folder. If one is
        // missing, its box stays empty but keeps its size, so the labels still line up. They are
        // loaded at twice the box size, 232 by 104 for a box of 116 by 52, times the window scale.
        std::wstring file = assets + L"theme_" + std::to_wstring(i) + L".png";
        if (GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES)
            picture->loadFile(file, owner->scale * 232, owner->scale * 104);
        Label* label = addLabel(button, tr(L"setting.dornTheme" + std::to_wstring(i)), 13, theme.textPrimary);
        label->setFlexGrow(1);
        label->setFlexShrink(1);
        Radio& radio = dornThemeRadios[i] = addRadio(button);
        radio.ring->setMarginLeft(12);
        radio.ring->clickEvent.add([this, i](Button*) { setDornTheme(i); });
    }
    SettingUi::arrangeTwoColumns(themes);
    for (Button* button : dornThemeButtons) button->setHeight(72);
    refreshDornThemeRadios();

    SettingUi::tipLabel(tab, tr(L"setting.dornCollectGroup"));
    Node* rows = SettingUi::column(tab);
    // Adds one switch row tied to a boolean setting. notify decides whether the plugin is told
    // about a change; quick_pin_hang is only stored. The key is copied into a string that the
    // handler can keep.
    auto toggle = [&](const wchar_t* title, const wchar_t* key, bool def, bool notify) {
        std::wstring name = key;
        SettingUi::simpleToggleRow(rows, tr(title), setting && setting->getFeatureBool(key, def),
                                   [this, name, notify](bool on) {
                                       if (Setting* s = settings()) s->setFeatureBool(name.c_str(), on);
                                       if (notify) notifyPlugin(name);
                                   });
    };
    toggle(L"setting.dornAutoCapture", L"dorn.auto_capture", true, true);
    toggle(L"setting.dornQuickPinHang", L"dorn.quick_pin_hang", false, false);
    toggle(L"setting.dornHideEnvelope", L"dorn.hide_envelope", false, true);
    toggle(L"setting.dornHideBasket", L"dorn.hide_basket", false, true);

    // -1 stands for a display mode that has not been stored yet. It is then derived from
    // auto_retract, true giving mode 0 and false giving mode 2, and written back so that later
    // reads find it. dornAtDefaults applies the same rule.
    int mode = setting ? setting->getFeatureInt(L"dorn.display_mode", -1) : 0;
    if (mode < 0) {
        mode = !setting || setting->getFeatureBool(L"dorn.auto_retract", true) ? 0 : 2;
        if (setting) setting->setFeatureInt(L"dorn.display_mode", mode);
    }
    dornDisplayModeSelect = SettingUi::selectRow(
        rows, tr(L"setting.dornDisplayMode"), L"",
        {tr(L"setting.dornDisplayModeHover"), tr(L"setting.dornDisplayModeHotkey"),
         tr(L"setting.dornDisplayModeAlways")},
        std::min(mode, 2), [this](int i, const std::wstring&) { setDornDisplayMode(i); }, false, L"");
    // Keeps a stored number within the entries of its select: a size of 7 is shown as 2, and -3 as
    // 0.
    auto clampedInt = [&](const wchar_t* key, int def, int max) {
        int v = setting ? setting->getFeatureInt(key, def) : def;
        return std::clamp(v, 0, max);
    };
    SettingUi::simpleSelectRow(
        rows, tr(L"setting.dornSize"),
        {tr(L"setting.dornSizeSmall"), tr(L"setting.dornSizeMedium"), tr(L"setting.dornSizeLarge")},
        clampedInt(L"dorn.size", 1, 2), [this](int i, const std::wstring&) {
            if (Setting* s = settings()) s->setFeatureInt(L"dorn.size", std::clamp(i, 0, 2));
            notifyPlugin(L"dorn.size");
        });
    SettingUi::selectRow(
        rows, tr(L"setting.dornMaxMode"), L"", {tr(L"setting.dornMaxModeAuto"), tr(L"setting.dornMaxModeUnlimited")},
        clampedInt(L"dorn.max_mode", 0, 1),
        [this](int i, const std::wstring&) {
            if (Setting* s = settings()) s->setFeatureInt(L"dorn.max_mode", std::clamp(i, 0, 1));
            notifyPlugin(L"dorn.max_mode");
        },
        false, L"");
    SettingUi::arrangeTwoColumns(rows);
}

void WinSettingAppearance::setDornDisplayMode(int mode) {
    Setting* setting = settings();
    if (!setting) return;
    mode = std::clamp(mode, 0, 2);
    setting->setFeatureInt(L"dorn.display_mode", mode);
    // Keeps the older boolean in step with the mode: only mode 0 counts as retracting, while 1 and
    // 2 store false.
    setting->setFeatureBool(L"dorn.auto_retract", mode == 0);
    notifyPlugin(L"dorn.display_mode");
    refreshRestoreButton();
}

void WinSettingAppearance::setDornTheme(int value) {
    Setting* setting = settings();
    if (!setting) return;
    // Clamped to the four themes that have a button and a radio on the tab.
    setting->setFeatureInt(L"dorn.theme", std::clamp(value, 0, 3));
    PluginHost::state.themeOverride = -1;
    notifyPlugin(L"dorn.theme");
    refreshDornThemeRadios();
    refreshRestoreButton();
}

void WinSettingAppearance::refreshDornThemeRadios() {
    int current = settings() ? settings()->getFeatureInt(L"dorn.theme", 0) : 0;
    // A stored theme outside 0 to 3 matches no index, so no radio is lit.
    for (int i = 0; i < 4; ++i) {
        const Radio& radio = dornThemeRadios[i];
        if (!radio.ring) continue;
        paintRadio(radio, i == current);
    }
}

// Only the key is sent and not the new value, so the handlers store the setting before calling
// this.
void WinSettingAppearance::notifyPlugin(const std::wstring& key) { PluginHost::sendCommand(key); }

// Uses the settings without a null test and relies on isTabAtDefaults having made it. A missing
// display mode is derived from auto_retract without being stored, so this check changes nothing.
// With nothing stored at all, the mode comes out as 0 and the theme as 0, which counts as default.
bool WinSettingAppearance::dornAtDefaults() {
    Setting* setting = settings();
    int mode = setting->getFeatureInt(L"dorn.display_mode", -1);
    if (mode < 0) mode = setting->getFeatureBool(L"dorn.auto_retract", true) ? 0 : 2;
    return mode == 0 && setting->getFeatureInt(L"dorn.theme", 0) == 0;
}
