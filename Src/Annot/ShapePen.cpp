/*
 * Turns a pointer drag into an ink stroke, then lets the finished stroke be edited as a box.
 * dragBegin, dragMove and dragEnd collect points with their times, and rebuildGeometry derives the
 * cached path from them, so a change to points, width or dash has to be followed by a rebuild.
 * Once finished is set, the same three calls move, resize or rotate the stroke according to
 * activeHandle, which hitTest chooses beforehand. Points and frame stay unrotated: angle is
 * applied when painting and taken back out when hit testing. Fading ink bypasses the points and
 * feeds a timed trail instead.
 */
#include "Annot/ShapePen.h"

#include <windows.h>

#include <algorithm>
#include <cmath>

#include "Annot/AnnotDevice.h"
#include "Annot/AnnotHost.h"
#include "Annot/ConnectorGeometry.h"
#include "Annot/Geometry.h"
#include "Annot/HostTimers.h"
#include "Annot/PenCurve.h"
#include "Annot/ShapeBox.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr float kPi = 3.14159265358979f;

// Assigning a fresh trail is how dragBegin drops the samples of the previous laser stroke. Widths
// below 1 are raised to 1.
TimedTrail freshTrail(float width) {
    TimedTrail t;
    t.width = std::max(width, 1.0f);
    t.lifetime = 600;
    return t;
}

// Trail samples are stamped with this tick count, and paint passes the same clock to
// paintTimedTrail; the two must match or the age of a sample means nothing.
int64_t now() {
    return static_cast<int64_t>(GetTickCount64());
}

D2D1_POINT_2F cubicAt(D2D1_POINT_2F a, D2D1_POINT_2F b, D2D1_POINT_2F c, D2D1_POINT_2F d, float t) {
    CurveSegment s{a, b, c, d};
    return D2D1::Point2F(static_cast<float>(bezierXAt(s, t)), static_cast<float>(bezierYAt(s, t)));
}

}  // namespace

ShapePen::ShapePen(AnnotHost* h) : ShapeBase(h) {
    trail = freshTrail(4);
    // The style is read only when the host has a style bar, because the stored width has to be
    // multiplied by its scale. Otherwise the member defaults stand.
    if (ShapeStyle* sub = h && h->styleBar() ? &h->style : nullptr) {
        width = sub->currentWidth * h->styleBar()->styleScale();
        dashed = sub->penDash;
        soft = sub->softPen;
        fading = sub->fadingInk;
        color = sub->currentColor();
    }
    brush = annotBrush(color);
    // Fading ink is never dashed, and its trail takes the pen's width in place of the 4 set above.
    // This has to precede rebuildStrokeStyle, which reads dashed.
    if (fading) {
        dashed = false;
        trail.width = std::max(width, 1.0f);
    }
    rebuildStrokeStyle();
}

// Members are listed by hand, so a new field must be added here or copies silently get its
// default. Geometry and stroke style are shared by reference count, which works because a rebuild
// resets the pointer and creates a new object instead of altering the shared one.
ShapePen::ShapePen(const ShapePen& o)
    : ShapeBase(o), points(o.points), times(o.times), handleRects(o.handleRects), frame(o.frame),
      geometry(o.geometry), strokeStyle(o.strokeStyle), color(o.color), width(o.width), dragAnchorX(o.dragAnchorX),
      dragAnchorY(o.dragAnchorY), angle(o.angle), filteredX(o.filteredX), filteredY(o.filteredY),
      rotateCorner(o.rotateCorner), rotateStartAngle(o.rotateStartAngle),
      rotateStartPointerAngle(o.rotateStartPointerAngle), startTick(o.startTick), dashed(o.dashed), soft(o.soft),
      fading(o.fading), expired(o.expired), constraining(o.constraining), constraintAnchor(o.constraintAnchor),
      constraintCount(o.constraintCount), filled(o.filled), finished(o.finished), trail(o.trail) {
    brush = annotBrush(color);  // restyling a copy never recolours the original
}

// The color member is the reference value: paint writes it to the brush again, and copies build
// their own brush from it.
void ShapePen::setColor(const D2D1_COLOR_F& c) {
    color = c;
    setBrushColor(brush, c);
}

