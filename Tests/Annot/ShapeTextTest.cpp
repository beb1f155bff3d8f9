// The text shape: labels bound to connectors, copies, font scaling limits, the bubble's tail and corners, the
// callout creation aspect, burst jitter, and the gap a label leaves in its connector.
#include <gtest/gtest.h>

#include <cmath>

#include "Annot/ShapeConnector.h"
#include "Annot/ShapeText.h"
#include "Support/TestApp.h"
#include "Support/KeyState.h"
#include "Support/Pixels.h"
#include "TestShapes.h"

namespace {

class TextShape : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!AppContext::instance) AppContext::instance = new TestApp();
    }
    void SetUp() override { host.ensureAnnotation(); }
    ShapeText* freeText(const std::wstring& s, float x, float y) {
        ShapeText* t = draw<ShapeText>(host, false, false);
        t->text = s;
        t->rebuildLayout();
        t->box = D2D1::RectF(x, y, x, y);
        t->fitBox();
        return t;
    }
    ShapeText* callout(bool isBurst, D2D1_RECT_F box) {
        ShapeText* t = draw<ShapeText>(host, true, isBurst);
        t->box = box;
        t->placeDefaultTail();
        return t;
    }
    static D2D1_POINT_2F centre(const D2D1_RECT_F& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

    AnnotHost host;
};

TEST_F(TextShape, ALabelFollowsItsOwnerAndACopyIsFree) {
    ShapeArrow* arrow = draw<ShapeArrow>(host, 0, false);
    arrow->curve.assignLine({100, 100}, {300, 100});
    ShapeText* label = host.ensureBoundText(arrow, L"label", 20);
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->moveBy(5, 5));
    EXPECT_FALSE(label->rotateAbout(0, 0, 1));
    EXPECT_FALSE(label->scaleFrom(0, 0, 0, 2, 2));
    label->angle = 1;
    Pixels::render(10, 10, [&](ID2D1DeviceContext* dc) { host.paintShapes(dc, false, true); });
    float lx, ly;
    ASSERT_TRUE(arrow->labelPoint(&lx, &ly));
    EXPECT_EQ(label->angle, 0);
    EXPECT_NEAR(centre(label->box).x, lx, 1);
    EXPECT_NEAR(centre(label->box).y, ly, 1);
    EXPECT_GT(label->box.right - label->box.left, 40);  // laid out: wider than its padding

    auto copy = label->cloneForHost(&host);
    auto* copied = dynamic_cast<ShapeText*>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->owner, nullptr);
    EXPECT_TRUE(copied->moveBy(5, 5));
}

TEST_F(TextShape, FontScalingLimits) {
    ShapeText* t = freeText(L"Text", 100, 100);
    t->fontSize = 30;
    t->rebuildLayout();
    t->fitBox();
    // Dragging the bottom-right corner onto the top-left one: the font stops at 8 px.
    t->hitTest(t->box.right, t->box.bottom);
    ASSERT_EQ(t->activeHandle, 3);
    t->dragBegin(t->box.right, t->box.bottom);
    t->dragMove(t->box.left, t->box.top);
    EXPECT_FLOAT_EQ(t->fontSize, 8);
    t->dragEnd(t->box.left, t->box.top);
    // Group scaling may go down to 2 px.
    EXPECT_TRUE(t->scaleFrom(100, 100, 0, 0.01f, 0.01f));
    EXPECT_FLOAT_EQ(t->fontSize, 2);
    // A corner drag outwards grows the font with the distance from the fixed corner.
    t->fontSize = 20;
    t->rebuildLayout();
    t->fitBox();
    D2D1_POINT_2F fixed{t->box.left, t->box.top};
    float start = std::hypot(t->box.right - fixed.x, t->box.bottom - fixed.y);
    t->hitTest(t->box.right, t->box.bottom);
    t->dragBegin(t->box.right, t->box.bottom);
    t->dragMove(fixed.x + 2 * (t->box.right - fixed.x), fixed.y + 2 * (t->box.bottom - fixed.y));
    EXPECT_NEAR(t->fontSize, 40, 0.5f) << start;
    EXPECT_NEAR(t->box.left, fixed.x, 0.5f);  // the opposite corner stays put
    EXPECT_NEAR(t->box.top, fixed.y, 0.5f);
}

