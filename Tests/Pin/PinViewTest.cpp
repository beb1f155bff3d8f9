// How a pin looks and how its view changes: paint, zoom limits, the wheel, thumbnail, transforms, edge resize.
#include <atomic>
#include <cmath>
#include <thread>

#include "Support/ScreenTestSupport.h"
#include "Support/ProcessTestSupport.h"
#include "PinTestSupport.h"
#include "Pin/PinFeatures.h"
#include "Support/KeyState.h"

using namespace PinTest;

namespace {
// Drops the alpha byte, so that screen pixels and frame pixels compare by colour alone.
uint32_t rgb(uint32_t argb) {
    return argb & 0xFFFFFF;
}

// Compares blue, green and red one by one and ignores alpha. A difference equal to the tolerance
// still passes.
bool similar(uint32_t a, uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

// A screenshot once it shows what the check looks for: the X server shows a frame a moment after the window has it.
CaptureTest::Png screenshotShowing(const std::function<bool(const CaptureTest::Png&)>& shows) {
    // The last screenshot is returned even when the time runs out, so callers check the width and
    // the pixels themselves.
    CaptureTest::Png shot;
    TestUtil::pumpUntil([&] {
        shot = CaptureTest::screenshot(L"pin-view.png");
        // A failed screenshot has width 0 and never reaches the check, which may then read pixels
        // without testing the size.
        return shot.width > 0 && shows(shot);
    }, std::chrono::seconds(10));
    return shot;
}

// A screenshot once it shows what the check looks for, taken while this thread handles no message: the system
// still shows what the windows gave it (Wine sends it to the X server while the thread peeks at its queue).
CaptureTest::Png screenshotHandlingNoMessage(const std::function<bool(const CaptureTest::Png&)>& shows) {
    CaptureTest::Png shot;
    // The only thing both threads touch while the shooter runs. The screenshot itself is written
    // by the shooter and read here after the join.
    std::atomic<bool> taken{false};
    std::thread shooter([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);  // the PNG is read through WIC
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Takes at least one screenshot and repeats until the check holds or ten seconds have
        // passed. What comes back may therefore still fail the check.
        do shot = CaptureTest::screenshot(L"pin-first.png");
        while (!(shot.width > 0 && shows(shot)) && std::chrono::steady_clock::now() < until);
        CoUninitialize();
        taken = true;
    });
    MSG msg;
    while (!taken) {
        // PM_NOREMOVE leaves posted messages in the queue and nothing here dispatches them, so no
        // queued step or timer of the pin runs during the wait.
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
        Sleep(5);
    }
    shooter.join();
    return shot;
}

RECT windowRect(WinPin* pin) {
    RECT r;
    GetWindowRect(pin->hwnd, &r);
    return r;
}
}  // namespace

class PinView : public PinFixture {};

