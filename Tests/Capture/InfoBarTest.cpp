// The selection's information bar and effects: its place and labels in the real capture window, above, inside or
// below the selection, the chip tooltips, and as tables on a mask without a window the number editing, the chips
// and the corners and shadow baked into an output.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "CaptureTestSupport.h"
#include "Capture/CutMask.h"
#include "Capture/WinCap.h"
#include "Nimb/Tip.h"
#include "Nimb/WinBase.h"
#include "Support/Pixels.h"

using CaptureTest::PatternWindow;

namespace {

class InfoBarWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CaptureTest::ensureApp(); }
    void SetUp() override { CaptureTest::xdotool("mousemove 1500 900"); }
    void TearDown() override {
        CaptureTest::closeCapture();
    }
    static bool moveTo(float x, float y) {
        return CaptureTest::xdotool("mousemove " + std::to_string(std::lround(x)) + " " +
                                    std::to_string(std::lround(y))) == 0;
    }
};

TEST_F(InfoBarWindow, TheBarShowsPositionAndSizeAboveTheSelection) {
    PatternWindow pattern;
    WinCap* cap = CaptureTest::openWithSelection(RECT{100, 100, 300, 250});
    ASSERT_TRUE(cap);
    CutMask& mask = *cap->cutMask;
    const float s = mask.selectionScale();
    EXPECT_EQ(mask.positionText, L"X:100  Y:100");
    EXPECT_EQ(mask.sizeText, L"200×150 px");
    const D2D1_RECT_F bar = mask.infoBarRect;
    EXPECT_FLOAT_EQ(bar.left, 100);
    EXPECT_FLOAT_EQ(bar.bottom, 100 - 4 * s);
    EXPECT_FLOAT_EQ(bar.bottom - bar.top, 36 * s);
    // Chips in their order along the bar.
    EXPECT_LT(mask.lockChipRect.right, mask.sizeLabelX);
    EXPECT_LT(mask.separatorRect.right, mask.radiusChipRect.left);
    EXPECT_LT(mask.radiusChipRect.right, mask.shadowChipRect.left);
    EXPECT_FLOAT_EQ(mask.shadowChipRect.right + 12 * s, bar.right);
    // The dark bar over the dimmed screen, the dimmed screen beside it.
    const int y = std::lround((bar.top + bar.bottom) / 2);
    ASSERT_TRUE(TestUtil::pumpUntil([&] {
        // rgb 30, 30, 30 at alpha 0.75 over the dimmed red of the pattern (108, 22, 22)
        return Pixels::channelDistance(cap->framePixel(std::lround(bar.left) + 4, y) & 0xFFFFFF, 0x321C1C) <= 6;
    })) << std::hex << cap->framePixel(std::lround(bar.left) + 4, y);
    EXPECT_LE(Pixels::channelDistance(cap->framePixel(std::lround(bar.right) + 6, y) & 0xFFFFFF,
                                      Pixels::dimmed(PatternWindow::colorAt(std::lround(bar.right) + 6, y))),
              3);
}

TEST_F(InfoBarWindow, AtTheTopADrawnSelectionHasTheBarInsideADetectedOneBelow) {
    PatternWindow pattern;
    // Drawn (preset) at the screen's top: inside its top-left corner.
    WinCap* cap = CaptureTest::openWithSelection(RECT{100, 0, 400, 200});
    ASSERT_TRUE(cap);
    const float s = cap->cutMask->selectionScale();
    EXPECT_FLOAT_EQ(cap->cutMask->infoBarRect.left, 100 + 3 * s);
    EXPECT_FLOAT_EQ(cap->cutMask->infoBarRect.top, 3 * s);
    DestroyWindow(cap->hwnd);
    ASSERT_TRUE(TestUtil::pumpUntil([] { return WinCap::instance == nullptr; }));

    // Detected: a window of this process at the top (the pattern is a tool window, which detection passes over).
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    wc.lpszClassName = L"KorvaneBarTopWindow";
    RegisterClassW(&wc);
    HWND top = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE, 100, 0, 300, 200, nullptr, nullptr,
                               wc.hInstance, nullptr);
    ASSERT_TRUE(top);
    WinCap::init(WinCap::Capture);
    ASSERT_TRUE(TestUtil::pumpUntil(
        [] { return WinCap::instance && WinCap::instance->hwnd && IsWindowVisible(WinCap::instance->hwnd) &&
                    !captureShieldWindow(); },
        std::chrono::seconds(15)));
    cap = WinCap::instance;
    CutMask& mask = *cap->cutMask;
    ASSERT_TRUE(moveTo(250, 100));
    const bool detected = TestUtil::pumpUntil(
        [&] {
            const D2D1_RECT_F& r = mask.selection;
            return r.left == 100 && r.top == 0 && r.right == 400 && r.bottom == 200;
        },
        std::chrono::seconds(10));
    EXPECT_TRUE(detected) << mask.selection.left << "," << mask.selection.top << "," << mask.selection.right << ","
                          << mask.selection.bottom;
    EXPECT_TRUE(mask.hoverMode);
    EXPECT_FLOAT_EQ(mask.infoBarRect.left, 100);
    EXPECT_FLOAT_EQ(mask.infoBarRect.top, 200 + 4 * mask.selectionScale());
    DestroyWindow(cap->hwnd);
    TestUtil::pumpUntil([] { return WinCap::instance == nullptr; });
    DestroyWindow(top);
}

