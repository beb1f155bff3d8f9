// Keys and typed characters of a host window: editing a text, undo and deletion outside edit mode, a finished
// edit as one undo step, empty texts leaving the store, and the IME windows placed at the caret.
#include <gtest/gtest.h>

#include <windows.h>
#include <imm.h>

#include <cmath>

#include "Annot/ShapeStore.h"
#include "Annot/ShapeText.h"
#include "Support/TestApp.h"
#include "Nimb/Util.h"
#include "Support/KeyState.h"
#include "Support/TestUtil.h"
#include "TestShapes.h"

namespace {

// Drives a real host window through its key and character handlers and checks the text, caret,
// selection and shape store that result. Each test gets a new host with its own store. The helper
// edited puts a text into edit mode, key and onTextChar feed it input, and finishEdit or Esc ends
// the edit. An empty text is erased from the store only when the thread's message queue runs, so
// tests on removal have to pump messages before they look. Undo and redo go through the same key
// path and act on the finished edit as a whole.
class TextEntry : public testing::Test {
protected:
    // Both objects are made only when absent, so suites that run earlier or later in the same
    // process share one app context and one queue for the thread.
    static void SetUpTestSuite() {
        if (!AppContext::instance) AppContext::instance = new TestApp();
        if (!AppContext::instance->dispatcherQueue) AppContext::instance->dispatcherQueue = Rt::DispatcherQueue::CreateOnCurrentThread();
    }
    // Position and size are set before create, so the window opens with them. A failed ASSERT here
    // makes the test framework skip the test body, so tests may use host.hwnd unchecked.
    void SetUp() override {
        host.ensureAnnotation();
        host.setPosition(60, 60);
        host.width = 400;
        host.height = 300;
        host.create(WS_EX_TOOLWINDOW, WS_POPUP);
        ASSERT_NE(host.hwnd, nullptr);
    }
    // A free text holding s, in edit mode with the caret at the given index.
    ShapeText* edited(const std::wstring& s, int caret) {
        // The box starts as a single point at (50, 50) and fitBox sizes it from the layout, so
        // rebuildLayout has to come first. The caret is set after beginEdit so that the index
        // asked for is the one the test starts from.
        ShapeText* t = draw<ShapeText>(host, false, false);
        t->text = s;
        t->fontSize = 20;
        t->rebuildLayout();
        t->box = D2D1::RectF(50, 50, 50, 50);
        t->fitBox();
        t->beginEdit(false);
        t->caret = caret;
        return t;
    }
    // The modifiers sit in pointers of function scope because they must still be held when
    // onKeyDown runs; objects local to the if statements would be gone by then. They are released
    // on return.
    void key(int vk, bool ctrl = false, bool shift = false) {
        std::unique_ptr<HeldKey> c, s;
        if (ctrl) c = std::make_unique<HeldKey>(VK_CONTROL);
        if (shift) s = std::make_unique<HeldKey>(VK_SHIFT);
        host.onKeyDown(vk);
    }
    // Counts the shapes a user would still see: empty slots, undone shapes and the edit steps kept
    // in the same list are skipped. Each comparison adds 0 or 1.
    size_t liveCount() {
        size_t n = 0;
        for (const auto& e : host.shapeStore->entries) n += e && !e->undone && !dynamic_cast<ShapeEditStep*>(e.get());
        return n;
    }

