// The appearance page: the toolbar editor's list rules, chips clicked and dragged with window messages, the app
// tab's theme and language rebuilds, pin border and tray restore, the toolbar palette and size, the initial tool
// properties, and the Dorn tab with the test plug-in installed.
#include <shlobj.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "CentreFixture.h"
#include "Annot/ToolTable.h"
#include "Nimb/Lang.h"
#include "Pin/ClipPin.h"
#include "Nimb/SettingPopup.h"
#include "Nimb/Slider.h"
#include "Nimb/TextBox.h"
#include "Nimb/Theme.h"
#include "Plugin/PluginHost.h"
#include "Setting/ToolbarEditor.h"
#include "Setting/WinSettingAppearance.h"
#include "Support/Photograph.h"
#include "Tool/ToolbarLayout.h"
#include "Tool/ToolbarPalette.h"

using namespace ToolbarEditor;
using Ids = std::vector<std::wstring>;

// Each case works on its own copies of the two lists, which commitDrop edits in place. Where it
// returns false the lists must come back as they were. True doesn't promise a change, though:
// "arrow" dropped right after itself is applied and the order stays the same.
TEST(ToolbarEditorRules, ClicksAndDropsChangeTheLists) {
    struct Case {
        const char* name;
        // Which bar is edited. The rules depend on it: "confirm" may leave the bar of kind 2,
        // while "cancel" stays on both kinds tried here.
        int kind;
        Ids shown, hidden;
        // Holds the id, the row it comes from, the row it goes to and the index there. The index
        // counts the row with the dragged item still in it: "arrow" at 2 dropped at 3 loses its
        // own slot first and ends at 2 again.
        Drop drop;
        bool applied;
        Ids shownAfter, hiddenAfter;
    };
    // The numbers 0 and 2 are taken by separators on the bar, so the next new one becomes
    // "split-1".
    const Ids bar{L"rect", L"split-0", L"arrow", L"split-2", L"cancel", L"confirm"};
    // "split-extra" is the source of new separators and not a separator itself: it keeps the first
    // hidden slot, and dragging it to the bar leaves it in place.
    const Ids spare{L"split-extra", L"pen"};
    // The first two cases dereference clickDrop's result, so a click must yield a drop for them.
    // In the last case the stored hidden list lacks "split-extra" and holds "split-5": the commit
    // puts the first in front and removes the second, and index 9, far past the end, simply
    // appends "rect".
    const Case cases[] = {
        {"a bar item to the hidden row's end", 0, bar, spare, *clickDrop(L"rect", BarRow, 6, 2), true,
         {L"split-0", L"arrow", L"split-2", L"cancel", L"confirm"}, {L"split-extra", L"pen", L"rect"}},
        {"a hidden item to the bar's end", 0, bar, spare, *clickDrop(L"pen", HiddenRow, 6, 2), true,
         {L"rect", L"split-0", L"arrow", L"split-2", L"cancel", L"confirm", L"pen"}, {L"split-extra"}},
        {"a new separator takes the smallest free number", 0, bar, spare, {L"split-extra", HiddenRow, BarRow, 1},
         true, {L"rect", L"split-1", L"split-0", L"arrow", L"split-2", L"cancel", L"confirm"}, spare},
        {"a separator dropped on the hidden row is deleted", 0, bar, spare, {L"split-0", BarRow, HiddenRow, 2}, true,
         {L"rect", L"arrow", L"split-2", L"cancel", L"confirm"}, spare},
        {"a drop before split-extra lands at 1", 0, bar, spare, {L"arrow", BarRow, HiddenRow, 0}, true,
         {L"rect", L"split-0", L"split-2", L"cancel", L"confirm"}, {L"split-extra", L"arrow", L"pen"}},
        {"split-extra on its own row", 0, bar, spare, {L"split-extra", HiddenRow, HiddenRow, 2}, false, bar, spare},
        {"a drop right after itself keeps the order", 0, bar, spare, {L"arrow", BarRow, BarRow, 3}, true, bar, spare},
        {"cancel stays on the capture bar", 0, bar, spare, {L"cancel", BarRow, HiddenRow, 2}, false, bar, spare},
        {"confirm leaves the demo-canvas bar", 2, bar, spare, {L"confirm", BarRow, HiddenRow, 2}, true,
         {L"rect", L"split-0", L"arrow", L"split-2", L"cancel"}, {L"split-extra", L"pen", L"confirm"}},
        {"cancel stays on the demo-canvas bar", 2, bar, spare, {L"cancel", BarRow, HiddenRow, 2}, false, bar, spare},
        {"an id no longer in its row", 0, bar, spare, {L"text", BarRow, HiddenRow, 1}, false, bar, spare},
        {"a stored hidden list is normalised", 0, bar, {L"pen", L"split-5"}, {L"rect", BarRow, HiddenRow, 9}, true,
         {L"split-0", L"arrow", L"split-2", L"cancel", L"confirm"}, {L"split-extra", L"pen", L"rect"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ids shown = c.shown, hidden = c.hidden;
        EXPECT_EQ(commitDrop(c.kind, shown, hidden, c.drop), c.applied);
        EXPECT_EQ(shown, c.shownAfter);
        EXPECT_EQ(hidden, c.hiddenAfter);
    }
    // A click on the separator source gives no drop at all, so a caller has to test the result
    // before using it.
    EXPECT_FALSE(clickDrop(L"split-extra", HiddenRow, 6, 2));
    // The two distances are added without their signs and a drag needs more than 6: (-3, 3) gives
    // 6 and is still a click, (4, -3) gives 7 and drags. Neither the longer side (4) nor the
    // straight distance (5) would tell these cases apart correctly.
    EXPECT_FALSE(startsDrag(6, 0));
    EXPECT_FALSE(startsDrag(-3, 3));
    EXPECT_TRUE(startsDrag(4, -3));
    EXPECT_TRUE(startsDrag(0, 7));
}

TEST(ToolbarEditorRules, DropIndexFollowsTheLineUnderThePoint) {
    // Two lines of three 36-pixel chips, 42 apart.
    std::vector<ChipBox> chips;
    // The integer division and remainder give line and column before the conversion to float: chip
    // 4 stands at x 42, y 42.
    for (int i = 0; i < 6; ++i) chips.push_back({float(i % 3) * 42, float(i / 3) * 42, 36, 36});
    const struct {
        float x, y;
        int row, index;
    } cases[] = {{5, 10, BarRow, 0},     {30, 10, BarRow, 1},  {200, 10, BarRow, 6}, {30, 60, BarRow, 4},
                 {200, 70, BarRow, 6},   {5, 10, HiddenRow, 1}, {50, 50, HiddenRow, 4}};
    // On the first line x 5 lies before the middle of chip 0 (18) and gives 0, x 30 lies after it
    // and gives 1. Right of a line's last chip the result is the end of the whole list, so 200 on
    // the first line gives 6 and not 3. In the hidden row 0 is raised to 1, because "split-extra"
    // owns the first slot.
    for (auto& c : cases) EXPECT_EQ(dropIndex(chips, c.x, c.y, c.row), c.index) << c.x << "," << c.y;
    EXPECT_EQ(dropIndex({}, 0, 0, BarRow), 0);
    // The lower limit of 1 holds even for a hidden row without chips.
    EXPECT_EQ(dropIndex({}, 0, 0, HiddenRow), 1);
}

TEST(InitialToolProperties, ChipOrderAndPropertyText) {
    std::vector<std::wstring> ids;
    for (const ToolDesc& desc : toolTable) ids.push_back(desc.id());
    // The sort has to be stable: tools with equal keys keep their table order, which the check of
    // the last three ids relies on.
    std::stable_sort(ids.begin(), ids.end(), [](const std::wstring& a, const std::wstring& b) {
        return WinSettingAppearance::toolChipSortKey(a) < WinSettingAppearance::toolChipSortKey(b);
    });
    // An id that isn't found gives the size of the list, one past the last valid position.
    auto at = [&](const wchar_t* id) { return std::find(ids.begin(), ids.end(), id) - ids.begin(); };
    EXPECT_EQ(at(L"line"), at(L"arrow") + 1);
    EXPECT_EQ(at(L"laser"), at(L"line") + 1);
    EXPECT_EQ(ids.front(), L"show-cursor");
    // Tools the capture bar does not show come last, in table order.
    EXPECT_EQ(Ids(ids.end() - 3, ids.end()), (Ids{L"patina", L"watermark", L"highlight"}));

    const struct {
        const wchar_t* text;
        int stored;
    } texts[] = {{L"a1b2", 12}, {L"", 1}, {L"x", 1}, {L"0", 1}, {L"99", 64}, {L"99999999999999999999", 64}};
    // Only the digits count, then the number is held between 1 and 64. Text without digits gives
    // the minimum, and the twenty-digit number must end at the maximum instead of overflowing.
    for (auto& t : texts) EXPECT_EQ(WinSettingAppearance::commitPropertyText(t.text, 1, 64), t.stored) << t.text;
}

// Opens the centre on its appearance page with a stubbed colour dialog and an own plug-in folder.
// Tests prepare their settings first and then call open(), since the page reads them while it is
// built.
class AppearancePageTest : public CentreTest {
protected:
    // Points into the centre window and is valid only as long as that window. After a rebuild it
    // must be fetched again from the new one.
    WinSettingAppearance* page = nullptr;
    std::vector<uint32_t> colorPicks;  // colours the stubbed dialog hands back, in turn

    void SetUp() override {
        CentreTest::SetUp();
        // The palette is a global that outlives a test, so it is reset both here and in TearDown.
        toolbarPaletteConfig = ToolbarPaletteConfig{};
        CreateDirectoryW(componentDir().c_str(), nullptr);
        setting->setPluginDir(componentDir());
        WinSettingAppearance::chooseColor = [this](HWND, uint32_t, COLORREF*, uint32_t& chosen) {
            // With no colour queued the stub reports that nothing was chosen. Otherwise each call
            // takes the first colour, so a test queues one for every dialog it expects.
            if (colorPicks.empty()) return false;
            chosen = colorPicks.front();
            colorPicks.erase(colorPicks.begin());
            return true;
        };
    }
    // The page pointer is dropped before the base fixture cleans up, and the plug-in is unloaded
    // only after that. The preview flag and the palette are globals and would otherwise leak into
    // the next test.
    void TearDown() override {
        page = nullptr;
        CentreTest::TearDown();
        PluginHost::unload();
        PluginHost::state.previewActive = false;
        toolbarPaletteConfig = ToolbarPaletteConfig{};
    }
    void open() {
        WinSetting* window = openCentre(SettingPage::Appearance);
        ASSERT_TRUE(window && window->appearancePage);
        page = window->appearancePage;
        // Clicks and drags aim at node positions, which exist only after a layout.
        layOut(*window);
    }
    // The page greys the restore button when nothing differs from the defaults, so the tests read
    // the text colour as that answer.
    bool restoreIsGrey() { return page->restoreButton->textColor == SettingUi::rgba(theme.textSecondary); }
    // A radio's dot, or a swatch's colour, sits in the middle of its ring, as laid out.
    static void expectCentred(const Nimb::Node* ring, const Nimb::Node* inner, const char* which) {
        ASSERT_TRUE(ring && inner) << which;
        // Without a layout all positions would be zero and the two checks below would pass for
        // nothing.
        EXPECT_GT(ring->width, 0) << which;
        EXPECT_NEAR(inner->left + inner->width / 2, ring->left + ring->width / 2, 1) << which;
        EXPECT_NEAR(inner->top + inner->height / 2, ring->top + ring->height / 2, 1) << which;
    }

    // Waits until a rebuilt centre shows a page.
    WinSetting* rebuiltOn(uint64_t oldId, int pageNumber) {
        // The new window is recognised by its id, since it could be created at the old one's
        // address. Waiting for the page node as well makes sure the page is built before it is
        // laid out. On a timeout the caller gets null.
        bool ok = TestUtil::pumpUntil([&] {
            WinSetting* w = WinSetting::instance;
            return w && w->instanceId != oldId && w->hwnd && w->currentPage == pageNumber &&
                   w->currentPageNode() != nullptr;
        });
        if (!ok) return nullptr;
        layOut(*WinSetting::instance);
        return WinSetting::instance;
    }
};

TEST_F(AppearancePageTest, WithoutThePluginTwoTabsAndTabTwoShowsTabZero) {
    open();
    EXPECT_FALSE(page->dornTabButton);
    EXPECT_FALSE(page->tabNodes[2]);
    // Tab 2 needs the plug-in. Asking for it without one must land on tab 0 and must not switch
    // the preview on.
    page->selectTab(2);
    EXPECT_EQ(page->currentTab, 0);
    EXPECT_FALSE(PluginHost::state.previewActive);
    click(page->appTabButton);
    EXPECT_EQ(page->currentTab, 1);
    // The preview toggle belongs to the toolbar tab, so it hides here and shows again once the
    // kind button leads back to tab 0.
    EXPECT_FALSE(page->toolbarPreview.toggle->visual->isVisible());
    click(page->kindButton);
    EXPECT_EQ(page->currentTab, 0);
    EXPECT_TRUE(page->toolbarPreview.toggle->visual->isVisible());
}

TEST_F(AppearancePageTest, DornTabPreviewThemeDisplayModeAndRestore) {
    // Both flags must be stored before open(), because building the page turns them into the
    // display mode: no automatic retraction together with a hidden basket gives 2.
    setting->setFeatureBool(L"dorn.auto_retract", false);
    setting->setFeatureBool(L"dorn.hide_basket", true);
    // The plug-in has to be there before the page is built, as that decides whether the third tab
    // exists.
    installPlugin();
    open();
    ASSERT_TRUE(page->dornTabButton);
    // The older form of the display mode gives mode 2, stored at once.
    EXPECT_EQ(setting->getFeatureInt(L"dorn.display_mode", -1), 2);

    click(page->dornTabButton);
    EXPECT_EQ(page->currentTab, 2);
    EXPECT_TRUE(PluginHost::state.previewActive);
    EXPECT_TRUE(pluginGot("command dorn.preview"));
    // Display mode 2 differs from the 0 that a restore writes, so the button is active before
    // anything is clicked.
    EXPECT_FALSE(restoreIsGrey());

    click(page->dornThemeButtons[3]);
    EXPECT_EQ(setting->getFeatureInt(L"dorn.theme", -1), 3);
    EXPECT_TRUE(pluginGot("command dorn.theme"));
    EXPECT_EQ(page->dornThemeRadios[3].dot->background, SettingUi::rgba(0x34C759FF));

    ASSERT_TRUE(choose(page->dornDisplayModeSelect, tr(L"setting.dornDisplayModeHover")));
    drain();
    EXPECT_EQ(setting->getFeatureInt(L"dorn.display_mode", -1), 0);
    // The default passed in is the opposite of the expected value, here and below, so a key that
    // was never written fails the check.
    EXPECT_TRUE(setting->getFeatureBool(L"dorn.auto_retract", false));
    page->setDornDisplayMode(1);
    EXPECT_FALSE(setting->getFeatureBool(L"dorn.auto_retract", true));

    click(page->restoreButton);
    EXPECT_EQ(disk().GetNamedObject(L"features").GetNamedNumber(L"dorn.theme"), 0);
    EXPECT_EQ(setting->getFeatureInt(L"dorn.display_mode", -1), 0);
    EXPECT_TRUE(setting->getFeatureBool(L"dorn.auto_retract", false));
    EXPECT_TRUE(setting->getFeatureBool(L"dorn.hide_basket", false));  // not part of the tab's defaults
    EXPECT_TRUE(restoreIsGrey());

    // Leaving the tab switches the preview off.
    click(page->appTabButton);
    EXPECT_FALSE(PluginHost::state.previewActive);
}

TEST_F(AppearancePageTest, DarkThemeRebuildsOnThisPageAndFollowingTheSystemLanguageOnTheFirst) {
    Rt::JsonObject common = setting->configDoc.GetNamedObject(L"common", Rt::JsonObject());
    common.Insert(L"languageAuto", Rt::JsonValue::CreateBooleanValue(false));
    common.Insert(L"language", Rt::JsonValue::CreateStringValue(L"en-US"));
    // If the document had no "common" section, the edited object is a new one and becomes part of
    // the document only through this call.
    setting->configDoc.Insert(L"common", common);
    setting->saveConfig();
    open();
    WinSetting* window = WinSetting::instance;
    // The page area's colour in the window's frame and on the photographed screen (kept beside the tests).
    auto pageAreaPixel = [](WinSetting* w, const wchar_t* shotName) {
        Nimb::Node* area = w->pageArea;
        // A point 8 pixels inside the lower right corner of the page area, in client coordinates.
        POINT p{LONG(area->left + area->width - 8), LONG(area->top + area->height - 8)};
        // The mask drops the top byte, so that only the colour is compared.
        uint32_t frame = w->framePixel(p.x, p.y) & 0xFFFFFF;
        std::wstring shot = TestUtil::moduleDir() + L"\\" + shotName;
        EXPECT_TRUE(TestUtil::photograph(shot));
        // framePixel takes client coordinates but the photograph covers the screen, so the point
        // is converted only after the frame has been read.
        ClientToScreen(w->hwnd, &p);
        EXPECT_EQ(TestUtil::readPng(shot).at(p.x, p.y) & 0xFFFFFF, frame) << "on the screen";
        return frame;
    };
    EXPECT_EQ(pageAreaPixel(window, L"AppearanceLight.png"), 0xFFFFFFu);
    click(page->appTabButton);
    ASSERT_TRUE(choose(page->themeSelect, L"Dark"));
    window = rebuiltOn(window->instanceId, SettingPage::Appearance);
    ASSERT_TRUE(window);
    EXPECT_EQ(disk().GetNamedObject(L"features").GetNamedNumber(L"appTheme"), 2);
    EXPECT_TRUE(isDarkTheme);
    EXPECT_EQ(pageAreaPixel(window, L"AppearanceDark.png"), 0x171717u);
    // The rebuild made a new page object and the old pointer is dead. The new page starts on tab
    // 0, so the app tab must be clicked again before the language can be chosen.
    page = window->appearancePage;
    ASSERT_TRUE(page);
    EXPECT_EQ(page->currentTab, 0);

    click(page->appTabButton);
    ASSERT_TRUE(choose(page->languageSelect, tr(L"setting.langFollowSystem")));
    // Unlike the theme, a language change leads to the hotkeys page, so there is no appearance
    // page to fetch here.
    window = rebuiltOn(window->instanceId, SettingPage::Hotkeys);
    ASSERT_TRUE(window);
    page = nullptr;
    common = disk().GetNamedObject(L"common");
    EXPECT_TRUE(common.GetNamedBoolean(L"languageAuto", false));
    EXPECT_EQ(common.GetNamedString(L"language", L""), defaultLanguageCode());
    EXPECT_TRUE(window->hotkeysPage);
}

TEST_F(AppearancePageTest, AppTabRestoreAndPinBorderPreview) {
    // All three values differ from the defaults 0x34C759FF, 2 and 1, so the restore further down
    // has something to change in each.
    setting->setPinBorderColor(0x112233FF);
    setting->setFeatureInt(L"pinBorderWidth", 0);
    setting->setFeatureInt(L"trayIconStyle2", 0);
    // An open text pin showing its border follows the page's changes.
    pinText(L"border follows", POINT{300, 300});
    ASSERT_FALSE(clipPinWindows.empty());
    ClipPin* card = clipPinWindows.back();
    // Marks the border as shown by hand, so that the page's changes are applied to this open pin.
    card->borderShown = true;
    open();
    click(page->appTabButton);
    layOut(*WinSetting::instance);
    for (const auto& radio : page->trayRadios) expectCentred(radio.ring, radio.dot, "tray icon");
    EXPECT_EQ(page->pinBorderCtrls.preview->borderWidth, 0);
    // The stored number ends with the alpha byte, which the text leaves out: 0x112233FF reads
    // "#112233".
    EXPECT_EQ(CentreTest::text(page->pinBorderCtrls.colorText), L"#112233");
    EXPECT_FALSE(restoreIsGrey());

    // A cancelled file dialog leaves the custom-icon style unchosen.
    WinSettingAppearance::chooseTrayIcon = [](Nimb::WinBase*) { return std::wstring(); };
    click(page->trayRadios[3].ring);
    EXPECT_EQ(setting->getTrayIconStyle(), 0);

    colorPicks = {0x405060FF};
    click(page->pinBorderCtrls.swatch);
    EXPECT_EQ(setting->getPinBorderColor(), 0x405060FFu);
    EXPECT_EQ(CentreTest::text(page->pinBorderCtrls.colorText), L"#405060");

    click(page->restoreButton);
    Rt::JsonObject features = disk().GetNamedObject(L"features");
    EXPECT_EQ(uint32_t(features.GetNamedNumber(L"pinBorderColor")), 0x34C759FFu);
    EXPECT_EQ(features.GetNamedNumber(L"pinBorderWidth"), 2);
    EXPECT_EQ(features.GetNamedNumber(L"pinBorderRadius"), 6);
    EXPECT_EQ(features.GetNamedNumber(L"trayIconStyle2"), 1);
    EXPECT_TRUE(restoreIsGrey());
    EXPECT_EQ(page->pinBorderCtrls.preview->borderWidth, 2);
    EXPECT_EQ(page->pinBorderCtrls.widthSlider->value, 2);
    EXPECT_EQ(page->trayRadios[1].dot->background, SettingUi::rgba(0x34C759FF));
    EXPECT_EQ(card->root->borderWidth, 2);
    EXPECT_EQ(card->root->borderColor, Nimb::Color::fromRgba(0x34C759FF));
    DestroyWindow(card->hwnd);
}

TEST_F(AppearancePageTest, ChipsClickAndDragWithPostedMessagesAndRestore) {
    // Separators 0 and 2 are in use again, which leaves 1 as the free number for the drag below.
    saveToolbarLayout(0, ToolbarLayout{{L"rect", L"split-0", L"arrow", L"split-2", L"undo", L"cancel", L"confirm"},
                                       {L"split-extra", L"pen"}});
    open();
    auto index = [](const Ids& ids, const wchar_t* id) { return std::find(ids.begin(), ids.end(), id) - ids.begin(); };

    // A press on a locked item does nothing.
    drag(centre(page->barChips[size_t(index(page->shownIds, L"cancel"))]), {});
    EXPECT_EQ(page->shownIds.size(), 7u);

    // A 6-pixel movement is a click: "rect" goes to the end of the hidden row.
    POINT rect = centre(page->barChips[0]);
    ASSERT_TRUE(page->barChips[0]->hitTest(rect));
    // 3 and 3 add up to 6, one short of a drag, so the release counts as a click.
    drag(rect, {{rect.x + 3, rect.y + 3}});
    EXPECT_EQ(page->hiddenIds, (Ids{L"split-extra", L"pen", L"rect"}));
    Rt::JsonObject layout = diskSection(L"toolPin", L"toolbarLayout");
    // The leading 0 is the bar kind: "0a" holds its shown ids and "0i" its hidden ones, joined
    // with commas.
    EXPECT_EQ(layout.GetNamedString(L"0a", L""), L"split-0,arrow,split-2,undo,cancel,confirm");
    EXPECT_EQ(layout.GetNamedString(L"0i", L""), L"split-extra,pen,rect");
    EXPECT_FALSE(restoreIsGrey());

    // Clicking the separator source does nothing.
    drag(centre(page->hiddenChips[0]), {});
    EXPECT_EQ(page->shownIds.size(), 6u);

    // Dragging it (7 pixels and more) before "undo" inserts the free number 1 there.
    POINT source = centre(page->hiddenChips[0]);
    // Chips and ids run in parallel, so an id's index also finds its button. Every drop changes
    // both lists, which is why chips and points are read anew before each drag.
    Nimb::Button* undo = page->barChips[size_t(index(page->shownIds, L"undo"))];
    // 4 pixels inside the left edge is still the left half of the chip, so the drop goes before
    // "undo".
    POINT target{LONG(undo->left + 4), centre(undo).y};
    drag(source, {{source.x + 7, source.y}, target});
    EXPECT_EQ(page->shownIds, (Ids{L"split-0", L"arrow", L"split-2", L"split-1", L"undo", L"cancel", L"confirm"}));

    // A separator dragged onto the hidden row disappears.
    POINT separator = centre(page->barChips[0]);
    POINT hiddenSpot = centre(page->hiddenChips.back());
    drag(separator, {{separator.x, separator.y + 20}, hiddenSpot});
    EXPECT_EQ(page->shownIds, (Ids{L"arrow", L"split-2", L"split-1", L"undo", L"cancel", L"confirm"}));
    EXPECT_EQ(page->hiddenIds, (Ids{L"split-extra", L"pen", L"rect"}));

    // A drop before split-extra lands at 1.
    POINT arrow = centre(page->barChips[0]);
    Nimb::Button* first = page->hiddenChips[0];
    // The point lies before the first hidden chip, which would be index 0, and the hidden row's
    // limit raises it to 1.
    drag(arrow, {{arrow.x, arrow.y + 20}, {LONG(first->left + 2), centre(first).y}});
    EXPECT_EQ(page->hiddenIds, (Ids{L"split-extra", L"arrow", L"pen", L"rect"}));

    // An initial tool property counts against the defaults too; restore drops both.
    setting->setToolDesignInt(L"arrow", L"width", 9);
    click(page->restoreButton);
    layout = diskSection(L"toolPin", L"toolbarLayout");
    // A restore removes the keys of the layout instead of writing the default lists into them.
    EXPECT_FALSE(layout.HasKey(L"0a"));
    EXPECT_FALSE(layout.HasKey(L"0i"));
    Rt::JsonObject features = disk().GetNamedObject(L"features");
    EXPECT_FALSE(features.HasKey(L"toolDesign"));
    EXPECT_FALSE(features.GetNamedBoolean(L"toolDesignUsed", true));
    EXPECT_EQ(page->shownIds, defaultToolbarLayout(0).shown);
    EXPECT_TRUE(restoreIsGrey());
}

TEST_F(AppearancePageTest, KindMenuOpensTheDemoCanvasBarWhichHidesConfirmButNotCancel) {
    open();
    // The kind menu under the kind tab switches the edited bar.
    click(page->kindButton);
    // The popup is a window of its own: it must be visible, and then laid out separately, before
    // an entry can be clicked.
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return page->kindPopup && IsWindowVisible(page->kindPopup->hwnd); }));
    SettingUi::Popup* menu = page->kindPopup.get();
    layOut(*menu);
    Nimb::Node* list = menu->content->content->children[0].get();
    ASSERT_EQ(list->children.size(), 4u);
    // The entry's position is the bar kind. Choosing it destroys the popup, so neither "menu" nor
    // "list" may be used after the drain.
    clickNow(list->children[2].get());
    drain();
    EXPECT_EQ(page->toolbarKind, 2);
    EXPECT_FALSE(page->kindPopup);
    EXPECT_EQ(page->shownIds, defaultToolbarLayout(2).shown);
    EXPECT_EQ(CentreTest::text(page->kindText), L"Demo toolbar appearance");
    // Puts "confirm" at the end of the shown list directly, then rebuilds and lays out the chips
    // so that it can be clicked.
    page->shownIds.push_back(L"confirm");
    page->tbRefreshChips();
    layOut(*page->window);
    size_t cancel = size_t(std::find(page->shownIds.begin(), page->shownIds.end(), L"cancel") - page->shownIds.begin());
    drag(centre(page->barChips[cancel]), {});
    // The last chip is still "confirm" only because the click on "cancel" changed nothing.
    drag(centre(page->barChips.back()), {});
    EXPECT_EQ(page->hiddenIds.back(), L"confirm");
    EXPECT_NE(std::find(page->shownIds.begin(), page->shownIds.end(), L"cancel"), page->shownIds.end());
}

