// The History page object: its node tree, the tabs, the footer buttons, the window events it listens to, its
// timers and the clipboard-change callback it installs in Setting.
#include "History/WinSettingHistory.h"

#include <shellapi.h>
#include <shlobj.h>

#include <cmath>

#include "Clipboard/ClipboardStore.h"
#include "Core/AppContext.h"
#include "Core/FileNames.h"
#include "History/ClipTextPreview.h"
#include "History/HistoryClassify.h"
#include "History/HistoryFormat.h"
#include "History/IconButton.h"
#include "Pin/ShotPreviewWindow.h"
#include "History/TagDialog.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Host.h"
#include "Nimb/Lang.h"
#include "Nimb/Modal.h"
#include "Nimb/ScrollerBox.h"
#include "Nimb/Theme.h"
#include "Nimb/Tip.h"

using namespace HistoryUi;

using Nimb::Button;
using Nimb::Flex::AlignCenter;
using Nimb::Flex::Column;
using Nimb::Flex::JustifyCenter;
using Nimb::Flex::Row;
using Nimb::Label;
using Nimb::Node;
using SettingUi::rgba;

namespace {

// Windows knows these timers by their full ids, but the window's setTimer and timer event take
// them less this base: HoverPreviewTimer is 55836 to KillTimer and 55836 - 32768 = 23068 to
// setTimer and onWindowTimer. Mixing the two forms leaves a timer running or an event unmatched.
constexpr unsigned kTimerBase = 0x8000;

// The language keys of one tab: its pill, the question asked before it is cleared, and the text
// for an empty grid.
struct TabKeys {
    const wchar_t* label;
    const wchar_t* confirm;
    const wchar_t* empty;
};
// The rows are looked up by tab id, so their order must follow the HistoryUi tab ids. The size is
// fixed by kTabCount: a missing row would still compile and leave null keys.
constexpr TabKeys kTabs[WinSettingHistory::kTabCount] = {
    {L"setting.historyTabAll", L"setting.clearHistoryConfirmAll", L"setting.noAnyHistory"},
    {L"setting.historyTabShots", L"setting.clearHistoryConfirmShots", L"setting.noHistory"},
    {L"setting.historyTabRecord", L"setting.clearHistoryConfirmRecord", L"setting.noRecordHistory"},
    {L"setting.historyTabOther", L"setting.clearHistoryConfirmOther", L"setting.noOtherHistory"},
    {L"setting.historyTabPin", L"setting.clearHistoryConfirmPin", L"setting.noPinHistory"},
    {L"setting.historyTabClipboard", L"setting.clearHistoryConfirmClipboard", L"setting.noClipboardHistory"},
};

// An id out of range falls back to row 0, so the three key functions below never read past the
// table.
const TabKeys& tabKeys(int tab) { return kTabs[tab >= 0 && tab < WinSettingHistory::kTabCount ? tab : 0]; }

// The theme is read at the call, so a control keeps the colour it was given until somebody sets it
// again.
uint32_t pick(uint32_t light, uint32_t dark) { return isDarkTheme ? dark : light; }

// Every pill is as wide as tr("setting.function") at 13 DIPs plus 32, or as its widest label plus 16 (8 on each side)
// when that is wider: no label is cut, and the pills leave the filter button room beside them.
constexpr float kPillPadding = 8;
// With a base text of 52 and a widest label of 70 the result is max(52 + 32, 70 + 16) = 86, so the
// label decides; with a widest label of 60 it would be 84.
float pillWidth(const std::vector<std::wstring>& labels, float scale) {
    float width = Nimb::textWidth(tr(L"setting.function"), 13, scale);
    // Written as a negated test so that a NaN width takes the fallback as well as zero or a
    // negative one.
    if (!(width > 0)) width = 52;
    float widest = 0;
    for (const std::wstring& label : labels) widest = std::max(widest, Nimb::textWidth(label, 13, scale));
    return std::max(std::ceil(width) + 32, std::ceil(widest) + 2 * kPillPadding);
}

POINT cursorInClient(HWND hwnd) {
    POINT p{};
    GetCursorPos(&p);
    ScreenToClient(hwnd, &p);
    return p;
}

}  // namespace

