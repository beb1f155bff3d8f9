// Mouse, keyboard and clipboard of the OCR result window: clicks fall through outside the text, a drag selects
// across the text boxes (a stream over lines, columns over vertical text), Ctrl+A and Ctrl+C select and copy,
// the wheel scrolls translated paragraphs that overflow the window.
#include <algorithm>
#include <cmath>

#include "Nimb/Button.h"
#include "Nimb/TextBox.h"
#include "Nimb/Util.h"
#include "Ocr/OcrText.h"
#include "Ocr/ToolOcr.h"

using namespace Nimb;

namespace {

// The cast gives null for a plain text box, so a null result stands for horizontal lines as well
// as for other nodes; the index and text helpers branch on it.
OcrText* asVertical(Node* node) {
    auto* t = dynamic_cast<OcrText*>(node);
    return t && t->vertical ? t : nullptr;
}

// The text a node stands for: a vertical line's text without its breaks.
std::wstring plainText(Node* node) {
    if (auto* v = asVertical(node)) return v->unbrokenText;
    auto* box = dynamic_cast<TextBox*>(node);
    return box ? box->text() : std::wstring();
}

// An index into the unbroken text of a vertical node turned into an index into its shown text.
int shownIndex(Node* node, int index) {
    // Selection state counts characters without breaks, while the box wants positions in what it
    // shows. The loop stops right after the last character counted, so an index at a break lands
    // before it: with ab, a break, then cd shown, index 2 gives 2 and index 3 gives 4.
    auto* v = asVertical(node);
    auto* box = static_cast<TextBox*>(node);
    const std::wstring shown = box->text();
    // A horizontal line has a single numbering, so its index is only clamped to the text's length.
    if (!v) return std::clamp(index, 0, int(shown.size()));
    int plain = 0, i = 0;
    for (; i < int(shown.size()) && plain < index; ++i)
        if (shown[i] != L'\r' && shown[i] != L'\n') ++plain;
    return i;
}

// The count of shown characters before a shown index that are not line breaks.
int plainIndex(Node* node, int shown) {
    // Undoes shownIndex for vertical text. With ab, a break, then cd shown, positions 2 and 3 both
    // give 2, and 4 gives 3. A position past the end counts the whole text.
    auto* box = static_cast<TextBox*>(node);
    const std::wstring text = box->text();
    int count = 0;
    for (int i = 0; i < shown && i < int(text.size()); ++i)
        if (text[i] != L'\r' && text[i] != L'\n') ++count;
    return count;
}

// GetKeyState returns a signed short whose top bit is set while the key is down, so a held key
// reads as negative.
bool keyHeld(int vk) { return GetKeyState(vk) < 0; }

}  // namespace

void ToolOcr::subscribeInput() {
    mouseDownEvent.add([this](POINT p, bool right) {
        // With onPassPress set, a right press is always handed on, so the closing branch below
        // runs only without that handler. A left press stays here when it hits text, a button or a
        // point that onHitTest claims.
        if (onPassPress && (right || !(hitsControl(p) || (onHitTest && onHitTest(p))))) {
            onPassPress(p, right);
            return;
        }
        if (right) {
            if (!embedded && onCloseRequest) onCloseRequest();
            return;
        }
        onLeftButtonDown(p);
    });
    mouseMoveEvent.add([this](POINT p) {
        if (!dragging) return;
        auto [node, ch] = hitTextAt(p);
        if (node < 0) return;
        dragCurrent = p;
        focusNode = node;
        focusChar = ch;
        updateSelection();
    });
    mouseUpEvent.add([this](POINT, bool) {
        // A drag that ended early (a rectangle that met no column) still holds the capture until the release.
        if (GetCapture() == hwnd) ReleaseCapture();
        if (!dragging) return;
        dragging = false;
        // rectDrag stays set after the release, so this last pass selects in the same mode as the
        // drag did.
        updateSelection();
    });
    keyDownEvent.add([this](unsigned vk) { onKey(vk); });
    setCursorEvent.add([this](bool* handled) {
        // Anchor and focus outlive the drag, so the I-beam stays after the release until
        // clearSelection sets them back to -1.
        if (dragging || (anchorNode >= 0 && focusNode >= 0)) {
            SetCursor(LoadCursorW(nullptr, IDC_IBEAM));
            *handled = true;
        }
    });
    wheelEvent.add([this](POINT, float delta) { onWheel(delta); });
}

