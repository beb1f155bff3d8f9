/*
 * Builds the settings page, keeps its controls in step with the store, and tears it down again.
 * The constructor runs build(), which fills the tab columns up front, so switching tabs changes
 * visibility only, then lays a preview canvas over the whole window and subscribes to its mouse
 * and timer events. Controls read their state from Setting while being built and write back from
 * their handlers. Restoring defaults therefore writes the store first and then rebuilds the tab.
 * The preview state is shared by the tabs and reset on each switch or rebuild, and the destructor
 * undoes what was attached to the window.
 */
#include "Setting/WinSettingFeatures.h"

#include <algorithm>

#include "Clipboard/ClipboardStore.h"
#include "Core/AppContext.h"
#include "Core/Setting.h"
#include "Nimb/Button.h"
#include "Nimb/Canvas.h"
#include "Nimb/Host.h"
#include "Nimb/Lang.h"
#include "Nimb/Modal.h"
#include "Nimb/SettingPopup.h"
#include "Nimb/Theme.h"
#include "Nimb/Visual.h"
#include "Video/MagLens.h"

using namespace Nimb;
using SettingUi::rgba;

namespace {

// May be null. Handlers call this again when they run instead of keeping the pointer found while
// the page was built.
Setting* settings() { return Setting::instance; }

// The position is the tab number used by buildTab, isTabAtDefaults and restoreDefaults, so a new
// order here needs the same order there.
const wchar_t* const kTabKeys[WinSettingFeatures::kTabCount] = {
    L"setting.fnTabBasic", L"setting.fnTabVideo", L"setting.fnTabOutput", L"setting.fnTabRecognize",
    L"setting.fnTabOther"};

// Looks the keys up when called, so a rebuilt tab gets its texts afresh.
std::vector<std::wstring> texts(std::initializer_list<const wchar_t*> keys) {
    std::vector<std::wstring> out;
    for (const wchar_t* key : keys) out.push_back(tr(key));
    return out;
}

// A switch row storing a "features" flag.
Button* featureSwitch(Node* parent, const wchar_t* title, const wchar_t* key, bool def) {
    Setting* s = settings();
    // The handler keeps its own copy of the key, so it does not depend on how long the caller's
    // pointer lives.
    std::wstring name = key;
    return SettingUi::simpleToggleRow(parent, tr(title), s ? s->getFeatureBool(key, def) : def, [name](bool on) {
        if (Setting* s = settings()) s->setFeatureBool(name.c_str(), on);
    });
}

// A list row storing the chosen position as a "features" number; shown is the stored number clamped to the list.
Button* featureList(Node* parent, const wchar_t* title, const wchar_t* key, int def,
                    const std::vector<std::wstring>& items) {
    Setting* s = settings();
    // A stored 7 in a three-item list shows item 2, and the store keeps its 7 until the user picks
    // something. The list must not be empty, since clamp needs an upper bound of at least 0.
    int shown = std::clamp(s ? s->getFeatureInt(key, def) : def, 0, int(items.size()) - 1);
    std::wstring name = key;
    return SettingUi::simpleSelectRow(parent, tr(title), items, shown, [name](int index, const std::wstring&) {
        if (Setting* s = settings()) s->setFeatureInt(name.c_str(), index);
    });
}

// The stored finish action clamped to the list (a stored 7 shows the last item); without a stored number, what
// the getter reads from the older key.
int shownFinishAction(Setting* s) {
    if (!s) return 0;
    // -1 stands for "nothing stored", so a stored 0 can be told apart from a missing number.
    int stored = s->getFeatureInt(L"captureFinishAction", -1);
    // A stored number is known to be 0 or more here, so only the top needs limiting; the older
    // getter's value is limited at both ends.
    return stored >= 0 ? std::min(stored, 3) : std::clamp(s->getCaptureFinishAction(), 0, 3);
}

}  // namespace

// ---- page frame

WinSettingFeatures::WinSettingFeatures(WinBase* ownerWindow) : Node(ownerWindow), owner(ownerWindow) { build(); }

