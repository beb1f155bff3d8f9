#pragma once
// A labelled whole-number slider put into an existing row: the slider, then a small label with its value, sized
// and coloured like the tool bars.
#include <functional>

#include "Nimb/Color.h"
#include "Nimb/Label.h"
#include "Nimb/Slider.h"

namespace PropSlider {

// Sizes (DIPs) and colours of the bar the row sits in.
struct Look {
    // Bar height, visible button face and small size: 48, 40, 18 (large), 42, 34, 16 (medium), 39, 31, 14 (small).
    float buttonSize = 42;
    float innerButtonSize = 34;
    float smallSize = 16;
    Nimb::Color thumb = Nimb::Color::opaque(0xE0E0E5);
    Nimb::Color track = Nimb::Color::opaque(0x333333);
    Nimb::Color fill = Nimb::Color::opaque(0x34C759);
    Nimb::Color valueText = Nimb::Color::opaque(0xE0E0E5);
};

// The tool bars' look, which rows mounted without one take; the tool bars keep it up to date as their size
// setting, theme and palette change.
Look& barLook();

struct Pair {
    Nimb::Slider* slider = nullptr;
    Nimb::Label* label = nullptr;
};

// The value rounded half away from zero, as the label shows it.
std::wstring valueText(float value);

// Adds the slider and its value label to the row (which owns them). onChange receives every new value after the
// label shows it; mounting itself never calls it. A null row gives two null pointers.
Pair mount(Nimb::Node* row, float min, float max, float value, std::function<void(float)> onChange,
           const Look& look = barLook());

}  // namespace PropSlider
