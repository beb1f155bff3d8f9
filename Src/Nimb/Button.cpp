/*
 * Wires a node to its window's mouse events. The move handler flips the hovered state and swaps
 * the colours, the press handler raises the click, and the cursor handler relies on the state left
 * by the last move. The background and border setters store their value but paint it only while
 * the button is not hovered; otherwise it shows once the pointer leaves.
 */
#include "Nimb/Button.h"

namespace Nimb {

Button::Button(WinBase* owner) : Node(owner) {
    setJustifyContent(Flex::JustifyCenter);
    setAlignItems(Flex::AlignCenter);
    label = add<Text>();
    auto token = aliveToken();
    moveToken = window->mouseMoveEvent.add([this, token](POINT p) {
        // The handler holds a bare this, so the token is tested before any member is touched.
        if (token.expired()) return;
        bool h = hitTest(p);
        // Moves that keep the state end here, so the events fire once per entry or exit.
        if (h == hovered) return;
        hovered = h;
        if (h) {
            visual->setBrush(hoverBrush);
            setLabelColor(hoverTextColor);
            // The base setter is named because the override would store the hover colour as
            // borderColor, which the leave branch needs.
            if (hasHoverBorder) Node::setBorderColor(hoverBorderColor);
            hoverEnterEvent.invoke(this);
        } else {
            visual->setBrush(normalBrush);
            setLabelColor(textColor);
            if (hasHoverBorder) Node::setBorderColor(borderColor);
            hoverLeaveEvent.invoke(this);
        }
    });
    downToken = window->mouseDownEvent.add([this, token](POINT p, bool right) {
        if (token.expired() || right || !hitTest(p)) return;
        clickEvent.invoke(this);
    });
    cursorToken = window->setCursorEvent.add([this, token](bool* handled) {
        if (token.expired() || !visual->isVisible() || !hovered) return;
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        *handled = true;
    });
}

Button::~Button() {
    window->mouseMoveEvent.remove(moveToken);
    window->mouseDownEvent.remove(downToken);
    window->setCursorEvent.remove(cursorToken);
    hoverBrush.reset();
    normalBrush.reset();
    clickEvent.clear();
    hoverEnterEvent.clear();
    hoverLeaveEvent.clear();
}

void Button::setLabelColor(Color color) {
    if (label->textColor == color) return;
    label->textColor = color;
    label->requestRedraw();
}

void Button::setBackground(const Color& color) {
    background = color;
    normalBrush = window->compositor->createColorBrush(color);
    if (!hovered) visual->setBrush(normalBrush);
}

void Button::setBorderColor(const Color& color) {
    borderColor = color;
    if (!hovered) Node::setBorderColor(color);
}

void Button::setHoverBackground(Color color) {
    hoverBackground = color;
    hoverBrush = window->compositor->createColorBrush(color);
    if (hovered) visual->setBrush(hoverBrush);
}

void Button::setTextColor(Color color) {
    setLabelColor(color);
    textColor = color;
}

}  // namespace Nimb
