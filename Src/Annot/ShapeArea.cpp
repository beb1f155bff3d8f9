// The editing every region effect shares: a rotatable box with eight resize handles, a rotation zone and,
// where the effect offers them, four corner-radius handles.
#include "Annot/ShapeArea.h"

#include <windows.h>

#include <algorithm>
#include <cmath>

#include "Annot/AnnotDevice.h"
#include "Annot/AnnotHost.h"
#include "Annot/Geometry.h"
#include "Annot/ToolTable.h"
#include "Nimb/GraphicsDevice.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr float kPi = 3.14159265358979f;

D2D1_POINT_2F centreOf(const D2D1_RECT_F& r) {
    return D2D1::Point2F((r.left + r.right) * 0.5f, (r.top + r.bottom) * 0.5f);
}

// GetKeyState sets the high bit while the key is down, which makes the returned SHORT negative.
bool shiftDown() {
    return GetKeyState(VK_SHIFT) < 0;
}

// Segments of a quarter arc of radius r that keep the chord within 0.25 px of the arc.
int arcSteps(float r, float sweep) {
    if (r <= 0.25f) return 1;
    // A chord spanning the angle s lies r(1 - cos(s/2)) from its arc at the middle; setting that
    // to 0.25 gives s. For r = 25, s is about 0.283, so a quarter turn of 1.571 needs 5.55,
    // rounded up to 6 steps.
    float step = 2 * std::acos(std::max(-1.0f, 1 - 0.25f / r));
    // For a huge r the cosine rounds to 1 and the step to 0, so the floor of 1e-3 prevents a
    // division by zero.
    return std::clamp(static_cast<int>(std::ceil(sweep / std::max(step, 1e-3f))), 1, 256);
}

}  // namespace

bool effectContextBusy = false;

// The context is created on first use and kept by the GraphicsDevice, so callers get a borrowed
// pointer. Without a device, or when creation fails, the result is annotContext() instead, and a
// failed creation is tried again on the next call.
ID2D1DeviceContext* effectContext() {
    Nimb::GraphicsDevice* graphics = Nimb::GraphicsDevice::instance();
    ID2D1Device* device = graphics->d2dDevice.Get();
    if (!device) return annotContext();
    if (!graphics->offscreenContext &&
        FAILED(device->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, &graphics->offscreenContext)))
        graphics->offscreenContext.Reset();
    return graphics->offscreenContext ? graphics->offscreenContext.Get() : annotContext();
}

float styleWidthOf(const ShapeStyle& sub, ToolId tool) {
    if (sub.toolId == tool) return sub.currentWidth;
    auto it = sub.widthByTool.find(toolName(tool));
    if (it != sub.widthByTool.end()) return it->second;
    // Reached for a tool that has no stored width yet; one without a range either gets the bar's
    // current width.
    const WidthRange* range = findWidthRange(tool);
    return range ? range->defaultValue : sub.currentWidth;
}

ShapeArea::ShapeArea(AnnotHost* h) : ShapeBase(h) {}

// To be called after each change of box. The rectangles are laid out for the unturned box; the
// angle comes in when paintDragger passes it along.
void ShapeArea::updateHandles() {
    resizeHandleRects(handleRects, draggerFrame(box), handleHitSize / 2);
}

// Builds the shape upright and then wraps it in a rotation about the box centre. The result is
// also null when Direct2D fails to create either part.
ComPtr<ID2D1Geometry> ShapeArea::areaGeometry(bool asEllipse) {
    ID2D1Factory1* factory = annotFactory();
    if (!factory) return nullptr;
    ComPtr<ID2D1Geometry> shape;
    if (asEllipse) {
        D2D1_POINT_2F c = centreOf(box);
        // Half axes of at least 0.5 keep a box of no width or height from giving a degenerate
        // ellipse.
        float a = std::max(0.5f, (box.right - box.left) / 2), b = std::max(0.5f, (box.bottom - box.top) / 2);
        ComPtr<ID2D1EllipseGeometry> e;
        if (SUCCEEDED(factory->CreateEllipseGeometry(D2D1::Ellipse(c, a, b), &e))) shape = e;
    } else if (!RoundBox::isSquare(radii)) {
        shape = RoundBox::path(factory, box, radii);
    } else {
        ComPtr<ID2D1RectangleGeometry> r;
        if (SUCCEEDED(factory->CreateRectangleGeometry(box, &r))) shape = r;
    }
    if (!shape || std::fabs(angle) < 1e-6f) return shape;
    ComPtr<ID2D1TransformedGeometry> turned;
    // angle is in radians but Direct2D takes degrees.
    if (FAILED(factory->CreateTransformedGeometry(shape.Get(),
                                                  D2D1::Matrix3x2F::Rotation(angle * 180 / kPi, centreOf(box)),
                                                  &turned)))
        return nullptr;
    return turned;
}

