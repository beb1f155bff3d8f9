#pragma once
// The text boxes of the OCR result window. OcrText holds one recognised line (or one piece of a translation): it
// sizes itself to its text, then scales and moves its visual so that the text fills the target box where the ink
// it replaces was, rotated with a tilted line. OcrBlockText holds a translated paragraph set over a tilted one.
#include <string>

#include "Nimb/TextBox.h"

class OcrText : public Nimb::TextBox {
public:
    explicit OcrText(Nimb::WinBase* owner) : Nimb::TextBox(owner) {}

    float boxWidth = 0, boxHeight = 0;  // target box, window pixels
    float boxX = 0, boxY = 0;
    float targetHeight = 0;  // expected height of the laid-out text; 0 disables the fit
    float fillRatio = 1;
    float fitScale = 1;
    bool shrinkOnly = false;
    int32_t align = 0;  // 0 left, 1 centre, 2 right
    bool vertical = false;
    std::wstring unbrokenText;  // a vertical line's text without the breaks between its characters
    bool rotated = false;
    float angleDegrees = 0;
    float centreX = 0, centreY = 0;

    void applyLayout() override;
    void render() override;
    float contentScale() override { return fitScale; }

private:
    float laidWidth_ = 0, laidHeight_ = 0;  // the size the text laid itself out to, before the fit
};

class OcrBlockText : public Nimb::TextBox {
public:
    explicit OcrBlockText(Nimb::WinBase* owner) : Nimb::TextBox(owner) {}
    float angleDegrees = 0;
    void applyLayout() override;
    void render() override;

private:
    float laidWidth_ = 0, laidHeight_ = 0;
};

// A box of the view attached to the window's root: "Microsoft YaHei UI", absolute at (leftDip, topDip), sized to
// its text, selection colours of the view, padding 0, its own mouse handling off.
OcrText* makeOcrText(Nimb::WinBase* window, float boxWidth, float boxHeight, float boxX, float boxY, float leftDip,
                     float topDip, uint32_t colour, bool bold);
// The shared settings of the view's text boxes: font, selection colours, padding 0.
void styleOcrTextBox(Nimb::TextBox* box);
