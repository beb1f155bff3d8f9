// The popup at the cursor: fades, the hand-over of its hooks, and one pair of hooks per kind of popup.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "Nimb/CursorPopup.h"
#include "ToolkitFixture.h"

namespace {

// A popup kind that records the keys its keyboard hook saw and how often its fade-out ended.
template <int Kind>
class ProbePopup : public Nimb::CursorPopup<ProbePopup<Kind>> {
    using Base = Nimb::CursorPopup<ProbePopup<Kind>>;

public:
    ProbePopup() {
        this->createAtCursor(120, 80);
        this->timerEvent.add([this](unsigned id) {
            if (id == Base::kFadeTimer && !steppedByHand) this->onFadeTick();
        });
    }
    ~ProbePopup() override { this->removeHooks(); }

    void open() {
        ShowWindow(this->hwnd, SW_SHOWNOACTIVATE);
        this->startFadeIn();
        this->installHooks();
    }
    void close() {
        if (this->fullyShown()) this->startFadeOut();
        else fadedOut();
    }
    bool shown() const { return this->fullyShown(); }
    // The fade's next step, as its timer would take it.
    void step() { this->onFadeTick(); }
    bool steppedByHand = false;

    void fadedOut() {
        ++fadeOuts;
        this->removeHooks();
    }
    bool onMouseHook(WPARAM, const MSLLHOOKSTRUCT&) { return false; }
    bool onKeyboardHook(WPARAM message, const KBDLLHOOKSTRUCT& key) {
        if (message == WM_KEYDOWN) keys.push_back(key.vkCode);
        return false;
    }

    std::vector<DWORD> keys;
    int fadeOuts = 0;
};

using CursorPopupTest = ToolkitTest::WindowTest;

void tapF24() {
    INPUT keys[2] = {};
    for (INPUT& k : keys) {
        k.type = INPUT_KEYBOARD;
        k.ki.wVk = VK_F24;
    }
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, keys, sizeof(INPUT));
}

COLORREF screenPixel(int x, int y) {
    HDC screen = GetDC(nullptr);
    COLORREF c = GetPixel(screen, x, y);
    ReleaseDC(nullptr, screen);
    return c;
}

}  // namespace

// The popup's frame is drawn once, opaque; each step of the fade only shows it again at the step's opacity (nothing
// at all while it is 0), in and out.
TEST_F(CursorPopupTest, TheFadeShowsTheDrawnFrameAtEachStepsOpacity) {
    ProbePopup<3> popup;
    ASSERT_TRUE(popup.hwnd);
    popup.steppedByHand = true;
    popup.root->setBackground(Nimb::Color::opaque(0xFFFFFF));
    popup.setPosition(300, 300);
    std::vector<float> shownAt;  // the popup's opacity at each frame that went out
    popup.presentedEvent.add([&](RECT) { shownAt.push_back(popup.opacity); });
    const RECT before = [&] { RECT r{}; GetWindowRect(popup.hwnd, &r); return r; }();
    const COLORREF below = screenPixel(before.left + 60, before.top + 40);
    popup.open();
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return !popup.layoutDirty && !popup.compositor->dirty(); }));
    EXPECT_TRUE(shownAt.empty());
    EXPECT_EQ(popup.framePixel(60, 40), 0xFFFFFFFFu);
    EXPECT_EQ(screenPixel(360, 340), below);

    auto grey = [](COLORREF c) { return c == RGB(GetRValue(c), GetRValue(c), GetRValue(c)) ? int(GetRValue(c)) : -1; };
    auto showsGrey = [&](int low, int high) {
        return TestUtil::pumpUntil([&] {
            const int g = grey(screenPixel(360, 340));
            return g >= low && g <= high;
        });
    };
    popup.step();
    EXPECT_EQ(shownAt, std::vector<float>{0.5f});
    EXPECT_TRUE(showsGrey(125, 130)) << std::hex << screenPixel(360, 340);
    popup.step();
    EXPECT_TRUE(popup.shown());
    EXPECT_TRUE(showsGrey(255, 255));

    popup.close();
    popup.step();
    EXPECT_TRUE(showsGrey(125, 130));
    popup.step();
    EXPECT_EQ(popup.fadeOuts, 1);
    EXPECT_EQ(shownAt, (std::vector<float>{0.5f, 1.0f, 0.5f}));
    EXPECT_EQ(popup.framePixel(60, 40), 0xFFFFFFFFu);  // never drawn again at another opacity
}

TEST_F(CursorPopupTest, EachKindHoldsItsOwnHooksAndFadesOutOnce) {
    using First = ProbePopup<1>;
    using Second = ProbePopup<2>;
    First first;
    Second second;
    ASSERT_TRUE(first.hwnd && second.hwnd);
    first.open();
    second.open();
    EXPECT_EQ(First::hookOwner, &first);
    EXPECT_EQ(Second::hookOwner, &second);
    EXPECT_TRUE(First::keyboardHook && First::mouseHook && Second::keyboardHook && Second::mouseHook);
    EXPECT_NE(First::keyboardHook, Second::keyboardHook);
    EXPECT_FALSE(first.shown());
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return first.shown() && second.shown(); }));
    EXPECT_NE(GetForegroundWindow(), first.hwnd);

    // Both kinds see a key pressed anywhere.
    tapF24();
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return !first.keys.empty() && !second.keys.empty(); }));
    EXPECT_EQ(first.keys, std::vector<DWORD>{VK_F24});

    // The first one fades out (not at once), ends once and hands back only its own hooks.
    first.close();
    EXPECT_EQ(first.fadeOuts, 0);
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return first.fadeOuts == 1; }));
    EXPECT_EQ(first.opacity, 0);
    EXPECT_EQ(First::hookOwner, nullptr);
    EXPECT_EQ(First::keyboardHook, nullptr);
    EXPECT_EQ(Second::hookOwner, &second);
    tapF24();
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return second.keys.size() == 2; }));
    EXPECT_EQ(first.keys.size(), 1u);

    // A popup closed while it still fades in ends at once.
    First third;
    third.open();
    EXPECT_EQ(First::hookOwner, &third);
    third.close();
    EXPECT_EQ(third.fadeOuts, 1);
    EXPECT_EQ(First::hookOwner, nullptr);
}
