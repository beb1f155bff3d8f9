// The main tool bar and its member picker as real windows over a capture window with a selection: the items and
// sizes, the dark palette on screen, the caret popup, a press that passes through the empty body to the
// selection, the picker's place and hover zone, and the tooltips' key chords.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Capture/CaptureTestSupport.h"
#include "Capture/WinCap.h"
#include "Core/CommandKeys.h"
#include "Nimb/InputDriver.h"
#include "Nimb/Label.h"
#include "Nimb/Lang.h"
#include "Pin/WinPin.h"
#include "Support/Pixels.h"
#include "Nimb/PopupPlacement.h"
#include "Tool/ToolCap.h"
#include "Tool/ToolbarMetrics.h"
#include "Tool/ToolTestSupport.h"

using Nimb::Color;

namespace {

const RECT kSelection{400, 300, 800, 600};

class ToolbarWindows : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CaptureTest::ensureApp();
        ToolTest::setting();
        Lang::load(L"en-US");
    }
    void SetUp() override { CaptureTest::xdotool("mousemove 1500 1000"); }
    void TearDown() override {
        if (WinCap::instance && WinCap::instance->hwnd) DestroyWindow(WinCap::instance->hwnd);
        TestUtil::pumpUntil([] { return WinCap::instance == nullptr; }, std::chrono::seconds(5));
        ToolTest::resetConfig();
    }

    // A capture window with kSelection selected and its main bar shown and painted.
    static ToolCap* openBar(WinCap*& cap) {
        cap = CaptureTest::openWithSelection(kSelection);
        if (!cap) return nullptr;
        ToolCap* bar = cap->toolCap.get();
        bool ready = bar && TestUtil::pumpUntil([bar] { return bar->shown() && !bar->layoutDirty; });
        if (!ready) ADD_FAILURE() << "the bar did not show and paint";
        return ready ? bar : nullptr;
    }
    static void settle(int ms = 300) { TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(ms)); }
    static RECT windowRect(HWND hwnd) {
        RECT r{};
        GetWindowRect(hwnd, &r);
        return r;
    }
    static int visibleCount(const std::vector<Nimb::Node*>& nodes) {
        return int(std::count_if(nodes.begin(), nodes.end(), [](Nimb::Node* n) { return n->visual->isVisible(); }));
    }
    // Presses at a screen point, drags to another one and releases, with SendInput; each step waits until the
    // pointer is there and this thread has handled the input.
    static bool dragWithSendInput(POINT from, POINT to) {
        auto handledAt = [](POINT at) {
            return TestUtil::pumpUntil([at] {
                POINT now{};
                GetCursorPos(&now);
                return now.x == at.x && now.y == at.y && !HIWORD(GetQueueStatus(QS_MOUSE));
            });
        };
        auto send = [&](DWORD flags, POINT at) {
            INPUT input = InputDriver::mouseInput(flags);
            SendInput(1, &input, sizeof input);
            return handledAt(at);
        };
        InputDriver::moveTo(from);
        const POINT middle{(from.x + to.x) / 2, (from.y + to.y) / 2};
        bool ok = handledAt(from) && send(MOUSEEVENTF_LEFTDOWN, from);
        InputDriver::moveTo(middle);
        ok = ok && handledAt(middle);
        InputDriver::moveTo(to);
        return ok && handledAt(to) && send(MOUSEEVENTF_LEFTUP, to);
    }
};

