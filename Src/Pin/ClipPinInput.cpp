// How a text or file-list pin answers the mouse and the keyboard.
#include <windows.h>
#include <shellapi.h>

#include <cmath>
#include <cstdlib>
#include <cwctype>

#include "Core/ClipboardTransfer.h"
#include "Core/ColorText.h"
#include "Nimb/Button.h"
#include "Nimb/Label.h"
#include "Nimb/TextBox.h"
#include "Nimb/Util.h"
#include "Pin/ClipPin.h"
#include "Pin/PinText.h"

using Nimb::Color;

namespace {

// Tells whether the toolkit reported the pointer as outside the card. Only x is compared, so a
// point with that x counts as outside whatever its y.
bool isFar(POINT p) { return p.x == Nimb::kFarAway.x; }

// Accepts null, because a pin has just the nodes of its own kind; a hidden node is never hit, even
// when the point lies in its rectangle.
bool visibleHit(Nimb::Node* node, POINT p) {
    return node && node->visual && node->visual->isVisible() && node->hitTest(p);
}

POINT cursorPos() {
    POINT p{};
    GetCursorPos(&p);
    return p;
}

// A square, not a circle, with its limits included: at distance 4 an offset of (4, 4) still passes
// and (5, 0) does not.
bool within(POINT a, POINT b, int distance) { return std::abs(a.x - b.x) <= distance && std::abs(a.y - b.y) <= distance; }

}  // namespace

int ClipPin::borderPixels() const { return int(std::lround(6 * scale)); }

// Adds up bits: 1 left, 2 right, 4 top, 8 bottom. With b = 6 and a width of 300, x up to 6 is left
// and x from 294 on is right; a top-left corner gives 1 | 4 = 5. Zero means the point is off the
// border.
int ClipPin::borderEdgesAt(POINT p) const {
    int b = borderPixels();
    int edges = 0;
    if (p.x <= b) edges |= 1;
    if (p.x >= int(width) - b) edges |= 2;
    if (p.y <= b) edges |= 4;
    if (p.y >= int(height) - b) edges |= 8;
    return edges;
}

void ClipPin::subscribeEvents() {
    mouseDownEvent.add([this](POINT p, bool right) { onPress(p, right); });
    mouseMoveEvent.add([this](POINT p) { onMove(p); });
    mouseUpEvent.add([this](POINT p, bool right) { onRelease(p, right); });
    captureLostEvent.add([this] { onCaptureLost(); });
    keyDownEvent.add([this](unsigned vk) { onKey(vk); });
    timerEvent.add([this](unsigned id) { onTimer(id); });
    destroyEvent.add([this] { onClosed(); });
}

// The first match wins, so small targets are tried before the border and the border before the
// background.
LRESULT ClipPin::onSetCursor() {
    POINT p = cursorPos();
    ScreenToClient(hwnd, &p);
    auto set = [](LPCWSTR cursor) {
        SetCursor(LoadCursorW(nullptr, cursor));
        return TRUE;
    };
    if (hovered) {
        // The lock button stays live on a locked card, since it is the way to unlock it from the
        // card itself; save and close need an unlocked one.
        if (visibleHit(lockButton, p)) return set(IDC_HAND);
        if (!locked && ((canSave && visibleHit(saveButton, p)) || visibleHit(closeButton, p))) return set(IDC_HAND);
    }
    if (isOverRowButton(p)) return set(IDC_HAND);
    int row = rowAt(p);
    if (!locked && row >= 0 && visibleHit(rows[size_t(row)].icon, p)) return set(IDC_HAND);
    if (hasColors && row >= 0 && (visibleHit(rows[size_t(row)].hexLabel, p) || visibleHit(rows[size_t(row)].rgbLabel, p)))
        return set(IDC_HAND);
    if (textBox) {
        if (textBox->isOverText(p)) return set(urlAt(textBox->indexAtPoint(p)).url.empty() ? IDC_IBEAM : IDC_HAND);
        if (textBox->hitScrollbar(p)) return set(IDC_ARROW);
    }
    int edges = borderEdgesAt(p);
    if (edges == (1 | 4) || edges == (2 | 8)) return set(IDC_SIZENWSE);
    if (edges == (2 | 4) || edges == (1 | 8)) return set(IDC_SIZENESW);
    if (edges & 3) return set(IDC_SIZEWE);
    if (edges & 12) return set(IDC_SIZENS);
    if (!isFileList) return set(locked ? IDC_ARROW : IDC_SIZEALL);
    return set(moving ? IDC_SIZEALL : IDC_ARROW);
}

