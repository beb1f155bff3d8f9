#pragma once
// The reference-counted frame of a DirectWrite text renderer that only wants the glyph runs of a layout: no
// pixel snapping, the identity transform, one pixel per DIP; underlines, strike-throughs and inline objects are
// ignored. Subclasses implement DrawGlyphRun and are created with new (the count starts at 1).
#include <dwrite.h>

namespace Nimb {

class GlyphRunRenderer : public IDWriteTextRenderer {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE IsPixelSnappingDisabled(void* context, BOOL* disabled) override;
    HRESULT STDMETHODCALLTYPE GetCurrentTransform(void* context, DWRITE_MATRIX* transform) override;
    HRESULT STDMETHODCALLTYPE GetPixelsPerDip(void* context, FLOAT* pixelsPerDip) override;
    HRESULT STDMETHODCALLTYPE DrawUnderline(void* context, FLOAT originX, FLOAT originY,
                                            const DWRITE_UNDERLINE* underline, IUnknown* effect) override;
    HRESULT STDMETHODCALLTYPE DrawStrikethrough(void* context, FLOAT originX, FLOAT originY,
                                                const DWRITE_STRIKETHROUGH* strikethrough, IUnknown* effect) override;
    HRESULT STDMETHODCALLTYPE DrawInlineObject(void* context, FLOAT originX, FLOAT originY,
                                               IDWriteInlineObject* object, BOOL sideways, BOOL rightToLeft,
                                               IUnknown* effect) override;

protected:
    virtual ~GlyphRunRenderer() = default;

private:
    ULONG refs_ = 1;
};

}  // namespace Nimb