TEST_F(ToolbarWindows, CaptureBarShowsSeventeenButtonsAndSizesPerToolbarSize) {
    WinCap* cap = nullptr;
    ToolCap* bar = openBar(cap);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(GetWindowLongPtrW(bar->hwnd, GWL_EXSTYLE) & 0x08000088, 0x08000088);
    EXPECT_EQ(HWND(GetWindowLongPtrW(bar->hwnd, GWLP_HWNDPARENT)), cap->hwnd);
    EXPECT_EQ(bar->itemIds.size(), 22u);
    EXPECT_EQ(visibleCount(std::vector<Nimb::Node*>(bar->buttons.begin(), bar->buttons.end())), 17);
    EXPECT_EQ(visibleCount(bar->separators), 2);
    // The shown separators stand right after the eraser and right after undo.
    auto rightOf = [&](const wchar_t* id) { return bar->findButton(id)->left + bar->findButton(id)->width; };
    std::vector<float> shownSeparators;
    for (Nimb::Node* sep : bar->separators)
        if (sep->visual->isVisible()) shownSeparators.push_back(sep->left);
    ASSERT_EQ(shownSeparators.size(), 2u);
    EXPECT_NEAR(shownSeparators[0], rightOf(L"eraser") + 4 + 8, 1);
    EXPECT_NEAR(shownSeparators[1], rightOf(L"undo") + 4 + 8, 1);
    EXPECT_FALSE(bar->findButton(L"border")->visual->isVisible());
    EXPECT_TRUE(bar->findButton(L"show-cursor")->visual->isVisible());

    struct Case {
        int size;
        float width, height;
    } cases[] = {{1, 798, 42}, {0, 898, 48}, {2, 747, 39}};
    for (const Case& c : cases) {
        ToolTest::setting().setFeatureInt(L"toolbarSize", c.size);
        bar->relayout();
        RECT r = windowRect(bar->hwnd);
        EXPECT_EQ(r.right - r.left, int(c.width * bar->scale)) << c.size;
        EXPECT_EQ(r.bottom - r.top, int(c.height * bar->scale)) << c.size;
    }
}

TEST_F(ToolbarWindows, DarkPaletteOnScreenAndTheCaretPopup) {
    ToolTest::resetConfig(LR"({"toolPin":{"toolbarPalette":{"mode":1}}})");
    WinCap* cap = nullptr;
    ToolCap* bar = openBar(cap);
    ASSERT_NE(bar, nullptr);
    bar->setPosition(500, 700);
    bar->requestLayout();
    settle(500);
    CaptureTest::Png shot;
    RECT r = windowRect(bar->hwnd);
    auto looksLike = [](uint32_t argb, uint32_t rgb, int tolerance) {
        return Pixels::channelDistance(argb & 0xFFFFFF, rgb) <= tolerance;
    };
    for (int attempt = 0; attempt < 10; ++attempt) {
        shot = CaptureTest::screenshot(L"ToolbarDark.png");
        if (shot.width && looksLike(shot.at(r.left + 6, r.top + 20), 0x1E1E1F, 2)) break;
        settle(300);
    }
    ASSERT_GT(shot.width, 0u);
    EXPECT_TRUE(looksLike(shot.at(r.left + 6, r.top + 20), 0x1E1E1F, 2)) << std::hex << shot.at(r.left + 6, r.top + 20);
    // The inner border: the text colour at alpha 0x26 over the body, one pixel inside the window's edge.
    int mid = (r.left + r.right) / 2;
    EXPECT_TRUE(looksLike(shot.at(mid, r.top + 1), 0x3B3B3C, 10)) << std::hex << shot.at(mid, r.top + 1);
    EXPECT_TRUE(looksLike(shot.at(mid, r.top + 4), 0x1E1E1F, 2));
    // The close and clipboard glyphs in their own colours.
    auto hasColor = [&](const wchar_t* id, uint32_t rgb) {
        Nimb::Button* b = bar->findButton(id);
        for (int y = int(b->top); y < int(b->top + b->height); ++y)
            for (int x = int(b->left); x < int(b->left + b->width); ++x)
                if (looksLike(shot.at(r.left + x, r.top + y), rgb, 40)) return true;
        return false;
    };
    EXPECT_TRUE(hasColor(L"close", 0xFF383C));
    EXPECT_TRUE(hasColor(L"clipboard", 0x34C759));
    EXPECT_FALSE(hasColor(L"rect", 0xFF383C));

    // The picker is a caret popup: body radius 10, caret 6 high and 12 wide pointing down at the mosaic button.
    bar->openPicker(bar->findButton(L"mosaic"));
    ToolPicker* picker = bar->picker.get();
    ASSERT_TRUE(picker->isShown);
    TestUtil::pumpUntil([picker] { return !picker->layoutDirty; });
    settle(300);
    int W = int(picker->width), H = int(picker->height);
    auto alpha = [&](int x, int y) { return int(picker->framePixel(x, y) >> 24); };
    auto run = [&](int y) {
        int n = 0;
        for (int x = 0; x < W; ++x) n += alpha(x, y) > 128;
        return n;
    };
    EXPECT_EQ(alpha(W / 2, H / 2), 255);
    EXPECT_EQ(picker->framePixel(W / 2, H / 2) & 0xFFFFFF, 0x1E1E1Fu);
    EXPECT_GE(run(H - 6), 9);  // the caret's base, just below the body
    EXPECT_LE(run(H - 6), 13);
    EXPECT_LE(run(H - 1), 3);  // its tip
    EXPECT_EQ(run(H / 2), W - 2);
    int cx = int(std::lround(picker->caretX));
    EXPECT_GT(alpha(cx, H - 3), 128);
    EXPECT_LE(alpha(cx - 8, H - 3), 1);  // transparent (the frame keeps alpha 1 to take the mouse)
    EXPECT_LT(alpha(2, 2), 64);    // outside the rounded corner
    EXPECT_GT(alpha(4, 5), 192);   // inside a radius of 10, outside one of 14
    EXPECT_GT(alpha(1, 12), 128);  // the straight edge below the corner
}

