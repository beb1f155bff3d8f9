#pragma once
// The selection-translate popup: a top-most window beside the cursor that hosts the translation page in compact
// mode and translates the text selected in the foreground application (UI Automation, else a synthetic Ctrl+C).
// It never takes the focus when it opens; a click into its body activates it.
#include <windows.h>

#include <cstdint>
#include <string>

#include "Nimb/CursorPopup.h"
#include "Translate/OfflineTranslator.h"
#include "Translate/QuickTipWindow.h"

namespace Nimb {
class Button;
class Node;
}  // namespace Nimb
class WinSettingQuickTranslate;

class WinQuickTranslate : public Nimb::CursorPopup<WinQuickTranslate> {
public:
    // The one popup; null while none exists.
    static WinQuickTranslate* instance;
    // The size of the main part in DIPs (without the history panel); reset by every popup.
    static float baseWidth, baseHeight;

    WinQuickTranslate();
    ~WinQuickTranslate() override;

    // Opens the popup, or hides it when it is open.
    static void toggle();
    // Fades the popup out and destroys it.
    void hide(bool restoreFocus);

    void onCreated() override;
    void show();
    void placeNearCursor();
    void captureSelection();
    void destroyNow(bool restoreFocus);
    void fadedOut() { destroyNow(restoreFocusOnClose); }
    // The low-level hooks' events (installed while the popup is shown); true swallows the event.
    bool onMouseHook(WPARAM message, const MSLLHOOKSTRUCT& event);
    bool onKeyboardHook(WPARAM message, const KBDLLHOOKSTRUCT& event);
    void refreshPinButton();
    void hideTip();
    int resizeEdgesAt(POINT p) const;
    void onHistoryResize(bool open, float width);

    int64_t instanceId = 0;
    WinSettingQuickTranslate* page = nullptr;
    Nimb::Node* header = nullptr;
    Nimb::Button* historyButton = nullptr;
    Nimb::Button* pinButton = nullptr;
    Nimb::Button* closeButton = nullptr;
    QuickTipWindow* tipWindow = nullptr;
    std::wstring tipText;
    RECT tipRect{};
    bool pressed = false;
    Nimb::Button* pressedButton = nullptr;
    uint64_t tipSuppressedUntil = 0;
    int anchorX = 0, anchorY = 0;
    float sidePanelWidth = 0;
    bool sidePanelOnRight = true;
    // A pinned popup stays open when another hotkey or tray entry runs.
    bool pinned = false;
    bool closing = false;
    bool restoreFocusOnClose = false;
    bool dragging = false;
    POINT dragStartCursor{};
    int dragStartX = 0, dragStartY = 0;
    bool resizing = false;
    int resizeEdges = 0;
    POINT resizeStartCursor{};
    RECT resizeStartRect{};
    int copyState = 0;
    uint64_t copyStart = 0, keysReleasedAt = 0;
    DWORD clipboardBaseline = 0;

private:
    void onMouseDown(POINT p, bool right);
    void onMouseMove(POINT p);
    void onMouseUp();
    void onSetCursor(bool* handled);
    void onKeyDown(unsigned vk);
    void onTimer(unsigned id);
    void onCopyTick();
    void updateTip(POINT p);
    void activateSelf();
    Nimb::Button* headerButtonAt(POINT p) const;
};

// Alt, Ctrl, Shift or a Windows key is down.
bool anyModifierDown();
// The window's root belongs to a console or terminal emulator.
bool isTerminalWindow(HWND window);
