/*
 * Builds the slider and its value label in a row and keeps the label in step with the slider. Both
 * get the starting value before the change handler is attached, so mounting does not reach
 * onChange.
 */
#include "Nimb/PropSlider.h"

#include <cmath>

namespace PropSlider {

Look& barLook() {
    static Look look;
    return look;
}

std::wstring valueText(float value) { return std::to_wstring(int(std::lround(value))); }

Pair mount(Nimb::Node* row, float min, float max, float value, std::function<void(float)> onChange,
           const Look& look) {
    if (!row) return {};
    // With the medium look, (42 - 34) / 2 gives 4 above and below, so 4 + 34 + 4 fills the bar's
    // height.
    float vMargin = (look.buttonSize - look.innerButtonSize) / 2;
    float hMargin = look.smallSize / 2;

    auto* slider = row->add<Nimb::Slider>();
    slider->setWidth(100);
    slider->setHeight(look.innerButtonSize);
    slider->setMargin(hMargin, vMargin, 0, vMargin);
    slider->setRange(min, max);
    slider->setValue(value);
    slider->setStep(1);
    slider->setThumbColor(look.thumb);
    slider->setThumbHoverColor(look.thumb);
    slider->setTrackColor(look.track);
    slider->setFillColor(look.fill);

    auto* label = row->add<Nimb::Label>();
    label->setWidth(28);
    label->setHeight(look.innerButtonSize);
    label->setMargin(8, vMargin, 0, vMargin);
    label->setAlignItems(Nimb::Flex::AlignCenter);
    label->setJustifyContent(Nimb::Flex::JustifyCenter);
    label->setFontSize(12);
    label->setTextColor(look.valueText);
    label->setText(valueText(value));

    // The handler holds the label as a plain pointer, so the label must live as long as the slider
    // can raise the event.
    slider->valueChangedEvent.add([label, onChange = std::move(onChange)](Nimb::Slider*, float v) {
        label->setText(valueText(v));
        if (onChange) onChange(v);
    });
    return {slider, label};
}

}  // namespace PropSlider
