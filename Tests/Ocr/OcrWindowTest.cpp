// The OCR result window on the desktop: failure chip, typeset lines, vertical text, reflowed panel, fallback box,
// translated paragraphs and their scrolling, the scan bar with its held-back result, the reveal, and the buttons.
#include <gtest/gtest.h>

#include <cmath>

#include "Core/TempSetting.h"
#include "LinePage.h"
#include "Nimb/Button.h"
#include "Nimb/Label.h"
#include "Nimb/Lang.h"
#include "Nimb/Util.h"
#include "Nimb/VisualAnimation.h"
#include "Ocr/OcrText.h"
#include "Ocr/ToolOcr.h"
#include "Ocr/ToolOcrCompare.h"
#include "Support/KeyState.h"
#include "Support/TestUtil.h"
#include "Tool/ToolbarMetrics.h"

using namespace std::chrono_literals;

namespace {

// Tests compare middles, not tops, so a text box may be taller or shorter than its source line and
// still count as lying on it.
float centreY(const Nimb::Node* n) { return n->top + n->height / 2; }

// The block index marks which paragraph a line belongs to. Lines with an equal index are reflowed
// close together and share one translation.
OcrLine blockLine(const std::wstring& text, float x, float y, float w, float h, int32_t block) {
    OcrLine l = textLine(text, x, y, w, h);
    l.blockIndex = block;
    return l;
}

}  // namespace

// The tests drive a real topmost window through window messages, cursor moves and direct event
// calls, then read its nodes and rendered pixels. Whatever depends on timers, animation or
// presentation is awaited with pumpUntil, whose time is only an upper limit. Tests that need hooks
// or flags in place before the window exists build it themselves instead of calling open().
class OcrWindowTest : public TempSettingTest {
protected:
    // A window over the whole page, its client origin at (originX, originY) on the screen.
    std::unique_ptr<ToolOcr> open(OcrResult result, const LinePage& page, bool translated = false, int originX = 40,
                                  int originY = 60) {
        auto w = std::make_unique<ToolOcr>(nullptr, std::move(result), translated, page.px, page.W, page.H);
        w->createWindow(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, WS_POPUP);
        EXPECT_TRUE(w->hwnd);
        // The rectangle is in the owner's coordinates and the origin is added to it, so with the
        // defaults the window's corner lands at (40, 60) on the screen. It needs the window
        // handle, so it follows createWindow.
        w->placeOver(D2D1::RectF(0, 0, float(page.W), float(page.H)), originX, originY);
        // The tests read node positions right after open() without pumping messages, so the layout
        // has to be done here.
        w->render();
        return w;
    }
    // at() throws on a missing index instead of reading past the end. The cast is unchecked, so
    // call this only for nodes that are text boxes; where the exact type matters, the tests use
    // dynamic_cast.
    static Nimb::TextBox* box(ToolOcr& w, size_t i) { return static_cast<Nimb::TextBox*>(w.textNodes.at(i)); }
};

TEST_F(OcrWindowTest, FailedResultShowsOnlyTheErrorChipUnderTheButtons) {
    LinePage page(300, 200);
    OcrResult failed;  // ok false, no error text
    auto w = open(failed, page);
    EXPECT_TRUE(w->textNodes.empty());
    EXPECT_TRUE(w->statusPanel->visual->isVisible());
    EXPECT_TRUE(w->statusIsError);
    EXPECT_EQ(w->statusLabel->textNode->text(), tr(L"ocr.fail"));
    // If the key had no translation, the label and the lookup could both be empty and the
    // comparison above would pass without any message shown.
    EXPECT_FALSE(tr(L"ocr.fail").empty());
    const auto& layers = w->root->visual->children();
    size_t n = layers.count();
    // The count is unsigned: with fewer than three layers n - 3 would wrap round, so the test must
    // stop here. The last child is the topmost one.
    ASSERT_GE(n, 3u);
    EXPECT_EQ(layers.at(n - 1).get(), w->copyButton->visual.get());
    EXPECT_EQ(layers.at(n - 2).get(), w->compareButton->visual.get());
    EXPECT_EQ(layers.at(n - 3).get(), w->statusPanel->visual.get());

    // The chip is red on the screen; the rest of the window stays transparent.
    EXPECT_TRUE(TestUtil::pumpUntil([&] {
        w->present();
        uint32_t p = w->framePixel(12, 12);
        // Pixels are 0xAARRGGBB: shifting by 16 gives red, by 8 green. The thresholds ask for a
        // clearly red tone and not for one exact shade.
        return (p >> 16 & 0xFF) > 150 && (p >> 8 & 0xFF) < 60;
    }, 20s)) << std::hex << w->framePixel(12, 12);
    // The top byte is alpha; a value of 1 is let through as rounding.
    EXPECT_LE(w->framePixel(250, 150) >> 24, 1u);
}