TEST_F(AppearancePageTest, PaletteAndSize) {
    open();
    for (const auto& radio : page->toolbarTheme.paletteRadios) expectCentred(radio.ring, radio.dot, "toolbar theme");
    for (int i = 0; i < 5; ++i)
        expectCentred(page->toolbarTheme.customSwatchButtons[i], page->toolbarTheme.optionSwatches[3][i], "custom colour");
    // Following the system, a custom colour switches to the custom option and stores all five colours.
    colorPicks = {0x102030FF};
    click(page->toolbarTheme.customSwatchButtons[2]);
    Rt::JsonObject palette = diskSection(L"toolPin", L"toolbarPalette");
    EXPECT_EQ(palette.GetNamedNumber(L"mode"), 3);
    const std::pair<const wchar_t*, uint32_t> stored[] = {
        {L"c0", 0x1E1E1FFF}, {L"c1", 0x333333FF}, {L"c3", 0x102030FF}, {L"c4", 0x34C759FF}, {L"c5", 0x34C759FF}};
    // The stored names skip "c2", so the third swatch is "c3". The other four are written with it,
    // which makes the custom palette complete on its own.
    for (auto& [key, value] : stored) EXPECT_EQ(uint32_t(palette.GetNamedNumber(key, 0)), value) << key;
    EXPECT_EQ(page->toolbarTheme.paletteRadios[3].dot->background, SettingUi::rgba(0x34C759FF));
    EXPECT_EQ(page->toolbarTheme.paletteRadios[0].dot->background, Nimb::Color{});
    // The colours of the first option depend on the machine's theme and are known here only for
    // the light one.
    if (isSystemLightTheme()) {
        const uint32_t follow[] = {0xFFFFFFFF, 0xE5E5E5FF, 0x515151FF, 0x34C759FF, 0x34C759FF};
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(page->toolbarTheme.optionSwatches[0][i]->background, SettingUi::rgba(follow[i])) << i;
    }

    // Preview buttons by size.
    click(page->toolbarPreview.toggle);
    ASSERT_TRUE(page->toolbarPreview.on);
    // Size 1 comes last on purpose of the check after the loop, which expects it as the stored
    // value.
    for (auto [size, dips] : {std::pair{0, 36.f}, std::pair{2, 27.f}, std::pair{1, 30.f}}) {
        page->chooseToolbarSize(size);
        layOut(*page->window);
        ASSERT_FALSE(page->toolbarPreview.buttons.empty());
        EXPECT_EQ(page->toolbarPreview.buttons[0]->width, dips * page->window->scale) << size;
    }
    EXPECT_EQ(setting->getFeatureInt(L"toolbarSize", -1), 1);

    // A stored mode above 3 shows the custom option.
    WinSetting* window = WinSetting::instance;
    DestroyWindow(window->hwnd);
    TestUtil::pumpUntil([] { return !WinSetting::instance; });
    // The global still holds the palette chosen above. Clearing it makes the reopened page depend
    // on the stored mode 5.
    toolbarPaletteConfig = ToolbarPaletteConfig{};
    setting->setToolPinInt(L"toolbarPalette", L"mode", 5);
    open();
    EXPECT_EQ(page->toolbarTheme.paletteRadios[3].dot->background, SettingUi::rgba(0x34C759FF));
}

