// The selection mask on an owner without a window: hit codes and their tolerance, moves and resizes with the
// dead zone, the minimum size and the locked aspect ratio, confinement to one monitor of a faked two-monitor
// layout, the drawing state and the answers of the hover detection.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "CaptureTestSupport.h"
#include "Annot/AnnotDevice.h"
#include "Capture/CutMask.h"
#include "Nimb/WinBase.h"
#include "Support/Pixels.h"

namespace {

struct R {
    float l, t, r, b;
};

::testing::AssertionResult sameRect(const D2D1_RECT_F& got, R want) {
    if (std::fabs(got.left - want.l) < 0.01f && std::fabs(got.top - want.t) < 0.01f &&
        std::fabs(got.right - want.r) < 0.01f && std::fabs(got.bottom - want.b) < 0.01f)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << got.left << ", " << got.top << ", " << got.right << ", "
                                         << got.bottom << ") instead of (" << want.l << ", " << want.t << ", "
                                         << want.r << ", " << want.b << ")";
}

class CutMaskTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CaptureTest::ensureApp(); }
    void SetUp() override {
        owner.width = 1920;
        owner.height = 1080;
        owner.scale = 1;
        mask = std::make_unique<CutMask>(&owner);
        mask->onSelectionChanged = [this] { ++changes; };
        mask->selection = D2D1::RectF(100, 100, 300, 250);
    }
    // Press at from, move to each point in turn; the selection afterwards.
    D2D1_RECT_F drag(POINT from, std::initializer_list<POINT> moves) {
        mask->beginDrag(from);
        for (POINT p : moves) mask->dragTo(p);
        mask->dragMode = 0;
        return mask->selection;
    }

    Nimb::WinBase owner;
    std::unique_ptr<CutMask> mask;
    int changes = 0;
};

TEST_F(CutMaskTest, HitCodesWithTheirTolerance) {
    struct Case {
        LONG x, y;
        int code;
    } cases[] = {
        {86, 86, 6},    {114, 114, 6},  {85, 100, 0},   {100, 175, 2},  {114, 175, 2}, {115, 175, 1},
        {300, 175, 4},  {314, 175, 4},  {315, 175, 0},  {200, 100, 3},  {200, 86, 3},  {200, 85, 0},
        {200, 250, 5},  {200, 264, 5},  {200, 265, 0},  {300, 250, 8},  {286, 114, 7}, {300, 86, 7},
        {100, 250, 9},  {200, 175, 1},  {50, 50, 0},    {100, 264, 9},  {314, 264, 8},
    };
    for (const Case& c : cases) EXPECT_EQ(mask->hitTest(POINT{c.x, c.y}), c.code) << c.x << "," << c.y;
    // Corners win over the inside of a small selection; an edge point is in for the hit test only.
    mask->selection = D2D1::RectF(100, 100, 110, 110);
    EXPECT_EQ(mask->hitTest(POINT{105, 105}), 6);
    EXPECT_EQ(mask->hitTest(POINT{110, 108}), 6);
    EXPECT_EQ(mask->hitTest(POINT{124, 124}), 8);
    EXPECT_FALSE(rectContainsPoint(D2D1::RectF(100, 100, 110, 110), POINT{110, 105}));
    EXPECT_TRUE(rectContainsPoint(D2D1::RectF(100, 100, 110, 110), POINT{100, 100}));
    mask->selection = D2D1::RectF(0, 0, 0, 0);
    EXPECT_EQ(mask->hitTest(POINT{0, 0}), 0);
}

TEST_F(CutMaskTest, ResizesWaitForFourPixelsMovesStartAtOnce) {
    mask->beginDrag(POINT{300, 175});
    mask->dragTo(POINT{302, 176});  // |dx| + |dy| = 3
    EXPECT_TRUE(sameRect(mask->selection, {100, 100, 300, 250}));
    EXPECT_EQ(changes, 0);
    mask->dragTo(POINT{303, 176});
    EXPECT_TRUE(sameRect(mask->selection, {100, 100, 303, 250}));
    EXPECT_EQ(changes, 1);
    mask->dragTo(POINT{301, 175});  // once moved, small steps follow
    EXPECT_TRUE(sameRect(mask->selection, {100, 100, 301, 250}));

    mask->selection = D2D1::RectF(100, 100, 300, 250);
    EXPECT_TRUE(sameRect(drag({200, 175}, {{201, 175}}), {101, 100, 301, 250}));
}

