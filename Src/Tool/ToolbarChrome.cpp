/*
 * Draws the rounded bodies of toolbars and popups, either through Direct2D on a device context or
 * on the CPU into a pixel buffer. Both ways share the same geometry: a shape is built as a closed
 * polygon, filled, and then bordered by filling the ring between the polygon and its inset. The
 * Direct2D way paints at twice the size into a bitmap and scales that down, so its painters
 * receive a scale factor and multiply their coordinates by it. Outlines run clockwise with y down
 * and leave out the closing point.
 */
#include "Tool/ToolbarChrome.h"

#include <algorithm>
#include <cmath>

#include "Nimb/CpuDrawing.h"
#include "Nimb/Node.h"
#include "Tool/ToolbarMetrics.h"

using Microsoft::WRL::ComPtr;

namespace ToolbarChrome {

namespace {

constexpr float kPi = 3.14159265358979f;

// Appends the arc about (cx, cy) from angle a0 to a1 (radians, y down: increasing angles turn clockwise), without
// its first point; segments deviate from the circle by at most a tenth of a pixel.
void addArc(Outline& out, float cx, float cy, float r, float a0, float a1) {
    if (r <= 0) return;  // a sharp corner: the neighbouring lines meet there
    // A chord that strays 0.1 from a circle of radius r spans 2 * acos(1 - 0.1 / r). For r = 10
    // that is about 0.283 radians, so a quarter circle takes 6 segments. For a radius of 0.1 or
    // less the formula has no use and a quarter turn stands in.
    float step = r > 0.1f ? 2 * std::acos(std::max(0.0f, 1 - 0.1f / r)) : kPi / 2;
    int n = std::clamp(int(std::ceil(std::fabs(a1 - a0) / std::max(step, 1e-3f))), 2, 90);
    for (int i = 1; i <= n; ++i) {
        float a = a0 + (a1 - a0) * float(i) / float(n);
        out.push_back(D2D1::Point2F(cx + r * std::cos(a), cy + r * std::sin(a)));
    }
}

// Returns null if any step fails. Figures with fewer than three points enclose no area and are
// left out.
ComPtr<ID2D1PathGeometry> pathOf(ID2D1DeviceContext* context, const std::vector<const Outline*>& figures) {
    ComPtr<ID2D1Factory> factory;
    context->GetFactory(&factory);
    ComPtr<ID2D1PathGeometry> path;
    ComPtr<ID2D1GeometrySink> sink;
    if (!factory || FAILED(factory->CreatePathGeometry(&path)) || FAILED(path->Open(&sink))) return nullptr;
    sink->SetFillMode(D2D1_FILL_MODE_WINDING);
    for (const Outline* figure : figures) {
        if (figure->size() < 3) continue;
        sink->BeginFigure(figure->front(), D2D1_FIGURE_BEGIN_FILLED);
        sink->AddLines(figure->data() + 1, UINT32(figure->size() - 1));
        sink->EndFigure(D2D1_FIGURE_END_CLOSED);
    }
    // Errors from the calls that add figures are reported here, which is why those calls are not
    // checked one by one.
    if (FAILED(sink->Close())) return nullptr;
    return path;
}

// The ring between the outline and its inset by width, as one figure: the outline, a bridge to the inset copy,
// the copy backwards and the bridge back. It fills the same under either fill mode.
Outline ringOf(const Outline& outline, float width) {
    Outline inner = insetOutline(outline, width);
    Outline ring = outline;
    // An outline with fewer than three distinct points has no inset and is handed back as it is.
    if (outline.empty() || inner.empty()) return ring;
    ring.push_back(outline.front());
    ring.push_back(inner.front());
    // Visits the last index down to 1; for four points that is 3, 2, 1. Point 0 is added on its
    // own afterwards to close the inner loop before the bridge back. Running against the outline
    // is what cancels the winding inside and leaves the middle unfilled.
    for (size_t i = inner.size(); i-- > 1;) ring.push_back(inner[i]);
    ring.push_back(inner.front());
    ring.push_back(outline.front());
    return ring;
}

// The result tells whether a geometry could be built, which lets a caller draw something simpler
// instead.
bool fillOutline(ID2D1DeviceContext* context, const Outline& outline, ID2D1Brush* brush) {
    ComPtr<ID2D1PathGeometry> path = pathOf(context, {&outline});
    if (!path) return false;
    context->FillGeometry(path.Get(), brush);
    return true;
}

// The border lies inside the outline, so it does not enlarge the shape. Colour 0 stands for the
// toolbar's own border colour.
void fillBorder(ID2D1DeviceContext* context, const Outline& outline, float width, uint32_t color) {
    if (width <= 0) return;
    ComPtr<ID2D1SolidColorBrush> brush = makeSolidBrush(context, color ? color : packedRgba(toolbarColors.border));
    if (brush) fillOutline(context, ringOf(outline, width), brush.Get());
}

// Both settings belong to the context and stay in force after the call.
void prepare(ID2D1DeviceContext* context) {
    context->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
    context->SetPrimitiveBlend(D2D1_PRIMITIVE_BLEND_SOURCE_OVER);
}

}  // namespace

// Takes the outer rectangle and removes the one pixel margin on each side itself, so callers must
// not pass an inset one. A height of 40 with radius 30 gives 19. Below 2 pixels the result is
// negative, which the outline builders have to limit.
float bodyRadius(const D2D1_RECT_F& rect, float radius) {
    float w = rect.right - rect.left - 2, h = rect.bottom - rect.top - 2;
    return std::min({w / 2, h / 2, std::max(radius, 0.0f)});
}

// Starts on the top edge after the left corner and goes clockwise. With radius 0 the arcs add
// nothing, and the last line ends on the start corner, so the final pop still removes a repeated
// point. With the largest radius the straight sides shrink to nothing and points coincide;
// insetOutline drops such repeats.
Outline roundRectOutline(const D2D1_RECT_F& rc, float radius) {
    float w = rc.right - rc.left, h = rc.bottom - rc.top;
    float r = std::clamp(radius, 0.0f, std::max(0.0f, std::min(w, h) / 2));
    Outline out;
    out.push_back(D2D1::Point2F(rc.left + r, rc.top));
    out.push_back(D2D1::Point2F(rc.right - r, rc.top));
    addArc(out, rc.right - r, rc.top + r, r, -kPi / 2, 0);
    out.push_back(D2D1::Point2F(rc.right, rc.bottom - r));
    addArc(out, rc.right - r, rc.bottom - r, r, 0, kPi / 2);
    out.push_back(D2D1::Point2F(rc.left + r, rc.bottom));
    addArc(out, rc.left + r, rc.bottom - r, r, kPi / 2, kPi);
    out.push_back(D2D1::Point2F(rc.left, rc.top + r));
    addArc(out, rc.left + r, rc.top + r, r, kPi, 3 * kPi / 2);
    out.pop_back();  // the start point again
    return out;
}

// The caret is one with the body's outline, so fill and border run around it without a seam. Its
// foot sits on the body's edge; base only decides the width and the side.
Outline caretOutline(const D2D1_RECT_F& body, float radius, float caretX, float tip, float base) {
    float left = body.left, top = body.top, right = body.right, bottom = body.bottom;
    float r = std::min({(bottom - top) / 2, (right - left) / 2, std::max(radius, 0.0f)});
    float half = std::max(1.0f, std::fabs(tip - base));
    float cx = caretX;
    // Keeps the foot on the straight part of the edge. For a body from 0 to 100 with r = 10 and
    // half = 6, the centre stays within 16 to 84, so a caret asked for at 5 lands at 16.
    if (cx > right - r - half) cx = right - r - half;
    else if (cx < left + r + half) cx = left + r + half;
    Outline out{D2D1::Point2F(cx, tip)};
    auto line = [&](float x, float y) { out.push_back(D2D1::Point2F(x, y)); };
    // With y down, a base below the tip means that the caret points up.
    if (base > tip) {  // caret on top
        line(cx + half, top);
        line(right - r, top);
        addArc(out, right - r, top + r, r, -kPi / 2, 0);
        line(right, bottom - r);
        addArc(out, right - r, bottom - r, r, 0, kPi / 2);
        line(left + r, bottom);
        addArc(out, left + r, bottom - r, r, kPi / 2, kPi);
        line(left, top + r);
        addArc(out, left + r, top + r, r, kPi, 3 * kPi / 2);
        line(cx - half, top);
    } else {
        line(cx - half, bottom);
        line(left + r, bottom);
        addArc(out, left + r, bottom - r, r, kPi / 2, kPi);
        line(left, top + r);
        addArc(out, left + r, top + r, r, kPi, 3 * kPi / 2);
        line(right - r, top);
        addArc(out, right - r, top + r, r, -kPi / 2, 0);
        line(right, bottom - r);
        addArc(out, right - r, bottom - r, r, 0, kPi / 2);
        line(cx + half, bottom);
    }
    return out;
}

// Moves each corner inwards so that both edges meeting there shift by d. The result has one point
// per distinct input point, or none if fewer than three are left.
Outline insetOutline(const Outline& outline, float d) {
    Outline pts;
    // Repeated points have to go first: an edge of length zero would make the normal divide by
    // zero.
    for (const D2D1_POINT_2F& p : outline)
        if (pts.empty() || std::hypot(p.x - pts.back().x, p.y - pts.back().y) > 1e-4f) pts.push_back(p);
    while (pts.size() > 1 && std::hypot(pts.front().x - pts.back().x, pts.front().y - pts.back().y) <= 1e-4f)
        pts.pop_back();
    size_t n = pts.size();
    if (n < 3) return {};
    float area = 0;
    // Twice the signed area, positive for a clockwise walk; its sign lets outlines of either
    // direction work.
    for (size_t i = 0; i < n; ++i) area += pts[i].x * pts[(i + 1) % n].y - pts[(i + 1) % n].x * pts[i].y;
    float side = area >= 0 ? 1.0f : -1.0f;  // inwards is the right-hand side of a clockwise walk (y down)
    auto normal = [&](D2D1_POINT_2F a, D2D1_POINT_2F b) {
        float dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
        return D2D1::Point2F(-dy / len * side, dx / len * side);
    };
    Outline out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        D2D1_POINT_2F prev = pts[(i + n - 1) % n], p = pts[i], next = pts[(i + 1) % n];
        D2D1_POINT_2F a = normal(prev, p), b = normal(p, next);
        // At the corner (0, 0) of a square the normals are (1, 0) and (0, 1), so k is 1 and the
        // point moves to (d, d). Where the outline nearly turns back on itself k would approach
        // zero, and the floor of 0.2 keeps the point from flying off.
        float k = std::max(1 + a.x * b.x + a.y * b.y, 0.2f);
        out.push_back(D2D1::Point2F(p.x + d * (a.x + b.x) / k, p.y + d * (a.y + b.y) / k));
    }
    return out;
}