    AnnotHost host;
};

// A key (vk), a typed character (ch) or a paste (the clipboard's text, then Ctrl+V).
struct Input {
    // The test loop looks at paste first, then vk, then ch, so an entry for a typed character
    // leaves vk at 0, as in {0, false, 'x'}.
    int vk = 0;
    bool ctrl = false;
    unsigned ch = 0;
    const wchar_t* paste = nullptr;
};

// The Home and End row traced: from caret 2 in "abc", Home and Right give 1, X makes "aXbc", End
// and Left give 3, and Y makes "aXbYc" with the caret at 4. In the paste row the tab becomes a
// blank and the CR is dropped, so five characters move the caret from 2 to 7.
TEST_F(TextEntry, KeysWhileEditing) {
    struct Case {
        const char* what;
        const wchar_t* text;
        int caret;
        std::vector<Input> inputs;
        const wchar_t* expected;
        int expectedCaret;
    } cases[] = {
        {"Ctrl+A then typing replaces", L"abc", 1, {{'A', true}, {0, false, 'x'}}, L"x", 1},
        {"Backspace at 0", L"abc", 0, {{VK_BACK}}, L"abc", 0},
        {"Delete at the end", L"abc", 3, {{VK_DELETE}}, L"abc", 3},
        {"Backspace and Delete in the middle", L"abcd", 2, {{VK_BACK}, {VK_DELETE}}, L"ad", 1},
        {"Ctrl+Backspace is Backspace", L"abc", 3, {{VK_BACK, true}}, L"ab", 2},
        {"Enter inserts a line feed", L"abc", 1, {{VK_RETURN}}, L"a\nbc", 2},
        {"paste: tab, CR, LF", L"ab", 2, {{0, false, 0, L"x\ty\r\nz"}}, L"abx y\nz", 7},
        {"control characters and DEL", L"ab", 2, {{0, false, 127}, {0, false, 31}, {0, false, 13}, {0, false, 8}}, L"ab", 2},
        {"Home, Right, End, Left", L"abc", 2, {{VK_HOME}, {VK_RIGHT}, {0, false, 'X'}, {VK_END}, {VK_LEFT}, {0, false, 'Y'}},
         L"aXbYc", 4},
        {"Left at 0 and Right at the end stay", L"a", 0, {{VK_LEFT}, {VK_END}, {VK_RIGHT}}, L"a", 1},
        {"selection then Delete empties", L"abc", 3, {{'A', true}, {VK_DELETE}}, L"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case edits a new shape in the same host. The finishEdit at the end of the loop body
        // is needed so that the next case's input reaches its own text and not this one.
        ShapeText* t = edited(c.text, c.caret);
        for (const Input& in : c.inputs) {
            if (in.paste) {
                ASSERT_TRUE(Nimb::setClipboardText(in.paste));
                // The paste goes through the system clipboard, as for a user, so the test replaces
                // whatever was on it.
                key('V', true);
            } else if (in.vk) {
                key(in.vk, in.ctrl);
            } else {
                host.onTextChar(in.ch);
            }
        }
        EXPECT_EQ(t->text, c.expected);
        EXPECT_EQ(t->caret, c.expectedCaret);
        // None of the inputs may end the edit, not even Enter or a Delete that empties the text.
        // This is checked before finishEdit, which would end it in any case.
        EXPECT_TRUE(t->editing);
        t->finishEdit(false);
    }
}

// Indices count the line feed as a character: in "abc\ndef" it is 3, so the second line starts at
// 4 and the text ends at 7.
TEST_F(TextEntry, AClickInsideTheEditedTextPlacesTheCaret) {
    ShapeText* t = edited(L"abc\ndef", 0);
    D2D1_POINT_2F o = t->textOrigin();
    float h;
    t->caret = 2;
    // Also fills h with the caret height, which the points below need: o.y + 1.5 * h is the middle
    // of the second line.
    D2D1_POINT_2F second = t->caretPosition(&h);  // between "b" and "c"
    t->placeCaretAt(second.x + 1, second.y + h / 2);
    EXPECT_EQ(t->caret, 2);
    t->placeCaretAt(o.x - 2, o.y + 1.5f * h);  // left of the second line
    EXPECT_EQ(t->caret, 4);
    t->placeCaretAt(t->box.right, o.y + 1.5f * h);
    EXPECT_EQ(t->caret, 7);
}

TEST_F(TextEntry, AFinishedEditIsOneUndoStepAndEscEndsIt) {
    ShapeText* t = edited(L"", 0);
    for (wchar_t c : std::wstring(L"abc")) host.onTextChar(c);
    // Kept as the measure for both directions: undo has to give a narrower box, and redo has to
    // bring this width back.
    float typedWidth = t->box.right - t->box.left;
    key(VK_ESCAPE);
    EXPECT_FALSE(t->editing);
    EXPECT_EQ(host.editingText(), nullptr);
    key('Z', true);  // no text in edit mode: undo
    EXPECT_EQ(t->text, L"");
    EXPECT_FALSE(t->undone);  // the step went, not the shape
    EXPECT_LT(t->box.right - t->box.left, typedWidth);  // laid out again
    key('Y', true);  // nothing in the annotation layer
    EXPECT_EQ(t->text, L"");
    // Ctrl+Shift+Z is the redo. A single press restores all three characters because the finished
    // edit was stored as one step.
    key('Z', true, true);
    EXPECT_EQ(t->text, L"abc");
    EXPECT_NEAR(t->box.right - t->box.left, typedWidth, 0.01f);
}

TEST_F(TextEntry, DeleteTakesTheSelectionWithItsLabelOrOwner) {
    for (bool deleteLabel : {false, true}) {
        TestConnector* arrow = draw<TestConnector>(host, D2D1::Point2F(0, 0), D2D1::Point2F(100, 0));
        ShapeText* label = draw<ShapeText>(host, false, false);
        label->owner = arrow;
        TestBox* other = draw<TestBox>(host, D2D1::RectF(0, 0, 10, 10));
        // The cast gives both branches a common type, since the two shape pointers do not convert
        // to each other.
        host.selected = deleteLabel ? static_cast<ShapeBase*>(label) : arrow;
        key(VK_DELETE);
        EXPECT_FALSE(host.shapeStore->contains(arrow));
        EXPECT_FALSE(host.shapeStore->contains(label));
        EXPECT_TRUE(host.shapeStore->contains(other));
        // Empties the store so that the second round, which deletes by the label instead of the
        // arrow, starts without the first round's shapes.
        host.shapeStore->entries.clear();
    }
    // Esc clears the selection; a multi-selection goes as a whole.
    TestBox* a = draw<TestBox>(host, D2D1::RectF(0, 0, 10, 10));
    TestBox* b = draw<TestBox>(host, D2D1::RectF(20, 0, 30, 10));
    host.selected = a;
    key(VK_ESCAPE);
    EXPECT_EQ(host.selected, nullptr);
    host.selected = a;
    // One shape is the selection and the other is only in the multi-selection, so a count of zero
    // shows that Backspace took both.
    host.multiSelection = {b};
    key(VK_BACK);
    EXPECT_EQ(liveCount(), 0u);
    EXPECT_TRUE(host.multiSelection.empty());
}

TEST_F(TextEntry, AnEmptyFreeTextLeavesTheStoreAnEmptyCalloutStays) {
    ShapeText* text = edited(L"", 0);
    ShapeText* bubble = draw<ShapeText>(host, true, false);
    bubble->beginEdit(false);
    // The callout is finished before the free text, so an erase queued for it would have its turn
    // first, and the wait for the text below covers both.
    bubble->finishEdit(false);
    text->finishEdit(false);
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return !host.shapeStore->contains(text); }, std::chrono::seconds(10)));
    EXPECT_TRUE(host.shapeStore->contains(bubble));

    // The erase runs later: a host that cleared its shapes or closed meanwhile is left alone.
    ShapeText* cleared = edited(L"", 0);
    cleared->finishEdit(false);
    host.clearShapes(false);
    // A second host on the heap, so that it can be destroyed while the erase for its empty text is
    // still waiting in the queue.
    auto closing = std::make_unique<AnnotHost>();
    closing->ensureAnnotation();
    ShapeText* orphan = draw<ShapeText>(*closing, false, false);
    orphan->beginEdit(false);
    orphan->finishEdit(false);
    closing.reset();
    ShapeText* later = edited(L"x", 1);  // a new shape, maybe at a freed address
    later->finishEdit(false);
    // The condition is never true, so this pumps for the full 300 ms and gives the waiting erases
    // time to run. If one went by address alone, it could hit the new shape.
    TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(host.shapeStore->contains(later));
}

