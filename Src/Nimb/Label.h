#pragma once
// The everyday text control: a node holding exactly one Text and forwarding the text setters to it.
#include "Nimb/Text.h"

namespace Nimb {

class Label : public Node {
public:
    explicit Label(WinBase* window);
    ~Label() override;

    Rt::Event<Label*, int> clickEvent;
    Text* textNode;

    void setText(const std::wstring& text) { textNode->setText(text); }
    void setFontSize(float dips) { textNode->setFontSize(dips); }
    void setFontFamily(const std::wstring& family) { textNode->setFontFamily(family); }
    void setTextColor(Color color);
};

}  // namespace Nimb