const wchar_t* historyTabLabelKey(int tab) { return tabKeys(tab).label; }
const wchar_t* historyClearConfirmKey(int tab) { return tabKeys(tab).confirm; }
const wchar_t* historyEmptyKey(int tab) { return tabKeys(tab).empty; }

// One token for each window event the page listens to; the destructor hands them all back. The
// type is complete only in this source file, which is why the constructor and destructor must stay
// here too: the unique_ptr in the header cannot delete it elsewhere.
struct WinSettingHistory::Tokens {
    Rt::EventToken wheel, move, size, timer, focus, down, key, cursor, blur;
};

// The build order matters. The header, grid, blacklist view and footer are made in that order as
// children of a column, and connectFilterPanelAndBlacklist copies the pointers they and pageTip
// leave in the members, so it must follow all of them. The first refreshGrid needs the finished
// controls.
WinSettingHistory::WinSettingHistory(Nimb::WinBase* window) : Node(window), tokens_(std::make_unique<Tokens>()) {
    setFlexDirection(Column);
    buildHeader(window && window->scale > 0 ? window->scale : 1);
    buildGrid();
    blacklist.build(this);
    if (Setting* setting = Setting::instance) followClipboardChanges(*setting);
    buildFooter();
    pageTip = new Tip(window);
    // Tips stay away while something else has the user's attention: the open filter panel, a press
    // already used up, or a modal of this same window. A modal of another window does not count.
    pageTip->veto = [this](Button*) {
        return filterPanelOpen() || pressConsumed || (SettingUi::Modal::current && SettingUi::Modal::current->owner == this->window);
    };
    pageTip->bind(filterButton, tr(L"setting.filter"));
    connectFilterPanelAndBlacklist();
    // A null window is tolerated: nothing is subscribed, and the destructor skips the matching
    // removal.
    if (window) subscribeWindowEvents();

    refreshGrid(true);
    SettingUi::trimLastMargins(this);
}

// The header row: the tab pills, the scrim the filter panel lays over them, and the filter button.
void WinSettingHistory::buildHeader(float scale) {
    headerRow = add<Node>();
    headerRow->setFlexDirection(Row);
    headerRow->setWidthPercent(100);
    headerRow->setAlignItems(AlignCenter);
    headerRow->setMarginBottom(16);
    std::vector<std::wstring> labels;
    for (int tab = 0; tab < WinSettingHistory::kTabCount; ++tab) labels.push_back(tr(historyTabLabelKey(tab)));
    tabPills = SettingUi::segmentedPills(headerRow, labels, currentTab, [this](int id) { selectTab(id); });
    // The pills keep their width when the row gets tight; the spacer below is the part that gives
    // way.
    if (tabPills.container) tabPills.container->setFlexShrink(0);
    const float pill = pillWidth(labels, scale);
    for (Button* button : tabPills.buttons) {
        button->setWidth(pill);
        button->setPaddingLeft(kPillPadding);
        button->setPaddingRight(kPillPadding);
        button->setFlexShrink(0);
    }
    // The spacer takes up the free width and so pushes the filter button to the right end of the
    // row.
    Node* spacer = headerRow->add<Node>();
    spacer->setFlexGrow(1);
    spacer->setFlexShrink(1);
    headerScrim = headerRow->add<Node>();
    // Placed absolutely with all four edges at 0, the scrim takes no room in the row yet covers
    // all of it. Its colour is black at alpha 0x59, about 35 percent.
    headerScrim->setPositionType(Nimb::Flex::Absolute);
    for (int edge = 0; edge < 4; ++edge) headerScrim->setPosition(edge, 0);
    headerScrim->setBackground(rgba(0x00000059));
    headerScrim->hide();
    filterButtonHolder = headerRow->add<Node>();
    filterButtonHolder->setFlexDirection(Row);
    filterButtonHolder->setAlignItems(AlignCenter);
    filterButtonHolder->setFlexShrink(0);
    filterButton = SettingUi::outlineBtn(filterButtonHolder, L"\uE66D", [this] {
        // The same button opens and closes: a click on it with the panel open closes it, otherwise
        // the panel is built anew.
        if (filterPanelOpen()) closeFilterPanel(false);
        else rebuildFilterPanel();
    }, 32);
    // The label is a private-use character, so it shows as an icon only in a font that defines it.
    filterButton->label->setFontFamily(L"font_family");
    filterButton->label->setFontSize(16);
    filterButton->setSize(32, 32);
    filterButton->setPaddingAll(0);
    filterButton->setFlexShrink(0);
    filterButton->setTextColor(rgba(pick(0x71717AFF, 0xA3A3A3FF)));
    filterButton->setHoverTextColor(rgba(pick(0x09090BFF, 0xFAFAFAFF)));
}

