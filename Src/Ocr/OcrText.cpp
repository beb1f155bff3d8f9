/*
 * Lays out and draws the boxes that show recognised or translated text over an image. In both
 * classes applyLayout lets TextBox measure the text, keeps that size in laidWidth_ and
 * laidHeight_, transforms the visual, and then overwrites the node rectangle with the area the
 * transformed text covers. render swaps the kept size back in for the draw, so it relies on a
 * layout pass having run first.
 */
#include "Ocr/OcrText.h"

#include <cmath>

#include "Ocr/OcrTextFit.h"

using namespace Nimb;

void styleOcrTextBox(TextBox* box) {
    box->setFontFamily(L"Microsoft YaHei UI");
    box->setSelectionColor(Color::fromRgba(0x1890FFFF));
    box->setSelectedTextColor(Color::fromRgba(0xFFFFFFFF));
    box->setPaddingAll(0);
}

OcrText* makeOcrText(WinBase* window, float boxWidth, float boxHeight, float boxX, float boxY, float leftDip,
                     float topDip, uint32_t colour, bool bold) {
    auto* node = window->root->add<OcrText>();
    styleOcrTextBox(node);
    node->boxWidth = boxWidth;
    node->boxHeight = boxHeight;
    node->boxX = boxX;
    node->boxY = boxY;
    node->setPositionType(Flex::Absolute);
    node->setPosition(Flex::EdgeLeft, leftDip);
    node->setPosition(Flex::EdgeTop, topDip);
    node->setTextColor(Color::fromRgba(colour));
    node->setBold(bold);
    node->scrollbarEnabled = false;
    node->setAutoSize(true);
    node->enabled = false;  // the window selects across boxes
    return node;
}

namespace {

// The node rectangle is the fitted or rotated box for hit testing; the text draws at its laid-out size.
void renderAtLaidSize(TextBox& box, float laidWidth, float laidHeight) {
    // Nothing laid out yet, or an empty box: draw with the node's own size, since there is no
    // measured size to swap in.
    if (laidWidth <= 0 || laidHeight <= 0) return box.TextBox::render();
    float w = box.width, h = box.height;
    box.width = laidWidth;
    box.height = laidHeight;
    box.TextBox::render();
    box.width = w;
    box.height = h;
}

}  // namespace

void OcrText::render() { renderAtLaidSize(*this, laidWidth_, laidHeight_); }
void OcrBlockText::render() { renderAtLaidSize(*this, laidWidth_, laidHeight_); }

void OcrText::applyLayout() {
    // Zero during the base layout, so a size from the previous pass can't be taken for the current
    // one.
    laidWidth_ = laidHeight_ = 0;
    TextBox::applyLayout();
    laidWidth_ = width;
    laidHeight_ = height;
    OcrTextTarget target{boxWidth, boxHeight, boxX, boxY, targetHeight, fillRatio, shrinkOnly, align,
                         vertical, rotated, angleDegrees, centreX, centreY};
    OcrTextFit fit = fitOcrText(target, width, height, window->scale);
    if (!fit.applied) return;
    fitScale = fit.fitScale;
    // Taken before width and height are overwritten below: fitOcrText worked out its offsets for a
    // visual that scales and turns about the middle of the unscaled text, so the centre point must
    // use the same size.
    float d = width, e = height;
    visual->setCenterPoint(Vec3{d / 2, e / 2, 0});
    visual->setScale(Vec3{fitScale, fitScale, 1});
    if (rotated) visual->setRotationAngleInDegrees(angleDegrees);
    visual->setOffset(Vec3{fit.offsetX, fit.offsetY, 0});
    left = fit.rect.left;
    top = fit.rect.top;
    width = fit.rect.right - fit.rect.left;
    height = fit.rect.bottom - fit.rect.top;
}

void OcrBlockText::applyLayout() {
    laidWidth_ = laidHeight_ = 0;
    TextBox::applyLayout();
    float w = laidWidth_ = width, h = laidHeight_ = height;
    if (w <= 0 || h <= 0) return;
    visual->setCenterPoint(Vec3{w / 2, h / 2, 0});
    visual->setRotationAngleInDegrees(angleDegrees);
    float t = angleDegrees * 3.14159265f / 180, c = std::fabs(std::cos(t)), s = std::fabs(std::sin(t));
    float cx = left + w / 2, cy = top + h / 2;
    // Half extents of the upright box around the turned text. A 200 x 40 text at 30 degrees gives
    // 20 * 0.5 + 100 * 0.87 = 97 and 20 * 0.87 + 100 * 0.5 = 67, so the node becomes about 193 x
    // 135 around the same centre.
    float halfW = h / 2 * s + w / 2 * c, halfH = h / 2 * c + w / 2 * s;
    left = cx - halfW;
    top = cy - halfH;
    width = 2 * halfW;
    height = 2 * halfH;
}