TEST_F(OcrWindowTest, LinesAreTypesetOverTheirPlacesWithBodyTextInOneSize) {
    LinePage page(600, 260);
    page.strokes(20, 12, 200, 30, 3, 8, 0, 0, 0);  // a title
    // The ink lies inside the line boxes declared below: body strokes start 4 pixels under the top
    // of a 24 pixel high box and 10 pixels in from its left edge.
    for (int i = 0; i < 4; ++i) page.strokes(20, 60 + 40 * i, 500, 14, 2, 6, 0, 0, 0);
    std::vector<OcrLine> lines{textLine(L"Title", 10, 8, 220, 38)};
    for (int i = 0; i < 4; ++i) lines.push_back(textLine(L"A line of body text", 10, 56.f + 40 * i, 520, 24));
    auto w = open(resultOf(lines), page);
    ASSERT_EQ(w->textNodes.size(), 5u);
    ASSERT_EQ(w->patches.size(), 5u);
    // The first body line sets the reference size, so the test checks that the four agree without
    // fixing a size in pixels.
    const float body = box(*w, 1)->fontSize;
    for (size_t i = 1; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(box(*w, i)->fontSize, body, 0.01);
        // Dark ink on a white page: near-black text over a white patch, centred on the line it replaces.
        EXPECT_EQ(box(*w, i)->textColor, Nimb::Color::fromRgba(0x14181CFF));
        EXPECT_EQ(w->patches[i]->background, Nimb::Color::fromRgba(0xFFFFFFFF));
        // The tolerance scales with the line: 0.4 * 24 allows 9.6 pixels either way for a body
        // line, less than half its height.
        EXPECT_NEAR(centreY(w->textNodes[i]), lines[i].y + lines[i].h / 2, 0.4 * lines[i].h);
        // The text must begin in the first fifth of its line: for x 10 and width 520 that is left
        // of 114.
        EXPECT_LT(w->textNodes[i]->left, lines[i].x + 0.2f * lines[i].w);
    }
    EXPECT_GT(box(*w, 0)->fontSize, 1.3f * body);
    // The title box runs from 8 to 46, so its middle is 8 + 19 = 27.
    EXPECT_NEAR(centreY(w->textNodes[0]), 8 + 19, 0.4 * 38);
}

TEST_F(OcrWindowTest, VerticalLineShowsOneCharacterPerRowAndCopiesWithoutBreaks) {
    LinePage page(200, 300);
    OcrLine column = textLine(L"\u7AD6\u6392\u5B57", 80, 20, 40, 200, true);
    auto w = open(resultOf({column}), page);
    ASSERT_EQ(w->textNodes.size(), 1u);
    auto* node = dynamic_cast<OcrText*>(w->textNodes[0]);
    ASSERT_TRUE(node);
    EXPECT_TRUE(node->vertical);
    // The node's own text holds a break after each character but the last, which is what stacks
    // them. Selecting and copying must go through unbrokenText, or these breaks would reach the
    // clipboard.
    EXPECT_EQ(node->text(), L"\u7AD6\n\u6392\n\u5B57");
    EXPECT_EQ(node->unbrokenText, L"\u7AD6\u6392\u5B57");
    EXPECT_GT(node->height, 2 * node->width);
    // The column runs from 20 to 220, so its middle is 120.
    EXPECT_NEAR(centreY(node), 120, 40);

    // A known value first, so that text left on the clipboard by something else cannot make the
    // copy check pass.
    Nimb::setClipboardText(L"before");
    {
        // The event carries only the letter, so Ctrl has to be held as key state while it is
        // raised. The inner scope lets it go before the clipboard is read.
        HeldKey ctrl(VK_CONTROL);
        w->keyDownEvent.invoke('A');
        EXPECT_EQ(w->selectedText(), L"\u7AD6\u6392\u5B57");
        w->keyDownEvent.invoke('C');
    }
    EXPECT_EQ(Nimb::getClipboardText(), L"\u7AD6\u6392\u5B57");
}

