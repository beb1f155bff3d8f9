// The settings kit laid out in real windows: rows, switches, pills, the two-column grid, trailing margins and
// the feature-tip marks.
#include "ToolkitFixture.h"

#include "Nimb/SettingPopup.h"
#include "Nimb/SettingUi.h"
#include "Nimb/Theme.h"

using namespace Nimb;
using namespace SettingUi;
using ToolkitTest::TestWindow;

// Most tests build a page, paint it so that the layout is computed, and then read positions,
// colours or style values from the nodes.
class SettingUiTest : public ToolkitTest::WindowTest {
protected:
    // A 400 x 600 window whose root is a padded column; build adds the kit's nodes to it.
    std::unique_ptr<TestWindow> page(std::function<void(Node*)> build) {
        return open(400, 600, [build](TestWindow& w) {
            w.root->setFlexDirection(Flex::Column);
            w.root->setAlignItems(Flex::AlignStretch);
            w.root->setPaddingAll(10);
            w.root->setBackground(Color::opaque(0xFFFFFF));
            build(w.root.get());
        });
    }
    // Presses and releases at the node's centre. The position comes from the last layout, so the
    // window must have been laid out before.
    static void click(TestWindow& win, Node* node) {
        mouse(win, WM_LBUTTONDOWN, int(node->left + node->width / 2), int(node->top + node->height / 2));
        mouse(win, WM_LBUTTONUP, int(node->left + node->width / 2), int(node->top + node->height / 2));
    }
    // Reads the style value as it was set, without needing a layout. A slot that was never set
    // gives -1, which keeps it apart from one set to 0.
    static float dip(Node* node, int slot) { return node->dipStyle[size_t(slot)].value_or(-1); }
};

// The right padding is half the height the control leaves free: (44 - 24) / 2 = 10 and (52 - 24) /
// 2 = 14. A control of 60 leaves nothing free, and the padding stops at 0 instead of going
// negative.
TEST_F(SettingUiTest, SettingRowsTakeTheirHeightFromTheDescriptionAndCentreTheControlGap) {
    RowRef plain, described, tall;
    auto win = page([&](Node* root) {
        plain = settingRow(root, L"Plain", L"", 24);
        described = settingRow(root, L"Described", L"More words", 24);
        tall = settingRow(root, L"Tall", L"", 60);
    });
    paint(*win);
    EXPECT_FLOAT_EQ(plain.row->height, 44);
    // An empty description creates no node at all, so callers must check desc before using it.
    EXPECT_EQ(plain.desc, nullptr);
    EXPECT_FLOAT_EQ(described.row->height, 52);
    ASSERT_NE(described.desc, nullptr);
    EXPECT_FLOAT_EQ(dip(described.desc, Node::SlotMarginTop), 2);
    EXPECT_FLOAT_EQ(dip(plain.row, Node::SlotPaddingRight), 10);
    EXPECT_FLOAT_EQ(dip(described.row, Node::SlotPaddingRight), 14);
    EXPECT_FLOAT_EQ(dip(tall.row, Node::SlotPaddingRight), 0);
    // The control slot sits at the right edge, inside the padding.
    EXPECT_NEAR(plain.control->left + plain.control->width, plain.row->left + plain.row->width - 10, 1);
}

TEST_F(SettingUiTest, ButtonsGrowWithTheirTextUnlessGivenAWidth) {
    Button *shortAuto = nullptr, *longAuto = nullptr, *fixed = nullptr, *danger = nullptr;
    auto win = page([&](Node* root) {
        // With the page's usual stretching each button would fill the column and its own width
        // could not be seen.
        root->setAlignItems(Flex::AlignStart);
        // A width of 0 asks for a button that grows with its caption.
        shortAuto = primaryButton(root, L"OK", nullptr, 0);
        longAuto = outlineBtn(root, L"A considerably longer caption", nullptr, 0);
        fixed = ghostButton(root, L"A considerably longer caption", nullptr, 120);
        danger = makeBtn(root, L"Delete", nullptr, 0, BtnVariant::Danger);
    });
    paint(*win);
    EXPECT_GT(longAuto->width, shortAuto->width + 60);
    // The caption has 32 pixels of room around it in total, and the 1 allows for rounding.
    EXPECT_GE(shortAuto->width, 32 + shortAuto->label->width - 1);
    EXPECT_FLOAT_EQ(fixed->width, 120);
    EXPECT_FLOAT_EQ(shortAuto->height, 32);
    EXPECT_EQ(shortAuto->background, rgba(theme.primaryFill));
    EXPECT_EQ(shortAuto->hoverTextColor, shortAuto->textColor);
    EXPECT_EQ(fixed->borderWidth, 0);
    EXPECT_EQ(danger->background, rgba(0xEF4444FF));
    EXPECT_EQ(danger->hoverBackground, rgba(0xDC2626FF));
}

