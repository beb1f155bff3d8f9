// The host's painting: shapes with and without editing chrome, bound labels, the style sample, the marker
// band's requirements and the host timers.
#include <gtest/gtest.h>

#include "Annot/ShapeBox.h"
#include "Annot/ShapePen.h"
#include "Annot/ShapeStore.h"
#include "Annot/ShapeText.h"
#include "Support/TestApp.h"
#include "Support/Pixels.h"
#include "Support/TestUtil.h"
#include "Annot/TestShapes.h"

using Microsoft::WRL::ComPtr;
using Pixels::pixel;

namespace {

// A host window whose style sample sits at a fixed point.
class SampleHost : public AnnotHost {
public:
    bool stylePreviewAnchor(float* x, float* y, float* size) override {
        *x = 60;
        *y = 60;
        *size = 40;
        return true;
    }
};

// A pen stroke that draws nothing; enough for the fading-ink tick.
class TestPen : public ShapePen {
public:
    using ShapePen::ShapePen;
    void paint(ID2D1DeviceContext*) override {}
};

class AnnotPaint : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!AppContext::instance) AppContext::instance = new TestApp();
    }
    void SetUp() override { host.ensureAnnotation(); }
    std::vector<uint8_t> paint(bool interactive, int w = 200, int h = 150) {
        return Pixels::render(w, h, [&](ID2D1DeviceContext* dc) {
            host.paintShapes(dc, interactive, !interactive);
            host.paintStylePreview(dc);
        });
    }
    ShapeRect* rect(D2D1_RECT_F box) {
        ShapeRect* r = draw<ShapeRect>(host);
        r->setBox(box);
        r->setColor(D2D1::ColorF(0, 0, 1, 1));
        return r;
    }
    // Counts accent-coloured pixels in a square around (x, y).
    static int accentAround(const std::vector<uint8_t>& px, int w, int x, int y, int r = 3) {
        int n = 0;
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx) n += Pixels::isAccent(pixel(px, w, x + dx, y + dy));
        return n;
    }

    SampleHost host;
};

TEST_F(AnnotPaint, EditingChromeOnlyWhenInteractive) {
    ShapeRect* a = rect(D2D1::RectF(20, 20, 80, 60));
    ShapeRect* b = rect(D2D1::RectF(120, 40, 180, 100));
    host.selected = a;
    // The selected shape's corner handles sit on its dragger frame, 2 pixels out.
    EXPECT_GT(accentAround(paint(true), 200, 18, 18), 0);
    EXPECT_EQ(accentAround(paint(false), 200, 18, 18), 0);

    // A shape being drawn shows no dragger.
    host.drawing = a;
    EXPECT_EQ(accentAround(paint(true), 200, 18, 18), 0);
    host.drawing = nullptr;

    // A multi-selection shows one group frame with handles at its corners instead.
    host.multiSelection = {b};
    host.refreshGroupFrame();
    auto px = paint(true);
    D2D1_RECT_F f = host.group.frame;
    EXPECT_GT(accentAround(px, 200, int(f.left), int(f.top)), 0);
    EXPECT_GT(accentAround(px, 200, int(f.right), int(f.bottom)), 0);
    EXPECT_EQ(accentAround(px, 200, 18, 18, 1), 0);  // not the single dragger
    EXPECT_EQ(accentAround(paint(false), 200, int(f.right), int(f.bottom)), 0);

    // The marquee shows only once the drag has moved.
    host.multiSelection.clear();
    host.selected = nullptr;
    host.marquee.active = true;
    const float marquee[4] = {10, 110, 190, 140};
    std::copy(marquee, marquee + 4, host.marquee.rect);
    EXPECT_EQ(accentAround(paint(true), 200, 100, 110, 1), 0);
    host.dragMoved = true;
    EXPECT_GT(accentAround(paint(true), 200, 100, 110, 1), 0);
    EXPECT_EQ(accentAround(paint(false), 200, 100, 110, 1), 0);
}

TEST_F(AnnotPaint, LabelOfAGoneConnectorBecomesFreeText) {
    TestConnector* arrow = draw<TestConnector>(host, D2D1::Point2F(0, 0), D2D1::Point2F(50, 0));
    ShapeText* label = draw<ShapeText>(host, false, false);
    label->owner = arrow;
    paint(false);
    EXPECT_EQ(label->owner, arrow);  // still bound while the arrow is live
    arrow->undone = true;
    paint(false);
    EXPECT_EQ(label->owner, nullptr);
    arrow->undone = false;  // a later redo does not bind it again
    paint(false);
    EXPECT_EQ(label->owner, nullptr);
}