TEST_F(TextEntry, ImeWindowsSitAtTheCaret) {
    ShapeText* t = edited(L"abc", 3);
    host.updateImeWindow();
    HIMC context = ImmGetContext(host.hwnd);
    ASSERT_NE(context, nullptr);
    // Expected place from the caret's top: 2 left and 12 above its bottom. A caret top at (80, 50)
    // with height 24 gives (78, 62). An ASSERT in here leaves only the lambda, not the test.
    auto expectAt = [&](D2D1_POINT_2F caretTop, float caretHeight) {
        LONG x = std::lround(caretTop.x - 2), y = std::lround(caretTop.y + caretHeight - 12);
        COMPOSITIONFORM comp{};
        ASSERT_TRUE(ImmGetCompositionWindow(context, &comp));
        EXPECT_EQ(comp.dwStyle, DWORD(CFS_FORCE_POSITION));
        EXPECT_EQ(comp.ptCurrentPos.x, x);
        EXPECT_EQ(comp.ptCurrentPos.y, y);
        CANDIDATEFORM cand{};
        ASSERT_TRUE(ImmGetCandidateWindow(context, 0, &cand));
        EXPECT_EQ(cand.dwStyle, DWORD(CFS_EXCLUDE));
        EXPECT_EQ(cand.ptCurrentPos.x, x);
        EXPECT_EQ(cand.rcArea.left, x);
        EXPECT_EQ(cand.rcArea.top, y);
        EXPECT_EQ(cand.rcArea.right, x + 2);
        EXPECT_EQ(cand.rcArea.bottom, y + std::lround(caretHeight));
    };
    float h;
    D2D1_POINT_2F p = t->caretPosition(&h);
    EXPECT_GT(p.x, t->box.left + 20);  // behind "abc"
    expectAt(p, h);

    // Turned by 90 degrees: the caret point turns about the box centre.
    t->angle = 3.14159265f / 2;
    // Typing is what moves the IME windows this time, as updateImeWindow is not called again. The
    // box grows with the letter, so the caret and the centre are read afterwards.
    host.onTextChar('d');
    p = t->caretPosition(&h);
    float cx = (t->box.left + t->box.right) / 2, cy = (t->box.top + t->box.bottom) / 2;
    // A quarter turn maps an offset (dx, dy) from the centre to (-dy, dx). With the centre at
    // (100, 60), a caret at (130, 60) lands at (100, 90).
    expectAt(D2D1::Point2F(cx - (p.y - cy), cy + (p.x - cx)), h);
    ImmReleaseContext(host.hwnd, context);

    t->finishEdit(false);
    // Called for its effect, not its result: once no text is in edit mode, the window is left
    // without an input context.
    host.editingText();
    EXPECT_EQ(ImmGetContext(host.hwnd), nullptr);
}

}  // namespace
