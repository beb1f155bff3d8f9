/*
 * Runs the settings centre as a single window with a sidebar menu and one page at a time. show and
 * toggle are the ways in; they create, raise or close the window and pass the page number to
 * selectPage, which restyles the menu and calls loadPage. A menu click takes the same path but
 * loads through the dispatcher queue. loadPage removes the old page before it builds the next one,
 * either inside the scroller or over the full page area. Queued work finds the window again
 * through instance and its number, since the window may have gone meanwhile.
 */
#include "Setting/WinSetting.h"

#include <dwmapi.h>

#include <algorithm>
#include <cmath>

#include "Clipboard/ClipboardServices.h"
#include "Core/AppContext.h"
#include "Core/Setting.h"
#include "Core/UpdateCheck.h"
#include "History/WinSettingHistory.h"
#include "Nimb/Button.h"
#include "Nimb/CpuDrawing.h"
#include "Nimb/GraphicsDevice.h"
#include "Nimb/Label.h"
#include "Nimb/Lang.h"
#include "Nimb/Modal.h"
#include "Nimb/ScrollerBox.h"
#include "Nimb/SettingPopup.h"
#include "Nimb/SettingUi.h"
#include "Nimb/Theme.h"
#include "Pin/WinPin.h"
#include "Plugin/PluginHost.h"
#include "Setting/WinSettingAbout.h"
#include "Setting/WinSettingAppearance.h"
#include "Setting/WinSettingFeatures.h"
#include "Setting/WinSettingHotkeys.h"
#include "Setting/WinSettingPlugins.h"
#include "Setting/WinSettingSystemKeys.h"
#include "Translate/WinQuickTranslate.h"
#include "Translate/WinSettingQuickTranslate.h"

using namespace Nimb;
using SettingUi::rgba;

WinSetting* WinSetting::instance = nullptr;

namespace {

// Numbers the windows from 1 upward. Queued work keeps this number instead of a pointer, because a
// later window could occupy the address of a deleted one.
uint64_t windowCounter = 0;
// One entry per page, shared by the file. Hover handlers keep pointers into this array, so its
// entries must stay where they are while the buttons exist.
MenuItemData menuItemData[SettingPage::Count];

struct MenuEntry {
    const wchar_t* key;
    wchar_t glyph;
};
// The position in this table is the page number: initMenuItems compares it with currentPage and
// onMenuClick passes it on to be loaded. Reordering the entries without the page numbers would
// open the wrong pages.
constexpr MenuEntry kMenu[SettingPage::Count] = {
    {L"setting.hotkeys", 0xE64D},    {L"setting.quick", 0xE64E},   {L"setting.systemKeys", 0xE66F},
    {L"setting.appearance", 0xE64B}, {L"setting.function", 0xE64C}, {L"setting.history", 0xE61C},
    {L"setting.plugins", 0xE649},    {L"setting.about", 0xE636},
};
constexpr wchar_t kLogoGlyph = 0xE636;

// Sidebar, page area and the two colours of the menu entries, light / dark.
uint32_t pick(uint32_t light, uint32_t dark) { return (isDarkTheme ? dark : light) << 8 | 0xFF; }
// pick shifts the RGB value up by eight bits and adds full opacity, so the light value 0xF3F3F3
// becomes 0xF3F3F3FF. The theme is read at each call, and colours already set on nodes do not
// follow a later change.
uint32_t sidebarColor() { return pick(0xF3F3F3, 0x262626); }
uint32_t pageAreaColor() { return pick(0xFFFFFF, 0x171717); }
uint32_t textColor() { return pick(0x09090B, 0xFAFAFA); }
uint32_t secondaryColor() { return pick(0x71717A, 0xA3A3A3); }
uint32_t mutedColor() { return pick(0xA1A1AA, 0x737373); }
uint32_t selectedColor() { return pick(0xE5E5E5, 0x424242); }

bool isLive(uint64_t id) { return WinSetting::instance && WinSetting::instance->instanceId == id; }

// The current dialog is shared by the whole program, so its owner is compared first; a dialog that
// belongs to another window stays open.
void closeOwnModal(WinBase* window) {
    if (SettingUi::Modal* modal = SettingUi::Modal::current; modal && modal->owner == window)
        modal->finish(false, false);
}

// The outer layout every page gets from the window.
void layOutPage(Node* page, float padding) {
    page->setWidthPercent(100);
    page->setFlexGrow(1);
    page->setFlexShrink(1);
    YGNodeStyleSetMinWidth(page->yogaNode, 0);
    YGNodeStyleSetMinHeight(page->yogaNode, 0);
    page->setFlexDirection(Flex::Column);
    // A negative padding means that the page keeps the padding it has set itself; 0 is a real
    // value and clears it.
    if (padding >= 0) page->setPaddingAll(padding);
}

// The labels are checked because a MenuItemData starts with null pointers. The button's own text
// colours are set as well, for the normal and the hovered state.
void setLabelColors(Button* item, MenuItemData& data, uint32_t color) {
    item->setTextColor(rgba(color));
    item->setHoverTextColor(rgba(color));
    if (data.iconLabel) data.iconLabel->setTextColor(rgba(color));
    if (data.textLabel) data.textLabel->setTextColor(rgba(color));
}

}  // namespace

