#pragma once
// The clickable node: centres its label, switches background, text and border colours on hover, clicks on
// the press of the left button and shows the hand cursor. Icon buttons use the icon font for the label.
#include "Nimb/Text.h"

namespace Nimb {

class Button : public Node {
public:
    explicit Button(WinBase* owner);
    ~Button() override;

    Rt::Event<Button*> clickEvent;
    Rt::Event<Button*> hoverEnterEvent;
    Rt::Event<Button*> hoverLeaveEvent;
    Text* label;
    Rt::EventToken moveToken, downToken, cursorToken;
    Color hoverTextColor = Color::opaque(0x333333);
    Color hoverBackground;
    Color hoverBorderColor;
    Color textColor = Color::opaque(0x333333);
    Color borderColor;
    std::shared_ptr<ColorBrush> normalBrush;
    std::shared_ptr<ColorBrush> hoverBrush;
    bool hasHoverBorder = false;
    bool hovered = false;

    void setBackground(const Color& color) override;
    void setBorderColor(const Color& color) override;
    void setHoverBackground(Color color);
    void setTextColor(Color color);
    void setHoverTextColor(Color color) { hoverTextColor = color; }
    void setHoverBorderColor(Color color) {
        hoverBorderColor = color;
        hasHoverBorder = true;
        if (hovered) Node::setBorderColor(color);
    }
    std::wstring text() const { return label->text(); }

private:
    void setLabelColor(Color color);
};

}  // namespace Nimb