TEST_F(SettingUiTest, ArrangeTwoColumnsMakesRowsOfTwoAndALastRowOfOne) {
    Node* grid = nullptr;
    std::vector<Node*> items;
    auto win = page([&](Node* root) {
        grid = column(root);
        for (int i = 0; i < 5; ++i) {
            auto* item = grid->add<Node>();
            item->setBackground(Color::opaque(0x808080));
            // The margin of 30 is there to be overwritten: after the arranging the items must have
            // 0 and the rows carry the spacing.
            item->setMarginBottom(30);
            items.push_back(item);
        }
        // The existing nodes are moved into new row nodes and not created again, so the pointers
        // in items stay valid.
        arrangeTwoColumns(grid);
    });
    paint(*win);
    ASSERT_EQ(grid->children.size(), 3u);
    const size_t expected[] = {2, 2, 1};
    for (size_t r = 0; r < 3; ++r) {
        Node* row = grid->children[r].get();
        ASSERT_EQ(row->children.size(), expected[r]) << r;
        // The last row never gets a bottom margin, which dip reports as -1.
        EXPECT_FLOAT_EQ(dip(row, Node::SlotMarginBottom), r < 2 ? 12 : -1) << r;
    }
    // Order kept; the second of a row keeps a 12 gap; the lone last child spans its row.
    EXPECT_EQ(grid->children[0]->children[1].get(), items[1]);
    EXPECT_EQ(grid->children[2]->children[0].get(), items[4]);
    // The items were given no height of their own, so the 44 comes from the arranging.
    EXPECT_FLOAT_EQ(items[0]->height, 44);
    EXPECT_FLOAT_EQ(dip(items[0], Node::SlotMarginBottom), 0);
    EXPECT_NEAR(items[1]->left - (items[0]->left + items[0]->width), 12, 1);
    // A fifth item has no partner and takes the full width of the grid instead of half.
    EXPECT_NEAR(items[4]->width, grid->width, 1);
    EXPECT_EQ(items[4]->parent, grid->children[2].get());
}

// A wrapping node is taken as two columns, so the last visual row holds one child of five (index
// 4) but two of six (indexes 4 and 5). All of that row has to lose its margin, or the space at the
// bottom would remain.
TEST_F(SettingUiTest, TrimLastMarginsClearsTheLastVisualRowDownTheChain) {
    struct Case {
        int count;
        int firstCleared;
    };
    for (Case c : {Case{5, 4}, Case{6, 4}}) {
        Node* wrap = nullptr;
        Node* inner = nullptr;
        auto win = page([&](Node* root) {
            wrap = root->add<Node>();
            wrap->setFlexWrap(Flex::Wrap);
            for (int i = 0; i < c.count; ++i) wrap->add<Node>()->setMarginBottom(8);
            // Nested in the last child, this node shows that the trimming goes on downwards from
            // there.
            inner = wrap->children.back()->add<Node>();
            inner->setMarginBottom(8);
        });
        trimLastMargins(wrap);
        for (int i = 0; i < c.count; ++i)
            EXPECT_FLOAT_EQ(dip(wrap->children[size_t(i)].get(), Node::SlotMarginBottom), i >= c.firstCleared ? 0 : 8)
                << c.count << " children, child " << i;
        EXPECT_FLOAT_EQ(dip(inner, Node::SlotMarginBottom), 0);
    }
    // A null node is accepted and does nothing.
    trimLastMargins(nullptr);
}