TEST_F(OcrWindowTest, ReflowedDarkCaptureIsABlackPanelWithLightParagraphs) {
    // The mode is set before the window is opened, so that the very first layout is already the
    // reflowed one.
    setting->setFeatureInt(L"ocrResultMode", 1);
    LinePage page(400, 220, 0, 0, 0);  // a dark page; the lines' ink cannot be told apart
    auto w = open(resultOf({blockLine(L"First line of text", 10, 10, 300, 20, 0),
                            blockLine(L"continues here", 10, 40, 200, 20, 0),
                            blockLine(L"Next paragraph", 10, 90, 250, 20, 1)}),
                  page);
    EXPECT_TRUE(w->reflowMode);
    // Reflowed text leaves its source places, so a single patch covers the whole capture instead
    // of one patch per line.
    ASSERT_EQ(w->patches.size(), 1u);  // the panel
    EXPECT_EQ(w->patches[0]->background, Nimb::Color::fromRgba(0x000000FF));
    EXPECT_EQ(w->patches[0]->width, 400);
    EXPECT_EQ(w->patches[0]->height, 220);
    EXPECT_EQ(w->textColor, 0xE6EDF3FFu);
    ASSERT_EQ(w->textNodes.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(box(*w, i)->textColor, Nimb::Color::fromRgba(0xE6EDF3FF));
    // Lines of a paragraph are a tenth of the font height apart, paragraphs one font height.
    auto gapAfter = [&](size_t i) {
        // Takes 4 pixels off the box height and 2 more off the distance, leaving the bare gap.
        // With a 20 pixel font, a box at 10 that is 28 high and a next top at 38 give 38 - 34 - 2
        // = 2, a tenth of the font height.
        return w->textNodes[i + 1]->top - (w->textNodes[i]->top + w->textNodes[i]->height - 4) - 2;
    };
    const float fontPx = box(*w, 0)->fontSize;
    EXPECT_NEAR(gapAfter(0), 0.1f * fontPx, 1.5);
    // Node 1 ends block 0 and node 2 begins block 1, so this is the wider paragraph gap.
    EXPECT_NEAR(gapAfter(1), fontPx, 1.5);
    EXPECT_TRUE(TestUtil::pumpUntil([&] {
        w->present();
        // The corner is far from any text, so opaque black there shows that the panel reaches the
        // window's edge.
        return w->framePixel(395, 215) == 0xFF000000u;
    }, 20s)) << std::hex << w->framePixel(395, 215);

    // Without a selection Ctrl+C copies the result text.
    HeldKey ctrl(VK_CONTROL);
    w->keyDownEvent.invoke('C');
    // Lines and paragraphs are both joined by a single break; the wider gap on the screen does not
    // show in the copied text.
    EXPECT_EQ(Nimb::getClipboardText(), L"First line of text\ncontinues here\nNext paragraph");
}

TEST_F(OcrWindowTest, TextWithoutLinesGoesToTheFallbackBox) {
    LinePage page(300, 200);
    OcrResult r;
    r.ok = true;
    r.text = L"plain text";
    auto w = open(r, page);
    ASSERT_EQ(w->textNodes.size(), 1u);
    EXPECT_EQ(w->textNodes[0]->left, 8);
    EXPECT_EQ(w->textNodes[0]->top, 40);
    EXPECT_EQ(w->textNodes[0]->width, 300 - 16);
    // The box keeps 8 pixels free at the left, right and bottom and 40 at the top: 40 + 152 ends
    // at 192 of 200.
    EXPECT_EQ(w->textNodes[0]->height, 200 - 48);
    EXPECT_EQ(box(*w, 0)->text(), L"plain text");
}

TEST_F(OcrWindowTest, TranslatedParagraphsFillTheirLinesOrPushLaterOnesDownAndScroll) {
    LinePage page(600, 260);
    const std::wstring source = L"The quick brown fox jumps over the lazy dog";
    // Builds a fresh result for each use. Block 0 covers 20 to 104 in three lines, block 1 covers
    // 140 to 164 and block 2 covers 200 to 224.
    auto lines = [&] {
        return resultOf({blockLine(source, 20, 20, 500, 24, 0), blockLine(source, 20, 50, 500, 24, 0),
                         blockLine(source, 20, 80, 500, 24, 0), blockLine(L"Another paragraph", 20, 140, 300, 24, 1),
                         blockLine(L"Last one", 20, 200, 200, 24, 2)});
    };
    // A shorter translation fills the first line only; every source line keeps its patch.
    auto w = open(lines(), page, true);
    // One translation per block, in block order: three strings for five lines.
    w->setTranslatedResult(lines(), {L"\u72D0\u72F8\u8DF3\u8FC7\u4E86\u61D2\u72D7", L"\u53E6\u4E00\u6BB5",
                                     L"\u6700\u540E"});
    w->render();
    ASSERT_EQ(w->textNodes.size(), 3u);
    for (Nimb::Node* n : w->textNodes) EXPECT_TRUE(dynamic_cast<OcrText*>(n));
    EXPECT_EQ(box(*w, 0)->text(), L"\u72D0\u72F8\u8DF3\u8FC7\u4E86\u61D2\u72D7");
    // The first source line runs from 20 to 44, middle 32. The translation stays there and is not
    // centred over the paragraph's three lines.
    EXPECT_NEAR(centreY(w->textNodes[0]), 32, 4);
    EXPECT_NEAR(centreY(w->textNodes[1]), 152, 4);
    // The second and third line of block 0 get no text of their own, but without their patches the
    // source words would show through.
    EXPECT_GE(w->patches.size(), 5u);
    EXPECT_EQ(w->scrollMax, 0);
    // The result's text is replaced by the translations, one per row, so copying without a
    // selection gives what is shown and not the source.
    EXPECT_EQ(w->result.text, L"\u72D0\u72F8\u8DF3\u8FC7\u4E86\u61D2\u72D7\n\u53E6\u4E00\u6BB5\n\u6700\u540E");

    // A translation too long for the three lines becomes one box, taller than its source: the later paragraphs
    // move down by the overflow and the wheel scrolls them.
    std::wstring longText;
    // Nine characters 200 times, 1800 in all, far more than three lines of 500 pixels can hold.
    for (int i = 0; i < 200; ++i) longText += L"\u8FD9\u662F\u4E00\u6BB5\u5F88\u957F\u7684\u8BD1\u6587";
    // The same window takes a second translation, so this also checks that the earlier nodes are
    // replaced and not added to.
    w->setTranslatedResult(lines(), {longText, L"\u53E6\u4E00\u6BB5", L"\u6700\u540E"});
    w->render();
    ASSERT_EQ(w->textNodes.size(), 3u);
    // A typeset single line is an OcrText; the overflowing paragraph must be another kind of box,
    // one that wraps.
    EXPECT_FALSE(dynamic_cast<OcrText*>(w->textNodes[0]));
    const Nimb::Node* block = w->textNodes[0];
    const float overflow = block->top + block->height - 104;  // the source paragraph ends at 80 + 24
    // Makes sure there is a real overflow, since with none the shift checks below would prove
    // nothing.
    EXPECT_GT(overflow, 30);
    // Later paragraphs move by the full overflow, not just by what exceeds the gap, so the spacing
    // is kept: an overflow of 100 puts this middle at 252 and the next at 312.
    EXPECT_NEAR(centreY(w->textNodes[1]), 152 + overflow, 4);
    EXPECT_NEAR(centreY(w->textNodes[2]), 212 + overflow, 4);
    // One wheel notch scrolls 60 pixels. There must be more room than that, or the limit would cut
    // the step short and blur the check.
    ASSERT_GT(w->scrollMax, 60);

    const float before = w->textNodes[1]->top;
    // The high word holds the signed wheel delta, negative for scrolling down. Wheel messages
    // carry screen coordinates, and (100, 100) lies inside the window placed at (40, 60).
    SendMessageW(w->hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-WHEEL_DELTA)), MAKELPARAM(100, 100));
    w->render();
    EXPECT_EQ(w->scrollOffset, 60);
    EXPECT_NEAR(w->textNodes[1]->top, before - 60, 1);
    // Three notches up would be 180 pixels from an offset of 60, so the offset must stop at zero
    // and not turn negative.
    for (int i = 0; i < 3; ++i) SendMessageW(w->hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(100, 100));
    w->render();
    EXPECT_EQ(w->scrollOffset, 0);
    EXPECT_NEAR(w->textNodes[1]->top, before, 1);
}

