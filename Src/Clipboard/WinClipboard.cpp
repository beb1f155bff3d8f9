// The clipboard panel window: creation, the single instance, showing near the cursor, fading, closing, focus
// hand-back and the low-level hooks' installation.
#include "Clipboard/WinClipboard.h"

#include <cmath>

#include "Clipboard/ClipTagWindow.h"
#include "Clipboard/ClipboardStore.h"
#include "Core/AppContext.h"
#include "Pin/ShotPreviewWindow.h"
#include "Nimb/Canvas.h"
#include "Nimb/CpuDrawing.h"
#include "Nimb/DeviceWarmUp.h"
#include "Nimb/FrameTrace.h"
#include "Nimb/Host.h"
#include "Nimb/Label.h"
#include "Nimb/Lang.h"
#include "Nimb/Node.h"
#include "Nimb/TextBox.h"
#include "Nimb/Theme.h"
#include "Nimb/Tip.h"
#include "Tool/ClipTipWindow.h"

using Nimb::Color;

// The one open panel, or null. toggle() sets it, and the job posted by destroyEvent clears it, so
// it stays set for a moment after the window is gone.
WinClipboard* clipboardPanel = nullptr;
// Numbers the panels from 1, so that a job posted for an earlier panel can tell it from a later
// one.
int64_t panelSerialCounter = 0;

namespace {

// Shared by the search box and the name dialog's box. The theme is read once, at the call.
void styleSearchBox(Nimb::TextBox* box) {
    box->setBackground(Color::fromRgba(isDarkTheme ? 0x1A1A1AFF : 0xF5F4F4FF));
    box->setCornerRadius(8);
    box->setFontSize(13);
    box->setTextColor(Color::fromRgba(isDarkTheme ? 0xFAFAFAFF : 0x09090BFF));
    box->setPlaceholderColor(Color::fromRgba(isDarkTheme ? 0xA3A3A3FF : 0x71717AFF));
    box->setSingleLine();
    box->setVerticalCenter(true);
}

}  // namespace

// The serial and the theme are set before the window is created because onCreated copies the one
// and picks colours by the other.
WinClipboard::WinClipboard() {
    serial = ++panelSerialCounter;
    title = L"Korvane 剪切板";
    applyAppTheme(Setting::instance ? Setting::instance->getFeatureInt(L"appTheme", 0) : 0);
    createAtCursor(360, 520);
    created = true;
}

// Also runs for a panel whose window was never created or is already destroyed, so each part is
// checked first. Whoever deletes the panel clears clipboardPanel beforehand; the job that
// destroyEvent posts from here then finds no panel with this serial and does nothing.
WinClipboard::~WinClipboard() {
    hidePreview();
    if (tip.window) {
        delete tip.window;
        tip.window = nullptr;
    }
    removeHooks();
    if (hwnd) {
        HWND window = hwnd;
        // Cleared before the call, so handlers that run during the destruction see a panel without
        // a window.
        hwnd = nullptr;
        DestroyWindow(window);
    }
    formats.reset();
    if (tagEditor) {
        tagEditor->close(false, false);
        delete tagEditor;
        tagEditor = nullptr;
    }
    delete preview.window;
    preview.window = nullptr;
}

