/*
 * Builds an overlay button and gives it to the parent's node tree; the returned pointer is for
 * further setup. Absolute positioning keeps it out of the flow of its siblings, so callers place
 * several buttons side by side by varying the right offset.
 */
#include "History/IconButton.h"

namespace HistoryUi {

Nimb::Button* mkIconBtn(Nimb::Node* parent, const std::wstring& glyph, float right, bool danger,
                        std::function<void()> onClick) {
    auto* button = parent->add<Nimb::Button>();
    button->setPositionType(Nimb::Flex::Absolute);
    button->setPosition(Nimb::Flex::EdgeRight, right);
    button->setPosition(Nimb::Flex::EdgeBottom, 6);
    button->setSize(26, 26);
    button->setPaddingAll(0);
    // Far more than half of the 26 side, which rounds the square into a circle.
    button->setCornerRadius(999);
    button->setBorderWidth(0);
    button->label->setFontFamily(L"font_family");
    button->label->setFontSize(14);
    button->label->setText(glyph);
    button->setTextColor(Nimb::Color::fromArgb(225, 255, 255, 255));
    button->setBackground(Nimb::Color::fromArgb(120, 0, 0, 0));
    button->setHoverBackground(danger ? Nimb::Color::fromArgb(210, 255, 56, 60) : Nimb::Color::fromArgb(170, 0, 0, 0));
    button->setHoverTextColor(Nimb::Color::opaque(0xFFFFFF));
    button->setFlexDirection(Nimb::Flex::Row);
    button->setJustifyContent(Nimb::Flex::JustifyCenter);
    button->setAlignItems(Nimb::Flex::AlignCenter);
    // An empty handler is not attached, since calling an empty std::function throws.
    if (onClick) button->clickEvent.add([onClick](Nimb::Button*) { onClick(); });
    return button;
}

}  // namespace HistoryUi
