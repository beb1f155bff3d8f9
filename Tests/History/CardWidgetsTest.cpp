// The card widgets in a window: the filter bubble's painted body and caret, the clipboard text preview fitted to
// its box again when the box changes, the chevron turned about its centre.
#include "HistoryWidgetFixture.h"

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

    auto* chevron = window->body->add<ChevronNavBtn>();
    chevron->angle = -90;
    chevron->setSize(36, 36);
    layOut();
    EXPECT_EQ(chevron->visual->rotationAngleInDegrees(), -90);
    EXPECT_EQ(chevron->visual->centerPoint().x, chevron->width / 2);
}
