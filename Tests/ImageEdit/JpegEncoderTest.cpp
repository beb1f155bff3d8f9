#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Core/ImageFile.h"
#include "DocTestSupport.h"
#include "HostTools.h"
#include "Support/Pixels.h"

namespace {

using DocTest::jpegOf;
using DocTest::pattern;
using DocTest::solid;

LoadedImage decode(const std::vector<uint8_t>& jpeg) {
    TestUtil::TempDir dir;
    const std::wstring path = dir.file(L"page.jpg");
    TestUtil::writeFileBytes(path, DocTest::text(jpeg));
    return loadImageFile(path);
}

// The largest difference of a colour channel between two BGRA buffers of one size.
int largestDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (i % 4 != 3) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

// The root mean square difference of the colour channels of two BGRA buffers of one size.
double rmsDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (i % 4 != 3) sum += (int(a[i]) - int(b[i])) * (int(a[i]) - int(b[i]));
    return std::sqrt(sum / (a.size() / 4 * 3));
}

// The frame header of a JPEG: marker (0xC0 for baseline) and number of components; 0, 0 when there is none.
std::pair<int, int> frameHeader(const std::vector<uint8_t>& jpeg) {
    for (size_t i = 2; i + 9 < jpeg.size();) {
        if (jpeg[i] != 0xFF) return {0, 0};
        const int marker = jpeg[i + 1];
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return {marker, jpeg[i + 9]};
        i += 2 + (jpeg[i + 2] << 8 | jpeg[i + 3]);
    }
    return {0, 0};
}

