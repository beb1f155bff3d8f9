// The features page: restore per tab compared on config.json, the values its lists show and store, the
// cursor-effect preview driven with posted pointer messages and read back from the window's frame and the screen,
// the output rows, the recognition engine list and the other tab's dialogs.
#include <cmath>
#include <set>

#include "CentreFixture.h"
#include "Clipboard/ClipboardStore.h"
#include "Core/FileNames.h"
#include "Core/ImageFile.h"
#include "Nimb/Canvas.h"
#include "Nimb/Lang.h"
#include "Nimb/TextBox.h"
#include "Nimb/Theme.h"
#include "Nimb/Visual.h"
#include "Ocr/OcrComponents.h"
#include "Setting/WinSettingFeatures.h"
#include "Support/Photograph.h"
#include "Video/VideoMp4.h"

using Rt::JsonValue;

namespace {

// A double holds every 32-bit colour exactly, so 0xFF0000FF survives the way through the
// configuration.
JsonValue num(double v) { return JsonValue::CreateNumberValue(v); }
JsonValue flag(bool v) { return JsonValue::CreateBooleanValue(v); }
JsonValue str(const wchar_t* v) { return JsonValue::CreateStringValue(v); }

// The keys whose stored value differs between two "features" objects (added and removed ones included).
std::set<std::wstring> changedKeys(const Rt::JsonObject& before, const Rt::JsonObject& after) {
    std::set<std::wstring> keys;
    for (const auto& [key, value] : before) {
        const JsonValue* other = after.find(key);
        // Values are compared by their JSON text, so a change of type counts too: 1 and true
        // differ.
        if (!other || other->Stringify() != value.Stringify()) keys.insert(key);
    }
    for (const auto& [key, value] : after)
        if (!before.find(key)) keys.insert(key);
    return keys;
}

// The shift binds tighter than the mask, so this takes the byte that starts at the given bit:
// channel(0x0FDC78, 8) is 0xDC, or 220.
int channel(uint32_t argb, int shift) { return int(argb >> shift & 0xFF); }

// The colour over a background with the given alpha (0..255), per channel.
bool blendsTo(uint32_t background, uint32_t color, int alpha, uint32_t seen) {
    // Blue, green and red only; the top byte is left out. For green 220 at alpha 51 over white the
    // expected value is (220 * 51 + 255 * 204) / 255 = 248, and a seen value from 244 to 252
    // passes.
    for (int shift : {0, 8, 16}) {
        int expected = (channel(color, shift) * alpha + channel(background, shift) * (255 - alpha)) / 255;
        if (std::abs(channel(seen, shift) - expected) > 4) return false;
    }
    return true;
}

// Searches depth first, a node before its children, and returns the first text box or null. The
// node passed in must not be null.
Nimb::TextBox* findTextBox(Nimb::Node* node) {
    if (auto* box = dynamic_cast<Nimb::TextBox*>(node)) return box;
    for (auto& child : node->children)
        if (Nimb::TextBox* box = findTextBox(child.get())) return box;
    return nullptr;
}

// Appends to the list without clearing it, in tree order. The pointers belong to the tree and are
// good only while those nodes exist.
void collectTipMarks(Nimb::Node* node, std::vector<Nimb::Button*>& out) {
    if (auto* button = dynamic_cast<Nimb::Button*>(node); button && button->text() == L"\xE657") out.push_back(button);
    for (auto& child : node->children) collectTipMarks(child.get(), out);
}

}  // namespace

// Drives one tab of the features page at a time and judges it by three things: the controls, the
// saved configuration and the drawn pixels. The page pointer is borrowed from the window, so it
// has to be cleared or fetched again whenever the window is deleted.
class FeaturesPageTest : public CentreTest {
protected:
    WinSettingFeatures* page = nullptr;
    // Both dialog hooks are static and outlast a test. They are saved when the fixture is built,
    // before a test body can replace them, and put back in TearDown; otherwise a later test could
    // call a lambda that refers to locals long gone.
    decltype(WinSettingFeatures::chooseFolder) systemFolderDialog = WinSettingFeatures::chooseFolder;
    decltype(WinSettingFeatures::chooseHighlightColor) systemColorDialog = WinSettingFeatures::chooseHighlightColor;

    void SetUp() override {
        CentreTest::SetUp();
        CreateDirectoryW(componentDir().c_str(), nullptr);
        // Points the plug-in folder at the scratch directory, so a plug-in is there only for a
        // test that calls installPlugin.
        setting->setPluginDir(componentDir());
    }
    void TearDown() override {
        page = nullptr;
        CentreTest::TearDown();
        // Unloaded only after the base class has deleted the window and run what its closing
        // queued, so none of that runs without the plug-in. It is called even when no plug-in was
        // loaded.
        PluginHost::unload();
        WinSettingFeatures::chooseFolder = systemFolderDialog;
        WinSettingFeatures::chooseHighlightColor = systemColorDialog;
    }
    void open() {
        WinSetting* window = openCentre(SettingPage::Features);
        ASSERT_TRUE(window && window->featuresPage);
        page = window->featuresPage;
        layOut(*window);
    }
    // Builds the page again from the stored values. The pointer is cleared first because the
    // window takes the page with it, and the short settle runs the messages that the closing left
    // behind.
    void reopen() {
        page = nullptr;
        delete WinSetting::instance;
        WinSetting::instance = nullptr;
        settle(50);
        open();
    }
    // The inserts reach the file only because features() hands out the setting's own object and
    // not a copy. Keys that are not listed keep their values.
    void store(const std::vector<std::pair<const wchar_t*, JsonValue>>& values) {
        Rt::JsonObject features = setting->features();
        for (const auto& [key, value] : values) features.Insert(key, value);
        setting->saveConfig();
    }
    // The button's text colour is the only sign read here: the secondary colour means that the tab
    // has nothing to restore.
    bool restoreIsGrey() { return page->restoreButton->textColor == SettingUi::rgba(theme.textSecondary); }
    // Parses the file afresh on each call, so a check sees what was really saved and not what is
    // held in memory. A missing section reads as an empty object.
    Rt::JsonObject features() { return disk().GetNamedObject(L"features", Rt::JsonObject()); }