TEST_F(OcrWindowTest, ScanBarHoldsAnEarlyResultThenTheLinesFadeIn) {
    LinePage page(300, 120);
    OcrResult placeholder;
    placeholder.ok = true;
    auto w = open(placeholder, page);
    w->startScan();
    ASSERT_TRUE(w->scanBar);
    EXPECT_TRUE(dynamic_cast<Nimb::LinearGradientBrush*>(w->scanBar->visual->brush().get()));
    EXPECT_FLOAT_EQ(w->scanBar->visual->opacity(), 0.12f);
    // Taken while the scan runs, to measure below how long the bar held the result back.
    const uint64_t start = w->scanStartTick;

    // The result arrives right after the scan began, so it is kept in deferredResult and no text
    // is built yet.
    w->setResult(resultOf({textLine(L"Hello world", 10, 10, 200, 24), textLine(L"Second line", 10, 50, 200, 24)}));
    EXPECT_TRUE(w->textNodes.empty());
    EXPECT_TRUE(w->deferredResult);
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return !w->textNodes.empty(); }, 20s));
    // This is only the lower limit, the shortest time the bar must stay. The upper one is the 20
    // seconds of the wait above.
    EXPECT_GE(GetTickCount64() - start, 549u);
    EXPECT_FALSE(w->scanning);
    EXPECT_FALSE(w->scanBar);

    // The reveal: the text starts invisible, framed lines flash, then the text stays fully shown.
    ASSERT_EQ(w->lineFrames.size(), 2u);
    EXPECT_TRUE(TestUtil::pumpUntil([&] {
        // Full opacity alone could be a moment inside the animation, so the wait also asks that
        // the animation is over and the frame has faded out.
        return w->textNodes[1]->visual->opacity() == 1 && !Nimb::isAnimating(*w->textNodes[1]->visual) &&
               w->lineFrames[1]->visual->opacity() == 0;
    }, 20s)) << w->textNodes[1]->visual->opacity();

    // While a translation runs the lines pulse without end, until the owner clears them.
    w->awaitingTranslation = true;
    w->pendingLines = w->result.lines;
    // The old frames leave the root before the list is cleared, because the list is what the loop
    // finds them by. New frames must exist before animateReveal, which animates them.
    for (Nimb::Node* f : w->lineFrames) w->root->removeChild(f);
    w->lineFrames.clear();
    w->showLineFrames(w->pendingLines);
    w->animateReveal(true);
    const uint64_t pulseStart = GetTickCount64();
    float brightest = 0;
    // The condition only ends after 1.5 seconds. Until then it samples the opacity, so the peak of
    // the pulse is caught whatever its phase; the return value does not matter.
    TestUtil::pumpUntil([&] {
        brightest = std::max(brightest, w->lineFrames[0]->visual->opacity());
        return GetTickCount64() - pulseStart > 1500;
    }, 20s);
    EXPECT_GT(brightest, 0.5f);
    // Still running after 1.5 seconds: unlike the reveal above, the pulse does not end by itself.
    EXPECT_TRUE(Nimb::isAnimating(*w->lineFrames[0]->visual));
    w->clearPending();
    EXPECT_TRUE(w->lineFrames.empty());
    EXPECT_FALSE(w->awaitingTranslation);
}