// The painter draws with its origin at the rectangle's top left corner and must multiply its
// coordinates by the factor it gets: 2 for the bitmap, 1 when drawing straight to the context.
// Rectangles under one unit in either direction are skipped.
void paintSupersampled(ID2D1DeviceContext* context, const D2D1_RECT_F& rect, const Painter& painter) {
    if (!context || !painter) return;
    float w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (w < 1 || h < 1) return;
    UINT32 bw = UINT32(std::ceil(2 * w)), bh = UINT32(std::ceil(2 * h));
    if (!bw || !bh) return;
    D2D1_MATRIX_3X2_F transform;
    context->GetTransform(&transform);
    ComPtr<ID2D1Bitmap1> bitmap;
    D2D1_BITMAP_PROPERTIES1 props = D2D1::BitmapProperties1(
        D2D1_BITMAP_OPTIONS_TARGET, D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED), 96,
        96);
    // Without a bitmap the shape is still drawn, only without the supersampling. The translation
    // is applied before the caller's transform, so the origin matches what the painter expects.
    if (FAILED(context->CreateBitmap(D2D1::SizeU(bw, bh), nullptr, 0, props, &bitmap))) {
        context->SetTransform(D2D1::Matrix3x2F::Translation(rect.left, rect.top) *
                              *D2D1::Matrix3x2F::ReinterpretBaseType(&transform));
        painter(context, 1);
        context->SetTransform(transform);
        return;
    }
    // Holds a reference to the caller's target while the bitmap takes its place; target and
    // transform must both be back before the result is drawn.
    ComPtr<ID2D1Image> target;
    context->GetTarget(&target);
    context->SetTarget(bitmap.Get());
    context->SetTransform(D2D1::Matrix3x2F::Identity());
    prepare(context);
    // A new bitmap has no defined content, and what the shape leaves uncovered has to stay
    // transparent.
    context->Clear(D2D1::ColorF(0, 0, 0, 0));
    painter(context, 2);
    context->SetTarget(target.Get());
    context->SetTransform(transform);
    prepare(context);
    context->DrawBitmap(bitmap.Get(), &rect, 1, D2D1_INTERPOLATION_MODE_HIGH_QUALITY_CUBIC, nullptr, nullptr);
}