// ---- hit testing

bool ToolOcr::hitContent(POINT p) const {
    // The margin around a text box is in pixels and grows with the scale: 4 at scale 1, 6 at 1.5.
    float grow = 4 * scale;
    for (Node* n : textNodes)
        if (p.x >= n->left - grow && p.x <= n->left + n->width + grow && p.y >= n->top - grow &&
            p.y <= n->top + n->height + grow)
            return true;
    // Patches count as content only in an embedded window outside reflow mode; elsewhere a point
    // on a patch but off the text is a miss.
    if (embedded && !reflowMode)
        for (Node* n : patches)
            if (n->hitTest(p)) return true;
    return false;
}

bool ToolOcr::onButton(POINT p) const {
    // Either button may be null, and a hidden button must not catch a press.
    return buttonsShown && ((copyButton && copyButton->hitTest(p)) || (compareButton && compareButton->hitTest(p)));
}

bool ToolOcr::hitsControl(POINT p) const { return hitContent(p) || onButton(p); }

LRESULT ToolOcr::hitTest(POINT screen) {
    POINT p = screen;
    // The system gives screen coordinates, while nodes and handlers work in client ones.
    ScreenToClient(hwnd, &p);
    if (hitContent(p)) return HTCLIENT;
    if (embedded && onHitTest && onHitTest(p)) return HTCLIENT;
    if (onButton(p)) return HTCLIENT;
    // Presses are passed on by hand: the system does not always hand them to the window below (Wine does not).
    return onPassPress ? HTCLIENT : HTTRANSPARENT;
}

bool ToolOcr::mostlyVertical() const {
    size_t vertical = 0;
    for (Node* n : textNodes)
        if (asVertical(n)) ++vertical;
    // Half is enough: one vertical line of two counts as mostly vertical, one of three does not.
    // The answer picks the axis in hitTextAt and the selection mode in updateSelection.
    return !textNodes.empty() && vertical * 2 >= textNodes.size() && vertical > 0;
}

// Looks along one axis only, x for columns and y for lines, so a point beside a line still finds
// it. The node is -1 only when there are no text boxes; the index counts characters without breaks
// in a vertical node.
std::pair<int32_t, int32_t> ToolOcr::hitTextAt(POINT p) {
    if (textNodes.empty()) return {-1, 0};
    const bool alongX = mostlyVertical();
    const float at = alongX ? float(p.x) : float(p.y);
    int32_t found = -1;
    float best = 1e30f;
    for (size_t i = 0; i < textNodes.size(); ++i) {
        Node* n = textNodes[i];
        float from = alongX ? n->left : n->top, size = alongX ? n->width : n->height;
        if (at >= from && at <= from + size) {
            found = int32_t(i);
            break;
        }
        // Between boxes the nearest middle wins: with lines at 0 to 20 and 40 to 60, y 28 is 18
        // from the first middle and 22 from the second, so the first is taken.
        float distance = std::fabs(from + size / 2 - at);
        if (distance < best) best = distance, found = int32_t(i);
    }
    auto* box = static_cast<TextBox*>(textNodes[found]);
    int index = box->indexAtPoint(p);
    if (asVertical(box)) index = plainIndex(box, index);
    return {found, index};
}

// ---- selection

void ToolOcr::clearSelection() {
    for (Node* n : textNodes) static_cast<TextBox*>(n)->setSelection(0, 0);
    // The -1 marks no selection; selectedText then returns an empty string.
    anchorNode = focusNode = -1;
    anchorChar = focusChar = 0;
    dragging = rectDrag = false;
}