    // Moves the real pointer there too, so the window is not told that the pointer left it.
    void moveTo(POINT client) {
        POINT screen = client;
        ClientToScreen(WinSetting::instance->hwnd, &screen);
        SetCursorPos(screen.x, screen.y);
        // The cursor needs screen coordinates, the message client ones. Posting followed by drain
        // also runs the tasks that the move queues.
        post(WM_MOUSEMOVE, client);
        drain();
    }
    // Shows a node of the scrolled page in the middle of the view.
    void scrollTo(Nimb::Node* node) {
        WinSetting* window = WinSetting::instance;
        window->pageScroller->scrollTo(node->top + window->pageScroller->content->top - window->pageScroller->top -
                                       window->pageScroller->height / 2 + node->ancestorScrollOffset());
        layOut(*window);
    }
    // Presents first, so the pixel comes from a frame with the latest changes. The top byte is
    // masked off, so comparisons cover the colour alone.
    uint32_t framePixel(POINT p) {
        WinSetting::instance->present();
        return WinSetting::instance->framePixel(p.x, p.y) & 0xFFFFFF;
    }
};

// Each round stores values for one tab, restores that tab and compares the set of changed keys
// with the keys stored for it. Equality of the sets catches a key the restore forgot as well as
// one it should have left alone.
TEST_F(FeaturesPageTest, RestoreWritesExactlyTheKeysOfEachTab) {
    // Keys no tab restores, stored before every case: they never change.
    const std::vector<std::pair<const wchar_t*, JsonValue>> untouched{
        {L"historyRetentionDays", num(3)}, {L"disableCaptureHistory", flag(true)}, {L"ocrPackVariant", num(1)},
        {L"captureTrailDepth", num(7)},    {L"cacheDir", str(L"")}};
    struct Case {
        int tab;
        // Every value has to differ from its default. One that equals it would not change on
        // restore, and its key would be missing from the compared set.
        std::vector<std::pair<const wchar_t*, JsonValue>> changed;
    };
    // The three file name templates stand under both tab 0 and tab 2, because either tab restores
    // them.
    const Case cases[] = {
        {0,
         {{L"findWindowElements", flag(false)}, {L"cancelConfirmDialog", flag(true)},
          {L"autoSaveAfterCapture", flag(true)}, {L"captureFinishAction", num(2)}, {L"saveFormat", str(L"BMP (*.bmp)")},
          {L"manualSaveFormat", str(L"m_{{YYYY}}")}, {L"autoSaveFormat", str(L"a")}, {L"videoRecordFormat", str(L"v")},
          {L"trayClickAction", num(2)}, {L"demoDefaultTool", num(1)}, {L"demoEdgeBehavior", num(2)},
          {L"pinWheelAction", num(2)}, {L"pinZoomAtCursor", flag(false)}, {L"pinAutoOcr", flag(true)},
          {L"pinAutoFit", flag(false)}, {L"pinDoubleClickAction", num(1)}, {L"pinOpacity", num(40)}}},
        {1,
         {{L"videoQuality", num(1)}, {L"videoFps", num(2)}, {L"gifQuality", num(0)}, {L"gifFps", num(2)},
          {L"gifFormat", num(2)}, {L"recordMic", num(1)}, {L"videoEncoder", num(2)}, {L"encodeSpeed", num(0)},
          {L"hwAccel", flag(true)}, {L"hideToolbarInRecord", flag(false)}, {L"keyOverlayPos", num(0)},
          {L"selFollowMouse", flag(true)}, {L"recordToolbarPeek", flag(true)}, {L"recordDefaultPierce", flag(true)},
          {L"mouseTrailEffect", num(0)}, {L"mouseClickEffect", num(3)}, {L"mouseHighlightColor", num(0xFF0000FF)},
          {L"mouseHighlight", flag(true)}}},
        {2,
         {{L"manualSaveFormat", str(L"m")}, {L"autoSaveFormat", str(L"a")}, {L"screenshotDir", str(L"C:\\shots")},
          {L"videoRecordFormat", str(L"v")}, {L"recordDir", str(L"C:\\videos")}}},
        {3,
         {{L"ocrEngine", num(4)}, {L"ocrResultMode", num(1)}, {L"translateProvider", str(L"google")},
          {L"translateDictMode", flag(true)}, {L"translateMsTone", str(L"casual")},
          {L"quickTranslateNewSession", flag(true)}}},
        {4,
         {{L"featureTips", flag(false)}, {L"hotkeyTip", flag(true)}, {L"rememberToolStyle", flag(true)},
          {L"hoverPreview", flag(true)}, {L"silentCapture", flag(false)}, {L"captureToolbarAlign", num(2)},
          {L"pauseHotkeysFullscreen", flag(true)}, {L"captureGuideLines", flag(true)},
          {L"clipboardRetentionDays", num(30)}, {L"saveWindowName", flag(true)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tab);
        store(untouched);
        store(c.changed);
        // Taken before the page opens, so it would also reveal a write to this section made by
        // merely opening or switching tabs.
        std::wstring commonBefore = disk().GetNamedObject(L"common", Rt::JsonObject()).Stringify();
        // Only the basic tab writes start-up keys of "common".
        if (page)
            reopen();
        else
            open();
        EXPECT_EQ(page->currentTab, 0);
        page->showTab(c.tab);
        layOut(*page->window);
        EXPECT_FALSE(restoreIsGrey());
        // Taken right before the click, so that anything written while the page opened does not
        // count as the work of the restore.
        Rt::JsonObject before = features();
        click(page->restoreButton);
        std::set<std::wstring> expected;
        for (const auto& entry : c.changed) expected.insert(entry.first);
        EXPECT_EQ(changedKeys(before, features()), expected);
        if (c.tab != 0) {
            EXPECT_EQ(disk().GetNamedObject(L"common", Rt::JsonObject()).Stringify(), commonBefore);
        }
        EXPECT_TRUE(restoreIsGrey());
        EXPECT_TRUE(WinSettingFeatures::isTabAtDefaults(c.tab));
        if (c.tab == 0) {
            // These two are written back with their default values, so the keys stay in the file.
            EXPECT_EQ(features().GetNamedString(L"manualSaveFormat"), L"");
            EXPECT_EQ(features().GetNamedNumber(L"pinOpacity"), 100);
        }
        if (c.tab == 1) {
            // Here the restore removes both keys instead of writing a default. changedKeys counts
            // a removed key as changed, so they still belong to the expected set.
            EXPECT_FALSE(features().HasKey(L"mouseHighlightColor") || features().HasKey(L"mouseHighlight"));
        }
        if (c.tab == 4) {
            EXPECT_FALSE(features().GetNamedBoolean(L"captureGuideLines"));
        }
        // A second click at the defaults writes nothing.
        std::wstring atDefaults = configOnDisk();
        // The whole file is compared, so an added key or a different order would fail as well.
        click(page->restoreButton);
        EXPECT_EQ(configOnDisk(), atDefaults);
    }
    // The page opens on the basic tab whatever was shown last.
    page->showTab(3);
    reopen();
    EXPECT_EQ(page->currentTab, 0);
    // The page keeps its tab number, the pill selection and the visibility of the tab bodies
    // separately, so all three are checked for agreement.
    EXPECT_EQ(page->pills.state->selected, 0);
    EXPECT_TRUE(page->tabs[0]->visual->isVisible());
    EXPECT_FALSE(page->tabs[3]->visual->isVisible());
}

// Covers values the lists do not offer as they stand, the mapping between list position and stored
// value, and the one highlight colour that both swatches share.
TEST_F(FeaturesPageTest, BasicAndRecordingListsShowAndStoreTheirValues) {
    store({{L"saveFormat", str(L"GIF (*.gif)")}, {L"captureFinishAction", num(7)}, {L"mouseTrailEffect", num(3)}});
    open();
    EXPECT_EQ(SettingUi::ddlText(page->saveFormatSelect), L"PNG (*.png)");
    EXPECT_EQ(SettingUi::ddlIndex(page->saveFormatSelect), 0);
    // The list falls back to its first entry for a format it does not offer, but showing the
    // fallback must not write it. The stored value changes only when an entry is chosen.
    EXPECT_EQ(features().GetNamedString(L"saveFormat"), L"GIF (*.gif)");
    ASSERT_TRUE(choose(page->saveFormatSelect, L"WebP (*.webp)"));
    drain();
    EXPECT_EQ(features().GetNamedString(L"saveFormat"), L"WebP (*.webp)");

    EXPECT_EQ(SettingUi::ddlIndex(page->finishActionSelect), 3);
    EXPECT_EQ(SettingUi::ddlText(page->finishActionSelect), tr(L"setting.finishCopyOnly"));
    // The same rule for the finish action: 7 is shown as the entry at position 3 and stays 7 in
    // the file.
    EXPECT_EQ(features().GetNamedNumber(L"captureFinishAction"), 7);

    page->showTab(1);
    layOut(*page->window);
    // The list position is not the stored value: 3 stands at position 2, while the entry chosen
    // next stores 2.
    EXPECT_EQ(SettingUi::ddlIndex(page->trailSelect), 2);
    ASSERT_TRUE(choose(page->trailSelect, tr(L"setting.fnRecMouseTrailNone")));
    drain();
    EXPECT_EQ(features().GetNamedNumber(L"mouseTrailEffect"), 2);
    ASSERT_TRUE(choose(page->clickSelect, tr(L"setting.fnRecMouseClickCombo")));
    drain();
    EXPECT_EQ(features().GetNamedNumber(L"mouseClickEffect"), 3);
    // Effects none and lens hide the trail swatch; ripple and the combination keep the click swatch.
    EXPECT_FALSE(page->trailSwatch->visual->isVisible());
    EXPECT_TRUE(page->clickSwatch->visual->isVisible());

    // Runs only on a machine without an HEVC encoder. The entry is then marked as unavailable but
    // can still be chosen, and its value is stored.
    if (!hevcEncoderAvailable()) {
        ASSERT_TRUE(choose(page->encoderSelect, L"H.265 (unavailable)"));
        drain();
        EXPECT_EQ(features().GetNamedNumber(L"videoEncoder"), 2);
    }

    // A white highlight colour gives both swatches a border; a dark one none.
    uint32_t pick = 0xFFFFFFFF;
    // Stands in for the colour dialog and reports acceptance. It refers to pick by reference, so
    // assigning pick later changes the next answer without setting the hook again.
    WinSettingFeatures::chooseHighlightColor = [&pick](HWND, uint32_t, uint32_t& chosen) {
        chosen = pick;
        return true;
    };
    // Brings the trail swatch back, which the choice of no trail effect had hidden; a hidden
    // swatch could not be clicked.
    ASSERT_TRUE(choose(page->trailSelect, tr(L"setting.fnRecMouseTrailLine")));
    drain();
    click(page->trailSwatch);
    EXPECT_EQ(uint32_t(features().GetNamedNumber(L"mouseHighlightColor")), 0xFFFFFFFFu);
    EXPECT_EQ(page->trailSwatch->borderWidth, 1);
    EXPECT_EQ(page->clickSwatch->borderWidth, 1);
    EXPECT_EQ(page->trailSwatch->background, SettingUi::rgba(0xFFFFFFFF));
    pick = 0x203040FF;
    click(page->clickSwatch);
    // The colour was picked through the click swatch, yet the trail swatch loses its border too,
    // since both show the same stored key.
    EXPECT_EQ(page->trailSwatch->borderWidth, 0);
    EXPECT_EQ(page->clickSwatch->borderWidth, 0);
}

// The outcome depends on the rights of the process that runs the test: the built-in administrator
// gets a notice and the test ends there, an elevated process switches at once, and an ordinary one
// is asked first.
TEST_F(FeaturesPageTest, RunAsAdministratorSwitchAsksOnlyWhenARestartIsDue) {
    setting->setAutoStart(false);
    open();
    // Reads the position of the knob, the switch's last child, so it checks what is drawn and not
    // the stored flag. The switch is looked up on each call, which keeps the lambda usable after
    // the tab is rebuilt.
    auto knobOn = [&] {
        return page->runAsAdminSwitch->children.back()->dipStyle[Nimb::Node::SlotPositionLeft].value_or(0) > 10;
    };
    click(page->runAsAdminSwitch);
    if (isBuiltinAdministrator()) {
        EXPECT_EQ(answer(true), tr(L"setting.runAsAdminLockedTip"));
        return;
    }
    if (isProcessElevated()) {
        // Already elevated: on at once, without a question or a restart.
        EXPECT_FALSE(SettingUi::Modal::current);
        EXPECT_TRUE(setting->getRunAsAdmin());
        EXPECT_TRUE(knobOn());
    } else {
        EXPECT_EQ(answer(false), tr(L"setting.runAsAdminConfirm"));
        EXPECT_FALSE(setting->getRunAsAdmin());
        EXPECT_FALSE(knobOn());
        // Set directly, because accepting the question would go on to a restart. The tab is
        // rebuilt since the switch has to be drawn anew from the stored value.
        setting->setRunAsAdmin(true);
        page->rebuildTab(0);
        layOut(*page->window);
        EXPECT_TRUE(knobOn());
    }
    // Switching off never asks.
    click(page->runAsAdminSwitch);
    EXPECT_FALSE(SettingUi::Modal::current);
    EXPECT_FALSE(setting->getRunAsAdmin());
    EXPECT_FALSE(knobOn());
}

// Checks the disc twice: by the position, size and colour of its visual, and by comparing
// photographs of the screen taken before and after the pointer enters the row.
TEST_F(FeaturesPageTest, HighlightDiscFollowsTheCursorOverTheTrailRow) {
    store({{L"mouseTrailEffect", num(0)}});
    open();
    page->showTab(1);
    layOut(*page->window);
    scrollTo(page->trailRow);
    Nimb::Node* row = page->trailRow;
    float scale = page->window->scale;
    // A point of the row between its title and its drop-down, and one of the page header outside the row.
    // A point in the row's left padding, clear of its title's tip mark, and one at the sidebar's top.
    POINT inside{LONG(row->left + 6), LONG(row->top + row->height / 2 - row->ancestorScrollOffset())};
    POINT outside{20, 20};
    moveTo(outside);
    // Photographed with the pointer off the row, as the background against which the tint is
    // computed later.
    std::wstring shotBefore = TestUtil::moduleDir() + L"\\FeaturesDiscBefore.png";
    ASSERT_TRUE(TestUtil::photograph(shotBefore));

    moveTo(inside);
    ASSERT_TRUE(page->discVisual->isVisible());
    float dx = 0, dy = 0;
    // The disc is centred on the visible middle of the cursor image and not on its hot spot; this
    // offset leads from one to the other.
    cursorVisualCenterOffset(dx, dy);
    // A radius of 25 units in window pixels: at a scale of 1.5 it is 37.5, and the disc is 75
    // wide.
    float e = 25 * scale;
    EXPECT_FLOAT_EQ(page->discVisual->size().x, 2 * e);
    // A visual is placed by its top left corner, which is the centre less one radius.
    EXPECT_FLOAT_EQ(page->discVisual->offset().x, float(inside.x) + dx - e);
    EXPECT_FLOAT_EQ(page->discVisual->offset().y, float(inside.y) + dy - e);
    // The last two digits are the alpha: 0x33 is 51 of 255, one fifth. The pixel check below takes
    // the same value apart into colour and alpha.
    EXPECT_EQ(page->discBrush->color(), SettingUi::rgba(0x0FDC7833));
    // The disc moves with the pointer messages alone, so no timer may be running for it.
    EXPECT_FALSE(page->timerRunning);

    // On the screen: the disc tints the row at alpha 0x33 inside its radius, and nothing beyond it.
    std::wstring shot = TestUtil::moduleDir() + L"\\FeaturesDisc.png";
    page->window->present();
    ASSERT_TRUE(TestUtil::photograph(shot));
    TestUtil::Png before = TestUtil::readPng(shotBefore), after = TestUtil::readPng(shot);
    // The photographs cover the screen, so the centre is rounded to whole pixels and turned into
    // screen coordinates.
    POINT centre{LONG(std::lround(float(inside.x) + dx)), LONG(std::lround(float(inside.y) + dy))};
    ClientToScreen(page->window->hwnd, &centre);
    // Sampled 4 pixels inside the rim, above, right and below the centre. At a scale of 1 that is
    // 21 pixels out, clear of the softened edge.
    for (POINT d : {POINT{0, -LONG(e) + 4}, POINT{LONG(e) - 4, 0}, POINT{0, LONG(e) - 4}}) {
        int x = centre.x + d.x, y = centre.y + d.y;
        EXPECT_TRUE(blendsTo(before.at(x, y), 0x0FDC78, 0x33, after.at(x, y)))
            << std::hex << before.at(x, y) << " -> " << after.at(x, y) << " at " << std::dec << x << "," << y;
    }
    int beyond = LONG(e) + 6;
    // Six pixels past the rim the two photographs must agree exactly, with no tolerance.
    EXPECT_EQ(after.at(centre.x, centre.y - beyond) & 0xFFFFFF, before.at(centre.x, centre.y - beyond) & 0xFFFFFF);

    moveTo(outside);
    EXPECT_FALSE(page->discVisual->isVisible());
}

// Posts more clicks than the page keeps, then checks the list, the drawn rings and the end of the
// timer.
TEST_F(FeaturesPageTest, ClickEffectsDrawRipplesOnlyForTheNewestSixClicks) {
    store({{L"mouseClickEffect", num(2)}});
    open();
    page->showTab(1);
    layOut(*page->window);
    scrollTo(page->clickRow);
    Nimb::Node* row = page->clickRow;
    LONG y = LONG(row->top + row->height / 2 - row->ancestorScrollOffset());
    LONG x0 = LONG(row->left + 24);

    // Effect none: a click on the row draws nothing and starts no timer.
    post(WM_LBUTTONDOWN, {x0, y});
    post(WM_LBUTTONUP, {x0, y});
    drain();
    EXPECT_TRUE(page->clicks.empty());
    EXPECT_FALSE(page->timerRunning);
    EXPECT_EQ(page->ripplesDrawn, 0);

    // Changed in the setting without rebuilding the tab, so the row has to look up the effect when
    // a click arrives.
    setting->setFeatureInt(L"mouseClickEffect", 0);
    // Seven points along the row's title area, left of the drop-down.
    LONG step = std::min<LONG>(24, LONG(page->clickSelect->left - 20 - x0) / 6);
    std::vector<POINT> points;
    for (int i = 0; i < 7; ++i) points.push_back({x0 + i * step, y});
    // The frame beside the first point (left of it) and the last (right of it), before any ripple.
    auto side = [&](POINT p, int sign) {
        std::vector<uint32_t> pixels;
        // Nine pixels from 6 to 14 away from the point, so a thin ring is caught wherever in that
        // span it has grown to.
        for (int d = 6; d <= 14; ++d) pixels.push_back(framePixel({p.x + sign * d, p.y}));
        return pixels;
    };
    // Taken while no ripple exists. The outer sides of the first and last points are used, as the
    // rings of the points between them would overlap elsewhere.
    auto firstBefore = side(points[0], -1), lastBefore = side(points[6], 1);
    // Seven quick clicks, handled in one go before any tick of the preview timer.
    for (POINT p : points) {
        post(WM_LBUTTONDOWN, p);
        post(WM_LBUTTONUP, p);
    }
    uint64_t start = GetTickCount64();
    // The filter takes only the button messages out of the queue. Timer messages stay behind, so
    // no tick can age or remove a ripple before all seven clicks are handled.
    for (MSG msg; PeekMessageW(&msg, page->window->hwnd, WM_LBUTTONDOWN, WM_LBUTTONUP, PM_REMOVE);)
        DispatchMessageW(&msg);
    uint64_t took = GetTickCount64() - start;
    ASSERT_EQ(page->clicks.size(), 6u);
    // The seventh click pushed out the oldest, so the list now begins with the second point.
    EXPECT_EQ(page->clicks.front().point.x, points[1].x);
    EXPECT_TRUE(page->timerRunning);
    // The drawing can be judged only while the ripples are young. If the handling took longer,
    // these checks are skipped and the ones on the list above still count.
    if (took < 400) {
        EXPECT_EQ(page->ripplesDrawn, 6);
        // The ring of the newest click crosses its right side; the dropped first click has none on its left.
        EXPECT_EQ(side(points[0], -1), firstBefore);
        EXPECT_NE(side(points[6], 1), lastBefore);
    }
    // The timer stops once the ripples are over.
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return !page->timerRunning; }, std::chrono::seconds(30)));
    EXPECT_TRUE(page->clicks.empty());
}

