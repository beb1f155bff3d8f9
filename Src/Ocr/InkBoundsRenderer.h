#pragma once
// A text renderer that draws nothing and collects the box of the glyph outlines of a layout: where the ink of
// the text lies relative to the layout origin.
#include <d2d1_1.h>
#include <dwrite.h>

class InkBoundsRenderer : public IDWriteTextRenderer {
public:
    explicit InkBoundsRenderer(ID2D1Factory* factory);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE IsPixelSnappingDisabled(void* context, BOOL* disabled) override;
    HRESULT STDMETHODCALLTYPE GetCurrentTransform(void* context, DWRITE_MATRIX* transform) override;
    HRESULT STDMETHODCALLTYPE GetPixelsPerDip(void* context, FLOAT* pixelsPerDip) override;
    HRESULT STDMETHODCALLTYPE DrawGlyphRun(void* context, FLOAT originX, FLOAT originY, DWRITE_MEASURING_MODE mode,
                                           const DWRITE_GLYPH_RUN* run, const DWRITE_GLYPH_RUN_DESCRIPTION* description,
                                           IUnknown* effect) override;
    HRESULT STDMETHODCALLTYPE DrawUnderline(void* context, FLOAT originX, FLOAT originY,
                                            const DWRITE_UNDERLINE* underline, IUnknown* effect) override;
    HRESULT STDMETHODCALLTYPE DrawStrikethrough(void* context, FLOAT originX, FLOAT originY,
                                                const DWRITE_STRIKETHROUGH* strikethrough, IUnknown* effect) override;
    HRESULT STDMETHODCALLTYPE DrawInlineObject(void* context, FLOAT originX, FLOAT originY,
                                               IDWriteInlineObject* object, BOOL sideways, BOOL rightToLeft,
                                               IUnknown* effect) override;

    bool hasBounds = false;
    float left = 0, top = 0, right = 0, bottom = 0;

private:
    virtual ~InkBoundsRenderer();
    ULONG refs = 1;
    ID2D1Factory* factory;  // counted
};
