// The card widgets in a window: the filter bubble's painted body and caret, the clipboard text preview fitted to
// its box again when the box changes, the chevron turned about its centre.
#include "HistoryWidgetFixture.h"

#include <climits>

#include "History/ChevronNavBtn.h"
#include "History/ClipTextPreview.h"
#include "History/FilterBubble.h"
#include "Nimb/Label.h"
#include "Support/Photograph.h"

using namespace HistoryUi;

TEST_F(HistoryWidgetTest, FilterBubblePaintsItsBodyAndTheCaretAtItsX) {
    open(500, 400);
    window->body->setBackground(Nimb::Color::opaque(0x202020));
    auto* bubble = window->body->add<FilterBubble>();
    bubble->setPositionType(Nimb::Flex::Absolute);
    bubble->setPosition(Nimb::Flex::EdgeLeft, 50);
    bubble->setPosition(Nimb::Flex::EdgeTop, 50);
    bubble->setSize(320, 200);
    bubble->caretX = 100 * window->scale;
    layOut();
    std::wstring shot = TestUtil::moduleDir() + L"\\HistoryBubble.png";
    ASSERT_TRUE(TestUtil::photograph(shot));
    TestUtil::Png png = TestUtil::readPng(shot);
    RECT frame{};
    GetWindowRect(window->hwnd, &frame);
    int x0 = frame.left + int(bubble->left), y0 = frame.top + int(bubble->top);
    float s = window->scale;
    auto rgb = [&](float dx, float dy) { return png.at(x0 + int(dx * s), y0 + int(dy * s)) & 0xFFFFFF; };
    EXPECT_EQ(rgb(160, 100), 0xFFFFFFu) << "the light popup fill";
    EXPECT_EQ(rgb(100, 5), 0xFFFFFFu) << "the caret near its tip";
    EXPECT_EQ(rgb(250, 3), 0x202020u) << "the caret strip away from the caret is clear";
    EXPECT_EQ(rgb(318, 100) == 0xFFFFFFu, false) << "the outline is not the fill";
}

TEST_F(HistoryWidgetTest, ClipTextPreviewFitsTheTextAgainWhenItsBoxChanges) {
    open(600, 400);
    auto* preview = window->body->add<ClipTextPreview>();
    preview->setSize(120, 40);
    std::wstring text;
    for (int i = 0; i < 60; ++i) text += L"word" + std::to_wstring(i) + L" ";
    preview->setText(text);
    layOut();
    std::wstring small = preview->label->textNode->text();
    ASSERT_FALSE(small.empty());
    EXPECT_EQ(small.back(), L'\u2026') << "a cut text ends with an ellipsis";
    EXPECT_LT(small.size(), text.size());

    preview->setSize(500, 300);
    layOut();
    std::wstring large = preview->label->textNode->text();
    EXPECT_GT(large.size(), small.size());
    EXPECT_EQ(preview->fittedWidth, preview->width);
}

TEST_F(HistoryWidgetTest, TheChevronsGlyphIsDrawnTurnedAboutTheButtonsCentre) {
    open(400, 300);
    window->body->setBackground(Nimb::Color::opaque(0x202020));
    // The same wide, flat glyph (an em dash) upright and turned by -90 degrees.
    ChevronNavBtn* chevrons[2] = {};
    for (int i = 0; i < 2; ++i) {
        auto* chevron = chevrons[i] = window->body->add<ChevronNavBtn>();
        chevron->angle = i == 0 ? 0 : -90;
        chevron->setPositionType(Nimb::Flex::Absolute);
        chevron->setPosition(Nimb::Flex::EdgeLeft, 60 + 160 * i);
        chevron->setPosition(Nimb::Flex::EdgeTop, 60);
        chevron->setSize(80, 80);
        chevron->setBackground(Nimb::Color{});
        chevron->setHoverBackground(Nimb::Color{});
        chevron->label->setText(L"\u2014");
        chevron->label->setFontSize(40);
        chevron->setTextColor(Nimb::Color::opaque(0xFFFFFF));
        chevron->setHoverTextColor(Nimb::Color::opaque(0xFFFFFF));
    }
    layOut();
    struct Ink {
        float cx, cy, w, h;
    };
    // The light pixels inside a button: the middle and size of their box, relative to the button's centre.
    auto inkOf = [&](const ChevronNavBtn* b) {
        int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
        for (int y = int(b->top); y < int(b->top + b->height); ++y)
            for (int x = int(b->left); x < int(b->left + b->width); ++x)
                if ((window->framePixel(x, y) >> 8 & 0xFF) > 128) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        return Ink{(left + right) / 2.0f - (b->left + b->width / 2), (top + bottom) / 2.0f - (b->top + b->height / 2),
                   float(right - left + 1), float(bottom - top + 1)};
    };
    const Ink upright = inkOf(chevrons[0]), turned = inkOf(chevrons[1]);
    ASSERT_GT(upright.w, 2 * upright.h) << "a wide stroke";
    EXPECT_GT(turned.h, 2 * turned.w) << "turned on its side";
    EXPECT_NEAR(turned.h, upright.w, 2);
    EXPECT_NEAR(turned.w, upright.h, 2);
    // A quarter turn to the left about the centre: an offset (dx, dy) of the upright ink becomes (dy, -dx).
    EXPECT_NEAR(turned.cx, upright.cy, 2);
    EXPECT_NEAR(turned.cy, -upright.cx, 2);
}
