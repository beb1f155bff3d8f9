// Arrows and lines: creation drags and their minimum length, Shift snapping, anchors, the wave, the angle
// annotation, the dimension label and a dashed arrow's head.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <typeinfo>

#include "Annot/ShapeConnector.h"
#include "Annot/ShapeNumber.h"
#include "Annot/ShapePen.h"
#include "Annot/ShapeText.h"
#include "Support/KeyState.h"
#include "Support/Pixels.h"
#include "TestShapes.h"

namespace {

class Connectors : public testing::Test {
protected:
    void SetUp() override { host.ensureAnnotation(); }
    // A creating press at a, a drag to b and the release there.
    template <class S>
    static void drawBy(S& shape, D2D1_POINT_2F a, D2D1_POINT_2F b) {
        shape.activeHandle = -1;
        shape.dragBegin(a.x, a.y);
        shape.dragMove(b.x, b.y);
        shape.dragEnd(b.x, b.y);
    }
    AnnotHost host;
};

TEST_F(Connectors, ACreationClickGrowsToTheMinimumLengthOfItsForm) {
    struct Case {
        int head;
        float width, length;
    } cases[] = {
        {0, 5, 30},      // max(6·w, 24)
        {0, 2, 24},      //
        {2, 5, 30},      //
        {1, 5, 20.5f},   // max(1, w)·2.5 + 8
        {4, 5, 48},      // max(7·w, 48)
        {4, 8, 56},      //
    };
    for (const Case& c : cases) {
        ShapeArrow* arrow = draw<ShapeArrow>(host, c.head, false);
        arrow->width = c.width;
        drawBy(*arrow, {100, 100}, {100, 100});
        ASSERT_EQ(arrow->curve.anchors.size(), 2u);
        EXPECT_NEAR(arrow->curve.anchors[1].x, 100 + c.length, 1e-3) << c.head << " " << c.width;
        EXPECT_NEAR(arrow->curve.anchors[1].y, 100, 1e-3);
    }
    // Lines place the end at the minimum from the first anchor along the drawn direction.
    ShapeLine* line = draw<ShapeLine>(host, false, 0);
    line->width = 2;
    drawBy(*line, {0, 0}, {0, 10});
    EXPECT_NEAR(line->curve.anchors[1].y, 24, 1e-3);
    EXPECT_NEAR(line->curve.anchors[1].x, 0, 1e-3);
}

TEST_F(Connectors, ShiftSnapsADraggedFreeEndToEightDirections) {
    struct Case {
        D2D1_POINT_2F to, want;
    } cases[] = {
        {{100, 41}, {100, 0}},     // just below tan 22.5°: horizontal
        {{100, 42}, {100, 100}},   // just above: diagonal
        {{-30, -100}, {0, -100}},  // vertical
        {{-80, 60}, {-80, 80}},    // diagonal, the larger offset on both axes
    };
    HeldKey shift(VK_SHIFT);
    for (const Case& c : cases) {
        ShapeArrow* arrow = draw<ShapeArrow>(host, 0, false);
        arrow->activeHandle = -1;
        arrow->dragBegin(0, 0);
        arrow->dragMove(c.to.x, c.to.y);
        EXPECT_NEAR(arrow->curve.anchors[1].x, c.want.x, 1e-3) << c.to.x << "," << c.to.y;
        EXPECT_NEAR(arrow->curve.anchors[1].y, c.want.y, 1e-3) << c.to.x << "," << c.to.y;
    }
}

TEST_F(Connectors, AnchorsInsertedAndDroppedByClicks) {
    ShapeArrow* arrow = draw<ShapeArrow>(host, 0, false);
    arrow->curve.assignLine({0, 0}, {200, 0});
    host.selected = arrow;
    // A click on the segment's insertion point without dragging leaves no anchor behind.
    arrow->hitTest(100, 0);
    EXPECT_EQ(arrow->activeHandle, 100);
    arrow->dragBegin(100, 0);
    EXPECT_EQ(arrow->curve.anchors.size(), 3u);
    arrow->dragEnd(100, 0);
    EXPECT_EQ(arrow->curve.anchors.size(), 2u);
    // Dragged away, the new anchor stays; the body is then a bend that undo restores.
    std::vector<float> before = arrow->saveState();
    arrow->hitTest(100, 0);
    arrow->dragBegin(100, 0);
    arrow->dragMove(100, 60);
    arrow->dragEnd(100, 60);
    ASSERT_EQ(arrow->curve.anchors.size(), 3u);
    EXPECT_EQ(arrow->curve.anchors[1].y, 60);
    arrow->restoreState(before);
    EXPECT_EQ(arrow->curve.anchors.size(), 2u);
    // A curve keeps being a curve through undo of an anchor edit.
    arrow->beginFreehand(0, 0);
    arrow->addFreehandPoint(100, 50, 0);
    arrow->addFreehandPoint(200, 0, 0);
    std::vector<float> curveState = arrow->saveState();
    arrow->moveBy(5, 5);
    arrow->restoreState(curveState);
    EXPECT_TRUE(arrow->curve.curveMode);
    EXPECT_EQ(arrow->curve.anchors[1].y, 50);
}

TEST_F(Connectors, WaveLine) {
    ShapeLine* wave = draw<ShapeLine>(host, false, 1);
    wave->width = 4;
    wave->curve.assignLine({0, 0}, {100, 0});
    PointList p = wave->wavePoints();
    ASSERT_EQ(p.size(), 51u);  // 50 pieces of 2
    auto yAt = [&](int t) { return p[t / 2].y; };
    EXPECT_NEAR(std::fabs(yAt(12)), 4.8f, 1e-3);   // a quarter wavelength: full amplitude, reached 12 from the end
    EXPECT_NEAR(yAt(24), 0, 1e-3);                 // half the wavelength of 48
    EXPECT_NEAR(std::fabs(yAt(36)), 4.8f, 1e-3);
    EXPECT_NEAR(yAt(48), 0, 1e-3);
    EXPECT_LT(std::fabs(yAt(6)), 0.5f * 4.8f);    // fading in
    auto full = [](int t) { return 4.8f * std::fabs(std::sin(2 * 3.14159265f * t / 48)); };
    EXPECT_NEAR(std::fabs(yAt(88)), full(88), 1e-3);         // 12 before the end: full amplitude
    EXPECT_NEAR(std::fabs(yAt(94)), 0.5f * full(94), 1e-3);  // 6 before: half (smoothstep of 0.5)
    EXPECT_NEAR(p.back().x, 100, 1e-3);
    EXPECT_NEAR(p.back().y, 0, 1e-3);
    wave->curve.assignLine({0, 0}, {0.9f, 0});
    EXPECT_TRUE(wave->wavePoints().empty());
}

TEST_F(Connectors, AngleMeasuresItsSideAndShowsTheReflexValueLater) {
    ShapeLine* angle = draw<ShapeLine>(host, false, 2);
    EXPECT_TRUE(angle->keepOnClick());
    drawBy(*angle, {200, 100}, {100, 100});  // the first arm, to the right of the vertex
    EXPECT_TRUE(angle->firstArmDone);
    angle->activeHandle = 1;
    angle->dragBegin(100, 200);  // the second arm, downwards
    angle->dragEnd(100, 200);
    ASSERT_EQ(angle->curve.anchors.size(), 3u);
    EXPECT_EQ(angle->angleLabel(), L"90°");
    // Its label sits on the bisector, outside the arc.
    float lx, ly;
    ASSERT_TRUE(angle->labelPoint(&lx, &ly));
    EXPECT_GT(lx, 100 + angle->arcRadius() * 0.7f);
    EXPECT_NEAR(lx - 100, ly - 100, 1e-3);
    // The second arm dragged up past the first: the side stays, the value turns reflex.
    host.selected = angle;
    angle->hitTest(100, 200);
    angle->dragBegin(100, 200);
    angle->dragMove(100, 0);
    EXPECT_EQ(angle->angleLabel(), L"270°");
    EXPECT_FALSE(angle->toggleFreeEndAt(100, 0));  // both ends of an angle move alone anyway
    // Two clicks at one place: a dot, no angle yet.
    ShapeLine* dot = draw<ShapeLine>(host, false, 2);
    drawBy(*dot, {50, 50}, {50, 50});
    EXPECT_FALSE(dot->firstArmDone);
    EXPECT_EQ(dot->angleLabel(), L"0°");
}

TEST_F(Connectors, DimensionLabelIsTheLengthInCentimetres) {
    HDC dc = GetDC(nullptr);
    float ppi = GetDeviceCaps(dc, HORZRES) * 25.4f / GetDeviceCaps(dc, HORZSIZE);
    ReleaseDC(nullptr, dc);
    if (!(ppi >= 40 && ppi <= 1000)) ppi = 96;
    ShapeArrow* arrow = draw<ShapeArrow>(host, 3, true);
    arrow->curve.assignLine({0, 0}, {ppi * 2, 0});
    EXPECT_EQ(dimensionLabelText(arrow), L"5.1 cm");  // two inches
    arrow->curve.assignLine({0, 0}, {0, ppi / 2.54f * 3.04f});
    EXPECT_EQ(dimensionLabelText(arrow), L"3.0 cm");
}

TEST_F(Connectors, ADashedArrowHasASolidHead) {
    ShapeArrow* arrow = draw<ShapeArrow>(host, 0, false);
    arrow->width = 4;
    arrow->dashed = true;
    arrow->setColor(D2D1::ColorF(0, 0, 1, 1));
    arrow->curve.assignLine({20, 50}, {180, 50});
    auto px = Pixels::render(200, 100, [&](ID2D1DeviceContext* dc) { arrow->paint(dc); });
    ASSERT_FALSE(px.empty());
    auto inked = [&](float x, float y) { return Pixels::pixel(px, 200, int(x), int(y)) >> 24 != 0; };
    int shaft = 0;
    for (int x = 30; x < 140; ++x) shaft += inked(float(x), 50);
    EXPECT_GT(shaft, 110 * 0.4);  // dashes of 8 and gaps of 6
    EXPECT_LT(shaft, 110 * 0.75);
    // Both arms of the head, 19.8 long at ±33°, are drawn without gaps.
    for (float side : {-1.0f, 1.0f})
        for (float t = 0.1f; t <= 0.9f; t += 0.1f) {
            float a = 33 * 3.14159265f / 180;
            EXPECT_TRUE(inked(180 - t * 19.8f * std::cos(a), 50 + side * t * 19.8f * std::sin(a))) << side << " " << t;
        }
}

}  // namespace
