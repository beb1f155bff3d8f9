// What happens to image pins as a group: the restore and toggle hotkey commands, the border colour refresh.
#include <set>

#include "Core/Setting.h"
#include "Core/Svg.h"
#include "Nimb/PinMenu.h"
#include "Pin/PinFeatures.h"
#include "Pin/WinPin.h"

namespace {
// Keys have the form id@createdAt and last for the run. addHistoryItem keeps the id of a file
// pinned again but renews its time, so such an item gets a new key and can be restored once more.
std::set<std::wstring> restoredPinKeys;
bool pinsHidden = false;
}  // namespace

void restoreClosedPin() {
    Setting* setting = Setting::instance;
    if (!setting) return;
    // addHistoryItem puts the latest item in front, so repeated calls walk from the newest pin to
    // older ones.
    for (const Setting::HistoryItem& item : setting->loadHistoryItems()) {
        if (item.source != L"pin") continue;
        std::wstring key = item.id + L"@" + std::to_wstring(item.createdAt);
        if (restoredPinKeys.count(key)) continue;
        bool open = false;
        for (WinPin* pin : openPins)
            if (!pin->closing && pin->historyId == item.id) open = true;
        if (open) continue;
        // The key is noted only when the pin opened. An item that fails is passed over for the
        // next one and tried again at the next call.
        if (openImageAsPin(item.id)) {
            restoredPinKeys.insert(key);
            return;
        }
    }
}

void togglePinsVisible() {
    if (openPins.empty() && clipPinWindows.empty()) return;
    pinsHidden = !pinsHidden;
    for (WinPin* pin : openPins) {
        if (!pin->hwnd || !IsWindow(pin->hwnd)) continue;
        // Showing all pins overrides focus mode, so the mark is cleared and the pin no longer
        // counts as hidden by it.
        if (!pinsHidden) pin->hiddenByFocus = false;
        if (pinsHidden) {
            PinMenu::closeFor(pin->hwnd);
            ShowWindow(pin->hwnd, SW_HIDE);
        } else {
            pin->showWindow(SW_SHOWNOACTIVATE);
        }
    }
    for (ClipPin* pin : clipPinWindows) {
        if (!pin->hwnd || !IsWindow(pin->hwnd)) continue;
        if (pinsHidden) PinMenu::closeFor(pin->hwnd);
        ShowWindow(pin->hwnd, pinsHidden ? SW_HIDE : SW_SHOWNOACTIVATE);
    }
}

void refreshPinBorderColor() {
    if (!Setting::instance) return;
    D2D1_COLOR_F color = rgbaColor(Setting::instance->getPinBorderColor());
    for (WinPin* pin : openPins) {
        if (!pin->hwnd || !IsWindow(pin->hwnd)) continue;
        // A pin without a brush yet is only repainted.
        if (pin->borderBrush) pin->borderBrush->SetColor(color);
        pin->repaint();
    }
}
