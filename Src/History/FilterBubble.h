#pragma once
// The body of the history page's filter panel: a rounded popup with a caret pointing at the filter button,
// painted at every layout.
#include "Nimb/Canvas.h"

namespace HistoryUi {

class FilterBubble : public Nimb::Canvas {
public:
    using Nimb::Canvas::Canvas;
    ~FilterBubble() override = default;

    bool caretBelow = false;  // the caret on the bottom edge (the bubble opened above the button)
    float caretX = 0;         // tip of the caret, pixels from the left edge

    void applyLayout() override;
};

}  // namespace HistoryUi