TEST_F(ToolbarWindows, PressOnTheEmptyBodyOverASelectionCornerReachesTheCaptureWindow) {
    WinCap* cap = nullptr;
    ToolCap* bar = openBar(cap);
    ASSERT_NE(bar, nullptr);
    // The left padding of the bar (no button) over the selection's bottom-right corner.
    bar->setPosition(kSelection.right - 6, kSelection.bottom - 20);
    settle();
    POINT corner{kSelection.right, kSelection.bottom};
    EXPECT_EQ(bar->hitTest(corner), HTTRANSPARENT);
    ASSERT_TRUE(dragWithSendInput(corner, POINT{kSelection.right + 60, kSelection.bottom + 50}));
    EXPECT_TRUE(TestUtil::pumpUntil([cap] {
        return cap->cutMask->selection.right == kSelection.right + 60 && !cap->press.held;
    }));
    EXPECT_EQ(cap->cutMask->selection.bottom, kSelection.bottom + 50);

    // A button over the top-left corner takes the press itself.
    D2D1_RECT_F before = cap->cutMask->selection;
    Nimb::Button* rect = bar->findButton(L"rect");
    POINT topLeft{LONG(before.left), LONG(before.top)};
    bar->setPosition(topLeft.x - int(rect->left + rect->width / 2), topLeft.y - int(rect->top + rect->height / 2));
    settle();
    EXPECT_EQ(bar->hitTest(topLeft), HTCLIENT);
    int presses = 0;
    auto token = bar->mouseDownEvent.add([&](POINT, bool) { ++presses; });
    ASSERT_TRUE(dragWithSendInput(topLeft, POINT{topLeft.x + 40, topLeft.y + 40}));
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return presses > 0; }));
    bar->mouseDownEvent.remove(token);
    EXPECT_EQ(cap->cutMask->selection.left, before.left);
    EXPECT_EQ(cap->cutMask->selection.top, before.top);
    // Elsewhere on the empty body (not over an edge) the bar keeps the press.
    EXPECT_EQ(bar->hitTest(POINT{bar->x + 6, bar->y + int(bar->height) - 3}), HTCLIENT);
}

