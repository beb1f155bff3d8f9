/*
 * Builds, draws and edits the head-less connector whose state is one pen curve of anchors plus a
 * style number: plain, wave or three-point angle, or a highlighter band. A gesture runs through
 * hitTest, dragBegin, dragMove and dragEnd, which share the curve, the last hit and the active
 * handle. Painting first pulls attached ends back onto their shapes and then strokes whatever the
 * anchors say. For an angle, anchor 1 is the vertex, and the side being measured is fixed once and
 * then feeds the arc, the label text and the label position alike.
 */
#include <windows.h>

#include <algorithm>
#include <cmath>

#include "Annot/AnnotDevice.h"
#include "Annot/AnnotHost.h"
#include "Annot/ConnectorEdit.h"
#include "Annot/ShapeConnector.h"
#include "Annot/ShapeStore.h"
#include "Annot/ShapeText.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr float kPi = 3.14159265358979f;

// x reduced into [0, 2π).
float reduceAngle(float x) {
    // fmod keeps the sign of x, so a negative remainder is moved up one turn: -π/2 becomes 3π/2.
    float r = std::fmod(x, 2 * kPi);
    return r < 0 ? r + 2 * kPi : r;
}

}  // namespace

// Without a style bar the member defaults stay in force. The colour and width must be settled
// before the brush and stroke style are made from them.
ShapeLine::ShapeLine(AnnotHost* h, bool isMarker, int lineStyle) : ShapeBase(h), marker(isMarker), style(lineStyle) {
    ShapeStyle* sub = h && h->styleBar() ? &h->style : nullptr;
    if (sub) {
        color = sub->currentColor();
        float px = sub->currentWidth * h->styleBar()->styleScale();
        if (marker) {
            color.a = std::clamp(sub->markerOpacity / 100.0f, 0.1f, 1.0f);
            // A marker band is seven times the pen width; storeToolStyle and onWheel divide by 7
            // to get back to the tool's own width.
            width = 7 * px;
        } else {
            width = px;
            dashed = sub->lineDash;
            roundCap = sub->roundCap;
        }
    }
    // Both ends of an angle start out free, and toggleFreeEndAt refuses style 2, so a double click
    // leaves them so.
    if (style == 2) curve.startFree = curve.endFree = true;
    brush = annotBrush(color);
    rebuildStrokeStyle();
}

// The Direct2D stroke style is immutable and can be shared between copies. A copy is never in the
// middle of being created, so creating keeps its default of false.
ShapeLine::ShapeLine(const ShapeLine& o)
    : ShapeBase(o), curve(o.curve), hit(o.hit), strokeStyle(o.strokeStyle), color(o.color), width(o.width),
      dashed(o.dashed), roundCap(o.roundCap), marker(o.marker), style(o.style), firstPointPlaced(o.firstPointPlaced),
      firstArmDone(o.firstArmDone), innerSide(o.innerSide), sideDecided(o.sideDecided) {
    brush = annotBrush(color);  // restyling a copy never recolours the original
}

void ShapeLine::setColor(const D2D1_COLOR_F& c) {
    color = c;
    setBrushColor(brush, c);
}

// Depends on width, cap and dash, so it has to follow each change to them, as in applyToolStyle,
// onWheel and restoreState.
void ShapeLine::rebuildStrokeStyle() {
    strokeStyle = connectorStrokeStyle(annotFactory(), width, roundCap, dashed);
}

PointList ShapeLine::wavePoints() {
    if (curve.anchors.size() < 2) return {};
    D2D1_POINT_2F A = curve.anchors.front(), B = curve.anchors.back();
    float L = pointDistance(A, B);
    if (L < 1) return {};
    // One wave is lambda long and sampled about 24 times, but never finer than one pixel. With
    // width 4, dpi 1 and L 200: h is 24, lambda 48, the step 2, so n is 100, the amplitude a is
    // 4.8 and the taper T is 12.
    float h = std::max(4.5f * width, 24 * dpi()), lambda = 2 * h;
    int n = std::max(24, static_cast<int>(std::floor(L / std::max(lambda / 24, 1.0f))));
    float a = std::min(0.13f * L, 1.2f * width), T = std::min(0.5f * h, 0.18f * L);
    D2D1_POINT_2F u = D2D1::Point2F((B.x - A.x) / L, (B.y - A.y) / L), m = D2D1::Point2F(-u.y, u.x);
    PointList out{A};
    for (int i = 1; i <= n; ++i) {
        float t = i * L / n, f = 1;
        // The swing fades in and out smoothly over T at both ends, so the wave meets its anchors
        // exactly. With T 12, the point at t = 6 has v = 0.5 and gets half the amplitude.
        if (T > 0.5f) {
            float v = std::clamp(std::min(t, L - t) / T, 0.0f, 1.0f);
            f = v * v * (3 - 2 * v);
        }
        float o = f * a * std::sin(2 * kPi * t / lambda);
        out.push_back(D2D1::Point2F(A.x + t * u.x + o * m.x, A.y + t * u.y + o * m.y));
    }
    return out;
}