TEST_F(SettingUiTest, ToggleRowFlipsOnClicksAndKeepsOneKnob) {
    Button* toggle = nullptr;
    std::vector<bool> reported;
    auto win = page([&](Node* root) {
        toggle = toggleRow(root, L"Switch", L"", false, [&](bool on) { reported.push_back(on); });
    });
    EXPECT_FLOAT_EQ(toggle->width, 44);
    EXPECT_FLOAT_EQ(toggle->height, 24);
    EXPECT_EQ(toggle->background, rgba(theme.toggleOff));
    click(*win, toggle);
    paint(*win);
    EXPECT_EQ(toggle->background, rgba(0x0FDC78FF));
    EXPECT_EQ(toggle->hoverBackground, rgba(0x0FDC78FF));
    // Switched on, the knob rests 2 from the right edge: 44 - 20 - 2 = 22.
    EXPECT_NEAR(toggle->children.back()->left - toggle->left, 22, 0.5);
    click(*win, toggle);
    paint(*win);
    EXPECT_EQ(reported, (std::vector<bool>{true, false}));
    // The count is still two after two flips, so a flip moves the knob it finds and does not add
    // another.
    ASSERT_EQ(toggle->children.size(), 2u);
    Node* knob = toggle->children.back().get();
    EXPECT_FLOAT_EQ(dip(knob, Node::SlotPositionLeft), 2);
    EXPECT_NEAR(knob->left - toggle->left, 2, 0.5);
    EXPECT_FLOAT_EQ(knob->width, 20);
    // Set from outside: the knob moves, no second knob appears, nothing is reported.
    setToggle(toggle, true);
    // The repeated call with the same state must change nothing either.
    setToggle(toggle, true);
    EXPECT_EQ(toggle->children.size(), 2u);
    // There was no paint since the call, so the style value is checked and not the laid-out
    // position.
    EXPECT_FLOAT_EQ(dip(knob, Node::SlotPositionLeft), 22);
    EXPECT_EQ(reported.size(), 2u);
}

TEST_F(SettingUiTest, SegmentedPillsSelectOneAndCallBackOnlyOnAChange) {
    SegmentedPillsRef pills;
    std::vector<int> picked;
    auto win = page([&](Node* root) {
        root->setAlignItems(Flex::AlignStart);
        // The start index 7 is past the end and is brought back to the last pill, index 2.
        pills = segmentedPills(root, {L"One", L"Two", L"Three"}, 7, [&](int i) { picked.push_back(i); });
    });
    ASSERT_NE(pills.container, nullptr);
    ASSERT_EQ(pills.buttons.size(), 3u);
    EXPECT_EQ(pills.state->selected, 2);
    auto isSelected = [&](int i) { return pills.buttons[size_t(i)]->background == rgba(theme.primaryFill); };
    EXPECT_TRUE(isSelected(2));
    EXPECT_FALSE(isSelected(0));
    EXPECT_EQ(pills.buttons[2]->textColor, rgba(theme.primaryText));

    // A click on the pill that is already selected must not call back.
    click(*win, pills.buttons[2]);
    EXPECT_TRUE(picked.empty());
    click(*win, pills.buttons[0]);
    EXPECT_EQ(picked, std::vector<int>{0});
    EXPECT_TRUE(isSelected(0));
    EXPECT_FALSE(isSelected(2));
    EXPECT_EQ(pills.buttons[2]->textColor, rgba(theme.textPrimary));

    pills.setSelected(1);
    // Unlike the start index, an index out of range is ignored here and not clamped. Clamping
    // would have selected pill 2, but pill 1 stays selected below.
    pills.setSelected(9);
    EXPECT_EQ(picked, std::vector<int>{0});
    EXPECT_TRUE(isSelected(1));
    EXPECT_FALSE(isSelected(0));

    SegmentedPillsRef none = segmentedPills(win->root.get(), {}, 0, nullptr);
    EXPECT_EQ(none.container, nullptr);
    EXPECT_EQ(none.state, nullptr);
    // Without options the function object is empty too, so it must be tested before it is called.
    EXPECT_FALSE(none.setSelected);
}