void ShapePen::rebuildStrokeStyle() {
    strokeStyle.Reset();
    ID2D1Factory1* factory = annotFactory();
    if (!dashed || !factory) return;
    float w = std::max(width, 1.0f);
    // Direct2D measures dash lengths in multiples of the stroke width, so dividing by it keeps
    // dashes at 8 and gaps at 6. At width 4 the array is 2 and 1.5.
    const float dashes[2] = {8 / w, 6 / w};
    factory->CreateStrokeStyle(D2D1::StrokeStyleProperties(D2D1_CAP_STYLE_ROUND, D2D1_CAP_STYLE_ROUND,
                                                           D2D1_CAP_STYLE_ROUND, D2D1_LINE_JOIN_ROUND, 10,
                                                           D2D1_DASH_STYLE_CUSTOM, 0),
                               dashes, 2, &strokeStyle);
}

// Joins neighbouring points with cubics and samples each one at 8 steps, so n points give 1 + 8 ×
// (n - 1): 3 points become 17. Fewer than 3 points need no smoothing and are returned as they are.
std::vector<D2D1_POINT_2F> ShapePen::dashedCentreLine() const {
    size_t n = points.size();
    if (n < 3) return points;
    // Clamping the index makes the first and last points their own outer neighbours, so the end
    // spans get tangents without reading out of range.
    auto at = [&](long i) { return points[static_cast<size_t>(std::clamp<long>(i, 0, long(n) - 1))]; };
    std::vector<D2D1_POINT_2F> out{points[0]};
    for (long i = 0; i + 1 < long(n); ++i) {
        D2D1_POINT_2F p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
        // The tangent at a point follows the chord between its two neighbours. With p0 (0,0), p1
        // (6,0) and p2 (12,6), c1 is (6 + 12/6, 0 + 6/6) = (8,1).
        D2D1_POINT_2F c1 = D2D1::Point2F(p1.x + (p2.x - p0.x) / 6, p1.y + (p2.y - p0.y) / 6);
        D2D1_POINT_2F c2 = D2D1::Point2F(p2.x - (p3.x - p1.x) / 6, p2.y - (p3.y - p1.y) / 6);
        // k starts at 1 because p1 is already in the list, as the first point or as the end of the
        // previous span.
        for (int k = 1; k <= 8; ++k) out.push_back(cubicAt(p1, c1, c2, p2, k / 8.0f));
    }
    return out;
}

// Solid pens give a closed outline to be filled, dashed pens an open centre line; filled records
// which of the two geometry holds, for paint and hitBody. Every failure leaves geometry null.
void ShapePen::rebuildGeometry() {
    geometry.Reset();
    filled = false;
    if (points.empty()) return;
    if (!dashed) {
        geometry = buildPenStrokeGeometry(annotFactory(), points, width, soft, times);
        filled = geometry != nullptr;
        return;
    }
    ID2D1Factory1* factory = annotFactory();
    ComPtr<ID2D1GeometrySink> sink;
    // Open can fail after CreatePathGeometry has already set the pointer, so it is reset to keep
    // null as the mark of failure.
    if (!factory || FAILED(factory->CreatePathGeometry(&geometry)) || FAILED(geometry->Open(&sink))) {
        geometry.Reset();
        return;
    }
    std::vector<D2D1_POINT_2F> line = dashedCentreLine();
    sink->BeginFigure(line[0], D2D1_FIGURE_BEGIN_HOLLOW);
    if (line.size() > 1) sink->AddLines(line.data() + 1, static_cast<UINT32>(line.size() - 1));
    sink->EndFigure(D2D1_FIGURE_END_OPEN);
    if (FAILED(sink->Close())) geometry.Reset();
}

// Adds half the width plus 4 on each side of the points' bounding box, so a pen of width 10 gets a
// margin of 9. Without points the frame stays as it was.
void ShapePen::fitFrame() {
    if (points.empty()) return;
    float l = points[0].x, t = points[0].y, r = l, b = t;
    for (D2D1_POINT_2F p : points) {
        l = std::min(l, p.x);
        t = std::min(t, p.y);
        r = std::max(r, p.x);
        b = std::max(b, p.y);
    }
    float g = width / 2 + 4;
    frame = D2D1::RectF(l - g, t - g, r + g, b + g);
    if (frame.right - frame.left < 8) frame.right = frame.left + 8;
    if (frame.bottom - frame.top < 8) frame.bottom = frame.top + 8;
}

void ShapePen::refreshHandles() {
    resizeHandleRects(handleRects, draggerFrame(frame), handleHitSize / 2);
}