// Takes unscaled geometry and multiplies position, radius and border itself, so callers pass the
// factor and not scaled values.
void paintRoundRect(ID2D1DeviceContext* context, const D2D1_RECT_F& rect, float radius, ID2D1Brush* brush,
                    float borderWidth, float scale) {
    if (!context || !brush) return;
    D2D1_RECT_F R = D2D1::RectF(rect.left * scale, rect.top * scale, rect.right * scale, rect.bottom * scale);
    Outline outline = roundRectOutline(R, radius * scale);
    fillOutline(context, outline, brush);
    fillBorder(context, outline, borderWidth * scale, 0);
}

void paintRoundBar(ID2D1DeviceContext* context, const D2D1_RECT_F& rect, float radius, ID2D1Brush* brush,
                   float borderWidth) {
    if (!context || !brush) return;
    prepare(context);
    D2D1_RECT_F inner = D2D1::RectF(rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1);
    float w = inner.right - inner.left, h = inner.bottom - inner.top;
    // Computed from the outer rectangle, since bodyRadius takes off the margin that inner already
    // lacks.
    float r = bodyRadius(rect, radius);
    paintSupersampled(context, inner, [=](ID2D1DeviceContext* dc, float s) {
        paintRoundRect(dc, D2D1::RectF(0, 0, w, h), r, brush, borderWidth, s);
    });
}

