// The recording's frame source: its HDR table for the white level, the GDI opening and the area average.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Video/RecordingFrameSource.h"

namespace {

uint16_t halfOf(float value) {
    // Exact for the values used here (normal numbers with a short mantissa).
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const uint32_t sign = (bits >> 16) & 0x8000;
    const int exponent = int((bits >> 23) & 0xFF) - 127 + 15;
    return uint16_t(sign | uint32_t(exponent) << 10 | ((bits >> 13) & 0x3FF));
}

}  // namespace

TEST(RecordingFrameSource, HdrTableFollowsTheWhiteLevel) {
    // The table has the soft knee: 1.0 at 80 nits is 249, not 255. It follows the white level and is rebuilt only when it moves by more than half a nit.
    VideoMp4::FrameSource source;
    source.whiteLevel = 240;
    source.buildHdrLut();
    EXPECT_EQ(source.hdrLut[halfOf(1.0f)], 156);
    source.whiteLevel = 240.4f;
    source.hdrLut[halfOf(1.0f)] = 7;
    source.buildHdrLut();
    EXPECT_EQ(source.hdrLut[halfOf(1.0f)], 7);
    source.whiteLevel = 80;
    source.buildHdrLut();
    EXPECT_EQ(source.hdrLut[halfOf(1.0f)], 249);
}

TEST(RecordingFrameSource, AreaAverageSharesTheMiddleRowAndColumn) {
    // 5 x 5 with pixel (x, y) = 10 y + x in every channel.
    std::vector<uint8_t> source(5 * 5 * 4);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) std::fill_n(&source[(y * 5 + x) * 4], 4, uint8_t(10 * y + x));
    std::vector<uint8_t> out(2 * 2 * 4);
    boxDownscale(source.data(), 5, 5, out.data(), 2, 2);
    // Blocks rows/columns 0..2 and 2..4 (three each): averages 11, 13, 31, 33.
    EXPECT_EQ(out[0], 11);
    EXPECT_EQ(out[4], 13);
    EXPECT_EQ(out[8], 31);
    EXPECT_EQ(out[12], 33);
    // Averages are truncated: a 2 x 1 block of 0 and 255 gives 127.
    const uint8_t pair[8] = {0, 0, 0, 0, 255, 255, 255, 255};
    uint8_t one[4];
    boxDownscale(pair, 2, 1, one, 1, 1);
    EXPECT_EQ(one[0], 127);
}

TEST(RecordingFrameSource, GdiOpeningRefusesAnEmptyRectangle) {
    VideoMp4::FrameSource source;
    EXPECT_EQ(source.openGdi(RECT{10, 10, 10, 50}), -2);
    EXPECT_EQ(source.openGdi(RECT{10, 10, 60, 40}), 0);
    EXPECT_TRUE(source.gdi());
    EXPECT_EQ(source.frameWidth, 50);
    EXPECT_EQ(source.frameHeight, 30);
}