TEST_F(CutMaskTest, ResizeTableWithTurnOverMinimumSizeAndWindowEdges) {
    struct Case {
        const char* name;
        POINT from;
        std::vector<POINT> moves;
        R result;
    } cases[] = {
        {"left edge", {100, 175}, {{60, 175}}, {60, 100, 300, 250}},
        {"top-left corner", {100, 100}, {{80, 90}}, {80, 90, 300, 250}},
        {"bottom-right corner", {300, 250}, {{350, 300}}, {100, 100, 350, 300}},
        {"bottom-left corner", {100, 250}, {{120, 270}}, {120, 100, 300, 270}},
        {"top-right corner", {300, 100}, {{280, 120}}, {100, 120, 280, 250}},
        {"left edge over the right edge", {100, 175}, {{400, 175}}, {300, 100, 400, 250}},
        {"left edge near the right edge keeps 4 pixels", {100, 175}, {{298, 175}}, {296, 100, 300, 250}},
        {"right edge near the left edge keeps 4 pixels", {300, 175}, {{101, 175}}, {100, 100, 104, 250}},
        {"top edge near the bottom keeps 4 pixels", {200, 100}, {{200, 249}}, {100, 246, 300, 250}},
        {"bottom edge near the top keeps 4 pixels", {200, 250}, {{200, 102}}, {100, 100, 300, 104}},
        {"edges stop at the window", {100, 100}, {{-50, -60}}, {0, 0, 300, 250}},
        {"right edge stops at the window", {300, 175}, {{5000, 175}}, {100, 100, 1920, 250}},
        {"a move stops at the window", {200, 175}, {{5000, 5000}}, {1720, 930, 1920, 1080}},
        {"a move stops at the top-left", {200, 175}, {{0, 0}}, {0, 0, 200, 150}},
    };
    for (const Case& c : cases) {
        mask->selection = D2D1::RectF(100, 100, 300, 250);
        mask->beginDrag(c.from);
        for (POINT p : c.moves) mask->dragTo(p);
        EXPECT_TRUE(sameRect(mask->selection, c.result)) << c.name;
    }
}

TEST_F(CutMaskTest, LockedAspectRatio) {
    mask->aspectRatio = 0.5f;  // height / width
    struct Case {
        const char* name;
        POINT from, to;
        R result;
    } cases[] = {
        // The top edge keeps the left edge and changes the width.
        {"top edge", {200, 100}, {200, 50}, {100, 50, 400, 200}},
        // The left edge keeps the right edge; the bottom follows.
        {"left edge", {100, 150}, {50, 150}, {50, 100, 300, 225}},
        {"right edge", {300, 150}, {400, 150}, {100, 100, 400, 250}},
        {"bottom-right corner", {300, 200}, {500, 230}, {100, 100, 500, 300}},
        {"top-left corner", {100, 100}, {60, 60}, {60, 80, 300, 200}},
    };
    for (const Case& c : cases) {
        mask->selection = D2D1::RectF(100, 100, 300, 200);
        mask->beginDrag(c.from);
        mask->dragTo(c.to);
        EXPECT_TRUE(sameRect(mask->selection, c.result)) << c.name;
        D2D1_RECT_F s = mask->selection;
        EXPECT_NEAR((s.bottom - s.top) / (s.right - s.left), 0.5f, 0.01f) << c.name;
    }
    // Pushed back into the window without changing its size.
    mask->selection = D2D1::RectF(1700, 900, 1900, 1000);
    mask->beginDrag(POINT{1900, 950});
    mask->dragTo(POINT{1950, 950});  // the right edge is clamped at 1920: w 220, h 110
    EXPECT_TRUE(sameRect(mask->selection, {1700, 900, 1920, 1010}));
    mask->beginDrag(POINT{1800, 1010});
    mask->dragTo(POINT{1800, 1080});  // bottom: h 180, w 360 pushes the rectangle left
    EXPECT_TRUE(sameRect(mask->selection, {1560, 900, 1920, 1080}));
}

