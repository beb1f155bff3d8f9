#include "Annot/ShapeText.h"

#include "Annot/AnnotHost.h"

ShapeText::ShapeText(AnnotHost* h, bool callout, bool isBurst)
    : ShapeBase(h), bubble(callout && !isBurst), burst(isBurst) {}

void ShapeText::paint(ID2D1DeviceContext*) {
    // Text layout and drawing come with the text shape.
}

void ShapeText::finishEdit(bool) {
    // The edit step, caret and IME hand-off come with the text shape; leaving edit mode is all there is yet.
    editing = false;
    if (host && host->editedText == this) host->editedText = nullptr;
}

void ShapeText::beginEditAtEnd() {
    // Caret, IME and the edit step come with the text shape; entering edit mode is all there is yet.
    editing = true;
    if (host) host->editedText = this;
}

void ShapeText::beginEdit(bool) {
    beginEditAtEnd();
}

bool ShapeText::hitEditArea(float, float) {
    return false;
}

void ShapeText::setAutoText(const std::wstring& value) {
    if (text == autoText) text = value;
    autoText = value;
}

void ShapeText::placeAt(float x, float y) {
    anchor = D2D1::Point2F(x, y);
}