TEST_F(InfoBarWindow, ChipTooltipsFollowThePointerAndAPressHidesThem) {
    PatternWindow pattern;
    WinCap* cap = CaptureTest::openWithSelection(RECT{300, 300, 700, 600});
    ASSERT_TRUE(cap);
    CutMask& mask = *cap->cutMask;
    struct Case {
        const D2D1_RECT_F* chip;
        const wchar_t* text;
    } cases[] = {{&mask.lockChipRect, L"锁定比例"}, {&mask.radiusChipRect, L"圆角"}, {&mask.shadowChipRect, L"投影"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        ASSERT_TRUE(moveTo((c.chip->left + c.chip->right) / 2, (c.chip->top + c.chip->bottom) / 2));
        // The first tip shows after its own delay; for the later chips the delay is cut short (its timer fired)
        // once the tip waits on their chip.
        if (&c != cases) {
            ASSERT_TRUE(TestUtil::pumpUntil(
                [&] { return cap->chipTips.tip && cap->chipTips.tip->anchor && cap->chipTips.tip->text == c.text; },
                std::chrono::seconds(10)))
                << "the tip does not wait on the chip";
            cap->timerEvent.invoke(Tip::kTimerId - 0x8000);
        }
        EXPECT_TRUE(TestUtil::pumpUntil(
            [&] { return cap->chipTips.tip && cap->chipTips.tip->shown && cap->chipTips.tip->text == c.text; },
            std::chrono::seconds(10)));
        if (cap->chipTips.tip) {
            EXPECT_TRUE(IsWindowVisible(cap->chipTips.tip->hwnd));
        }
    }
    // A press on the shadow chip turns the shadow on and takes the tip away.
    ASSERT_EQ(CaptureTest::xdotool("click 1"), 0);
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return mask.shadowSize == 10; }));
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return cap->chipTips.tip && !cap->chipTips.tip->shown; }));
    // Off the chips, no tip.
    ASSERT_TRUE(moveTo(500, 450));
    TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(1500));
    EXPECT_FALSE(cap->chipTips.tip->shown);
}

class InfoBarMask : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CaptureTest::ensureApp(); }
    void SetUp() override {
        owner.width = 1920;
        owner.height = 1080;
        owner.scale = 1;
        mask = std::make_unique<CutMask>(&owner);
        mask->onSelectionChanged = [this] { ++changes; };
        select(100, 100, 300, 250);
    }
    void select(float l, float t, float r, float b) {
        mask->selection = D2D1::RectF(l, t, r, b);
        mask->relayout();
        mask->updateNumberFieldRects();
    }
    static POINT centre(const D2D1_RECT_F& r) {
        return POINT{std::lround((r.left + r.right) / 2), std::lround((r.top + r.bottom) / 2)};
    }
    // Opens the editor on a field (1..4) by a press on its number.
    bool edit(int field) {
        return mask->pressInfoBar(centre(mask->numberFieldRects[field - 1])) && mask->editField == field;
    }
    void type(const std::wstring& text) {
        for (wchar_t c : text) mask->numberEditChar(c);
    }
    std::string sel() const {
        const D2D1_RECT_F& r = mask->selection;
        return std::to_string(int(r.left)) + "," + std::to_string(int(r.top)) + "," + std::to_string(int(r.right)) +
               "," + std::to_string(int(r.bottom));
    }

    Nimb::WinBase owner;
    std::unique_ptr<CutMask> mask;
    int changes = 0;
};

