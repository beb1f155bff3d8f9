// Text boxes in real windows, driven by SendInput: typing, editing keys, clipboard keys, mouse selection, the IME
// windows and what is drawn.
#include "ToolkitFixture.h"

#include <imm.h>

#include "InputDriver.h"
#include "Nimb/TextBox.h"
#include "Nimb/Util.h"

using namespace Nimb;
using ToolkitTest::TestWindow;
namespace Input = InputDriver;

class TextBoxTest : public ToolkitTest::WindowTest {
protected:
    // The tests share one window with a caption: under Wine on a bare X server a borderless (layered) window loses
    // the foreground at its first repaint after activation, so typed keys would go nowhere, and hiding a window
    // with a caption waits two seconds for a window manager that is not there.
    static inline std::unique_ptr<TestWindow> shared;
    static void TearDownTestSuite() { shared.reset(); }

    // A fresh text box of 300 x 120 DIPs, 20 DIPs from the left and 30 from the top of the shared window.
    TestWindow* openBox(TextBox*& box) {
        if (!shared || !IsWindow(shared->hwnd)) {
            shared = open(400, 220, [](TestWindow& t) {
                t.root->setBackground(Color::opaque(0xFFFFFF));
                t.root->setAlignItems(Flex::AlignStart);
            }, 80, 80, 0, WS_OVERLAPPED | WS_CAPTION);
        }
        shared->root->clearChildren();
        box = shared->root->add<TextBox>();
        box->setSize(300, 120);
        box->setMargin(20, 30, 0, 0);
        paint(*shared);
        return shared.get();
    }
    static POINT center(const Node& n) { return POINT{LONG(n.left + n.width / 2), LONG(n.top + n.height / 2)}; }
    static POINT inside(const Node& n, int dx, int dy) { return POINT{LONG(n.left) + dx, LONG(n.top) + dy}; }
};

TEST_F(TextBoxTest, TypingEnterAndBackspaceThroughTheKeyboard) {
    TextBox* box = nullptr;
    TestWindow* win = openBox(box);
    std::vector<std::wstring> changes;
    box->textChangedEvent.add([&](TextBox*, const std::wstring& t) { changes.push_back(t); });
    ASSERT_TRUE(Input::activate(win->hwnd));
    ASSERT_TRUE(Input::click(*win, center(*box)));
    ASSERT_TRUE(box->focused);

    ASSERT_TRUE(Input::typeText(*win, L"ab墨川"));
    ASSERT_TRUE(Input::tap(*win, VK_RETURN));
    ASSERT_TRUE(Input::typeText(*win, L"cd"));
    EXPECT_EQ(box->text(), L"ab墨川\ncd");
    EXPECT_EQ(box->caret, 7);
    EXPECT_EQ(changes.size(), 7u);
    EXPECT_GT(box->caretY, 0);  // the caret is on the second line

    // Backspace removes one unit at a time, the line break included.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Input::tap(*win, VK_BACK));
    EXPECT_EQ(box->text(), L"ab墨川");
    EXPECT_EQ(box->caret, 4);
    EXPECT_EQ(box->caretY, 0);

    // After CR LF both units go at once; Delete does the same ahead of the caret.
    box->setText(L"x\r\ny\r\nz");
    box->setSelection(3, 3);
    ASSERT_TRUE(Input::tap(*win, VK_BACK));
    EXPECT_EQ(box->text(), L"xy\r\nz");
    EXPECT_EQ(box->caret, 1);
    box->setSelection(2, 2);
    ASSERT_TRUE(Input::tap(*win, VK_DELETE));
    EXPECT_EQ(box->text(), L"xyz");

    // Tab inserts four spaces; typing over a selection deletes it first, then inserts (two changes).
    ASSERT_TRUE(Input::tap(*win, VK_TAB));
    EXPECT_EQ(box->text(), L"xy    z");
    box->setSelection(0, 2);
    changes.clear();
    ASSERT_TRUE(Input::typeText(*win, L"Q"));
    EXPECT_EQ(changes, (std::vector<std::wstring>{L"    z", L"Q    z"}));
}