// Sets the tick that later times are measured from and seeds the smoothing filter at the pointer.
// Without the seed, the next filtered point would be pulled towards the end of an earlier stroke.
// It appends without clearing, so dragBegin empties both lists first.
void ShapePen::startStroke(float x, float y) {
    startTick = GetTickCount64();
    points.push_back(D2D1::Point2F(x, y));
    times.push_back(0);
    filteredX = x;
    filteredY = y;
    rebuildGeometry();
}

void ShapePen::addPoint(float x, float y, bool raw) {
    if (fading) {
        if (!raw) trail.add(x, y, now());
        return;
    }
    if (points.empty()) {
        startStroke(x, y);
        return;
    }
    D2D1_POINT_2F p = D2D1::Point2F(x, y);
    float spacing;
    if (!soft || dashed) {
        float g = dashed ? 0.42f : 0.38f;
        // A moving average that takes the share g of each new position: at 0.38, a filtered x of
        // 100 and a pointer at 110 give 103.8. It advances before the spacing test, so samples
        // that are dropped below still move it.
        filteredX = (1 - g) * filteredX + g * x;
        filteredY = (1 - g) * filteredY + g * y;
        if (!raw) p = D2D1::Point2F(filteredX, filteredY);
        spacing = 0.9f * dpi();
    } else {
        // The soft pen keeps unfiltered positions and stores them twice as densely.
        spacing = 0.45f * dpi();
    }
    // The distance is measured from the last stored point, so slow movement adds up until it
    // passes the spacing instead of being lost.
    if (!raw && std::hypot(p.x - points.back().x, p.y - points.back().y) < spacing) return;
    points.push_back(p);
    times.push_back(static_cast<int64_t>(GetTickCount64() - startTick));
    rebuildGeometry();
}

void ShapePen::addPointConstrained(float x, float y) {
    // GetKeyState is negative while the key is down. Letting go of Shift keeps the last snapped
    // segment, and freehand drawing goes on from its end.
    if (GetKeyState(VK_SHIFT) >= 0) {
        constraining = false;
        addPoint(x, y, false);
        return;
    }
    if (!constraining) {
        constraining = true;
        if (points.empty()) startStroke(x, y);
        // The anchor is fixed when Shift is first seen. constraintCount remembers how many points
        // are permanent, so that later moves replace only the one after them.
        constraintAnchor = points.back();
        constraintCount = points.size();
    }
    // The tangent of 22.5° splits the plane into eight equal sectors. From the anchor, dx 100 and
    // dy 30 snap to horizontal, since 41.4 >= 30; dx 100 and dy 60 fail both axis tests and snap
    // to the diagonal (100, 100).
    const float tan22 = 0.41421357f;
    float dx = x - constraintAnchor.x, dy = y - constraintAnchor.y;
    D2D1_POINT_2F target;
    if (std::fabs(dx) * tan22 >= std::fabs(dy)) {
        target = D2D1::Point2F(constraintAnchor.x + dx, constraintAnchor.y);
    } else if (std::fabs(dx) <= std::fabs(dy) * tan22) {
        target = D2D1::Point2F(constraintAnchor.x, constraintAnchor.y + dy);
    } else {
        float m = std::max(std::fabs(dx), std::fabs(dy));
        target = D2D1::Point2F(constraintAnchor.x + std::copysign(m, dx), constraintAnchor.y + std::copysign(m, dy));
    }
    // Removes the segment end stored by the previous move, so the constrained part stays a single
    // straight segment.
    points.resize(constraintCount);
    times.resize(constraintCount);
    points.push_back(target);
    times.push_back(static_cast<int64_t>(GetTickCount64() - startTick));
    // Moves the filter to the snapped end; otherwise freehand points after Shift is released would
    // start from a stale position.
    filteredX = target.x;
    filteredY = target.y;
    rebuildGeometry();
}

void ShapePen::paint(ID2D1DeviceContext* dc) {
    if (!dc || !brush || expired) return;
    brush->SetColor(color);
    // The rotation depends on the frame, which is fitted only when the drawing drag ends, so a
    // stroke in progress is painted unrotated.
    paintRotated(dc, frame, finished ? angle : 0, [&] {
        if (fading) {
            paintTimedTrail(dc, brush.Get(), trail, GetTickCount64());
            return;
        }
        if (points.empty()) return;
        if (points.size() == 1) {
            dc->FillEllipse(D2D1::Ellipse(points[0], width / 2, width / 2), brush.Get());
            return;
        }
        if (!geometry) rebuildGeometry();
        if (filled && geometry) {
            dc->FillGeometry(geometry.Get(), brush.Get());
        } else if (dashed) {
            // Round dashes of 8 and gaps of 6 drawn as plain segments: stroke styles are not honoured everywhere.
            drawDashedOutline(dc, dashedCentreLine(), brush.Get(), width, 8, 6, false);
        } else if (geometry) {
            dc->DrawGeometry(geometry.Get(), brush.Get(), width, strokeStyle.Get());
        }
    });
}