TEST_F(AnnotPaint, StyleSample) {
    host.style.rectFill = true;
    host.forcedTool = ToolId::Rect;
    EXPECT_EQ(pixel(paint(true), 200, 60, 60), 0u);  // neither shown nor flashed
    host.flashStylePreview(1);
    EXPECT_GT(host.stylePreviewDeadline, GetTickCount64());
    // The filled square sample at 55 % opacity in the tool's colour (red).
    EXPECT_TRUE(Pixels::close(pixel(paint(true), 200, 60, 60), 0x8C8C1618, 3));

    host.forcedTool = ToolId::Number;  // tools without a sample
    EXPECT_EQ(pixel(paint(true), 200, 60, 60), 0u);

    // The sample's end clears the flash; a sample shown by the style bar stays.
    host.forcedTool = ToolId::Rect;
    host.onTimer(210);
    EXPECT_EQ(host.stylePreviewDeadline, 0u);
    EXPECT_EQ(pixel(paint(true), 200, 60, 60), 0u);
    host.setStylePreview(true, 1);
    EXPECT_NE(pixel(paint(true), 200, 60, 60), 0u);
    // The selected shape of the tool shows the style itself.
    host.selected = rect(D2D1::RectF(0, 0, 10, 10));
    EXPECT_EQ(pixel(paint(true), 200, 60, 60), 0u);
}

