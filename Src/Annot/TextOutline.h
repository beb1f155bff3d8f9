#pragma once
// Glyph outlines of a text layout as path figures: TextOutlineRenderer receives the layout's glyph runs and
// has each run's font face write its outlines through OffsetGeometrySink, which moves every point by the
// run's baseline origin, so the figures land where the layout draws the glyphs.
#include <d2d1_1.h>
#include <dwrite.h>

#include "Nimb/GlyphRunRenderer.h"

class OffsetGeometrySink : public ID2D1SimplifiedGeometrySink {
public:
    OffsetGeometrySink(ID2D1SimplifiedGeometrySink* target, float dx, float dy);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    void STDMETHODCALLTYPE SetFillMode(D2D1_FILL_MODE mode) override;
    void STDMETHODCALLTYPE SetSegmentFlags(D2D1_PATH_SEGMENT flags) override;
    void STDMETHODCALLTYPE BeginFigure(D2D1_POINT_2F start, D2D1_FIGURE_BEGIN begin) override;
    void STDMETHODCALLTYPE AddLines(const D2D1_POINT_2F* points, UINT32 count) override;
    void STDMETHODCALLTYPE AddBeziers(const D2D1_BEZIER_SEGMENT* beziers, UINT32 count) override;
    void STDMETHODCALLTYPE EndFigure(D2D1_FIGURE_END end) override;
    HRESULT STDMETHODCALLTYPE Close() override;

private:
    virtual ~OffsetGeometrySink();
    ID2D1SimplifiedGeometrySink* target;
    float dx, dy;
    ULONG refs = 1;
};

class TextOutlineRenderer : public Nimb::GlyphRunRenderer {
public:
    explicit TextOutlineRenderer(ID2D1SimplifiedGeometrySink* target);

    HRESULT STDMETHODCALLTYPE DrawGlyphRun(void* context, FLOAT originX, FLOAT originY, DWRITE_MEASURING_MODE mode,
                                           const DWRITE_GLYPH_RUN* run, const DWRITE_GLYPH_RUN_DESCRIPTION* description,
                                           IUnknown* effect) override;

private:
    ID2D1SimplifiedGeometrySink* target;  // not counted: it outlives every Draw call
};