// The text shown when nothing matches, and the scrolling grid of cards.
void WinSettingHistory::buildGrid() {
    emptyLabel = add<Label>();
    emptyLabel->setText(tr(L"setting.noHistory"));
    emptyLabel->setFontSize(13);
    emptyLabel->setTextColor(rgba(pick(0x71717AFF, 0xA3A3A3FF)));
    emptyLabel->setWidthPercent(100);
    emptyLabel->setFlexGrow(1);
    emptyLabel->setFlexShrink(1);
    emptyLabel->setJustifyContent(JustifyCenter);
    emptyLabel->setAlignItems(AlignCenter);

    gridScroller = add<Nimb::ScrollerBox>();
    gridScroller->setWidthPercent(100);
    gridScroller->setFlexGrow(1);
    gridScroller->setFlexShrink(1);
    // A minimum height of 0 lets the scroller become shorter than its cards, so that they scroll
    // and the footer keeps its place.
    YGNodeStyleSetMinHeight(gridScroller->yogaNode, 0);
    gridScroller->showBar = false;
    gridScroller->content->setFlexDirection(Column);
    gridScroller->content->setWidthPercent(100);
    grid = gridScroller->content->add<Node>();
    grid->setFlexDirection(Column);
    grid->setWidthPercent(100);
}

// A clipboard change shows in the grid while a tab that lists clipboard entries is open.
void WinSettingHistory::followClipboardChanges(Setting& setting) {
    // The callback is kept by the clipboard store, outside the page, so it carries a weak token
    // with which a late step can tell that the page is gone.
    std::weak_ptr<bool> alive = aliveToken();
    std::function<void()> changed = [this, alive] {
        // Possibly on another thread: only a step is posted.
        auto step = [this, alive] {
            // Tested when the step runs, not when it is posted, because the page may be destroyed
            // in between.
            if (alive.expired()) return;
            // The All tab needs a reload only while a tag filter is set; the other tabs ignore
            // clipboard changes.
            if (currentTab == HistoryUi::TabClipboard || (currentTab == HistoryUi::TabAll && !tagFilter.empty()))
                refreshGrid(true);
        };
        // When the step cannot be posted it runs at once on the calling thread.
        if (!Nimb::postToUi(step)) step();
    };
    // The destructor empties the same slot under the same mutex, so setting and clearing the
    // callback cannot overlap.
    std::lock_guard lock(localStateMutex);
    ClipboardStore::of(setting).clipboardChanged = std::move(changed);
}

// The filter panel and the blacklist view reach the page's controls and steps through these.
void WinSettingHistory::connectFilterPanelAndBlacklist() {
    // The panel and the view get plain pointers to controls the page built earlier; called before
    // buildFooter, this would hand them null buttons. Their callbacks capture the page without a
    // token, as both are members of it.
    filterPanel = std::make_unique<FilterPanel>(*this);
    filterPanel->page = this;
    filterPanel->filterButton = filterButton;
    filterPanel->filterButtonHolder = filterButtonHolder;
    filterPanel->headerScrim = headerScrim;
    filterPanel->pageTip = pageTip;
    filterPanel->refreshGrid = [this] { refreshGrid(true); };
    blacklist.headerRow = headerRow;
    blacklist.filterButtonHolder = filterButtonHolder;
    blacklist.clearButton = clearButton;
    blacklist.countLabel = countLabel;
    blacklist.openFolderButton = openFolderButton;
    blacklist.emptyLabel = emptyLabel;
    blacklist.gridScroller = gridScroller;
    blacklist.blacklistButton = blacklistButton;
    // A function rather than a copied value, so the view sees the tab that is current when it
    // asks.
    blacklist.currentTab = [this] { return currentTab; };
    blacklist.closeFilterPanel = [this] { closeFilterPanel(false); };
    blacklist.refreshGrid = [this] { refreshGrid(true); };
}