TEST_F(ToolbarWindows, PickerOpensAboveOrBelowKeepsItsHoverZoneAndFollowsToolbarSize) {
    ToolTest::resetConfig(LR"({"features":{"toolDesign":{"mosaic":{"form":1}}}})");  // blur: two stacked glyphs
    WinCap* cap = nullptr;
    ToolCap* bar = openBar(cap);
    ASSERT_NE(bar, nullptr);
    bar->setPosition(300, 700);
    settle();
    Nimb::Button* mosaic = bar->findButton(L"mosaic");
    bar->openPicker(mosaic);
    ToolPicker* picker = bar->picker.get();
    ASSERT_TRUE(picker->isShown);
    RECT b = windowRect(bar->hwnd), p = windowRect(picker->hwnd);
    EXPECT_EQ(p.right - p.left, 172);
    EXPECT_EQ(p.bottom - p.top, 48);
    EXPECT_EQ(p.bottom, b.top - 2);
    EXPECT_TRUE(picker->above);
    int centre = b.left + int(mosaic->left + mosaic->width / 2);
    EXPECT_NEAR(p.left + picker->caretX, centre, 1);
    ASSERT_EQ(picker->buttons.size(), 4u);
    EXPECT_EQ(picker->members[0].id, L"mosaic");
    EXPECT_EQ(picker->buttons[0]->textColor, Color::opaque(0x34C759));
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(picker->buttons[i]->textColor, toolbarColors.text);
    // The blur form's icon: glyph and overlay stacked, the overlay at alpha 0x40, on the picker and on the bar.
    auto layerColors = [](Nimb::Button* button) {
        std::vector<Color> colors;
        for (auto& child : button->children)
            for (auto& layer : child->children)
                if (auto* label = dynamic_cast<Nimb::Label*>(layer.get())) colors.push_back(label->textNode->textColor);
        return colors;
    };
    EXPECT_EQ(picker->buttons[0]->text(), L"");
    EXPECT_EQ(layerColors(picker->buttons[0]), (std::vector<Color>{Color::fromRgba(0x34C759FF), Color::fromRgba(0x34C75940)}));
    EXPECT_EQ(mosaic->text(), L"");
    ASSERT_EQ(bar->layeredIcons.size(), 1u);
    EXPECT_EQ(bar->layeredIcons[0].first, mosaic);
    EXPECT_EQ(layerColors(mosaic).size(), 2u);

    // Straight up from the button to the picker the pointer stays in the zone; well aside it does not.
    for (int y = b.top + int(mosaic->top + mosaic->height / 2); y >= p.top; --y)
        ASSERT_TRUE(picker->inHoverZone(POINT{centre, y})) << y;
    EXPECT_FALSE(picker->inHoverZone(POINT{p.right + 40, (p.bottom + b.top) / 2}));
    EXPECT_FALSE(picker->inHoverZone(POINT{centre, p.top - 3}));

    // With the bar at the top of the work area there is no room above: the picker opens below.
    picker->hide();
    RECT work = monitorWorkArea(b);
    bar->setPosition(300, work.top);
    settle();
    bar->openPicker(mosaic);
    b = windowRect(bar->hwnd);
    p = windowRect(picker->hwnd);
    EXPECT_FALSE(picker->above);
    EXPECT_EQ(p.top, b.bottom + 2);
    EXPECT_TRUE(picker->inHoverZone(POINT{centre, b.bottom + 1}));

    // A "toolbarSize" change relayouts every live picker, hidden ones too.
    ToolPicker hidden;
    hidden.members = picker->members;
    ToolTest::setting().setFeatureInt(L"toolbarSize", 0);
    for (auto& listener : ToolTest::setting().toolbarSizeListeners) listener();
    EXPECT_EQ(int(picker->width), 192);
    EXPECT_EQ(int(picker->height), 54);
    EXPECT_EQ(int(hidden.width), 192);
    EXPECT_EQ(int(hidden.height), 54);
    ToolTest::setting().setFeatureInt(L"toolbarSize", 1);
    ToolbarMetrics::apply(1);
}

TEST_F(ToolbarWindows, TooltipsCarryKeyChordsOnlyWithHotkeyTipOnACaptureBar) {
    ToolTest::resetConfig(LR"({"features":{"hotkeyTip":true}})");
    WinCap* cap = nullptr;
    ToolCap* bar = openBar(cap);
    ASSERT_NE(bar, nullptr);
    auto tipOf = [](ToolCap& b, const wchar_t* id) {
        Nimb::Button* button = b.findButton(id);
        if (!button || !b.tip) return std::wstring(L"<none>");
        button->hoverEnterEvent.invoke(button);
        std::wstring text = b.tip->text;
        b.tip->hide();
        return text;
    };
    std::wstring rectChord = commandKey(L"cmd_tool_rect");
    ASSERT_FALSE(rectChord.empty());
    EXPECT_EQ(tipOf(*bar, L"rect"), L"Rectangle\uFF08" + rectChord + L"\uFF09");
    if (!commandKey(L"cmd_close").empty()) {
        EXPECT_EQ(tipOf(*bar, L"close"), tr(L"tool.close") + L"\uFF08" + commandKey(L"cmd_close") + L"\uFF09");
    }

    struct Case {
        const char* name;
        bool hotkeyTip, pin;
    } cases[] = {{"hotkeyTip off", false, false}, {"pin bar", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolTest::setting().setFeatureBool(L"hotkeyTip", c.hotkeyTip);
        WinPin pin;
        std::unique_ptr<ToolCap> other = c.pin ? std::make_unique<ToolCap>(&pin) : std::make_unique<ToolCap>(cap);
        other->create(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, WS_POPUP);
        for (const wchar_t* id : {L"rect", L"undo", L"save", L"close"})
            EXPECT_EQ(tipOf(*other, id).find(L'\uFF08'), std::wstring::npos) << id;
        if (c.pin) {
            EXPECT_EQ(tipOf(*other, L"close"), tr(L"pin.cancelEdit"));
        }
    }
}

}  // namespace
