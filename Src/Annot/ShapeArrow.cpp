/*
 * Draws and edits an arrow whose anchors and end links live in one curve object, and words the
 * length label of a dimension line. Much of the editing is handed to ConnectorEdit and the curve
 * itself. Head form 1 is a filled outline derived from anchors and width, which dragging, moving,
 * turning, scaling and restyling rebuild; the other forms are stroked from the flattened curve at
 * each paint. hitTest leaves its finding in hit and activeHandle, dragBegin starts from these,
 * dragMove acts while the curve has a drag kind, and dragEnd enforces a minimum length.
 */
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

#include "Annot/AnnotDevice.h"
#include "Annot/AnnotHost.h"
#include "Annot/ConnectorEdit.h"
#include "Annot/ShapeBox.h"
#include "Annot/ShapeConnector.h"

using Microsoft::WRL::ComPtr;

namespace {

// Uniform in [-1, 1) from one generator per process, seeded once from the system's random device.
float funRandom() {
    static std::mt19937 generator{std::random_device{}()};
    return std::uniform_real_distribution<float>(-1.0f, 1.0f)(generator);
}

}  // namespace

// Style values are taken just when the host has a style bar; otherwise the members keep their
// defaults. A negative headForm means the head set in the style, or form 0 without one.
ShapeArrow::ShapeArrow(AnnotHost* h, int headForm, bool isDimension) : ShapeBase(h), dimension(isDimension) {
    ShapeStyle* sub = h && h->styleBar() ? &h->style : nullptr;
    if (sub) {
        color = sub->currentColor();
        width = sub->currentWidth * h->styleBar()->styleScale();
        dashed = sub->lineDash;
        roundCap = sub->roundCap;
    }
    head = headForm >= 0 ? headForm : sub ? sub->arrowHead : 0;
    if (head == 4) {
        // Chosen once per arrow and carried along by copies, so repaints don't make the shape
        // jitter. The scale falls between 0.85 and 1.15 and the angle within 7 degrees either way.
        funScale = 1 + 0.15f * funRandom();
        funAngle = 0.122173056f * funRandom();
    }
    brush = annotBrush(color);
    rebuildStrokeStyles();
}

// A member added to the class must be added to this list too, or copies lose its value. The stroke
// styles and the outline geometry can be shared since Direct2D never alters them once built; a
// brush can change colour, so each copy makes its own.
ShapeArrow::ShapeArrow(const ShapeArrow& o)
    : ShapeBase(o), curve(o.curve), hit(o.hit), bigGeometry(o.bigGeometry), bigOutline(o.bigOutline),
      strokeStyle(o.strokeStyle), solidStyle(o.solidStyle), color(o.color), width(o.width), head(o.head),
      funScale(o.funScale), funAngle(o.funAngle), dashed(o.dashed), roundCap(o.roundCap), dimension(o.dimension) {
    brush = annotBrush(color);  // restyling a copy never recolours the original
}

void ShapeArrow::setColor(const D2D1_COLOR_F& c) {
    color = c;
    setBrushColor(brush, c);
}

// Both styles depend on width and cap, and one of them on the dash setting, so this has to follow
// a change of any of these.
void ShapeArrow::rebuildStrokeStyles() {
    ID2D1Factory1* factory = annotFactory();
    strokeStyle = connectorStrokeStyle(factory, width, roundCap, dashed);
    solidStyle = connectorStrokeStyle(factory, width, roundCap, false);
}

// Clears the old outline first, so forms other than 1 and curves with too few points end up with
// none. paintStroke then tries again for form 1.
void ShapeArrow::rebuildGeometry() {
    bigGeometry.Reset();
    bigOutline.clear();
    if (head != 1) return;
    bigOutline = curvedArrowPolygon(curve.anchors, std::max(1.0f, width) * 2.5f);
    if (bigOutline.size() >= 3) bigGeometry = outlineGeometry(bigOutline);
}