TEST_F(TextBoxTest, ClipboardKeysCopyCutAndPasteWithLineBreaksMadeLf) {
    TextBox* box = nullptr;
    TestWindow* win = openBox(box);
    ASSERT_TRUE(Input::activate(win->hwnd));
    box->setText(L"copy me");
    box->focus();

    ASSERT_TRUE(Input::tap(*win, 'A', VK_CONTROL));
    EXPECT_EQ(box->anchor, 0);
    EXPECT_EQ(box->caret, 7);
    ASSERT_TRUE(setClipboardText(L"old"));
    ASSERT_TRUE(Input::tap(*win, 'C', VK_CONTROL));
    EXPECT_EQ(getClipboardText(), L"copy me");
    EXPECT_EQ(box->text(), L"copy me");

    // CR LF and a lone CR both arrive as LF.
    ASSERT_TRUE(setClipboardText(L"one\r\ntwo\rthree"));
    ASSERT_TRUE(Input::tap(*win, 'V', VK_CONTROL));
    EXPECT_EQ(box->text(), L"one\ntwo\nthree");
    EXPECT_EQ(box->caret, 13);

    box->setSelection(0, 3);
    ASSERT_TRUE(Input::tap(*win, 'X', VK_CONTROL));
    EXPECT_EQ(getClipboardText(), L"one");
    EXPECT_EQ(box->text(), L"\ntwo\nthree");

    // Control with other keys does nothing (no word-wise moves, no characters).
    box->setSelection(2, 2);
    for (WORD vk : {WORD('B'), WORD(VK_LEFT), WORD(VK_BACK), WORD(VK_RETURN)}) ASSERT_TRUE(Input::tap(*win, vk, VK_CONTROL));
    EXPECT_EQ(box->text(), L"\ntwo\nthree");
    EXPECT_EQ(box->caret, 2);

    // A single-line box takes the pasted text without any line break.
    box->setText(L"");
    box->setSingleLine();
    ASSERT_TRUE(setClipboardText(L"one\r\ntwo\rthree"));
    ASSERT_TRUE(Input::tap(*win, 'V', VK_CONTROL));
    EXPECT_EQ(box->text(), L"onetwothree");
    ASSERT_TRUE(setClipboardText(L"\r\n"));
    ASSERT_TRUE(Input::tap(*win, 'V', VK_CONTROL));
    EXPECT_EQ(box->text(), L"onetwothree");
}

TEST_F(TextBoxTest, ReadOnlyBoxCopiesAndNavigatesOnly) {
    TextBox* box = nullptr;
    TestWindow* win = openBox(box);
    ASSERT_TRUE(Input::activate(win->hwnd));
    box->setText(L"fixed\ntext");
    box->setReadOnly(true);
    box->focus();
    box->setSelection(0, 0);
    std::vector<bool> focusChanges;
    box->focusChangedEvent.add([&](TextBox*, bool f) { focusChanges.push_back(f); });

    ASSERT_TRUE(Input::typeText(*win, L"zz"));
    for (WORD vk : {WORD(VK_RETURN), WORD(VK_TAB), WORD(VK_BACK), WORD(VK_DELETE), WORD(VK_ESCAPE)})
        ASSERT_TRUE(Input::tap(*win, vk));
    ASSERT_TRUE(Input::tap(*win, 'V', VK_CONTROL));
    EXPECT_EQ(box->text(), L"fixed\ntext");
    EXPECT_TRUE(box->focused);
    EXPECT_TRUE(focusChanges.empty());

    ASSERT_TRUE(Input::tap(*win, VK_RIGHT));
    ASSERT_TRUE(Input::tap(*win, VK_END));
    EXPECT_EQ(box->caret, 5);
    ASSERT_TRUE(Input::tap(*win, 'A', VK_CONTROL));
    ASSERT_TRUE(setClipboardText(L"old"));
    ASSERT_TRUE(Input::tap(*win, 'X', VK_CONTROL));
    EXPECT_EQ(getClipboardText(), L"fixed\ntext");
    EXPECT_EQ(box->text(), L"fixed\ntext");

    // No caret is drawn: the picture is the same in both blink phases.
    box->setSelection(0, 0);
    auto strip = [&] {
        box->requestRedraw();
        paint(*win);
        std::vector<uint32_t> pixels;
        for (int y = int(box->top) + 6; y < int(box->top) + 26; ++y)
            for (int x = int(box->left) + 4; x < int(box->left) + 10; ++x) pixels.push_back(win->framePixel(x, y));
        return pixels;
    };
    box->caretVisible = true;
    auto on = strip();
    box->caretVisible = false;
    EXPECT_EQ(on, strip());
    box->setReadOnly(false);
    box->caretVisible = true;
    EXPECT_NE(on, strip());
}

