// The modal card over a real owner window: its buttons, keys, clicks on the scrim, the layer form, the one-at-a-time
// rule, the owner going away, and the box blur of the backdrop.
#include "ToolkitFixture.h"

#include "Nimb/Label.h"
#include "Nimb/Lang.h"
#include "Nimb/Modal.h"
#include "Nimb/SettingPopup.h"
#include "Nimb/SettingUi.h"

using namespace Nimb;
using namespace SettingUi;
using ToolkitTest::TestWindow;

// Drives a modal question through real window messages and checks what reaches its result
// callback. A test takes the open card from Modal::current or from the return value of
// Modal::show, forces a paint so that the nodes have rectangles, then presses a button or invokes
// a key or blur event. Closing shows at once in Modal::current, while answers are read after
// drain, since they may still wait in the message queue. Modal::current is shared between the
// tests, so each has to leave it null for the next. The blur test at the end needs no window and
// works on plain pixel arrays.
class ModalTest : public ToolkitTest::QueueWindowTest {
protected:
    std::unique_ptr<TestWindow> owner() {
        return open(480, 320, [](TestWindow& w) { w.root->setBackground(Color::opaque(0x3366CC)); }, 100, 100);
    }
    // A test that stops at a failed ASSERT can leave its card open, and the next test's question
    // would then be dropped. The drain lets tasks queued by the finish run before that test
    // starts.
    void TearDown() override {
        if (Modal::current) Modal::current->finish(false, false);
        drain();
    }
    // The condition is never true, so this pumps messages for the full 50 ms. An answer that must
    // not come gets the time to show up too.
    static void drain() { TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(50)); }
    // Takes the node's centre from its last layout, so layout has to run first. SendMessageW
    // returns once the message is handled, and win.hwnd is read again for the release, so the
    // window object must outlive the press.
    static void press(WinBase& win, Node* node) {
        POINT p{LONG(node->left + node->width / 2), LONG(node->top + node->height / 2)};
        SendMessageW(win.hwnd, WM_LBUTTONDOWN, 0, MAKELPARAM(p.x, p.y));
        SendMessageW(win.hwnd, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
    }
    // RDW_UPDATENOW paints inside the call, so the node rectangles can be read right after it.
    static void layout(WinBase& win) { RedrawWindow(win.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); }
    // The buttons of the card's last row.
    static std::vector<Button*> buttons(Modal* modal) {
        std::vector<Button*> out;
        // A child that is not a Button goes in as null instead of being skipped, so the size
        // counts the whole row and the indices match the children.
        for (auto& child : modal->card->children.back()->children) out.push_back(dynamic_cast<Button*>(child.get()));
        return out;
    }
    static std::vector<std::wstring> labels(Node* card) {
        // Looks only at direct children of the card, so the button texts, one level deeper, are
        // not collected.
        std::vector<std::wstring> out;
        for (auto& child : card->children)
            if (auto* label = dynamic_cast<Label*>(child.get())) out.push_back(label->textNode->text());
        return out;
    }
};

TEST_F(ModalTest, ConfirmCoversTheOwnerWithTwoButtonsAndDeliversOneAnswer) {
    auto win = owner();
    std::vector<bool> answers;
    confirm(win.get(), L"Delete it?", [&](bool ok) { answers.push_back(ok); });
    Modal* modal = Modal::current;
    ASSERT_NE(modal, nullptr);
    EXPECT_TRUE(modal->options.isConfirm);
    layout(*modal);
    RECT r{}, client{};
    GetWindowRect(modal->hwnd, &r);
    GetClientRect(win->hwnd, &client);
    // The modal's window rectangle is in screen coordinates and the owner's client rectangle
    // starts at 0, 0, so the client origin is converted before the two are compared.
    POINT tl{0, 0};
    ClientToScreen(win->hwnd, &tl);
    EXPECT_EQ(r.left, tl.x);
    EXPECT_EQ(r.top, tl.y);
    EXPECT_EQ(r.right - r.left, client.right);
    EXPECT_FLOAT_EQ(modal->card->width, 320);
    EXPECT_EQ(labels(modal->card), std::vector<std::wstring>{L"Delete it?"});
    // Behind the scrim the blurred owner: its blue darkened by the black of alpha 0x59.
    ASSERT_NE(modal->backdrop, nullptr);
    EXPECT_TRUE(modal->backdropBitmap);
    // A point outside the card. Red is 51 * 166 / 255 = 33 and blue 204 * 166 / 255 = 132, each
    // with 3 levels of tolerance for rounding in the blur and the blend.
    uint32_t corner = modal->framePixel(20, 20);
    EXPECT_NEAR(int((corner >> 16) & 0xFF), 0x33 * (255 - 0x59) / 255, 3);
    EXPECT_NEAR(int(corner & 0xFF), 0xCC * (255 - 0x59) / 255, 3);
    auto row = buttons(modal);
    ASSERT_EQ(row.size(), 2u);
    EXPECT_EQ(row[0]->text(), tr(L"setting.cancel"));
    EXPECT_EQ(row[1]->text(), tr(L"setting.confirm"));
    EXPECT_FLOAT_EQ(row[1]->width, 80);

    // A second question while one is open is dropped.
    bool secondCalled = false;
    confirm(win.get(), L"Another?", [&](bool) { secondCalled = true; });
    EXPECT_EQ(Modal::current, modal);

    // The press itself clears Modal::current and hides the window; the answer is looked at only
    // after the queue has run.
    press(*modal, row[1]);
    EXPECT_EQ(Modal::current, nullptr);
    EXPECT_FALSE(IsWindowVisible(modal->hwnd));
    drain();
    EXPECT_EQ(answers, std::vector<bool>{true});
    EXPECT_FALSE(secondCalled);
}