// Length of the head of form 4: 0.16 of the distance between the ends, at least width + 14, with
// the cap of 1.3 x (2 x width + 10) winning over both. For width 4, a distance of 120 gives 19.2,
// while 200 would give 32 and is cut to 23.4.
float ShapeArrow::headBack(const PointList& pts) const {
    float chord = pts.size() >= 2 ? pointDistance(pts.back(), pts.front()) : 0;
    return std::min(std::max(width + 14, 0.16f * chord), 1.3f * (2 * width + 10));
}

// Returns the points to stroke and stores in headFrom the point from which the end head is aimed.
// Fewer than two flattened points give an empty list and leave headFrom untouched.
PointList ShapeArrow::bodyPoints(D2D1_POINT_2F* headFrom) {
    PointList pts = curve.flatten();
    if (pts.size() < 2) return {};
    if (headFrom) *headFrom = pts[pts.size() - 2];
    if (!curve.curveMode && head == 4) return funArrowPoints(pts, funScale, funAngle, headFrom, headBack(pts));
    return pts;
}

void ShapeArrow::paint(ID2D1DeviceContext* dc) {
    if (!dc || curve.anchors.empty()) return;
    // Done before drawing so that linked ends are brought up to date with the shapes they are
    // attached to.
    reanchorConnector(host, curve);
    if (host) host->paintWithLabelGap(dc, this, [&] { paintStroke(dc); });
    else paintStroke(dc);
}

void ShapeArrow::paintStroke(ID2D1DeviceContext* dc) {
    if (brush) brush->SetColor(color);
    if (head == 1) {
        if (!bigGeometry) rebuildGeometry();
        if (bigGeometry && brush) dc->FillGeometry(bigGeometry.Get(), brush.Get());
    } else if (brush) {
        PointList flat = curve.flatten();
        D2D1_POINT_2F from{};
        PointList body = bodyPoints(&from);
        // bodyPoints is empty when the flattened curve has fewer than two points, so this test
        // also covers the indexing of flat below.
        if (body.size() >= 2) {
            strokeConnector(dc, body, brush.Get(), width, roundCap, dashed);
            D2D1_POINT_2F first = flat[0], second = flat[1], beforeLast = flat[flat.size() - 2], last = flat.back();
            std::vector<PointList> heads;
            if (head == 3) {
                heads = endTickSegments(curve, width);
            } else if (head == 2) {
                // One head at each end, each aimed outwards from the neighbouring point of the
                // flattened curve.
                heads = {openHeadPoints(second, first, width, 1.1f), openHeadPoints(beforeLast, last, width, 1.1f)};
            } else {
                float k = 1.1f;
                // Turns the wanted head length into a multiple of 2 x width + 10: at width 4, a
                // length of 19.2 gives 19.2 / 18 = 1.07. hitFunBody uses the same formula, so
                // change both together or clicks will miss the drawn head.
                if (head == 4 && !curve.curveMode) k = headBack(flat) / std::max(1.0f, 2 * width + 10);
                else from = beforeLast;
                heads = {openHeadPoints(from, last, width, k)};
            }
            // Heads are stroked undashed even on a dashed line, where gaps would break up their
            // short strokes.
            for (const PointList& h : heads) strokeConnector(dc, h, brush.Get(), width, roundCap, false);
        }
    }
}

std::unique_ptr<ShapeBase> ShapeArrow::cloneForHost(AnnotHost* target) {
    // An arrow copied while still being drawn counts as finished in the copy.
    auto copy = copyForHost(*this, target);
    copy->creating = false;
    return copy;
}

// The links hold pointers to other shapes; this lets the caller replace them, for example with the
// copies of those shapes.
void ShapeArrow::remapShapeRefs(const std::function<ShapeBase*(ShapeBase*)>& map) {
    ConnectorEdit::remapLinks(curve, map);
}

