/*
 * The text and font-size setters drop the remembered fit, and the next layout cuts the full text
 * anew, as only then is the node's size known.
 */
#include "History/ClipTextPreview.h"

#include "Pin/ShotPreviewWindow.h"

namespace HistoryUi {

ClipTextPreview::ClipTextPreview(Nimb::WinBase* window) : Nimb::Node(window) {
    label = add<Nimb::Label>();
    label->setWidthPercent(100);
    label->setBackground(Nimb::Color{});
    label->setAlignItems(Nimb::Flex::AlignStart);
    label->setJustifyContent(Nimb::Flex::JustifyStart);
    label->setFontSize(textSize);
}

void ClipTextPreview::setText(const std::wstring& text) {
    fullText = text;
    // -1 stands for no fit, so the next layout fits again even in an unchanged box.
    fittedWidth = fittedHeight = -1;
    label->setText(L"");
}

void ClipTextPreview::setFontSize(float dips) {
    textSize = dips;
    label->setFontSize(dips);
    fittedWidth = fittedHeight = -1;
}

void ClipTextPreview::setTextColor(Nimb::Color color) { label->setTextColor(color); }

void ClipTextPreview::applyLayout() {
    Nimb::Node::applyLayout();
    if (!window) return;
    float s = window->scale > 0 ? window->scale : 1.0f;
    // Padding is in DIPs but the layout is in pixels: at scale 1.5, 8 + 8 takes 24 pixels off the
    // width.
    float padding = dipStyle[SlotPaddingLeft].value_or(0) + dipStyle[SlotPaddingRight].value_or(0);
    float innerWidth = width - padding * s, innerHeight = height;
    if (innerWidth == fittedWidth && innerHeight == fittedHeight) return;
    fittedWidth = innerWidth;
    fittedHeight = innerHeight;
    label->setText(fitTextToBox(fullText, innerWidth, innerHeight, textSize, s, DWRITE_WORD_WRAPPING_WRAP));
}

}  // namespace HistoryUi
