#pragma once
// Region effects over a rotatable rectangle: highlight, mosaic, watermark and the aged-repost patina.
// Only what the shape store and the host use is here yet; the effects come with their own work.
#include <string>
#include <vector>

#include "Annot/ShapeBase.h"

class ShapeArea : public ShapeBase {
public:
    explicit ShapeArea(AnnotHost* host);

    // Re-renders the effect from the pixels below.
    virtual void rebuildEffect() {}
    // Drops cached effect bitmaps.
    virtual void releaseEffect() {}
    virtual bool hasRadiusHandles() { return false; }
    // Hit margin of the region.
    virtual float handleSize() { return 6 * dpi(); }

    void updateHandles();

    float radii[4] = {0, 0, 0, 0};
    D2D1_RECT_F box{};
    std::vector<D2D1_RECT_F> handleRects = std::vector<D2D1_RECT_F>(8);
    float angle = 0;
};

class ShapeHighlight : public ShapeArea {
public:
    using ShapeArea::ShapeArea;
    void paint(ID2D1DeviceContext*) override {}  // the highlight is drawn by the overlay
};

class ShapeMosaic : public ShapeArea {
public:
    using ShapeArea::ShapeArea;
    void paint(ID2D1DeviceContext*) override {}  // the effect comes with the region effects
};

class ShapeWatermark : public ShapeArea {
public:
    explicit ShapeWatermark(AnnotHost* host);

    void paint(ID2D1DeviceContext* dc) override;
    bool isUnselectable() override { return true; }

    float fontSize = 25;
    float angleDegrees = 45;
    std::wstring text;
    bool hasText = false;  // the user typed a text
};

class ShapePatina : public ShapeArea {
public:
    explicit ShapePatina(AnnotHost* host);

    void paint(ID2D1DeviceContext* dc) override;
    bool isUnselectable() override { return true; }
    // Processes the pixels under the area into the result.
    void rebuild();

    int strength = 15;
    bool greenTint = true, stamp = true;
    int stampPlacement = 0, stampSize = 20;
    bool dirty = true;
};

// Draws the highlights above every other shape: the area outside them dimmed, their borders.
void paintHighlightOverlay(ID2D1DeviceContext* dc, AnnotHost* host, const std::vector<ShapeHighlight*>& highlights);