// A plain pin's first frame comes from the CPU; Direct2D draws the frame after it, and both look the same: the same
// pixels inside and along the straight edges (the border's corners are left out: Wine's Direct2D neither anti-aliases
// their curves nor joins a square corner as Windows does).
TEST_F(PinView, TheFirstFrameFromTheCpuLooksLikeDirect2DsFrame) {
    struct Case {
        int borderWidth, radius, opacity;
        bool border;
    };
    // A rounded border, a wider square one, a rounder one on a translucent pin, and no border at
    // all. The pin is made after the settings are written, so each one starts out with them.
    const Case cases[] = {{2, 6, 100, true}, {3, 0, 100, true}, {2, 10, 60, true}, {2, 6, 100, false}};
    const int w = 96, h = 72;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "border " << c.borderWidth << " radius " << c.radius << " opacity "
                                        << c.opacity << (c.border ? "" : " hidden"));
        setting().setFeatureInt(L"pinBorderWidth", c.borderWidth);
        setting().setFeatureInt(L"pinBorderRadius", c.radius);
        setting().setFeatureInt(L"pinOpacity", c.opacity);
        setting().setFeatureBool(L"pinBorderDefaultEnabled", c.border);
        std::vector<uint8_t> px = pixels(w, h, 0xFF3070B0, uint8_t(c.radius));
        // Only the green byte changes, by 4 per pixel. It wraps from 252 to 0 at x = 64, so the
        // band holds both a smooth ramp and a hard edge, and a frame shifted by one pixel would
        // differ there.
        for (int y = 20; y < 40; ++y)
            for (int x = 0; x < w; ++x) px[(size_t(y) * w + x) * 4 + 1] = uint8_t(4 * x);  // a gradient band
        WinPin* pin = pinImage(500, 300, w, h, px, L"");
        ASSERT_TRUE(pin && pin->hwnd);
        ASSERT_TRUE(painted(pin));
        std::vector<uint32_t> cpu(size_t(w) * h);
        const float s = pin->scale;
        // Composed again here from the same input instead of read from the screen. Width and
        // radius are scaled like the pin's own, a hidden border counts as width 0, and the opacity
        // goes in as a fraction, 60 as 0.6.
        composePlainPinFrame(px.data(), w, h, c.border ? c.borderWidth * s : 0, c.radius * s, pinBorderColor(),
                             c.opacity / 100.f, cpu.data());
        // The side of the square left out at each corner. Radius 6 and border 2 at scale 1 give 8,
        // and one more pixel for the blended edge makes 9.
        const int corner = int(std::ceil((c.radius + c.borderWidth) * s)) + 1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t ours = cpu[size_t(y) * w + x], theirs = pin->framePixel(x, y);
                const bool nearCorner = (x < corner || x >= w - corner) && (y < corner || y >= h - corner);
                // Without a border there is no curve to differ, so the corners are compared as
                // well.
                if (nearCorner && c.border) continue;
                int worst = 0;
                // Shift 24 takes in alpha, so the translucent case also checks how far the frame
                // lets the desktop through. A difference of 3 is left for rounding.
                for (int shift : {0, 8, 16, 24})
                    worst = std::max(worst, std::abs(int((ours >> shift) & 0xFF) - int((theirs >> shift) & 0xFF)));
                ASSERT_LE(worst, 3) << "pixel " << x << "," << y << std::hex << " cpu " << ours
                                                      << " direct2d " << theirs;
            }
        // The first and last case use the same pixels. A pin left open would be given back for
        // them, with the settings of its own round.
        closeAllPins();
    }
    setting().setFeatureInt(L"pinOpacity", 100);
    setting().setFeatureBool(L"pinBorderDefaultEnabled", true);
}

// A pin too tall for the work area is fitted into it: its first frame from the CPU shows the image scaled as
// Direct2D's frame after it does.
TEST_F(PinView, AFittedPinsFirstFrameFromTheCpuLooksLikeDirect2DsFrame) {
    setting().setFeatureBool(L"pinAutoFit", true);
    setting().setFeatureBool(L"pinBorderDefaultEnabled", false);
    const int w = 120, h = 2400;
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            // Each channel follows the position in its own way: blue across, green slowly down,
            // red as a fine diagonal texture. A shift, a flip or another way of scaling would show
            // in at least one of them.
            p[0] = uint8_t(x * 2);
            p[1] = uint8_t(y / 10);
            p[2] = uint8_t((x * 7 + y * 3) % 256);
            p[3] = 255;
        }
    WinPin* pin = pinImage(100, 0, w, h, px, L"");
    ASSERT_TRUE(pin && pin->hwnd);
    // No message has been handled since pinImage began its work here, and the device's objects
    // must still be missing. Otherwise the frame on the screen might not be the CPU's.
    EXPECT_FALSE(pin->deviceResourcesMade());
    const RECT r = windowRect(pin);
    // Guards against a work area high enough for the whole image, where nothing would be scaled
    // and the comparison would prove little.
    ASSERT_LT(r.bottom - r.top, h) << "not fitted";
    const int fw = r.right - r.left, fh = r.bottom - r.top;
    CaptureTest::Png shot = screenshotHandlingNoMessage([&](const CaptureTest::Png& s) {
        return rgb(s.at(r.left + fw / 2, r.top + fh / 2)) != 0;
    });
    ASSERT_GT(shot.width, 0u);
    // Checked again after the wait: had the objects been made meanwhile, the screenshot could show
    // Direct2D's frame and the comparison would be between two of the same kind.
    EXPECT_FALSE(pin->deviceResourcesMade());
    // Only now are messages handled, which lets Direct2D's frame replace the one in the
    // screenshot. The order matters, because the screenshot cannot be taken afterwards.
    ASSERT_TRUE(painted(pin));
    int differ = 0;
    for (int y = 0; y < fh; ++y)
        for (int x = 0; x < fw; ++x)
            if (!similar(rgb(shot.at(r.left + x, r.top + y)), rgb(pin->framePixel(x, y)), 3)) ++differ;
    EXPECT_EQ(differ, 0) << "of " << fw << "x" << fh << " pixels";
    setting().setFeatureBool(L"pinAutoFit", false);
    setting().setFeatureBool(L"pinBorderDefaultEnabled", true);
}