TEST_F(TextBoxTest, CaretKeysMoveAndExtend) {
    TextBox* box = nullptr;
    TestWindow* win = openBox(box);
    ASSERT_TRUE(Input::activate(win->hwnd));
    box->setText(L"abcdef\nabcdef\nlast line");
    box->focus();
    struct Step {
        int startAnchor, startCaret;
        WORD vk, modifier;
        int anchor, caret;
    } steps[] = {
        {3, 3, VK_LEFT, 0, 2, 2},
        {3, 3, VK_RIGHT, VK_SHIFT, 3, 4},
        {2, 6, VK_LEFT, 0, 2, 2},        // a selection collapses to its start
        {2, 6, VK_RIGHT, 0, 6, 6},       // ... or to its end
        {0, 0, VK_LEFT, 0, 0, 0},        // clamped at the start
        {10, 10, VK_HOME, 0, 7, 7},      // start of the second line
        {10, 10, VK_END, VK_SHIFT, 10, 13},
        {3, 3, VK_DOWN, 0, 10, 10},      // the same column of the next line
        {10, 10, VK_UP, 0, 3, 3},
        {9, 10, VK_UP, VK_SHIFT, 9, 3},
        {22, 22, VK_RIGHT, 0, 23, 23},
        {23, 23, VK_RIGHT, 0, 23, 23},   // clamped at the end
        {15, 15, VK_END, 0, 23, 23},     // end of the last line
    };
    for (auto& s : steps) {
        box->setSelection(s.startAnchor, s.startCaret);
        ASSERT_TRUE(Input::tap(*win, s.vk, s.modifier));
        EXPECT_EQ(box->anchor, s.anchor) << "key " << s.vk << " from " << s.startCaret;
        EXPECT_EQ(box->caret, s.caret) << "key " << s.vk << " from " << s.startCaret;
    }
}

TEST_F(TextBoxTest, EnterInASingleLineBoxAndEscapeBlur) {
    TextBox* box = nullptr;
    TestWindow* win = openBox(box);
    ASSERT_TRUE(Input::activate(win->hwnd));
    std::vector<bool> focusChanges;
    box->focusChangedEvent.add([&](TextBox*, bool f) { focusChanges.push_back(f); });
    box->setText(L"abc");
    box->focus();
    box->setSelection(0, 2);
    ASSERT_TRUE(Input::tap(*win, VK_ESCAPE));
    EXPECT_FALSE(box->focused);
    EXPECT_EQ(box->anchor, box->caret);  // blur collapses the selection
    box->setSingleLine();
    box->focus();
    ASSERT_TRUE(Input::tap(*win, VK_RETURN));
    EXPECT_FALSE(box->focused);
    EXPECT_EQ(box->text(), L"abc");
    EXPECT_EQ(focusChanges, (std::vector<bool>{true, false, true, false}));
    // The blink timer runs only while focused.
    EXPECT_FALSE(KillTimer(win->hwnd, UINT_PTR(box->timerId) + 0x8000));
}

TEST_F(TextBoxTest, DoubleClickSelectsAllAndAThirdClickStartsOver) {
    TextBox* box = nullptr;
    TestWindow* win = openBox(box);
    ASSERT_TRUE(Input::activate(win->hwnd));
    box->setText(L"hello world");
    POINT p = inside(*box, 30, 14);
    ASSERT_TRUE(Input::click(*win, p, false, 2));
    EXPECT_TRUE(box->focused);
    EXPECT_EQ(box->anchor, 0);
    EXPECT_EQ(box->caret, 11);
    ASSERT_TRUE(Input::click(*win, p));
    EXPECT_EQ(box->anchor, box->caret);
    EXPECT_GT(box->caret, 0);
    EXPECT_LT(box->caret, 11);

    // Two presses further apart than 6 pixels are two single clicks.
    box->lastClickTick = 0;
    ASSERT_TRUE(Input::click(*win, inside(*box, 10, 14)));
    ASSERT_TRUE(Input::click(*win, inside(*box, 17, 14)));
    EXPECT_EQ(box->anchor, box->caret);

    // A drag selects from the press to the release; Shift+press extends.
    box->lastClickTick = 0;
    POINT from = Input::toScreen(*win, inside(*box, 7, 14)), to = Input::toScreen(*win, inside(*box, 290, 14));
    Input::moveTo(from);
    INPUT down = Input::mouseInput(MOUSEEVENTF_LEFTDOWN), up = Input::mouseInput(MOUSEEVENTF_LEFTUP);
    SendInput(1, &down, sizeof down);
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return box->selecting; }));
    Input::moveTo(to);
    SendInput(1, &up, sizeof up);
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return !box->selecting; }));
    EXPECT_EQ(box->anchor, 0);
    EXPECT_EQ(box->caret, 11);
}