std::unique_ptr<ShapeBase> ShapePen::cloneForHost(AnnotHost* target) {
    return copyForHost(*this, target);
}

// Takes over width, dash and colour from the tool; soft stays as it was when the stroke was made.
// Width and dashed must be set before the two rebuilds, which read them.
void ShapePen::applyToolStyle() {
    if (!host || !host->styleBar() || fading) return;
    ShapeStyle& sub = host->style;
    width = std::max(sub.currentWidth * host->styleBar()->styleScale(), 1.0f);
    dashed = sub.penDash;
    setColor(sub.currentColor());
    rebuildStrokeStyle();
    rebuildGeometry();
    host->repaint();
}

void ShapePen::storeToolStyle() {
    if (!host || !host->styleBar() || fading) return;
    host->style.penDash = dashed;
    host->styleBar()->setToolWidth(ToolId::Pen, width);
}

uint32_t ShapePen::packedColor() {
    return brush ? packColor(color) : 0;
}

void ShapePen::paintDragger(ID2D1DeviceContext* dc) {
    if (!finished || fading || points.empty()) return;
    paintBoxDragger(dc, frame, angle, handleRects, false, -1);
}

// Sets activeHandle for the drag that follows: 0, 2, 4 and 6 are the corners clockwise from top
// left, 8 is the body, 9 rotation and -1 a miss. Corners are tested before the rotation zone and
// the body, so resizing wins where they overlap.
void ShapePen::hitTest(float x, float y) {
    activeHandle = -1;
    if (fading) return;
    if (finished) {
        // Turning the pointer back by angle lets the tests below work on the unrotated frame.
        D2D1_POINT_2F p = unrotatePoint(frame, angle, x, y);
        if (host && host->selected == this) {
            int h = hitResizeHandle(p.x, p.y, frame, 8 * dpi());
            if (h == 0 || h == 2 || h == 4 || h == 6) {
                activeHandle = h;
                return;
            }
            if (int corner = hitRotateZone(p.x, p.y, frame); corner >= 0) {
                rotateCorner = corner;
                activeHandle = 9;
                return;
            }
            // A selected stroke can be grabbed anywhere inside its frame, an unselected one only
            // on its ink.
            if (p.x >= frame.left && p.x <= frame.right && p.y >= frame.top && p.y <= frame.bottom) {
                activeHandle = 8;
                return;
            }
        }
    }
    if (hitBody(x, y)) activeHandle = 8;
}

bool ShapePen::hitBody(float x, float y) {
    if (fading || points.empty()) return false;
    D2D1_POINT_2F p = finished ? unrotatePoint(frame, angle, x, y) : D2D1::Point2F(x, y);
    if (points.size() == 1) return std::hypot(p.x - points[0].x, p.y - points[0].y) <= width / 2 + 4;
    if (!geometry) rebuildGeometry();
    if (!geometry) return false;
    // The outline already includes the pen's width, so the test needs no extra margin. If Direct2D
    // reports a failure, the distance test below decides instead.
    if (filled) {
        BOOL inside = FALSE;
        if (SUCCEEDED(geometry->FillContainsPoint(p, nullptr, 0.25f, &inside))) return inside != FALSE;
    }
    // The centre line within half the hit stroke's width (the pen's width plus 4 × DPI).
    return distanceToPolyline(p, dashed ? dashedCentreLine() : points) <= (width + 4 * dpi()) / 2;
}

