#pragma once
// A text renderer that draws nothing and collects the box of the glyph outlines of a layout: where the ink of
// the text lies relative to the layout origin.
#include <d2d1_1.h>
#include <dwrite.h>

#include "Nimb/GlyphRunRenderer.h"

class InkBoundsRenderer : public Nimb::GlyphRunRenderer {
public:
    explicit InkBoundsRenderer(ID2D1Factory* factory);

    HRESULT STDMETHODCALLTYPE DrawGlyphRun(void* context, FLOAT originX, FLOAT originY, DWRITE_MEASURING_MODE mode,
                                           const DWRITE_GLYPH_RUN* run, const DWRITE_GLYPH_RUN_DESCRIPTION* description,
                                           IUnknown* effect) override;

    bool hasBounds = false;
    float left = 0, top = 0, right = 0, bottom = 0;

private:
    ~InkBoundsRenderer() override;
    ID2D1Factory* factory;  // counted
};
