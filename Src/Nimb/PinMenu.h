#pragma once
// The program's own context menu: an owner-drawn, non-activating top-most popup with entries, separators, check
// marks, disabled entries, submenus that open on hover and slider rows. One menu (with its chain of submenus)
// is open at a time; a click outside it or on an entry closes it.
#include <functional>
#include <string>
#include <vector>

#include "Nimb/WinBase.h"

class PinMenu : public Nimb::WinBase {
public:
    struct Item {
        std::wstring text;
        bool separator = false;
        bool checkable = false;
        bool checked = false;
        bool enabled = true;
        std::function<void()> action;
        bool slider = false;
        float sliderMin = 10, sliderMax = 100, sliderValue = 100;
        std::function<void(float)> onSlide;
        std::vector<Item> children;
    };

    PinMenu(std::vector<Item>&& items, bool callerFlag);
    ~PinMenu() override;

    std::vector<Item> items;
    // Given by the caller and handed to submenus; the menu itself does not depend on it.
    bool callerFlag;
    PinMenu* submenu = nullptr;
    int submenuIndex = -1;
    // The window the menu was shown for, or null.
    HWND owner = nullptr;

    void onCreated() override;

    // Closes any open menu, then opens one for the items at the screen point, for the owner window when given.
    static void show(std::vector<Item>&& items, POINT screenPoint, bool callerFlag, HWND owner = nullptr);
    static void close();
    // Closes the open menu when it was shown for that window: a window that goes takes its menu with it.
    static void closeFor(HWND owner);
    // The open top-level menu, or null.
    static PinMenu* openMenu();
    static LRESULT CALLBACK lowLevelProc(int code, WPARAM wParam, LPARAM lParam);

    // DIPs: 168 wide, 228 with a slider row; 8 plus 11 per separator and 28 per other entry high.
    static float dipWidth(const std::vector<Item>& items);
    static float dipHeight(const std::vector<Item>& items);

private:
    // Takes the scale of the monitor at p and the size of the items; returns the size in whole pixels.
    SIZE fitToMonitorAt(POINT p);
    void openSubmenu(int index);
    void closeSubmenu();
    bool chainContains(POINT screenPoint) const;
};