// These tests change the toolkit host that other tests share, so the flag, the features and the
// tip host are reset after each one.
class FeatureTipTest : public SettingUiTest {
protected:
    TestUtil::ToolkitHost& host = TestUtil::toolkitHost();
    void SetUp() override { host.hasSettings = true; }
    void TearDown() override {
        setTipHost(nullptr);
        host.hasSettings = false;
        host.features.clear();
    }
};

TEST_F(FeatureTipTest, TheTableKnowsChineseTitlesOnly) {
    EXPECT_EQ(featureTipFor(L"托盘图标"), L"在系统托盘显示图标");
    // The whole title is the key, quotation marks included.
    EXPECT_EQ(featureTipFor(L"“取消”弹窗"), L"已绘制标注时，截图里按取消会先确认，避免误触丢失内容");
    EXPECT_EQ(featureTipFor(L"隐藏/显示工具栏"), L"临时全局键：可以隐藏/显示全屏画布工具栏");
    EXPECT_TRUE(featureTipFor(L"Tray Icon").empty());
}

TEST_F(FeatureTipTest, MarksNeedAHostAndTheSettingAndFollowItWhenSwitched) {
    std::unique_ptr<TestWindow> win;
    RowRef known, unknown;
    Button* noHost = nullptr;
    win = page([&](Node* root) {
        // No tip host is set yet, so no mark is created and the caller gets null.
        noHost = addFeatureTip(root, L"tip");
    });
    EXPECT_EQ(noHost, nullptr);

    HoverTip bubble(win.get());
    setTipHost(&bubble);
    win->root->clearChildren();
    known = settingRow(win->root.get(), L"托盘图标", L"", 24);
    unknown = settingRow(win->root.get(), L"Tray Icon", L"", 24);
    // A tip passed in directly works for a title the table does not know.
    RowRef explicitTip = settingRow(win->root.get(), L"Tray Icon", L"", 24, L"Shows the icon");
    paint(*win);
    ASSERT_EQ(known.titleRow->children.size(), 2u);
    EXPECT_EQ(unknown.titleRow->children.size(), 1u);
    EXPECT_EQ(explicitTip.titleRow->children.size(), 2u);
    // Counts the marks of the known title and of the explicit tip. The attempt without a host left
    // no entry.
    EXPECT_EQ(featureTipCount(), 2u);
    auto* mark = dynamic_cast<Button*>(known.titleRow->children[1].get());
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->text(), L"\xE657");
    EXPECT_FLOAT_EQ(mark->width, 18);
    // Kept from before the switching so that the mark can be shown to return to the same gap of 6.
    float titleRight = known.title->left + known.title->width;
    EXPECT_NEAR(mark->left - titleRight, 6, 1);

    // Off: the marks leave the layout; new rows get none.
    host.features[L"featureTips"] = false;
    // Changing the setting does not touch existing marks by itself. This call carries it over to
    // them.
    applyFeatureTips();
    paint(*win);
    EXPECT_FALSE(mark->visual->isVisible());
    // Hiding the visual alone would leave a gap beside the title, so the mark is also taken out of
    // the Yoga layout.
    EXPECT_EQ(YGNodeStyleGetDisplay(mark->yogaNode), YGDisplayNone);
    EXPECT_EQ(addFeatureTip(win->root.get(), L"tip"), nullptr);
    RowRef offRow = settingRow(win->root.get(), L"托盘图标", L"", 24);
    EXPECT_EQ(offRow.titleRow->children.size(), 1u);

    // On again: shown; destroyed marks are dropped from the registry.
    host.features[L"featureTips"] = true;
    // Removing the row destroys its mark as well, and explicitTip must not be used from here on.
    explicitTip.row->parent->removeChild(explicitTip.row);
    applyFeatureTips();
    paint(*win);
    EXPECT_TRUE(mark->visual->isVisible());
    EXPECT_NEAR(mark->left - titleRight, 6, 1);
    // Only the first row's mark remains. The row built while tips were off does not gain one when
    // they come back.
    EXPECT_EQ(featureTipCount(), 1u);

    // A new host starts a new registry.
    setTipHost(nullptr);
    // Even the same bubble counts as a new host, and the count is 0 although the first row's mark
    // is still in the window.
    setTipHost(&bubble);
    EXPECT_EQ(featureTipCount(), 0u);
}
