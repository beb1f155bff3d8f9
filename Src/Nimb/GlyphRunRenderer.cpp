/*
 * Supplies the COM and layout side of a text renderer, so that a subclass only has to handle glyph
 * runs. DirectWrite asks for snapping, transform and scale while drawing a layout; the answers
 * leave glyph positions unchanged, in layout units. The decoration callbacks report success, since
 * an error would end the drawing.
 */
#include "Nimb/GlyphRunRenderer.h"

namespace Nimb {

HRESULT GlyphRunRenderer::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IDWriteTextRenderer)) {
        *out = static_cast<IDWriteTextRenderer*>(this);
        // The returned pointer carries a reference of its own, which the caller has to release.
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG GlyphRunRenderer::AddRef() {
    return ++refs_;
}

ULONG GlyphRunRenderer::Release() {
    // The count is copied first because the member no longer exists after delete this.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT GlyphRunRenderer::IsPixelSnappingDisabled(void*, BOOL* disabled) {
    if (!disabled) return E_POINTER;
    *disabled = TRUE;
    return S_OK;
}

HRESULT GlyphRunRenderer::GetCurrentTransform(void*, DWRITE_MATRIX* transform) {
    if (!transform) return E_POINTER;
    *transform = DWRITE_MATRIX{1, 0, 0, 1, 0, 0};
    return S_OK;
}

HRESULT GlyphRunRenderer::GetPixelsPerDip(void*, FLOAT* pixelsPerDip) {
    if (!pixelsPerDip) return E_POINTER;
    *pixelsPerDip = 1;
    return S_OK;
}

HRESULT GlyphRunRenderer::DrawUnderline(void*, FLOAT, FLOAT, const DWRITE_UNDERLINE*, IUnknown*) {
    return S_OK;
}

HRESULT GlyphRunRenderer::DrawStrikethrough(void*, FLOAT, FLOAT, const DWRITE_STRIKETHROUGH*, IUnknown*) {
    return S_OK;
}

HRESULT GlyphRunRenderer::DrawInlineObject(void*, FLOAT, FLOAT, IDWriteInlineObject*, BOOL, BOOL, IUnknown*) {
    return S_OK;
}

}  // namespace Nimb
