// Labels, texts, buttons, sliders and canvases drawn into real windows and read back.
#include "ToolkitFixture.h"

#include <cmath>

#include "Nimb/Button.h"
#include "Nimb/Canvas.h"
#include "Nimb/Label.h"
#include "Nimb/Slider.h"
#include "Nimb/Util.h"

using namespace Nimb;
using ToolkitTest::TestWindow;

// Builds small node trees in real windows, feeds them mouse, wheel and key messages, and checks
// both the controls' fields and the pixels of the drawn frame. The lambda given to open fills the
// tree and stores raw node pointers in locals, which the test uses while its window is alive. A
// frame can be read as soon as open returns, but after a later change paint has to run before
// framePixel, or the old picture is compared. Pixel positions are worked out by hand from the
// sizes, margins and paddings set in the lambda.
class ControlsTest : public ToolkitTest::WindowTest {};

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;

// The inked pixels of a node's rectangle as a string of '#' and '.', one row per line.
std::string inkOf(TestWindow& win, const Node& n) {
    // Pixels are 0xAARRGGBB, so the mask picks the blue byte. Below 0x80 counts as ink, which
    // suits dark text on a light background; the caller has to set such colours first.
    std::string s;
    for (int y = int(n.top); y < int(n.top + n.height); ++y) {
        for (int x = int(n.left); x < int(n.left + n.width); ++x) s += (win.framePixel(x, y) & 0xFF) < 0x80 ? '#' : '.';
        s += '\n';
    }
    return s;
}

// The newlines that end the rows are not counted, so the result is a plain number of dark pixels.
int inkCount(const std::string& s) { return int(std::count(s.begin(), s.end(), '#')); }

}  // namespace

TEST_F(ControlsTest, LabelsDrawChineseAndEnglishText) {
    Label *hello = nullptr, *ni = nullptr, *hao = nullptr;
    auto win = open(300, 120, [&](TestWindow& w) {
        w.root->setBackground(Color::opaque(0xFFFFFF));
        w.root->setFlexDirection(Flex::Row);
        w.root->setAlignItems(Flex::AlignStart);
        // The loop runs over the addresses of the three pointers, so that each new label is stored
        // in the outer variable and can be used after open returns.
        for (auto* label : {&hello, &ni, &hao}) {
            *label = w.root->add<Label>();
            (*label)->setFontSize(24);
            (*label)->setTextColor(Color::opaque(0x000000));
            (*label)->setMarginRight(10);
        }
        hello->setText(L"Hello");
        ni->setText(L"你");
        hao->setText(L"好");
    });
    std::string latin = inkOf(*win, *hello), first = inkOf(*win, *ni), second = inkOf(*win, *hao);
    EXPECT_GT(inkCount(latin), 40);
    EXPECT_GT(inkCount(first), 40);
    EXPECT_GT(inkCount(second), 40);
    // Two different Chinese characters draw different glyphs (no missing-glyph boxes).
    EXPECT_NE(first, second);
    // A label without a size takes the size of its text; Chinese glyphs are about square.
    EXPECT_NEAR(ni->width, ni->height * 0.85f, ni->height * 0.3f);
    // Five Latin letters against one Chinese glyph at the same font size: more than twice as wide
    // shows that the width follows the text.
    EXPECT_GT(hello->width, ni->width * 2);
}

TEST_F(ControlsTest, TextWrapsAtAFixedWidthAndGrows) {
    Label *free = nullptr, *narrow = nullptr;
    auto win = open(400, 300, [&](TestWindow& w) {
        w.root->setAlignItems(Flex::AlignStart);
        free = w.root->add<Label>();
        free->setText(L"Capture the whole screen now");
        narrow = w.root->add<Label>();
        narrow->setText(L"Capture the whole screen now");
        narrow->setWidth(60);
    });
    // The unconstrained label fits on one line in the 400 wide window, so its height serves as the
    // measure of a line.
    float oneLine = free->height;
    EXPECT_GT(free->width, 60);
    // The measured width is a whole number, equal to its own ceiling.
    EXPECT_EQ(free->width, std::ceil(free->width));
    EXPECT_EQ(narrow->textNode->width, 60);
    // More than two line heights means the text broke into at least three lines at a width of 60.
    EXPECT_GT(narrow->textNode->height, oneLine * 2);
}