void ApplyMenuItemStyle(Button* item, bool active, MenuItemData& data) {
    if (!item) return;
    item->setCornerRadius(10);
    item->setHeight(36);
    item->setFlexDirection(Flex::Row);
    item->setAlignItems(Flex::AlignCenter);
    item->setJustifyContent(Flex::JustifyStart);
    item->setMarginBottom(4);
    item->setPadding(8, 12, 8, 12);
    // An entry is restyled each time the selection moves, so the handlers of the previous styling
    // go first. Otherwise they would pile up, and the selected entry would still change colour on
    // hover.
    item->hoverEnterEvent.remove(data.enterToken);
    item->hoverLeaveEvent.remove(data.leaveToken);
    data.enterToken = data.leaveToken = {};
    if (active) {
        item->setBackground(rgba(selectedColor()));
        item->setHoverBackground(rgba(selectedColor()));
        setLabelColors(item, data, textColor());
        return;
    }
    item->setBackground(Color{});
    item->setHoverBackground(rgba(selectedColor()));
    setLabelColors(item, data, secondaryColor());
    // The handlers hold the address of the entry and read its labels when the pointer arrives. The
    // caller's data must therefore outlive them, which the file-wide array does.
    MenuItemData* entry = &data;
    data.enterToken = item->hoverEnterEvent.add([entry](Button* b) { setLabelColors(b, *entry, textColor()); });
    data.leaveToken = item->hoverLeaveEvent.add([entry](Button* b) { setLabelColors(b, *entry, secondaryColor()); });
}

