#include "Ocr/InkBoundsRenderer.h"

#include <wrl/client.h>

#include <algorithm>

using Microsoft::WRL::ComPtr;

InkBoundsRenderer::InkBoundsRenderer(ID2D1Factory* f) : factory(f) {
    if (factory) factory->AddRef();
}

InkBoundsRenderer::~InkBoundsRenderer() {
    if (factory) factory->Release();
}

HRESULT InkBoundsRenderer::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IDWriteTextRenderer)) {
        *out = static_cast<IDWriteTextRenderer*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG InkBoundsRenderer::AddRef() {
    return ++refs;
}

ULONG InkBoundsRenderer::Release() {
    ULONG left = --refs;
    if (left == 0) delete this;
    return left;
}

HRESULT InkBoundsRenderer::IsPixelSnappingDisabled(void*, BOOL* disabled) {
    if (!disabled) return E_POINTER;
    *disabled = TRUE;
    return S_OK;
}

HRESULT InkBoundsRenderer::GetCurrentTransform(void*, DWRITE_MATRIX* transform) {
    if (!transform) return E_POINTER;
    *transform = DWRITE_MATRIX{1, 0, 0, 1, 0, 0};
    return S_OK;
}

HRESULT InkBoundsRenderer::GetPixelsPerDip(void*, FLOAT* pixelsPerDip) {
    if (!pixelsPerDip) return E_POINTER;
    *pixelsPerDip = 1;
    return S_OK;
}

HRESULT InkBoundsRenderer::DrawGlyphRun(void*, FLOAT originX, FLOAT originY, DWRITE_MEASURING_MODE,
                                        const DWRITE_GLYPH_RUN* run, const DWRITE_GLYPH_RUN_DESCRIPTION*, IUnknown*) {
    // A run that cannot be outlined adds nothing; the other runs still count.
    if (!run || !run->fontFace || run->glyphCount == 0 || !factory) return S_OK;
    ComPtr<ID2D1PathGeometry> path;
    ComPtr<ID2D1GeometrySink> sink;
    if (FAILED(factory->CreatePathGeometry(&path)) || FAILED(path->Open(&sink))) return S_OK;
    HRESULT hr = run->fontFace->GetGlyphRunOutline(run->fontEmSize, run->glyphIndices, run->glyphAdvances,
                                                   run->glyphOffsets, run->glyphCount, run->isSideways,
                                                   run->bidiLevel % 2 == 1, sink.Get());
    if (FAILED(sink->Close()) || FAILED(hr)) return S_OK;
    D2D1_RECT_F box{};
    if (FAILED(path->GetBounds(nullptr, &box)) || box.right < box.left || box.bottom < box.top) return S_OK;
    box = D2D1::RectF(box.left + originX, box.top + originY, box.right + originX, box.bottom + originY);
    if (!hasBounds) {
        left = box.left, top = box.top, right = box.right, bottom = box.bottom;
        hasBounds = true;
    } else {
        left = std::min(left, box.left), top = std::min(top, box.top);
        right = std::max(right, box.right), bottom = std::max(bottom, box.bottom);
    }
    return S_OK;
}

HRESULT InkBoundsRenderer::DrawUnderline(void*, FLOAT, FLOAT, const DWRITE_UNDERLINE*, IUnknown*) {
    return S_OK;
}

HRESULT InkBoundsRenderer::DrawStrikethrough(void*, FLOAT, FLOAT, const DWRITE_STRIKETHROUGH*, IUnknown*) {
    return S_OK;
}

HRESULT InkBoundsRenderer::DrawInlineObject(void*, FLOAT, FLOAT, IDWriteInlineObject*, BOOL, BOOL, IUnknown*) {
    return S_OK;
}
