#pragma once
// A labelled whole-number slider put into an existing row: the slider, then a small label with its value, sized
// and coloured like the tool bars.
#include <functional>

#include "Nimb/Label.h"
#include "Nimb/Slider.h"

namespace PropSlider {

struct Pair {
    Nimb::Slider* slider = nullptr;
    Nimb::Label* label = nullptr;
};

// The value rounded half away from zero, as the label shows it.
std::wstring valueText(float value);

// Adds the slider and its value label to the row (which owns them). onChange receives every new value after the
// label shows it; mounting itself never calls it. A null row gives two null pointers.
Pair mount(Nimb::Node* row, float min, float max, float value, std::function<void(float)> onChange);

}  // namespace PropSlider