// A new pin is on the screen from its CPU frame before the graphics device's objects are made, and what a person
// does in that moment (the wheel, a right click, a double click) acts as it would a moment later.
TEST_F(PinView, InputRightAfterTheFirstFrameActs) {
    setting().setFeatureBool(L"pinBorderDefaultEnabled", false);
    setting().setFeatureInt(L"pinWheelAction", 0);  // the wheel zooms
    struct Case {
        const char* name;
        std::function<void(HWND)> input;
        // Asked directly after the input, with no message handled in between, so the effect has to
        // be there when the window procedure returns.
        std::function<bool(WinPin*)> acted;
    };
    // The middle of the 120 x 80 pin in client coordinates, as button messages carry them. The
    // wheel message carries screen coordinates, so the same point is 300 + 60, 200 + 40 there.
    const LPARAM centre = MAKELPARAM(60, 40);
    const Case cases[] = {
        {"wheel", [](HWND w) { SendMessageW(w, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(360, 240)); },
         [](WinPin* pin) { return pin->zoom > 1 && pin->width > 120; }},
        {"right click",
         [&](HWND w) {
             SendMessageW(w, WM_RBUTTONDOWN, MK_RBUTTON, centre);
             SendMessageW(w, WM_RBUTTONUP, 0, centre);
         },
         [](WinPin*) { return PinMenu::openMenu() != nullptr; }},
        {"double click",
         [&](HWND w) {
             // Two plain press and release pairs and no WM_LBUTTONDBLCLK, so the pin must
             // recognise the double click from the presses themselves.
             for (int i = 0; i < 2; ++i) {
                 SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, centre);
                 SendMessageW(w, WM_LBUTTONUP, 0, centre);
             }
         },
         [](WinPin* pin) { return pin->thumbnail; }},
    };
    uint8_t seed = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WinPin* pin = pinImage(300, 200, 120, 80, pixels(120, 80, 0xFF20A060, ++seed), L"");
        ASSERT_TRUE(pin && pin->hwnd);
        EXPECT_TRUE(IsWindowVisible(pin->hwnd));
        EXPECT_FALSE(pin->deviceResourcesMade()) << "the first frame waited for the device's objects";
        // Compares pointers, not text. That works because c refers to an element of the same
        // array, and it limits the slow screenshot to the first case.
        if (c.name == cases[0].name) {
            // The CPU frame reaches the screen while this thread handles no message (a layered window without a
            // frame is not on the screen, and a click there would go through): the screenshots are taken on another.
            CaptureTest::Png shot = screenshotHandlingNoMessage(
                [](const CaptureTest::Png& s) { return similar(rgb(s.at(360, 240)), 0x20A060, 4); });
            EXPECT_TRUE(similar(rgb(shot.at(360, 240)), 0x20A060, 4)) << std::hex << shot.at(360, 240);
            EXPECT_FALSE(pin->deviceResourcesMade());
        }
        c.input(pin->hwnd);
        EXPECT_TRUE(c.acted(pin));
        // No message was handled between the input and this check, so the input itself must have
        // caused the device's objects to be made.
        EXPECT_TRUE(pin->deviceResourcesMade());
        EXPECT_TRUE(painted(pin)) << "Direct2D's frame follows";
        PinMenu::close();
        closeAllPins();
    }
    setting().setFeatureBool(L"pinBorderDefaultEnabled", true);
}