// Builds the node tree and connects the window's events to the methods. The drag ghost and the
// name box are created here once and stay hidden until needed.
void WinClipboard::onCreated() {
    // Its frames are composed on the CPU (see paintsOnCpu): the panel opens without the graphics device.
    Nimb::setDrawsOnCpu(this);
    root->setBackground(Color{});
    canvas = root->add<Nimb::Canvas>();
    canvas->setPositionType(Nimb::Flex::Absolute);
    canvas->setSizePercent(100, 100);

    searchBox = root->add<Nimb::TextBox>();
    searchBox->setPositionType(Nimb::Flex::Absolute);
    searchBox->setPosition(Nimb::Flex::EdgeLeft, 10);
    searchBox->setPosition(Nimb::Flex::EdgeTop, 48);
    searchBox->setSize(260, 32);
    styleSearchBox(searchBox);
    searchBox->setPlaceholder(tr(L"clip.searchPlaceholder"));
    searchBox->setPadding(10, 0, 10, 0);

    tabDrag.ghost = root->add<Nimb::Node>();
    tabDrag.ghost->setPositionType(Nimb::Flex::Absolute);
    tabDrag.ghost->setSize(120, 38);
    tabDrag.ghost->setBackground(Color::fromRgba(isDarkTheme ? 0x262626FF : 0xF5F4F4FF));
    tabDrag.ghost->setBorder(1, Color::fromRgba(0x34C759FF));
    tabDrag.ghost->setCornerRadius(8);
    tabDrag.ghost->setFlexDirection(Nimb::Flex::Row);
    tabDrag.ghost->setJustifyContent(Nimb::Flex::JustifyCenter);
    tabDrag.ghost->setAlignItems(Nimb::Flex::AlignCenter);
    tabDrag.ghostLabel = tabDrag.ghost->add<Nimb::Label>();
    tabDrag.ghostLabel->setFontSize(12);
    tabDrag.ghostLabel->setTextColor(Color::fromRgba(isDarkTheme ? 0xFAFAFAFF : 0x09090BFF));
    tabDrag.ghostLabel->setFlexGrow(1);
    tabDrag.ghostLabel->setHeightPercent(100);
    tabDrag.ghostLabel->setAlignItems(Nimb::Flex::AlignCenter);
    tabDrag.ghostLabel->setJustifyContent(Nimb::Flex::JustifyCenter);
    tabDrag.ghost->hide();

    nameDialog.box = root->add<Nimb::TextBox>();
    nameDialog.box->setPositionType(Nimb::Flex::Absolute);
    styleSearchBox(nameDialog.box);
    nameDialog.box->setPadding(4, 0, 6, 0);
    nameDialog.box->hide();

    keyDownEvent.add([this](unsigned vk) { onKeyDown(vk); });
    searchBox->textChangedEvent.add([this](Nimb::TextBox*, const std::wstring& text) { onSearchChanged(text); });
    mouseDownEvent.add([this](POINT p, bool right) { onMouseDown(p, right); });
    mouseMoveEvent.add([this](POINT p) { onMouseMove(p); });
    mouseUpEvent.add([this](POINT p, bool right) { onMouseUp(p, right); });
    captureLostEvent.add([this] { onCaptureLost(); });
    wheelEvent.add([this](POINT p, float delta) { onWheel(p, delta); });
    setCursorEvent.add([this](bool* handled) { onSetCursorEvent(handled); });
    blurEvent.add([this] { onKillFocus(); });
    timerEvent.add([this](unsigned id) {
        if (id == kFadeTimer) onFadeTick();
        else if (id == kHideTimer) {
            // The timer would repeat, so its first tick stops it. KillTimer needs the id with
            // 0x8000 added, while setTimer is given the plain one.
            KillTimer(hwnd, kHideTimer + 0x8000);
            dismiss.hidePending = false;
            // Checked again because the panel may have been pinned during the delay.
            if (!pinned) fadeClose(false);
        } else {
            onInputTimer(id);
        }
    });
    // The job gets the serial by value instead of this, as the object may already be gone when it
    // runs.
    int64_t mySerial = serial;
    destroyEvent.add([mySerial] {
        // The object is freed later on the UI thread, never inside its own window procedure.
        Nimb::postToUi([mySerial] {
            // If another panel has been opened in the meantime its serial differs, and it is left
            // alone.
            if (clipboardPanel && clipboardPanel->serial == mySerial) {
                WinClipboard* panel = clipboardPanel;
                clipboardPanel = nullptr;
                delete panel;
            }
        });
    });
    dpiEvent.add([this] { onDpiChangedEvent(); });
}

// Opens the panel if there is none, otherwise fades it out and hands the focus back. While a panel
// is closing, and until its object is freed, a call does nothing.
void WinClipboard::toggle() {
    if (!clipboardPanel) {
        Nimb::traceStart("panel: toggle");
        // The text engine is made while the window is.
        Nimb::prepareTextEngine();
        Nimb::traceStep("panel: text engine asked for");
        auto* panel = new WinClipboard();
        Nimb::traceStep("panel: window created");
        clipboardPanel = panel;
        // Without a window there is no later job to free the object, so it is deleted here.
        if (!panel->hwnd) {
            clipboardPanel = nullptr;
            delete panel;
            return;
        }
        panel->show();
        return;
    }
    if (clipboardPanel->hwnd && !clipboardPanel->dismiss.closing) clipboardPanel->fadeClose(true);
}

// The order matters: old entries are pruned before the rows are read, and the categories are
// loaded first so that the rows are read for the tab now selected.
void WinClipboard::show() {
    if (!hwnd) return;
    Setting* setting = Setting::instance;
    pinned = setting && setting->getFeatureBool(L"clipboardPinned", false);
    dismiss.closing = false;
    if (setting) ClipboardStore::of(*setting).pruneClipboardHistory();
    Nimb::traceStep("panel: pruned");
    loadCategories();
    tabs.current = tabs.firstVisible();
    Nimb::traceStep("panel: categories");
    reloadAll();
    Nimb::traceStep("panel: rows loaded");
    placeNearCursor();
    Nimb::traceStep("panel: placed");
    startFadeIn();
    installHooks();
    Nimb::traceStep("panel: hooks");
    requestLayout();
    // The fade's first step comes with the first frame, drawn now: nothing waits for the timer while nothing shows.
    onFadeTick();
    Nimb::traceStep("panel: first fade step");
}