// Wheel, pointer, size, timer, focus, key and cursor events of the window drive hover previews and refreshes.
void WinSettingHistory::subscribeWindowEvents() {
    std::weak_ptr<bool> alive = aliveToken();
    auto guard = [alive] { return !alive.expired(); };
    tokens_->wheel = window->wheelEvent.add([this, guard](POINT, float) {
        if (!guard()) return;
        // The cards move under a resting pointer, so the preview no longer fits. The timer then
        // repeats the hover test at the cursor's place once scrolling pauses, without waiting for
        // a mouse move.
        hideHoverPreview();
        this->window->setTimer(250, HoverPreviewTimer - kTimerBase);
        onScrollMaybeChanged();
    });
    tokens_->move = window->mouseMoveEvent.add([this, guard](POINT p) {
        if (!guard()) return;
        updateHover(p);
        onScrollMaybeChanged();
    });
    tokens_->size = window->sizeEvent.add([this, guard] {
        if (guard()) scheduleFillCheck();
    });
    tokens_->timer = window->timerEvent.add([this, guard](unsigned id) {
        if (guard()) onWindowTimer(id);
    });
    tokens_->focus = window->focusEvent.add([this, alive] {
        if (alive.expired()) return;
        // The reload is posted rather than done inside the focus event, and postStep checks once
        // more that the page lives.
        postStep([](WinSettingHistory* page) { page->refreshGrid(true); });
    });
    tokens_->down = window->mouseDownEvent.add([this, guard](POINT p, bool) {
        if (!guard()) return;
        // Both marks belong to the previous press. They are cleared before this one is handled, so
        // a mark set while handling it lasts until the next press.
        pressConsumed = false;
        blacklist.blacklistPressConsumed = false;
        handleOutsidePress(p);
    });
    tokens_->key = window->keyDownEvent.add([this, guard](unsigned key) {
        // Escape travels the same path as a press, with kFarAway as the point that
        // handleOutsidePress recognises.
        if (guard() && key == VK_ESCAPE) handleOutsidePress(Nimb::kFarAway);
    });
    tokens_->cursor = window->setCursorEvent.add([this, guard](bool* handled) {
        if (!guard() || !handled || !this->window->hwnd) return;
        // The hand is shown only with the hoverPreview feature on, which counts as off when it is
        // not set.
        if (!Setting::instance || !Setting::instance->getFeatureBool(L"hoverPreview", false)) return;
        POINT p = cursorInClient(this->window->hwnd);
        for (const CardRecord& record : cardRecords)
            if (record.hitArea && record.hasPreview() && record.hitArea->hitTest(p)) {
                SetCursor(LoadCursorW(nullptr, IDC_HAND));
                *handled = true;
                // Setting handled tells the window that the cursor is already chosen; the first
                // matching card ends the search.
                return;
            }
    });
    tokens_->blur = window->blurEvent.add([this, guard] {
        if (!guard()) return;
        // A hover test still pending from the wheel would bring the preview back after the window
        // lost the focus, so its timer goes first.
        if (this->window->hwnd) KillTimer(this->window->hwnd, HoverPreviewTimer);
        hideHoverPreview();
    });
}