// Walks through the output tab from top to bottom: name templates, folder rows, retention and the
// switch for the history.
TEST_F(FeaturesPageTest, OutputRowsTemplatesFoldersRetentionAndHistorySwitch) {
    store({{L"screenshotDir", str(L"C:\\stored shots")}});
    open();
    page->showTab(2);
    layOut(*page->window);
    ASSERT_EQ(page->outputBoxes.size(), 6u);
    Nimb::TextBox* manual = page->outputBoxes[0];
    // An unset template leaves the box empty and shows the default only as its placeholder, so the
    // default is not mistaken for a stored value.
    EXPECT_EQ(manual->text(), L"");
    EXPECT_EQ(manual->placeholder, L"Korvane_{{YYYY-MM-DD_HH-mm-ss}}");

    // Hovering the unfocused template shows the expanded name.
    scrollTo(manual);
    moveTo(centre(manual));
    SettingUi::HoverTip* tip = SettingUi::tipHost();
    ASSERT_TRUE(tip);
    EXPECT_TRUE(tip->shown);
    // Finding the prefix at position 0 means that the text starts with it. The time in the name
    // varies, so the rest is checked by length only, which is the same for any date.
    EXPECT_EQ(tip->text.rfind(L"Preview: Korvane_", 0), 0u) << tip->text;
    EXPECT_EQ(tip->text.size(), std::wstring(L"Preview: Korvane_2026-01-01_00-00-00").size());

    // Focusing fills in the default; leaving untouched stores nothing.
    std::wstring configBefore = configOnDisk();
    // The default appears as real text for editing. On leaving, text that still equals the default
    // is cleared again and not saved.
    manual->focus();
    EXPECT_EQ(manual->text(), L"Korvane_{{YYYY-MM-DD_HH-mm-ss}}");
    manual->blur();
    EXPECT_EQ(manual->text(), L"");
    EXPECT_EQ(configOnDisk(), configBefore);

    // The folder picker starts at the stored folder, or at Pictures\Korvane when none is stored.
    std::vector<std::wstring> starts;
    // Records the folder each dialog would start in and returns a fixed choice, so no real dialog
    // opens.
    WinSettingFeatures::chooseFolder = [&starts](HWND, const std::wstring& start) {
        starts.push_back(start);
        return std::wstring(L"C:\\picked");
    };
    // The button is the sibling right after the box. The loop stops one short of the end, so a box
    // in last place gives null, as does a next sibling of another type.
    auto folderButton = [](Nimb::TextBox* box) {
        auto& siblings = box->parent->children;
        for (size_t i = 0; i + 1 < siblings.size(); ++i)
            if (siblings[i].get() == box) return dynamic_cast<Nimb::Button*>(siblings[i + 1].get());
        return static_cast<Nimb::Button*>(nullptr);
    };
    Nimb::TextBox* shots = page->outputBoxes[3];
    Nimb::TextBox* records = page->outputBoxes[4];
    EXPECT_EQ(shots->text(), L"C:\\stored shots");
    click(folderButton(shots));
    // An empty row shows its buttons while it has the focus (the window in front keeps it).
    HWND hwnd = WinSetting::instance->hwnd;
    SetForegroundWindow(hwnd);
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return GetForegroundWindow() == hwnd; }));
    click(records);
    ASSERT_TRUE(records->focused);
    EXPECT_EQ(records->text(), defaultScreenshotDir());
    click(folderButton(records));
    // Asserted before the entries are read: each of the two button clicks must have opened the
    // picker once.
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0], L"C:\\stored shots");
    EXPECT_EQ(starts[1], defaultScreenshotDir());
    EXPECT_NE(starts[1].find(L"\\Korvane"), std::wstring::npos);
    EXPECT_EQ(features().GetNamedString(L"screenshotDir"), L"C:\\picked");
    EXPECT_EQ(features().GetNamedString(L"recordDir"), L"C:\\picked");

    // Retention: 3 days prunes an old pin entry at once; forever stores -1.
    std::wstring pinFile = setting->pinHistoryDir() + L"\\old-pin.png";
    makeFile(pinFile);
    Rt::JsonObject entry;
    entry.Insert(L"id", str(L"p1-1"));
    entry.Insert(L"filePath", JsonValue::CreateStringValue(pinFile));
    entry.Insert(L"source", str(L"pin"));
    entry.Insert(L"width", num(10));
    entry.Insert(L"height", num(10));
    // A creation time far more than three days back, so the entry is due as soon as the shorter
    // retention is chosen.
    entry.Insert(L"createdAt", num(946684800000.0));
    // Replaces the whole history section with this one entry. Stringify escapes the backslashes of
    // the path, which plain joining of the text would not.
    setting->setHistorySection(Rt::JsonObject::Parse(L"{\"items\":[" + entry.Stringify() + L"]}"));
    ASSERT_TRUE(choose(page->retentionSelect, tr(L"setting.retention3d")));
    drain();
    EXPECT_EQ(features().GetNamedNumber(L"historyRetentionDays"), 3);
    // Pruning removes the picture file as well, and does so when the choice is made, without a
    // restart.
    EXPECT_EQ(GetFileAttributesW(pinFile.c_str()), INVALID_FILE_ATTRIBUTES);
    ASSERT_TRUE(choose(page->retentionSelect, tr(L"setting.retentionForever")));
    drain();
    EXPECT_EQ(features().GetNamedNumber(L"historyRetentionDays"), -1);

    // Switching the history off hides the History menu entry at once.
    Nimb::Button* historyEntry = WinSetting::instance->menuButtons[SettingPage::History];
    EXPECT_TRUE(historyEntry->visual->isVisible());
    click(page->disableHistorySwitch);
    EXPECT_TRUE(features().GetNamedBoolean(L"disableCaptureHistory"));
    // The window stays open throughout, so the menu has to react to the switch itself and not to a
    // rebuild.
    EXPECT_FALSE(historyEntry->visual->isVisible());
}