// Takes the scale of the monitor under the pointer, so the size of 360 x 520 DIPs is turned into
// pixels for that monitor: 540 x 780 at 1.5.
void WinClipboard::placeNearCursor() {
    if (!hwnd) return;
    Nimb::CursorMonitor at = Nimb::monitorAtCursor();
    scale = at.scale;
    int w = int(lroundf(360 * scale)), h = int(lroundf(520 * scale));
    if (at.hasWork) {
        // Centred on the pointer, inside the work area.
        const RECT& work = at.work;
        int x0 = at.cursor.x - w / 2, y0 = at.cursor.y - h / 2;
        // With w = 540 and a work area from 0 to 1920, a pointer at 1900 gives x0 = 1630, cut to
        // 1380; a pointer at 100 gives -170, raised to 0.
        int px = x0 > work.right - w ? work.right - w : std::max<int>(x0, work.left);
        int py = y0 > work.bottom - h ? work.bottom - h : std::max<int>(y0, work.top);
        setPosition(px, py);
    }
    setSize(360, 520);
    // Shown without activation, so the window the user was working in keeps the keyboard focus.
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
}

// The normal way to close. A pending hide is cancelled even if the panel is already closing, and a
// second call then has no further effect. The wish to refocus is stored, since it is acted on only
// when the fade ends.
void WinClipboard::fadeClose(bool refocus) {
    dismiss.hidePending = false;
    if (hwnd) KillTimer(hwnd, kHideTimer + 0x8000);
    if (!hwnd || dismiss.closing) return;
    if (isTagEditorOpen()) closeTagEditor(false);
    // A panel still fading in is closed at once instead of fading back out.
    if (!fullyShown()) {
        closeNow(refocus);
        return;
    }
    hideTip();
    hidePreview();
    dismiss.refocusOnClose = refocus;
    startFadeOut();
}

// Closes without a fade. The focus is handed back while the window still exists. The object itself
// is not deleted here: destroying the window posts that job, so callers may still be running
// inside the panel's methods.
void WinClipboard::closeNow(bool refocus) {
    if (!hwnd) return;
    dismiss.hidePending = false;
    KillTimer(hwnd, kHideTimer + 0x8000);
    hideTip();
    hidePreview();
    if (isTagEditorOpen()) closeTagEditor(false);
    if (refocus) refocusPrevious();
    // Set before the window is destroyed, so that losing the focus in the process does not make
    // onKillFocus start another close.
    dismiss.closing = true;
    removeHooks();
    HWND window = hwnd;
    DestroyWindow(window);
    hwnd = nullptr;
}

// Each call restarts the delay, so the panel hides kHideDelayMs after the last one. While
// hidePending is set, onKillFocus leaves the closing to the timer. For a pinned panel only the
// flag is cleared.
void WinClipboard::scheduleHide() {
    if (!pinned && hwnd) {
        dismiss.hidePending = true;
        KillTimer(hwnd, kHideTimer + 0x8000);
        setTimer(kHideDelayMs, kHideTimer);
    } else {
        dismiss.hidePending = false;
    }
}

// The window takes the focus first, then the box: the name dialog's while that is open, otherwise
// the search box.
void WinClipboard::activateForTyping() {
    if (!hwnd) return;
    takeFocus();
    if (nameDialog.open && nameDialog.box) nameDialog.box->focus();
    else if (searchBox) searchBox->focus();
}

void WinClipboard::refocusPrevious() {
    giveFocusBack();
}

// Losing the focus closes the panel unless an editor, dialog, popup or delete confirmation
// belonging to it is open. ignoreFocusLossUntil is a GetTickCount64 time in milliseconds before
// which the loss is disregarded. The focus is not handed back, as it has already gone elsewhere.
void WinClipboard::onKillFocus() {
    if (isTagEditorOpen() || nameDialog.open || filterPopup.open || manager.deleteTab >= 0 ||
        !filterPopup.pendingDelete.empty())
        return;
    if (GetTickCount64() < dismiss.ignoreFocusLossUntil || pinned || dismiss.closing || dismiss.hidePending) return;
    fadeClose(false);
}

// The tip window is made on first use and kept for later tips. The anchor is in client pixels and
// is converted to screen coordinates, corner by corner.
void WinClipboard::showTip(const std::wstring& text, const Rect& anchor) {
    if (!hwnd) return;
    if (!tip.window) {
        tip.window = ClipTipWindow::make(scale);
        if (!tip.window) return;
    }
    tip.text = text;
    tip.anchor = anchor;
    POINT topLeft{LONG(anchor.left), LONG(anchor.top)}, bottomRight{LONG(anchor.right), LONG(anchor.bottom)};
    ClientToScreen(hwnd, &topLeft);
    ClientToScreen(hwnd, &bottomRight);
    tip.window->showAt(text, RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y});
}

// Only hides the window, which showTip uses again; the destructor deletes it.
void WinClipboard::hideTip() {
    tip.text.clear();
    tip.anchor = {};
    if (tip.window) tip.window->hide();
}