TEST_F(TextBoxTest, ImeWindowsArePlacedAtTheCaret) {
    TextBox* box = nullptr;
    TestWindow* win = openBox(box);
    box->setText(L"abc\ndef");
    HIMC imc = ImmGetContext(win->hwnd);
    ASSERT_TRUE(imc);
    COMPOSITIONFORM before{CFS_POINT, POINT{1, 1}, RECT{}};
    ImmSetCompositionWindow(imc, &before);

    send(*win, WM_IME_STARTCOMPOSITION, 0, 0);  // not focused: nothing is placed
    COMPOSITIONFORM form{};
    ASSERT_TRUE(ImmGetCompositionWindow(imc, &form));
    EXPECT_EQ(form.dwStyle, DWORD(CFS_POINT));

    box->focus();
    box->setSelection(5, 5);  // after "d" on the second line
    ASSERT_GT(box->caretX, 0);
    ASSERT_GT(box->caretY, 0);
    send(*win, WM_IME_STARTCOMPOSITION, 0, 0);
    ASSERT_TRUE(ImmGetCompositionWindow(imc, &form));
    int x = int(6 + box->left + box->caretX), y = int(6 + box->top + box->caretY);
    EXPECT_EQ(form.dwStyle, DWORD(CFS_FORCE_POSITION));
    EXPECT_EQ(form.ptCurrentPos.x, x);
    EXPECT_EQ(form.ptCurrentPos.y, y);
    CANDIDATEFORM candidate{};
    ASSERT_TRUE(ImmGetCandidateWindow(imc, 0, &candidate));
    int b = int(float(y) + box->caretHeight);
    EXPECT_EQ(candidate.dwStyle, DWORD(CFS_EXCLUDE));
    EXPECT_EQ(candidate.ptCurrentPos.x, x);
    EXPECT_EQ(candidate.ptCurrentPos.y, b);
    EXPECT_EQ(candidate.rcArea.left, x);
    EXPECT_EQ(candidate.rcArea.top, y);
    EXPECT_EQ(candidate.rcArea.right, x + 1);
    EXPECT_EQ(candidate.rcArea.bottom, b);

    // A scrolled box places the windows where the caret is seen.
    box->setText(L"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12");
    box->selectAll();
    ASSERT_GT(box->scrollY, 0);
    send(*win, WM_IME_STARTCOMPOSITION, 0, 0);
    ASSERT_TRUE(ImmGetCompositionWindow(imc, &form));
    EXPECT_EQ(form.ptCurrentPos.y, int(6 + box->top + box->caretY - box->scrollY));
    EXPECT_LE(form.ptCurrentPos.y, int(box->top + box->height));
    ImmReleaseContext(win->hwnd, imc);
}

TEST_F(TextBoxTest, PressesOutsideFocusOnTextAndTheIgnoreFlag) {
    TextBox* box = nullptr;
    TestWindow* win = openBox(box);
    box->setText(L"ab");
    POINT in = inside(*box, 150, 60), out{5, 5};

    mouse(*win, WM_LBUTTONDOWN, in.x, in.y);
    mouse(*win, WM_LBUTTONUP, in.x, in.y);
    EXPECT_TRUE(box->focused);
    EXPECT_EQ(box->caret, 2);  // past the end of the text
    mouse(*win, WM_LBUTTONDOWN, out.x, out.y);
    EXPECT_FALSE(box->focused);

    // A caller that focuses the box from its own press keeps it focused over that one outside press.
    box->ignoreNextOutsidePress = true;
    box->focus();
    mouse(*win, WM_LBUTTONDOWN, out.x, out.y);
    EXPECT_TRUE(box->focused);
    EXPECT_FALSE(box->ignoreNextOutsidePress);
    mouse(*win, WM_LBUTTONUP, out.x, out.y);
    mouse(*win, WM_LBUTTONDOWN, out.x, out.y);
    EXPECT_FALSE(box->focused);

    // With focusOnTextOnly, empty space of the box neither focuses nor moves the caret.
    box->focusOnTextOnly = true;
    box->setSelection(1, 1);
    box->lastClickTick = 0;
    mouse(*win, WM_LBUTTONDOWN, in.x, in.y);
    EXPECT_FALSE(box->focused);
    EXPECT_EQ(box->caret, 1);
    POINT onText = inside(*box, 7, 12);
    mouse(*win, WM_LBUTTONDOWN, onText.x, onText.y);
    mouse(*win, WM_LBUTTONUP, onText.x, onText.y);
    EXPECT_TRUE(box->focused);
    EXPECT_EQ(box->caret, 0);

    // Right presses, and any press on a disabled box, change nothing.
    box->blur();
    mouse(*win, WM_RBUTTONDOWN, onText.x, onText.y);
    box->enabled = false;
    mouse(*win, WM_LBUTTONDOWN, onText.x, onText.y);
    EXPECT_FALSE(box->focused);
}