TEST_F(PinView, BorderCornersAndTitleButtonsOnScreen) {
    WinPin* pin = pinImage(400, 300, 200, 120, pixels(200, 120, 0xFF808080, 1), L"");
    ASSERT_TRUE(pin);
    ASSERT_TRUE(painted(pin));
    // Frame pixels count from the window's corner, so 100, 60 here is 500, 360 on the screen. The
    // pin covers 400 to 599 across and 300 to 419 down.
    EXPECT_EQ(pin->framePixel(100, 60), 0xFF808080u);
    CaptureTest::Png shot =
        screenshotShowing([](const CaptureTest::Png& s) { return similar(rgb(s.at(500, 360)), 0x808080, 4); });
    ASSERT_GT(shot.width, 0u);
    // The middle of the left, right and top edge, away from the rounded corners. The wide
    // tolerance allows for the border being blended with what lies beside it.
    EXPECT_TRUE(similar(rgb(shot.at(400, 360)), 0x34C759, 40)) << std::hex << shot.at(400, 360);
    EXPECT_TRUE(similar(rgb(shot.at(599, 360)), 0x34C759, 40));
    EXPECT_TRUE(similar(rgb(shot.at(500, 300)), 0x34C759, 40));
    EXPECT_TRUE(similar(rgb(shot.at(500, 360)), 0x808080, 4)) << "the image inside";
    // The outermost pixel must be neither border nor image, so what lies behind the pin shows
    // there.
    EXPECT_FALSE(similar(rgb(shot.at(400, 300)), 0x34C759, 60)) << "the corner is rounded off";
    EXPECT_FALSE(similar(rgb(shot.at(400, 300)), 0x808080, 10));

    // The pointer over the pin shows the lock, edit and close circles.
    pin->mouseMoveEvent.invoke(POINT{100, 60});
    ASSERT_TRUE(pin->hoverOnPin);
    // Pixel 26, 26 lies in the lock circle. Once it is no longer the grey of the image, the frame
    // with the buttons has been drawn, though the screen may follow later.
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return (pin->framePixel(26, 26) & 0xFFFFFF) != 0x808080; }));
    // Looks at one pixel 26 below the pin's top and cx from its left. The image's blue is 0x80, so
    // a value under 0x60 can only come from something darker drawn over it.
    auto darkIn = [](const CaptureTest::Png& s, int cx) { return (rgb(s.at(400 + cx, 300 + 26)) & 0xFF) < 0x60; };
    shot = screenshotShowing([&](const CaptureTest::Png& s) { return darkIn(s, 10 + 4); });
    auto darkAt = [&](int cx) { return darkIn(shot, cx); };
    EXPECT_TRUE(darkAt(10 + 4)) << "lock circle";
    // The buttons start 82 and 42 pixels from the right edge, at 118 and 158 on this pin of 200.
    // Four pixels further in is inside the circle but near its rim, clear of the glyph.
    EXPECT_TRUE(darkAt(200 - 82 + 4)) << "edit circle";
    EXPECT_TRUE(darkAt(200 - 42 + 4)) << "close circle";
    // Counts clearly red pixels in the 32 x 32 square of the close button. The thin strokes are
    // blended with the dark circle, so a few strong ones are enough.
    int red = 0;
    for (int yy = 300 + 10; yy < 300 + 42; ++yy)
        for (int xx = 400 + 158; xx < 400 + 190; ++xx) {
            uint32_t c = rgb(shot.at(xx, yy));
            if ((c >> 16) > 0xC0 && ((c >> 8) & 0xFF) < 0x80 && (c & 0xFF) < 0x80) ++red;
        }
    EXPECT_GT(red, 4) << "the close glyph in 0xFF383C";
    // buttonAt gives 1 for the lock, 2 for edit and 3 for close, and 0 where no button answers.
    EXPECT_EQ(pin->buttonAt(POINT{20, 20}), 1);
    EXPECT_EQ(pin->buttonAt(POINT{200 - 82 + 5, 20}), 2);
    EXPECT_EQ(pin->buttonAt(POINT{200 - 42 + 5, 20}), 3);
    pin->locked = true;
    EXPECT_EQ(pin->buttonAt(POINT{200 - 42 + 5, 20}), 0) << "a locked pin has only its lock";
}

TEST_F(PinView, OpacityShowsAwayFromThePointerOnly) {
    setting().setFeatureBool(L"pinBorderDefaultEnabled", false);
    setting().setFeatureInt(L"pinOpacity", 50);
    WinPin* pin = pinImage(100, 100, 60, 40, pixels(60, 40, 0xFFFFFFFF, 1), L"");
    ASSERT_TRUE(pin && painted(pin));
    // 50 percent of 255 is about 128. The pointer was parked elsewhere by the fixture, so the set
    // opacity applies.
    EXPECT_NEAR(int(pin->framePixel(30, 20) >> 24), 128, 3);
    pin->mouseMoveEvent.invoke(POINT{30, 20});
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return (pin->framePixel(30, 20) >> 24) == 0xFF; }));
    pin->opacityAdjusting = true;
    // The flag is a plain field and draws nothing when set, so the frame has to be asked for.
    pin->repaint();
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return (pin->framePixel(30, 20) >> 24) < 0x90; }))
        << "right after a wheel change the set opacity shows under the pointer";
}

