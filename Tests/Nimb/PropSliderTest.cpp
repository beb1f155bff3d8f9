// Property slider rows: the value label, its order with the callback, the sizes from the bar's look.
#include "ToolkitFixture.h"

#include "Nimb/PropSlider.h"

using namespace Nimb;
using ToolkitTest::TestWindow;

class PropSliderTest : public ToolkitTest::WindowTest {};

TEST_F(PropSliderTest, LabelShowsTheValueRoundedHalfAwayFromZero) {
    struct Case {
        float value;
        const wchar_t* text;
    } cases[] = {{2.5f, L"3"}, {-2.5f, L"-3"}, {2.49f, L"2"}, {-0.4f, L"0"}, {0, L"0"}, {99.5f, L"100"}};
    for (auto c : cases) {
        Node* row = nullptr;
        auto win = open(300, 60, [&](TestWindow& w) { row = w.root->add<Node>(); });
        auto pair = PropSlider::mount(row, -10, 200, c.value, nullptr);
        ASSERT_TRUE(pair.slider && pair.label);
        EXPECT_EQ(pair.label->textNode->text(), c.text) << c.value;
    }
}

TEST_F(PropSliderTest, DraggingUpdatesTheLabelBeforeTheCallback) {
    Node* row = nullptr;
    auto win = open(300, 60, [&](TestWindow& w) {
        row = w.root->add<Node>();
        row->setFlexDirection(Flex::Row);
    });
    std::vector<std::pair<float, std::wstring>> calls;
    PropSlider::Pair pair;
    PropSlider::Look medium;  // medium bar: 42 and 34
    pair = PropSlider::mount(
        row, 0, 10, 4, [&](float v) { calls.emplace_back(v, pair.label->textNode->text()); }, medium);
    paint(*win);
    EXPECT_TRUE(calls.empty());  // mounting never calls back
    EXPECT_EQ(pair.slider->value, 4);
    EXPECT_EQ(pair.slider->step, 1);

    // Sizes and margins from the bar's look (side margin 8).
    EXPECT_EQ(pair.slider->width, 100);
    EXPECT_EQ(pair.slider->height, medium.innerButtonSize);
    EXPECT_EQ(pair.slider->left, 8);
    EXPECT_EQ(pair.slider->top, 4);
    EXPECT_EQ(pair.label->width, 28);
    EXPECT_EQ(pair.label->left, 8 + 100 + 8);

    // Drag to the right end: every value reaches the callback after the label shows it.
    int y = int(pair.slider->top + pair.slider->height / 2);
    mouse(*win, WM_LBUTTONDOWN, int(pair.slider->left) + 50, y);
    mouse(*win, WM_MOUSEMOVE, int(pair.slider->left + pair.slider->width) + 20, y);
    mouse(*win, WM_LBUTTONUP, int(pair.slider->left + pair.slider->width) + 20, y);
    ASSERT_FALSE(calls.empty());
    for (auto& [v, text] : calls) EXPECT_EQ(text, PropSlider::valueText(v));
    EXPECT_EQ(calls.back().first, 10);
    EXPECT_EQ(pair.label->textNode->text(), L"10");

    // Without a callback the label still follows the slider.
    auto quiet = PropSlider::mount(row, 0, 50, 20, {});
    quiet.slider->setValue(33);
    EXPECT_EQ(quiet.label->textNode->text(), L"33");
}

TEST_F(PropSliderTest, NullRowGivesNothing) {
    bool called = false;
    auto pair = PropSlider::mount(nullptr, 0, 10, 5, [&](float) { called = true; });
    EXPECT_EQ(pair.slider, nullptr);
    EXPECT_EQ(pair.label, nullptr);
    EXPECT_FALSE(called);
}