void paintBarWithCaret(ID2D1DeviceContext* context, const D2D1_RECT_F& rect, float radius, ID2D1Brush* brush,
                       float borderWidth, float caretX, float tipY, float baseY, uint32_t borderColor) {
    if (!context || !brush) return;
    prepare(context);
    D2D1_RECT_F inner = D2D1::RectF(rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1);
    float r0 = bodyRadius(rect, radius);
    // Covers body and caret with a pixel to spare and ends on whole coordinates, so the bitmap is
    // not placed between pixels. With the tip at 0 and the body below it, the top becomes -1.
    D2D1_RECT_F area = D2D1::RectF(std::floor(rect.left), std::floor(std::min({tipY, baseY, inner.top}) - 1),
                                   std::ceil(inner.right + 1), std::ceil(std::max({tipY, baseY, inner.bottom}) + 1));
    // From here on everything is relative to the area's corner, where the painter has its origin.
    D2D1_RECT_F body = D2D1::RectF(inner.left - area.left, inner.top - area.top, inner.right - area.left,
                                   inner.bottom - area.top);
    float cx = caretX - area.left, tip = tipY - area.top, base = baseY - area.top;
    paintSupersampled(context, area, [=](ID2D1DeviceContext* dc, float s) {
        D2D1_RECT_F scaled = D2D1::RectF(body.left * s, body.top * s, body.right * s, body.bottom * s);
        Outline outline = caretOutline(scaled, r0 * s, cx * s, tip * s, base * s);
        // If the path cannot be built, a plain rounded body without a caret is drawn. It gets the
        // unscaled body because paintRoundRect does the scaling.
        if (!fillOutline(dc, outline, brush)) {
            paintRoundRect(dc, body, r0, brush, borderWidth, s);
            return;
        }
        fillBorder(dc, outline, borderWidth * s, borderColor);
    });
}

void paintPopupBackground(ID2D1DeviceContext* context, float width, float height, float scale, ID2D1Brush* brush,
                          float caretX, bool caretBelow, float borderWidth, uint32_t borderColor) {
    if (!context || !brush) return;
    // Whole sizes keep the edges on pixels, and c is the strip left free for the caret. At height
    // 100 and scale 1.5 it is 9, so with the caret below the body ends at 91 and the tip is at
    // 100.
    float W = std::floor(width), H = std::floor(height), c = 6 * scale;
    D2D1_RECT_F body = caretBelow ? D2D1::RectF(0, 0, W, H - c) : D2D1::RectF(0, c, W, H);
    float tipY = caretBelow ? H : 0, baseY = caretBelow ? H - c : c;
    paintBarWithCaret(context, body, 10 * scale, brush, borderWidth * scale, caretX, tipY, baseY, borderColor);
}