std::vector<D2D1_POINT_2F> ShapeArea::areaOutline(bool asEllipse) const {
    std::vector<D2D1_POINT_2F> out;
    D2D1_POINT_2F c = centreOf(box);
    if (asEllipse) {
        float a = std::max(0.5f, (box.right - box.left) / 2), b = std::max(0.5f, (box.bottom - box.top) / 2);
        // The larger half axis sets the count for the whole ellipse: with 25 it is 4 x 6 = 24
        // points. The loop stops short of a full turn, so the first point isn't repeated at the
        // end.
        int n = 4 * arcSteps(std::max(a, b), kPi / 2);
        for (int i = 0; i < n; ++i) {
            float t = 2 * kPi * i / n;
            out.push_back(D2D1::Point2F(c.x + a * std::cos(t), c.y + b * std::sin(t)));
        }
    } else {
        float r[4];
        // Works on a clamped copy, so the radii the user set survive a box that is too small for
        // them for a while.
        RoundBox::clamp(box, radii, r);
        const D2D1_POINT_2F centres[4] = {{box.left + r[0], box.top + r[0]},
                                          {box.right - r[1], box.top + r[1]},
                                          {box.right - r[2], box.bottom - r[2]},
                                          {box.left + r[3], box.bottom - r[3]}};
        for (int i = 0; i < 4; ++i) {
            // Corners run top-left, top-right, bottom-right, bottom-left, each a quarter turn on.
            // With y pointing down, the first starts at pi on the left edge and ends on the top
            // edge. A corner without a radius adds its single point.
            float start = kPi + i * kPi / 2;
            int steps = r[i] > 0.01f ? arcSteps(r[i], kPi / 2) : 0;
            for (int k = 0; k <= steps; ++k) {
                float t = start + (steps ? k * (kPi / 2) / steps : 0);
                out.push_back(D2D1::Point2F(centres[i].x + r[i] * std::cos(t), centres[i].y + r[i] * std::sin(t)));
            }
        }
    }
    if (std::fabs(angle) >= 1e-6f) {
        float cs = std::cos(angle), sn = std::sin(angle);
        for (D2D1_POINT_2F& p : out) {
            float dx = p.x - c.x, dy = p.y - c.y;
            p = D2D1::Point2F(c.x + dx * cs - dy * sn, c.y + dx * sn + dy * cs);
        }
    }
    return out;
}

void ShapeArea::paintDragger(ID2D1DeviceContext* dc) {
    paintBoxDragger(dc, box, angle, handleRects, hasRadiusHandles(), corners.selectedCorner);
}

// Sets activeHandle: -1 for a miss, 0 to 7 for resizing, 8 for moving, 9 for rotating and 10 up
// for a radius handle. The pointer is turned back by the angle first, so the tests work on an
// upright box. The body comes last because its area also covers handles, and radius and rotation
// are offered just on the selected shape.
void ShapeArea::hitTest(float x, float y) {
    activeHandle = -1;
    bool isSelected = host && host->selected == this;
    if (!isSelected) corners.selectedCorner = -1;
    D2D1_POINT_2F p = unrotatePoint(box, angle, x, y);
    if (hasRadiusHandles() && isSelected) {
        int h = hitRadiusHandle(p.x, p.y, box);
        if (h >= 10) {
            activeHandle = h;
            return;
        }
    }
    int h = hitResizeHandle(p.x, p.y, box, std::max(handleSize(), 8 * dpi()));
    if (h >= 0) {
        activeHandle = h;
        return;
    }
    if (isSelected) {
        int corner = hitRotateZone(p.x, p.y, box);
        if (corner >= 0) {
            rotateCorner = corner;
            activeHandle = 9;
            return;
        }
    }
    float m = handleSize();
    if (p.x >= box.left - m && p.x <= box.right + m && p.y >= box.top - m && p.y <= box.bottom + m) activeHandle = 8;
}

// Records the starting values for the kind of drag hitTest chose; dragMove computes from these.
void ShapeArea::dragBegin(float x, float y) {
    int h = activeHandle;
    if (h < 0) {
        // A miss starts a new region as an empty box at the pointer. Setting handle 4 sends the
        // following dragMove calls through the resize branch.
        box = D2D1::RectF(x, y, x, y);
        beginScale(box, angle, -1, x, y);
        activeHandle = 4;
    } else if (h >= 10 && h <= 13) {
        corners.begin(h, radii, x, y);
    } else if (h == 9) {
        rotateStartAngle = angle;
        D2D1_POINT_2F c = centreOf(box);
        rotateStartPointer = std::atan2(y - c.y, x - c.x);
    } else if (h == 8) {
        // The pointer needs no turning back here: the region turns about its own centre, so
        // shifting the box shifts the turned region by the same amount.
        moveOffset = D2D1::Point2F(x - box.left, y - box.top);
    } else if (h <= 7) {
        beginScale(box, angle, h, x, y);
    }
}