TEST_F(CutMaskTest, MoveByAndNudgeDuringADrag) {
    EXPECT_TRUE(mask->moveBy(10, -5, nullptr));
    EXPECT_TRUE(sameRect(mask->selection, {110, 95, 310, 245}));
    EXPECT_EQ(changes, 1);
    mask->selection = D2D1::RectF(0, 0, 200, 150);
    EXPECT_FALSE(mask->moveBy(-1, -1, nullptr));  // against the window's corner: nothing changes
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(mask->moveBy(-1, 3, nullptr));
    EXPECT_TRUE(sameRect(mask->selection, {0, 3, 200, 153}));
    mask->selection = D2D1::RectF(0, 0, 0, 0);
    EXPECT_FALSE(mask->moveBy(5, 5, nullptr));

    // While the right edge is held, a nudge moves that edge only.
    mask->selection = D2D1::RectF(100, 100, 300, 250);
    mask->beginDrag(POINT{300, 175});
    EXPECT_TRUE(mask->nudgeDrag(1, 0));
    EXPECT_TRUE(sameRect(mask->selection, {100, 100, 301, 250}));
    EXPECT_TRUE(mask->nudgeDrag(0, 1));  // the right edge has no vertical part
    EXPECT_TRUE(sameRect(mask->selection, {100, 100, 301, 250}));
    EXPECT_FALSE(mask->nudgeDrag(0, 0));
    mask->cancelDrag();
    EXPECT_TRUE(sameRect(mask->selection, {100, 100, 301, 250}));  // the nudged start is where a cancel returns
    EXPECT_EQ(mask->dragMode, 0);
    EXPECT_FALSE(mask->nudgeDrag(1, 0));
}

TEST_F(CutMaskTest, ConfinementToTheMonitorUnderThePointer) {
    owner.width = 3840;
    mask->confineToMonitor = true;
    mask->monitors = {D2D1::RectF(0, 0, 1920, 1080), D2D1::RectF(1920, 0, 3840, 1080)};
    mask->selection = D2D1::RectF(1700, 100, 1900, 250);
    mask->beginDrag(POINT{1800, 175});
    mask->dragTo(POINT{1900, 175});  // still over the left monitor: stops at its edge
    EXPECT_TRUE(sameRect(mask->selection, {1720, 100, 1920, 250}));
    mask->dragTo(POINT{2100, 175});  // the pointer crossed: the selection lies on the right monitor
    EXPECT_TRUE(sameRect(mask->selection, {2000, 100, 2200, 250}));

    // A resize is confined by the rectangle's centre.
    mask->selection = D2D1::RectF(1500, 100, 1800, 250);
    mask->beginDrag(POINT{1800, 175});
    mask->dragTo(POINT{2000, 175});
    EXPECT_TRUE(sameRect(mask->selection, {1420, 100, 1920, 250}));

    // Larger than the monitor: the fallback, else cut to the monitor.
    D2D1_RECT_F wide = D2D1::RectF(100, 100, 2100, 300), fallback = D2D1::RectF(100, 100, 300, 300);
    POINT cursor{500, 200};
    EXPECT_TRUE(mask->confineRect(wide, &cursor, &fallback));
    EXPECT_TRUE(sameRect(wide, {100, 100, 300, 300}));
    EXPECT_FALSE(mask->confineRect(wide, &cursor, &fallback));  // already the fallback
    wide = D2D1::RectF(100, 100, 2100, 300);
    EXPECT_TRUE(mask->confineRect(wide, &cursor, nullptr));
    EXPECT_TRUE(sameRect(wide, {0, 100, 1920, 300}));

    // A refused monitor sends the rectangle to the fallback's monitor.
    mask->monitorFilter = [](const RECT& m) { return m.left == 0; };
    D2D1_RECT_F onRight = D2D1::RectF(2000, 100, 2200, 300);
    POINT right{2100, 200};
    EXPECT_FALSE(mask->confineRect(onRight, &right, nullptr));
    EXPECT_TRUE(mask->confineRect(onRight, &right, &fallback));
    EXPECT_TRUE(sameRect(onRight, {1720, 100, 1920, 300}));
    mask->monitorFilter = nullptr;

    // The owner's screen position: monitors are screen pixels, the rectangle client pixels.
    owner.x = -1920;
    D2D1_RECT_F r = D2D1::RectF(1800, 100, 2000, 200);  // screen -120 .. 80, centre on the left monitor
    mask->monitors = {D2D1::RectF(-1920, 0, 0, 1080), D2D1::RectF(0, 0, 1920, 1080)};
    EXPECT_TRUE(mask->confineRect(r, nullptr, nullptr));
    EXPECT_TRUE(sameRect(r, {1720, 100, 1920, 200}));

    mask->confineToMonitor = false;
    r = D2D1::RectF(1800, 100, 2000, 200);
    EXPECT_FALSE(mask->confineRect(r, nullptr, nullptr));
}