void WinSettingFeatures::build() {
    setFlexDirection(Flex::Column);
    auto* header = add<Node>();
    header->setFlexDirection(Flex::Row);
    header->setWidthPercent(100);
    header->setAlignItems(Flex::AlignCenter);
    header->setMarginBottom(12);
    std::vector<std::wstring> names;
    for (const wchar_t* key : kTabKeys) names.push_back(tr(key));
    // showTab sets the selected pill itself, so a switch made from code and one made by a click
    // end in the same state.
    pills = SettingUi::segmentedPills(header, names, 0, [this](int index) { showTab(index); });
    auto* spacer = header->add<Node>();
    spacer->setFlexGrow(1);
    spacer->setFlexShrink(1);
    restoreButton = SettingUi::outlineBtn(header, tr(L"setting.restoreDefault"), [this] { restoreDefaults(); });
    restoreButton->setMarginLeft(8);

    // Every column exists before the first one is filled, because buildTab picks its parent out of
    // this array.
    for (Node*& tab : tabs) {
        tab = add<Node>();
        tab->setFlexDirection(Flex::Column);
        tab->setWidthPercent(100);
    }
    for (int i = 0; i < kTabCount; ++i) {
        buildTab(i);
        SettingUi::trimLastMargins(tabs[i]);
    }
    // This reaches stopPreview while the canvas and the disc are still null, so the preview
    // methods it calls have to cope with that.
    showTab(0);

    if (owner && owner->root) {
        // The canvas is a child of the window's root, not of this node, so that it covers the
        // whole window. For the same reason the destructor has to remove it by hand.
        previewCanvas = owner->root->add<Canvas>();
        previewCanvas->setPositionType(Flex::Absolute);
        for (int edge : {Flex::EdgeLeft, Flex::EdgeTop, Flex::EdgeRight, Flex::EdgeBottom})
            previewCanvas->setPosition(edge, 0);
        // Swap-chain mode is set only on a canvas that has neither a surface nor a swap chain yet.
        if (!previewCanvas->surface && !previewCanvas->swapChain) previewCanvas->setSwapChainMode();
        auto& compositor = *owner->compositor;
        discVisual = compositor.createShapeVisual();
        discGeometry = compositor.createEllipseGeometry();
        discBrush = compositor.createColorBrush(Color{});
        discShape = compositor.createSpriteShape(discGeometry);
        discShape->setFillBrush(discBrush);
        discVisual->appendShape(discShape);
        // Hidden from the start; the disc appears only when updateHighlightDisc is asked to show
        // it.
        discVisual->setIsVisible(false);
        // The disc goes into the canvas's own visual if there is one and otherwise into the
        // root's, on top of the other children in either case.
        Visual* parentVisual = previewCanvas->visual ? previewCanvas->visual.get() : owner->root->visual.get();
        parentVisual->children().insertAtTop(discVisual);
    }
    if (owner) {
        // The handlers capture a bare this, so the tokens are kept and the destructor unsubscribes
        // before the page is gone.
        moveToken_ = owner->mouseMoveEvent.add([this](POINT p) { onMouseMove(p); });
        downToken_ = owner->mouseDownEvent.add([this](POINT p, bool right) { onMouseDown(p, right); });
        timerToken_ = owner->timerEvent.add([this](unsigned id) { onTimer(id); });
        subscribed_ = true;
    }
}