TEST_F(AnnotPaint, MarkerBandNeedsAnImageAt96Dpi) {
    ID2D1DeviceContext* dc = annotContext();
    ASSERT_NE(dc, nullptr);
    EXPECT_FALSE(host.paintMarkerStroke(dc, {10, 10}, {100, 10}, 12, D2D1::ColorF(1, 1, 0, 0.5f)));  // no image

    // The band's corners and the whole image pixels it covers, on a 64 x 64 image.
    struct Case {
        const char* what;
        D2D1_POINT_2F p0, p1;
        float width, dpi;
        bool drawn;
        D2D1_RECT_F bounds;
    } cases[] = {
        {"across", {10, 10}, {50, 10}, 12, 96, true, {10, 4, 50, 16}},
        {"slanted, out to whole pixels", {10.5f, 20.2f}, {30.5f, 40.2f}, 4, 96, true, {9, 18, 32, 42}},
        {"cut at the image", {-10, 60}, {80, 60}, 12, 96, true, {0, 54, 64, 64}},
        {"thinner than a pixel draws one", {10, 10}, {50, 10}, 0.2f, 96, true, {10, 9, 50, 11}},
        {"image at 192 DPI", {10, 10}, {50, 10}, 12, 192, false, {}},
        {"half a pixel long", {10, 10}, {10.3f, 10.2f}, 12, 96, false, {}},
        {"wholly off the image", {100, 100}, {200, 100}, 12, 96, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        D2D1_POINT_2F band[4];
        D2D1_RECT_F bounds{};
        ASSERT_EQ(markerBand(c.p0, c.p1, c.width, D2D1::SizeU(64, 64), c.dpi, c.dpi, band, bounds), c.drawn);
        if (!c.drawn) continue;
        EXPECT_EQ(std::vector<float>({bounds.left, bounds.top, bounds.right, bounds.bottom}),
                  std::vector<float>({c.bounds.left, c.bounds.top, c.bounds.right, c.bounds.bottom}));
    }
    // The corners lie half the width off the segment on either side, in drawing order.
    D2D1_POINT_2F band[4];
    D2D1_RECT_F bounds;
    ASSERT_TRUE(markerBand({10, 10}, {10, 50}, 8, D2D1::SizeU(64, 64), 96, 96, band, bounds));
    const float want[4][2] = {{6, 10}, {6, 50}, {14, 50}, {14, 10}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(band[i].x, want[i][0]) << i;
        EXPECT_FLOAT_EQ(band[i].y, want[i][1]) << i;
    }
}

class AnnotHostWindow : public AnnotPaint {
protected:
    void SetUp() override {
        AnnotPaint::SetUp();
        host.setPosition(60, 60);
        host.width = 200;
        host.height = 150;
        host.create(WS_EX_TOOLWINDOW, WS_POPUP);
        ASSERT_NE(host.hwnd, nullptr);
    }
    // True when the host timer was still set (it is killed now).
    bool wasSet(unsigned id) { return KillTimer(host.hwnd, id + 0x8000) != 0; }
};

TEST_F(AnnotHostWindow, NumberPreviewFollowsThePointer) {
    host.style.currentWidth = 12;  // radius 12
    host.forcedTool = ToolId::Number;
    POINT client{100, 70};
    ClientToScreen(host.hwnd, &client);
    ASSERT_TRUE(SetCursorPos(client.x, client.y));
    EXPECT_EQ(pixel(paint(true), 200, 100, 70), 0u);  // only while the cursor is hidden for the marker tool
    host.numberCursorHidden = true;
    auto px = paint(true);
    // A disc in the tool's colour at 28 % alpha with a ring at 55 %.
    EXPECT_TRUE(Pixels::close(pixel(px, 200, 100, 70), 0x47470B0C, 3));
    EXPECT_GT(pixel(px, 200, 112, 70) >> 24, 0x60u);
    EXPECT_EQ(pixel(px, 200, 115, 70), 0u);
    EXPECT_EQ(pixel(paint(false), 200, 100, 70), 0u);
    host.forcedTool = ToolId::Rect;
    EXPECT_EQ(pixel(paint(true), 200, 100, 70), 0u);
}

TEST_F(AnnotHostWindow, HoverRepaintStopsWithoutSelection) {
    host.selected = rect(D2D1::RectF(0, 0, 10, 10));
    host.setTimer(800, 100);
    host.onTimer(100);
    EXPECT_TRUE(wasSet(100));  // keeps ticking while a shape is selected
    host.selected = nullptr;
    host.setTimer(800, 100);
    host.layoutDirty = false;
    host.onTimer(100);
    EXPECT_TRUE(host.layoutDirty);  // one repaint
    EXPECT_FALSE(wasSet(100));
}

TEST_F(AnnotHostWindow, FadingInkLeavesTheStoreOnceFaded) {
    int64_t now = static_cast<int64_t>(GetTickCount64());
    auto pen = [&](bool finished, int64_t lastPointAge) {
        ShapePen* p = draw<TestPen>(host);
        p->fading = true;
        p->finished = finished;
        p->trail.lifetime = 500;
        p->trail.points.push_back({0, 0, now - lastPointAge});
        p->trail.points.push_back({5, 5, now - lastPointAge});
        return p;
    };
    ShapePen* faded = pen(true, 10000);
    ShapePen* drawing = pen(false, 10000);  // still being drawn
    ShapePen* fresh = pen(true, 0);
    host.onTimer(211);
    EXPECT_FALSE(host.shapeStore->contains(faded));
    EXPECT_TRUE(host.shapeStore->contains(drawing));
    EXPECT_TRUE(host.shapeStore->contains(fresh));
    EXPECT_TRUE(wasSet(211));  // strokes still alive: the tick goes on
    host.shapeStore->eraseEntry(drawing);
    host.shapeStore->eraseEntry(fresh);
    host.setTimer(15, 211);
    host.onTimer(211);
    EXPECT_FALSE(wasSet(211));
}

TEST_F(AnnotHostWindow, CaretBlinkAndCalloutEdit) {
    ShapeText* callout = draw<ShapeText>(host, true, false);
    host.selected = rect(D2D1::RectF(0, 0, 10, 10));
    host.calloutToEdit = callout;
    host.setTimer(1, 213);
    host.onTimer(213);
    EXPECT_FALSE(wasSet(213));
    EXPECT_EQ(host.calloutToEdit, nullptr);
    EXPECT_TRUE(callout->editing);
    EXPECT_EQ(host.editedText, callout);
    EXPECT_EQ(host.selected, nullptr);

    host.onTimer(212);
    EXPECT_TRUE(wasSet(212));  // blinking while the text is edited
    callout->finishEdit(true);
    host.setTimer(500, 212);
    host.onTimer(212);
    EXPECT_FALSE(wasSet(212));

    // A callout that left the store before its turn is not edited.
    ShapeText* gone = draw<ShapeText>(host, false, true);
    host.calloutToEdit = gone;
    gone->undone = true;
    host.onTimer(213);
    EXPECT_FALSE(gone->editing);
}

TEST_F(AnnotHostWindow, DelayedStyleLoadTakesTheClickedShapesStyle) {
    ShapeRect* star = rect(D2D1::RectF(0, 0, 10, 10));
    star->form = RectForm::Star;
    star->count = 9;
    host.selected = star;
    host.forcedTool = ToolId::Arrow;  // another tool: the tool's own style comes back
    host.style.rectForm = RectForm::Rounded;
    host.onTimer(214);
    EXPECT_EQ(host.style.rectForm, RectForm::Rounded);
    host.forcedTool = ToolId::Rect;
    host.onTimer(214);
    EXPECT_EQ(host.style.rectForm, RectForm::Star);
    EXPECT_EQ(host.style.starPoints, 9);
}

}  // namespace