TEST_F(CutMaskTest, DrawingSpansPressAndPointer) {
    mask->reset();
    mask->beginPress(POINT{300, 250});
    mask->spanTo(POINT{100, 100});
    EXPECT_TRUE(sameRect(mask->selection, {100, 100, 300, 250}));
    EXPECT_FALSE(mask->hoverMode);
    mask->confineToMonitor = true;
    mask->monitors = {D2D1::RectF(0, 0, 960, 1080), D2D1::RectF(960, 0, 1920, 1080)};
    mask->spanTo(POINT{1200, 400});  // kept on the press point's monitor, its size kept
    EXPECT_TRUE(sameRect(mask->selection, {60, 250, 960, 400}));
}

TEST_F(CutMaskTest, HoverAnswersTargetsRetriesAndCandidates) {
    mask->reset();
    ASSERT_TRUE(mask->requestHover(POINT{150, 150}, false));
    EXPECT_TRUE(mask->hoverMode);
    mask->lastHoverTime = GetTickCount64();
    EXPECT_FALSE(mask->requestHover(POINT{151, 150}, false));  // within 24 ms
    // The move is not lost: it is asked about once the pause is over (the last move of a quick motion decides).
    mask->lastHoverTime = GetTickCount64();
    EXPECT_FALSE(mask->requestHover(POINT{420, 310}, false));
    const int64_t before = mask->hoverRequestId;
    mask->hoverLatest();
    EXPECT_NE(mask->hoverRequestId, before);
    EXPECT_EQ(mask->lastHoverPoint.x, 420);
    EXPECT_FALSE(mask->hoverLatestPending);
    EXPECT_TRUE(mask->requestHover(POINT{151, 150}, true));
    const int64_t id = mask->hoverRequestId;

    std::vector<RECT> rects = {{120, 120, 200, 180}, {100, 100, 400, 300}, {0, 0, 1920, 1080}};
    mask->onHoverResult(rects, true, id - 1, false, false);  // stale
    EXPECT_TRUE(mask->hoverCandidates.empty());
    EXPECT_FALSE(mask->hasSelection());
    mask->onHoverResult(rects, true, id, false, false);
    ASSERT_EQ(mask->hoverCandidates.size(), 3u);
    EXPECT_TRUE(sameRect(mask->hoverTarget, {120, 120, 200, 180}));
    EXPECT_TRUE(sameRect(mask->selection, {120, 120, 200, 180}));  // no selection before: no animation

    // The wheel steps outwards and locks the inner rectangle.
    EXPECT_TRUE(mask->stepCandidate(+1));
    EXPECT_EQ(mask->candidateIndex, 1);
    EXPECT_TRUE(mask->hoverLocked);
    EXPECT_TRUE(sameRect(mask->hoverLockRect, {120, 120, 200, 180}));
    EXPECT_TRUE(sameRect(mask->hoverTarget, {100, 100, 400, 300}));
    EXPECT_TRUE(mask->hoverAnimating);  // eases from the old frame
    for (int i = 0; i < 40 && mask->hoverAnimating; ++i) mask->hoverAnimationStep();
    EXPECT_TRUE(sameRect(mask->selection, {100, 100, 400, 300}));
    EXPECT_FALSE(mask->requestHover(POINT{150, 150}, false));  // inside the locked rectangle
    EXPECT_TRUE(mask->stepCandidate(+1));
    EXPECT_FALSE(mask->stepCandidate(+1));  // the outermost
    EXPECT_TRUE(mask->stepCandidate(-1));
    EXPECT_TRUE(sameRect(mask->hoverLockRect, {100, 100, 400, 300}));  // the inner of the two

    // A press snaps the detected rectangle outwards to whole pixels.
    mask->hoverTarget = D2D1::RectF(10.4f, 20.6f, 30.2f, 40.7f);
    mask->beginPress(POINT{20, 30});
    EXPECT_TRUE(sameRect(mask->selection, {10, 20, 31, 41}));
    EXPECT_FALSE(mask->hoverLocked);

    // A detected rectangle below 2 x 2 clears the selection.
    mask->setHoverTarget(D2D1::RectF(5, 5, 6.5f, 50));
    EXPECT_FALSE(mask->hasSelection());

    // Partial answers ask again at most five times in a row.
    mask->cancelHover();
    mask->reset();
    ASSERT_TRUE(mask->requestHover(POINT{150, 150}, true));
    for (int i = 0; i < 6; ++i) {
        mask->onHoverResult({{100, 100, 200, 200}}, true, mask->hoverRequestId, true, false);
        EXPECT_EQ(mask->hoverRetryPending, i < 5) << i;
        mask->stopHoverRetry();
    }
    EXPECT_EQ(mask->hoverRetries, 5);
    mask->onHoverResult({{100, 100, 200, 200}}, true, mask->hoverRequestId, false, false);
    EXPECT_FALSE(mask->hoverRetryPending);

    // Answers outside the window are clamped to it.
    owner.x = 100;
    D2D1_RECT_F c = screenRectToClient(RECT{50, -10, 2500, 500}, &owner);
    EXPECT_TRUE(sameRect(c, {0, 0, 1920, 500}));
}