TEST_F(TextBoxTest, CaretSelectionAndPlaceholderAreDrawn) {
    TextBox* box = nullptr;
    TestWindow* win = openBox(box);
    box->setPlaceholder(L"Search 搜索");
    box->setPlaceholderColor(Color::opaque(0xFF0000));
    paint(*win);
    RECT text{LONG(box->left) + 6, LONG(box->top) + 6, LONG(box->left) + 120, LONG(box->top) + 26};
    auto count = [&](auto pred) {
        int n = 0;
        for (int y = text.top; y < text.bottom; ++y)
            for (int x = text.left; x < text.right; ++x) n += pred(win->framePixel(x, y)) ? 1 : 0;
        return n;
    };
    auto reddish = [](uint32_t p) { return ((p >> 16) & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) < 0x90; };
    EXPECT_GT(count(reddish), 20);

    // Focused, the placeholder goes and the caret shows at the very start, whole inside the text area.
    box->focus();
    box->caretVisible = true;
    box->requestRedraw();
    paint(*win);
    EXPECT_EQ(count(reddish), 0);
    uint32_t caretPixel = win->framePixel(int(box->left) + 6, int(box->top) + 12);
    EXPECT_EQ(caretPixel, 0xFF333333u);
    EXPECT_EQ(win->framePixel(int(box->left) + 5, int(box->top) + 12), 0xFFFFFFFFu);

    // A selection is filled with the selection colour, drawn over white.
    box->setText(L"MMMMMMMM");
    box->selectAll();
    box->setSelectionColor(Color::opaque(0x00A000));
    paint(*win);
    auto green = [](uint32_t p) { return p == 0xFF00A000u; };
    EXPECT_GT(count(green), 100);
    box->blur();
    paint(*win);
    EXPECT_EQ(count(green), 0);  // no selection is shown without focus ...
    box->setSelection(0, 3);     // ... unless the caller sets one
    paint(*win);
    EXPECT_GT(count(green), 20);

    // A coloured range draws its characters in the range colour; a new colour for it shows too.
    box->setSelection(0, 0);
    box->setRangeColor(0, 8, Color::opaque(0x0000FF));
    paint(*win);
    auto blue = [](uint32_t p) { return (p & 0xFF) > 0xC0 && ((p >> 16) & 0xFF) < 0x60; };
    EXPECT_GT(count(blue), 20);
    box->setRangeColor(0, 8, Color::opaque(0xFF0000));
    paint(*win);
    EXPECT_EQ(count(blue), 0);
    EXPECT_GT(count(reddish), 20);
    // More ranges each in their colour; setting one range replaces them all, an empty one clears them.
    box->addRangeColor(4, 8, Color::opaque(0x0000FF));
    box->addRangeColor(8, 8, Color::opaque(0x00FF00));  // empty: left out
    paint(*win);
    EXPECT_GT(count(reddish), 10);
    EXPECT_GT(count(blue), 10);
    EXPECT_EQ(box->colorRanges.size(), 2u);
    box->setRangeColor(0, 4, Color::opaque(0x0000FF));
    paint(*win);
    EXPECT_EQ(count(reddish), 0);
    EXPECT_GT(count(blue), 10);
    box->setRangeColor(3, 3, Color::opaque(0x0000FF));
    EXPECT_TRUE(box->colorRanges.empty());
    paint(*win);
    EXPECT_EQ(count(blue), 0);
}