TEST_F(FeaturesPageTest, EngineListFollowsTheInstalledOfflineComponents) {
    open();
    page->showTab(3);
    EXPECT_EQ(SettingUi::ddlText(page->engineSelect), tr(L"setting.fnOcrSystem"));
    EXPECT_FALSE(page->tierSelect);
    // The engine shown without a stored choice is worked out when the tab is built, and showing it
    // must not save it.
    EXPECT_FALSE(features().HasKey(L"ocrEngine"));

    // Runtime and both model packs.
    makeFile(ocrRuntimeDir() + L"\\lw_ppocr_c.dll", std::string(200000, 'x'));
    makeFile(ocrRuntimeDir() + L"\\runtime.id", "1.2.2");
    for (int variant : {0, 1}) {
        for (const wchar_t* name : {L"det.lwm", L"cls.lwm", L"rec.lwm", L"ppocr_keys.txt"})
            makeFile(ocrModelPackDir(variant) + L"\\" + name);
        makeFile(ocrModelPackDir(variant) + L"\\pack.id", variant ? "ppocrv6-small-1.2.2" : "ppocrv6-tiny-1.2.2");
    }
    // The page has to be built again to notice the new files. With no engine stored, it now
    // prefers the offline one.
    reopen();
    page->showTab(3);
    layOut(*page->window);
    EXPECT_EQ(SettingUi::ddlText(page->engineSelect), L"PP-OCRv6");
    ASSERT_TRUE(page->tierSelect);
    EXPECT_EQ(SettingUi::ddlText(page->tierSelect), L"轻量");
    ASSERT_TRUE(choose(page->tierSelect, L"标准"));
    drain();
    EXPECT_EQ(features().GetNamedNumber(L"ocrPackVariant"), 1);

    ASSERT_TRUE(choose(page->engineSelect, tr(L"setting.fnOcrSystem")));
    drain();
    EXPECT_EQ(features().GetNamedNumber(L"ocrEngine"), 4);
    // The tiers belong to the offline engine, so choosing the system engine removes their list,
    // and the pointer to it becomes null.
    EXPECT_FALSE(page->tierSelect);
}