TEST_F(CutMaskTest, ResetKeepsTheRememberedEffects) {
    mask->aspectRatio = 0.5f;
    mask->cornerRadius = 8;
    mask->lastCornerRadius = 12;
    mask->shadowSize = 6;
    mask->lastShadowSize = 14;
    mask->fixed = true;
    mask->reset();
    EXPECT_FALSE(mask->hasSelection());
    EXPECT_EQ(mask->aspectRatio, 0);
    EXPECT_EQ(mask->cornerRadius, 0);
    EXPECT_EQ(mask->shadowSize, 0);
    EXPECT_FALSE(mask->fixed);
    EXPECT_EQ(mask->lastCornerRadius, 12);
    EXPECT_EQ(mask->lastShadowSize, 14);
    EXPECT_EQ(mask->labelValues[0], -1);
}

TEST_F(CutMaskTest, CodeBoxButtonsAreHitWithAMargin) {
    mask->codeBoxes = {{D2D1::RectF(0, 0, 50, 50), D2D1::RectF(10, 10, 30, 30), L"a"},
                       {D2D1::RectF(60, 0, 90, 50), D2D1::RectF(70, 10, 90, 30), L"b"}};
    EXPECT_EQ(mask->codeBoxAt(POINT{8, 8}), 0);
    EXPECT_EQ(mask->codeBoxAt(POINT{7, 8}), -1);
    EXPECT_EQ(mask->codeBoxAt(POINT{91, 20}), 1);
    EXPECT_EQ(mask->codeBoxAt(POINT{92, 20}), -1);
    mask->hoveredCodeBox = 1;
    mask->clearCodeBoxes();
    EXPECT_TRUE(mask->codeBoxes.empty());
    EXPECT_EQ(mask->hoveredCodeBox, -1);
}

// The mask painted over a transparent w x h bitmap; its pixels as 0xAARRGGBB (premultiplied), empty without a
// device.
std::vector<uint32_t> paintMask(CutMask& mask, int w, int h) {
    std::vector<uint8_t> bgra = Pixels::render(w, h, [&](ID2D1DeviceContext* dc) { mask.paint(dc, true); });
    std::vector<uint32_t> out(bgra.size() / 4);
    if (!out.empty()) memcpy(out.data(), bgra.data(), bgra.size());
    return out;
}

TEST_F(CutMaskTest, PaintsDimAroundTheSelectionFrameAndHandles) {
    owner.width = 400;
    owner.height = 300;
    mask->selection = D2D1::RectF(100, 80, 300, 220);
    mask->showBorder = mask->showHandles = false;
    mask->cornerRadius = 20;
    std::vector<uint32_t> px = paintMask(*mask, 400, 300);
    ASSERT_FALSE(px.empty());
    auto alpha = [&](int x, int y) { return int(px[size_t(y) * 400 + x] >> 24); };
    EXPECT_NEAR(alpha(50, 50), 117, 2);    // black at 0.46
    EXPECT_NEAR(alpha(350, 250), 117, 2);
    EXPECT_EQ(alpha(200, 150), 0);         // the selection stays clear
    EXPECT_EQ(alpha(120, 150), 0);
    EXPECT_NEAR(alpha(101, 81), 117, 2);   // outside the rounded corner
    EXPECT_EQ(alpha(110, 95), 0);          // inside it

    mask->cornerRadius = 0;
    mask->showBorder = mask->showHandles = true;
    px = paintMask(*mask, 400, 300);
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(px[size_t(120) * 400 + 101], 0xFF34C759u);  // the frame, 2 pixels inside the selection
    EXPECT_EQ(px[size_t(120) * 400 + 100], 0xFF34C759u);
    EXPECT_EQ(alpha(103, 120), 0);
    EXPECT_NEAR(alpha(99, 120), 117, 2);
    EXPECT_EQ(px[size_t(81) * 400 + 200], 0xFFFFFFFFu);  // the top handle's white face
    EXPECT_EQ(px[size_t(150) * 400 + 101], 0xFFFFFFFFu);  // the left one

    // Without a selection nothing is painted here (the window dims itself).
    mask->selection = D2D1::RectF(0, 0, 0, 0);
    px = paintMask(*mask, 400, 300);
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(alpha(50, 50), 0);
}

}  // namespace