TEST(JpegEncoder, PatternBecomesBaselineColourJpegCloseToTheSource) {
    const auto source = pattern(800, 600);
    std::vector<uint8_t> jpeg = {1, 2, 3};
    ASSERT_TRUE(encodeJpeg(source, 800, 600, 92, jpeg));
    ASSERT_GT(jpeg.size(), 4u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
    EXPECT_EQ(jpeg.back(), 0xD9);
    EXPECT_EQ(frameHeader(jpeg), std::make_pair(0xC0, 3));
    LoadedImage back = decode(jpeg);
    ASSERT_EQ(back.width, 800);
    ASSERT_EQ(back.height, 600);
    // JPEG blurs the colour edges between the blocks; inside them the colours stay.
    EXPECT_LT(rmsDifference(back.pixels, source), 10.0);
    for (int y = 50; y < 600; y += 100)
        for (int x = 50; x < 800; x += 100)
            EXPECT_TRUE(Pixels::close(Pixels::pixel(back.pixels, 800, x, y), Pixels::pixel(source, 800, x, y), 10))
                << x << "," << y;
}

TEST(JpegEncoder, QualityOutsideTheRangeIsClampedNotRefused) {
    const auto source = pattern(64, 48);
    for (int quality : {-5, 0, 1, 92, 100, 150}) {
        std::vector<uint8_t> jpeg;
        EXPECT_TRUE(encodeJpeg(source, 64, 48, quality, jpeg)) << quality;
        EXPECT_EQ(decode(jpeg).width, 64) << quality;
    }
}

TEST(JpegEncoder, BuffersAndSizes) {
    struct Case {
        const char* name;
        int width, height;
        std::vector<uint8_t> bgra;
        bool ok;
    };
    const Case cases[] = {
        {"1x1 of 4 bytes", 1, 1, {10, 200, 30, 255}, true},
        {"2x2 of 12 bytes", 2, 2, std::vector<uint8_t>(12, 128), false},
        {"width 0", 0, 2, std::vector<uint8_t>(16, 128), false},
        {"negative height", 2, -2, std::vector<uint8_t>(16, 128), false},
        {"larger buffer than needed", 2, 2, std::vector<uint8_t>(40, 128), true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> jpeg = {0xFF, 0xD8};
        EXPECT_EQ(encodeJpeg(c.bgra, c.width, c.height, 92, jpeg), c.ok) << c.name;
        EXPECT_EQ(jpeg.empty(), !c.ok) << c.name;
    }
}

TEST(JpegEncoder, OnePixelJpegIsReadByImageMagick) {
    if (!HostTools::available()) GTEST_SKIP() << "needs Wine's host programs";
    TestUtil::TempDir dir;
    const std::wstring path = dir.file(L"one.jpg");
    TestUtil::writeFileBytes(path, DocTest::text(jpegOf({10, 200, 30, 255}, 1, 1)));
    auto result = HostTools::run("identify -format '%m %wx%h' " + HostTools::shellPath(path));
    EXPECT_EQ(result.code, 0) << result.output;
    EXPECT_EQ(result.output, "JPEG 1x1");
}

TEST(JpegEncoder, AlphaIsDroppedNotComposited) {
    // Transparent pixels keep their colour channels: premultiplied transparent black is black, a straight
    // transparent blue stays blue.
    struct Case {
        uint8_t b, g, r;
    };
    for (Case c : {Case{0, 0, 0}, Case{220, 30, 20}}) {
        LoadedImage back = decode(jpegOf(solid(16, 16, c.b, c.g, c.r, 0), 16, 16));
        ASSERT_EQ(back.width, 16);
        EXPECT_LE(largestDifference(back.pixels, solid(16, 16, c.b, c.g, c.r)), 6) << int(c.b);
    }
}

TEST(DocPageList, AddPageKeepsOnlyPagesWithSizeAndBytesAndAlwaysTakesTheBuffer) {
    struct Case {
        const char* name;
        int width, height;
        std::vector<uint8_t> jpeg;
        bool kept;
    };
    const Case cases[] = {
        {"page", 3, 2, {0xFF, 0xD8, 0xFF, 0xD9}, true},
        {"width 0", 0, 2, {0xFF, 0xD8, 0xFF, 0xD9}, false},
        {"height -1", 3, -1, {0xFF, 0xD8, 0xFF, 0xD9}, false},
        {"no bytes", 3, 2, {}, false},
    };
    for (const Case& c : cases) {
        DocPageList list;
        list.addPage({0xFF, 0xD8, 0xFF, 0xD9}, 7, 5);
        std::vector<uint8_t> buffer = c.jpeg;
        list.addPage(std::move(buffer), c.width, c.height);
        EXPECT_TRUE(buffer.empty()) << c.name;
        ASSERT_EQ(list.pages().size(), c.kept ? 2u : 1u) << c.name;
        EXPECT_EQ(list.pages()[0].width, 7) << c.name;
        if (c.kept) {
            EXPECT_EQ(list.pages()[1].jpeg, c.jpeg) << c.name;
            EXPECT_EQ(list.pages()[1].width, c.width) << c.name;
            EXPECT_EQ(list.pages()[1].height, c.height) << c.name;
        }
    }
}

TEST(JpegPageEncoder, PagesComeOutInTheirOrderAndOneFailureFailsThemAll) {
    // More pages than workers, of different sizes and colours, so that a page in the wrong place shows.
    DocPageList list;
    {
        JpegPageEncoder encoder(90);
        for (int i = 0; i < 24; ++i) encoder.add(solid(40 + i, 30, uint8_t(i * 10), 80, 200), 40 + i, 30);
        ASSERT_TRUE(encoder.finish(list));
    }
    ASSERT_EQ(list.pages().size(), 24u);
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        const DocPage& page = list.pages()[i];
        EXPECT_EQ(page.width, 40 + i);
        const LoadedImage image = decode(page.jpeg);
        ASSERT_EQ(image.width, 40 + i);
        EXPECT_NEAR(image.pixels[0], i * 10, 4);
    }

    // A page whose pixels are too few cannot be encoded: nothing is appended.
    DocPageList failed;
    JpegPageEncoder encoder(90);
    encoder.add(solid(20, 20, 1, 2, 3), 20, 20);
    encoder.add(solid(20, 10, 1, 2, 3), 20, 20);
    encoder.add(solid(20, 20, 1, 2, 3), 20, 20);
    EXPECT_FALSE(encoder.finish(failed));
    EXPECT_TRUE(failed.pages().empty());

    // Given up half way (a page could not be rendered): the encoder ends without waiting for a finish.
    JpegPageEncoder abandoned(90);
    for (int i = 0; i < 6; ++i) abandoned.add(solid(300, 200, 9, 9, 9), 300, 200);
}

}  // namespace
