// Key-frame animations of the visual layer: values between keys, single runs that end on their last value and
// runs repeated for ever.
#include <gtest/gtest.h>

#include "Nimb/VisualAnimation.h"
#include "ToolkitFixture.h"

using Nimb::ScalarKeyFrameAnimation;

TEST(VisualAnimationTest, KeyFramesInterpolateAndEndOrRepeat) {
    ScalarKeyFrameAnimation a;
    a.insertKeyFrame(0.2f, 0);
    a.insertKeyFrame(0.5f, 1);
    a.insertKeyFrame(0.5f, 7);  // not after the previous key: skipped
    a.insertKeyFrame(1.5f, 0.5f);  // clamped to the end
    a.setDuration(200);
    struct Case {
        uint64_t at;
        bool forever;
        float value;
        bool finished;
    };
    // With 200 ms the keys lie at 40, 100 and 200 ms. At 70 the run is halfway from 0 to 1, at 150
    // halfway from 1 down to 0.5. Repeated for ever, 270 wraps to 70 and 1000 to 0, and the run
    // never reports its end.
    for (const Case& c : {Case{0, false, 0, false}, Case{70, false, 0.5f, false}, Case{100, false, 1, false},
                          Case{150, false, 0.75f, false}, Case{200, false, 0.5f, true}, Case{900, false, 0.5f, true},
                          Case{270, true, 0.5f, false}, Case{1000, true, 0, false}}) {
        SCOPED_TRACE(c.at);
        a.setForever(c.forever);
        // Starts as the opposite of the expected result, so valueAt must write the flag in both
        // cases.
        bool finished = !c.finished;
        EXPECT_NEAR(a.valueAt(c.at, finished), c.value, 1e-4);
        EXPECT_EQ(finished, c.finished);
    }
    EXPECT_EQ(a.keys().size(), 3u);
}

class GradientTest : public ToolkitTest::WindowTest {};

TEST_F(GradientTest, LinearGradientRampsBetweenItsStopsAlongTheVisual) {
    auto win = open(100, 120, [](ToolkitTest::TestWindow& w) { w.root->setBackground(Nimb::Color::opaque(0xFFFFFF)); });
    auto v = win->compositor->createSpriteVisual();
    v->setOffset(Nimb::Vec3{0, 10, 0});
    v->setSize(Nimb::Vec2{100, 100});
    auto brush = Nimb::createLinearGradientBrush(*win->compositor);
    // The points are fractions of the visual's size: the ramp runs from y = 10 to y = 110 in the
    // window, so y = 60 is about half blue.
    brush->setStartPoint(Nimb::Vec2{0, 0});
    brush->setEndPoint(Nimb::Vec2{0, 1});
    brush->appendStop(0, Nimb::Color::opaque(0x000000));
    brush->appendStop(1, Nimb::Color::opaque(0x0000FF));
    v->setBrush(brush);
    win->root->visual->children().insertAtTop(v);
    paint(*win);
    auto blue = [&](int y) { return int(win->framePixel(50, y) & 0xFF); };
    // The white background also has full blue, so this low value is what proves the gradient was
    // drawn.
    EXPECT_LT(blue(12), 20);
    EXPECT_NEAR(blue(60), 128, 12);
    EXPECT_GT(blue(108), 235);
    EXPECT_EQ(win->framePixel(50, 5), 0xFFFFFFFFu);  // above the visual
}