// Takes over width, dash, cap and colour but leaves the head form alone. The new values must be in
// place before the stroke styles and the outline are rebuilt from them.
void ShapeArrow::applyToolStyle() {
    if (!host || !host->styleBar()) return;
    ShapeStyle& sub = host->style;
    width = std::max(1.0f, sub.currentWidth * host->styleBar()->styleScale());
    dashed = sub.lineDash;
    roundCap = sub.roundCap;
    setColor(sub.currentColor());
    rebuildStrokeStyles();
    rebuildGeometry();
    host->repaint();
}

void ShapeArrow::storeToolStyle() {
    if (!host || !host->styleBar()) return;
    ShapeStyle& sub = host->style;
    // A dimension line is recorded as a line form and leaves the stored arrow head as it was.
    if (host->currentTool() == ToolId::Dimension || dimension) {
        sub.lineMode = true;
        sub.lineForm = LineForm::Dimension;
    } else {
        sub.lineMode = false;
        sub.arrowHead = head;
    }
    sub.lineDash = dashed;
    sub.roundCap = roundCap;
    host->styleBar()->setToolWidth(ToolId::Arrow, width);
}

uint32_t ShapeArrow::packedColor() {
    return packColor(color);
}

void ShapeArrow::paintDragger(ID2D1DeviceContext* dc) {
    // The last argument has to agree with allowInsert in hitTest, or the handles shown and the
    // handles that react would differ.
    curve.paintAnchorHandles(dc, dpi(), whiteBrush.Get(), accentBrush.Get(), shadowBrush.Get(), curve.dragKind != 0,
                             head != 4 && !dimension && !curve.curveMode);
}

void ShapeArrow::hitTest(float x, float y) {
    reanchorConnector(host, curve);
    bool allowInsert = host && host->selected == this && head != 4 && !dimension && !curve.curveMode;
    hit = curve.hitAnchors(x, y, dpi(), curve.dragKind != 0, allowInsert);
    // Anchors take precedence; the body is tried when none was hit, and counts as kind 3.
    if (hit.kind == 0) {
        bool body = head == 4 ? hitFunBody(x, y) : curve.curveMode && hitCurveBody(x, y);
        if (body) hit.kind = 3;
    }
    ConnectorEdit::applyHit(*this, curve, hit);
}

bool ShapeArrow::hitCurveBody(float x, float y) {
    if (!curve.curveMode) return curve.hitAnchors(x, y, dpi(), false, false).kind != 0 || hitFunBody(x, y);
    // The reach is 6 scaled pixels plus half the line width: 8 px at width 4 and a scale of 1.
    return distanceToPolyline(D2D1::Point2F(x, y), curve.flatten()) <= 6 * dpi() + 0.5f * width;
}

// Tests the body as drawn, with its random bend, and then the head. The reach is half that of
// hitCurveBody, so 4 px at width 4 and a scale of 1.
bool ShapeArrow::hitFunBody(float x, float y) {
    if (head != 4 || curve.anchors.size() < 2) return false;
    D2D1_POINT_2F from{};
    PointList body = bodyPoints(&from);
    float reach = (6 * dpi() + 0.5f * width) / 2;  // half the hit stroke's width
    D2D1_POINT_2F p = D2D1::Point2F(x, y);
    if (distanceToPolyline(p, body) <= reach) return true;
    PointList flat = curve.flatten();
    PointList h = openHeadPoints(from, flat.back(), width, headBack(flat) / std::max(1.0f, 2 * width + 10));
    return h.size() >= 2 && distanceToPolyline(p, h) <= reach;
}

// With two or more anchors, a press on a handle or on the selected arrow edits the existing line.
// Any other press starts a new line with both ends at the pointer and goes on by dragging anchor
// 1, its end.
void ShapeArrow::dragBegin(float x, float y) {
    if ((activeHandle != -1 || (host && host->selected == this)) && curve.anchors.size() >= 2) {
        creating = false;
        curve.beginAnchorDrag(hit, x, y);
    } else {
        curve.assignLine(D2D1::Point2F(x, y), D2D1::Point2F(x, y));
        creating = true;
        attachStartAt(host, curve, x, y);
        hit = AnchorHit{2, 1, -1};
        activeHandle = 1;
        curve.beginAnchorDrag(hit, x, y);
        curve.moveSingle = true;
    }
    rebuildGeometry();
}