TEST_F(InfoBarMask, TypedNumbersAreClampedOrIgnored) {
    struct Case {
        const char* name;
        int field;
        std::wstring typed;
        bool locked;
        const char* selection;
        int changes;
    } cases[] = {
        {"width 0 changes nothing", 3, L"0", false, "100,100,300,250", 0},
        {"width 99999 is cut to the room left", 3, L"99999", false, "100,100,1920,250", 1},
        {"a sixth digit is ignored", 1, L"012345", false, "1234,100,1434,250", 1},
        {"x beyond the screen stops at its edge", 1, L"5000", false, "1720,100,1920,250", 1},
        {"height 2000 is cut to the room below", 4, L"2000", false, "100,100,300,1080", 1},
        {"a locked ratio follows a typed width", 3, L"400", true, "100,100,500,400", 1},
        {"a locked ratio follows a typed height", 4, L"300", true, "100,100,500,400", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        select(100, 100, 300, 250);
        changes = 0;
        mask->aspectRatio = 0;
        if (c.locked) {
            ASSERT_TRUE(mask->pressInfoBar(centre(mask->lockChipRect)));
            EXPECT_FLOAT_EQ(mask->aspectRatio, 0.75f);
        }
        ASSERT_TRUE(edit(c.field));
        type(c.typed);
        if (c.typed.size() > 5) {
            EXPECT_EQ(mask->editText, c.typed.substr(0, 5));
        }
        mask->numberEditKey(VK_RETURN);
        EXPECT_EQ(mask->editField, 0);
        EXPECT_EQ(sel(), c.selection);
        EXPECT_EQ(changes, c.changes);
    }
    // Esc and unparsable text change nothing.
    select(100, 100, 300, 250);
    ASSERT_TRUE(edit(3));
    type(L"77");
    mask->numberEditKey(VK_ESCAPE);
    EXPECT_EQ(mask->editField, 0);
    mask->editField = 3;
    mask->editText = L"";
    mask->commitNumberEdit();
    EXPECT_EQ(sel(), "100,100,300,250");
}

TEST_F(InfoBarMask, TabCyclesThroughTheFieldsWithTheirValues) {
    ASSERT_TRUE(edit(1));
    EXPECT_EQ(mask->editText, L"100");
    const std::pair<int, std::wstring> cycle[] = {{2, L"100"}, {3, L"200"}, {4, L"150"}, {1, L"100"}};
    for (const auto& [field, text] : cycle) {
        mask->numberEditChar(L'9');  // typed, then Tab drops it for the next field's value
        mask->numberEditKey(VK_TAB);
        EXPECT_EQ(mask->editField, field);
        EXPECT_EQ(mask->editText, text);
        EXPECT_TRUE(mask->editPristine);
    }
    // The first digit replaces the shown value; backspace edits.
    type(L"42");
    mask->numberEditKey(VK_BACK);
    EXPECT_EQ(mask->editText, L"4");
    EXPECT_EQ(sel(), "100,100,300,250");
}

TEST_F(InfoBarMask, ChipsToggleAndRememberRadiusAndShadow) {
    EXPECT_TRUE(mask->radiusSliderRect.right <= mask->radiusSliderRect.left) << "no slider while the radius is off";
    ASSERT_TRUE(mask->pressInfoBar(centre(mask->radiusChipRect)));
    EXPECT_EQ(mask->cornerRadius, 20);
    ASSERT_GT(mask->radiusSliderRect.right, mask->radiusSliderRect.left);
    EXPECT_EQ(mask->chipAt(centre(mask->radiusSliderRect)), 3);
    // The slider's ends.
    mask->setRadiusFromSlider(mask->radiusSliderRect.left);
    EXPECT_EQ(mask->cornerRadius, 1);
    mask->setRadiusFromSlider(mask->radiusSliderRect.right);
    EXPECT_EQ(mask->cornerRadius, 256);
    ASSERT_TRUE(mask->pressInfoBar(centre(mask->radiusSliderRect)));
    EXPECT_EQ(mask->chipDrag, 3);
    const float picked = mask->cornerRadius;
    EXPECT_GT(picked, 100);
    EXPECT_LT(picked, 160);
    // Off and on again: the last radius comes back.
    ASSERT_TRUE(mask->pressInfoBar(centre(mask->radiusChipRect)));
    EXPECT_EQ(mask->cornerRadius, 0);
    EXPECT_TRUE(mask->radiusSliderRect.right <= mask->radiusSliderRect.left);
    ASSERT_TRUE(mask->pressInfoBar(centre(mask->radiusChipRect)));
    EXPECT_EQ(mask->cornerRadius, picked);

    ASSERT_TRUE(mask->pressInfoBar(centre(mask->shadowChipRect)));
    EXPECT_EQ(mask->shadowSize, 10);
    EXPECT_EQ(mask->chipAt(centre(mask->shadowSwatchRect)), 5);
    mask->shadowSize = 6;  // as if set elsewhere: the chip remembers it
    ASSERT_TRUE(mask->pressInfoBar(centre(mask->shadowChipRect)));
    EXPECT_EQ(mask->shadowSize, 0);
    ASSERT_TRUE(mask->pressInfoBar(centre(mask->shadowChipRect)));
    EXPECT_EQ(mask->shadowSize, 6);
    // Nothing is hit while the mask is fixed.
    mask->fixed = true;
    EXPECT_EQ(mask->chipAt(centre(mask->shadowChipRect)), 0);
}

TEST_F(InfoBarMask, CornersAndShadowAreBakedIntoTheOutput) {
    const int W = 200, H = 150;
    auto image = [&] {
        std::vector<uint8_t> px(size_t(W) * H * 4);
        for (size_t i = 0; i < px.size(); i += 4) {
            px[i] = 200;  // blue
            px[i + 1] = 120;
            px[i + 2] = 40;
            px[i + 3] = 255;
        }
        return px;
    };
    auto alphaAt = [](const std::vector<uint8_t>& px, int w, int x, int y) { return int(px[(size_t(y) * w + x) * 4 + 3]); };
    struct Case {
        const char* name;
        float radius;
        int shadow;
        int width, height;
    } cases[] = {
        {"nothing on", 0, 0, W, H},
        {"rounded corners keep the size", 20, 0, W, H},
        {"a shadow of 10 adds 40", 0, 10, W + 40, H + 40},
        {"both", 20, 10, W + 40, H + 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mask->cornerRadius = c.radius;
        mask->shadowSize = c.shadow;
        std::vector<uint8_t> px = image();
        int w = W, h = H;
        ASSERT_TRUE(mask->applySelectionEffects(px, w, h));
        ASSERT_EQ(w, c.width);
        ASSERT_EQ(h, c.height);
        ASSERT_EQ(px.size(), size_t(w) * h * 4);
        const int o = 2 * c.shadow;
        // The middle of the image is untouched.
        const uint8_t* mid = &px[(size_t(o + H / 2) * w + o + W / 2) * 4];
        EXPECT_EQ(int(mid[0]), 200);
        EXPECT_EQ(int(mid[2]), 40);
        EXPECT_EQ(int(mid[3]), 255);
        // The image's corner pixel: transparent with rounded corners (and no shadow reaches it), else opaque.
        const int corner = alphaAt(px, w, o, o);
        if (c.radius > 0) {
            EXPECT_LT(corner, 40);
        } else {
            EXPECT_EQ(corner, 255);
        }
        // A point on the image's edge, away from the corners, stays opaque.
        EXPECT_EQ(alphaAt(px, w, o + W / 2, o), 255);
        if (c.shadow) {
            // Shadow just below the image, fading out; the pad's far corner is clear.
            const int below = alphaAt(px, w, o + W / 2, o + H + 2);
            EXPECT_GT(below, 5);
            EXPECT_LT(below, 80);
            EXPECT_LT(alphaAt(px, w, o + W / 2, o + H + 8), below);
            EXPECT_EQ(alphaAt(px, w, 0, 0), 0);
            EXPECT_EQ(alphaAt(px, w, o + W / 2, 0), 0);
        }
    }
    // Bad input fails without touching the buffer.
    std::vector<uint8_t> none;
    int w = 0, h = 5;
    EXPECT_FALSE(mask->applySelectionEffects(none, w, h));
}

}  // namespace