TEST_F(ControlsTest, TextRangeAndSemiBoldRequests) {
    Text* t = nullptr;
    auto win = open(200, 60, [&](TestWindow& w) {
        t = w.root->add<Label>()->textNode;
        t->setText(L"0123456789");
    });
    // The start lies after the end, so this range is empty and stays disabled.
    t->setRangeColor(5, 2, Color::opaque(0xFF0000));
    EXPECT_FALSE(t->rangeEnabled);
    // Both ends are clamped to the text: -3 becomes 0 and 100 becomes 10, the length of the ten
    // digits.
    t->setRangeColor(-3, 100, Color::opaque(0xFF0000));
    EXPECT_TRUE(t->rangeEnabled);
    EXPECT_EQ(t->rangeStart, 0);
    EXPECT_EQ(t->rangeEnd, 10);
    paint(*win);
    // The whole text is now drawn red.
    bool red = false;
    for (int y = 0; y < int(t->height) && !red; ++y)
        for (int x = 0; x < int(t->width); ++x) {
            uint32_t p = win->framePixel(x, y);
            // Glyph edges are blended with the background, so the test looks for one strongly red
            // pixel instead of an exact colour.
            if (((p >> 16) & 0xFF) > 0xC0 && (p & 0xFF) < 0x40 && ((p >> 8) & 0xFF) < 0x40) red = true;
        }
    EXPECT_TRUE(red);

    // The flag is cleared by hand before each call, so that what is read afterwards comes from
    // setSemiBold alone. The first call changes the weight and needs a new layout; repeating it
    // changes nothing and must not ask for one.
    win->layoutDirty = false;
    t->setSemiBold();
    EXPECT_TRUE(win->layoutDirty);
    win->layoutDirty = false;
    t->setSemiBold();
    EXPECT_FALSE(win->layoutDirty);
}

TEST_F(ControlsTest, SelectableTextClicksSelectsAndCopies) {
    Text *a = nullptr, *b = nullptr;
    auto win = open(300, 80, [&](TestWindow& w) {
        w.root->setAlignItems(Flex::AlignStart);
        a = w.root->add<Label>()->textNode;
        a->setText(L"Selectable text");
        a->setFontSize(20);
        a->setSelectable(true);
        b = w.root->add<Label>()->textNode;
        b->setText(L"Second");
        b->setSelectable(true);
    });
    std::vector<int> clicks;
    // The handler gets the index of the character under the pointer; x = 2 lies on the first one,
    // hence 0 below.
    a->clickEvent.add([&](Text*, int index) { clicks.push_back(index); });
    int y = int(a->top + a->height / 2);
    mouse(*win, WM_LBUTTONDOWN, 2, y);
    mouse(*win, WM_MOUSEMOVE, 4, y + 1);  // 3 pixels: still a click
    mouse(*win, WM_LBUTTONUP, 4, y + 1);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0], 0);

    mouse(*win, WM_LBUTTONDOWN, 2, y);
    mouse(*win, WM_MOUSEMOVE, int(a->width) - 1, y);
    mouse(*win, WM_LBUTTONUP, int(a->width) - 1, y);
    EXPECT_EQ(clicks.size(), 1u);  // a drag selects and does not click
    EXPECT_EQ(Text::selectionOwner, a);
    // Taking the smaller and the larger end keeps the check independent of which of the two is the
    // caret. "Selectable text" has 15 characters, so 0 to 15 is the whole text.
    EXPECT_EQ(std::min(a->anchor, a->caret), 0);
    EXPECT_EQ(std::max(a->anchor, a->caret), 15);

    // A key message sent straight to the window does not change the thread's key state, so Ctrl is
    // set there by hand; 0x80 is the bit for a key that is down. It is cleared again after the key
    // press, or later input on this thread would still see Ctrl held.
    BYTE keys[256]{};
    GetKeyboardState(keys);
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    send(*win, WM_KEYDOWN, 'C', 0);
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
    EXPECT_EQ(getClipboardText(), L"Selectable text");

    int by = int(b->top + b->height / 2);
    mouse(*win, WM_LBUTTONDOWN, 2, by);  // pressing the second text clears the first one's selection
    mouse(*win, WM_LBUTTONUP, 2, by);
    EXPECT_EQ(Text::selectionOwner, b);
    // Equal anchor and caret mean an empty selection.
    EXPECT_EQ(a->anchor, a->caret);
}