ComPtr<ID2D1PathGeometry> ShapeLine::waveGeometry() {
    return polylineGeometry(annotFactory(), wavePoints());
}

// Screen y grows downwards, so a decreasing angle turns counter-clockwise on screen. With the
// first arm pointing right (0) and the second up (-π/2), alpha - beta is π/2: the span is 90° from
// the first arm. With the arms swapped the difference is 3π/2, so it is measured from the second
// arm and is 90° again.
float ShapeLine::angleSpan(float* start) {
    if (start) *start = 0;
    if (curve.anchors.size() < 3) return 0;
    const auto& p = curve.anchors;
    float alpha = std::atan2(p[0].y - p[1].y, p[0].x - p[1].x), beta = std::atan2(p[2].y - p[1].y, p[2].x - p[1].x);
    // Until the side is decided the smaller angle is taken. Afterwards the side is kept, so an arm
    // dragged past the straight line reads 200° and doesn't fall back to 160°.
    bool side = sideDecided ? innerSide : reduceAngle(alpha - beta) <= kPi;
    if (start) *start = side ? alpha : beta;
    return side ? reduceAngle(alpha - beta) : reduceAngle(beta - alpha);
}

std::wstring ShapeLine::angleLabel() {
    long degrees = 0;
    const auto& p = curve.anchors;
    // An arm shorter than half a pixel has no usable direction, so the label stays at 0°.
    if (p.size() >= 3 && pointDistance(p[0], p[1]) >= 0.5f && pointDistance(p[2], p[1]) >= 0.5f)
        degrees = std::lround(angleSpan(nullptr) * 180 / kPi);
    return std::to_wstring(degrees) + L"°";
}

// Fixes the measured side once, as soon as both arms are longer than 3 dpi units; shorter arms
// could point anywhere and would lock in a random side. Later calls return at once.
void ShapeLine::decideSide() {
    const auto& p = curve.anchors;
    if (sideDecided || p.size() < 3) return;
    float s = 3 * dpi();
    if (pointDistance(p[0], p[1]) <= s || pointDistance(p[2], p[1]) <= s) return;
    float alpha = std::atan2(p[0].y - p[1].y, p[0].x - p[1].x), beta = std::atan2(p[2].y - p[1].y, p[2].x - p[1].x);
    innerSide = reduceAngle(alpha - beta) <= kPi;
    sideDecided = true;
}

void ShapeLine::updateBoundLabels() {
    if (style != 2 || !host || !host->shapeStore) return;
    std::wstring label = angleLabel();
    // Labels are found through their owner pointer; undone ones are passed over and keep their old
    // text.
    for (const auto& e : host->shapeStore->entries)
        if (auto* text = dynamic_cast<ShapeText*>(e.get()); text && !text->undone && text->owner == this)
            text->setAutoText(label);
}

// Needs three anchors, which the callers check. With width 4 and dpi 1 the wanted radius is 34.8,
// but arms of 60 limit it to 27 so that the arc stays well inside the shorter arm.
float ShapeLine::arcRadius() {
    const auto& p = curve.anchors;
    float s = dpi();
    float arm = std::min(pointDistance(p[0], p[1]), pointDistance(p[2], p[1]));
    return std::min(std::max(18 * 1.6f * s + 1.5f * width, 30 * s), 0.45f * arm);
}

void ShapeLine::paint(ID2D1DeviceContext* dc) {
    if (!dc || !brush) return;
    // Attached shapes may have moved since the last paint, so the ends are refreshed before the
    // label gap and the stroke use them.
    reanchorConnector(host, curve);
    brush->SetColor(color);
    if (host) host->paintWithLabelGap(dc, this, [&] { paintStroke(dc); });
    else paintStroke(dc);
}

