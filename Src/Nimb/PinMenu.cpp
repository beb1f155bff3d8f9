/*
 * Builds a popup menu as a tree of toolkit nodes, one row per item, and places it on the monitor
 * under a screen point. A single top-level menu is held in currentMenu, and each menu owns at most
 * one submenu, so the open windows form a chain from the top-level menu down. A low-level mouse
 * hook lives as long as the top-level menu and watches for presses outside that chain. Closing
 * from a click or from the hook is posted to the UI, because it deletes the windows and nodes that
 * may be running the handler.
 */
#include "Nimb/PinMenu.h"

#include <cmath>

#include "Nimb/CallbackGuard.h"
#include "Nimb/Host.h"
#include "Nimb/Button.h"
#include "Nimb/Label.h"
#include "Nimb/PropSlider.h"
#include "Nimb/Theme.h"
#include "Nimb/Tip.h"
#include "Nimb/PopupPlacement.h"

using Nimb::Color;
namespace Flex = Nimb::Flex;

namespace {

PinMenu* currentMenu = nullptr;
HHOOK mouseHook = nullptr;

const Color kDisabled = Color::fromArgb(0x88, 0x88, 0x88, 0x88);

// A label whose glyph is turned a quarter to the left, so the down chevron points right.
class ChevronRightLabel : public Nimb::Label {
public:
    using Label::Label;
    // The turn is about the centre, which depends on the size, so it is set again after each
    // layout pass, once the base class has applied the new rectangle.
    void applyLayout() override {
        Label::applyLayout();
        visual->setCenterPoint(Nimb::Vec3{width / 2, height / 2, 0});
        visual->setRotationAngleInDegrees(-90);
    }
};

using Nimb::postToUi;

// The full monitor rectangle, not its work area, so a menu may lie over the taskbar. If the query
// fails, the primary screen's size at the origin stands in.
RECT monitorRectAt(POINT p) {
    MONITORINFO info{sizeof info};
    if (GetMonitorInfoW(MonitorFromPoint(p, MONITOR_DEFAULTTONEAREST), &info)) return info.rcMonitor;
    return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

void removeHook() {
    if (mouseHook) UnhookWindowsHookEx(mouseHook);
    mouseHook = nullptr;
}

}  // namespace

// The items are stored before create runs, because onCreated makes the rows from them. Callers
// check hwnd afterwards to learn whether the window was made.
PinMenu::PinMenu(std::vector<Item>&& entries, bool flag) : items(std::move(entries)), callerFlag(flag) {
    create(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, WS_POPUP);
}

// Deleting the submenu runs this destructor for the next level, so the whole chain below goes too.
PinMenu::~PinMenu() {
    delete submenu;
    submenu = nullptr;
}

// Separator wins over slider here as it does in onCreated, so an item with both flags does not
// widen the menu.
float PinMenu::dipWidth(const std::vector<Item>& entries) {
    for (auto& item : entries)
        if (item.slider && !item.separator) return 228;
    return 168;
}

// The 8 is the column's top and bottom padding of 4 each. The row heights must match those set in
// onCreated: three entries and one separator give 8 + 3 * 28 + 11 = 103.
float PinMenu::dipHeight(const std::vector<Item>& entries) {
    float h = 8;
    for (auto& item : entries) h += item.separator ? 11 : 28;
    return h;
}

PinMenu* PinMenu::openMenu() { return currentMenu; }

void PinMenu::onCreated() {
    MenuPalette palette = menuPalette();
    Color background = Color::fromRgba(palette.background), border = Color::fromRgba(palette.border),
          textColor = Color::fromRgba(palette.text), hoverFill = Color::fromRgba(palette.hoverFill),
          separatorColor = Color::fromRgba(palette.separator);
    root->setBackground(Color{});
    // The visible rounded box is this column inside a root with a default background. openSubmenu
    // finds the rows through the root's first child, so the column has to stay first, and each
    // item must add exactly one child to it to keep row and item indices equal.
    auto* column = root->add<Nimb::Node>();
    column->setWidthPercent(100);
    column->setFlexDirection(Flex::Column);
    column->setJustifyContent(Flex::JustifyStart);
    column->setAlignItems(Flex::AlignStretch);
    column->setPaddingTop(4);
    column->setPaddingBottom(4);
    column->setBackground(background);
    column->setBorder(1, border);
    column->setCornerRadius(8);

    for (size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        if (item.separator) {
            auto* line = column->add<Nimb::Node>();
            // Height 1 plus margins of 5 above and below make the 11 that dipHeight counts.
            line->setHeight(1);
            line->setMargin(10, 5, 10, 5);
            line->setBackground(separatorColor);
            continue;
        }
        if (item.slider) {
            auto* row = column->add<Nimb::Node>();
            row->setHeight(28);
            row->setMarginLeft(4);
            row->setMarginRight(4);
            row->setPaddingLeft(12);
            row->setPaddingRight(12);
            row->setFlexDirection(Flex::Row);
            row->setAlignItems(Flex::AlignCenter);
            if (!item.text.empty()) {
                auto* label = row->add<Nimb::Label>();
                label->setText(item.text);
                label->setFontSize(12);
                label->setTextColor(textColor);
                label->setFlexShrink(0);
                label->setMarginRight(8);
            }
            // The handler keeps its own copy of the callback instead of a reference into items. An
            // empty callback is skipped, since calling an empty std::function throws. Sliding
            // leaves the menu open.
            auto onSlide = item.onSlide;
            auto pair = PropSlider::mount(row, item.sliderMin, item.sliderMax, item.sliderValue, [onSlide](float v) {
                if (onSlide) onSlide(v);
            });
            pair.slider->setTrackColor(hoverFill);
            pair.slider->setFillColor(Color::opaque(0x34C759));
            pair.slider->setThumbColor(textColor);
            pair.slider->setThumbHoverColor(textColor);
            pair.label->setTextColor(textColor);
            continue;
        }
        auto* button = column->add<Nimb::Button>();
        button->setHeight(28);
        button->setFlexDirection(Flex::Row);
        button->setJustifyContent(Flex::JustifyStart);
        button->setAlignItems(Flex::AlignCenter);
        button->setPaddingLeft(12);
        button->setPaddingRight(12);
        button->setMarginLeft(4);
        button->setMarginRight(4);
        button->setCornerRadius(4);
        button->setBackground(Color{});
        button->setHoverBackground(item.enabled ? hoverFill : Color{});
        Color color = item.enabled ? textColor : kDisabled;
        auto* label = button->add<Nimb::Label>();
        label->setText(item.text);
        label->setFontSize(12);
        label->setTextColor(color);
        label->setFlexShrink(0);
        // An empty node that takes the spare width and so pushes the chevron or check mark to the
        // right end of the row.
        button->add<Nimb::Node>()->setFlexGrow(1);
        // An item with children shows the chevron even when it is also checkable.
        if (!item.children.empty()) {
            auto* chevron = button->add<ChevronRightLabel>();
            chevron->setWidth(16);
            chevron->setFontFamily(L"font_family");
            chevron->setFontSize(12);
            chevron->setText(L"\xE64A");
            chevron->setTextColor(color);
            chevron->setFlexShrink(0);
        } else if (item.checkable) {
            auto* check = button->add<Nimb::Label>();
            check->setWidth(16);
            check->setFontFamily(L"font_family");
            check->setFontSize(14);
            // An unchecked item still gets the label, with no text, so its 16 DIP column stays
            // reserved.
            check->setText(item.checked ? L"\xE616" : L"");
            check->setTextColor(color);
            check->setFlexShrink(0);
        }

        int index = int(i);
        if (item.enabled && item.action) {
            // Closing deletes this button, so the work is posted and runs after the click handler
            // has returned. The action is copied because items goes away with the menu, and it
            // runs after the close, so it may open another menu.
            button->clickEvent.add([action = item.action](Nimb::Button*) {
                postToUi([action] {
                    PinMenu::close();
                    action();
                });
            });
        }
        // Entering any other button row, a disabled one included, closes the open submenu.
        // Separators and slider rows have no hover handler and leave it as it is.
        if (item.enabled && !item.children.empty())
            button->hoverEnterEvent.add([this, index](Nimb::Button*) { openSubmenu(index); });
        else
            button->hoverEnterEvent.add([this](Nimb::Button*) { closeSubmenu(); });
    }
}

SIZE PinMenu::fitToMonitorAt(POINT p) {
    float s = monitorScale(MonitorFromPoint(p, MONITOR_DEFAULTTONEAREST));
    // The rows were styled before the target monitor was known, so a different scale has to be
    // applied to the whole tree. Differences up to 0.01 count as equal, and a scale of 0 or less
    // is ignored.
    if (s > 0 && std::fabs(s - scale) > 0.01f) {
        scale = s;
        if (root) root->rescale();
    }
    // For example 168 by 103 DIPs at scale 1.5 become 252 by 155 pixels, 154.5 being rounded up.
    // The size is also kept in width and height, as openSubmenu needs the width to find the right
    // edge.
    SIZE size{std::lround(dipWidth(items) * scale), std::lround(dipHeight(items) * scale)};
    width = float(size.cx);
    height = float(size.cy);
    SetWindowPos(hwnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return size;
}

void PinMenu::show(std::vector<Item>&& entries, POINT p, bool flag, HWND owner) {
    close();
    auto* menu = new PinMenu(std::move(entries), flag);
    if (!menu->hwnd) {
        delete menu;
        return;
    }
    menu->owner = owner;
    currentMenu = menu;
    ToolbarChrome::moveWindowTo(menu, p.x, p.y);
    SIZE size = menu->fitToMonitorAt(p);
    RECT m = monitorRectAt(p);
    // A menu that would cross the right or bottom edge opens to the other side of the point: at x
    // 1900 with width 168 and a right edge of 1920, it starts at 1732. The clamps after this
    // handle points where neither side has room.
    LONG x = p.x + size.cx > m.right ? p.x - size.cx : p.x;
    LONG y = p.y + size.cy > m.bottom ? p.y - size.cy : p.y;
    x = std::max(x, m.left);
    y = std::max(y, m.top);
    if (x + size.cx > m.right) x = m.right - size.cx;
    if (y + size.cy > m.bottom) y = m.bottom - size.cy;
    // A menu larger than the monitor keeps its start on it.
    x = std::max(x, m.left);
    y = std::max(y, m.top);
    menu->setPosition(x, y);
    menu->showWithFirstFrame(SW_SHOWNA);  // never takes the keyboard focus from its window
    // One hook serves the whole chain of submenus, so openSubmenu installs none.
    if (!mouseHook) mouseHook = SetWindowsHookExW(WH_MOUSE_LL, Nimb::guardedHookProc<lowLevelProc>, GetModuleHandleW(nullptr), 0);
}

// currentMenu is cleared before anything is destroyed, so a nested call during the teardown finds
// no menu and returns. Submenus go first, then the window, then the object.
void PinMenu::close() {
    removeHook();
    PinMenu* menu = currentMenu;
    if (!menu) return;
    currentMenu = nullptr;
    menu->closeSubmenu();
    if (menu->hwnd) DestroyWindow(menu->hwnd);
    delete menu;
}

// A null owner matches nothing, so menus shown without an owner are not closed from here.
void PinMenu::closeFor(HWND owner) {
    if (owner && currentMenu && currentMenu->owner == owner) close();
}

// Works from the deepest submenu upwards, destroying each window before its object. Resetting the
// index lets the same row open its submenu again.
void PinMenu::closeSubmenu() {
    if (!submenu) return;
    submenu->closeSubmenu();
    if (submenu->hwnd) DestroyWindow(submenu->hwnd);
    delete submenu;
    submenu = nullptr;
    submenuIndex = -1;
}

void PinMenu::openSubmenu(int index) {
    if (index < 0 || index >= int(items.size())) return;
    const Item& item = items[size_t(index)];
    if (item.children.empty()) {
        closeSubmenu();
        return;
    }
    // Entering the row whose submenu is already open keeps that submenu instead of building it
    // anew.
    if (submenu && submenuIndex == index) return;
    closeSubmenu();

    // The row's top inside this window: the index-th child of the column.
    float rowTop = 0;
    if (root && !root->children.empty()) {
        auto& rows = root->children.front()->children;
        if (size_t(index) < rows.size()) rowTop = rows[size_t(index)]->top;
    }
    LONG x = std::lround(float(this->x) + width);
    LONG y = std::lround(float(this->y) + rowTop);
    // The constructor takes over the vector it is given, so it gets a copy and the item keeps its
    // children for the next opening.
    auto children = item.children;
    auto* child = new PinMenu(std::move(children), callerFlag);
    if (!child->hwnd) {
        delete child;
        return;
    }
    ToolbarChrome::moveWindowTo(child, x, y);
    SIZE size = child->fitToMonitorAt(POINT{x, y});
    RECT m = monitorRectAt(POINT{x, y});
    // Without room on the right, the submenu goes to the left side of this menu. Vertically it is
    // only shifted up until its bottom meets the monitor's.
    if (x + size.cx > m.right) x = this->x - size.cx;
    if (y + size.cy > m.bottom) y = m.bottom - size.cy;
    x = std::max(x, m.left);
    y = std::max(y, m.top);
    child->setPosition(x, y);
    child->showWithFirstFrame(SW_SHOWNA);
    submenu = child;
    submenuIndex = index;
}

// Walks from this menu down through its submenus in screen coordinates. PtInRect leaves out the
// right and bottom edges.
bool PinMenu::chainContains(POINT p) const {
    for (const PinMenu* m = this; m; m = m->submenu) {
        RECT r{};
        if (m->hwnd && GetWindowRect(m->hwnd, &r) && PtInRect(&r, p)) return true;
    }
    return false;
}

// The press is passed on in every case, so a click that closes the menu still reaches the window
// under it. The close is posted because it removes this very hook.
LRESULT CALLBACK PinMenu::lowLevelProc(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION && (wParam == WM_LBUTTONDOWN || wParam == WM_RBUTTONDOWN || wParam == WM_MBUTTONDOWN)) {
        auto* data = reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam);
        if (currentMenu && !currentMenu->chainContains(data->pt)) postToUi([] { PinMenu::close(); });
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
