/*
 * Shows a small popup beside the cursor that translates the text selected in another window. One
 * instance exists at a time: toggle creates it or hides it, and show places it without taking
 * focus, installs the input hooks and then looks for the selection, first through UI Automation
 * and then by a simulated Ctrl+C driven by a timer. Until the popup is activated the hooks supply
 * Esc, wheel and outside clicks; afterwards its own window events do. Closing ends in
 * DestroyWindow, and the object itself is deleted later through the UI queue.
 */
#include "Translate/WinQuickTranslate.h"

#include <imm.h>

#include <algorithm>
#include <cmath>

#include "Core/ClipboardTransfer.h"
#include "Core/Setting.h"
#include "Core/UiaSelectedText.h"
#include "Nimb/Button.h"
#include "Nimb/Host.h"
#include "Nimb/Label.h"
#include "Nimb/Util.h"
#include "Nimb/Lang.h"
#include "Nimb/SettingPopup.h"
#include "Nimb/SettingUi.h"
#include "Nimb/Theme.h"
#include "Nimb/Tip.h"
#include "Translate/QuickTranslatePalette.h"
#include "Translate/QuickTranslateRules.h"
#include "Translate/WinSettingQuickTranslate.h"

using namespace Nimb;

WinQuickTranslate* WinQuickTranslate::instance = nullptr;
// Unscaled size of the main column; the side panel is not included. The constructor resets both
// values, so a resize lasts only for the life of one popup.
float WinQuickTranslate::baseWidth = 360;
float WinQuickTranslate::baseHeight = 520;

namespace {

// setTimer and onTimer use this bare id, while KillTimer needs the window's id, 0x5162 + 0x8000 =
// 0xD162.
constexpr unsigned kCopyTimer = 0x5162;  // window timer 0xD162
// Gives each popup a number of its own, so a deferred deletion can tell an old popup from a newer
// one.
int64_t instanceCounter = 0;

int px(float v) { return int(std::lround(v)); }

bool workAreaOf(HWND window, RECT& work) {
    MONITORINFO info{sizeof(info)};
    if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info)) return false;
    work = info.rcWork;
    return true;
}

// Goes up to the top-level window, so that a hit on a child control compares equal to its window.
HWND rootAt(POINT pt) {
    HWND under = WindowFromPoint(pt);
    return under ? GetAncestor(under, GA_ROOT) : nullptr;
}

}  // namespace

// Without focus the popup receives no key messages, so Esc is caught here; once activated,
// onKeyDown handles it. Injected keys are ignored and a pinned popup stays.
bool WinQuickTranslate::onKeyboardHook(WPARAM message, const KBDLLHOOKSTRUCT& key) {
    if (message != WM_KEYDOWN && message != WM_SYSKEYDOWN) return false;
    if (key.vkCode != VK_ESCAPE || (key.flags & LLKHF_INJECTED) || pinned || activated) return false;
    hide(false);
    return true;
}

bool WinQuickTranslate::onMouseHook(WPARAM message, const MSLLHOOKSTRUCT& event) {
    HWND rootWindow = rootAt(event.pt);
    if (message == WM_MOUSEWHEEL && GetForegroundWindow() != hwnd && rootWindow == hwnd) {
        // The wheel delta sits in the high word of mouseData; the mask keeps it and leaves the
        // key-state word zero. The position stays in screen coordinates, as WM_MOUSEWHEEL expects.
        PostMessageW(hwnd, WM_MOUSEWHEEL, WPARAM(event.mouseData & 0xFFFF0000u), MAKELPARAM(event.pt.x, event.pt.y));
        return true;
    }
    if (!pinned && !activated && (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN)) {
        // The options list is a window of its own, so a click in it must not count as a click
        // outside. An outside click is not swallowed; it still reaches the window below.
        HWND options = page && page->optionsBox ? page->optionsBox->hwnd : nullptr;
        if (rootWindow != hwnd && (!options || rootWindow != options)) hide(false);
    }
    return false;
}

bool anyModifierDown() {
    for (int vk : {VK_MENU, VK_CONTROL, VK_SHIFT, VK_LWIN, VK_RWIN})
        if (GetAsyncKeyState(vk) & 0x8000) return true;
    return false;
}