void ShapeLine::paintStroke(ID2D1DeviceContext* dc) {
    const auto& p = curve.anchors;
    // After the first click of an angle both anchors coincide and a line would have no length, so
    // a dot shows where the point was placed.
    if (style == 2 && p.size() == 2 && std::fabs(p[0].x - p[1].x) < 0.5f && std::fabs(p[0].y - p[1].y) < 0.5f) {
        float r = std::max(0.6f * width, 2.0f);
        dc->FillEllipse(D2D1::Ellipse(p[0], r, r), brush.Get());
        return;
    }
    // When the host declines to paint the band, the marker falls through to the ordinary stroke
    // below.
    if (marker && p.size() >= 2 && host && host->paintMarkerStroke(dc, p.front(), p.back(), width, color))
        return;
    if (style == 1) {
        strokeConnector(dc, wavePoints(), brush.Get(), width, roundCap, dashed);
        return;
    }
    strokeConnector(dc, curve.flatten(), brush.Get(), width, roundCap, dashed);
    if (style == 2 && p.size() >= 3 && pointDistance(p[0], p[1]) >= 1 && pointDistance(p[2], p[1]) >= 1) {
        float start = 0, span = angleSpan(&start);
        float r = arcRadius();
        if (span >= 0.0001f && r >= 2) {
            // Segments cover about 5° each, with at least eight: a 92° span gives 18, a 30° span
            // 8. The angle is subtracted because angleSpan measures in the decreasing direction.
            int n = std::max(8, static_cast<int>(std::floor(span / (5 * kPi / 180))));
            PointList arc;
            for (int i = 0; i <= n; ++i) {
                float a = start - i * span / n;
                arc.push_back(D2D1::Point2F(p[1].x + r * std::cos(a), p[1].y + r * std::sin(a)));
            }
            strokeConnector(dc, arc, brush.Get(), std::max(width, 1.0f), roundCap, dashed);
        }
    }
}

std::unique_ptr<ShapeBase> ShapeLine::cloneForHost(AnnotHost* target) {
    auto copy = copyForHost(*this, target);
    copy->creating = false;
    return copy;
}

void ShapeLine::remapShapeRefs(const std::function<ShapeBase*(ShapeBase*)>& map) {
    ConnectorEdit::remapLinks(curve, map);
}

void ShapeLine::applyToolStyle() {
    if (!host || !host->styleBar()) return;
    ShapeStyle& sub = host->style;
    if (marker) {
        // While the pen tool is in fading ink mode, its settings are neither applied to a marker
        // nor overwritten by one.
        if (sub.fadingInk) return;
        D2D1_COLOR_F c = sub.currentColor();
        c.a = std::clamp(sub.markerOpacity / 100.0f, 0.05f, 1.0f);
        setColor(c);
        width = std::max(1.0f, 7 * sub.currentWidth * host->styleBar()->styleScale());
    } else {
        width = std::max(1.0f, sub.currentWidth * host->styleBar()->styleScale());
        dashed = sub.lineDash;
        roundCap = sub.roundCap;
        setColor(sub.currentColor());
    }
    rebuildStrokeStyle();
    host->repaint();
}

void ShapeLine::storeToolStyle() {
    if (!host || !host->styleBar()) return;
    ShapeStyle& sub = host->style;
    if (marker) {
        if (sub.fadingInk) return;
        // The other pen modes are switched off so that the tool is left in marker mode, with the
        // opacity as a percentage: alpha 0.5 is stored as 50.
        sub.penDash = sub.softPen = sub.fadingInk = false;
        sub.marker = true;
        sub.markerOpacity = std::clamp(static_cast<int>(std::lround(color.a * 100)), 10, 100);
        host->styleBar()->setToolWidth(ToolId::Pen, width / 7);
    } else {
        sub.lineMode = true;
        sub.lineDash = dashed;
        sub.roundCap = roundCap;
        host->styleBar()->setToolWidth(ToolId::Arrow, width);
    }
}

uint32_t ShapeLine::packedColor() {
    D2D1_COLOR_F c = color;
    // The marker's opacity is a setting of its own, so the reported colour is opaque.
    if (marker) c.a = 1;
    return packColor(c);
}

void ShapeLine::paintDragger(ID2D1DeviceContext* dc) {
    curve.paintAnchorHandles(dc, dpi(), whiteBrush.Get(), accentBrush.Get(), shadowBrush.Get(), curve.dragKind != 0,
                             style == 0 && !curve.curveMode);
}

void ShapeLine::hitTest(float x, float y) {
    reanchorConnector(host, curve);
    // New anchors can be inserted only into a selected plain straight line, in line with the
    // handles paintDragger offers.
    bool allowInsert = host && host->selected == this && style == 0 && !curve.curveMode;
    hit = curve.hitAnchors(x, y, dpi(), curve.dragKind != 0, allowInsert);
    // Anchors take precedence; the body of a smooth curve counts only when no anchor was hit.
    if (hit.kind == 0 && curve.curveMode && hitBody(x, y)) hit.kind = 3;
    ConnectorEdit::applyHit(*this, curve, hit);
}

