// The screen grab: the HDR helpers as pure functions (half floats, tone table, SDR white level, orientation,
// upright copies, black-frame test), the session cache, the diagnostics limit, and the GDI path that runs under
// Wine, which reports no advanced colour.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Support/ScreenTestSupport.h"
#include "Core/ImageFile.h"
#include "Grab/ScreenGrab.h"

namespace {

uint16_t halfOf(float v) {
    // Exact for the values used here (normal numbers with few mantissa bits).
    if (v == 0) return 0;
    uint32_t bits;
    memcpy(&bits, &v, 4);
    uint32_t sign = (bits >> 16) & 0x8000;
    int exponent = int((bits >> 23) & 0xFF) - 127 + 15;
    uint32_t mantissa = (bits >> 13) & 0x3FF;
    return uint16_t(sign | uint32_t(exponent) << 10 | mantissa);
}

TEST(ScreenGrab, HalfToFloatCoversNormalsSubnormalsAndSpecials) {
    struct Case {
        uint16_t half;
        float value;
    } cases[] = {
        {0x0000, 0.0f},          {0x3C00, 1.0f},           {0xC000, -2.0f},         {0x3800, 0.5f},
        {0x7BFF, 65504.0f},      {0x0400, 6.1035156e-5f},  {0x0001, 5.9604645e-8f}, {0x03FF, 6.0975552e-5f},
        {0x8001, -5.9604645e-8f}, {0x3555, 0.33325195f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(halfToFloat(c.half), c.value) << std::hex << c.half;
    EXPECT_TRUE(std::isinf(halfToFloat(0x7C00)) && halfToFloat(0x7C00) > 0);
    EXPECT_TRUE(std::isinf(halfToFloat(0xFC00)) && halfToFloat(0xFC00) < 0);
    EXPECT_TRUE(std::isnan(halfToFloat(0x7E00)));
    EXPECT_TRUE(std::signbit(halfToFloat(0x8000)));
}

TEST(ScreenGrab, SdrWhiteLevelAndToneTable) {
    EXPECT_FLOAT_EQ(sdrWhiteNitsFromLevel(2500), 200.0f);
    EXPECT_FLOAT_EQ(sdrWhiteNitsFromLevel(1000), 80.0f);

    std::vector<uint8_t> table(65536);
    struct Case {
        float white;
        float value;
        int expected;
    } cases[] = {
        {200, 2.5f, 255},  {200, 1.25f, 188}, {200, 5.0f, 255},  // the SDR white maps to 1.0
        {80, 1.0f, 255},   {80, 0.5f, 188},   {80, 0.25f, 137},  {80, 0.001f, 3},  // linear toe
        {80, 0.0f, 0},     {80, -1.0f, 0},    {160, 1.0f, 188},  {160, 2.0f, 255},
        {0.5f, 0.5f, 188},  // a white level of 1 or less counts as 80
    };
    for (const Case& c : cases) {
        fillToneTable(c.white, table.data());
        EXPECT_EQ(table[halfOf(c.value)], c.expected) << "white " << c.white << " value " << c.value;
    }
    fillToneTable(80, table.data());
    EXPECT_EQ(table[0x7E00], 0);    // NaN
    EXPECT_EQ(table[0x7C00], 255);  // +infinity
    EXPECT_EQ(table[0xFC00], 0);    // -infinity

    // The recording's curve: values above 0.9 of the white bend towards it instead of clipping.
    struct KneeCase {
        float white, value;
        int expected;
    };
    for (const KneeCase& c : {KneeCase{80, 0.5f, 188}, KneeCase{80, 0.9f, 243}, KneeCase{80, 1.0f, 249},
                              KneeCase{80, 10.0f, 255}, KneeCase{240, 3.0f, 249}, KneeCase{240, 1.0f, 156},
                              KneeCase{80, 0.0f, 0}, KneeCase{80, -2.0f, 0}}) {
        SCOPED_TRACE(testing::Message() << c.value << " at " << c.white << " nits");
        EXPECT_EQ(toneMapHalf(halfOf(c.value), c.white, true), c.expected);
    }
    EXPECT_EQ(toneMapHalf(0x8000, 80, true), 0);  // negative zero
    fillToneTable(80, table.data(), true);
    EXPECT_EQ(table[halfOf(1.0f)], 249);
    EXPECT_EQ(table[halfOf(0.5f)], 188);
}

TEST(ScreenGrab, OrientationFollowsSurfaceAndDesktopSizes) {
    struct Case {
        int sw, sh, dw, dh, rotation;
        int expected, width, height;
    } cases[] = {
        {1920, 1080, 1920, 1080, 1, 1, 1920, 1080},
        {1920, 1080, 1080, 1920, 2, 2, 1080, 1920},  // portrait monitor, landscape surface
        {1920, 1080, 1080, 1920, 4, 4, 1080, 1920},
        {1080, 1920, 1080, 1920, 2, 1, 1080, 1920},  // the surface already upright
        {1920, 1080, 1280, 720, 2, 1, 1920, 1080},   // sizes that fit no turn
        {1920, 1080, 1920, 1080, 3, 3, 1920, 1080},
        {1920, 1080, 1280, 720, 3, 1, 1920, 1080},
        {1920, 1080, 1920, 1080, 0, 1, 1920, 1080},
        {0, 1080, 1080, 1920, 2, 1, 0, 1080},
        {1080, 1920, 1920, 1080, 2, 2, 1920, 1080},  // a mode turned 90 degrees, its texture delivered turned
        {1000, 1000, 1000, 1000, 4, 1, 1000, 1000},  // a square output never turns
        {1080, 1920, 1920, 1080, 3, 1, 1080, 1920},
        {1080, 0, 0, 1080, 2, 1, 1080, 0},
    };
    for (const Case& c : cases) {
        FrameOrientation o = orientFrame(c.sw, c.sh, c.dw, c.dh, c.rotation);
        EXPECT_EQ(o.rotation, c.expected) << c.sw << "x" << c.sh << " r" << c.rotation;
        EXPECT_EQ(o.width, c.width);
        EXPECT_EQ(o.height, c.height);
    }
}

TEST(ScreenGrab, RotatedTexelsOfA40By30Surface) {
    struct Case {
        int rotation, x, y, column, row;
    };
    for (const Case& c : {Case{1, 3, 4, 3, 4}, Case{2, 3, 4, 4, 26}, Case{3, 3, 4, 36, 25}, Case{4, 3, 4, 35, 3}}) {
        const POINT t = rotatedTexel(c.rotation, c.x, c.y, 40, 30);
        EXPECT_EQ(t.x, c.column) << "rotation " << c.rotation;
        EXPECT_EQ(t.y, c.row) << "rotation " << c.rotation;
    }
}

// A 3 x 2 BGRA surface whose pixel (col, row) is blue = col, green = row, red = 7; rows padded to 16 bytes.
struct SmallSurface {
    uint8_t bytes[32];
    SmallSurface() {
        memset(bytes, 0xAB, sizeof bytes);
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c) {
                uint8_t* p = bytes + r * 16 + c * 4;
                p[0] = uint8_t(c);
                p[1] = uint8_t(r);
                p[2] = 7;
                p[3] = 0;
            }
    }
    SurfacePixels source(int rotation) const {
        SurfacePixels s;
        s.data = bytes;
        s.pitch = 16;
        s.width = 3;
        s.height = 2;
        s.orientation = orientFrame(3, 2, rotation == 2 || rotation == 4 ? 2 : 3, rotation == 2 || rotation == 4 ? 3 : 2,
                                    rotation);
        return s;
    }
};

// (blue, green) of an output pixel, or (-1, -1) for an untouched one.
std::pair<int, int> at(const std::vector<uint8_t>& out, int w, int x, int y) {
    const uint8_t* p = &out[(y * w + x) * 4];
    if (p[3] == 0xEE) return {-1, -1};
    EXPECT_EQ(p[2], 7);
    EXPECT_EQ(p[3], 255);
    return {p[0], p[1]};
}

TEST(ScreenGrab, FramesAreCopiedUprightIntoTheBuffer) {
    SmallSurface surface;
    const int w = 5, h = 4;
    using P = std::pair<int, int>;
    {
        std::vector<uint8_t> out(w * h * 4, 0xEE);
        copyFramePixels(surface.source(1), out.data(), w, h, 1, 1);
        EXPECT_EQ(at(out, w, 1, 1), P(0, 0));
        EXPECT_EQ(at(out, w, 3, 2), P(2, 1));
        EXPECT_EQ(at(out, w, 0, 0), P(-1, -1));
        EXPECT_EQ(at(out, w, 4, 1), P(-1, -1));
    }
    {
        // A monitor starting left of and above the buffer gives only its visible part.
        std::vector<uint8_t> out(w * h * 4, 0xEE);
        copyFramePixels(surface.source(1), out.data(), w, h, -1, -1);
        EXPECT_EQ(at(out, w, 0, 0), P(1, 1));
        EXPECT_EQ(at(out, w, 1, 0), P(2, 1));
        EXPECT_EQ(at(out, w, 2, 0), P(-1, -1));
        EXPECT_EQ(at(out, w, 0, 1), P(-1, -1));
    }
    struct Case {
        int rotation, x, y, col, row;
    } turned[] = {
        // 90 degrees: output (u, v) reads row sh-1-u, column v.
        {2, 0, 0, 0, 1}, {2, 1, 0, 0, 0}, {2, 0, 2, 2, 1}, {2, 1, 2, 2, 0},
        // 180 degrees: row sh-1-v, column sw-1-u.
        {3, 0, 0, 2, 1}, {3, 2, 1, 0, 0}, {3, 1, 0, 1, 1},
        // 270 degrees: row u, column sw-1-v.
        {4, 0, 0, 2, 0}, {4, 1, 2, 0, 1}, {4, 1, 0, 2, 1},
    };
    for (const Case& c : turned) {
        std::vector<uint8_t> out(w * h * 4, 0xEE);
        copyFramePixels(surface.source(c.rotation), out.data(), w, h, 0, 0);
        EXPECT_EQ(at(out, w, c.x, c.y), P(c.col, c.row)) << "rotation " << c.rotation << " at " << c.x << "," << c.y;
    }
    std::vector<uint8_t> out(w * h * 4, 0xEE);
    copyFramePixels(surface.source(2), out.data(), w, h, 0, 0);
    EXPECT_EQ(at(out, w, 2, 0), P(-1, -1));  // a turned monitor is 2 wide
}

TEST(ScreenGrab, Fp16FramesGoThroughTheToneTable) {
    std::vector<uint8_t> table(65536);
    fillToneTable(80, table.data());
    uint16_t pixel[4] = {halfOf(1.0f), halfOf(0.5f), 0, halfOf(1.0f)};  // red, green, blue, alpha
    SurfacePixels src;
    src.data = reinterpret_cast<const uint8_t*>(pixel);
    src.pitch = 8;
    src.width = src.height = 1;
    src.fp16 = true;
    src.toneTable = table.data();
    src.orientation = orientFrame(1, 1, 1, 1, 1);
    uint8_t out[4] = {1, 2, 3, 4};
    copyFramePixels(src, out, 1, 1, 0, 0);
    EXPECT_EQ(out[0], 0);    // blue
    EXPECT_EQ(out[1], 188);  // green
    EXPECT_EQ(out[2], 255);  // red
    EXPECT_EQ(out[3], 255);
}

TEST(ScreenGrab, BlackTestSamplesTheFrame) {
    const int w = 256, h = 128;  // every second column of every second row is sampled
    std::vector<uint16_t> frame(size_t(w) * h * 4, 0);
    auto data = [&] { return reinterpret_cast<const uint8_t*>(frame.data()); };
    EXPECT_TRUE(frameLooksBlack(data(), w * 8, w, h));
    frame[(1 * w + 1) * 4 + 0] = halfOf(1.0f);  // not sampled
    EXPECT_TRUE(frameLooksBlack(data(), w * 8, w, h));
    frame[(2 * w + 4) * 4 + 2] = halfOf(0.001f);  // sampled, but not above 0.001 (0.0010004 as a half)
    EXPECT_EQ(frameLooksBlack(data(), w * 8, w, h), !(halfToFloat(halfOf(0.001f)) > 0.001f));
    frame[(2 * w + 4) * 4 + 2] = halfOf(0.5f);
    EXPECT_FALSE(frameLooksBlack(data(), w * 8, w, h));
}

TEST(ScreenGrab, SessionsAreCachedMarkedColdAndPruned) {
    pruneDxgiSessions(UINT64_MAX);
    ASSERT_EQ(dxgiSessionCount(), 0u);
    auto a = acquireDxgiSession({1, 0, 0});
    auto again = acquireDxgiSession({1, 0, 0});
    auto b = acquireDxgiSession({1, 0, 1});
    auto c = acquireDxgiSession({2, 0, 0});
    EXPECT_EQ(a, again);
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(dxgiSessionCount(), 3u);
    EXPECT_EQ(a->rotation, 1);
    EXPECT_FLOAT_EQ(a->sdrWhiteNits, 80);
    EXPECT_FALSE(a->warm);

    a->warm = b->warm = true;
    releaseDxgiSessions();
    EXPECT_FALSE(a->warm);
    EXPECT_FALSE(b->warm);
    EXPECT_EQ(dxgiSessionCount(), 3u);

    // Idle for 5 s or less stays; longer goes. (Times lie ahead, out of the running reaper's reach.)
    const uint64_t now = GetTickCount64() + 100000;
    a->lastUse = c->lastUse = now;
    b->lastUse = now - 10000;
    pruneDxgiSessions(now);
    EXPECT_EQ(dxgiSessionCount(), 2u);
    auto fresh = acquireDxgiSession({1, 0, 1});
    EXPECT_NE(fresh, b);
    fresh->lastUse = now;
    a->lastUse = now - 5000;
    c->lastUse = now - 5001;
    pruneDxgiSessions(now);
    EXPECT_EQ(dxgiSessionCount(), 2u);
    pruneDxgiSessions(UINT64_MAX);
    EXPECT_EQ(dxgiSessionCount(), 0u);
}

TEST(ScreenGrab, EverySessionAddedIsReapedOnceIdle) {
    pruneDxgiSessions(UINT64_MAX);
    // Twice: the second session comes after the first reaper has found the cache empty and stopped.
    for (int32_t output : {7, 8}) {
        SCOPED_TRACE(output);
        acquireDxgiSession({9, 0, output})->lastUse = 0;
        EXPECT_TRUE(dxgiReaperActive());
        EXPECT_TRUE(TestUtil::pumpUntil([] { return dxgiSessionCount() == 0 && !dxgiReaperActive(); },
                                        std::chrono::seconds(5)));
    }
}

TEST(ScreenGrabLog, OnlyTheFirstEightyLinesAreWritten) {
    SetEnvironmentVariableW(L"KORVANE_HDR_LOG", L"1");
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    std::wstring path = std::wstring(temp) + L"Korvane-hdr.log";
    DeleteFileW(path.c_str());
    for (int i = 0; i < 85; ++i) hdrLog(L"line " + std::to_wstring(i));
    std::string text = TestUtil::readFileBytes(path);
    std::istringstream lines(text);
    std::string line, last;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        last = line;
    }
    EXPECT_EQ(count, 80);
    EXPECT_EQ(last, "[Korvane/HDR] line 79");
    DeleteFileW(path.c_str());
}

TEST(ScreenGrab, WineTakesTheGdiPath) {
    EXPECT_TRUE(grabScreenDxgi(0, 0, 0, 10).empty());
    EXPECT_TRUE(grabScreenDxgi(0, 0, 10, 0).empty());
    EXPECT_TRUE(grabScreenGdi(0, 0, 0, 10).empty());
    for (const DisplayColorInfo& info : queryDisplayColorInfos()) EXPECT_FALSE(info.advancedColor);
    EXPECT_TRUE(grabScreenDxgi(0, 0, 64, 64).empty());
    EXPECT_FALSE(listMonitors().empty());

    CaptureTest::PatternWindow pattern;
    const int x = 90, y = 380, w = 900, h = 200;  // across the white square's corner and the quadrant borders
    std::vector<uint8_t> pixels = grabScreen(x, y, w, h);
    ASSERT_EQ(pixels.size(), size_t(w) * h * 4);
    int wrong = 0;
    for (int yy = 0; yy < h; yy += 5)
        for (int xx = 0; xx < w; xx += 5) {
            const uint8_t* p = &pixels[(size_t(yy) * w + xx) * 4];
            uint32_t rgb = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            if (rgb != CaptureTest::PatternWindow::colorAt(x + xx, y + yy)) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