// Ctrl+C in a terminal can interrupt the running command instead of copying, so captureSelection
// gives up on these window classes.
bool isTerminalWindow(HWND window) {
    HWND root = window ? GetAncestor(window, GA_ROOT) : nullptr;
    if (!root) return false;
    wchar_t name[256] = {};
    GetClassNameW(root, name, 256);
    for (const wchar_t* cls : {L"ConsoleWindowClass", L"CASCADIA_HOSTING_WINDOW_CLASS", L"mintty", L"PuTTY"})
        if (lstrcmpiW(name, cls) == 0) return true;
    return false;
}

void WinQuickTranslate::toggle() {
    if (instance) {
        // A popup that is already closing is left alone, and no second one is made until instance
        // has been cleared.
        if (instance->hwnd && !instance->closing) instance->hide(true);
        return;
    }
    auto* popup = new WinQuickTranslate();
    if (!popup->hwnd) {
        delete popup;
        return;
    }
    // Set before show, because the deferred deletion frees only the popup that instance points to.
    instance = popup;
    popup->show();
}

WinQuickTranslate::WinQuickTranslate() {
    // Needed before the window is created, since onCreated copies the number into the destroy
    // handler.
    instanceId = ++instanceCounter;
    title = L"Korvane " + tr(L"setting.quick");
    baseWidth = 360;
    baseHeight = 520;
    applyAppTheme(Setting::instance ? Setting::instance->getFeatureInt(L"appTheme", 0) : 0);
    createAtCursor(360, 520);
}

WinQuickTranslate::~WinQuickTranslate() {
    hideTip();
    delete tipWindow;
    tipWindow = nullptr;
    removeHooks();
    if (hwnd && IsWindow(hwnd)) {
        // The member is cleared before DestroyWindow, so handlers that run during destruction find
        // no window and return early. The deletion they post later finds instance empty or with
        // another number and does nothing.
        HWND window = hwnd;
        hwnd = nullptr;
        DestroyWindow(window);
    }
    if (instance == this) instance = nullptr;
}

void WinQuickTranslate::onCreated() {
    const QuickPalette c = quickPalette();
    root->setFlexDirection(Flex::Column);
    root->setBackground(Color{});
    mouseDownEvent.add([this](POINT p, bool right) { onMouseDown(p, right); });
    mouseMoveEvent.add([this](POINT p) { onMouseMove(p); });
    mouseUpEvent.add([this](POINT, bool) { onMouseUp(); });
    captureLostEvent.add([this] { resizing = dragging = false; });
    setCursorEvent.add([this](bool* handled) { onSetCursor(handled); });
    keyDownEvent.add([this](unsigned vk) { onKeyDown(vk); });
    // Losing focus closes an unpinned popup; the closing test keeps a popup already being
    // destroyed from starting over.
    blurEvent.add([this] {
        activated = false;
        if (!pinned && !closing) hide(false);
    });
    timerEvent.add([this](unsigned id) { onTimer(id); });
    // The handler captures the number, not this, because the popup may be gone by the time the
    // posted function runs.
    int64_t id = instanceId;
    destroyEvent.add([id] {
        // Freed later on the UI thread, never inside its own window procedure.
        Nimb::postToUi([id] {
            if (instance && instance->instanceId == id) {
                WinQuickTranslate* popup = instance;
                instance = nullptr;
                delete popup;
            }
        });
    });

    page = new WinSettingQuickTranslate(this, true);
    SettingUi::adoptChild(root.get(), page);
    page->setWidthPercent(100);
    page->setFlexGrow(1);
    page->setFlexShrink(1);
    page->setFlexDirection(Flex::Column);
    page->onHistoryResize = [this](bool open, float w) { onHistoryResize(open, w); };
    page->onHistoryToggled = [this](bool open) {
        if (historyButton) historyButton->label->setText(std::wstring(1, wchar_t(open ? 0xE650 : 0xE651)));
    };
    page->setSideWidth(baseWidth);

    // The header goes into the page's own caption area if it has one, else directly under the
    // root.
    Node* host = page->captionHost ? page->captionHost : root.get();
    header = host->add<Node>();
    header->setFlexDirection(Flex::Row);
    header->setWidthPercent(100);
    header->setHeight(40);
    header->setFlexShrink(0);
    header->setPadding(12, 0, 12, 0);
    header->setAlignItems(Flex::AlignCenter);
    auto* icon = header->add<Label>();
    icon->setText(std::wstring(1, wchar_t(0xE636)));
    icon->setFontFamily(kIconFont);
    icon->setFontSize(16);
    icon->setTextColor(Color::opaque(0x34C759));
    icon->setFlexShrink(0);
    auto* caption = header->add<Label>();
    caption->setText(L"Korvane " + tr(L"setting.quick"));
    caption->setFontSize(12);
    caption->setTextColor(c.bodyText);
    caption->setMarginLeft(6);
    caption->setFlexShrink(1);
    // Takes up the free width and so pushes the buttons to the right end.
    auto* spacer = header->add<Node>();
    spacer->setFlexGrow(1);
    spacer->setFlexShrink(1);
    auto headerButton = [&](wchar_t glyph) {
        auto* b = header->add<Button>();
        b->label->setText(std::wstring(1, glyph));
        b->label->setFontFamily(kIconFont);
        b->label->setFontSize(14);
        b->setSize(26, 26);
        b->setCornerRadius(7);
        b->setBackground(Color{});
        b->setHoverBackground(c.softFill);
        b->setTextColor(c.mutedText);
        b->setHoverTextColor(c.bodyText);
        return b;
    };
    historyButton = headerButton(0xE651);
    historyButton->setMarginRight(6);
    historyButton->clickEvent.add([this](Button*) {
        hideTip();
        page->toggleHistory();
    });
    pinButton = headerButton(0xE612);
    pinButton->clickEvent.add([this](Button*) {
        hideTip();
        // Saved at once, because show reads the stored value for the next popup.
        pinned = !pinned;
        if (Setting::instance) Setting::instance->setFeatureBool(L"quickTranslatePinned", pinned);
        refreshPinButton();
    });
    closeButton = headerButton(0xE624);
    closeButton->setMarginLeft(6);
    closeButton->clickEvent.add([this](Button*) {
        hideTip();
        hide(true);
    });
}

