#pragma once
// The text of a clipboard card: as much of the full text as fits the node at its size, cut with "…", fitted again
// whenever the node's size changes.
#include <string>

#include "Nimb/Label.h"

namespace HistoryUi {

class ClipTextPreview : public Nimb::Node {
public:
    explicit ClipTextPreview(Nimb::WinBase* window);
    ~ClipTextPreview() override = default;

    Nimb::Label* label = nullptr;
    std::wstring fullText;
    float textSize = 13;  // DIPs
    float fittedWidth = -1, fittedHeight = -1;  // pixels of the last fit; -1 unknown

    void setText(const std::wstring& text);
    void setFontSize(float dips);
    void setTextColor(Nimb::Color color);
    void applyLayout() override;
};

}  // namespace HistoryUi