void ShapePen::dragBegin(float x, float y) {
    if (finished) {
        D2D1_POINT_2F c = D2D1::Point2F((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2);
        switch (activeHandle) {
        case 9:
            rotateStartAngle = angle;
            rotateStartPointerAngle = std::atan2(y - c.y, x - c.x);
            break;
        case 8:
            // Keeps the pointer's offset inside the frame, so the stroke does not jump to the
            // pointer on the first move.
            dragAnchorX = x - frame.left;
            dragAnchorY = y - frame.top;
            break;
        // A corner drag stores the opposite corner, which stays fixed while dragMove resizes:
        // handle 0 is top left, so its anchor is bottom right.
        case 0: dragAnchorX = frame.right, dragAnchorY = frame.bottom; break;
        case 2: dragAnchorX = frame.left, dragAnchorY = frame.bottom; break;
        case 4: dragAnchorX = frame.left, dragAnchorY = frame.top; break;
        case 6: dragAnchorX = frame.right, dragAnchorY = frame.top; break;
        default: break;
        }
        return;
    }
    constraining = false;
    if (fading) {
        trail = freshTrail(width);
        trail.add(x, y, now());
        if (host) host->setTimer(kFadingInkFrameMs, FadingInk);
    } else {
        points.clear();
        times.clear();
        startStroke(x, y);
    }
    activeHandle = 0;
}

void ShapePen::dragMove(float x, float y) {
    if (finished) {
        if (fading) return;
        int h = activeHandle;
        if (h == 8) {
            // The frame already holds the earlier moves, so this is only the step since the last
            // one: offset 5, frame.left 100 and pointer 108 give dx 3.
            float dx = x - dragAnchorX - frame.left, dy = y - dragAnchorY - frame.top;
            frame = D2D1::RectF(frame.left + dx, frame.top + dy, frame.right + dx, frame.bottom + dy);
            for (D2D1_POINT_2F& p : points) p = D2D1::Point2F(p.x + dx, p.y + dy);
            rebuildGeometry();
        } else if (h == 9) {
            D2D1_POINT_2F c = D2D1::Point2F((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2);
            // Computed from the values saved in dragBegin rather than from the last move, so
            // rounding errors do not build up.
            angle = std::atan2(y - c.y, x - c.x) - rotateStartPointerAngle + rotateStartAngle;
            // Shift rounds the resulting angle, not the change, to multiples of 45°: 50° becomes
            // 45° and 70° becomes 90°.
            if (GetKeyState(VK_SHIFT) < 0) angle = std::round(angle / (kPi / 4)) * (kPi / 4);
        } else if (h == 0 || h == 2 || h == 4 || h == 6) {
            D2D1_POINT_2F p = unrotatePoint(frame, angle, x, y);
            // Taking minimum and maximum keeps the box ordered when the pointer crosses the
            // anchor. The scales below therefore stay positive and the stroke is never mirrored.
            D2D1_RECT_F next = D2D1::RectF(std::min(p.x, dragAnchorX), std::min(p.y, dragAnchorY),
                                           std::max(p.x, dragAnchorX), std::max(p.y, dragAnchorY));
            if (next.right - next.left < 8) next.right = next.left + 8;
            if (next.bottom - next.top < 8) next.bottom = next.top + 8;
            float ow = std::max(frame.right - frame.left, 1.0f), oh = std::max(frame.bottom - frame.top, 1.0f);
            // Points keep their relative place in the box: widening it from 100 to 150 gives sx
            // 1.5, and a point 20 from the left lands 30 from the new left. The old frame is
            // needed for this, so it is replaced only after the loop. The pen width does not
            // scale.
            float sx = (next.right - next.left) / ow, sy = (next.bottom - next.top) / oh;
            for (D2D1_POINT_2F& q : points)
                q = D2D1::Point2F(next.left + (q.x - frame.left) * sx, next.top + (q.y - frame.top) * sy);
            frame = next;
            rebuildGeometry();
        } else {
            return;  // edge handles do nothing
        }
        refreshHandles();
        return;
    }
    if (fading) addPoint(x, y, false);
    else addPointConstrained(x, y);
}

void ShapePen::dragEnd(float x, float y) {
    if (finished) {
        refreshHandles();
        return;
    }
    if (fading) {
        finished = true;
        if (host) host->setTimer(kFadingInkFrameMs, FadingInk);
        return;
    }
    // The release point is stored raw because the filter lags behind the pointer; the stroke then
    // ends where the button was released. A constrained stroke snaps its last segment once more
    // instead.
    if (constraining) addPointConstrained(x, y);
    else addPoint(x, y, true);
    finished = true;
    constraining = false;
    // The handles are placed from the frame, so fitting comes first.
    fitFrame();
    refreshHandles();
    rebuildGeometry();
}

void ShapePen::onWheel(float, float, int delta) {
    if (!host || !host->styleBar()) return;
    float step = delta < 0 ? -dpi() : dpi();
    // The width that setToolWidth returns is adopted, not the one asked for; if it equals the
    // current width, there is nothing to rebuild.
    float w = host->styleBar()->setToolWidth(ToolId::Pen, width + step);
    if (w == width) return;
    width = w;
    if (fading) {
        trail.width = std::max(w, 1.0f);
    } else {
        rebuildStrokeStyle();
        rebuildGeometry();
        // The frame's margin includes half the width, so a finished stroke has to be fitted again.
        if (finished) {
            fitFrame();
            refreshHandles();
        }
    }
    host->repaint();
}

void ShapePen::setHandleCursor() {
    if (finished) {
        setBoxHandleCursor(rotateCorner, angle);
        return;
    }
    if (setHoverCursor()) return;
    SetCursor(LoadCursorW(nullptr, IDC_CROSS));
}

// Seven leading floats, then x, y and time for each point, so 2 points give 13 values. Fading ink
// returns an empty state, which ShapeStore::recordEdits skips.
std::vector<float> ShapePen::saveState() {
    if (fading) return {};
    std::vector<float> s{width, angle, frame.left, frame.top, frame.right, frame.bottom, float(points.size())};
    for (size_t i = 0; i < points.size(); ++i)
        s.insert(s.end(), {points[i].x, points[i].y, i < times.size() ? float(times[i]) : 0.0f});
    return s;
}

// A state with fewer than 7 values is ignored and leaves the stroke untouched. Colour, dash and
// softness are not part of the state and keep their current values.
void ShapePen::restoreState(const std::vector<float>& s) {
    if (s.size() < 7) return;
    width = s[0];
    angle = s[1];
    frame = D2D1::RectF(s[2], s[3], s[4], s[5]);
    long count = std::max(0L, static_cast<long>(s[6]));
    points.clear();
    times.clear();
    // Stops at the last complete triple even if the stored count claims more: 10 values hold one
    // point, whatever s[6] says.
    for (long i = 0; i < count && 7 + 3 * size_t(i) + 2 < s.size(); ++i) {
        points.push_back(D2D1::Point2F(s[7 + 3 * i], s[8 + 3 * i]));
        times.push_back(static_cast<int64_t>(s[9 + 3 * i]));
    }
    rebuildGeometry();
    refreshHandles();
}

bool ShapePen::moveBy(float dx, float dy) {
    frame = D2D1::RectF(frame.left + dx, frame.top + dy, frame.right + dx, frame.bottom + dy);
    for (D2D1_POINT_2F& p : points) p = D2D1::Point2F(p.x + dx, p.y + dy);
    rebuildGeometry();
    refreshHandles();
    return true;
}

D2D1_RECT_F ShapePen::bounds() {
    D2D1_RECT_F r = rotatedBounds(frame, angle);
    float g = 2 * dpi() + width / 2;
    return D2D1::RectF(r.left - g, r.top - g, r.right + g, r.bottom + g);
}

// A turn about an outside point is split into a shift of the frame's centre and an addition to
// angle. Turning a centre at (10,0) by 90° about (0,0) gives ox -10 and oy 10, so the centre lands
// on (0,10).
bool ShapePen::rotateAbout(float cx, float cy, float a) {
    if (fading || points.empty()) return false;
    D2D1_POINT_2F c = D2D1::Point2F((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2);
    float cs = std::cos(a), sn = std::sin(a), dx = c.x - cx, dy = c.y - cy;
    float ox = cx + dx * cs - dy * sn - c.x, oy = cy + dx * sn + dy * cs - c.y;
    frame = D2D1::RectF(frame.left + ox, frame.top + oy, frame.right + ox, frame.bottom + oy);
    for (D2D1_POINT_2F& p : points) p = D2D1::Point2F(p.x + ox, p.y + oy);
    angle += a;
    rebuildGeometry();
    refreshHandles();
    return true;
}

// Writes the rotation into the points before scaling, because an uneven scale can skew a rotated
// box, which a frame plus an angle cannot express. The angle then returns to 0 and the frame is
// fitted anew.
bool ShapePen::scaleFrom(float ax, float ay, float frameAngle, float sx, float sy) {
    if (fading || points.empty()) return false;
    D2D1_POINT_2F c = D2D1::Point2F((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2);
    float cs = std::cos(angle), sn = std::sin(angle);
    for (D2D1_POINT_2F& p : points) {
        float dx = p.x - c.x, dy = p.y - c.y;
        D2D1_POINT_2F turned = D2D1::Point2F(c.x + dx * cs - dy * sn, c.y + dx * sn + dy * cs);
        p = scaleAboutAnchor(turned.x, turned.y, ax, ay, frameAngle, sx, sy);
    }
    angle = 0;
    fitFrame();
    rebuildGeometry();
    refreshHandles();
    return true;
}