void WinQuickTranslate::refreshPinButton() {
    if (!pinButton) return;
    const QuickPalette c = quickPalette();
    if (pinned) {
        pinButton->setBackground(Color::opaque(0x34C759));
        pinButton->setHoverBackground(Color::opaque(0x34C759));
        pinButton->setTextColor(Color::opaque(0xFFFFFF));
        pinButton->setHoverTextColor(Color::opaque(0xFFFFFF));
    } else {
        pinButton->setBackground(Color{});
        pinButton->setHoverBackground(c.softFill);
        pinButton->setTextColor(c.mutedText);
        pinButton->setHoverTextColor(c.bodyText);
    }
}

void WinQuickTranslate::show() {
    if (!hwnd) return;
    pinned = Setting::instance && Setting::instance->getFeatureBool(L"quickTranslatePinned", false);
    closing = activated = false;
    previousForeground = nullptr;
    copyState = 0;
    refreshPinButton();
    placeNearCursor();
    startFadeIn();
    // The popup is shown without activation, so Esc and outside clicks reach it only through the
    // hooks.
    installHooks();
    requestLayout();
    InvalidateRect(hwnd, nullptr, FALSE);
    // Runs while the other application still has the focus, which the simulated Ctrl+C depends on.
    captureSelection();
}

void WinQuickTranslate::placeNearCursor() {
    Nimb::CursorMonitor at = Nimb::monitorAtCursor();
    const float s = at.scale;
    // Pixel sizes for the cursor's monitor: at a scale of 1.5 the popup is 540 by 780 with a gap
    // of 18.
    const int w = px(360 * s), h = px(520 * s), g = px(12 * s);
    if (at.hasWork) {
        // The anchor is the top left corner of the main column in pixels. It stays put when the
        // history panel opens, and the window position is derived from it.
        POINT corner = QuickRules::placeBeside(at.cursor, at.work, w, h, g);
        anchorX = corner.x;
        anchorY = corner.y;
    }
    sidePanelWidth = 0;
    setSize(baseWidth, baseHeight);
    setPosition(anchorX, anchorY);
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
}

void WinQuickTranslate::captureSelection() {
    UiaSelection selection = getUiaSelectedText();
    std::wstring t = trim(selection.text, kSpaceTabNewline);
    if (!t.empty()) {
        page->doTranslate(t);
        return;
    }
    // The control can report selections and reported none, so a simulated copy is not attempted.
    if (selection.textPatternSeen) return;
    if (isTerminalWindow(GetForegroundWindow())) return;
    // State 1 waits for the modifier keys to be released, state 2 for the clipboard to change, and
    // 0 means idle. onCopyTick moves between them.
    copyState = 1;
    copyStart = GetTickCount64();
    keysReleasedAt = 0;
    setTimer(20, kCopyTimer);
}

