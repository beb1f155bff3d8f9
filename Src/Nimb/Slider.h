#pragma once
// A horizontal value slider: a rounded track, the filled part up to the value and a round thumb, drawn with
// shapes; click, drag and wheel change the value.
#include "Nimb/Node.h"

namespace Nimb {

class Slider : public Node {
public:
    explicit Slider(WinBase* window);
    ~Slider() override;

    Rt::Event<Slider*, float> valueChangedEvent;
    std::shared_ptr<Visual> shapeVisual;
    std::shared_ptr<RoundedRectangleGeometry> trackGeometry, fillGeometry;
    std::shared_ptr<EllipseGeometry> thumbGeometry;
    std::shared_ptr<SpriteShape> trackShape, fillShape, thumbShape;
    std::shared_ptr<ColorBrush> thumbBrush, thumbHoverBrush;
    Rt::EventToken downToken, moveToken, upToken, wheelToken;
    float min = 0, max = 100;
    float value = 0;
    float step = 0;
    float thumbRadius = 7;
    bool fullTrack = false;
    bool dragging = false;
    bool hovered = false;

    void applyLayout() override;

    void setRange(float min, float max);
    void setValue(float v);
    void setStep(float step);
    void setTrackColor(const Color& c);
    void setFillColor(const Color& c);
    void setThumbColor(const Color& c);
    void setThumbHoverColor(const Color& c);
    void updateVisuals();
    float snap(float x) const;
    float valueAtX(float x) const;

private:
    void changeValue(float v);
};

}  // namespace Nimb