// Cleans up in the order of dependence: popup, lens and cursor first, then the window's
// subscriptions, timer and canvas, and last the drawing objects. Without an owner only the parts
// that need no window are released.
WinSettingFeatures::~WinSettingFeatures() {
    SettingUi::Popup* popup = SettingUi::dropDownHolder().get();
    // A popup of another window is left open. Without an owner there is nothing to compare with,
    // so whichever popup is open gets closed.
    if (!owner || (popup && popup->owner == owner)) SettingUi::destroyPopup();
    MagLensHost::instance().hide();
    restoreCursor();
    if (owner) {
        if (subscribed_) {
            owner->mouseMoveEvent.remove(moveToken_);
            owner->mouseDownEvent.remove(downToken_);
            owner->timerEvent.remove(timerToken_);
        }
        // Killed without asking whether it runs; KillTimer on a timer that is not set merely
        // fails.
        if (owner->hwnd) KillTimer(owner->hwnd, kPreviewTimerId);
        if (previewCanvas && owner->root) owner->root->removeChild(previewCanvas);
        previewCanvas = nullptr;
    }
    // A raw COM pointer that the page holds a reference to, so it has to be released explicitly
    // and then cleared.
    if (previewBrush) previewBrush->Release();
    previewBrush = nullptr;
    releaseCursorBitmap();
    clicks.clear();
    trail.points.clear();
    if (discVisual && discVisual->parent()) discVisual->parent()->children().remove(discVisual.get());
    discVisual.reset();
    discShape.reset();
    discGeometry.reset();
    discBrush.reset();
}

void WinSettingFeatures::buildTab(int tab) {
    switch (tab) {
        case 0: buildBasic(tabs[0]); break;
        case 1: buildRecord(tabs[1]); break;
        case 2: buildOutput(tabs[2]); break;
        case 3: buildRecognition(tabs[3]); break;
        case 4: buildOther(tabs[4]); break;
        default: break;
    }
}

// Replacing the whole object drops the points and sets the same two numbers as the member's
// initialiser in the header; change both together.
void WinSettingFeatures::resetTrail() { trail = TimedTrail{{}, 4.0f, 600}; }

// Stops whatever the preview shows: lens, hidden cursor, trail, clicks, the timer when idle, the canvas.
void WinSettingFeatures::stopPreview(bool hideDisc) {
    MagLensHost::instance().hide();
    restoreCursor();
    if (hideDisc) updateHighlightDisc(POINT{}, false);
    trailActive = false;
    // (-1, -1) means that there is no previous point, as in the member's initial value.
    lastTrailPoint = POINT{-1, -1};
    resetTrail();
    clicks.clear();
    // The trail and the clicks are emptied before this, so the idle check and the repaint after it
    // both see an empty preview.
    stopPreviewTimerIfIdle();
    paintPreview();
}

// A number outside 0 to 4 is ignored and leaves the present tab and preview as they are.
void WinSettingFeatures::showTab(int tab) {
    if (tab < 0 || tab >= kTabCount) return;
    // The preview is stopped before currentTab changes, so nothing drawn for the old tab stays on
    // screen over the new one.
    stopPreview(true);
    currentTab = tab;
    if (pills.setSelected) pills.setSelected(tab);
    for (int i = 0; i < kTabCount; ++i) {
        if (!tabs[i]) continue;
        if (i == tab)
            tabs[i]->show();
        else
            tabs[i]->hide();
    }
    // Has to follow the change of currentTab, because the colour is worked out for that tab.
    refreshRestoreButton();
}

// Destroys the tab's controls and builds them again from the store. A handler of a control inside
// the tab must go through deferRebuildTab instead, or it would delete the button whose click is
// still running.
void WinSettingFeatures::rebuildTab(int tab) {
    if (tab < 0 || tab >= kTabCount || !tabs[tab]) return;
    MagLensHost::instance().hide();
    restoreCursor();
    trailActive = false;
    lastTrailPoint = POINT{-1, -1};
    resetTrail();
    clicks.clear();
    if (tab == 1) {
        // These point at children that clearChildren is about to destroy, so they are nulled
        // before the repaint and the clearing.
        trailRow = clickRow = nullptr;
        trailSwatch = clickSwatch = nullptr;
    }
    stopPreviewTimerIfIdle();
    paintPreview();
    tabs[tab]->clearChildren();
    buildTab(tab);
    SettingUi::trimLastMargins(tabs[tab]);
    if (owner) owner->requestLayout();
}

void WinSettingFeatures::deferRebuildTab(int tab) {
    // The page may be destroyed between posting and running. The token expires with it, and the
    // task then does nothing.
    std::weak_ptr<bool> alive = aliveToken();
    auto task = [this, alive, tab] {
        if (!alive.expired()) rebuildTab(tab);
    };
    // Without an application context the task is not posted but runs at once, before this call
    // returns.
    if (AppContext::instance)
        postToUi(task);
    else
        task();
}

