/*
 * Provides shapes with plain, predictable geometry that tests can set up and read directly.
 * Neither shape paints anything, and both pass their state as flat lists of floats, the form the
 * store's edit entries record. The draw helper sets up the annotation layer, gives the shape to
 * the store and returns a raw pointer, which is valid only while the store keeps that entry.
 * ShapeHostTest does the same for fixtures and creates the shared AppContext first, before its
 * host member is built.
 */
#pragma once
// Small shapes for the tests of the shape model, the store and the host: a rotatable box that other ends
// can link to, and a connector with two linkable ends.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Annot/AnnotHost.h"
#include "Annot/Geometry.h"
#include "Annot/PenCurve.h"
#include "Annot/ShapeBase.h"
#include "Annot/ShapeBox.h"
#include "Annot/ShapeStore.h"
#include "Support/TestApp.h"

class TestBox : public ShapeRect {
public:
    // Uses the rectangle's box, angle, drag and dash flag; keeps its colour packed.
    TestBox(AnnotHost* host, D2D1_RECT_F r) : ShapeRect(host) { box = r; }

    void paint(ID2D1DeviceContext*) override {}
    std::unique_ptr<ShapeBase> cloneForHost(AnnotHost* target) override {
        // The copy constructor takes over every field, including the undone flag and the old host,
        // so both are set again. The commit count and the test flags carry over.
        auto copy = std::make_unique<TestBox>(*this);
        copy->host = target;
        copy->undone = false;
        return copy;
    }
    uint32_t packedColor() override { return color; }
    void storeToolStyle() override;
    void applyToolStyle() override;
    // The order decides overlaps: resize handles win over the rotate zone, and that over the body.
    // Afterwards activeHandle is the resize handle's index, 9 for rotation, 8 for the body or -1
    // for a miss. Rotation is offered only while the box is selected.
    void hitTest(float x, float y) override {
        activeHandle = -1;
        // Turned back into the box's unrotated frame, so that the tests below can compare with its
        // plain edges.
        D2D1_POINT_2F p = unrotatePoint(box, angle, x, y);
        int h = hitResizeHandle(p.x, p.y, box, 4);
        if (h >= 0) {
            activeHandle = h;
        } else if (host && host->selected == this && hitRotateZone(p.x, p.y, box) >= 0) {
            activeHandle = 9;
        } else if (p.x >= box.left && p.x <= box.right && p.y >= box.top && p.y <= box.bottom) {
            activeHandle = 8;
        }
    }
    void dragBegin(float x, float y) override { drag.begin(*this, box, angle, x, y, 4); }
    void dragMove(float x, float y) override { drag.move(*this, box, angle, x, y, shift); }
    bool hitBody(float x, float y) override { return LinkGeom::insideRect(box, angle, x, y, 0); }
    std::vector<float> saveState() override { return {box.left, box.top, box.right, box.bottom, angle}; }
    void restoreState(const std::vector<float>& s) override {
        // A list that is too short leaves the box and angle as they were. The order of the values
        // must match saveState.
        if (s.size() < 5) return;
        box = D2D1::RectF(s[0], s[1], s[2], s[3]);
        angle = s[4];
    }
    bool moveBy(float dx, float dy) override {
        if (dx == 0 && dy == 0) return false;
        box = D2D1::RectF(box.left + dx, box.top + dy, box.right + dx, box.bottom + dy);
        return true;
    }
    // A right edge left of the left edge marks bounds that contain nothing.
    D2D1_RECT_F bounds() override { return empty ? D2D1::RectF(0, 0, -1, -1) : rotatedBounds(box, angle); }
    bool isTransient() override { return transient; }
    bool isLinkTarget() override { return true; }
    bool containsForLink(float x, float y) override { return LinkGeom::insideRect(box, angle, x, y, 4); }
    D2D1_POINT_2F center() override {
        return D2D1::Point2F((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    }
    float rotation() override { return angle; }
    bool edgePointAt(float a, D2D1_POINT_2F* out) override {
        const float radii[4] = {0, 0, 0, 0};
        D2D1_POINT_2F p;
        // Works around the centre of the unrotated box; on failure out is left untouched.
        if (!LinkGeom::edgeOnRect((box.right - box.left) / 2, (box.bottom - box.top) / 2, radii, a, &p)) return false;
        float c = std::cos(angle), s = std::sin(angle);
        D2D1_POINT_2F m = center();
        *out = D2D1::Point2F(m.x + p.x * c - p.y * s, m.y + p.x * s + p.y * c);
        return true;
    }
    void commitGeometry() override { ++commits; }

    // Handed to the drag in place of the real key state.
    bool shift = false;
    bool transient = false;
    bool empty = false;
    uint32_t color = 0xff272cff;
    int commits = 0;
};

class TestConnector : public ShapeBase {
public:
    TestConnector(AnnotHost* host, D2D1_POINT_2F a, D2D1_POINT_2F b) : ShapeBase(host) { curve.assignLine(a, b); }

    void paint(ID2D1DeviceContext*) override {}
    std::unique_ptr<ShapeBase> cloneForHost(AnnotHost* target) override {
        // The copied links still point at the targets of the source until remapShapeRefs replaces
        // them.
        auto copy = std::make_unique<TestConnector>(*this);
        copy->host = target;
        copy->undone = false;
        return copy;
    }
    // Stores whatever map returns, so a null result unlinks that end. Ends without a target are
    // not passed to it.
    void remapShapeRefs(const std::function<ShapeBase*(ShapeBase*)>& map) override {
        if (curve.startLink.target) curve.startLink.target = map(curve.startLink.target);
        if (curve.endLink.target) curve.endLink.target = map(curve.endLink.target);
    }
    void reanchorLinks() override { reanchorConnector(host, curve); }
    bool isLinked() override { return curve.startLink.target || curve.endLink.target; }
    bool hitBody(float x, float y) override {
        // Measures against the straight line between the outer anchors; there must be at least one
        // anchor.
        return distanceToSegment({x, y}, curve.anchors.front(), curve.anchors.back()) <= 3;
    }
    std::vector<float> saveState() override {
        std::vector<float> s;
        for (auto p : curve.anchors) s.insert(s.end(), {p.x, p.y});
        return s;
    }
    void restoreState(const std::vector<float>& s) override {
        // Needs two floats per anchor. The number of anchors never changes here, and a shorter
        // list is ignored whole.
        if (s.size() < curve.anchors.size() * 2) return;
        for (size_t i = 0; i < curve.anchors.size(); ++i) curve.anchors[i] = {s[2 * i], s[2 * i + 1]};
    }
    bool moveBy(float dx, float dy) override {
        for (auto& p : curve.anchors) p = {p.x + dx, p.y + dy};
        // Moves the anchors only, not the links, and reports false for a zero move.
        return dx != 0 || dy != 0;
    }
    D2D1_RECT_F bounds() override {
        auto a = curve.anchors.front(), b = curve.anchors.back();
        // The min and max keep the edges in order when the line was drawn right to left or
        // upwards.
        return D2D1::RectF(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
    }

    PenCurve curve;
};

// The box keeps a dash flag and a colour in the rectangle tool's style.
inline void TestBox::storeToolStyle() {
    // Only the dash flag is written back; the colour goes one way, from the style to the box.
    if (host && host->toolSub) host->style.rectDash = dashed;
}

inline void TestBox::applyToolStyle() {
    if (!host || !host->toolSub) return;
    dashed = host->style.rectDash;
    color = ShapeBase::packColor(host->style.currentColor());
}

// Appends a shape to the host's store as a new drawing would, and returns it.
template <class T, class... Args>
T* draw(AnnotHost& host, Args&&... args) {
    // Must come first, because the store is used below.
    host.ensureAnnotation();
    auto shape = std::make_unique<T>(&host, std::forward<Args>(args)...);
    T* raw = shape.get();
    // Appending destroys undone shapes at the end of the list, so pointers to those from earlier
    // calls end here.
    host.shapeStore->append(std::move(shape));
    return raw;
}

// A host with its annotation layer, for tests that draw shapes into it.
class ShapeHostTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The instance is shared by all suites in the process, so a later one keeps what it finds.
        if (!AppContext::instance) AppContext::instance = new TestApp();
    }
    void SetUp() override { host.ensureAnnotation(); }

    // A shape drawn into the host with that box.
    template <class T>
    T* add(D2D1_RECT_F box) {
        // T must be constructible from the host alone. The box is set only after the shape is in
        // the store.
        T* shape = draw<T>(host);
        shape->setBox(box);
        return shape;
    }

    AnnotHost host;
};