// The sources of calls are cut off first: the clipboard callback, then the window events and
// timers. Only then are the tip, the caches and the preview window released, so no handler meets
// them half gone.
WinSettingHistory::~WinSettingHistory() {
    if (Setting* setting = Setting::instance) {
        std::lock_guard lock(localStateMutex);
        ClipboardStore::of(*setting).clipboardChanged = nullptr;
    }
    if (previewWindow && previewWindow->hwnd && IsWindowVisible(previewWindow->hwnd))
        ShowWindow(previewWindow->hwnd, SW_HIDE);
    if (window) {
        window->wheelEvent.remove(tokens_->wheel);
        window->mouseMoveEvent.remove(tokens_->move);
        window->sizeEvent.remove(tokens_->size);
        window->timerEvent.remove(tokens_->timer);
        window->focusEvent.remove(tokens_->focus);
        window->mouseDownEvent.remove(tokens_->down);
        window->keyDownEvent.remove(tokens_->key);
        window->setCursorEvent.remove(tokens_->cursor);
        window->blurEvent.remove(tokens_->blur);
        // KillTimer takes the full ids, not those less kTimerBase; killing a timer that is not
        // running does no harm.
        if (window->hwnd)
            for (UINT id : {CopyToastTimer, ReorderTimer, HoverPreviewTimer, kFadeTimer}) KillTimer(window->hwnd, id);
    }
    delete pageTip;
    pageTip = nullptr;
    clipboardPageBuffer.clear();
    clipboardItemIndex().clear();
    clipboardTagIndex.clear();
    recordingThumbs.clear();
    cardRecords.clear();
    if (previewWindow) {
        // The native window is destroyed before the object that stands for it. The page owns both
        // through a raw pointer.
        if (previewWindow->hwnd) DestroyWindow(previewWindow->hwnd);
        delete previewWindow;
        previewWindow = nullptr;
    }
}

void WinSettingHistory::buildFooter() {
    Node* footer = add<Node>();
    footer->setFlexDirection(Row);
    footer->setWidthPercent(100);
    footer->setAlignItems(AlignCenter);
    footer->setMarginTop(16);
    openFolderButton = SettingUi::outlineBtn(footer, tr(L"setting.openHistoryDir"), [this] { openHistoryFolder(); });
    openFolderButton->setMarginRight(8);
    blacklistButton = SettingUi::outlineBtn(footer, tr(L"setting.windowBlacklist"), [this] { toggleBlacklistPanel(); });
    blacklistButton->setMarginRight(8);
    // Hidden at first; selectTab shows it on the Clipboard tab only.
    blacklistButton->hide();
    clearButton = SettingUi::makeBtn(footer, tr(clearHistoryLabelKey(currentTab)), [this] { onClearClicked(); }, 0,
                                     SettingUi::BtnVariant::Danger);
    Node* spacer = footer->add<Node>();
    spacer->setFlexGrow(1);
    spacer->setFlexShrink(1);
    countLabel = footer->add<Label>();
    countLabel->setFontSize(12);
    countLabel->setTextColor(rgba(pick(0x71717AFF, 0xA3A3A3FF)));
}

// The step receives the page as its argument, so callers need not capture it, and the token is
// tested when the step runs.
void WinSettingHistory::postStep(std::function<void(WinSettingHistory*)> step) {
    std::weak_ptr<bool> alive = aliveToken();
    auto run = [this, alive, step] {
        if (!alive.expired()) step(this);
    };
    if (!Nimb::postToUi(run)) run();
}

// The blacklist view is closed while currentTab still names the old tab; the filter panel is
// closed after the change. The refresh comes last, when the tab, the card limit and the buttons
// agree. An unknown id changes nothing.
void WinSettingHistory::selectTab(int id) {
    if (id < 0 || id >= WinSettingHistory::kTabCount) return;
    closeBlacklistPanel();
    currentTab = id;
    // Each tab starts again with 9 cards, however many the last one had grown to.
    visibleLimit = kFirstCards;
    closeFilterPanel(false);
    if (tabPills.setSelected) tabPills.setSelected(id);
    if (id == HistoryUi::TabClipboard) blacklistButton->show();
    else blacklistButton->hide();
    filterButtonHolder->show();
    clearButton->label->setText(tr(clearHistoryLabelKey(id)));
    // Pins and clipboard items get no folder button; the other four tabs share the one screenshot
    // folder.
    if (id == HistoryUi::TabPin || id == HistoryUi::TabClipboard) openFolderButton->hide();
    else openFolderButton->show();
    refreshGrid(true);
}