TEST_F(OcrWindowTest, ButtonsFollowTheCursorAndCompareOpensTheSourceBeside) {
    LinePage page(200, 150);
    page.fill(0, 0, 100, 150, 255, 0, 0);
    auto w = open(resultOf({textLine(L"words", 10, 10, 100, 20)}), page, false, 0, 200);
    // The window covers (0, 200) to (200, 350) on the screen, so this point is well outside and
    // (100, 260) below is inside. The real cursor is moved, so a hand on the mouse can disturb the
    // test.
    SetCursorPos(900, 700);
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return !w->buttonsShown; }, 10s));
    SetCursorPos(100, 260);
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return w->buttonsShown; }, 10s));
    EXPECT_TRUE(w->copyButton->visual->isVisible());

    // The result window sits at the left screen edge: the source opens to its right, the icon lit.
    w->compareButton->clickEvent.invoke(w->compareButton);
    ASSERT_TRUE(w->compareWindow);
    RECT r{};
    GetWindowRect(w->compareWindow->hwnd, &r);
    // The source opens 8 pixels past the result's right edge at 200, in the same size as the
    // result.
    EXPECT_EQ(r.left, 200 + 8);
    EXPECT_EQ(r.right - r.left, 200);
    EXPECT_EQ(r.bottom - r.top, 150);
    EXPECT_EQ(w->compareButton->textColor, toolbarColors.accent);
    // The same button works as a switch: the second click closes the source window.
    w->compareButton->clickEvent.invoke(w->compareButton);
    EXPECT_FALSE(w->compareWindow);

    SetCursorPos(900, 700);
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return !w->buttonsShown; }, 10s));
    EXPECT_FALSE(w->copyButton->visual->isVisible());
}

TEST_F(OcrWindowTest, OwnerPaintersDrawInOwnerCoordinatesOnEveryPaint) {
    LinePage page(120, 80);
    OcrResult placeholder;
    placeholder.ok = true;
    auto w = std::make_unique<ToolOcr>(nullptr, placeholder, false, page.px, page.W, page.H);
    D2D1::ColorF under(0, 1, 0);
    // The brush belongs to the device context that made it, so one is created for each paint and
    // not kept.
    auto fill = [](ID2D1DeviceContext* dc, const D2D1::ColorF& colour, const D2D1_RECT_F& r) {
        Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> brush;
        dc->CreateSolidColorBrush(colour, &brush);
        dc->FillRectangle(r, brush.Get());
    };
    // Captures the colour by reference, so changing it later shows on the next paint. The owner's
    // (50, 30) to (60, 40) becomes (0, 0) to (10, 10) in the window.
    w->paintUnder = [&](ID2D1DeviceContext* dc) { fill(dc, under, D2D1::RectF(50, 30, 60, 40)); };
    w->paintOver = [&](ID2D1DeviceContext* dc) { fill(dc, D2D1::ColorF(0, 0, 1), D2D1::RectF(110, 70, 120, 80)); };
    w->createWindow(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, WS_POPUP);
    // The rectangle's corner plus the origin gives the place on the screen: 50 + 100 = 150 and 30
    // + 100 = 130. Its size is 120 by 80.
    w->placeOver(D2D1::RectF(50, 30, 170, 110), 100, 100);
    RECT r{};
    GetWindowRect(w->hwnd, &r);
    EXPECT_EQ(r.left, 150);
    EXPECT_EQ(r.top, 130);
    EXPECT_EQ(r.right - r.left, 120);
    // The owner's (50, 30) lies at the window's origin; the painter over the view draws in window pixels.
    EXPECT_TRUE(TestUtil::pumpUntil([&] {
        return w->framePixel(5, 5) == 0xFF00FF00u && w->framePixel(115, 75) == 0xFF0000FFu;
    }, 20s)) << std::hex << w->framePixel(5, 5) << " " << w->framePixel(115, 75);
    EXPECT_LE(w->framePixel(60, 40) >> 24, 1u);
    under = D2D1::ColorF(1, 0, 0);
    // The invalidation alone must run the painters again; a picture kept from the first paint
    // would stay green.
    InvalidateRect(w->hwnd, nullptr, FALSE);
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return w->framePixel(5, 5) == 0xFFFF0000u; }, 20s))
        << std::hex << w->framePixel(5, 5);
}