bool WinSettingFeatures::isTabAtDefaults(int tab) {
    Setting* s = settings();
    // Without settings there is nothing to restore, so the tab counts as being at its defaults.
    if (!s) return true;
    switch (tab) {
        case 1: return s->recordingFeaturesAtDefaults();
        case 2: return s->outputFeaturesAtDefaults();
        case 3:
            return s->getFeatureInt(L"ocrEngine", 0) == 0 && s->getFeatureInt(L"ocrResultMode", 0) == 0 &&
                   s->translateFeaturesAtDefaults();
        case 4: return s->otherFeaturesAtDefaults();
        default: return s->basicFeaturesAtDefaults();
    }
}

// Only the colour tells whether there is anything to restore. The button stays clickable, and
// restoreDefaults itself returns early when there is nothing to do.
void WinSettingFeatures::refreshRestoreButton() {
    if (!restoreButton) return;
    Color color = rgba(isTabAtDefaults(currentTab) ? theme.textSecondary : theme.textPrimary);
    restoreButton->setTextColor(color);
    restoreButton->setHoverTextColor(color);
}

// The values written here repeat the defaults that the builders pass when reading, such as true
// for pinAutoFit and 0 for trayClickAction. Change them together, or a restored tab will differ
// from one that was never touched.
void WinSettingFeatures::restoreDefaults() {
    Setting* s = settings();
    if (!s || isTabAtDefaults(currentTab)) return;
    switch (currentTab) {
        case 0:
            s->setAutoStart(true);
            s->setRunAsAdmin(false);
            s->setFeatureBool(L"findWindowElements", true);
            s->setFeatureBool(L"cancelConfirmDialog", false);
            s->setFeatureBool(L"autoSaveAfterCapture", false);
            s->setFeatureInt(L"captureFinishAction", 0);
            s->setFeatureString(L"saveFormat", L"PNG (*.png)");
            s->setFeatureString(L"manualSaveFormat", L"");
            s->setFeatureString(L"autoSaveFormat", L"");
            s->setFeatureString(L"videoRecordFormat", L"");
            s->setFeatureInt(L"trayClickAction", 0);
            s->setFeatureInt(L"demoDefaultTool", 0);
            s->setFeatureInt(L"demoEdgeBehavior", 0);
            s->setPinWheelAction(0);
            s->setFeatureBool(L"pinAutoOcr", false);
            s->setFeatureBool(L"pinAutoFit", true);
            s->setFeatureInt(L"pinDoubleClickAction", 0);
            s->setFeatureInt(L"pinOpacity", 100);
            break;
        case 1: {
            s->setFeatureInt(L"videoQuality", 4);
            s->setFeatureInt(L"videoFps", 0);
            s->setFeatureInt(L"gifQuality", 1);
            s->setFeatureInt(L"gifFps", 1);
            s->setFeatureInt(L"gifFormat", 0);
            s->setFeatureInt(L"recordMic", 0);
            s->setFeatureInt(L"videoEncoder", 0);
            s->setFeatureInt(L"encodeSpeed", 1);
            s->setFeatureBool(L"hwAccel", false);
            s->setFeatureBool(L"hideToolbarInRecord", true);
            s->setKeyOverlayPos(2);
            s->setFeatureBool(L"selFollowMouse", false);
            s->setFeatureBool(L"recordToolbarPeek", false);
            s->setFeatureBool(L"recordDefaultPierce", false);
            s->setMouseTrailEffect(2);
            s->setFeatureInt(L"mouseClickEffect", 2);
            // The two highlight keys are removed instead of being given a value. This works on the
            // JSON object directly and not through a setter, so saveConfig is called explicitly
            // afterwards.
            Rt::JsonObject features = s->features();
            features.Remove(L"mouseHighlightColor");
            features.Remove(L"mouseHighlight");
            s->saveConfig();
            break;
        }
        case 2:
            for (const wchar_t* key :
                 {L"manualSaveFormat", L"autoSaveFormat", L"screenshotDir", L"videoRecordFormat", L"recordDir"})
                s->setFeatureString(key, L"");
            break;
        case 3:
            s->setFeatureInt(L"ocrEngine", 0);
            s->setOcrResultMode(0);
            s->setFeatureString(L"translateProvider", L"youdao");
            s->setFeatureBool(L"translateDictMode", false);
            s->setFeatureString(L"translateMsTone", L"standard");
            s->setFeatureBool(L"quickTranslateNewSession", false);
            break;
        case 4:
            s->setFeatureBool(L"featureTips", true);
            s->setFeatureBool(L"hotkeyTip", false);
            s->setFeatureBool(L"rememberToolStyle", false);
            s->setFeatureBool(L"hoverPreview", false);
            s->setFeatureBool(L"silentCapture", true);
            s->setFeatureInt(L"captureToolbarAlign", 0);
            s->setFeatureBool(L"pauseHotkeysFullscreen", false);
            s->setFeatureBool(L"captureGuideLines", false);
            // -1 is the permanent choice of the retention list. Pruning follows the write, in the
            // same order as when the user picks an entry.
            s->setFeatureInt(L"clipboardRetentionDays", -1);
            ClipboardStore::of(*s).pruneClipboardHistory();
            s->setFeatureBool(L"saveWindowName", false);
            SettingUi::applyFeatureTips();
            break;
        default: break;
    }
    // Calling this directly is possible because the restore button sits in the header and not in
    // the tab being cleared.
    rebuildTab(currentTab);
    refreshRestoreButton();
}

