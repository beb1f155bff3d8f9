#include "ImageEdit/EditorFields.h"

#include "ImageEdit/WinImageEdit.h"
#include "Nimb/Label.h"

Nimb::TextBox* addPixelBox(Nimb::Node* field, float x, float w, const wchar_t* placeholder) {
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
    unit->setPosition(Nimb::Flex::EdgeRight, 4);
    unit->setPosition(Nimb::Flex::EdgeTop, 7);
    unit->setSize(14, 14);
    unit->setFontSize(10);
    unit->setTextColor(Nimb::Color::fromRgba(p.unitText));
    unit->setText(L"PX");
    return box;
}
