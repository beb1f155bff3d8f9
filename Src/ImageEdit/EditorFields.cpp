/*
 * Builds small pieces of the editor's panels as absolutely positioned children of the node passed
 * in. Colours are read from the palette when a piece is made, so a later palette change does not
 * recolour it. syncNumProp works on existing controls instead and pushes a stored value out to
 * them.
 */
#include "ImageEdit/EditorFields.h"

#include <cmath>

#include "Nimb/Slider.h"

Nimb::TextBox* addPixelBox(Nimb::Node* field, float x, float w, const wchar_t* placeholder, Nimb::Label** unitOut) {
    const EditorPalette& p = imageEditPalette();
    auto* box = field->add<Nimb::TextBox>();
    box->setPositionType(Nimb::Flex::Absolute);
    box->setPosition(Nimb::Flex::EdgeLeft, x);
    box->setPosition(Nimb::Flex::EdgeTop, 0);
    box->setSize(w, 28);
    box->setPaddingAll(0);
    box->setSingleLine();
    box->setTextColor(Nimb::Color::fromRgba(p.text));
    box->setFontSize(12);
    box->verticalCenter = true;
    box->setPlaceholder(placeholder);
    box->setPlaceholderColor(Nimb::Color::fromRgba(p.placeholderText));
    auto* unit = field->add<Nimb::Label>();
    unit->setPositionType(Nimb::Flex::Absolute);
    // The unit takes the strip from 18 to 4 before the field's right edge; a box reaching into
    // that strip overlaps it.
    unit->setPosition(Nimb::Flex::EdgeRight, 4);
    // 7 above, 14 of label and 7 below centre the unit on the box's height of 28.
    unit->setPosition(Nimb::Flex::EdgeTop, 7);
    unit->setSize(14, 14);
    unit->setFontSize(10);
    unit->setTextColor(Nimb::Color::fromRgba(p.unitText));
    unit->setText(L"PX");
    if (unitOut) *unitOut = unit;
    return box;
}

Nimb::Node* absoluteNode(Nimb::Node* parent, float x, float y, float w, float h) {
    auto* node = parent->add<Nimb::Node>();
    node->setPositionType(Nimb::Flex::Absolute);
    node->setPosition(Nimb::Flex::EdgeLeft, x);
    node->setPosition(Nimb::Flex::EdgeTop, y);
    node->setSize(w, h);
    return node;
}

void addDivider(Nimb::Node* parent, float y) {
    absoluteNode(parent, 1, y, 202, 1)->setBackground(Nimb::Color::fromRgba(imageEditPalette().divider));
}

Nimb::Label* addCaption(Nimb::Node* parent, float x, float y, float w, const std::wstring& text) {
    auto* label = parent->add<Nimb::Label>();
    label->setPositionType(Nimb::Flex::Absolute);
    label->setPosition(Nimb::Flex::EdgeLeft, x);
    label->setPosition(Nimb::Flex::EdgeTop, y);
    label->setSize(w, 16);
    label->setFontSize(12);
    label->setTextColor(Nimb::Color::fromRgba(imageEditPalette().labelText));
    label->setText(text);
    return label;
}

// Either control may be missing. A value of 12.6 shows as 13 in the box, while the slider gets the
// unrounded 12.6.
void syncNumProp(WinImageEdit::NumProp& prop) {
    if (prop.box) prop.box->setText(std::to_wstring(std::lround(prop.value)));
    if (prop.slider) prop.slider->setValue(prop.value);
}