// ---- basic tab

void WinSettingFeatures::buildBasic(Node* tab) {
    Setting* s = settings();
    // Kept for clickRunAsAdmin, which refuses to change the switch for this account.
    builtinAdministrator = isBuiltinAdministrator();

    Node* startup = SettingUi::column(tab);
    SettingUi::simpleToggleRow(startup, tr(L"setting.autoStart"), s && s->getAutoStart(), [](bool on) {
        if (Setting* s = settings()) s->setAutoStart(on);
    });
    SettingUi::RowRef admin = SettingUi::settingRow(startup, tr(L"setting.runAsAdmin"), L"", 24, L"");
    // Built by hand and not as a simple toggle row, because a click may be refused or need a
    // confirmation before the switch may move.
    runAsAdminSwitch = admin.control->add<Button>();
    SettingUi::setToggle(runAsAdminSwitch, s && s->getRunAsAdmin());
    runAsAdminSwitch->clickEvent.add([this](Button*) { clickRunAsAdmin(); });
    SettingUi::arrangeTwoColumns(startup);

    SettingUi::tipLabel(tab, tr(L"setting.fnGrpCapture"));
    Node* capture = SettingUi::column(tab);
    featureSwitch(capture, L"setting.findWindowElements", L"findWindowElements", true);
    featureList(capture, L"setting.trayClickAction", L"trayClickAction", 0,
                texts({L"setting.trayClickCapture", L"setting.trayClickSetting", L"setting.trayClickNone"}));
    featureSwitch(capture, L"setting.autoSaveAfterCapture", L"autoSaveAfterCapture", false);
    // Static, so the handler below can use the list without capturing it. The text itself is what
    // gets stored: choosing position 2 stores "WebP (*.webp)".
    static const std::vector<std::wstring> formats{L"PNG (*.png)", L"JPEG (*.jpg)", L"WebP (*.webp)",
                                                   L"BMP (*.bmp)"};
    std::wstring stored = s ? s->getFeatureString(L"saveFormat", L"PNG (*.png)") : L"PNG (*.png)";
    // An unknown text gives index 4, one past the end, which the next line turns into 0, the PNG
    // entry.
    int formatIndex = int(std::find(formats.begin(), formats.end(), stored) - formats.begin());
    if (formatIndex >= int(formats.size())) formatIndex = 0;
    saveFormatSelect = SettingUi::simpleSelectRow(
        capture, tr(L"setting.saveFormat"), formats, formatIndex, [](int index, const std::wstring&) {
            if (index >= 0 && index < int(formats.size()))
                if (Setting* s = settings()) s->setFeatureString(L"saveFormat", formats[size_t(index)]);
        });
    featureSwitch(capture, L"setting.cancelConfirmDialog", L"cancelConfirmDialog", false);
    finishActionSelect = SettingUi::selectRow(
        capture, tr(L"setting.captureFinishAction"), L"",
        texts({L"setting.finishSaveCopyImage", L"setting.finishSaveCopyFile", L"setting.finishSaveCutFile",
               L"setting.finishCopyOnly"}),
        shownFinishAction(s),
        [](int index, const std::wstring&) {
            // From the first choice on there is a stored number, and shownFinishAction then no
            // longer asks the older key.
            if (Setting* s = settings()) s->setFeatureInt(L"captureFinishAction", std::clamp(index, 0, 3));
        },
        false, tr(L"setting.captureFinishActionTip"));
    SettingUi::arrangeTwoColumns(capture);

    SettingUi::tipLabel(tab, tr(L"setting.fnGrpPin"));
    Node* pin = SettingUi::column(tab);
    featureSwitch(pin, L"setting.pinAutoOcr", L"pinAutoOcr", false);
    SettingUi::simpleSelectRow(
        pin, tr(L"setting.pinWheelAction"),
        texts({L"setting.pinWheelZoomAtCursor", L"setting.pinWheelZoomEdge", L"setting.pinWheelOpacity"}),
        std::clamp(s ? s->getPinWheelAction() : 0, 0, 2), [](int index, const std::wstring&) {
            if (Setting* s = settings()) s->setPinWheelAction(index);
        });
    pinAutoFitSwitch = featureSwitch(pin, L"setting.pinAutoFit", L"pinAutoFit", true);
    featureList(pin, L"setting.pinDoubleClick", L"pinDoubleClickAction", 0,
                texts({L"setting.pinDoubleThumb", L"setting.pinDoubleClose"}));
    SettingUi::arrangeTwoColumns(pin);

    SettingUi::tipLabel(tab, tr(L"setting.fnGrpDemo"));
    Node* demo = SettingUi::column(tab);
    featureList(demo, L"setting.demoDefaultTool", L"demoDefaultTool", 0,
                texts({L"setting.demoFadeBrush", L"setting.demoBrush", L"setting.demoNone"}));
    featureList(demo, L"setting.demoEdge", L"demoEdgeBehavior", 0,
                texts({L"setting.demoEdgeSnap", L"setting.demoEdgeHide", L"setting.demoNone"}));
    SettingUi::arrangeTwoColumns(demo);
}