TEST_F(ControlsTest, ButtonHoverClickAndLeave) {
    Button* button = nullptr;
    auto win = open(200, 100, [&](TestWindow& w) {
        w.root->setBackground(Color::opaque(0xFFFFFF));
        button = w.root->add<Button>();
        button->setMargin(20, 20, 0, 0);
        button->setSize(120, 40);
        button->setBackground(Color::opaque(0xDDDDDD));
        button->setHoverBackground(Color::opaque(0x2080F0));
        button->setTextColor(Color::opaque(0x111111));
        button->setHoverTextColor(Color::opaque(0xFFFFFF));
        button->label->setText(L"OK 确定");
    });
    std::vector<std::string> events;
    button->clickEvent.add([&](Button*) { events.push_back("click"); });
    button->hoverEnterEvent.add([&](Button*) { events.push_back("enter"); });
    button->hoverLeaveEvent.add([&](Button*) { events.push_back("leave"); });
    // The button covers x 20 to 140 and y 20 to 60, so (25, 25) is 5 pixels inside its corner and
    // shows its background.
    EXPECT_EQ(win->framePixel(25, 25), 0xFFDDDDDDu);

    mouse(*win, WM_MOUSEMOVE, 25, 25);
    paint(*win);
    EXPECT_TRUE(button->hovered);
    EXPECT_EQ(win->framePixel(25, 25), 0xFF2080F0u);
    EXPECT_EQ(button->label->textColor, Color::opaque(0xFFFFFF));

    bool handled = false;
    // Stands in for the window asking for a cursor: the hovered button sets the flag to say it has
    // chosen one.
    win->setCursorEvent.invoke(&handled);
    EXPECT_TRUE(handled);

    mouse(*win, WM_RBUTTONDOWN, 25, 25);  // right presses never click
    mouse(*win, WM_LBUTTONDOWN, 25, 25);  // the click comes on the press
    // Comparing the whole list also proves that the right press added nothing and that enter came
    // before click.
    EXPECT_EQ(events, (std::vector<std::string>{"enter", "click"}));

    send(*win, WM_MOUSELEAVE, 0, 0);  // the far-away point is outside every node
    paint(*win);
    EXPECT_EQ(events.back(), "leave");
    EXPECT_EQ(win->framePixel(25, 25), 0xFFDDDDDDu);
    EXPECT_EQ(button->label->textColor, Color::opaque(0x111111));

    button->hide();
    paint(*win);
    mouse(*win, WM_MOUSEMOVE, 25, 25);
    mouse(*win, WM_LBUTTONDOWN, 25, 25);
    EXPECT_EQ(events.size(), 3u);  // a hidden button neither hovers nor clicks
}

TEST_F(ControlsTest, ButtonWithoutHoverBackgroundIsTransparentWhileHovered) {
    Button* button = nullptr;
    auto win = open(100, 60, [&](TestWindow& w) {
        w.root->setBackground(Color::opaque(0xFFFFFF));
        button = w.root->add<Button>();
        button->setSize(80, 40);
        button->setBackground(Color::opaque(0x404040));
    });
    mouse(*win, WM_MOUSEMOVE, 5, 5);
    paint(*win);
    // No hover background was set, so the root's white shows through in place of 0x404040.
    EXPECT_EQ(win->framePixel(5, 5), kWhite);
    button->setBackground(Color::opaque(0x00FF00));  // not visible until the pointer leaves
    paint(*win);
    EXPECT_EQ(win->framePixel(5, 5), kWhite);
    // (90, 50) is outside the 80 x 40 button but inside the 100 x 60 window, so a plain move ends
    // the hover without WM_MOUSELEAVE.
    mouse(*win, WM_MOUSEMOVE, 90, 50);
    paint(*win);
    EXPECT_EQ(win->framePixel(5, 5), 0xFF00FF00u);
}