void WinQuickTranslate::onTimer(unsigned id) {
    if (id == kFadeTimer) onFadeTick();
    else if (id == kCopyTimer) onCopyTick();
}

void WinQuickTranslate::onCopyTick() {
    if (!hwnd) return;
    // Each tick stops the timer and arms it again only if another look is needed, so every path
    // that sets copyState to 0 also ends the polling.
    KillTimer(hwnd, kCopyTimer + 0x8000);
    if (copyState == 0) return;
    const uint64_t now = GetTickCount64();
    if (copyState == 1) {
        // Keys still held from the shortcut would turn Ctrl+C into another combination. After 700
        // ms with a modifier still down the attempt is dropped.
        if (anyModifierDown()) {
            keysReleasedAt = 0;
            if (now - copyStart > 700) copyState = 0;
            else setTimer(20, kCopyTimer);
            return;
        }
        if (keysReleasedAt == 0) {
            keysReleasedAt = now;
            setTimer(40, kCopyTimer);
            return;
        }
        // The release must hold for 40 ms: first seen at 100, a tick at 130 waits another 20 ms
        // and one at 140 goes on. A key pressed again resets the count.
        if (now - keysReleasedAt < 40) {
            setTimer(20, kCopyTimer);
            return;
        }
        if (anyModifierDown()) {
            keysReleasedAt = 0;
            setTimer(20, kCopyTimer);
            return;
        }
        // Read before the keys are sent; read afterwards it could already include the copy, and
        // the change would be missed.
        clipboardBaseline = GetClipboardSequenceNumber();
        if (!anyModifierDown()) {
            INPUT keys[4] = {};
            // Ctrl down, C down, C up, Ctrl up; entries from index 2 on are the releases.
            const WORD codes[4] = {VK_CONTROL, 'C', 'C', VK_CONTROL};
            for (int i = 0; i < 4; ++i) {
                keys[i].type = INPUT_KEYBOARD;
                keys[i].ki.wVk = codes[i];
                keys[i].ki.dwFlags = i >= 2 ? KEYEVENTF_KEYUP : 0;
            }
            SendInput(4, keys, sizeof(INPUT));
            expectOwnClipboardChange(clipboardBaseline, 3000);
        }
        copyState = 2;
        // The same field now times the wait for the clipboard: a first look after 90 ms, then
        // every 20 ms until 700 ms have passed.
        copyStart = now;
        setTimer(90, kCopyTimer);
        return;
    }
    DWORD sequence = GetClipboardSequenceNumber();
    if (sequence != clipboardBaseline) {
        // The clipboard history skips this change, and the next one is no longer taken for the popup's own.
        lastClipboardSequence = sequence;
        takeExpectedOwnClipboardChange(sequence);
        std::wstring t = trim(Nimb::getClipboardText(), kSpaceTabNewline);
        // A change that carries no text does not end the wait; the baseline stays as it was, so
        // the next tick reads the clipboard again.
        if (!t.empty()) {
            copyState = 0;
            page->doTranslate(t);
            return;
        }
    }
    if (now - copyStart > 700) copyState = 0;
    else setTimer(20, kCopyTimer);
}

void WinQuickTranslate::hide(bool restoreFocus) {
    if (!hwnd || closing) return;
    hideTip();
    copyState = 0;
    KillTimer(hwnd, kCopyTimer + 0x8000);
    // A popup still fading in is destroyed at once. Otherwise the fade-out runs first, and the
    // focus choice is kept for its end.
    if (!fullyShown()) {
        destroyNow(restoreFocus);
        return;
    }
    restoreFocusOnClose = restoreFocus;
    startFadeOut();
}

void WinQuickTranslate::destroyNow(bool restoreFocus) {
    removeHooks();
    // Focus goes back while the popup still exists, and only if it had taken the focus; otherwise
    // the user's window never lost it.
    if (restoreFocus && activated) giveFocusBack();
    closing = true;
    HWND window = hwnd;
    DestroyWindow(window);
    // The object is still alive here because the destroy handler only posts its deletion.
    hwnd = nullptr;
}

void WinQuickTranslate::onKeyDown(unsigned vk) {
    if (vk != VK_ESCAPE) return;
    if (HIMC context = ImmGetContext(hwnd)) {
        // A positive length means an input method is composing text. Esc then belongs to the
        // composition and must not close the popup.
        LONG length = ImmGetCompositionStringW(context, GCS_COMPSTR, nullptr, 0);
        ImmReleaseContext(hwnd, context);
        if (length > 0) return;
    }
    hide(true);
}