TEST_F(PinView, ZoomLimitsAndHud) {
    struct Case {
        int w, h;
        // The limit falls as the image grows: 3200 wide ends at 5, which is 16000 pixels on the
        // screen. At 20000 wide it stays at 1, so such an image cannot be enlarged but still shows
        // in full size.
        float max;
    } cases[] = {{20000, 500, 1}, {1000, 800, 10}, {3200, 100, 5}, {100, 100, 10}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(WinPin::maxZoomFor(c.w, c.h), c.max) << c.w << "x" << c.h;

    WinPin* pin = pinImage(100, 100, 100, 100, pixels(100, 100, 0xFF336699, 2), L"");
    ASSERT_TRUE(pin);
    pin->zoomTo(0.01f, POINT{0, 0});
    // The lower limit is 0.1, which turns the 100 pixel image into a window of 10. The call for 50
    // below ends at the upper limit of 10 in the same way.
    EXPECT_FLOAT_EQ(pin->zoom, 0.1f);
    EXPECT_EQ(windowRect(pin).right - windowRect(pin).left, 10);
    pin->zoomTo(50, POINT{0, 0});
    EXPECT_FLOAT_EQ(pin->zoom, 10);
    pin->zoomTo(0.35f, POINT{0, 0});
    ASSERT_TRUE(pin->hudText);
    // The layout has to have some width, so an empty text would not pass for a HUD.
    DWRITE_TEXT_METRICS m{};
    pin->hudText->GetMetrics(&m);
    EXPECT_GT(m.width, 0);
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return !pin->hudText; }, std::chrono::seconds(5))) << "HUD hides";

    // The anchor stays where it is on screen.
    pin->zoomTo(1, POINT{0, 0});
    RECT before = windowRect(pin);
    pin->zoomTo(2, POINT{50, 50});
    RECT after = windowRect(pin);
    // The point 50 pixels from the left edge lies 100 from it at zoom 2. It keeps its place on the
    // screen only if the window moves 50 to the left, and the same holds for the top.
    EXPECT_EQ(after.left, before.left - 50);
    EXPECT_EQ(after.top, before.top - 50);
}

TEST_F(PinView, WheelOpacityStepsFivePointsANotch) {
    setting().setFeatureInt(L"pinWheelAction", 2);
    struct Case {
        int start, notches;
        float scale;
        // Five points for each notch, kept between 10 and 100: 98 + 5 ends at 100 and 12 - 5 at
        // 10.
        int expect;
    } cases[] = {{50, 1, 1, 55}, {50, -2, 1, 40}, {98, 1, 1, 100}, {12, -1, 1, 10}, {50, 1, 1.5f, 55}};
    WinPin* pin = pinImage(100, 100, 60, 40, pixels(60, 40, 0xFF102030, 3), L"");
    ASSERT_TRUE(pin);
    for (const Case& c : cases) {
        pin->opacity = c.start;
        pin->scale = c.scale;
        // A notch arrives as 60 times the scale, 90 at a scale of 1.5. It must still count as one
        // notch, so the last case ends at 55 like the first.
        pin->wheelEvent.invoke(POINT{10, 10}, float(c.notches) * 60 * c.scale);
        EXPECT_EQ(pin->opacity, c.expect) << c.start << " " << c.notches << " at " << c.scale;
    }
    // The setting holds the value of the last case, so the wheel changes the stored opacity along
    // with the pin's own.
    EXPECT_EQ(setting().getFeatureInt(L"pinOpacity", 0), 55);
    EXPECT_EQ(pin->hudMode, 1);
    EXPECT_FLOAT_EQ(pin->zoom, 1) << "the wheel did not zoom";
}

