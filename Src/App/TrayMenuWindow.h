#pragma once
// The tray icon's popup menu: the program's own toolkit window, not a system menu. An entry runs when the left
// button is pressed and released on it; a click anywhere outside closes the menu.
#include <windows.h>

#include <string>
#include <vector>

#include "Nimb/Theme.h"
#include "Nimb/WinBase.h"

namespace Nimb {
class Button;
class Node;
}  // namespace Nimb

struct TrayMenuEntry {
    int id;                // 0 for a separator
    const wchar_t* key;    // language key of the text
    const wchar_t* command;  // hotkey command whose chord is shown, or null
};
extern const TrayMenuEntry kTrayMenuEntries[12];
// The entries shown: the history entry only while the capture history is not disabled.
std::vector<TrayMenuEntry> trayMenuEntries(bool historyShown);
// 8 + 28 per entry + 11 per separator.
float trayMenuHeight(const std::vector<TrayMenuEntry>& entries);

// What a menu shows: its entries with their texts and chords, its colours, and the scale it is drawn at. A menu
// kept from an earlier opening shows again only while the look asked for is the same.
struct TrayMenuLook {
    std::vector<TrayMenuEntry> entries;
    std::vector<std::wstring> texts, chords;  // per entry; empty for a separator or an entry without a chord
    MenuPalette palette{};
    float scale = 1;

    bool operator==(const TrayMenuLook& other) const;
};
// The look that the settings, the language and the theme ask for now, at the scale.
TrayMenuLook trayMenuLook(float scale);
// 168, or wider where an entry's text and chord at 12 DIPs need more.
float trayMenuWidth(const TrayMenuLook& look);
// Where a menu of w x h pixels opens for a click at the point on a monitor: above and to the right of the
// point, flipped below or to the left where it would leave the monitor, then kept on it.
POINT placeTrayMenu(POINT point, int w, int h, RECT monitor);

class TrayMenuWindow : public Nimb::WinBase {
public:
    struct Entry {
        Nimb::Button* button;
        int id;
    };
    std::vector<Entry> entries;
    Nimb::Node* pressedNode = nullptr;
    int pressedId = 0;
    // What the menu shows; set before create (otherwise create takes the current one at the window's scale).
    TrayMenuLook look;

    void onCreated() override;
    // Forgets the pointer (no entry hovered or pressed) and draws that, for a menu hidden to be shown again.
    void forgetPointer();

private:
    const Entry* entryAt(POINT p) const;
};