void ToolOcr::updateSelection() {
    if (textNodes.empty()) return;
    const int count = int(textNodes.size());
    auto select = [&](int i, int from, int to) {
        Node* n = textNodes[i];
        static_cast<TextBox*>(n)->setSelection(shownIndex(n, from), shownIndex(n, to));
    };
    // A rectangle is used only for a mouse drag over mostly vertical text. Other selections,
    // Ctrl+A included, run as a stream from anchor to focus.
    if (anchorNode >= 0 && focusNode >= 0 && (!rectDrag || !mostlyVertical())) {
        int sn = anchorNode, sc = anchorChar, en = focusNode, ec = focusChar;
        // A drag may run backwards, so the ends are ordered first: anchor node 2 at 5 and focus
        // node 0 at 3 become 0 at 3 up to 2 at 5. The members keep their own order.
        if (en < sn || (en == sn && ec < sc)) std::swap(sn, en), std::swap(sc, ec);
        for (int i = 0; i < count; ++i) {
            int length = int(plainText(textNodes[i]).size());
            // Nodes outside the range are reset too, or they would stay marked when the drag
            // shrinks.
            if (i < sn || i > en) select(i, 0, 0);
            else if (sn == en) select(i, sc, ec);
            else if (i == sn) select(i, sc, length);
            else if (i == en) select(i, 0, ec);
            else select(i, 0, length);
        }
        requestLayout();
        return;
    }
    if (!rectDrag) return;
    const float x0 = float(std::min(dragStart.x, dragCurrent.x)), x1 = float(std::max(dragStart.x, dragCurrent.x));
    const float y0 = float(std::min(dragStart.y, dragCurrent.y)), y1 = float(std::max(dragStart.y, dragCurrent.y));
    auto charIndexAtY = [&](Node* n, float y) {
        // Above the column means its start and below it means its whole text, so a rectangle
        // taller than the column takes it all.
        if (y < n->top) return 0;
        if (y > n->top + n->height) return int(plainText(n).size());
        auto* box = static_cast<TextBox*>(n);
        return plainIndex(n, box->indexAtPoint(POINT{LONG(n->left + 1), LONG(y)}));
    };
    int firstSelected = -1, lastSelected = -1, firstIndex = 0, lastIndex = 0;
    for (int i = 0; i < count; ++i) {
        Node* n = textNodes[i];
        bool meets = asVertical(n) && n->left + n->width >= x0 && n->left <= x1 && n->top + n->height >= y0 &&
                     n->top <= y1;
        if (!meets) {
            select(i, 0, 0);
            continue;
        }
        int a = charIndexAtY(n, y0), b = charIndexAtY(n, y1);
        if (b < a) std::swap(a, b);
        select(i, a, b);
        if (firstSelected < 0) firstSelected = i, firstIndex = a;
        lastSelected = i, lastIndex = b;
    }
    if (firstSelected < 0) {
        // This also ends the drag, so later moves do nothing until the next press.
        clearSelection();
        return;
    }
    anchorNode = firstSelected, anchorChar = firstIndex;
    focusNode = lastSelected, focusChar = lastIndex;
    requestLayout();
}

std::wstring ToolOcr::selectedText() const {
    const int count = int(textNodes.size());
    // The stored indices are checked against the present node count before they are used.
    if (anchorNode < 0 || focusNode < 0 || anchorNode >= count || focusNode >= count) return {};
    int sn = anchorNode, sc = anchorChar, en = focusNode, ec = focusChar;
    if (en < sn || (en == sn && ec < sc)) std::swap(sn, en), std::swap(sc, ec);
    std::wstring out;
    for (int i = sn; i <= en; ++i) {
        std::wstring text = plainText(textNodes[i]);
        int length = int(text.size());
        // The end is clamped to no less than the start, so the length given to substr cannot be
        // negative. Nodes that add nothing get no line break either.
        int from = std::clamp(i == sn ? sc : 0, 0, length), to = std::clamp(i == en ? ec : length, from, length);
        if (to <= from) continue;
        if (!out.empty()) out += L'\n';
        out += text.substr(size_t(from), size_t(to - from));
    }
    return out;
}

// ---- mouse