TEST_F(OcrWindowTest, DragSelectsAStreamAcrossLinesAndTheOwnerGetsCopiesAndCloses) {
    LinePage page(500, 120);
    auto w = open(resultOf({textLine(L"alpha beta gamma", 10, 10, 400, 30), textLine(L"delta epsilon", 10, 60, 300, 30)}),
                  page);
    std::vector<std::wstring> copies;
    int closes = 0;
    // With this hook set, copied text goes to the owner, so the test checks the list and not the
    // clipboard.
    w->onCopyRequest = [&](const std::wstring& text) { copies.push_back(text); };
    w->onCloseRequest = [&] { ++closes; };
    ASSERT_EQ(w->textNodes.size(), 2u);
    const Nimb::Node* first = w->textNodes[0];
    const Nimb::Node* second = w->textNodes[1];
    // Button and move messages take client coordinates, the same ones the nodes are placed in.
    auto at = [](float x, float y) { return MAKELPARAM(int(x), int(y)); };

    // From the start of the first line to the middle of the second.
    SendMessageW(w->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at(first->left + 1, centreY(first)));
    EXPECT_TRUE(w->dragging);
    SendMessageW(w->hwnd, WM_MOUSEMOVE, MK_LBUTTON, at(second->left + second->width / 2, centreY(second)));
    SendMessageW(w->hwnd, WM_LBUTTONUP, 0, at(second->left + second->width / 2, centreY(second)));
    EXPECT_FALSE(w->dragging);
    std::wstring selected = w->selectedText();
    // rfind with position 0 is a test for a prefix. It must hold before the cut below, since
    // substr throws when the string is shorter than 17.
    ASSERT_EQ(selected.rfind(L"alpha beta gamma\n", 0), 0u) << selected;
    // The first line has 16 characters and the break is one more, so the second line's part starts
    // at 17.
    std::wstring tail = selected.substr(17);
    EXPECT_FALSE(tail.empty());
    // The whole second line has 13 characters, and a drag to its middle must take only some of
    // them.
    EXPECT_LT(tail.size(), 13u);
    EXPECT_EQ(std::wstring(L"delta epsilon").rfind(tail, 0), 0u) << tail;

    // With a selection Ctrl+C hands it to the owner; a double click asks for everything; a right click closes.
    {
        HeldKey ctrl(VK_CONTROL);
        w->keyDownEvent.invoke('C');
    }
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0], selected);
    // Without this the next press could pair with the drag's press as a double click, and the
    // count of copy requests would be off.
    w->lastClickTick = 0;  // the press that began the drag is long past
    SendMessageW(w->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at(first->left + 5, centreY(first)));
    SendMessageW(w->hwnd, WM_LBUTTONUP, 0, at(first->left + 5, centreY(first)));
    // The double click is made of two plain presses at one spot, and the request comes on the
    // second press without waiting for its release.
    SendMessageW(w->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at(first->left + 5, centreY(first)));
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[1], L"");
    SendMessageW(w->hwnd, WM_RBUTTONDOWN, MK_RBUTTON, at(first->left + 5, centreY(first)));
    EXPECT_EQ(closes, 1);

    // Outside the text the window lets clicks through to what lies below.
    POINT inside{LONG(first->left + 5), LONG(centreY(first))}, outside{480, 110};
    // WM_NCHITTEST carries screen coordinates, unlike the button messages above, so both points
    // are converted first.
    ClientToScreen(w->hwnd, &inside);
    ClientToScreen(w->hwnd, &outside);
    EXPECT_EQ(SendMessageW(w->hwnd, WM_NCHITTEST, 0, MAKELPARAM(inside.x, inside.y)), HTCLIENT);
    // HTTRANSPARENT passes the mouse on to a window of the same thread underneath.
    EXPECT_EQ(SendMessageW(w->hwnd, WM_NCHITTEST, 0, MAKELPARAM(outside.x, outside.y)), HTTRANSPARENT);
}

