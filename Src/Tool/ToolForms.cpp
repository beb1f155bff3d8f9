/*
 * Answers which glyph and form a tool currently shows, and builds an icon from two stacked glyphs.
 */
#include "Tool/ToolForms.h"

#include "Nimb/Label.h"

std::wstring toolFormGlyph(const std::wstring& toolId) {
    const ToolDesc* d = findToolDesc(canonicalToolId(toolId));
    // Unknown tools, tools without a design key and the highlighter give an empty string;
    // otherwise the current form's glyph comes before the tool's own.
    if (!d || !d->designKey || d->tool == ToolId::Highlight) return L"";
    const ToolForm* form = d->currentForm();
    return form ? form->glyph : d->glyph;
}

// A missing tool or form counts as false.
bool isMosaicBlurForm() {
    const ToolDesc* d = findToolDesc(ToolId::Mosaic);
    const ToolForm* form = d ? d->currentForm() : nullptr;
    return form && form->id == 1;
}

// The container and both labels are pinned to all four edges, so the centred glyphs share one box
// and overlap. A null glyph becomes empty text, and a null parent yields null.
Nimb::Node* addLayeredGlyph(Nimb::Node* parent, const wchar_t* glyph, const wchar_t* overlayGlyph, float size,
                            uint32_t color, uint32_t overlayColor) {
    using namespace Nimb;
    if (!parent) return nullptr;
    Node* container = parent->add<Node>();
    container->setPositionType(Flex::Absolute);
    for (int edge : {Flex::EdgeLeft, Flex::EdgeTop, Flex::EdgeRight, Flex::EdgeBottom}) container->setPosition(edge, 0);
    auto layer = [&](const wchar_t* text, uint32_t rgba) {
        Label* label = container->add<Label>();
        label->setText(text ? text : L"");
        label->setFontFamily(L"font_family");
        label->setFontSize(size);
        label->setTextColor(Color::fromRgba(rgba));
        label->setPositionType(Flex::Absolute);
        for (int edge : {Flex::EdgeLeft, Flex::EdgeTop, Flex::EdgeRight, Flex::EdgeBottom}) label->setPosition(edge, 0);
        label->setAlignItems(Flex::AlignCenter);
        label->setJustifyContent(Flex::JustifyCenter);
    };
    layer(glyph, color);
    layer(overlayGlyph, overlayColor);
    return container;
}
