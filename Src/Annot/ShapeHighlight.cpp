// Highlights and their overlay: the effect area outside every highlight is dimmed and the bordered highlights get
// one common outline. The regions are united and subtracted as polygons (Clipper) rather than with Direct2D's
// geometry combination, which Wine lacks; filled and stroked as path geometries they give the same pixels
// everywhere.
#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>

#include "Annot/AnnotDevice.h"
#include "Annot/AnnotHost.h"
#include "Annot/ShapeArea.h"
#include "Annot/ShapeStore.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr float kUnit = 1024;  // Clipper works on integers: 1/1024 content pixel

ClipperLib::Path toPath(const std::vector<D2D1_POINT_2F>& points) {
    ClipperLib::Path path;
    path.reserve(points.size());
    for (const D2D1_POINT_2F& p : points)
        path.emplace_back(static_cast<ClipperLib::cInt>(std::llround(p.x * kUnit)),
                          static_cast<ClipperLib::cInt>(std::llround(p.y * kUnit)));
    return path;
}

// The polygons as one filled path geometry (holes by the even-odd rule); null when empty or without a factory.
ComPtr<ID2D1PathGeometry> toGeometry(const ClipperLib::Paths& paths) {
    ID2D1Factory1* factory = annotFactory();
    if (!factory || paths.empty()) return nullptr;
    ComPtr<ID2D1PathGeometry> geometry;
    ComPtr<ID2D1GeometrySink> sink;
    if (FAILED(factory->CreatePathGeometry(&geometry)) || FAILED(geometry->Open(&sink))) return nullptr;
    sink->SetFillMode(D2D1_FILL_MODE_ALTERNATE);
    for (const ClipperLib::Path& path : paths) {
        if (path.size() < 3) continue;
        auto point = [](const ClipperLib::IntPoint& p) { return D2D1::Point2F(p.X / kUnit, p.Y / kUnit); };
        sink->BeginFigure(point(path[0]), D2D1_FIGURE_BEGIN_FILLED);
        for (size_t i = 1; i < path.size(); ++i) sink->AddLine(point(path[i]));
        sink->EndFigure(D2D1_FIGURE_END_CLOSED);
    }
    if (FAILED(sink->Close())) return nullptr;
    return geometry;
}

bool hasArea(const ShapeHighlight* h) {
    return h->box.right - h->box.left >= 1 && h->box.bottom - h->box.top >= 1;
}

}  // namespace

ShapeHighlight::ShapeHighlight(AnnotHost* h) : ShapeArea(h) {
    D2D1_COLOR_F color = h && h->styleBar() ? h->style.currentColor() : D2D1::ColorF(1, 0.153f, 0.173f, 1);
    borderBrush = annotBrush(color);
    applyToolStyle();
}

// A copy gets a brush of its own: restyling it must not recolour the highlight it came from.
ShapeHighlight::ShapeHighlight(const ShapeHighlight& o)
    : ShapeArea(o), width(o.width), ellipse(o.ellipse), bordered(o.bordered) {
    borderBrush = o.borderBrush ? annotBrush(o.borderBrush->GetColor()) : nullptr;
}

std::unique_ptr<ShapeBase> ShapeHighlight::cloneForHost(AnnotHost* target) {
    return copyForHost(*this, target);
}

void ShapeHighlight::applyToolStyle() {
    if (!host || !host->styleBar()) return;
    ShapeStyle& sub = host->style;
    width = sub.currentWidth * host->styleBar()->styleScale();
    ellipse = sub.highlightEllipse;
    bordered = sub.highlightBorder;
    setBrushColor(borderBrush, sub.currentColor());
    host->repaint();
}

void ShapeHighlight::storeToolStyle() {
    if (!host || !host->styleBar()) return;
    ShapeStyle& sub = host->style;
    sub.highlightEllipse = ellipse;
    sub.highlightBorder = bordered;
    host->styleBar()->setToolWidth(ToolId::Highlight, width);
}

uint32_t ShapeHighlight::packedColor() {
    return borderBrush ? packColor(borderBrush->GetColor()) : 0;
}

void paintHighlightOverlay(ID2D1DeviceContext* ctx, AnnotHost* host, const std::vector<ShapeHighlight*>& highlights) {
    if (!ctx || !host || highlights.empty()) return;
    D2D1_RECT_F r = effectAreaRect(host);
    if (r.right - r.left < 2 || r.bottom - r.top < 2) return;
    ComPtr<ID2D1SolidColorBrush> dim;
    if (FAILED(ctx->CreateSolidColorBrush(D2D1::ColorF(0, 0, 0, 0.45f), &dim))) return;

    ClipperLib::Paths holes, borders;
    ShapeHighlight* last = nullptr;
    float width = 1;
    for (ShapeHighlight* h : highlights) {
        if (!h || !hasArea(h)) continue;
        ClipperLib::Path outline = toPath(h->areaOutline(h->ellipse));
        if (outline.size() < 3) continue;
        holes.push_back(outline);
        if (h->bordered && h->borderBrush) {
            borders.push_back(outline);
            last = h;
            width = std::max(width, h->width);
        }
    }

    ClipperLib::Paths dimmed;
    ClipperLib::Clipper difference;
    difference.AddPath(toPath({{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}}),
                       ClipperLib::ptSubject, true);
    if (!holes.empty()) difference.AddPaths(holes, ClipperLib::ptClip, true);
    difference.Execute(ClipperLib::ctDifference, dimmed, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    if (ComPtr<ID2D1PathGeometry> g = toGeometry(dimmed)) ctx->FillGeometry(g.Get(), dim.Get());

    if (!last) return;
    ClipperLib::Paths outline;
    ClipperLib::Clipper unite;
    unite.AddPaths(borders, ClipperLib::ptSubject, true);
    unite.Execute(ClipperLib::ctUnion, outline, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    if (ComPtr<ID2D1PathGeometry> g = toGeometry(outline)) ctx->DrawGeometry(g.Get(), last->borderBrush.Get(), width);
}