Button* WinQuickTranslate::headerButtonAt(POINT p) const {
    for (Button* b : {historyButton, pinButton, closeButton})
        if (b && b->hitTest(p)) return b;
    return nullptr;
}

int WinQuickTranslate::resizeEdgesAt(POINT p) const {
    // Gives 0 during a resize, so onSetCursor uses the stored edges then. The result is a bit
    // mask: 1 left, 2 right, 4 top, 8 bottom.
    if (resizing || !hwnd) return 0;
    RECT r{};
    GetClientRect(hwnd, &r);
    return QuickRules::resizeEdges(p, r.right, r.bottom, scale);
}

void WinQuickTranslate::activateSelf() {
    if (activated) return;
    takeFocus();
}

void WinQuickTranslate::onMouseDown(POINT p, bool right) {
    if (closing || right) return;
    hideTip();
    pressed = true;
    tipSuppressedUntil = GetTickCount64() + 600;
    pressedButton = headerButtonAt(p);
    // The order sets the priority: a resize edge wins over a header button, a button over
    // dragging, and only a click elsewhere takes the focus.
    if (int edges = resizeEdgesAt(p)) {
        resizing = true;
        resizeEdges = edges;
        GetCursorPos(&resizeStartCursor);
        GetWindowRect(hwnd, &resizeStartRect);
        SetCapture(hwnd);
        return;
    }
    if (pressedButton) return;
    // Only the top 40 units of the main column drag the window. At scale 1.5 with a 200-unit panel
    // on the left and a width of 360, that is x from 300 to 839 and y below 60.
    const int offset = sidePanelOnRight ? 0 : px(sidePanelWidth * scale);
    if (p.y < 40 * scale && p.x >= offset && p.x < offset + px(baseWidth * scale)) {
        dragging = true;
        GetCursorPos(&dragStartCursor);
        RECT r{};
        GetWindowRect(hwnd, &r);
        dragStartX = r.left;
        dragStartY = r.top;
        SetCapture(hwnd);
        return;
    }
    activateSelf();
}