// Four cases: the built-in administrator only gets a notice, switching off is stored at once,
// switching on in an elevated process is stored at once too, and otherwise the user must agree to
// a restart.
void WinSettingFeatures::clickRunAsAdmin() {
    Setting* s = settings();
    if (!s) return;
    if (builtinAdministrator) {
        SettingUi::confirm(owner, tr(L"setting.runAsAdminLockedTip"), [](bool) {});
        return;
    }
    if (s->getRunAsAdmin()) {
        s->setRunAsAdmin(false);
        // Shows what the getter reports after the write, not what was asked for, so the switch
        // follows the setting.
        SettingUi::setToggle(runAsAdminSwitch, s->getRunAsAdmin());
        return;
    }
    if (isProcessElevated()) {
        s->setRunAsAdmin(true);
        SettingUi::setToggle(runAsAdminSwitch, s->getRunAsAdmin());
        return;
    }
    std::weak_ptr<bool> alive = aliveToken();
    SettingUi::confirm(owner, tr(L"setting.runAsAdminConfirm"), [this, alive](bool ok) {
        Setting* s = settings();
        if (!ok || !s) return;
        s->setRunAsAdmin(true);
        // Only the switch depends on the page being alive. The setting is stored and the restart
        // goes ahead even if the page was closed while the question was open.
        if (!alive.expired()) SettingUi::setToggle(runAsAdminSwitch, s->getRunAsAdmin());
        if (AppContext::instance)
            postToUi([] { restartElevated(); });
        else
            restartElevated();
    });
}