WinSetting::WinSetting() {
    instanceId = ++windowCounter;
    // Dialogs of the centre dim and guard only the page area.
    SettingUi::modalAreaOf = [](WinBase* owner, RECT& area) {
        // Only dialogs owned by the current settings window get the page area; for another owner
        // the rectangle is left untouched and false is returned.
        if (!owner || owner != instance) return false;
        Rect page = pageRect();
        area = RECT{LONG(std::lround(page.left)), LONG(std::lround(page.top)), LONG(std::lround(page.right)),
                    LONG(std::lround(page.bottom))};
        return true;
    };
    // The theme is applied before the window is created, because the colours are picked from
    // isDarkTheme while the nodes are being built.
    if (Setting* setting = Setting::instance) applyAppTheme(setting->getFeatureInt(L"appTheme", 0));
    else applyAppTheme(0);
    // The handlers below belong to events of the base class, which is destroyed after the members
    // of this class. Once alive_ is gone the token has expired, and a late focus or mouse event
    // does nothing.
    std::weak_ptr<bool> token = alive_;
    uint64_t id = instanceId;
    destroyEvent.add([id] {
        // Deletion is queued because the event is raised by the very window that is to be deleted.
        // By the time the work runs, show may have put a new window in place, and then the number
        // no longer matches and nothing is deleted.
        auto drop = [id] {
            if (!isLive(id)) return;
            WinSetting* window = instance;
            instance = nullptr;
            delete window;
            AppContext* app = AppContext::instance;
            // With no other window left, the graphics device is released and the process asks the
            // system to trim its working set to the minimum.
            if (!app || app->windows.empty()) {
                GraphicsDevice::release();
                SetProcessWorkingSetSize(GetCurrentProcess(), SIZE_T(-1), SIZE_T(-1));
            }
        };
        if (AppContext::instance && AppContext::instance->dispatcherQueue) AppContext::instance->dispatcherQueue->TryEnqueue(drop);
    });
    focusEvent.add([this, token] {
        if (!token.expired()) setTopmost(true);
    });
    blurEvent.add([this, token] {
        if (!token.expired()) setTopmost(false);
    });
    // The first frame needs no graphics device; it is made when the pointer first moves over the centre, before
    // the pages, lists and tips that draw with it are used (not at once: the window must stay free to show itself).
    auto deviceMade = std::make_shared<bool>(false);
    mouseMoveEvent.add([this, token, deviceMade](POINT) {
        if (*deviceMade || token.expired()) return;
        *deviceMade = true;
        GraphicsDevice::instance();
        if (hoverTip) hoverTip->render();
    });
    title = tr(L"setting.title");
    setSize(880, 600);
    centerInWorkArea();
    // Creation comes last, after the event handlers, title and size are in place, so that whatever
    // it triggers already finds them.
    create(0, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN);
}

WinSetting::~WinSetting() {
    *alive_ = false;
    closeOwnModal(this);
    // The host is compared before it is cleared: show builds a new window before it deletes the
    // previous one, and by then the host may be the tip of the new window. If it is still this
    // tip, it must be cleared before the tip is destroyed.
    if (SettingUi::tipHost() == hoverTip.get()) SettingUi::setTipHost(nullptr);
    hoverTip.reset();
    menuButtons.clear();
}

