// The visual layer that windows draw: opacity, transforms about the centre point, clips and surface brushes,
// read back from the frame.
#include "ToolkitFixture.h"

using namespace Nimb;
using ToolkitTest::TestWindow;

class VisualTest : public ToolkitTest::WindowTest {
protected:
    std::unique_ptr<TestWindow> win;
    Compositor* c = nullptr;
    Visual* root = nullptr;

    void SetUp() override {
        win = open(200, 120, [](TestWindow& w) { w.root->setBackground(Color::opaque(0xFFFFFF)); });
        c = win->compositor.get();
        root = win->root->visual.get();
    }
    std::shared_ptr<Visual> box(float x, float y, float w, float h, uint32_t rgb) {
        auto v = c->createSpriteVisual();
        v->setOffset(Vec3{x, y, 0});
        v->setSize(Vec2{w, h});
        v->setBrush(c->createColorBrush(Color::opaque(rgb)));
        return v;
    }
    static bool similar(uint32_t a, uint32_t b) {
        for (int shift = 0; shift < 32; shift += 8)
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 2) return false;
        return true;
    }
    uint32_t at(int x, int y) {
        paint(*win);
        return win->framePixel(x, y);
    }
};

TEST_F(VisualTest, OpacityBlendsTheWholeSubtree) {
    auto parent = box(10, 10, 40, 40, 0xFF0000);
    parent->children().insertAtTop(box(10, 10, 10, 10, 0x0000FF));
    parent->setOpacity(0.5f);
    root->children().insertAtTop(parent);
    EXPECT_PRED2(similar, at(15, 15), 0xFFFF8080u);  // red at half over white
    EXPECT_PRED2(similar, at(25, 25), 0xFF8080FFu);  // the child is faded with it, not over its parent
    parent->setOpacity(0);
    EXPECT_EQ(at(15, 15), 0xFFFFFFFFu);
    parent->setOpacity(1);
    parent->setIsVisible(false);
    EXPECT_EQ(at(15, 15), 0xFFFFFFFFu);
}

TEST_F(VisualTest, RotationAndMirrorTurnAboutTheCentrePoint) {
    // Left half red, right half blue, 40 x 20 at (60, 40): centre (80, 50).
    auto v = c->createContainerVisual();
    v->setOffset(Vec3{60, 40, 0});
    v->setSize(Vec2{40, 20});
    v->children().insertAtTop(box(0, 0, 20, 20, 0xFF0000));
    v->children().insertAtTop(box(20, 0, 20, 20, 0x0000FF));
    v->setCenterPoint(Vec3{20, 10, 0});
    root->children().insertAtTop(v);
    EXPECT_EQ(at(65, 50), 0xFFFF0000u);
    v->setScale(Vec3{-1, 1, 1});  // mirrored: blue on the left
    EXPECT_EQ(at(65, 50), 0xFF0000FFu);
    EXPECT_EQ(at(95, 50), 0xFFFF0000u);
    v->setScale(Vec3{1, 1, 1});
    v->setRotationAngleInDegrees(-90);  // the left half now points down
    EXPECT_EQ(at(80, 65), 0xFFFF0000u);
    EXPECT_EQ(at(80, 35), 0xFF0000FFu);
    EXPECT_EQ(at(65, 50), 0xFFFFFFFFu);
}

TEST_F(VisualTest, ClipsCutChildrenToTheVisual) {
    auto inset = box(10, 10, 50, 50, 0x00FF00);
    inset->children().insertAtTop(box(30, 30, 60, 60, 0xFF0000));  // overflows to (100, 100)
    auto clip = c->createInsetClip();
    clip->setRightInset(10);
    inset->setClip(clip);
    root->children().insertAtTop(inset);
    EXPECT_EQ(at(45, 45), 0xFFFF0000u);
    EXPECT_EQ(at(55, 45), 0xFFFFFFFFu);  // cut by the right inset
    EXPECT_EQ(at(45, 65), 0xFFFFFFFFu);  // below the visual

    auto rounded = box(100, 10, 60, 60, 0x0000FF);
    rounded->children().insertAtTop(box(0, 0, 60, 10, 0xFF00FF));
    auto geometry = c->createRoundedRectangleGeometry();
    geometry->setSize(Vec2{60, 60});
    geometry->setCornerRadius(Vec2{20, 20});
    rounded->setClip(c->createGeometricClip(geometry));
    root->children().insertAtTop(rounded);
    EXPECT_EQ(at(101, 11), 0xFFFFFFFFu);  // the corner is cut, child included
    EXPECT_EQ(at(130, 12), 0xFFFF00FFu);
    EXPECT_EQ(at(130, 40), 0xFF0000FFu);
}

TEST_F(VisualTest, SurfacesAreDrawnWhereTheirBrushPlacesThem) {
    auto surface = win->createDrawingSurface(20, 10);
    ASSERT_TRUE(surface);
    POINT offset{};
    auto ctx = surface->beginDraw(&offset);
    ASSERT_TRUE(ctx);
    EXPECT_FALSE(surface->beginDraw());  // one drawing at a time
    ctx->Clear(D2D1::ColorF(0x00FF00));
    ASSERT_TRUE(surface->endDraw());

    auto v = c->createSpriteVisual();
    v->setOffset(Vec3{10, 10, 0});
    v->setSize(Vec2{60, 40});
    auto brush = c->createSurfaceBrush(surface);
    v->setBrush(brush);
    root->children().insertAtTop(v);
    EXPECT_EQ(at(12, 12), 0xFF00FF00u);  // stretched over the visual by default
    EXPECT_EQ(at(68, 48), 0xFF00FF00u);
    brush->setStretch(Stretch::None);  // natural size, centred
    EXPECT_EQ(at(12, 12), 0xFFFFFFFFu);
    EXPECT_EQ(at(31, 26), 0xFF00FF00u);
    EXPECT_EQ(at(29, 26), 0xFFFFFFFFu);
    brush->setHorizontalAlignmentRatio(0);
    brush->setVerticalAlignmentRatio(0);
    EXPECT_EQ(at(10, 10), 0xFF00FF00u);
    EXPECT_EQ(at(31, 10), 0xFFFFFFFFu);
}