TEST_F(TextBoxTest, WheelAndScrollBarScrollLongText) {
    TextBox* box = nullptr;
    TestWindow* win = openBox(box);
    std::wstring lines;
    for (int i = 1; i <= 30; ++i) lines += L"line " + std::to_wstring(i) + L"\n";
    box->setText(lines);
    paint(*win);
    float max = box->maxScrollY();
    ASSERT_GT(max, 200);
    POINT c{LONG(box->left + 100), LONG(box->top + 50)};
    ASSERT_TRUE(Input::wheel(*win, c, -1));
    EXPECT_EQ(box->scrollY, 60);  // 60 DIPs per notch
    ASSERT_TRUE(Input::wheel(*win, c, 1));
    EXPECT_EQ(box->scrollY, 0);
    ASSERT_TRUE(Input::wheel(*win, c, 10));
    EXPECT_EQ(box->scrollY, 0);

    // The thumb is drawn at the right edge; pressing the track away from it centres it under the pointer.
    paint(*win);
    int bx = int(box->left + box->width) - 3;
    EXPECT_NE(win->framePixel(bx, int(box->top) + 5), 0xFFFFFFFFu);
    EXPECT_EQ(win->framePixel(bx, int(box->top + box->height) - 5), 0xFFFFFFFFu);
    POINT track{LONG(bx), LONG(box->top + box->height - 10)};
    ASSERT_TRUE(box->hitScrollbar(track));
    mouse(*win, WM_LBUTTONDOWN, track.x, track.y);
    EXPECT_TRUE(box->barDrag);
    float thumb = std::round(std::max(box->innerHeight() * box->height / box->contentHeight(), 20.0f));
    float expected = std::round(std::clamp(max * (box->height - 10 - thumb / 2) / (box->height - thumb), 0.0f, max));
    EXPECT_EQ(box->scrollY, expected);
    mouse(*win, WM_MOUSEMOVE, track.x, track.y - 200);  // drag up to the top
    EXPECT_EQ(box->scrollY, 0);
    mouse(*win, WM_LBUTTONUP, track.x, track.y - 200);
    EXPECT_FALSE(box->barDrag);
    EXPECT_FALSE(box->focused);  // the bar does not focus the box

    // The caret keeps in view: the end of the text scrolls to the bottom.
    box->focus();
    box->setSelection(int(lines.size()), int(lines.size()));
    box->selectAll();
    EXPECT_NEAR(box->scrollY, max, 1);

    // A single-line box ignores the wheel.
    box->setSingleLine();
    paint(*win);
    EXPECT_EQ(box->scrollY, 0);
    ASSERT_TRUE(Input::wheel(*win, c, -1));
    EXPECT_EQ(box->scrollY, 0);
}

TEST_F(TextBoxTest, AutoSizeFitHeightAndSetText) {
    TextBox* box = nullptr;
    TestWindow* win = openBox(box);
    std::vector<std::wstring> changes;
    box->textChangedEvent.add([&](TextBox*, const std::wstring& t) { changes.push_back(t); });

    // An empty auto-sized box keeps the height of one line; the width follows the text.
    box->setAutoSize(true);
    paint(*win);
    float oneLine = box->height;
    EXPECT_GT(oneLine, 12 + 10);
    EXPECT_LT(oneLine, 12 + 40);
    float emptyWidth = box->width;
    box->setText(L"wider and wider");
    paint(*win);
    EXPECT_GT(box->width, emptyWidth + 50);
    EXPECT_EQ(box->height, oneLine);
    box->setText(L"two\nlines");
    paint(*win);
    EXPECT_GT(box->height, oneLine + 10);

    // setText fires also for the same text and keeps the caret inside it.
    box->setAutoSize(false);
    box->setSelection(9, 9);
    changes.clear();
    box->setText(L"two\nlines");
    box->setText(L"two");
    EXPECT_EQ(changes, (std::vector<std::wstring>{L"two\nlines", L"two"}));
    EXPECT_EQ(box->caret, 3);
    EXPECT_EQ(box->anchor, 3);

    // fitHeight follows the text between its limits.
    box->setSize(300, 120);
    paint(*win);
    box->fitHeight(200, 20);
    paint(*win);
    EXPECT_NEAR(box->height, box->contentHeight() + 12, 1);
    box->setText(L"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14");
    box->fitHeight(100, 20);
    paint(*win);
    EXPECT_EQ(box->height, 100);
}