TEST_F(OcrWindowTest, TiltedLineIsSetTiltedOverATiltedPatch) {
    LinePage page(400, 200);
    // The line is given by its centre (200, 100), its length 300, its height 30 and its tilt of 10
    // degrees.
    auto w = open(resultOf({tiltedLine(L"A tilted line of text", 200, 100, 300, 30, 10)}), page);
    ASSERT_EQ(w->textNodes.size(), 1u);
    ASSERT_EQ(w->patches.size(), 1u);
    auto* node = dynamic_cast<OcrText*>(w->textNodes[0]);
    ASSERT_TRUE(node);
    EXPECT_TRUE(node->rotated);
    EXPECT_NEAR(node->visual->rotationAngleInDegrees(), 10, 0.01);
    EXPECT_NEAR(w->patches[0]->visual->rotationAngleInDegrees(), 10, 0.01);
    // Set from the line's start (left aligned): the text's centre lies on the line's axis, before its middle.
    const float cx = node->left + node->width / 2, cy = centreY(node);
    EXPECT_LE(cx, 200.5f);
    EXPECT_GT(cx, 200 - 150);
    // The y axis points down, so a positive tilt lowers the right end. A text centre at x 150 must
    // lie about 50 * 0.176 = 8.8 pixels above the line's middle, near y 91.
    EXPECT_NEAR(cy - 100, std::tan(10 * 3.14159265f / 180) * (cx - 200), 1.5);
}

TEST_F(OcrWindowTest, PinPanelLeavesClicksAndCopiesToThePin) {
    LinePage page(300, 100);
    auto w = std::make_unique<ToolOcr>(nullptr, resultOf({textLine(L"pinned words", 10, 10, 200, 30)}), false,
                                       page.px, page.W, page.H);
    std::vector<POINT> presses;
    // The flag and the hooks are set before createWindow, so the panel is built without its own
    // buttons.
    w->embedded = true;
    // The pin is asked first about a press. True means it took the press and no selection starts;
    // false lets the panel begin a drag on its text.
    w->onLeftDown = [&](POINT p) {
        presses.push_back(p);
        return p.x > 250;  // the pin's own button
    };
    w->onHitTest = [](POINT p) { return p.x > 250; };
    bool closed = false;
    w->onCloseRequest = [&] { closed = true; };
    w->createWindow(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, WS_POPUP);
    w->placeOver(D2D1::RectF(0, 0, 300, 100), 0, 300);
    w->render();
    EXPECT_FALSE(w->copyButton);
    const Nimb::Node* text = w->textNodes.at(0);

    SendMessageW(w->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(280, 50));
    SendMessageW(w->hwnd, WM_LBUTTONUP, 0, MAKELPARAM(280, 50));
    EXPECT_FALSE(w->dragging);
    SendMessageW(w->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(int(text->left + 2), int(centreY(text))));
    EXPECT_TRUE(w->dragging);
    SendMessageW(w->hwnd, WM_LBUTTONUP, 0, MAKELPARAM(int(text->left + 2), int(centreY(text))));
    // Both presses reached the pin, the one it took and the one it left to the text.
    EXPECT_EQ(presses.size(), 2u);
    SendMessageW(w->hwnd, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(20, 20));
    EXPECT_FALSE(closed);
    EXPECT_TRUE(w->hitsControl(POINT{LONG(text->left + 2), LONG(centreY(text))}));
    POINT button{280, 350};
    // The window's top is at 300, so this is client point (280, 50). No text lies there; the
    // answer comes from the pin's hit test.
    EXPECT_EQ(SendMessageW(w->hwnd, WM_NCHITTEST, 0, MAKELPARAM(button.x, button.y)), HTCLIENT);

    // Ctrl+C copies only while the cursor is over the panel.
    Nimb::setClipboardText(L"before");
    HeldKey ctrl(VK_CONTROL);
    // The panel covers (0, 300) to (300, 400) on the screen. This point is outside it, and (100,
    // 330) below is inside.
    SetCursorPos(900, 900);
    w->keyDownEvent.invoke('C');
    EXPECT_EQ(Nimb::getClipboardText(), L"before");
    SetCursorPos(100, 330);
    w->keyDownEvent.invoke('C');
    EXPECT_EQ(Nimb::getClipboardText(), L"pinned words");
}