// Builds the node tree from left to right, sidebar first and page area second, then loads the
// current page and shows the window. The page is loaded before firstShow, so the first visible
// frame already has its content.
void WinSetting::onCreated() {
    setDrawsOnCpu(this);
    if (isDarkTheme) {
        BOOL dark = TRUE;
        DwmSetWindowAttribute(hwnd, 20 /* DWMWA_USE_IMMERSIVE_DARK_MODE */, &dark, sizeof dark);
    }
    if (SettingUi::tipHost() == hoverTip.get()) SettingUi::setTipHost(nullptr);
    hoverTip = std::make_unique<SettingUi::HoverTip>(this);
    SettingUi::setTipHost(hoverTip.get());

    root->setBackground(rgba(sidebarColor()));
    root->setFlexDirection(Flex::Row);

    auto* sidebar = root->add<Node>();
    sidebar->setWidth(200);
    sidebar->setHeightPercent(100);
    sidebar->setFlexDirection(Flex::Column);
    sidebar->setJustifyContent(Flex::SpaceBetween);
    sidebar->setPaddingAll(18);

    auto* header = sidebar->add<Node>();
    header->setFlexDirection(Flex::Row);
    header->setAlignItems(Flex::AlignCenter);
    header->setMarginBottom(24);
    auto* logoBox = header->add<Node>();
    logoBox->setSize(44, 44);
    logoBox->setMarginRight(8);
    logoBox->setJustifyContent(Flex::JustifyCenter);
    logoBox->setAlignItems(Flex::AlignCenter);
    auto* logo = logoBox->add<Label>();
    logo->setFontFamily(L"font_family");
    logo->setFontSize(40);
    logo->setText(std::wstring(1, kLogoGlyph));
    logo->setTextColor(rgba(0x34C759FF));
    auto* names = header->add<Node>();
    names->setFlexDirection(Flex::Column);
    names->setFlexGrow(1);
    auto* name = names->add<Label>();
    name->setText(L"Korvane");
    name->setFontSize(16);
    name->setTextColor(rgba(textColor()));
    auto* subtitle = names->add<Label>();
    subtitle->setText(L"设置中心");
    subtitle->setFontSize(12);
    subtitle->setTextColor(rgba(secondaryColor()));

    auto* menu = sidebar->add<Node>();
    menu->setFlexGrow(1);
    menu->setFlexDirection(Flex::Column);
    menu->setJustifyContent(Flex::JustifyStart);
    initMenuItems(menu);

    Version3 version = appFileVersion();
    versionLabel = sidebar->add<Label>();
    std::wstring text = formatWide3Ints(L"V%d.%d.%d", version[0], version[1], version[2]);
    // An empty version text stays empty, so the suffix does not appear without a number in front
    // of it.
    versionLabel->setText(text.empty() ? text : text + L" - Mirn beta");
    versionLabel->setFontSize(11);
    versionLabel->setTextColor(rgba(mutedColor()));

    auto* content = root->add<Node>();
    content->setFlexGrow(1);
    content->setFlexShrink(1);
    YGNodeStyleSetMinWidth(content->yogaNode, 0);
    content->setHeightPercent(100);
    content->setPadding(0, 14, 14, 14);

    // Parent of two kinds of page: the scroller below holds the scrolled ones, while full-area
    // pages are added here directly beside the hidden scroller.
    pageArea = content->add<Node>();
    pageArea->setSizePercent(100, 100);
    pageArea->setFlexGrow(1);
    pageArea->setFlexShrink(1);
    YGNodeStyleSetMinWidth(pageArea->yogaNode, 0);
    pageArea->setFlexDirection(Flex::Column);
    pageArea->setBackground(rgba(pageAreaColor()));
    pageArea->setCornerRadius(16);

    pageScroller = pageArea->add<ScrollerBox>();
    pageScroller->setFlexGrow(1);
    pageScroller->setHeightPercent(100);
    YGNodeStyleSetMinWidth(pageScroller->yogaNode, 0);
    pageScroller->showBar = false;
    pageScroller->content->setFlexDirection(Flex::Column);
    pageScroller->content->setPaddingAll(20);

    pageContent = pageScroller->content->add<Node>();
    pageContent->setWidthPercent(100);
    pageContent->setFlexGrow(1);
    pageContent->setFlexShrink(1);
    YGNodeStyleSetMinWidth(pageContent->yogaNode, 0);
    YGNodeStyleSetMinHeight(pageContent->yogaNode, 0);
    pageContent->setFlexDirection(Flex::Column);

    loadPage(currentPage);
    runScheduledUpdateChecks();
    requestLayout();
    firstShow();
}

void WinSetting::firstShow() {
    // Cloaked until the first frame is composed. Where DWM cannot cloak (Wine, composition off) the window is
    // layered without attributes while it shows: such a window stays off the screen until its attributes are set,
    // which happens here once its first frame is in place, so it never shows black while it is drawn.
    BOOL on = TRUE;
    DwmSetWindowAttribute(hwnd, DWMWA_CLOAK, &on, sizeof on);
    const LONG_PTR exStyle = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    SetWindowLongPtrW(hwnd, GWL_EXSTYLE, exStyle | WS_EX_LAYERED);
    // Gives the window its position and size without activating or redrawing it, since the client
    // size read next depends on the frame.
    SetWindowPos(hwnd, nullptr, x, y, int(width), int(height), SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
    // Laid out at the client size it shows with, so that showing it changes nothing.
    if (RECT client{}; GetClientRect(hwnd, &client) && client.right > 0 && client.bottom > 0) {
        width = float(client.right);
        height = float(client.bottom);
    }
    requestLayout();
    drawFrame();
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    SetLayeredWindowAttributes(hwnd, 0, 255, LWA_ALPHA);
    // The saved style goes back only after the window is shown and opaque. The whole window is
    // then redrawn and both GDI and DWM are flushed before the cloak is lifted, so that the
    // uncovered picture is a finished one.
    SetWindowLongPtrW(hwnd, GWL_EXSTYLE, exStyle);
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW);
    GdiFlush();
    DwmFlush();
    on = FALSE;
    DwmSetWindowAttribute(hwnd, DWMWA_CLOAK, &on, sizeof on);
}