TEST_F(PinView, DoubleClickMakesACentredThumbnail) {
    // Left quarter red, middle half green, right quarter blue.
    std::vector<uint8_t> px = pixels(200, 100, 0xFF00C000, 4);
    for (int yy = 0; yy < 100; ++yy)
        for (int xx = 0; xx < 200; ++xx) {
            if (xx >= 50 && xx < 150) continue;
            uint8_t* p = &px[(size_t(yy) * 200 + xx) * 4];
            // The bytes are blue, green, red. The left quarter gets only red and the right one
            // only blue, so either colour gives away a part outside the middle.
            p[0] = xx < 50 ? 0 : 0xC0;
            p[1] = 0;
            p[2] = xx < 50 ? 0xC0 : 0;
        }
    setting().setFeatureBool(L"pinBorderDefaultEnabled", false);
    struct Case {
        float scale;
        // 50 pixels times the scale, so 75 at 1.5. At 0.25 that would be 12.5, and the lower limit
        // of 16 takes over.
        int side;
    } cases[] = {{1, 50}, {1.5f, 75}, {0.25f, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        WinPin* pin = pinImage(600, 400, 200, 100, px, L"");
        ASSERT_TRUE(pin && painted(pin));
        pin->scale = c.scale;
        POINT p{100, 50};
        // Both clicks come at the same point with nothing in between, which the pin takes as a
        // double click. The point is the middle of the window, 700, 450 on the screen.
        pin->mouseDownEvent.invoke(p, false);
        pin->mouseUpEvent.invoke(p, false);
        pin->mouseDownEvent.invoke(p, false);
        pin->mouseUpEvent.invoke(p, false);
        ASSERT_TRUE(pin->thumbnail);
        RECT r = windowRect(pin);
        EXPECT_EQ(r.right - r.left, c.side);
        EXPECT_EQ(r.bottom - r.top, c.side);
        // The thumbnail is centred on the clicked point. Half the side is a whole number division,
        // so 75 gives 37 and a left edge of 663.
        EXPECT_EQ(r.left, 700 - c.side / 2);
        EXPECT_EQ(r.top, 450 - c.side / 2);
        // The largest central square of a 200 x 100 image is the green half. Had the whole image
        // been squeezed in, the left pixel would be red and the right one blue.
        EXPECT_TRUE(TestUtil::pumpUntil([&] {
            return similar(rgb(pin->framePixel(1, 1)), 0x00C000, 8) &&
                   similar(rgb(pin->framePixel(c.side - 2, c.side / 2)), 0x00C000, 8);
        })) << "only the central square shows";
        pin->wheelEvent.invoke(p, 60);
        EXPECT_FLOAT_EQ(pin->zoom, 1) << "a thumbnail ignores the wheel";
        // Leaving the thumbnail brings back both the former size and the former place, not a
        // window centred on the small square.
        pin->exitThumbnail();
        r = windowRect(pin);
        EXPECT_EQ(r.left, 600);
        EXPECT_EQ(r.right - r.left, 200);
        // The next round pins the same pixels. With this pin still open it would get this one
        // back, already used and with another scale.
        DestroyWindow(pin->hwnd);
        TestUtil::pumpUntil([] { return openPins.empty(); });
    }
}

TEST_F(PinView, RotateKeepsTheCentreAndBakesTheShapes) {
    WinPin* pin = pinImage(500, 400, 300, 100, pixels(300, 100, 0xFFFFFFFF, 5), L"");
    ASSERT_TRUE(pin);
    addBox(pin, D2D1::RectF(0, 0, 10, 10));
    uint64_t hash = pin->contentHash;
    // One quarter turn clockwise, without mirroring.
    pin->transformImage(1, false);
    RECT r = windowRect(pin);
    EXPECT_EQ(r.right - r.left, 100);
    EXPECT_EQ(r.bottom - r.top, 300);
    // The middle was at 500 + 150, 400 + 50. The turned window of 100 x 300 must share it, so it
    // moves to 600, 300 and does not keep its top left corner.
    EXPECT_EQ((r.left + r.right) / 2, 650);
    EXPECT_EQ((r.top + r.bottom) / 2, 450);
    EXPECT_FALSE(pin->hasShapes()) << "the annotations are pixels now";
    // Re-use of an open pin goes by its pixels, so the hash has to follow the turned and baked
    // image.
    EXPECT_NE(pin->contentHash, hash);
    std::vector<uint8_t> out;
    SIZE size{};
    ASSERT_TRUE(pin->renderToPixels(out, size, nullptr, false));
    ASSERT_EQ(size.cx, 100);
    // The blue box of 10 x 10 now covers 90 to 99 across and 0 to 9 down, and 95, 5 is inside it.
    EXPECT_EQ(at(out, 100, 95, 5), 0xFF0000FFu) << "the box went from top left to top right";
    EXPECT_EQ(at(out, 100, 5, 5), 0xFFFFFFFFu);

    // Mirrors: left to right, then top to bottom.
    pin->transformImage(0, true);
    ASSERT_TRUE(pin->renderToPixels(out, size, nullptr, false));
    EXPECT_EQ(at(out, 100, 5, 5), 0xFF0000FFu);
    pin->transformImage(0, false, true);
    ASSERT_TRUE(pin->renderToPixels(out, size, nullptr, false));
    // Row 5 counted from the bottom of the 300 rows is 299 - 5 = 294.
    EXPECT_EQ(at(out, 100, 5, 294), 0xFF0000FFu);
    EXPECT_EQ(at(out, 100, 5, 5), 0xFFFFFFFFu);
}

// The pointer where the pin reads it: under Wine the move reaches the system through the X server, a while later.
static void placeCursor(int x, int y) {
    // When the pointer does not arrive within five seconds this returns all the same, and the
    // checks of the caller fail instead.
    SetCursorPos(x, y);
    TestUtil::pumpUntil([x, y] {
        POINT p{};
        return GetCursorPos(&p) && p.x == x && p.y == y;
    }, std::chrono::seconds(5));
}

TEST_F(PinView, EdgeDragZoomsWithTheOppositeEdgeFixed) {
    struct Case {
        const char* name;
        POINT press;
        int dx;
        float zoom;
        // The width sets the zoom and the height follows it. Dragging the right edge by 100 makes
        // 500 of 400, so 1.25 and a height of 375. The left edge moved the same way shrinks the
        // pin to 300, so 0.75 and 225.
        int width, height;
        bool rightFixed;
    } cases[] = {{"right edge", {399, 150}, 100, 1.25f, 500, 375, false},
                 {"left edge", {0, 150}, 100, 0.75f, 300, 225, true},
                 {"bottom-right corner takes the width", {399, 299}, 40, 1.1f, 440, 330, false}};
    HeldKey button(VK_LBUTTON);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WinPin* pin = pinImage(300, 200, 400, 300, pixels(400, 300, 0xFF445566, 6), L"");
        ASSERT_TRUE(pin);
        RECT before = windowRect(pin);
        placeCursor(300 + c.press.x, 200 + c.press.y);
        pin->mouseDownEvent.invoke(c.press, false);
        // Without this a press that missed the edge would start some other drag, and the failures
        // below would be hard to read.
        ASSERT_NE(pin->resizeEdges, 0);
        // The pointer goes first and the event second, because the pin reads the system's pointer
        // while it handles the move. In the other order it would still see the old place.
        placeCursor(300 + c.press.x + c.dx, 200 + c.press.y);
        pin->mouseMoveEvent.invoke(POINT{c.press.x + c.dx, c.press.y});
        pin->mouseUpEvent.invoke(POINT{c.press.x + c.dx, c.press.y}, false);
        EXPECT_NEAR(pin->zoom, c.zoom, 1e-4);
        RECT r = windowRect(pin);
        EXPECT_EQ(r.right - r.left, c.width);
        EXPECT_EQ(r.bottom - r.top, c.height);
        if (c.rightFixed) EXPECT_EQ(r.right, before.right);
        else EXPECT_EQ(r.left, before.left);
        // The top stays in every case, also for the left edge, so a changed height shows at the
        // bottom only.
        EXPECT_EQ(r.top, before.top);
        DestroyWindow(pin->hwnd);
        TestUtil::pumpUntil([] { return openPins.empty(); });
    }
}

