// Hit tests of text layouts, which Wine's DirectWrite lacks and the toolkit computes from line and cluster
// metrics there.
#include "ToolkitFixture.h"

#include "Nimb/TextHitTest.h"

using namespace Nimb;

class TextHitTestTest : public ToolkitTest::WindowTest {
protected:
    // The height of 1000 leaves maxWidth to decide the line breaks. The result of CreateTextLayout
    // is not checked here, so a failure shows up as a null pointer that the caller has to test.
    ComPtr<IDWriteTextLayout> layoutOf(const std::wstring& text, float maxWidth) {
        auto* device = GraphicsDevice::instance();
        ComPtr<IDWriteTextLayout> layout;
        device->dwriteFactory->CreateTextLayout(text.c_str(), UINT32(text.size()), device->textFormat(L"DejaVu Sans"),
                                                maxWidth, 1000, &layout);
        return layout;
    }
};

TEST_F(TextHitTestTest, PointsMapToCharacterIndices) {
    auto layout = layoutOf(L"abc def", 1000);
    ASSERT_TRUE(layout);
    float xB = 0, yB = 0, xEnd = 0, yEnd = 0;
    DWRITE_HIT_TEST_METRICS m{};
    ASSERT_HRESULT_SUCCEEDED(hitTestTextPosition(layout.Get(), 1, FALSE, &xB, &yB, &m));
    EXPECT_GT(xB, 0);
    EXPECT_GT(m.width, 0);
    // Index 7 is one past the last of the seven characters, so x is the right end of the text.
    // This call also overwrites the metrics of 'b' in m.
    ASSERT_HRESULT_SUCCEEDED(hitTestTextPosition(layout.Get(), 7, FALSE, &xEnd, &yEnd, &m));
    EXPECT_GT(xEnd, xB * 5);

    struct Case {
        float x, y;
        UINT32 position;
        BOOL trailing, inside;
    } cases[] = {
        {-5, 5, 0, FALSE, FALSE},          // left of the text
        {xB + 1, 5, 1, FALSE, TRUE},       // leading half of 'b'
        {xB + m.width - 1, 5, 6, TRUE, FALSE},  // placeholder, replaced below
        {xEnd + 50, 5, 6, TRUE, FALSE},    // right of the text: the last character, trailing
    };
    // The trailing half of 'b'.
    DWRITE_HIT_TEST_METRICS mb{};
    float x1, y1;
    hitTestTextPosition(layout.Get(), 1, FALSE, &x1, &y1, &mb);
    // Half a unit left of the right edge of 'b' is still inside the character but in its trailing
    // half.
    cases[2] = Case{x1 + mb.width - 0.5f, 5, 1, TRUE, TRUE};
    for (auto c : cases) {
        // 2 is neither TRUE nor FALSE, so an output that the call leaves unset fails the
        // comparisons below.
        BOOL trailing = 2, inside = 2;
        DWRITE_HIT_TEST_METRICS hit{};
        ASSERT_HRESULT_SUCCEEDED(hitTestPoint(layout.Get(), c.x, c.y, &trailing, &inside, &hit));
        EXPECT_EQ(hit.textPosition, c.position) << c.x;
        EXPECT_EQ(trailing, c.trailing) << c.x;
        EXPECT_EQ(inside, c.inside) << c.x;
    }
}

TEST_F(TextHitTestTest, RangesGiveOneRectanglePerLine) {
    auto layout = layoutOf(L"first second third", 1000);
    // "second" starts at index 6 and has 6 characters.
    auto one = hitTestTextRange(layout.Get(), 6, 6);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].textPosition, 6u);
    EXPECT_GT(one[0].left, 0);
    EXPECT_GT(one[0].width, 0);

    auto wrapped = layoutOf(L"first second third", 40);  // one word per line
    // 18 is the whole text: 5 + 1 + 6 + 1 + 5, spaces included.
    auto rects = hitTestTextRange(wrapped.Get(), 0, 18);
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_LT(rects[0].top, rects[1].top);
    EXPECT_LT(rects[1].top, rects[2].top);
    BOOL trailing, inside;
    DWRITE_HIT_TEST_METRICS hit{};
    // The y comes from the third rectangle, so the hit must count the characters of the earlier
    // lines: 6 + 7 = 13.
    hitTestPoint(wrapped.Get(), 1, rects[2].top + 2, &trailing, &inside, &hit);
    EXPECT_EQ(hit.textPosition, 13u);  // 't' of "third"
    // Index 5 is valid, so only the zero length makes the result empty.
    EXPECT_TRUE(hitTestTextRange(wrapped.Get(), 5, 0).empty());
}
