// The GDI screen copy the recorders keep open: every frame holds exactly the screen's pixels at its place, in the row
// order asked for, and a copy that cannot be made says so.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "Grab/ScreenCopy.h"
#include "TexturedWindow.h"

namespace {

// Pixels of the frame that differ from the pattern at (left, top).
int wrongPixels(const ScreenCopy& copy, int left, int top, bool bottomUp) {
    int wrong = 0;
    for (int y = 0; y < copy.height(); ++y) {
        const int row = bottomUp ? copy.height() - 1 - y : y;
        for (int x = 0; x < copy.width(); ++x) {
            const uint8_t* p = copy.pixels() + (size_t(row) * copy.width() + x) * 4;
            wrong += (uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]) != TexturedWindow::colorAt(left + x, top + y);
        }
    }
    return wrong;
}

TEST(ScreenCopy, FramesHoldTheScreenInTheRowOrderAsked) {
    TexturedWindow pattern;
    struct Case {
        bool bottomUp;
        DWORD rop;
    };
    for (const Case& c : {Case{false, SRCCOPY}, Case{true, SRCCOPY | CAPTUREBLT}}) {
        SCOPED_TRACE(c.bottomUp ? "bottom-up" : "top-down");
        ScreenCopy copy;
        ASSERT_TRUE(copy.open(301, 173, c.bottomUp));
        // The same copy serves frame after frame, wherever they are taken.
        for (const POINT at : {POINT{0, 0}, POINT{517, 233}}) {
            ASSERT_TRUE(copy.copy(at.x, at.y, c.rop));
            EXPECT_EQ(wrongPixels(copy, at.x, at.y, c.bottomUp), 0) << at.x << "," << at.y;
        }
        copy.close();
        copy.close();
        EXPECT_FALSE(copy.isOpen());
    }
}

TEST(ScreenCopy, NothingOpenNothingCopied) {
    ScreenCopy copy;
    EXPECT_FALSE(copy.copy(0, 0, SRCCOPY));
    for (const SIZE size : {SIZE{0, 10}, SIZE{10, 0}, SIZE{-5, 10}}) {
        EXPECT_FALSE(copy.open(size.cx, size.cy, false));
        EXPECT_FALSE(copy.isOpen());
        EXPECT_EQ(copy.pixels(), nullptr);
        EXPECT_FALSE(copy.copy(0, 0, SRCCOPY));
    }
    // A failed opening closes what was open.
    ASSERT_TRUE(copy.open(8, 8, false));
    EXPECT_FALSE(copy.open(0, 8, false));
    EXPECT_FALSE(copy.isOpen());
}

}  // namespace