TEST_F(PinView, JpegAndBmpSavesAreFlattenedOntoWhite) {
    std::vector<uint8_t> px = {0, 0, 0, 0, 0x40, 0, 0, 0x80, 10, 20, 30, 255};  // clear, half blue, opaque
    flattenOntoWhite(px);
    // The input is premultiplied, so white is added for the part that is missing: with alpha 0x80
    // that is 255 - 128 = 127. Blue becomes 64 + 127 = 0xBF, green and red 0x7F. A clear pixel
    // turns white and an opaque one stays as it is.
    EXPECT_EQ(px, (std::vector<uint8_t>{255, 255, 255, 255, 0xBF, 0x7F, 0x7F, 255, 10, 20, 30, 255}));
    TestUtil::TempDir dir;
    std::vector<uint8_t> clear(8 * 8 * 4, 0);
    // JPEG has no alpha. Saved without this step, the all-zero pixels would have come out as
    // black.
    flattenOntoWhite(clear);
    ASSERT_TRUE(saveImageFile(dir.file(L"a.jpg"), 8, 8, clear.data(), 0));
    CaptureTest::Png jpeg = CaptureTest::readPng(dir.file(L"a.jpg"));
    ASSERT_EQ(jpeg.width, 8u);
    EXPECT_TRUE(similar(rgb(jpeg.at(4, 4)), 0xFFFFFF, 3));
}

