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
            if (id == Base::kFadeTimer) this->onFadeTick();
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

}  // namespace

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
