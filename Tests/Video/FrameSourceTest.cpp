// The frame source's pixel work: the HDR table, rotation of duplicated textures and the area average.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Video/FrameSource.h"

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

TEST(FrameSource, HdrTableForTheWhiteLevel) {
    struct Case {
        float white, value;
        int expected;
    };
    for (const Case& c : {Case{80, 0.5f, 188}, Case{80, 0.9f, 243}, Case{80, 1.0f, 249}, Case{80, 10.0f, 255},
                          Case{240, 3.0f, 249}, Case{240, 1.0f, 156}, Case{80, 0.0f, 0}, Case{80, -2.0f, 0}}) {
        SCOPED_TRACE(testing::Message() << c.value << " at " << c.white << " nits");
        EXPECT_EQ(hdrToSrgbByte(c.value == 0 ? 0 : halfOf(c.value), c.white), c.expected);
    }
    EXPECT_EQ(hdrToSrgbByte(0x8000, 80), 0);  // negative zero
    // The table follows the white level and is rebuilt only when it moves by more than half a nit.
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

TEST(FrameSource, RotationOfDuplicatedTextures) {
    // Mode 1920 x 1080 turned 90 degrees: a texture delivered 1080 x 1920 is rotated, one in the mode's
    // orientation is not, and a square output never is.
    EXPECT_EQ(effectiveRotationOf(2, 1920, 1080, 1080, 1920), 2);
    EXPECT_EQ(effectiveRotationOf(2, 1920, 1080, 1920, 1080), 1);
    EXPECT_EQ(effectiveRotationOf(4, 1000, 1000, 1000, 1000), 1);
    EXPECT_EQ(effectiveRotationOf(3, 1920, 1080, 1920, 1080), 3);
    EXPECT_EQ(effectiveRotationOf(3, 1920, 1080, 1080, 1920), 1);
    EXPECT_EQ(effectiveRotationOf(2, 0, 1080, 1080, 0), 1);
    struct Case {
        int rotation, x, y, column, row;
    };
    // Staging texture 40 x 30.
    for (const Case& c : {Case{1, 3, 4, 3, 4}, Case{2, 3, 4, 4, 26}, Case{3, 3, 4, 36, 25}, Case{4, 3, 4, 35, 3}}) {
        const POINT t = rotatedTexel(c.rotation, c.x, c.y, 40, 30);
        EXPECT_EQ(t.x, c.column) << "rotation " << c.rotation;
        EXPECT_EQ(t.y, c.row) << "rotation " << c.rotation;
    }
}

TEST(FrameSource, AreaAverageSharesTheMiddleRowAndColumn) {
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

TEST(FrameSource, GdiOpeningRefusesAnEmptyRectangle) {
    VideoMp4::FrameSource source;
    EXPECT_EQ(source.openGdi(RECT{10, 10, 10, 50}), -2);
    EXPECT_EQ(source.openGdi(RECT{10, 10, 60, 40}), 0);
    EXPECT_TRUE(source.gdi());
    EXPECT_EQ(source.frameWidth, 50);
    EXPECT_EQ(source.frameHeight, 30);
}