bool ToolOcr::doubleClick(POINT p) {
    uint64_t now = GetTickCount64();
    bool isDouble = now - lastClickTick <= GetDoubleClickTime() &&
                    std::abs(p.x - lastClickPoint.x) <= GetSystemMetrics(SM_CXDOUBLECLK) &&
                    std::abs(p.y - lastClickPoint.y) <= GetSystemMetrics(SM_CYDOUBLECLK);
    // Each call records the click, so it must run once per press; a third quick click pairs with
    // the second and counts as a double again.
    lastClickTick = now;
    lastClickPoint = p;
    return isDouble;
}

void ToolOcr::onLeftButtonDown(POINT p) {
    if (embedded && onLeftDown && onLeftDown(p)) return;
    if (onButton(p)) return;
    if (reflowMode) {
        if (embedded || !onCopyRequest) return;
        if (doubleClick(p)) onCopyRequest(L"");
        return;
    }
    if (!embedded && onCopyRequest && doubleClick(p)) {
        onCopyRequest(L"");
        return;
    }
    auto [node, ch] = hitTextAt(p);
    if (node < 0) return;
    // rectDrag is set for every drag; updateSelection ignores it when the text is mostly
    // horizontal.
    dragging = rectDrag = true;
    dragStart = dragCurrent = p;
    anchorNode = focusNode = node;
    anchorChar = focusChar = ch;
    SetFocus(hwnd);
    // The capture brings moves and the release here even when the pointer leaves the window.
    SetCapture(hwnd);
    updateSelection();
}

void ToolOcr::onWheel(float delta) {
    if (!translated || embedded || scrollMax <= 0) return;
    const float previous = scrollOffset;
    // A positive delta moves back towards the top: offset 20 with delta 120 clamps to 0, so the
    // real change is 20, not 120.
    scrollOffset = std::clamp(scrollOffset - delta, 0.0f, scrollMax);
    for (size_t i = 0; i < scrollNodes.size(); ++i) {
        scrollNodes[i]->setPosition(Flex::EdgeTop, (scrollBaseTops[i] - scrollOffset) / scale);
        // A fitted line places itself by its target box.
        if (auto* fitted = dynamic_cast<OcrText*>(scrollNodes[i])) {
            // Tops are recomputed from their base, but the box and centre hold only current
            // values, so they move by the change after clamping.
            fitted->boxY -= scrollOffset - previous;
            fitted->centreY -= scrollOffset - previous;
        }
    }
    requestLayout();
}

// ---- keyboard and clipboard

void ToolOcr::onKey(unsigned vk) {
    if (reflowMode && !textNodes.empty() && static_cast<TextBox*>(textNodes[0])->focused && vk != VK_ESCAPE) return;
    if (keyHeld(VK_CONTROL)) {
        if (vk == 'A') {
            if (textNodes.empty()) return;
            // Clearing rectDrag makes updateSelection take the stream path, or vertical text would
            // be selected by the last drag's rectangle.
            dragging = rectDrag = false;
            anchorNode = 0, anchorChar = 0;
            focusNode = int32_t(textNodes.size()) - 1;
            focusChar = int32_t(plainText(textNodes.back()).size());
            updateSelection();
            return;
        }
        if (vk == 'C') {
            if (embedded) {
                POINT cursor;
                GetCursorPos(&cursor);
                RECT r;
                GetWindowRect(hwnd, &r);
                if (PtInRect(&r, cursor)) copyText();
            } else if (onCopyRequest && !selectedText().empty()) {
                onCopyRequest(selectedText());
            } else {
                copyText();
            }
            return;
        }
        // Ctrl+X ends here and does not reach the owner.
        if (vk == 'X') return;
    }
    if (owner) owner->keyDownEvent.invoke(vk);
}

void ToolOcr::copyText() {
    std::wstring text = selectedText();
    // Without a selection the source is, in turn, the reflowed result text, the boxes' texts
    // joined by line breaks, and the result text.
    if (text.empty()) {
        if (reflowMode && !result.text.empty()) {
            text = result.text;
        } else {
            for (Node* n : textNodes) {
                std::wstring piece = plainText(n);
                if (!text.empty()) text += L'\n';
                text += piece;
            }
            if (text.empty()) text = result.text;
        }
    }
    Nimb::setClipboardText(text, hwnd);
}