TEST_F(PinView, MenuFollowsTheKindAndStateOfThePin) {
    WinPin* still = pinImage(100, 100, 60, 40, pixels(60, 40, 0xFF203040, 7), L"");
    ASSERT_TRUE(still);
    // Turns a menu into its texts and writes a separator as a bar, so that positions stay the same
    // as in the menu.
    auto texts = [](const std::vector<PinMenu::Item>& items) {
        std::vector<std::wstring> out;
        for (auto& item : items) out.push_back(item.separator ? L"|" : item.text);
        return out;
    };
    still->opacity = 60;
    auto items = still->menuItems();
    // The checks below index up to entry 3, so a shorter menu has to stop the test here.
    ASSERT_GE(items.size(), 5u);
    EXPECT_EQ(items[3].text, tr(L"pin.menuOcr"));
    EXPECT_TRUE(items[3].enabled);
    EXPECT_EQ(texts(items).back(), tr(L"pin.menuClose"));
    for (auto& item : items) {
        if (item.text != tr(L"pin.menuOpacity")) continue;
        for (auto& level : item.children) EXPECT_FALSE(level.checked) << "nothing checked at 60";
    }
    still->enterThumbnail(POINT{30, 20});
    // The menu is built from the state at the time of the call, so it is asked for again after the
    // change.
    items = still->menuItems();
    EXPECT_EQ(items[3].text, tr(L"pin.menuOcr"));
    EXPECT_FALSE(items[3].enabled) << "disabled in a thumbnail";

    // An animated file has no recognition entry.
    TestUtil::TempDir dir;
    std::wstring gif = dir.file(L"anim.gif");
    // Two frames of one colour each, shown for 10 hundredths of a second. The change of frame can
    // then be seen within a short wait.
    ASSERT_EQ(CaptureTest::runUnix("convert -delay 10 -size 24x16 xc:red xc:blue '" + ProcessTest::unixPath(gif) + "'"), 0);
    LoadedImage first = loadImageFile(gif);
    ASSERT_EQ(first.width, 24);
    // The pixels are those of one still frame. The animation can only come from the file named
    // last.
    WinPin* animated = pinImage(200, 200, first.width, first.height, first.pixels, gif);
    ASSERT_TRUE(animated && animated->animated());
    items = animated->menuItems();
    EXPECT_EQ(items[2].text, tr(L"pin.menuSaveAs"));
    // On the still pin this place held the recognition entry. Here the separator moves up to it,
    // so the entry is left out and not just disabled.
    EXPECT_TRUE(items[3].separator);
    size_t frame = animated->frameIndex;
    // The frames move on only while messages are handled, so the wait has to pump.
    EXPECT_TRUE(TestUtil::pumpUntil([&] { return animated->frameIndex != frame; })) << "it plays";
    animated->transformImage(1, false);
    EXPECT_FALSE(animated->animated()) << "a transform leaves a still pin";
}

TEST_F(PinView, GuardedPinStaysTopMost) {
    WinPin* pin = pinImage(100, 100, 60, 40, pixels(60, 40, 0xFF203040, 8), L"");
    ASSERT_TRUE(pin);
    // A real request to leave the band, as another program could make it. It is undone while the
    // pin wants to stay on top.
    SetWindowPos(pin->hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_TRUE(GetWindowLongPtrW(pin->hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
    // The pin itself now gives up the band. The keeper must let this pass, or it would put the
    // window straight back.
    pin->toggleTopMost();
    EXPECT_FALSE(GetWindowLongPtrW(pin->hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) << "the menu's choice is obeyed";
}