TEST_F(ControlsTest, SliderFillEndsAtItsValue) {
    Slider* slider = nullptr;
    auto win = open(260, 60, [&](TestWindow& w) {
        w.root->setBackground(Color::opaque(0xFFFFFF));
        w.root->setPadding(10, 10, 0, 0);
        slider = w.root->add<Slider>();
    });
    // These are default sizes; the pixel positions below are derived from them, so the test stops
    // here if they differ.
    ASSERT_EQ(slider->width, 200);
    ASSERT_EQ(slider->height, 20);
    slider->setValue(50);
    paint(*win);
    // Track from x = 10 + 7 to 10 + 193; the fill ends at 17 + 0.5 * 186 = 110 (under the thumb centre).
    int y = 10 + 10;
    EXPECT_EQ(win->framePixel(20, y), 0xFF34C759u);
    // The thumb has radius 7 around x = 110 and covers 103 to 117, so 95 and 130 are clear of it
    // on the fill and on the bare track.
    EXPECT_EQ(win->framePixel(95, y), 0xFF34C759u);
    EXPECT_EQ(win->framePixel(130, y), 0xFF333333u);
    EXPECT_EQ(win->framePixel(190, y), 0xFF333333u);
    EXPECT_EQ(win->framePixel(110, y), 0xFFD9D9D9u);  // the thumb
    // y - 9 is above the thumb's top edge at y - 7 but still within the slider's height, so the
    // background shows.
    EXPECT_EQ(win->framePixel(110, y - 9), kWhite);

    slider->setValue(0);
    paint(*win);
    // At 0 the thumb is centred on 17 and reaches 24, so x = 30 is track with no fill.
    EXPECT_EQ(win->framePixel(30, y), 0xFF333333u);
}

TEST_F(ControlsTest, SliderValueSnappingAndEvents) {
    Slider* s = nullptr;
    auto win = open(260, 60, [&](TestWindow& w) { s = w.root->add<Slider>(); });
    EXPECT_EQ(s->min, 0);
    EXPECT_EQ(s->max, 100);
    EXPECT_EQ(s->thumbRadius, 7);
    std::vector<float> fired;
    s->valueChangedEvent.add([&](Slider*, float v) { fired.push_back(v); });

    s->setStep(5);
    struct Case {
        float in, out;
    } cases[] = {{12.5f, 15}, {12, 10}, {-4, 0}, {1000, 100}};
    for (auto c : cases) {
        s->setValue(c.in);
        EXPECT_EQ(s->value, c.out) << c.in;
    }
    size_t n = fired.size();
    s->setValue(100);  // unchanged: no event
    EXPECT_EQ(fired.size(), n);
    s->setStep(0);
    s->setValue(50);
    // Setting a step snaps the current value at once and reports it: 50 / 30 is about 1.67, which
    // rounds to 2 steps, or 60.
    s->setStep(30);
    EXPECT_EQ(s->value, 60);
    EXPECT_EQ(fired.back(), 60);

    s->setStep(0);
    s->setValue(0);
    // The value 0 falls below the new minimum, so it is moved to 10 and the change is reported.
    // Widening the range to 30 afterwards leaves 10 valid and fires nothing.
    s->setRange(10, 20);
    EXPECT_EQ(s->value, 10);
    EXPECT_EQ(fired.back(), 10);
    n = fired.size();
    s->setRange(10, 30);
    EXPECT_EQ(fired.size(), n);

    // A range of zero length has no span to divide by; positions must still map to 5 and the fill
    // must have no width.
    s->setRange(5, 5);
    EXPECT_EQ(s->value, 5);
    EXPECT_EQ(s->valueAtX(150), 5);
    EXPECT_EQ(s->fillGeometry->size().x, 0);
}