void WinSetting::initMenuItems(Node* parent) {
    menuButtons.clear();
    // Drops the label pointers and tokens of an earlier menu; ApplyMenuItemStyle would otherwise
    // try to remove old tokens from new buttons.
    for (auto& data : menuItemData) data = MenuItemData{};
    for (int i = 0; i < SettingPage::Count; ++i) {
        auto* button = parent->add<Button>();
        button->setWidthPercent(100);
        button->label->setText(L"");
        MenuItemData& data = menuItemData[i];
        data.iconLabel = button->add<Label>();
        data.iconLabel->setFontFamily(L"font_family");
        data.iconLabel->setFontSize(18);
        data.iconLabel->setText(std::wstring(1, kMenu[i].glyph));
        data.iconLabel->setMarginRight(12);
        data.iconLabel->setFlexShrink(0);
        data.textLabel = button->add<Label>();
        data.textLabel->setText(tr(kMenu[i].key));
        data.textLabel->setFontSize(14);
        data.textLabel->setFlexShrink(1);
        ApplyMenuItemStyle(button, i == currentPage, data);
        button->clickEvent.add([this](Button* b) { onMenuClick(b); });
        menuButtons.push_back(button);
    }
    updateHistoryMenuItem();
}

// A click on another entry moves the highlight at once and leaves the page to the queue. A click
// on the entry already shown has an effect only on About, where it leaves the update mode unless a
// check is running.
void WinSetting::onMenuClick(Button* button) {
    auto it = std::find(menuButtons.begin(), menuButtons.end(), button);
    if (it == menuButtons.end()) return;
    int index = int(it - menuButtons.begin());
    if (index != currentPage) {
        ApplyMenuItemStyle(menuButtons[size_t(currentPage)], false, menuItemData[currentPage]);
        ApplyMenuItemStyle(button, true, menuItemData[index]);
        currentPage = index;
        scheduleLoadPage(index);
        return;
    }
    if (index == SettingPage::About && aboutPage && !aboutPage->checking) aboutPage->leaveUpdateMode();
}

// Merges quick clicks into one load. If page 2 and then page 5 are chosen before the queue runs,
// pendingPage ends as 5 and only that page is built. Without a queue the page is loaded directly.
void WinSetting::scheduleLoadPage(int page) {
    pendingPage = page;
    AppContext* app = AppContext::instance;
    if (!app || !app->dispatcherQueue) {
        loadScheduled = false;
        pendingPage = -1;
        loadPage(page);
        return;
    }
    if (loadScheduled) return;
    loadScheduled = true;
    uint64_t id = instanceId;
    app->dispatcherQueue->TryEnqueue([id] {
        if (!isLive(id)) return;
        WinSetting* window = instance;
        window->loadScheduled = false;
        int next = window->pendingPage;
        window->pendingPage = -1;
        if (next >= 0) window->loadPage(next);
    });
}

void WinSetting::selectPage(int page) {
    PluginHost::setPreview(false);
    // The clamp below needs at least one button, as its upper bound would be -1 for an empty menu.
    // An out-of-range number selects the nearest entry, so 99 opens the last page.
    if (menuButtons.empty()) return;
    page = std::clamp(page, 0, int(menuButtons.size()) - 1);
    if (page == currentPage) return;
    ApplyMenuItemStyle(menuButtons[size_t(currentPage)], false, menuItemData[currentPage]);
    currentPage = page;
    ApplyMenuItemStyle(menuButtons[size_t(page)], true, menuItemData[page]);
    loadPage(page);
}