void WinSettingHistory::openHistoryFolder() {
    std::wstring folder = screenshotFolder();
    if (folder.empty()) return;
    // The folder and its missing parents are made first, so there is something to open. An
    // existing folder only gives a result code, which is ignored.
    SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    ShellExecuteW(nullptr, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void WinSettingHistory::onClearClicked() {
    // A press that the blacklist view has already used must not also ask to clear the tab. The
    // mark is spent here, so the next click works normally.
    if (blacklist.blacklistPressConsumed) {
        blacklist.blacklistPressConsumed = false;
        return;
    }
    std::weak_ptr<bool> alive = aliveToken();
    SettingUi::confirm(window, tr(historyClearConfirmKey(currentTab)), [this, alive](bool ok) {
        // The page may be gone by the time the question is answered.
        if (!ok || alive.expired()) return;
        clearCurrentTab();
        refreshGrid(true);
    });
}

void WinSettingHistory::onWindowTimer(unsigned id) {
    if (id == CopyToastTimer - kTimerBase) {
        removeCopyToast();
    } else if (id == ReorderTimer - kTimerBase) {
        applyReorderToTop();
    } else if (id == HoverPreviewTimer - kTimerBase) {
        // A window timer repeats until it is killed; this one is wanted once for each pause in
        // scrolling.
        if (window->hwnd) KillTimer(window->hwnd, HoverPreviewTimer);
        if (window->hwnd) updateHover(cursorInClient(window->hwnd));
    } else if (id == kFadeTimer - kTimerBase) {
        fadeTick();
    }
}

void WinSettingHistory::onScrollMaybeChanged() {
    if (!gridScroller) return;
    float offset = gridScroller->scrollOffset;
    // This runs on each mouse move as well as on the wheel, so an unchanged offset must cost
    // nothing. lastScrollOffset starts at -1, so the first call at offset 0 counts as a change.
    if (offset == lastScrollOffset) return;
    lastScrollOffset = offset;
    scheduleFillCheck();
}

// Idle means that nothing lies over the page: no filter panel, no press already used up and no
// modal owned by this window.
bool WinSettingHistory::isIdle() const {
    if (filterPanelOpen() || pressConsumed) return false;
    SettingUi::Modal* modal = SettingUi::Modal::current;
    return !(modal && modal->owner == window);
}

bool WinSettingHistory::filterPanelOpen() const { return filterPanel && filterPanel->isOpen(); }

void WinSettingHistory::closeFilterPanel(bool keepView) {
    // filterPanel is null until the constructor connects it; a call before that does nothing.
    if (filterPanel) filterPanel->close(keepView);
}

void WinSettingHistory::rebuildFilterPanel() {
    if (filterPanel) filterPanel->rebuild();
}

void WinSettingHistory::handleOutsidePress(POINT p) {
    // Both coordinates must match, so an ordinary press that shares only one of them is still
    // treated as a press.
    const bool escape = p.x == Nimb::kFarAway.x && p.y == Nimb::kFarAway.y;
    // While the blacklist view is open the filter panel cannot be: the press is the view's alone.
    if (blacklist.blacklistOpen) {
        if (escape) blacklist.handleEscape();
        else blacklist.handleOutsidePress(p);
        return;
    }
    if (!filterPanel) return;
    if (escape) filterPanel->handleEscape();
    else filterPanel->handleOutsidePress(p);
}

void WinSettingHistory::closeBlacklistPanel() { blacklist.close(); }

void WinSettingHistory::toggleBlacklistPanel() { blacklist.toggle(); }

void WinSettingHistory::showTagDialog(const Setting::HistoryItem& item) {
    Setting* setting = Setting::instance;
    if (!setting) return;
    std::wstring key = item.filePath;
    // The key is copied into the callback because the item is only borrowed for this call. The
    // setting is looked up again on saving, as it may have gone while the dialog was open.
    showTagDialogFor(key, setting->getPathTags(key), [key](const std::vector<std::wstring>& tags) {
        if (Setting::instance) Setting::instance->setPathTags(key, tags);
    });
}

void WinSettingHistory::showTagDialogFor(const std::wstring&, std::vector<std::wstring> tags,
                                         std::function<void(const std::vector<std::wstring>&)> onSave) {
    // The tip and the hover preview would otherwise stay on screen beside the dialog.
    if (pageTip) pageTip->hide();
    hideHoverPreview();
    std::weak_ptr<bool> alive = aliveToken();
    HistoryUi::showTagDialog(window, alive, std::move(tags), std::move(onSave), [this, alive] {
        if (alive.expired()) return;
        // The cards show tags: all of them are made again.
        forceRebuild = true;
        refreshGrid(true);
    });
}