TEST_F(ModalTest, KeysAndClicksOutsideTheCardAnswer) {
    auto win = owner();
    struct Case {
        const char* name;
        bool enterConfirms;
        std::function<void(Modal*)> act;
        std::vector<bool> expected;
    };
    // An empty expected list means no answer at all, which differs from one answer of false.
    const Case cases[] = {
        {"escape", false, [](Modal* m) { m->keyDownEvent.invoke(VK_ESCAPE); }, {false}},
        {"enter ignored", false, [](Modal* m) { m->keyDownEvent.invoke(VK_RETURN); }, {}},
        {"enter confirms", true, [](Modal* m) { m->keyDownEvent.invoke(VK_RETURN); }, {true}},
        {"scrim click", false, [](Modal* m) { SendMessageW(m->hwnd, WM_LBUTTONDOWN, 0, MAKELPARAM(5, 5)); }, {false}},
        {"card click", false,
         [](Modal* m) {
             // Four pixels in from the card's top left corner: inside the card, but not on a
             // button of its last row.
             SendMessageW(m->hwnd, WM_LBUTTONDOWN, 0,
                          MAKELPARAM(int(m->card->left + 4), int(m->card->top + 4)));
         },
         {}},
        {"focus lost", false, [](Modal* m) { m->blurEvent.invoke(); }, {false}},
    };
    for (const Case& c : cases) {
        std::vector<bool> answers;
        ModalOptions options;
        options.message = L"Question";
        options.cancelText = L"No";
        options.enterConfirms = c.enterConfirms;
        // Holds answers by reference, so whatever this card still has queued must run before the
        // loop body ends.
        options.onResult = [&](bool ok) { answers.push_back(ok); };
        Modal* modal = Modal::show(win.get(), std::move(options));
        ASSERT_NE(modal, nullptr) << c.name;
        layout(*modal);
        c.act(modal);
        drain();
        EXPECT_EQ(answers, c.expected) << c.name;
        // Cases that expect no answer can leave the card open, and the next show needs the place
        // free. The finish comes after the comparison, so it cannot change the result.
        if (Modal::current) Modal::current->finish(false, false);
        drain();
    }
}

TEST_F(ModalTest, OnKeyConsumesKeysAndContentSitsBetweenMessageAndButtons) {
    auto win = owner();
    std::vector<bool> answers;
    std::vector<unsigned> keys;
    Node* extra = nullptr;
    ModalOptions options;
    options.title = L"Title";
    options.message = L"Message";
    options.width = 0;
    // Returning true consumes the key: Escape, which otherwise answers false, leaves the card open
    // here. Enter is passed on and only recorded.
    options.onKey = [&](unsigned vk) {
        keys.push_back(vk);
        return vk == VK_ESCAPE;
    };
    options.buildContent = [&](Node* card) {
        extra = card->add<Node>();
        extra->setHeight(30);
    };
    options.onResult = [&](bool ok) { answers.push_back(ok); };
    Modal* modal = Modal::show(win.get(), std::move(options));
    ASSERT_NE(modal, nullptr);
    layout(*modal);
    EXPECT_FLOAT_EQ(modal->card->width, 320);
    // Title, message, the built content and the button row, in that order, which puts the extra
    // node at index 2.
    ASSERT_EQ(modal->card->children.size(), 4u);
    EXPECT_EQ(modal->card->children[2].get(), extra);
    EXPECT_EQ(buttons(modal).size(), 1u);  // no cancel text: no cancel button
    modal->keyDownEvent.invoke(VK_ESCAPE);
    EXPECT_EQ(Modal::current, modal);
    modal->keyDownEvent.invoke(VK_RETURN);
    EXPECT_EQ(keys, (std::vector<unsigned>{VK_ESCAPE, VK_RETURN}));
    // Confirm pressed twice in a row: one answer.
    Button* ok = buttons(modal)[0];
    // No drain between the two presses, so the second arrives before the queue has had a chance to
    // run.
    press(*modal, ok);
    press(*modal, ok);
    drain();
    EXPECT_EQ(answers, std::vector<bool>{true});
}