TEST_F(FeaturesPageTest, OtherTabTrailDepthProviderTipsPreviewAndEncryption) {
    store({{L"captureTrailDepth", num(7)}, {L"translateProvider", str(L"deepl")}});
    // Installed before the window opens, so the plug-in is already active when a switch of the
    // page notifies it further down.
    installPlugin();
    open();
    page->showTab(3);
    EXPECT_EQ(SettingUi::ddlText(page->providerSelect), tr(L"setting.fnTransYoudao"));
    // A provider that the list does not offer is shown as another entry, while the file keeps the
    // stored one.
    EXPECT_EQ(features().GetNamedString(L"translateProvider"), L"deepl");

    page->showTab(4);
    layOut(*page->window);
    // A depth of 7 matches no preset, so no entry is selected and the caption is made from the
    // number itself.
    EXPECT_EQ(SettingUi::ddlIndex(page->trailDepthSelect), -1);
    EXPECT_EQ(SettingUi::ddlText(page->trailDepthSelect), L"7 张");

    struct Case {
        const wchar_t* typed;
        int stored;  // what captureTrailDepth holds afterwards
        int index;
        std::wstring caption;
    };
    // The order matters, as each case starts from what the one before it stored. Surrounding
    // blanks and leading zeros are accepted, a number that is too large becomes unlimited, stored
    // as -1, and the rejected last entry therefore finds that -1 still in place.
    const Case cases[] = {
        {L"25", 25, -1, L"25 张"},
        {L" 7 ", 7, -1, L"7 张"},
        {L"00003", 3, 1, tr(L"setting.captureTrail3")},
        {L"12345", -1, 5, tr(L"setting.captureTrailUnlimited")},
        // Not a plain number: nothing stored, the caption of the tab's build comes back.
        {L"3a", -1, -1, L"7 张"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.typed)));
        ASSERT_TRUE(choose(page->trailDepthSelect, tr(L"setting.captureTrailCustom")));
        // The dialog opens from a queued step after the choice, so messages have to run before it
        // can be found.
        ASSERT_TRUE(TestUtil::pumpUntil([] { return SettingUi::Modal::current != nullptr; }));
        SettingUi::Modal* modal = SettingUi::Modal::current;
        EXPECT_EQ(modal->options.kind, 1);
        Nimb::TextBox* box = findTextBox(modal->card);
        ASSERT_TRUE(box);
        box->setText(c.typed);
        modal->finish(true, true);
        drain();
        EXPECT_EQ(features().GetNamedNumber(L"captureTrailDepth"), c.stored);
        EXPECT_EQ(SettingUi::ddlIndex(page->trailDepthSelect), c.index);
        EXPECT_EQ(SettingUi::ddlText(page->trailDepthSelect), c.caption);
    }

    // Feature tips off hides every tip mark of the window at once.
    std::vector<Nimb::Button*> marks;
    collectTipMarks(page->window->root.get(), marks);
    // An empty list would let the loop below pass without checking anything. The marks are
    // gathered from the window's root, before the switch is clicked.
    ASSERT_FALSE(marks.empty());
    click(page->featureTipsSwitch);
    EXPECT_FALSE(features().GetNamedBoolean(L"featureTips"));
    for (Nimb::Button* mark : marks) EXPECT_FALSE(mark->visual->isVisible());

    click(page->hoverPreviewSwitch);
    EXPECT_TRUE(features().GetNamedBoolean(L"hoverPreview"));
    EXPECT_TRUE(pluginGot("command hoverPreview"));

    // Cancelling the encryption question keeps the switch and the store.
    ASSERT_FALSE(ClipboardStore::of(*setting).isClipboardEncrypted());
    std::wstring configBefore = configOnDisk();
    // The position is compared with itself later, so the test needs no knowledge of where the knob
    // stands when off.
    float knob = page->encryptSwitch->children.back()->dipStyle[Nimb::Node::SlotPositionLeft].value_or(-1);
    click(page->encryptSwitch);
    EXPECT_EQ(answer(false), tr(L"setting.clipboardEncryptOnConfirm"));
    drain();
    EXPECT_FALSE(ClipboardStore::of(*setting).isClipboardEncrypted());
    EXPECT_EQ(page->encryptSwitch->children.back()->dipStyle[Nimb::Node::SlotPositionLeft].value_or(-1), knob);
    EXPECT_EQ(configOnDisk(), configBefore);
}