// Each kind of drag drops the cached effect, which no longer fits the geometry; dragEnd renders it
// again once.
void ShapeArea::dragMove(float x, float y) {
    if (corners.active()) {
        corners.move(x, y, angle, box, radii);
        releaseEffect();
        if (host) host->repaint();
        return;
    }
    int h = activeHandle;
    if (h == 9) {
        D2D1_POINT_2F c = centreOf(box);
        // Adds the pointer's turn since the press to the starting angle, so the region doesn't
        // jump to face the pointer. With Shift the sum snaps to eighths of a turn: 0.9 rad / 0.785
        // = 1.15 rounds to 1, giving 45 degrees.
        angle = rotateStartAngle + (std::atan2(y - c.y, x - c.x) - rotateStartPointer);
        if (shiftDown()) angle = std::round(angle / (kPi / 4)) * (kPi / 4);
        updateHandles();
        releaseEffect();
        return;
    }
    if (h == 8) {
        releaseEffect();
        float w = box.right - box.left, hh = box.bottom - box.top;
        box = D2D1::RectF(x - moveOffset.x, y - moveOffset.y, x - moveOffset.x + w, y - moveOffset.y + hh);
        updateHandles();
    } else if (h >= 0 && h <= 7) {
        releaseEffect();
        box = scaledRect(x, y, shiftDown());
        updateHandles();
    }
}

void ShapeArea::dragEnd(float x, float y) {
    // Read before corners.end, which may change the selection; a change needs a repaint.
    int selected = corners.selectedCorner;
    corners.end(x, y, 3 * dpi());
    if (corners.selectedCorner != selected && host) host->repaint();
    updateHandles();
    rebuildEffect();
}

void ShapeArea::setHandleCursor() {
    setBoxHandleCursor(rotateCorner, angle);
}

// Unlike hitTest this adds no margin, though points exactly on the edge count.
bool ShapeArea::hitBody(float x, float y) {
    D2D1_POINT_2F p = unrotatePoint(box, angle, x, y);
    return p.x >= box.left && p.x <= box.right && p.y >= box.top && p.y <= box.bottom;
}

// restoreState reads these by position, so the order must stay the same in both.
std::vector<float> ShapeArea::saveState() {
    return {box.left, box.top, box.right, box.bottom, angle, radii[0], radii[1], radii[2], radii[3]};
}

void ShapeArea::restoreState(const std::vector<float>& s) {
    // Fewer than five values are ignored altogether, and with five to eight the current radii
    // stay.
    if (s.size() < 5) return;
    box = D2D1::RectF(s[0], s[1], s[2], s[3]);
    angle = s[4];
    if (s.size() >= 9) std::copy(s.begin() + 5, s.begin() + 9, radii);
    updateHandles();
    releaseEffect();
    rebuildEffect();
}

bool ShapeArea::moveBy(float dx, float dy) {
    box = D2D1::RectF(box.left + dx, box.top + dy, box.right + dx, box.bottom + dy);
    updateHandles();
    releaseEffect();
    rebuildEffect();
    return true;
}

D2D1_RECT_F ShapeArea::bounds() {
    D2D1_RECT_F r = rotatedBounds(box, angle);
    float m = handleSize();
    return D2D1::RectF(r.left - m, r.top - m, r.right + m, r.bottom + m);
}

// Moves the box centre around the pivot and adds the turn to the region's own angle; the size
// stays. A centre at (10, 0) turned by pi/2 about the origin lands on (0, 10). The effect is just
// dropped, and commitGeometry rebuilds it.
bool ShapeArea::rotateAbout(float cx, float cy, float a) {
    D2D1_POINT_2F c = centreOf(box);
    float cs = std::cos(a), sn = std::sin(a);
    float nx = cx + (c.x - cx) * cs - (c.y - cy) * sn, ny = cy + (c.x - cx) * sn + (c.y - cy) * cs;
    angle += a;
    box = D2D1::RectF(box.left + nx - c.x, box.top + ny - c.y, box.right + nx - c.x, box.bottom + ny - c.y);
    updateHandles();
    releaseEffect();
    return true;
}

// A turned box can't take on the shear of an uneven scale, so the factors are converted to its own
// two axes and applied to width and height around the moved centre.
bool ShapeArea::scaleFrom(float ax, float ay, float frameAngle, float sx, float sy) {
    D2D1_POINT_2F c = centreOf(box);
    D2D1_POINT_2F nc = scaleAboutAnchor(c.x, c.y, ax, ay, frameAngle, sx, sy);
    float fx, fy;
    rotatedScaleFactors(angle, frameAngle, sx, sy, &fx, &fy);
    // Sides stop at 2 px: a width of 100 with a factor of 0.01 would be 1 and becomes 2.
    float w = std::max(2.0f, (box.right - box.left) * fx), h = std::max(2.0f, (box.bottom - box.top) * fy);
    box = D2D1::RectF(nc.x - w / 2, nc.y - h / 2, nc.x + w / 2, nc.y + h / 2);
    updateHandles();
    releaseEffect();
    return true;
}

// rotateAbout and scaleFrom leave the effect released, so a run of them costs one rendering here.
void ShapeArea::commitGeometry() {
    rebuildEffect();
}