TEST_F(AppearancePageTest, InitialPropertiesFormsAndValues) {
    open();
    click(page->initialButton);
    drain();
    ASSERT_TRUE(page->initialEditor.open);
    EXPECT_FALSE(page->barCard->visual->isVisible());
    // Looks the button up on every call, so no pointer is kept while the editor rebuilds its view.
    // An unknown tool gives null.
    auto chip = [&](const wchar_t* id) -> Nimb::Button* {
        for (auto& [tool, button] : page->initialEditor.toolChips)
            if (tool == id) return button;
        return nullptr;
    };
    ASSERT_TRUE(chip(L"rect"));
    click(chip(L"rect"));
    drain();
    ASSERT_EQ(page->initialEditor.formChips.size(), 4u);
    EXPECT_EQ(page->initialEditor.propEdits.size(), 1u);

    // Dragging the third form (polygon) first makes it current and adds its sides (3 to 20).
    POINT polygon = centre(page->initialEditor.formChips[2].second);
    // The first move of 30 pixels starts the drag, and the release just inside the first chip
    // inserts before it: 0,1,2,3 becomes 2,0,1,3. Whatever form stands first is also stored as the
    // current one.
    drag(polygon, {{polygon.x - 30, polygon.y}, {LONG(page->initialEditor.formChips[0].second->left + 2), polygon.y}});
    EXPECT_EQ(setting->getToolDesignString(L"rect", L"order", L""), L"2,0,1,3");
    EXPECT_EQ(setting->getToolDesignInt(L"rect", L"form", -1), 2);
    ASSERT_EQ(page->initialEditor.formChips.front().first, 2);
    ASSERT_EQ(page->initialEditor.propEdits.size(), 2u);
    EXPECT_EQ(page->initialEditor.propEdits[0].key, L"sides");
    EXPECT_EQ(page->initialEditor.propEdits[0].min, 3);
    EXPECT_EQ(page->initialEditor.propEdits[0].max, 20);

    // Dragging the second form first.
    POINT second = centre(page->initialEditor.formChips[1].second);
    // The id is read before the drag, since the drop reorders the chips and position 1 then holds
    // another form.
    int secondId = page->initialEditor.formChips[1].first;
    drag(second, {{second.x - 30, second.y}, {LONG(page->initialEditor.formChips[0].second->left + 2), second.y}});
    EXPECT_EQ(setting->getToolDesignInt(L"rect", L"form", -1), secondId);
    // rfind with start position 0 finds the text only at the very beginning, so this checks which
    // form the order starts with.
    EXPECT_EQ(setting->getToolDesignString(L"rect", L"order", L"").rfind(std::to_wstring(secondId) + L",", 0), 0u);

    // Typed text of a width box keeps only its digits.
    page->initialEditor.propEdits.back().box->setText(L"a1b2");
    EXPECT_EQ(setting->getToolDesignInt(L"rect", L"width", -1), 12);
    EXPECT_EQ(page->initialEditor.propEdits.back().slider->value, 12);

    click(chip(L"watermark"));
    drain();
    ASSERT_TRUE(page->initialEditor.watermarkBox);
    // 25 letters go in and the first 20, up to "t", are stored.
    page->initialEditor.watermarkBox->setText(L"abcdefghijklmnopqrstuvwxy");
    EXPECT_EQ(setting->getToolDesignString(L"watermark", L"text", L""), L"abcdefghijklmnopqrst");
    EXPECT_TRUE(disk().GetNamedObject(L"features").GetNamedBoolean(L"toolDesignUsed", false));

    // Leaving the tab closes the view; the layout cards come back.
    click(page->appTabButton);
    EXPECT_FALSE(page->initialEditor.open);
    click(page->kindButton);
    EXPECT_TRUE(page->barCard->visual->isVisible());
}
