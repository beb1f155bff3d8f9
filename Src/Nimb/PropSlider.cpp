#include "Nimb/PropSlider.h"

#include <cmath>

#include "Core/TextFile.h"
#include "Tool/ToolbarMetrics.h"

namespace PropSlider {

std::wstring valueText(float value) { return formatWide(L"%d", int(std::lround(value))); }

Pair mount(Nimb::Node* row, float min, float max, float value, std::function<void(float)> onChange) {
    if (!row) return {};
    using namespace ToolbarMetrics;
    float vMargin = (buttonSize - innerButtonSize) / 2;
    float hMargin = smallSize / 2;

    auto* slider = row->add<Nimb::Slider>();
    slider->setWidth(100);
    slider->setHeight(innerButtonSize);
    slider->setMargin(hMargin, vMargin, 0, vMargin);
    slider->setRange(min, max);
    slider->setValue(value);
    slider->setStep(1);
    slider->setThumbColor(toolbarColors.text);
    slider->setThumbHoverColor(toolbarColors.text);
    slider->setTrackColor(toolbarColors.hover);
    slider->setFillColor(toolbarColors.accent);

    auto* label = row->add<Nimb::Label>();
    label->setWidth(28);
    label->setHeight(innerButtonSize);
    label->setMargin(8, vMargin, 0, vMargin);
    label->setAlignItems(Nimb::Flex::AlignCenter);
    label->setJustifyContent(Nimb::Flex::JustifyCenter);
    label->setFontSize(12);
    label->setTextColor(toolbarColors.text);
    label->setText(valueText(value));

    slider->valueChangedEvent.add([label, onChange = std::move(onChange)](Nimb::Slider*, float v) {
        label->setText(valueText(v));
        if (onChange) onChange(v);
    });
    return {slider, label};
}

}  // namespace PropSlider
