/*
 * Measures text by outlining each glyph run through Direct2D, moving the outline's box to the
 * run's origin and merging it into one union. The union is never reset here, so a renderer used
 * for several layouts gathers them all.
 */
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
    // The sink is closed even when the outline failed; either failure skips the run.
    if (FAILED(sink->Close()) || FAILED(hr)) return S_OK;
    D2D1_RECT_F box{};
    // Direct2D reports the bounds of an empty geometry, such as a run of spaces, as an inverted
    // rectangle.
    if (FAILED(path->GetBounds(nullptr, &box)) || box.right < box.left || box.bottom < box.top) return S_OK;
    box = D2D1::RectF(box.left + originX, box.top + originY, box.right + originX, box.bottom + originY);
    // The first box replaces the initial zeros; merging with them would pull the origin into the
    // union.
    if (!hasBounds) {
        left = box.left, top = box.top, right = box.right, bottom = box.bottom;
        hasBounds = true;
    } else {
        left = std::min(left, box.left), top = std::min(top, box.top);
        right = std::max(right, box.right), bottom = std::max(bottom, box.bottom);
    }
    return S_OK;
}