namespace {

// Fills the outline, then its inner border, into the frame; the outline is in frame pixels.
void composeBody(std::vector<uint32_t>& frame, int width, int height, const Outline& outline, Nimb::Color fill,
                 float borderWidth, uint32_t borderColor) {
    std::vector<float> body = Nimb::polygonCoverage({&outline}, width, height);
    // An empty result means there is no coverage to blend, and the frame stays as it was.
    // Otherwise the loops index it by frame position, so the frame must hold width times height
    // pixels.
    if (body.empty()) return;
    for (size_t i = 0; i < frame.size(); ++i) Nimb::blendCoverage(frame[i], fill, body[i]);
    if (borderWidth <= 0) return;
    // Blended over the fill, from a ring that shares the outer edge with the body.
    const Outline ring = ringOf(outline, borderWidth);
    std::vector<float> border = Nimb::polygonCoverage({&ring}, width, height);
    const Nimb::Color color = Nimb::Color::fromRgba(borderColor ? borderColor : packedRgba(toolbarColors.border));
    for (size_t i = 0; i < frame.size(); ++i) Nimb::blendCoverage(frame[i], color, border[i]);
}

Outline shifted(Outline outline, float dx, float dy) {
    for (D2D1_POINT_2F& p : outline) p = D2D1::Point2F(p.x + dx, p.y + dy);
    return outline;
}

}  // namespace

// A size of zero or less gives an empty vector, whereas one too small for a body gives a full
// frame of zero pixels. Callers can thus count on width times height entries for positive sizes.
std::vector<uint32_t> roundBarPixels(int width, int height, float radius, Nimb::Color fill, float borderWidth) {
    if (width <= 0 || height <= 0) return {};
    // Widened before multiplying, so that the product is not computed in int.
    std::vector<uint32_t> frame(size_t(width) * height, 0u);
    const D2D1_RECT_F rect = D2D1::RectF(0, 0, float(width), float(height));
    const float w = rect.right - rect.left - 2, h = rect.bottom - rect.top - 2;
    if (w < 1 || h < 1) return frame;
    // The outline is built at the origin with the margin already taken off, then moved by one
    // pixel to centre it in the frame.
    composeBody(frame, width, height, shifted(roundRectOutline(D2D1::RectF(0, 0, w, h), bodyRadius(rect, radius)), 1, 1),
                fill, borderWidth, 0);
    return frame;
}

std::vector<uint32_t> popupBackgroundPixels(int width, int height, float scale, Nimb::Color fill, float caretX,
                                            bool caretBelow, float borderWidth, uint32_t borderColor) {
    if (width <= 0 || height <= 0) return {};
    std::vector<uint32_t> frame(size_t(width) * height, 0u);
    // The geometry of paintPopupBackground and paintBarWithCaret, drawn at the frame's own resolution.
    const float W = float(width), H = float(height), c = 6 * scale;
    const D2D1_RECT_F rect = caretBelow ? D2D1::RectF(0, 0, W, H - c) : D2D1::RectF(0, c, W, H);
    const float tipY = caretBelow ? H : 0, baseY = caretBelow ? H - c : c;
    const D2D1_RECT_F inner = D2D1::RectF(rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1);
    if (inner.right - inner.left < 1 || inner.bottom - inner.top < 1) return frame;
    // Built from the inset rectangle but with the radius of the outer one, as paintBarWithCaret
    // does, so both ways give the same shape.
    Outline outline = caretOutline(inner, bodyRadius(rect, 10 * scale), caretX, tipY, baseY);
    composeBody(frame, width, height, outline, fill, borderWidth * scale, borderColor);
    return frame;
}

// Returns null without a context or when creation fails, so the result has to be tested before
// use.
ComPtr<ID2D1SolidColorBrush> makeSolidBrush(ID2D1DeviceContext* context, uint32_t rgba) {
    ComPtr<ID2D1SolidColorBrush> brush;
    if (context) context->CreateSolidColorBrush(Nimb::Color::fromRgba(rgba).toD2D(), &brush);
    return brush;
}

// Keeps the bar's content clear of the caret strip: 6 here is the unscaled counterpart of the 6 *
// scale in the popup painters, and they must change together. Both edges are set each time, so a
// caret that switches sides leaves no old inset behind.
void setCaretInset(Nimb::Node* barNode, bool caretBelow) {
    if (!barNode) return;
    barNode->setPosition(Nimb::Flex::EdgeTop, caretBelow ? 0 : 6);
    barNode->setPosition(Nimb::Flex::EdgeBottom, caretBelow ? 6 : 0);
}

}  // namespace ToolbarChrome