TEST_F(ControlsTest, SliderMouseAndWheel) {
    Slider* s = nullptr;
    auto win = open(260, 60, [&](TestWindow& w) {
        w.root->setPadding(10, 10, 0, 0);
        s = w.root->add<Slider>();
    });
    int y = 20;
    mouse(*win, WM_RBUTTONDOWN, 100, y);
    EXPECT_FALSE(s->dragging);
    // The slider starts at x = 10 and its track at 17, so 14 hits the control but lies left of the
    // track, and the value is clamped to 0.
    mouse(*win, WM_LBUTTONDOWN, 14, y);  // inside the thumb radius at the left end
    EXPECT_TRUE(s->dragging);
    EXPECT_EQ(s->value, 0);
    // x = 250 is also past the slider's own edge at 210: a drag goes on outside the node until the
    // button is released.
    mouse(*win, WM_MOUSEMOVE, 250, y);  // beyond the right end
    EXPECT_EQ(s->value, 100);
    mouse(*win, WM_LBUTTONUP, 250, y);
    EXPECT_FALSE(s->dragging);

    s->setValue(50);
    POINT screen{100, y};
    // WM_MOUSEWHEEL carries screen coordinates, unlike the button and move messages, so the point
    // is converted first.
    ClientToScreen(win->hwnd, &screen);
    // 120 is one wheel notch. Without a step it moves the value by 5 here, from 50 to 55.
    send(*win, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(screen.x, screen.y));
    EXPECT_FLOAT_EQ(s->value, 55);
    // Setting the step first snaps 55 to 56, as 27.5 steps round up; one notch down then takes off
    // one step and gives 54.
    s->setStep(2);
    send(*win, WM_MOUSEWHEEL, MAKEWPARAM(0, -120), MAKELPARAM(screen.x, screen.y));
    EXPECT_FLOAT_EQ(s->value, 54);
    // With the step of 2 still set, 99 snaps to 100, so the two notches up that follow must stop
    // at the maximum.
    s->setValue(99);
    send(*win, WM_MOUSEWHEEL, MAKEWPARAM(0, 240), MAKELPARAM(screen.x, screen.y));
    EXPECT_FLOAT_EQ(s->value, 100);
}

TEST_F(ControlsTest, CanvasDrawsAndKeepsItsTargetsWhenResized) {
    Canvas *plain = nullptr, *chained = nullptr;
    auto win = open(200, 100, [&](TestWindow& w) {
        w.root->setFlexDirection(Flex::Row);
        plain = w.root->add<Canvas>();
        plain->setSize(50, 40);
        chained = w.root->add<Canvas>();
        chained->setSize(50, 40);
        // The mode has to be chosen before the first draw; the end of this test shows that a later
        // call is ignored.
        chained->setSwapChainMode();
    });
    plain->endDraw();  // without beginDraw: nothing
    for (auto* canvas : {plain, chained}) {
        ID2D1DeviceContext* ctx = canvas->beginDraw();
        ASSERT_TRUE(ctx);
        EXPECT_EQ(canvas->beginDraw(), nullptr);  // already drawing
        ctx->Clear(D2D1::ColorF(canvas == plain ? 0xFF0000 : 0x00FF00));
        canvas->endDraw();
    }
    paint(*win);
    EXPECT_EQ(win->framePixel(10, 10), 0xFFFF0000u);
    // In the row the first canvas covers x 0 to 50 and the second 50 to 100, so 10 and 60 sample
    // one each.
    EXPECT_EQ(win->framePixel(60, 10), 0xFF00FF00u);

    // The addresses are kept for comparison alone: drawing at the new size must resize the same
    // objects instead of creating others.
    auto* surface = plain->surface.get();
    auto* chain = chained->swapChain.get();
    plain->setSize(80, 40);
    chained->setSize(80, 40);
    paint(*win);
    for (auto* canvas : {plain, chained}) {
        ID2D1DeviceContext* ctx = canvas->beginDraw();
        ASSERT_TRUE(ctx);
        ctx->Clear(D2D1::ColorF(0x0000FF));
        canvas->endDraw();
    }
    EXPECT_EQ(plain->surface.get(), surface);
    EXPECT_EQ(plain->surface->size().x, 80);
    EXPECT_EQ(chained->swapChain.get(), chain);
    paint(*win);
    // Both points lie in the area gained by growing from 50 to 80: 75 in the first canvas, and 150
    // in the second, which now starts at 80 and used to be 50 wide.
    EXPECT_EQ(win->framePixel(75, 10), 0xFF0000FFu);
    EXPECT_EQ(win->framePixel(150, 10), 0xFF0000FFu);
    // The flag is turned off by hand so that a call that took effect would be seen turning it on
    // again.
    chained->useSwapChain = false;
    chained->setSwapChainMode();  // after the first draw: no change
    EXPECT_FALSE(chained->useSwapChain);
}
