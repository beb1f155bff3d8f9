// Keys and typed characters of a host: text editing while a text is in edit mode, otherwise undo, redo and
// deleting the selection; and the IME windows kept at the caret of the edited text.
#include <windows.h>
#include <imm.h>

#include <algorithm>
#include <cmath>

#include "Annot/AnnotHost.h"
#include "Annot/HostTimers.h"
#include "Annot/ShapeStore.h"
#include "Annot/ShapeText.h"
#include "Nimb/Util.h"

namespace {


// The high bit of the key state means the key is held, which makes the SHORT negative.
bool down(int vk) {
    return GetKeyState(vk) < 0;
}

// Pasted text as it may enter a text: control characters dropped, a tab turned into a space, line feeds kept.
std::wstring pastableText(const std::wstring& raw) {
    std::wstring out;
    // A carriage return passes neither test, so a CR LF pair arrives as one line feed.
    for (wchar_t c : raw) {
        if (c == L'\t') out += L' ';
        else if (c == L'\n' || c >= 32) out += c;
    }
    return out;
}

}  // namespace

// Drops the pointer once the text is gone or its edit has ended, and ends the IME input with it.
// isLive is asked first, so a removed text is not dereferenced. Handlers call this before they
// rely on editedText.
ShapeText* AnnotHost::editingText() {
    if (editedText && (!isLive(editedText) || !editedText->editing)) {
        editedText = nullptr;
        endImeInput();
    }
    return editedText;
}

// A text in edit mode takes the key whatever it is, so Ctrl+Z or Delete does not reach the shape
// store until the edit ends.
void AnnotHost::onKeyDown(int vk) {
    bool ctrl = down(VK_CONTROL);
    if (ShapeText* text = editingText()) {
        if (ctrl && vk == 'A') {
            text->selectAll();
        } else if (ctrl && vk == 'V') {
            std::wstring s = pastableText(Nimb::getClipboardText());
            if (!s.empty()) text->insertText(s);
        } else {
            switch (vk) {
            case VK_BACK: text->eraseAtCaret(true); break;
            case VK_RETURN: text->insertText(L"\n"); break;
            case VK_ESCAPE: text->finishEdit(true); break;
            case VK_END: text->setCaret(static_cast<int>(text->text.size())); break;
            case VK_HOME: text->setCaret(0); break;
            case VK_LEFT: text->moveCaret(-1); break;
            case VK_RIGHT: text->moveCaret(1); break;
            case VK_DELETE: text->eraseAtCaret(false); break;
            default: break;
            }
        }
        // Escape has just ended the edit, in which case there is no caret to follow.
        if (text->editing) updateImeWindow();
        return;
    }
    if (!shapeStore) return;
    if (ctrl && vk == 'Z') {
        if (down(VK_SHIFT)) shapeStore->redo();
        else shapeStore->undo();
        return;
    }
    if (vk == VK_ESCAPE) {
        clearSelection(false);
        return;
    }
    if (vk != VK_BACK && vk != VK_DELETE) return;
    if (multiSelection.empty()) {
        if (!selected) return;
        // A shape may use the key to reset itself; then it stays.
        if (selected->resetOnDeleteKey()) return;
        ShapeBase* doomed = selected;
        if (auto* text = dynamic_cast<ShapeText*>(doomed); text && text->editing) text->finishEdit(true);
        shapeStore->removeShape(doomed);
        return;
    }
    // The list is taken before the selection is cleared, and each shape is checked again just
    // before its removal.
    std::vector<ShapeBase*> shapes = selectedShapes();
    clearSelection(false);
    for (ShapeBase* shape : shapes)
        if (isLive(shape)) shapeStore->removeShape(shape);
    pruneSelection();
    repaint();
}

void AnnotHost::onTextChar(unsigned ch) {
    ShapeText* text = editingText();
    // Backspace, Return and Escape also arrive as characters 8, 13 and 27, but onKeyDown has
    // already handled them; 127 is what Ctrl+Backspace sends.
    if (!text || ch < 32 || ch == 127) return;
    text->insertText(std::wstring(1, static_cast<wchar_t>(ch)));
    updateImeWindow();
}

// Takes the caret's place in the text's own unturned box, turns it about the box centre, converts
// it to window coordinates and clamps it to the client area before both IME windows are placed
// there.
void AnnotHost::updateImeWindow() {
    HWND input = inputHwnd();
    if (!editedText || !editedText->editing || !input) return;
    HIMC context = ImmGetContext(input);
    if (!context) return;
    float caretHeight = 0;
    D2D1_POINT_2F p = editedText->caretPosition(&caretHeight);
    if (std::fabs(editedText->angle) > 1e-6f) {
        const D2D1_RECT_F& b = editedText->box;
        float cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
        float c = std::cos(editedText->angle), s = std::sin(editedText->angle), dx = p.x - cx, dy = p.y - cy;
        // At a quarter turn an offset of (10, 0) from the centre becomes (0, 10).
        p = D2D1::Point2F(cx + dx * c - dy * s, cy + dx * s + dy * c);
    }
    D2D1_POINT_2F w = contentToWindow(p.x, p.y);
    float s = scale, z = zoom > 0.001f ? zoom : 1;
    float h = std::max(z * caretHeight, 1.0f);
    RECT client{};
    GetClientRect(input, &client);
    // An empty client area would give -1; clamp needs an upper bound no lower than 0.
    float maxX = std::max(0.0f, static_cast<float>(client.right - client.left - 1));
    float maxY = std::max(0.0f, static_cast<float>(client.bottom - client.top - 1));
    LONG x = std::lround(std::clamp(w.x - 2 * s, 0.0f, maxX));
    LONG y = std::lround(std::clamp(w.y + h - 12 * s, 0.0f, maxY));
    COMPOSITIONFORM composition{};
    composition.dwStyle = CFS_FORCE_POSITION;
    composition.ptCurrentPos = POINT{x, y};
    ImmSetCompositionWindow(context, &composition);
    CANDIDATEFORM candidate{};
    candidate.dwIndex = 0;
    candidate.dwStyle = CFS_EXCLUDE;
    candidate.ptCurrentPos = POINT{x, y};
    // The candidate list is kept off this rectangle, a strip at the caret that is at least one
    // pixel wide.
    candidate.rcArea = RECT{x, y, x + std::lround(std::max(2 * s, 1.0f)), y + std::lround(h)};
    ImmSetCandidateWindow(context, &candidate);
    // Each context obtained must be given back, so no return may be added between the two calls.
    ImmReleaseContext(input, context);
}

void AnnotHost::endImeInput() {
    setImeEnabled(inputHwnd(), false);
    if (hwnd) KillTimer(hwnd, CaretBlink + 0x8000);
}