// Forgets a move, a resize and a pending link or row click. The save methods call it before their
// dialog opens, because the button release may then go to the dialog instead of the card.
void ClipPin::endPointerDrag() {
    moving = resizing = false;
    resizeEdges = 0;
    linkPressPending = false;
    activateRow = -1;
    if (GetCapture() == hwnd) ReleaseCapture();
}

// Decides what a press starts; onMove and onRelease finish it from the fields set here. The tests
// run from the most specific target to the background, and each return keeps the later ones from
// also claiming the press.
void ClipPin::onPress(POINT p, bool right) {
    // The save methods set this guard 300 ms ahead when their dialog returns, so a click that
    // lands on the card just after is dropped.
    if (GetTickCount64() < clickGuardUntil) return;
    shake.cancel(hwnd);
    linkPressPending = false;
    activateRow = -1;
    int row = rowAt(p);
    if (right) {
        showContextMenu(cursorPos());
        return;
    }
    // The corner buttons run their own actions. Going on would capture the mouse for a move and
    // take the release away from them.
    if (hovered && (visibleHit(lockButton, p) ||
                    (!locked && ((canSave && visibleHit(saveButton, p)) || visibleHit(closeButton, p)))))
        return;
    if (isOverRowButton(p)) return;
    if (hasColors && row >= 0) {
        const ClipPinRow& cell = rows[size_t(row)];
        const ClipPinColor& color = colors[size_t(cell.colorIndex)];
        bool onHex = visibleHit(cell.hexLabel, p), onRgb = !onHex && visibleHit(cell.rgbLabel, p);
        if (onHex || onRgb) {
            // The sequence number is read after the write, because each change of the clipboard
            // raises it; read earlier, it would stand for the previous content.
            if (Nimb::setClipboardText(onHex ? formatColorHex(color.rgb) : formatColorRgb(color.rgb)))
                lastClipboardSequence = GetClipboardSequenceNumber();
            flashColorRow(row, onHex, onRgb);
            return;
        }
        // A press on the swatch is only armed here: a release within 4 pixels copies the colour,
        // and a longer move drags it out.
        if (visibleHit(cell.icon, p)) {
            pressRow = row;
            pressPoint = p;
            return;
        }
    }
    // Copying a colour comes before this test, so it works on a locked card; moving, resizing,
    // opening and text links come after it and do not.
    if (locked) return;
    int edges = borderEdgesAt(p);
    if (edges) {
        resizing = true;
        resizeEdges = edges;
        // Kept in screen coordinates, because client coordinates shift with the window while its
        // left or top edge is dragged.
        resizeStartCursor = cursorPos();
        RECT rect{};
        GetWindowRect(hwnd, &rect);
        resizeStartWindow = POINT{rect.left, rect.top};
        resizeStartWidth = float(rect.right - rect.left);
        resizeStartHeight = float(rect.bottom - rect.top);
        SetCapture(hwnd);
        return;
    }
    POINT screen = p;
    ClientToScreen(hwnd, &screen);
    uint64_t now = GetTickCount64();
    // Double clicks are recognised here from time and distance, measured on the screen. With a
    // system time of 500 ms, presses at 10000 and 10400 at the same spot make one.
    bool doubleClick = now - lastDownTick <= GetDoubleClickTime() &&
                       std::abs(screen.x - lastDownPoint.x) <= GetSystemMetrics(SM_CXDOUBLECLK) &&
                       std::abs(screen.y - lastDownPoint.y) <= GetSystemMetrics(SM_CYDOUBLECLK);
    lastDownTick = now;
    lastDownPoint = screen;
    if (doubleClick && isFileList && row >= 0) {
        openRow(size_t(row));
        return;
    }
    if (textBox && (textBox->isOverText(p) || textBox->hitScrollbar(p))) {
        // The text box keeps this press for selecting or scrolling, so no move starts. A press on
        // the scrollbar does not arm a link.
        linkPressPending = textBox->isOverText(p);
        downPoint = p;
        return;
    }
    if (isFileList && row >= 0 && visibleHit(rows[size_t(row)].icon, p)) {
        // Both are armed, but onRelease looks at pressRow first, so a plain click on the icon
        // copies the file and does not raise its window.
        pressRow = activateRow = row;
        pressPoint = downPoint = p;
        return;
    }
    if (isFileList) {
        activateRow = row;
        downPoint = p;
    }
    moving = true;
    moveStartCursor = cursorPos();
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    moveStartWindow = POINT{rect.left, rect.top};
    SetCapture(hwnd);
}