TEST_F(OcrWindowTest, EveryColouredWordOfAGreyLineKeepsItsColour) {
    LinePage page(400, 60);
    struct Word {
        int x, w;
        uint8_t r, g, b;
    } words[] = {{4, 76, 40, 40, 40},   {80, 60, 220, 30, 30},  {140, 40, 40, 40, 40}, {180, 60, 30, 170, 40},
                 {240, 40, 40, 40, 40}, {280, 60, 30, 60, 220}, {340, 56, 40, 40, 40}};
    // At eight pixels a character the red ink from 80 to 140 covers characters 10 to 17.5, which
    // is where the R letters stand in the text.
    for (const Word& word : words) page.strokes(word.x, 22, word.w, 16, 2, 4, word.r, word.g, word.b);
    // Fifty characters over the 400 pixels: eight pixels each, the coloured words at characters 10, 22 and 35.
    auto w = open(resultOf({textLine(L"aaaaaaaaaaRRRRRRRaaaaaGGGGGGGaaaaaaBBBBBBBaaaaaaaaa", 0, 18, 400, 24)}), page);
    ASSERT_EQ(w->textNodes.size(), 1u);
    Nimb::TextBox* line = box(*w, 0);
    // The grey ink gets the standard dark text colour and no range of its own; only the coloured
    // words differ from it.
    EXPECT_EQ(line->textColor, Nimb::Color::fromRgba(0x14181CFF));
    ASSERT_EQ(line->colorRanges.size(), 3u);
    const uint32_t colours[] = {0xDC1E1EFF, 0x1EAA28FF, 0x1E3CDCFF};
    const int starts[] = {10, 22, 35};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(line->colorRanges[i].color, Nimb::Color::fromRgba(colours[i]));
        // The range lies on the word's seven characters.
        EXPECT_NEAR((line->colorRanges[i].start + line->colorRanges[i].end) / 2.0, starts[i] + 3.5, 1.5);
    }
    // On the screen each word shows in its colour.
    auto count = [&](int channel) {
        int n = 0;
        for (int y = int(line->top); y < int(line->top + line->height); ++y)
            for (int x = int(line->left); x < int(line->left + line->width); ++x) {
                const uint32_t p = w->framePixel(x, y);
                const int c[3] = {int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)};
                // A pixel counts when its channel is bright and at least 61 above both others.
                // White, grey and the dark text have nearly equal channels and never count.
                n += c[channel] > 110 && c[channel] > c[(channel + 1) % 3] + 60 && c[channel] > c[(channel + 2) % 3] + 60;
            }
        return n;
    };
    EXPECT_TRUE(TestUtil::pumpUntil([&] {
        w->present();
        return count(0) > 5 && count(1) > 5 && count(2) > 5;
    }, 20s)) << "red " << count(0) << ", green " << count(1) << ", blue " << count(2);
}

TEST_F(OcrWindowTest, RectangleDragSelectsTheColumnsItMeetsAndEndsWhenItMeetsNone) {
    LinePage page(400, 300);
    auto w = open(resultOf({textLine(L"\u7AD6\u6392\u5B57", 60, 20, 40, 200, true),
                            textLine(L"\u7B2C\u4E8C\u884C", 140, 20, 40, 200, true),
                            textLine(L"side note", 250, 250, 120, 30)}),
                  page);
    ASSERT_EQ(w->textNodes.size(), 3u);
    const Nimb::Node* left = w->textNodes[0];
    const Nimb::Node* right = w->textNodes[1];
    const Nimb::Node* note = w->textNodes[2];
    auto at = [](float x, float y) { return MAKELPARAM(int(x), int(y)); };

    // From above the first column's middle to the second column's bottom: both columns, from their tops.
    SendMessageW(w->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at(left->left + left->width / 2, left->top + 2));
    // With vertical lines in the result a press starts a rectangle drag instead of a stream
    // selection.
    ASSERT_TRUE(w->dragging && w->rectDrag);
    SendMessageW(w->hwnd, WM_MOUSEMOVE, MK_LBUTTON, at(right->left + right->width / 2, right->top + right->height - 2));
    EXPECT_TRUE(w->dragging);
    // The check stops two characters into the second column, so it holds whether or not the last
    // one is taken 2 pixels above the bottom.
    EXPECT_EQ(w->selectedText().rfind(L"\u7AD6\u6392\u5B57\n\u7B2C\u4E8C", 0), 0u) << "both columns from their tops";
    SendMessageW(w->hwnd, WM_LBUTTONUP, 0, at(right->left + right->width / 2, right->top + right->height - 2));
    EXPECT_NE(GetCapture(), w->hwnd);

    // Pressed on the horizontal note, the rectangle meets no column: nothing is selected and the drag ends.
    SendMessageW(w->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at(note->left + 4, note->top + note->height / 2));
    // The drag ends on the press itself, before any move or release.
    EXPECT_FALSE(w->dragging);
    EXPECT_FALSE(w->rectDrag);
    EXPECT_EQ(w->selectedText(), L"");
    // The button is still reported as held, so only the ended drag keeps this move from selecting.
    SendMessageW(w->hwnd, WM_MOUSEMOVE, MK_LBUTTON, at(note->left + note->width - 4, note->top + note->height / 2));
    EXPECT_EQ(w->selectedText(), L"") << "moves after the drag ended select nothing";
    SendMessageW(w->hwnd, WM_LBUTTONUP, 0, at(note->left + note->width - 4, note->top + note->height / 2));
    EXPECT_NE(GetCapture(), w->hwnd) << "the release gives the mouse back";
}