// Switches the encryption on, off and on again, and after each of the first two steps checks the
// store, its container file, the notification and the switch against each other.
TEST_F(FeaturesPageTest, ConfirmedEncryptionMovesTheClipboardStoreBothWays) {
    Setting::ClipboardItem note;
    note.id = L"n1";
    note.type = L"text";
    note.text = L"secret note";
    note.createdAt = 1000;
    ClipboardStore::of(*setting).saveClipboardItems({note});
    int changes = 0;
    // Refers to a local counter, so the callback has to be cleared before this function ends; the
    // window is closed only after that, in TearDown.
    ClipboardStore::of(*setting).clipboardChanged = [&] { ++changes; };
    open();
    page->showTab(4);
    layOut(*page->window);
    auto knob = [&] { return page->encryptSwitch->children.back()->dipStyle[Nimb::Node::SlotPositionLeft].value_or(-1); };
    const float off = knob();
    const std::wstring container = dataDir() + L"\\local.fow";
    struct Step {
        const wchar_t* question;
        bool encrypted;
    } steps[] = {{L"setting.clipboardEncryptOnConfirm", true}, {L"setting.clipboardEncryptOffConfirm", false}};
    // The steps must run in this order, since the second one switches off what the first switched
    // on.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.encrypted);
        const int before = changes;
        click(page->encryptSwitch);
        EXPECT_EQ(answer(true), tr(step.question));
        drain();
        EXPECT_EQ(ClipboardStore::of(*setting).isClipboardEncrypted(), step.encrypted);
        // The container file exists exactly while the store is encrypted: switching off must
        // delete it again.
        EXPECT_EQ(GetFileAttributesW(container.c_str()) != INVALID_FILE_ATTRIBUTES, step.encrypted);
        // At least one notification is required; how many a move causes is left open.
        EXPECT_GE(changes, before + 1) << "the clipboard's watchers are told";
        EXPECT_EQ(knob() != off, step.encrypted) << "the switch shows the store";
        // Read through the same call in both states, so the note has to survive the move in either
        // direction.
        const auto items = ClipboardStore::of(*setting).loadClipboardItems();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].text, L"secret note");
    }
    // The container holds no readable copy of the note while it exists.
    click(page->encryptSwitch);
    // The loop ended with the store unencrypted, so this click encrypts it once more and brings
    // the container back for the byte search.
    answer(true);
    drain();
    ASSERT_TRUE(ClipboardStore::of(*setting).isClipboardEncrypted());
    EXPECT_EQ(TestUtil::readFileBytes(container).find("secret note"), std::string::npos);
    ClipboardStore::of(*setting).clipboardChanged = nullptr;
}