// Takes the first pointer that is set. loadPage clears them all before it sets one, so there is no
// second candidate.
Node* WinSetting::currentPageNode() const {
    for (Node* page : {static_cast<Node*>(hotkeysPage), quickTranslatePage, static_cast<Node*>(systemKeysPage),
                       static_cast<Node*>(appearancePage), static_cast<Node*>(featuresPage), historyPage, pluginsPage, static_cast<Node*>(aboutPage)})
        if (page) return page;
    return nullptr;
}

void WinSetting::loadPage(int page) {
    if (!pageContent) return;
    // The window's dialog is closed first, while the page that may have opened it still exists.
    closeOwnModal(this);
    pageScroller->show();
    pageArea->setBackground(rgba(pageAreaColor()));
    // Full-area pages are children of pageArea and have to be removed one by one; a scrolled page
    // goes with clearChildren further down. The pointers are reset in between, so none is left
    // pointing at a removed page.
    for (Node* fullArea : {quickTranslatePage, historyPage, pluginsPage, static_cast<Node*>(aboutPage)})
        if (fullArea && fullArea->parent == pageArea) pageArea->removeChild(fullArea);
    hotkeysPage = nullptr;
    systemKeysPage = nullptr;
    aboutPage = nullptr;
    appearancePage = nullptr;
    featuresPage = nullptr;
    quickTranslatePage = historyPage = pluginsPage = nullptr;
    pageContent->clearChildren();
    // The scrolled content returns to automatic height and to the top, so the new page does not
    // inherit the height or scroll position of the last one.
    YGNodeStyleSetHeightAuto(pageScroller->content->yogaNode);
    pageScroller->scrollTo(0);

    auto scrolled = [this](Node* node) {
        SettingUi::adoptChild(pageContent, node);
        layOutPage(node, -1);
        return node;
    };
    // The scroller is hidden so that the page has the area to itself; the next loadPage shows it
    // again before choosing.
    auto fullArea = [this](Node* node, float padding) {
        pageScroller->hide();
        SettingUi::adoptChild(pageArea, node);
        layOutPage(node, padding);
        return node;
    };
    switch (page) {
        case SettingPage::Hotkeys: scrolled(hotkeysPage = new WinSettingHotkeys(this)); break;
        case SettingPage::QuickTranslate:
            fullArea(quickTranslatePage = new WinSettingQuickTranslate(this, false), 0);
            // This page takes the sidebar's colour. The reset near the start of loadPage restores
            // the usual one when another page follows.
            pageArea->setBackground(rgba(sidebarColor()));
            break;
        case SettingPage::SystemKeys: scrolled(systemKeysPage = new WinSettingSystemKeys(this)); break;
        case SettingPage::Appearance: scrolled(appearancePage = new WinSettingAppearance(this)); break;
        case SettingPage::Features: scrolled(featuresPage = new WinSettingFeatures(this)); break;
        case SettingPage::History: fullArea(historyPage = new WinSettingHistory(this), 20); break;
        case SettingPage::Plugins: fullArea(pluginsPage = new WinSettingPlugins(this), 20); break;
        case SettingPage::About: fullArea(aboutPage = new WinSettingAbout(this), 20); break;
        // An unknown number leaves the page area empty and is not recorded in builtPages.
        default: return;
    }
    builtPages.push_back(page);
    requestLayout();
}