void ClipPin::onMove(POINT p) {
    bool inside = !isFar(p);
    // Ends a drag whose button release never reached the window; otherwise the card would stick to
    // the pointer with no button held.
    if ((moving || resizing) && inside && !(GetAsyncKeyState(VK_LBUTTON) & 0x8000)) {
        moving = resizing = false;
        resizeEdges = 0;
        if (GetCapture() == hwnd) ReleaseCapture();
    }
    if (pressRow >= 0) {
        if (!inside) {
            pressRow = -1;
        } else if (std::abs(p.x - pressPoint.x) > GetSystemMetrics(SM_CXDRAG) ||
                   std::abs(p.y - pressPoint.y) > GetSystemMetrics(SM_CYDRAG)) {
            int row = pressRow;
            // Cleared before the drag starts, because startDragOut does not return until the drop,
            // and a leftover row would start another drag on the next move.
            pressRow = -1;
            if (!locked) startDragOut(row);
            return;
        }
    }
    bool nowHovered = inside && !resizing;
    if (nowHovered != hovered) {
        hovered = nowHovered;
        updateCornerButtons();
    }
    setHoverRow((moving || resizing || !inside) ? Nimb::kFarAway : p);
    if (textBox) {
        ClipPinLink link;
        if (inside && !moving && !resizing && textBox->isOverText(p)) link = urlAt(textBox->indexAtPoint(p));
        // The text is recoloured only when the link under the pointer changes. No link gives the
        // range 0 to 0, which takes the colour off the previous one.
        if (link.start != linkStart || link.end != linkEnd) {
            linkStart = link.start;
            linkEnd = link.end;
            textBox->setRangeColor(linkStart, linkEnd, Color::opaque(0x3B82F6));
        }
    }
    POINT cursor = cursorPos();
    if (resizing) {
        float s = scale > 0 ? scale : 1;
        float dx = float(cursor.x - resizeStartCursor.x), dy = float(cursor.y - resizeStartCursor.y);
        float nx = float(resizeStartWindow.x), ny = float(resizeStartWindow.y);
        float w = resizeStartWidth, h = resizeStartHeight;
        // A left or top edge shifts the position and shrinks the size by the same amount, so the
        // opposite edge stays put: from x 100 and width 300, dx 30 gives 130 and 270, and the
        // right edge stays at 400.
        if (resizeEdges & 1) nx += dx, w -= dx;
        if (resizeEdges & 2) w += dx;
        if (resizeEdges & 4) ny += dy, h -= dy;
        if (resizeEdges & 8) h += dy;
        float minW = s * (isFileList ? 240 : 220), minH = s * (isFileList ? 70 : 120);
        if (w < minW) {
            // Gives back the part of the shift that went past the minimum. With a minimum of 240,
            // x 100, width 300 and dx 100, nx is 200 and w 200; taking off 40 gives 160 and 240,
            // so the right edge is still at 400.
            if (resizeEdges & 1) nx -= minW - w;
            w = minW;
        }
        if (h < minH) {
            if (resizeEdges & 4) ny -= minH - h;
            h = minH;
        }
        setPosition(int(std::lround(nx)), int(std::lround(ny)));
        // The window is measured in pixels but setSize takes unscaled units: 300 pixels at scale
        // 1.5 are passed as 200.
        setSize(w / s, h / s);
        requestLayout();
    } else if (moving) {
        setPosition(moveStartWindow.x + cursor.x - moveStartCursor.x, moveStartWindow.y + cursor.y - moveStartCursor.y);
    }
}

void ClipPin::onRelease(POINT p, bool right) {
    // Taken and cleared at the top, so no way out of this method leaves a press armed for a later
    // move.
    int r = pressRow;
    pressRow = -1;
    if (resizing) {
        resizing = false;
        resizeEdges = 0;
        ReleaseCapture();
        return;
    }
    if (moving) {
        moving = false;
        ReleaseCapture();
    }
    if (right) return;
    if (r >= 0 && within(p, pressPoint, 4)) {
        activateRow = -1;
        // A colour cell copies its hex text, yet both labels flash, since the whole cell was
        // clicked.
        if (copyRow(r, false) && rows[size_t(r)].colorIndex >= 0) flashColorRow(r, true, true);
        return;
    }
    if (isFileList && activateRow >= 0) {
        int row = activateRow;
        activateRow = -1;
        if (within(p, downPoint, 4) && size_t(row) < rowWindows.size()) {
            // The handle was stored by onTimer some time after openRow, and that window may have
            // closed or been hidden since.
            HWND window = rowWindows[size_t(row)];
            if (window && IsWindow(window) && IsWindowVisible(window)) {
                // SetForegroundWindow does not restore a minimised window, so that comes first.
                if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
                SetForegroundWindow(window);
                BringWindowToTop(window);
            }
        }
        return;
    }
    if (linkPressPending) {
        linkPressPending = false;
        // Links open on release and close to the press, so selecting text across a link does not
        // open it.
        if (!textBox || isFar(p) || !within(p, downPoint, 4)) return;
        std::wstring url = urlAt(textBox->indexAtPoint(p)).url;
        if (url.empty()) return;
        uint64_t now = GetTickCount64();
        // Swallows the second click of a double click, which would open the same link twice.
        if (now - lastLinkOpenTick <= GetDoubleClickTime() &&
            std::abs(p.x - lastLinkOpenPoint.x) <= GetSystemMetrics(SM_CXDOUBLECLK) &&
            std::abs(p.y - lastLinkOpenPoint.y) <= GetSystemMetrics(SM_CYDOUBLECLK))
            return;
        lastLinkOpenTick = now;
        lastLinkOpenPoint = p;
        openLink(url);
    }
}

