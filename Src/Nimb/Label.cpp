/*
 * Creates the one Text child, re-sends its clicks with the Label as sender, and skips the redraw
 * for an unchanged colour.
 */
#include "Nimb/Label.h"

namespace Nimb {

Label::Label(WinBase* w) : Node(w) {
    textNode = add<Text>();
    textNode->clickEvent.add([this](Text*, int index) { clickEvent.invoke(this, index); });
}

Label::~Label() { clickEvent.clear(); }

void Label::setTextColor(Color color) {
    if (color == textNode->textColor) return;
    textNode->textColor = color;
    textNode->requestRedraw();
}

}  // namespace Nimb