void WinQuickTranslate::onMouseMove(POINT p) {
    // Screen coordinates are used because client coordinates shift as the window itself moves.
    POINT cursor{};
    GetCursorPos(&cursor);
    if (resizing) {
        const float s = scale;
        RECT work = resizeStartRect;
        MONITORINFO info{sizeof(info)};
        POINT corner{resizeStartRect.left, resizeStartRect.top};
        // If the monitor cannot be queried, the limits are set so wide that they do not restrict
        // the resize.
        if (GetMonitorInfoW(MonitorFromPoint(corner, MONITOR_DEFAULTTONEAREST), &info)) work = info.rcWork;
        else work = RECT{-100000, -100000, 100000, 100000};
        // Computed from the rectangle and cursor at the press, not from the previous move, so
        // rounding errors do not add up. The main column keeps at least 320 units and the window
        // 300 in height.
        RECT r = QuickRules::resizedRect(resizeStartRect, resizeEdges, cursor.x - resizeStartCursor.x,
                                         cursor.y - resizeStartCursor.y, px((sidePanelWidth + 320) * s), px(300 * s),
                                         work);
        const int w = r.right - r.left, h = r.bottom - r.top;
        page->setSideWidth(w / s - sidePanelWidth);
        // Back to unscaled units without the panel: 900 pixels at scale 1.5 with a 200-unit panel
        // leave 600 - 200 = 400. onHistoryResize builds its next window size from this.
        baseWidth = w / s - sidePanelWidth;
        baseHeight = h / s;
        width = float(w);
        height = float(h);
        SetWindowPos(hwnd, nullptr, r.left, r.top, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
        anchorX = sidePanelOnRight ? r.left : r.left + px(sidePanelWidth * s);
        anchorY = r.top;
        return;
    }
    if (dragging) {
        int nx = dragStartX + cursor.x - dragStartCursor.x, ny = dragStartY + cursor.y - dragStartCursor.y;
        setPosition(nx, ny);
        // The window's left edge is the panel's when the panel is on the left, so the panel width
        // is added to reach the main column.
        anchorX = nx + (sidePanelOnRight ? 0 : px(sidePanelWidth * scale));
        anchorY = ny;
        return;
    }
    updateTip(p);
}

void WinQuickTranslate::onMouseUp() {
    if (resizing || dragging) {
        // Cleared before ReleaseCapture, which itself triggers the capture-lost handler.
        resizing = dragging = false;
        ReleaseCapture();
    }
}

void WinQuickTranslate::onSetCursor(bool* handled) {
    POINT p{};
    GetCursorPos(&p);
    ScreenToClient(hwnd, &p);
    int edges = resizing ? resizeEdges : resizeEdgesAt(p);
    if (!edges) return;
    const bool left = edges & 1, right = edges & 2, top = edges & 4, bottom = edges & 8;
    // Edges 5 (left and top) give the NWSE cursor and 6 (right and top) the NESW one; a single
    // edge gives the horizontal or vertical one.
    LPCWSTR cursor = (left && top) || (right && bottom) ? IDC_SIZENWSE
                     : (right && top) || (left && bottom) ? IDC_SIZENESW
                     : (left || right)                    ? IDC_SIZEWE
                                                          : IDC_SIZENS;
    SetCursor(LoadCursorW(nullptr, cursor));
    *handled = true;
}

void WinQuickTranslate::updateTip(POINT p) {
    if (!hwnd || closing || GetTickCount64() < tipSuppressedUntil) {
        hideTip();
        return;
    }
    Button* over = headerButtonAt(p);
    if (!over) {
        pressed = false;
        pressedButton = nullptr;
        hideTip();
        return;
    }
    // After a press the tip stays hidden on that same button until the cursor leaves it or reaches
    // another one.
    if (pressed && over == pressedButton) {
        hideTip();
        return;
    }
    if (pressed) {
        pressed = false;
        pressedButton = nullptr;
    }
    std::wstring text = over == historyButton ? tr(L"quick.history")
                        : over == pinButton   ? tr(L"clip.pinWindow")
                                              : tr(L"clip.close");
    RECT r = SettingUi::nodeScreenRect(over);
    // Mouse moves arrive constantly; an unchanged tip is not shown again.
    if (text == tipText && EqualRect(&r, &tipRect)) return;
    tipText = text;
    tipRect = r;
    if (!tipWindow) tipWindow = QuickTipWindow::make(scale);
    if (tipWindow) tipWindow->showAt(text, r);
}

void WinQuickTranslate::hideTip() {
    // Clearing the remembered text and place makes the next hover differ from them, so updateTip
    // shows the tip again.
    tipText.clear();
    tipRect = RECT{};
    if (tipWindow) tipWindow->hide();
}

void WinQuickTranslate::onHistoryResize(bool open, float w) {
    if (!hwnd) return;
    const float s = scale;
    sidePanelWidth = open ? std::max(w, 0.0f) : 0;
    const int P = px(sidePanelWidth * s), W = px(baseWidth * s), NW = px((baseWidth + sidePanelWidth) * s),
              H = px(baseHeight * s);
    RECT work{};
    const bool haveWork = workAreaOf(hwnd, work);
    if (open) {
        // The panel goes right if it fits there. With a work area ending at 1920, anchorX 1400,
        // column 360 and panel 280, the room is 160, so it goes left and the window starts at
        // 1120. Without a known work area it goes right.
        int room = haveWork ? work.right - anchorX - W : P;
        sidePanelOnRight = room >= P;
        if (sidePanelOnRight != page->historyOnRight) {
            page->historyOnRight = sidePanelOnRight;
            page->root->setFlexDirection(sidePanelOnRight ? Flex::RowReverse : Flex::Row);
            // The gap grows with the animated panel width: a 12-unit gap is 6 when the panel is
            // half open. It is put on the side facing the main column.
            float g = page->compact ? page->historyGap
                                    : page->historyGap * page->historyAnimWidth / page->historyWidth;
            page->historyPanel->setMarginLeft(sidePanelOnRight ? g : 0);
            page->historyPanel->setMarginRight(sidePanelOnRight ? 0 : g);
            requestLayout();
            InvalidateRect(hwnd, nullptr, FALSE);
        }
    }
    int x = anchorX - (sidePanelOnRight ? 0 : P);
    // The inner max keeps the upper bound from falling below the lower one when the window is
    // wider than the work area, which std::clamp does not allow. anchorX is not changed, so
    // closing the panel returns the column to its place.
    if (haveWork) x = std::clamp(x, int(work.left), std::max(int(work.left), int(work.right) - NW));
    width = float(NW);
    height = float(H);
    SetWindowPos(hwnd, nullptr, x, anchorY, NW, H, SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
}