bool ShapeLine::hitBody(float x, float y) {
    if (!curve.curveMode) return curve.hitAnchors(x, y, dpi(), false, false).kind != 0;
    // The tolerance is measured from the centre line, so half the stroke is added: width 10 at dpi
    // 1 can be hit up to 11 away.
    return distanceToPolyline(D2D1::Point2F(x, y), curve.flatten()) <= 6 * dpi() + 0.5f * width;
}

void ShapeLine::dragBegin(float x, float y) {
    D2D1_POINT_2F p = D2D1::Point2F(x, y);
    // An angle is built over several presses. The first puts both anchors on one point, and
    // dragging pulls out the first arm. If it was released too short, the next press places anchor
    // 1 anew; once the arm is done, a press adds the third anchor. With three anchors the angle is
    // edited like any other line.
    if (style == 2 && curve.anchors.size() < 3) {
        if (firstArmDone) {
            curve.anchors.resize(2);
            curve.anchors.push_back(p);
            if (pointDistance(p, curve.anchors[1]) > 3 * dpi()) decideSide();
        } else if (firstPointPlaced) {
            curve.anchors.resize(2);
            curve.anchors[1] = p;
        } else {
            curve.assignLine(p, p);
            firstPointPlaced = true;
        }
        creating = true;
        hit = AnchorHit{2, static_cast<int>(curve.anchors.size()) - 1, -1};
    } else if (curve.anchors.size() >= 2) {
        creating = false;
        // No grabbed handle means no drag begins, and dragMove returns on a dragKind of 0.
        if (activeHandle != -1) curve.beginAnchorDrag(hit, x, y);
        return;
    } else {
        curve.assignLine(p, p);
        creating = true;
        attachStartAt(host, curve, x, y);
        hit = AnchorHit{2, 1, -1};
    }
    hit.insertIndex = -1;
    activeHandle = 1;
    curve.beginAnchorDrag(hit, x, y);
    curve.moveSingle = true;
}

void ShapeLine::dragMove(float x, float y) {
    if (curve.dragKind == 0) return;
    ConnectorEdit::snapDraggedEnd(curve, x, y);
    curve.dragAnchor(x, y);
    dragLinkedEnd(host, curve, creating, x, y);
    if (style == 2 && curve.anchors.size() >= 3) {
        // The side must be settled first, since the label text is computed from it.
        decideSide();
        updateBoundLabels();
    }
}

void ShapeLine::dragEnd(float, float) {
    if (style == 0) ConnectorEdit::dropRedundantAnchor(curve, dpi());
    ConnectorEdit::resetDrag(curve);
    creating = false;
    auto& p = curve.anchors;
    if (style == 2) {
        if (!firstArmDone) {
            // A first arm of 3 dpi units or less doesn't count, so a plain click leaves the angle
            // waiting for its vertex.
            if (p.size() >= 2 && pointDistance(p[0], p[1]) > 3 * dpi()) firstArmDone = true;
        } else if (p.size() == 3) {
            updateBoundLabels();
        }
    } else if (p.size() >= 2) {
        float s = dpi();
        // A line too short to see or grab is stretched along its direction. At width 4 and dpi 1
        // the minimum is 24, so (0,0) to (6,8) ends at (14.4,19.2); a mere click gives a line of
        // 24 to the right.
        float e = marker ? std::max(2 * width, 8 * s) : std::max(6 * width, 24 * s);
        if (ConnectorEdit::anchorLength(curve) < e) {
            D2D1_POINT_2F a = p.front(), b = p.back();
            float f = pointDistance(a, b);
            D2D1_POINT_2F d = f < 1 ? D2D1::Point2F(1, 0) : D2D1::Point2F((b.x - a.x) / f, (b.y - a.y) / f);
            p.back() = D2D1::Point2F(a.x + d.x * e, a.y + d.y * e);
            // The end was written directly, so the cached curve no longer matches the anchors.
            curve.cacheValid = false;
        }
    }
    reanchorConnector(host, curve);
}

void ShapeLine::onWheel(float, float, int delta) {
    if (!host || !host->styleBar()) return;
    float s = dpi(), w;
    // One wheel step changes the pen width by one dpi unit and thus the band by seven. The width
    // that setToolWidth returns is what counts; if it equals the old one, nothing is rebuilt.
    if (marker) w = 7 * host->styleBar()->setToolWidth(ToolId::Pen, (width + (delta < 0 ? -7 * s : 7 * s)) / 7);
    else w = host->styleBar()->setToolWidth(ToolId::Arrow, width + (delta < 0 ? -s : s));
    if (w == width) return;
    width = w;
    rebuildStrokeStyle();
    host->repaint();
}