TEST_F(TextShape, BubbleTailAndCorners) {
    // A tip inside the box leaves the plain rounded box.
    ShapeText* b = callout(false, D2D1::RectF(100, 100, 400, 300));
    b->tailX = 250;
    b->tailY = 200;
    D2D1_RECT_F bounds{};
    ASSERT_TRUE(b->bubbleGeometry());
    b->bubbleGeometry()->GetBounds(nullptr, &bounds);
    EXPECT_NEAR(bounds.left, 100, 0.5f);
    EXPECT_NEAR(bounds.bottom, 300, 0.5f);

    // A tip straight below the centre: the tail's base on the bottom edge is 2 x the half-width.
    struct Case {
        D2D1_RECT_F box;
        float baseHalf;  // min(0.3 m, max(0.09 m, 8)), m the shorter side
    } cases[] = {{D2D1::RectF(0, 0, 300, 200), 18}, {D2D1::RectF(0, 0, 40, 30), 8}, {D2D1::RectF(0, 0, 20, 10), 3}};
    for (const Case& c : cases) {
        ShapeText* t = callout(false, c.box);
        t->cornerRadius = 0;
        t->tailX = centre(c.box).x;
        t->tailY = c.box.bottom + 100;
        std::vector<D2D1_POINT_2F> outline = t->bubbleOutline();
        ASSERT_GE(outline.size(), 3u);
        EXPECT_FLOAT_EQ(outline.back().y, c.box.bottom + 100);  // ends at the tip
        float lo = 1e9f, hi = -1e9f;
        for (D2D1_POINT_2F p : {outline.front(), outline[outline.size() - 2]}) {
            EXPECT_NEAR(p.y, c.box.bottom, 1e-3);
            lo = std::min(lo, p.x);
            hi = std::max(hi, p.x);
        }
        EXPECT_NEAR(hi - lo, 2 * c.baseHalf, 0.05f) << c.box.right;
    }

    // Dragging a corner-radius handle far inwards stops at half the shorter side.
    host.selected = b;
    D2D1_POINT_2F h = radiusHandlePos(10, b->box, 14);
    b->hitTest(h.x, h.y);
    ASSERT_EQ(b->activeHandle, 10);
    b->dragBegin(h.x, h.y);
    b->dragMove(h.x + 500, h.y + 500);
    EXPECT_FLOAT_EQ(b->cornerRadius, 100);
    b->dragMove(h.x - 500, h.y - 500);
    EXPECT_FLOAT_EQ(b->cornerRadius, 0);
}

TEST_F(TextShape, ShiftGivesCalloutProportions) {
    HeldKey shift(VK_SHIFT);
    struct Case {
        bool burst;
        float ratio;
    } cases[] = {{false, 4.0f / 3}, {true, 637.0f / 521}};
    for (const Case& c : cases) {
        for (D2D1_POINT_2F to : {D2D1_POINT_2F{310, 130}, D2D1_POINT_2F{130, 410}, D2D1_POINT_2F{-90, -50}}) {
            ShapeText* t = draw<ShapeText>(host, true, c.burst);
            t->activeHandle = -1;
            t->dragBegin(10, 10);
            t->dragMove(to.x, to.y);
            float w = t->box.right - t->box.left, h = t->box.bottom - t->box.top;
            EXPECT_NEAR(w / h, c.ratio, 1e-3) << c.burst << " " << to.x;
            EXPECT_TRUE(t->box.left == 10 || t->box.right == 10);  // grown from the press
            EXPECT_EQ(to.x < 10, t->box.right == 10);
        }
    }
}

TEST_F(TextShape, BurstsDifferAndACopyKeepsItsJitter) {
    const D2D1_RECT_F box = D2D1::RectF(0, 0, 637, 521);
    ShapeText* a = callout(true, box);
    ShapeText* b = callout(true, box);
    std::vector<D2D1_POINT_2F> pa = a->burstOutline(), pb = b->burstOutline();
    ASSERT_EQ(pa.size(), pb.size());
    float diff = 0;
    for (size_t i = 0; i < pa.size(); ++i) diff = std::max(diff, pointDistance(pa[i], pb[i]));
    EXPECT_GT(diff, 0.01f);
    auto copy = a->cloneForHost(&host);
    std::vector<D2D1_POINT_2F> pc = static_cast<ShapeText*>(copy.get())->burstOutline();
    ASSERT_EQ(pc.size(), pa.size());
    for (size_t i = 0; i < pa.size(); ++i) EXPECT_EQ(pointDistance(pa[i], pc[i]), 0);
    // The spike tips stay at the template's tips; the outline is hit there, not at the centre.
    EXPECT_TRUE(a->hitBurstOutline(1.567f, 163.536f, 4));
    EXPECT_FALSE(a->hitBurstOutline(318, 260, 4));
}

TEST_F(TextShape, ALabelCutsAGapInItsConnector) {
    ShapeArrow* arrow = draw<ShapeArrow>(host, 0, false);
    arrow->curve.assignLine({10, 50}, {290, 50});
    arrow->width = 6;
    arrow->setColor(D2D1::ColorF(0, 0, 1, 1));
    ShapeText* label = host.ensureBoundText(arrow, L"\x2014", 16);
    ASSERT_NE(label, nullptr);
    std::vector<uint8_t> px = Pixels::render(300, 100, [&](ID2D1DeviceContext* dc) { host.paintShapes(dc, false, true); });
    // Inside the box the padding is clear of glyphs: no stroke there; outside the grown box the stroke is whole.
    const D2D1_RECT_F& b = label->box;
    EXPECT_EQ(Pixels::pixel(px, 300, int(b.left) + 2, 50), 0u);
    EXPECT_EQ(Pixels::pixel(px, 300, int(b.left) - 1, 50), 0u);  // the box grown by 2
    EXPECT_EQ(Pixels::pixel(px, 300, int(b.left) - 4, 50), 0xFF0000FFu);
    EXPECT_EQ(Pixels::pixel(px, 300, int(b.right) + 4, 50), 0xFF0000FFu);
    label->ownerForm = false;  // an angle's label does not cut its line
    px = Pixels::render(300, 100, [&](ID2D1DeviceContext* dc) { host.paintShapes(dc, false, true); });
    EXPECT_EQ(Pixels::pixel(px, 300, int(b.left) + 2, 50), 0xFF0000FFu);
}

}  // namespace
