// What the capture window exports: the frozen screen with the shapes of its annotation host.
#include <gtest/gtest.h>

#include "Annot/ShapeBox.h"
#include "Annot/ShapeStore.h"
#include "CaptureTestSupport.h"
#include "Capture/WinCap.h"

using CaptureTest::PatternWindow;

namespace {

// 0xRRGGBB of an exported pixel.
uint32_t rgbAt(const std::vector<uint8_t>& px, SIZE size, int x, int y) {
    // Rows follow one another without padding, 4 bytes a pixel: in the 180 wide export below, (30,
    // 70) starts at byte (70 * 180 + 30) * 4 = 50520.
    const uint8_t* p = &px[(size_t(y) * size.cx + x) * 4];
    // The bytes lie in blue, green, red order, so p[2] goes to the top; the fourth byte is
    // ignored.
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

TEST(CaptureExport, ARectangleAddedToTheHostIsExportedAndUndoRemovesIt) {
    CaptureTest::ensureApp();
    PatternWindow pattern;
    WinCap::init(WinCap::Capture);
    // Window and frozen image arrive through messages, so the later steps must wait for both, and
    // for the shield window to be gone.
    ASSERT_TRUE(TestUtil::pumpUntil(
        [] {
            WinCap* w = WinCap::instance;
            return w && w->hwnd && w->baseImage && !captureShieldWindow();
        },
        std::chrono::seconds(15)));
    WinCap* cap = WinCap::instance;
    // Shapes and crop count from the corner of the virtual screen. With a monitor left of the
    // primary one, ox may be -1920, and x = 150 becomes 2070.
    int ox = GetSystemMetrics(SM_XVIRTUALSCREEN), oy = GetSystemMetrics(SM_YVIRTUALSCREEN);

    // A blue outline 4 pixels wide around (150, 150)-(250, 230), over the pattern's white square.
    cap->ensureAnnotation();
    auto rect = std::make_unique<ShapeRect>(cap);
    rect->setBox(D2D1::RectF(150.0f - ox, 150.0f - oy, 250.0f - ox, 230.0f - oy));
    rect->setColor(D2D1::ColorF(0, 0, 1, 1));
    rect->width = 4;
    cap->shapeStore->append(std::move(rect));

    D2D1_RECT_F crop = D2D1::RectF(120.0f - ox, 120.0f - oy, 300.0f - ox, 260.0f - oy);
    std::vector<uint8_t> px;
    SIZE size{};
    ASSERT_TRUE(cap->renderToPixels(px, size, &crop, true));
    ASSERT_EQ(size.cx, 180);
    ASSERT_EQ(size.cy, 140);
    // Crop coordinates: the shape's outline runs through x = 30 and 130, y = 30 and 110.
    struct Spot {
        // A 4 pixel line centred on x = 30 covers columns 28 to 31: 29 and 30 are blue, while 20
        // and 35 stay white.
        int x, y;
        uint32_t rgb;
    } spots[] = {
        {30, 70, 0x0000FF},  {29, 70, 0x0000FF},  {130, 70, 0x0000FF}, {80, 30, 0x0000FF},
        {80, 110, 0x0000FF}, {80, 70, 0xFFFFFF},  {35, 35, 0xFFFFFF},  {125, 105, 0xFFFFFF},
        {20, 70, 0xFFFFFF},  {140, 70, 0xFFFFFF}, {80, 120, 0xFFFFFF},
    };
    for (const Spot& s : spots) EXPECT_EQ(rgbAt(px, size, s.x, s.y), s.rgb) << s.x << "," << s.y;

    cap->shapeStore->undo();
    ASSERT_TRUE(cap->renderToPixels(px, size, &crop, true));
    // Counting the mismatches gives one readable failure instead of up to 25200.
    int changed = 0;
    for (int y = 0; y < size.cy; ++y)
        for (int x = 0; x < size.cx; ++x)
            changed += rgbAt(px, size, x, y) != PatternWindow::colorAt(120 + x, 120 + y);
    EXPECT_EQ(changed, 0);

    DestroyWindow(cap->hwnd);
    // Closing takes messages too; pumping until the instance is null keeps this window out of the
    // next test.
    TestUtil::pumpUntil([] { return WinCap::instance == nullptr; }, std::chrono::seconds(5));
}

}  // namespace
