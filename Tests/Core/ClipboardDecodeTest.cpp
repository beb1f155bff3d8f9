// The clipboard image decoders on blocks as other programs put them on the clipboard.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Core/ClipboardDecode.h"
#include "Core/ImageFile.h"
#include "Support/ClipboardData.h"
#include "Support/TestUtil.h"

using ClipboardData::dibBytes;
using ClipboardData::pngBytes;

TEST(ClipboardDecoders, DibsGiveOpaqueTopDownPixelsAndShortBlocksAreRefused) {
    std::string bottomUp = dibBytes(2, 2, 24, 0);
    // A row of two 24-bit pixels takes 6 bytes, padded to 8. This is the first colour byte of the
    // bottom left pixel, because a positive height stores the bottom row first.
    bottomUp[sizeof(BITMAPINFOHEADER)] = 9;  // first pixel of the bottom row
    std::string full32 = dibBytes(1, 1, 32, 0x40);
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
    } cases[] = {
        {"24-bit", dibBytes(3, 2, 24, 7), true},
        {"32-bit alpha becomes 255", full32, true},
        {"top-down", dibBytes(2, -3, 32, 7), true},
        {"one byte short", dibBytes(3, 2, 24, 7).substr(0, sizeof(BITMAPINFOHEADER) + 15), false},
        {"header only", dibBytes(3, 2, 24, 7).substr(0, sizeof(BITMAPINFOHEADER)), false},
        {"shorter than a header", std::string(20, '\0'), false},
        {"bit fields", dibBytes(2, 2, 32, 7, BI_BITFIELDS), false},
        {"16-bit", dibBytes(2, 2, 16, 7), false},
        {"height 0", dibBytes(2, 0, 32, 7), false},
        {"width 0", dibBytes(0, 2, 32, 7), false},
    };
    for (const auto& c : cases) {
        int w = 0, h = 0;
        std::vector<uint8_t> px;
        ASSERT_EQ(decodeClipboardDib(c.bytes.data(), c.bytes.size(), w, h, px), c.ok) << c.name;
        if (!c.ok) continue;
        // Also shows that the height comes back positive: the top-down block with height -3 must
        // give 2 * 3 * 4 = 24 bytes.
        ASSERT_EQ(px.size(), size_t(w) * h * 4) << c.name;
        // Alpha is the last of each four bytes, hence the start at 3, and must be 255 whatever the
        // block held there.
        for (size_t i = 3; i < px.size(); i += 4) ASSERT_EQ(px[i], 255) << c.name;
    }
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    ASSERT_TRUE(decodeClipboardDib(bottomUp.data(), bottomUp.size(), w, h, px));
    // Output rows are 2 * 4 = 8 bytes long, so index 8 starts the second row, the bottom one.
    EXPECT_EQ(px[8], 9);  // the block's first row is the bottom one
    EXPECT_EQ(px[0], 0);

    // Unlike a DIB, a PNG keeps its alpha: 128 survives, and the colours beside it are not
    // multiplied by it.
    std::vector<uint8_t> source = {10, 20, 30, 128, 40, 50, 60, 255};
    std::string png = pngBytes(2, 1, source);
    ASSERT_TRUE(decodeClipboardPng(png.data(), png.size(), w, h, px));
    EXPECT_EQ(px, source);
    // 20 bytes end inside the first chunk, after the 8-byte signature, so there is no complete
    // header to decode.
    EXPECT_FALSE(decodeClipboardPng(png.data(), 20, w, h, px));
}