void ShapeArrow::dragMove(float x, float y) {
    if (curve.dragKind == 0) return;
    ConnectorEdit::snapDraggedEnd(curve, x, y);
    curve.dragAnchor(x, y);
    dragLinkedEnd(host, curve, creating, x, y);
    rebuildGeometry();
}

// Finishes the drag and stretches an arrow that is too short to show its head. At width 4 and a
// scale of 1 the minimum is 18 px for form 1, 48 for form 4 and 24 for the rest.
void ShapeArrow::dragEnd(float, float) {
    ConnectorEdit::dropRedundantAnchor(curve, dpi());
    ConnectorEdit::resetDrag(curve);
    creating = false;
    auto& p = curve.anchors;
    if (p.size() >= 2) {
        float L = ConnectorEdit::anchorLength(curve), s = dpi();
        float e = head == 1 ? std::max(1.0f, width) * 2.5f + 8 * s
                  : head == 4 ? std::max(7 * width, 48 * s)
                              : std::max(6 * width, 24 * s);
        if (L < e) {
            D2D1_POINT_2F a = p[p.size() - 2], b = p.back();
            float f = pointDistance(a, b);
            // A last leg under 1 px has no usable direction, so the arrow points right. A mere
            // click thus leaves an arrow 24 px long at width 4.
            D2D1_POINT_2F d = f < 1 ? D2D1::Point2F(1, 0) : D2D1::Point2F((b.x - a.x) / f, (b.y - a.y) / f);
            // The other legs keep their length and the last one makes up the rest: with a minimum
            // of 24, a total of 20 and a last leg of 5, it becomes 24 - 15 = 9. It gets at least a
            // quarter of the minimum, here 6.
            float reach = std::max(e - (L - f), 0.25f * e);
            p.back() = D2D1::Point2F(a.x + d.x * reach, a.y + d.y * reach);
            // The anchor was written directly, so the curve has to be told that its cached result
            // is out of date.
            curve.cacheValid = false;
        }
    }
    reanchorConnector(host, curve);
    rebuildGeometry();
}

void ShapeArrow::onWheel(float, float, int delta) {
    if (!host || !host->styleBar()) return;
    float requested = width + (delta < 0 ? -dpi() : dpi());
    // setToolWidth returns the width it settled on, which may differ from the request; if nothing
    // changed there is nothing to rebuild.
    float w = host->styleBar()->setToolWidth(ToolId::Arrow, requested);
    if (w == width) return;
    width = w;
    rebuildStrokeStyles();
    rebuildGeometry();
    host->repaint();
}

void ShapeArrow::setHandleCursor() {
    ConnectorEdit::setHandleCursor(*this);
}

// Freehand drawing is limited to head form 0. A refusal returns before the curve is touched.
bool ShapeArrow::beginFreehand(float x, float y) {
    if (dimension || head != 0) return false;
    ConnectorEdit::beginCurve(curve, x, y);
    creating = false;
    return true;
}

void ShapeArrow::addFreehandPoint(float x, float y, int flags) {
    ConnectorEdit::addCurvePoint(curve, x, y, flags != 0, dpi());
}

void ShapeArrow::previewFreehandPoint(float x, float y, int flags) {
    ConnectorEdit::previewCurvePoint(curve, x, y, flags != 0, dpi());
}

void ShapeArrow::endFreehand() {
    // Drops just the preview point; anchors already added stay.
    curve.hasPreview = false;
}

size_t ShapeArrow::pointCount() {
    return curve.anchors.size();
}

