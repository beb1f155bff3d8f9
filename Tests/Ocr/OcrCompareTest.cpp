// The source-image window: placement beside the result window, the picture it shows, moving it by mouse.
#include <gtest/gtest.h>

#include "Ocr/ToolOcrCompare.h"
#include "Support/TestUtil.h"

using namespace std::chrono_literals;

// The gap to the result window is 8 pixels times the scale. The left side is tried first, then the
// right, then above; beside the result the image is centred on its height. For example, 700 - 8 -
// 400 = 292 is the left edge in the second case, and scale 2 moves it to 284.
TEST(OcrCompareTest, PlacementFitsTheImageBesideTheResultWindow) {
    const RECT work{0, 0, 1920, 1040};
    struct Case {
        const char* name;
        RECT result;
        float scale;
        int imageW, imageH;
        RECT expected;
    };
    // In the case at the top edge, 50 - 8 - 200 = -158 is clamped to 0, so the image may cover the
    // result window rather than leave the work area.
    const Case cases[] = {
        // Room 1904 x 1024: f = 1024 / 3000 gives 1365 x 1024; no side has room, so centred above, clamped.
        {"large image", {800, 300, 1000, 500}, 1, 4000, 3000, {218, 0, 1583, 1024}},
        {"left of the result", {700, 300, 900, 500}, 1, 400, 200, {292, 300, 692, 500}},
        {"result at the left edge", {0, 300, 200, 500}, 1, 400, 200, {208, 300, 608, 500}},
        {"no room on either side: centred above", {100, 600, 1800, 800}, 1, 400, 200, {750, 392, 1150, 592}},
        {"above but at the top edge", {100, 50, 1800, 250}, 1, 400, 200, {750, 0, 1150, 200}},
        {"margin grows with the scale", {700, 300, 900, 500}, 2, 400, 200, {284, 300, 684, 500}},
        {"a 1 x 1 image", {700, 300, 900, 500}, 1, 1, 1, {691, 399, 692, 400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RECT r = placeOcrCompare(c.result, work, c.scale, c.imageW, c.imageH);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
}

TEST(OcrCompareTest, ShowsThePictureRightOfAResultAtTheLeftEdgeAndMovesByDragging) {
    HWND result = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 200, 300, 200, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_TRUE(result);
    // Left half red, right half blue.
    const int w = 80, h = 60;
    std::vector<uint8_t> image(size_t(w) * h * 4);
    // Pixels are BGRA: byte 0 is blue and byte 2 is red. Green stays at the vector's initial 0.
    for (int i = 0; i < w * h; ++i) {
        bool left = i % w < w / 2;
        image[i * 4 + 0] = left ? 0 : 255;
        image[i * 4 + 2] = left ? 255 : 0;
        image[i * 4 + 3] = 255;
    }
    auto compare = std::make_unique<ToolOcrCompare>(result, 1.0f, image, w, h);
    ASSERT_TRUE(compare->hwnd);
    EXPECT_EQ(GetWindow(compare->hwnd, GW_OWNER), result);
    EXPECT_TRUE(GetWindowLongW(compare->hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
    RECT r{};
    GetWindowRect(compare->hwnd, &r);
    // The left side has no room, so the window starts at 300 + 8 = 308. Its top is the result's
    // middle less half the image: 300 - 30 = 270.
    EXPECT_EQ(r.left, 308);
    EXPECT_EQ(r.top, 270);
    EXPECT_EQ(r.right - r.left, w);
    EXPECT_EQ(r.bottom - r.top, h);

    // Each poll draws a new frame before reading one pixel from either half, at columns 10 and 70
    // of 80.
    auto pixelsShown = [&] {
        compare->present();
        return (compare->framePixel(10, 30) & 0xFFFFFF) == 0xFF0000 && (compare->framePixel(70, 30) & 0xFFFFFF) == 0x0000FF;
    };
    EXPECT_TRUE(TestUtil::pumpUntil(pixelsShown, 20s)) << std::hex << compare->framePixel(10, 30) << " "
                                                       << compare->framePixel(70, 30);

    // A right press does nothing; a left drag moves the window by the cursor's travel.
    SetCursorPos(320, 280);
    SendMessageW(compare->hwnd, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(12, 10));
    EXPECT_FALSE(compare->dragging);
    // Point (12, 10) in the window is the cursor's 320 - 308 and 280 - 270, so message and cursor
    // agree.
    SendMessageW(compare->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(12, 10));
    EXPECT_TRUE(compare->dragging);
    SetCursorPos(420, 330);
    SendMessageW(compare->hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(112, 60));
    SendMessageW(compare->hwnd, WM_LBUTTONUP, 0, MAKELPARAM(112, 60));
    EXPECT_FALSE(compare->dragging);
    GetWindowRect(compare->hwnd, &r);
    // The cursor travelled 100 right and 50 down, hence 308 + 100 and 270 + 50.
    EXPECT_EQ(r.left, 408);
    EXPECT_EQ(r.top, 320);

    // The result window owns this one, and destroying an owner destroys its owned windows too, so
    // the object has to go first.
    compare.reset();
    DestroyWindow(result);
}
