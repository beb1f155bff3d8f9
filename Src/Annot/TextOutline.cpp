/*
 * Collects the glyph outlines of successive runs in one target sink. For each run the renderer
 * makes a short-lived adapter, the font face calls back into it, and the adapter shifts
 * coordinates while passing flags and figure ends through unchanged. DrawGlyphRun never closes the
 * target, so whoever supplied it must do so after the last run.
 */
#include "Annot/TextOutline.h"

#include <vector>

// Holds a reference on the target for the adapter's lifetime. The forwarding methods use target
// unchecked, so DrawGlyphRun returns before creating an adapter without one.
OffsetGeometrySink::OffsetGeometrySink(ID2D1SimplifiedGeometrySink* t, float x, float y) : target(t), dx(x), dy(y) {
    if (target) target->AddRef();
}

OffsetGeometrySink::~OffsetGeometrySink() {
    if (target) target->Release();
}

HRESULT OffsetGeometrySink::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (iid == __uuidof(IUnknown) || iid == __uuidof(ID2D1SimplifiedGeometrySink)) {
        *out = static_cast<ID2D1SimplifiedGeometrySink*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG OffsetGeometrySink::AddRef() {
    return ++refs;
}

ULONG OffsetGeometrySink::Release() {
    // Copied to a local because refs is gone after the delete. The count is not atomic, so an
    // adapter must stay on one thread.
    ULONG left = --refs;
    if (left == 0) delete this;
    return left;
}

void OffsetGeometrySink::SetFillMode(D2D1_FILL_MODE mode) {
    target->SetFillMode(mode);
}

void OffsetGeometrySink::SetSegmentFlags(D2D1_PATH_SEGMENT flags) {
    target->SetSegmentFlags(flags);
}

void OffsetGeometrySink::BeginFigure(D2D1_POINT_2F start, D2D1_FIGURE_BEGIN begin) {
    target->BeginFigure(D2D1::Point2F(start.x + dx, start.y + dy), begin);
}

void OffsetGeometrySink::AddLines(const D2D1_POINT_2F* points, UINT32 count) {
    if (!points || count == 0) return;
    // The caller's points are const, so the shift is made on a copy.
    std::vector<D2D1_POINT_2F> moved(points, points + count);
    for (D2D1_POINT_2F& p : moved) p = D2D1::Point2F(p.x + dx, p.y + dy);
    target->AddLines(moved.data(), count);
}

void OffsetGeometrySink::AddBeziers(const D2D1_BEZIER_SEGMENT* beziers, UINT32 count) {
    if (!beziers || count == 0) return;
    std::vector<D2D1_BEZIER_SEGMENT> moved(beziers, beziers + count);
    // Control points are absolute too; moving only the end point would bend the curve.
    for (D2D1_BEZIER_SEGMENT& b : moved)
        for (D2D1_POINT_2F* p : {&b.point1, &b.point2, &b.point3}) *p = D2D1::Point2F(p->x + dx, p->y + dy);
    target->AddBeziers(moved.data(), count);
}

void OffsetGeometrySink::EndFigure(D2D1_FIGURE_END end) {
    target->EndFigure(end);
}

HRESULT OffsetGeometrySink::Close() {
    return target->Close();
}

TextOutlineRenderer::TextOutlineRenderer(ID2D1SimplifiedGeometrySink* t) : target(t) {}

HRESULT TextOutlineRenderer::DrawGlyphRun(void*, FLOAT originX, FLOAT originY, DWRITE_MEASURING_MODE,
                                          const DWRITE_GLYPH_RUN* run, const DWRITE_GLYPH_RUN_DESCRIPTION*,
                                          IUnknown*) {
    // An empty run counts as success, so it does not make the layout's drawing fail.
    if (!run || !run->fontFace || run->glyphCount == 0 || !target) return S_OK;
    auto* sink = new OffsetGeometrySink(target, originX, originY);
    // An odd bidi level means right to left: 1 is, 2 is not.
    HRESULT hr = run->fontFace->GetGlyphRunOutline(run->fontEmSize, run->glyphIndices, run->glyphAdvances,
                                                   run->glyphOffsets, run->glyphCount, run->isSideways,
                                                   run->bidiLevel % 2 == 1, sink);
    // Drops the creation reference; the adapter deletes itself once nobody else holds it.
    sink->Release();
    return hr;
}