bool ShapeArrow::hitBody(float x, float y) {
    return hitCurveBody(x, y);
}

// Covers width and curve; colour, head form and dash aren't part of the state.
std::vector<float> ShapeArrow::saveState() {
    return ConnectorEdit::saveState(width, curve);
}

void ShapeArrow::restoreState(const std::vector<float>& state) {
    if (ConnectorEdit::restoreState(state, width, curve)) rebuildGeometry();
}

bool ShapeArrow::moveBy(float dx, float dy) {
    ConnectorEdit::moveBy(curve, dx, dy);
    rebuildGeometry();
    return true;
}

D2D1_RECT_F ShapeArrow::bounds() {
    float s = dpi();
    // The margin leaves room for heads that stick out beyond the anchors: at width 4 and a scale
    // of 1 it is 16 px for form 4 and 10 px otherwise.
    return ConnectorEdit::bounds(curve, head == 4 ? std::max(4 * width, 12 * s) : std::max(2.5f * width, 8 * s));
}

bool ShapeArrow::rotateAbout(float cx, float cy, float angle) {
    // On a refusal the outline is left as it is and the caller is told through the result.
    if (!ConnectorEdit::rotateAbout(curve, cx, cy, angle)) return false;
    rebuildGeometry();
    return true;
}

bool ShapeArrow::scaleFrom(float ax, float ay, float frameAngle, float sx, float sy) {
    if (!ConnectorEdit::scaleFrom(curve, ax, ay, frameAngle, sx, sy)) return false;
    rebuildGeometry();
    return true;
}

bool ShapeArrow::isLinked() {
    return curve.startLink.target || curve.endLink.target;
}

bool ShapeArrow::linkStartPoint(D2D1_POINT_2F* out) {
    return ConnectorEdit::linkStartPoint(curve, out);
}

bool ShapeArrow::linkMidpoint(D2D1_POINT_2F* out) {
    return connectorMidpoint(curve, out);
}

bool ShapeArrow::hitsLinkMidpoint(D2D1_POINT_2F p, float scale) {
    return hitsConnectorMidpoint(curve, p.x, p.y, scale);
}

void ShapeArrow::reanchorLinks() {
    reanchorConnector(host, curve);
}

bool ShapeArrow::labelPoint(float* x, float* y) {
    return ConnectorEdit::halfwayPoint(curve, x, y);
}

float ShapeArrow::pathLength() {
    return polylineLength(curve.flatten());
}

bool ShapeArrow::toggleFreeEndAt(float x, float y) {
    // The order of the tests matters: toggleFreeEnd changes the curve, so it is called just for
    // the selected arrow.
    if (!host || host->selected != this || !curve.toggleFreeEnd(x, y, dpi())) return false;
    host->repaint();
    return true;
}

namespace {

// Pixels per inch of the screen, once per process; 96 when the screen does not say or says nonsense.
float screenPixelsPerInch() {
    static float ppi = [] {
        float value = 96;
        if (HDC dc = GetDC(nullptr)) {
            int res = GetDeviceCaps(dc, HORZRES), mm = GetDeviceCaps(dc, HORZSIZE);
            // A reported size of 0 mm would otherwise be divided by.
            if (res >= 1 && mm >= 1) {
                // There are 25.4 mm to the inch: 1920 pixels across 508 mm give 96.
                float v = res * 25.4f / mm;
                if (v >= 40 && v <= 1000) value = v;
            }
            ReleaseDC(nullptr, dc);
        }
        return value;
    }();
    return ppi;
}

}  // namespace

// Converts the path length from pixels through inches to centimetres: 192 px at 96 pixels per inch
// are 2 inches, shown as 5.1 cm. A null arrow gives a length of 0.
std::wstring dimensionLabelText(ShapeArrow* arrow) {
    float length = arrow ? arrow->pathLength() : 0;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f cm", length * 2.54 / screenPixelsPerInch());
    return std::wstring(buffer, buffer + std::strlen(buffer));
}
