// Arrow and line ends attached to rectangles and ellipses: finding the target, placing an end on its
// outline and keeping it there while the target moves, and the label point of a linked connector.
#include <cmath>

#include "Annot/AnnotHost.h"
#include "Annot/Geometry.h"
#include "Annot/PenCurve.h"
#include "Annot/ShapeStore.h"

namespace {

// Direction of (x, y) from the target's centre in the target's unrotated frame.
float angleFromTarget(ShapeBase* target, float x, float y) {
    // The rotation is subtracted without wrapping, so the result may lie outside -pi..pi. Kept
    // relative to the target's rotation, a stored angle turns with the target.
    D2D1_POINT_2F c = target->center();
    return std::atan2(y - c.y, x - c.x) - target->rotation();
}

}  // namespace

// The search runs from the last entry to the first, so where several targets contain the point the
// latest entry wins.
ShapeBase* findLinkTarget(AnnotHost* host, float x, float y) {
    if (!host || !host->shapeStore) return nullptr;
    auto& entries = host->shapeStore->entries;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        ShapeBase* e = it->get();
        if (e && !e->undone && !e->isTransient() && e->isLinkTarget() && e->containsForLink(x, y)) return e;
    }
    return nullptr;
}

bool edgePointTowards(ShapeBase* target, float x, float y, D2D1_POINT_2F* out) {
    if (!target) return false;
    return target->edgePointAt(angleFromTarget(target, x, y), out);
}

// With fewer than two anchors, front and back would be one point or none, so nothing is placed.
// When the target gives no edge point, the anchor stays where it was.
void LinkEnd::place(bool isStart, PenCurve& connector) {
    if (!target || connector.anchors.size() < 2) return;
    D2D1_POINT_2F p;
    if (!target->edgePointAt(angle, &p)) return;
    (isStart ? connector.anchors.front() : connector.anchors.back()) = p;
}

void attachStartAt(AnnotHost* host, PenCurve& connector, float x, float y) {
    LinkEnd& start = connector.startLink;
    start.target = findLinkTarget(host, x, y);
    // An unpinned end is aimed again by each reanchorConnector, so the angle taken here is only a
    // first value.
    start.pinned = false;
    if (start.target) start.angle = angleFromTarget(start.target, x, y);
    start.place(true, connector);
}

void dragLinkedEnd(AnnotHost* host, PenCurve& connector, bool creating, float x, float y) {
    if (connector.dragKind != 1 && connector.dragKind != 2) return;
    LinkEnd& end = connector.dragKind == 1 ? connector.startLink : connector.endLink;
    float dpi = host ? host->scale : 1.0f;
    float moved = std::hypot(x - connector.dragStart.x, y - connector.dragStart.y);
    // Beyond 4 scaled pixels the drag pins the end to the pointer's direction. Shorter moves, and
    // drags that create the connector, leave the pinning as it was.
    if (end.target && !creating && moved > 4 * dpi) {
        end.angle = angleFromTarget(end.target, x, y);
        end.pinned = true;
    }
    reanchorConnector(host, connector);
}

void reanchorConnector(AnnotHost* host, PenCurve& connector) {
    for (bool isStart : {true, false}) {
        LinkEnd& end = isStart ? connector.startLink : connector.endLink;
        if (!end.target) continue;
        // The target is a plain pointer, so the store must confirm it before anything is read
        // through it. A target that has left the store ends the link, and the anchor keeps its
        // last place.
        if (!host || !host->shapeStore || !host->shapeStore->contains(end.target)) {
            end.target = nullptr;
            continue;
        }
        // The link to an undone target is kept, so it works again once the flag is cleared.
        if (end.target->undone) continue;
        // An unpinned end faces the connector's opposite anchor. The start goes first, so the end
        // already aims at the start's new place. Within 1 unit of the centre the direction means
        // little and the old angle stays.
        if (!end.pinned && !connector.anchors.empty()) {
            D2D1_POINT_2F other = isStart ? connector.anchors.back() : connector.anchors.front();
            D2D1_POINT_2F c = end.target->center();
            if (std::hypot(other.x - c.x, other.y - c.y) > 1) end.angle = angleFromTarget(end.target, other.x, other.y);
        }
        end.place(isStart, connector);
    }
}

bool connectorMidpoint(const PenCurve& connector, D2D1_POINT_2F* out) {
    const auto& p = connector.anchors;
    if ((!connector.startLink.target && !connector.endLink.target) || p.size() < 2) return false;
    float total = 0;
    for (size_t i = 0; i + 1 < p.size(); ++i) total += std::hypot(p[i + 1].x - p[i].x, p[i + 1].y - p[i].y);
    if (total < 1) return false;
    // Walks half the total length along the legs. For (0,0), (30,0), (30,50) the total is 80: the
    // first leg uses 30 of the 40, the second gets t = 10 / 50, and the point is (30,10).
    float remaining = total / 2;
    for (size_t i = 0; i + 1 < p.size(); ++i) {
        float len = std::hypot(p[i + 1].x - p[i].x, p[i + 1].y - p[i].y);
        if (remaining <= len) {
            float t = len > 0 ? remaining / len : 0;
            if (out) *out = D2D1::Point2F(p[i].x + (p[i + 1].x - p[i].x) * t, p[i].y + (p[i + 1].y - p[i].y) * t);
            return true;
        }
        remaining -= len;
    }
    // Reached only when rounding leaves a little of the half length after the last leg.
    if (out) *out = p.back();
    return true;
}

bool hitsConnectorMidpoint(const PenCurve& connector, float x, float y, float scale) {
    D2D1_POINT_2F m;
    return connectorMidpoint(connector, &m) && std::hypot(m.x - x, m.y - y) <= 11 * scale;
}