TEST_F(ModalTest, TheLayerFormAnswersAfterTheHandlerAndLeavesNoNodeBehind) {
    auto win = owner();
    std::vector<bool> answers;
    bool shown = false;
    ModalOptions options;
    options.kind = 1;
    options.message = L"Layer";
    options.cancelText = L"No";
    options.onShown = [&] { shown = true; };
    options.onResult = [&](bool ok) { answers.push_back(ok); };
    Modal* modal = Modal::show(win.get(), std::move(options));
    ASSERT_NE(modal, nullptr);
    EXPECT_TRUE(shown);
    // This form has no window of its own: its layer is a node in the owner's tree, so the layout
    // and the press below go to the owner.
    EXPECT_EQ(modal->hwnd, nullptr);
    EXPECT_EQ(win->modalNode, modal->layer);
    // Counted while the layer is still attached, hence one fewer once it is gone.
    size_t before = win->root->children.size();
    layout(*win);
    press(*win, buttons(modal)[0]);  // cancel
    EXPECT_TRUE(answers.empty());    // delivered by the posted task
    drain();
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_EQ(win->modalNode, nullptr);
    EXPECT_EQ(win->root->children.size(), before - 1);
}

TEST_F(ModalTest, ClosingTheOwnerEndsTheDialogWithoutAnAnswer) {
    auto win = owner();
    bool called = false;
    confirm(win.get(), L"Close?", [&](bool) { called = true; });
    ASSERT_NE(Modal::current, nullptr);
    DestroyWindow(win->hwnd);
    // DestroyWindow sends its messages before it returns, so the dialog has to be gone without any
    // pumping. The drain then gives a wrongly queued answer its chance to arrive.
    EXPECT_EQ(Modal::current, nullptr);
    drain();
    EXPECT_FALSE(called);
    win.reset();
    EXPECT_EQ(Modal::show(nullptr, ModalOptions{}), nullptr);
}

TEST_F(ModalTest, CardsPopupsAndBubblesLeaveTheEventsOfAnOwnerWithoutATree) {
    // Their owner's liveness is the window's own, not its root node's.
    auto win = owner();
    win->root.reset();
    confirm(win.get(), L"Go?", [](bool) {});
    ASSERT_NE(Modal::current, nullptr);
    Modal::current->finish(false, false);
    drain();
    EXPECT_TRUE(win->moveEvent.empty() && win->sizeEvent.empty() && win->dpiEvent.empty() &&
                win->destroyEvent.empty())
        << "the card stayed subscribed";

    WinBase bare;  // never created: it has no tree either
    {
        HoverTip tip(&bare);
        Popup popup(&bare, 120, 80);
        popup.open();
        // False only if none of the three lists is empty, so this proves that the tip and the
        // popup did subscribe; without it the checks after the block would prove nothing.
        EXPECT_FALSE(bare.mouseMoveEvent.empty() || bare.mouseDownEvent.empty() || bare.wheelEvent.empty());
    }
    EXPECT_TRUE(bare.mouseMoveEvent.empty()) << "the bubble stayed subscribed";
    EXPECT_TRUE(bare.mouseDownEvent.empty() && bare.wheelEvent.empty()) << "the popup stayed subscribed";

    // Deleted after their owner: they leave it alone.
    auto gone = std::make_unique<WinBase>();
    // This part has no expectations: it passes if the tip and the popup can be destroyed after the
    // window they were given.
    auto tip = std::make_unique<HoverTip>(gone.get());
    auto popup = std::make_unique<Popup>(gone.get(), 120, 80);
    popup->open();
    gone.reset();
    tip.reset();
    popup.reset();
}

TEST(BoxBlur, RunningMeansOfTheRowThenTheColumn) {
    // 3 x 2: one white pixel in the top-left corner, radius 1.
    std::vector<uint8_t> px(3 * 2 * 4, 0);
    // Three bytes only: the pixel's alpha stays 0, and the blur is expected to write 255 there. At
    // the row's edge the mean covers two pixels, 255 / 2 = 127, in the middle three, 255 / 3 = 85.
    std::fill_n(px.begin(), 3, 255);
    boxBlur(px.data(), 3, 2, 1);
    // Rows: (127, 85, 0) then (0, 0, 0); columns then halve the first row into both rows.
    const uint8_t expected[] = {63, 42, 0};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(px[size_t(y * 3 + x) * 4], expected[x]) << x << "," << y;
            EXPECT_EQ(px[size_t(y * 3 + x) * 4 + 3], 255);
        }
    // A single pixel comes back untouched, its alpha of 4 included, even with a radius larger than
    // the image.
    std::vector<uint8_t> tiny{1, 2, 3, 4};
    boxBlur(tiny.data(), 1, 1, 3);
    EXPECT_EQ(tiny, (std::vector<uint8_t>{1, 2, 3, 4}));
}