// The capture is already gone here, so the state is just dropped; a move or resize stays where it
// had got to.
void ClipPin::onCaptureLost() {
    moving = resizing = false;
    resizeEdges = 0;
    linkPressPending = false;
    activateRow = pressRow = -1;
}

void ClipPin::onKey(unsigned vk) {
    // The save methods hold this guard during and shortly after their dialog, so the Esc that
    // cancels the dialog does not also close the card.
    if (vk == VK_ESCAPE && GetTickCount64() >= escGuardUntil) DestroyWindow(hwnd);
}

void ClipPin::onTimer(unsigned id) {
    if (id == kClipPinFlashTimer) {
        // A window timer repeats until it is killed, and KillTimer takes the window's id, not the
        // toolkit's: 114 + 32768 = 32882.
        KillTimer(hwnd, kClipPinFlashTimer + 0x8000);
        restoreFlashColors();
        requestLayout();
    } else if (id == kClipPinWatchTimer) {
        KillTimer(hwnd, kClipPinWatchTimer + 0x8000);
        if (watchRow < 0) return;
        HWND foreground = GetForegroundWindow();
        DWORD process = 0;
        if (foreground) GetWindowThreadProcessId(foreground, &process);
        wchar_t title[8] = {};
        // Only a visible, titled window of another process counts as the one the file opened in.
        // Eight characters are enough to tell that a title is not empty.
        bool counts = foreground && foreground != hwnd && process != 0 && process != GetCurrentProcessId() &&
                      IsWindowVisible(foreground) && GetWindowTextW(foreground, title, 8) > 0;
        if (counts) {
            if (size_t(watchRow) < rowWindows.size()) rowWindows[size_t(watchRow)] = foreground;
            // Looks at most five times, about 260 ms apart, so the search ends roughly 1.3 seconds
            // after openRow.
            watchRow = -1;
        } else if (++watchTries < 5) {
            setTimer(260, kClipPinWatchTimer);
        } else {
            watchRow = -1;
        }
    } else if (id == kPinShakeTimer - 0x8000) {
        shake.tick(hwnd);
    }
}

// ShellExecuteW does not say which window it opened, so a timer looks for it afterwards. There is
// one watch for the card: opening another row replaces it.
void ClipPin::openRow(size_t row) {
    if (row >= paths.size()) return;
    ShellExecuteW(nullptr, L"open", paths[row].c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    watchRow = int(row);
    watchTries = 0;
    setTimer(260, kClipPinWatchTimer);
}

// Walks the words between white space to the one holding the index, strips brackets and
// punctuation, then tests what is left. In "go (abc)." index 5 lies in the word from 3 to 9, which
// is cut to "abc" with the range 4 to 7.
ClipPinLink ClipPin::urlAt(int charIndex) const {
    const std::wstring& s = text;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && std::iswspace(s[i])) ++i;
        size_t j = i;
        while (j < s.size() && !std::iswspace(s[j])) ++j;
        // The end is included, so the position just after a word still belongs to it; the next
        // word starts at least one character later, so no index fits two.
        if (j > i && int(i) <= charIndex && charIndex <= int(j)) {
            static const std::wstring leading = L"([{<\"'", trailing = L".,;:!?)]}>\"'";
            size_t a = i, b = j;
            while (a < b && leading.find(s[a]) != std::wstring::npos) ++a;
            while (b > a && trailing.find(s[b - 1]) != std::wstring::npos) --b;
            std::wstring word = s.substr(a, b - a);
            // The stripped range goes back, so the highlight in onMove leaves the punctuation out.
            if (looksLikeUrl(word)) return ClipPinLink{word, int(a), int(b)};
            return {};
        }
        if (j == i) break;
        i = j;
    }
    return {};
}