void ShapeLine::setHandleCursor() {
    ConnectorEdit::setHandleCursor(*this);
}

bool ShapeLine::beginFreehand(float x, float y) {
    if (marker || style != 0) return false;
    ConnectorEdit::beginCurve(curve, x, y);
    creating = false;
    return true;
}

void ShapeLine::addFreehandPoint(float x, float y, int flags) {
    ConnectorEdit::addCurvePoint(curve, x, y, flags != 0, dpi());
}

void ShapeLine::previewFreehandPoint(float x, float y, int flags) {
    ConnectorEdit::previewCurvePoint(curve, x, y, flags != 0, dpi());
}

void ShapeLine::endFreehand() {
    curve.hasPreview = false;
}

size_t ShapeLine::pointCount() {
    return curve.anchors.size();
}

std::vector<float> ShapeLine::saveState() {
    // Only the width and the curve go into the state; colour, dash and cap are not part of it.
    return ConnectorEdit::saveState(width, curve);
}

void ShapeLine::restoreState(const std::vector<float>& state) {
    if (ConnectorEdit::restoreState(state, width, curve)) rebuildStrokeStyle();
}

bool ShapeLine::moveBy(float dx, float dy) {
    // Shifting every point equally leaves the angle as it was, so the labels need no update here.
    ConnectorEdit::moveBy(curve, dx, dy);
    return true;
}

D2D1_RECT_F ShapeLine::bounds() {
    return ConnectorEdit::bounds(curve, 6 * dpi() + width);
}

bool ShapeLine::rotateAbout(float cx, float cy, float angle) {
    if (!ConnectorEdit::rotateAbout(curve, cx, cy, angle)) return false;
    updateBoundLabels();
    return true;
}

bool ShapeLine::scaleFrom(float ax, float ay, float frameAngle, float sx, float sy) {
    if (!ConnectorEdit::scaleFrom(curve, ax, ay, frameAngle, sx, sy)) return false;
    // Unequal factors for the two axes change the angle between the arms.
    updateBoundLabels();
    return true;
}

bool ShapeLine::isLinked() {
    return curve.startLink.target || curve.endLink.target;
}

bool ShapeLine::linkStartPoint(D2D1_POINT_2F* out) {
    return ConnectorEdit::linkStartPoint(curve, out);
}

bool ShapeLine::linkMidpoint(D2D1_POINT_2F* out) {
    return connectorMidpoint(curve, out);
}

bool ShapeLine::hitsLinkMidpoint(D2D1_POINT_2F p, float scale) {
    return hitsConnectorMidpoint(curve, p.x, p.y, scale);
}

void ShapeLine::reanchorLinks() {
    reanchorConnector(host, curve);
}

bool ShapeLine::labelPoint(float* x, float* y) {
    const auto& p = curve.anchors;
    if (style != 2 || p.size() < 3) return ConnectorEdit::halfwayPoint(curve, x, y);
    if (pointDistance(p[0], p[1]) < 1 || pointDistance(p[2], p[1]) < 1) return false;
    float d = dpi(), g = 18 * d, start = 0, span = angleSpan(&start), r = arcRadius();
    // The label sits on the bisector of the measured span; the half sizes t and u of its box are
    // estimated from the number of characters.
    float theta = start - span / 2, c = std::cos(theta), s = std::sin(theta);
    float t = 0.29f * g * static_cast<float>(angleLabel().size()) + 8 * d, u = 0.675f * g + 8 * d;
    // clear keeps the box outside the arc, fit keeps it between the arms, and the larger wins. For
    // 90° with width 4, dpi 1 and long arms, clear is about 77.8 and fit about 52.3. The clamp
    // stops a very narrow angle from dividing by almost zero.
    float clear = std::fabs(s) * u + std::fabs(c) * t + r + 10 * d + 0.5f * width;
    float fit = (std::fabs(c) * u + std::fabs(s) * t + 6 * d) / std::sin(std::clamp(span / 2, 0.05f, 1.5f));
    float reach = std::max(clear, fit);
    if (x) *x = p[1].x + reach * c;
    if (y) *y = p[1].y + reach * s;
    return true;
}

bool ShapeLine::toggleFreeEndAt(float x, float y) {
    if (style == 2 || !host || host->selected != this || !curve.toggleFreeEnd(x, y, dpi())) return false;
    host->repaint();
    return true;
}
