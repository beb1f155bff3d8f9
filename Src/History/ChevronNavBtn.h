#pragma once
// A chevron button of the calendar header: its glyph drawn turned by a fixed angle about the button's centre.
#include "Nimb/Button.h"

namespace HistoryUi {

class ChevronNavBtn : public Nimb::Button {
public:
    using Nimb::Button::Button;
    ~ChevronNavBtn() override = default;

    float angle = 0;  // degrees

    void applyLayout() override;
};

}  // namespace HistoryUi