void WinSetting::setTopmost(bool on) {
    if (!hwnd) return;
    // Going topmost matters only while pins are open, so it is skipped without them. Coming down
    // is not tied to that test: a window raised beside a pin must drop back even if the pin has
    // closed since.
    if (on && openPins.empty() && clipPinWindows.empty()) return;
    SetWindowPos(hwnd, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

LRESULT WinSetting::hitTest(POINT screen) {
    POINT p = screen;
    ScreenToClient(hwnd, &p);
    // A maximized window offers no resize edges.
    if (IsZoomed(hwnd)) return HTCLIENT;
    RECT client{};
    GetClientRect(hwnd, &client);
    const int w = client.right, h = client.bottom;
    // The edge band is 4 units wide and follows the scale: at 1.5 it is 6 pixels.
    const int b = int(4 * scale);
    // The top band offers no vertical sizing: its two ends count as the left and right edge, and
    // the rest as client area.
    if (p.y >= 0 && p.y < b) {
        if (p.x >= 0 && p.x < b) return HTLEFT;
        if (p.x >= w - b && p.x <= w) return HTRIGHT;
        return HTCLIENT;
    }
    bool bottom = p.y >= h - b && p.y <= h;
    bool left = p.x >= 0 && p.x < b;
    bool right = p.x >= w - b && p.x <= w;
    // Corners are tested before edges, because a point in a corner also satisfies both edge tests.
    if (bottom && left) return HTBOTTOMLEFT;
    if (bottom && right) return HTBOTTOMRIGHT;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
    if (bottom) return HTBOTTOM;
    return HTCLIENT;
}

void WinSetting::show(int page) {
    if (WinClipboard* panel = clipboardPanel; panel && !panel->pinned) panel->fadeClose(true);
    if (WinQuickTranslate* popup = WinQuickTranslate::instance; popup && !popup->pinned) popup->hide(true);

    if (!instance || !instance->hwnd || !IsWindow(instance->hwnd)) {
        // instance is replaced before the old object is deleted, so code that runs during the
        // deletion already sees the new window.
        WinSetting* previous = instance;
        instance = new WinSetting();
        delete previous;
    }
    // instance is assigned only after the constructor has returned, so a menu built during
    // construction was out of reach for the call in initMenuItems. This call covers that case and
    // also picks up a changed setting.
    updateHistoryMenuItem();
    WinSetting* window = instance;
    if (HWND hwnd = window->hwnd) {
        ShowWindow(hwnd, IsIconic(hwnd) ? SW_RESTORE : SW_SHOW);
        SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
        // Windows may refuse the foreground to a background process. Making the window topmost for
        // a moment lifts it above the others without leaving it there, and then the request is
        // repeated.
        if (!SetForegroundWindow(hwnd)) {
            SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
            SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
            SetForegroundWindow(hwnd);
        }
        SetFocus(hwnd);
    }
    window->selectPage(page);
}

void WinSetting::toggle(int page) {
    WinSetting* window = instance;
    HWND hwnd = window ? window->hwnd : nullptr;
    if (hwnd && IsWindow(hwnd) && IsWindowVisible(hwnd) && !IsIconic(hwnd) && GetForegroundWindow() == hwnd) {
        // Destroying the window raises destroyEvent, whose queued work deletes the object.
        if (page == window->currentPage) DestroyWindow(hwnd);
        else window->selectPage(page);
        return;
    }
    show(page);
}

WinSetting::Rect WinSetting::pageRect() {
    WinSetting* window = instance;
    if (!window || !window->root) return {};
    // Layout positions are relative to the window, so the edges follow from position plus size:
    // left 200 and width 660 give right 860.
    Node* area = window->pageArea ? window->pageArea : window->pageContent;
    if (!area) return {};
    return {area->left, area->top, area->left + area->width, area->top + area->height};
}

void WinSetting::updateHistoryMenuItem() {
    WinSetting* window = instance;
    if (!window || window->menuButtons.size() <= size_t(SettingPage::History)) return;
    bool off = Setting::instance && Setting::instance->getFeatureBool(L"disableCaptureHistory", false);
    Button* entry = window->menuButtons[size_t(SettingPage::History)];
    // The entry is hidden, not removed, because the positions in menuButtons must keep matching
    // the page numbers.
    if (off) entry->hide();
    else entry->show();
}
