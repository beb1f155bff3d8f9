/*
 * Turns mouse input into a value within a range and draws it as a track, a fill and a thumb.
 * Window events are converted by valueAtX, rounded by snap and stored by changeValue, which
 * redraws before it notifies listeners; the public setters use the same rounding. Geometry is in
 * window pixels, so DIP sizes are multiplied by the window's scale. The handlers belong to the
 * window, so the slider unsubscribes them in its destructor.
 */
#include "Nimb/Slider.h"

#include <algorithm>
#include <cmath>

namespace Nimb {

Slider::Slider(WinBase* w) : Node(w) {
    setWidth(200);
    setHeight(20);
    auto& c = *window->compositor;
    shapeVisual = c.createShapeVisual();
    trackGeometry = c.createRoundedRectangleGeometry();
    fillGeometry = c.createRoundedRectangleGeometry();
    thumbGeometry = c.createEllipseGeometry();
    trackShape = c.createSpriteShape(trackGeometry);
    trackShape->setFillBrush(c.createColorBrush(Color::opaque(0x333333)));
    fillShape = c.createSpriteShape(fillGeometry);
    fillShape->setFillBrush(c.createColorBrush(Color::opaque(0x34C759)));
    thumbBrush = c.createColorBrush(Color::opaque(0xD9D9D9));
    thumbHoverBrush = c.createColorBrush(Color::opaque(0xFFFFFF));
    thumbShape = c.createSpriteShape(thumbGeometry);
    thumbShape->setFillBrush(thumbBrush);
    shapeVisual->appendShape(trackShape);
    shapeVisual->appendShape(fillShape);
    shapeVisual->appendShape(thumbShape);
    visual->children().insertAtTop(shapeVisual);

    auto token = aliveToken();
    downToken = window->mouseDownEvent.add([this, token](POINT p, bool right) {
        if (token.expired() || right) return;
        if (visual->isVisible() && hitTest(p)) {
            // Capture keeps the moves coming when the pointer leaves the window during a drag. The
            // press itself already moves the value to the pointer.
            SetCapture(window->hwnd);
            dragging = true;
            setValue(valueAtX(float(p.x)));
        }
    });
    moveToken = window->mouseMoveEvent.add([this, token](POINT p) {
        if (token.expired()) return;
        // Hover is not updated during a drag, so the thumb keeps its colour even when the pointer
        // strays off the slider.
        if (dragging) {
            float v = snap(valueAtX(float(p.x)));
            if (v != value) changeValue(v);
        } else if (visual->isVisible()) {
            bool h = hitTest(p);
            if (h != hovered) {
                hovered = h;
                thumbShape->setFillBrush(h ? thumbHoverBrush : thumbBrush);
            }
        }
    });
    upToken = window->mouseUpEvent.add([this, token](POINT, bool) {
        if (token.expired() || !dragging) return;
        ReleaseCapture();
        dragging = false;
    });
    wheelToken = window->wheelEvent.add([this, token](POINT p, float delta) {
        if (token.expired() || !visual->isVisible() || !hitTest(p)) return;
        // Without a step one unit is a twentieth of the range: for 0 to 100 at scale 1, a delta of
        // 120 moves the value by 120 / 60 * 5 = 10.
        float s = step > 0 ? step : (max - min) / 20;
        setValue(value + delta / (window->scale * 60) * s);
    });
}

Slider::~Slider() {
    window->mouseDownEvent.remove(downToken);
    window->mouseMoveEvent.remove(moveToken);
    window->mouseUpEvent.remove(upToken);
    window->wheelEvent.remove(wheelToken);
    valueChangedEvent.clear();
}

void Slider::applyLayout() {
    Node::applyLayout();
    updateVisuals();
}

// Steps count from min, and the second clamp keeps the result in range: with 0 to 10 and step 4, 9
// gives 8, while 10 rounds to 12 and is cut back to 10. An empty range yields min.
float Slider::snap(float x) const {
    if (min >= max) return min;
    float v = std::clamp(x, min, max);
    if (step > 0) v = std::clamp(min + std::round((v - min) / step) * step, min, max);
    return v;
}

// The thumb's centre travels between one radius from either end. At scale 1, width 200 and radius
// 7 the track is 186, so 100 pixels in gives 93 / 186, half the range. Points beyond the ends give
// min or max.
float Slider::valueAtX(float x) const {
    float r = thumbRadius * window->scale;
    float track = width - 2 * r;
    if (track <= 0 || min >= max) return min;
    float t = std::clamp((x - (left + r)) / track, 0.0f, 1.0f);
    return min + (max - min) * t;
}

void Slider::changeValue(float v) {
    value = v;
    updateVisuals();
    valueChangedEvent.invoke(this, v);
}

void Slider::setRange(float lo, float hi) {
    min = lo;
    max = hi;
    float old = value;
    value = snap(old);
    // Redrawn even if the value stays, because the thumb's place depends on the range too.
    updateVisuals();
    if (value != old) valueChangedEvent.invoke(this, value);
}

void Slider::setValue(float x) {
    float v = snap(x);
    if (v != value) changeValue(v);
}

void Slider::setStep(float s) {
    step = s;
    float v = snap(value);
    if (v != value) changeValue(v);
}

void Slider::setTrackColor(const Color& c) { trackShape->setFillBrush(window->compositor->createColorBrush(c)); }
void Slider::setFillColor(const Color& c) { fillShape->setFillBrush(window->compositor->createColorBrush(c)); }

void Slider::setThumbColor(const Color& c) {
    thumbBrush = window->compositor->createColorBrush(c);
    // While hovered the other brush is showing; the new one is picked up when the pointer leaves.
    if (!hovered) thumbShape->setFillBrush(thumbBrush);
}

void Slider::setThumbHoverColor(const Color& c) {
    thumbHoverBrush = window->compositor->createColorBrush(c);
    if (hovered) thumbShape->setFillBrush(thumbHoverBrush);
}

void Slider::updateVisuals() {
    if (width <= 0 || height <= 0) return;
    float s = window->scale;
    float r = thumbRadius * s;
    float track = width - 2 * r;
    if (track <= 0) return;
    shapeVisual->setSize(Vec2{width, height});
    float t = min < max ? (value - min) / (max - min) : 0;
    float k = 4 * s;
    float y0 = height / 2 - k / 2;
    float cx = t * track + r;
    // With fullTrack the bar spans the whole width and the fill starts at 0; otherwise both are
    // inset by the thumb's radius. The fill ends at the thumb's centre in either case.
    if (fullTrack) {
        trackGeometry->setSize(Vec2{width, k});
        trackShape->setOffset(Vec2{0, y0});
        fillGeometry->setSize(Vec2{cx, k});
        fillShape->setOffset(Vec2{0, y0});
    } else {
        trackGeometry->setSize(Vec2{track, k});
        trackShape->setOffset(Vec2{r, y0});
        fillGeometry->setSize(Vec2{t * track, k});
        fillShape->setOffset(Vec2{r, y0});
    }
    trackGeometry->setCornerRadius(Vec2{k / 2, k / 2});
    fillGeometry->setCornerRadius(Vec2{k / 2, k / 2});
    thumbGeometry->setRadius(Vec2{r, r});
    thumbShape->setOffset(Vec2{cx, height / 2});
}

}  // namespace Nimb
