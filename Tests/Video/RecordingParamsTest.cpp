// The recording controller's session parameters: capture rectangles, settings, sizes, file names and the
// monitor filter of a selection that follows the mouse.
#include <gtest/gtest.h>

#include "Video/CapVideo.h"
#include "Video/RecordingParams.h"

namespace {

void expectRect(const RECT& expected, const RECT& actual) {
    EXPECT_EQ(expected.left, actual.left);
    EXPECT_EQ(expected.top, actual.top);
    EXPECT_EQ(expected.right, actual.right);
    EXPECT_EQ(expected.bottom, actual.bottom);
}

}  // namespace

TEST(RecordingParams, Mp4RegionIsAlignedClippedAndAtLeastFourByTwo) {
    struct Case {
        int x, y;
        float w, h;
        D2D1_RECT_F selection;
        RECT region;
    } cases[] = {
        {0, 0, 1920, 1080, {10.5f, 20.2f, 810.7f, 620.9f}, {12, 20, 808, 620}},
        // The right edge left of the aligned left edge, the bottom barely below the aligned top.
        {0, 0, 1920, 1080, {10.5f, 20, 11, 100}, {12, 20, 16, 100}},
        {0, 0, 1920, 1080, {0, 21, 100, 24.5f}, {0, 22, 100, 24}},
        // A selection beyond the window's client area.
        {100, 50, 800, 600, {-10, -5, 900, 700}, {100, 50, 900, 650}},
        // A window on a monitor left of the primary one.
        {-1920, 0, 1920, 1080, {3, 1, 403, 301}, {-1916, 2, -1520, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selection.left);
        expectRect(c.region, mp4CaptureRegion(c.x, c.y, c.w, c.h, c.selection));
    }
    expectRect({10, 20, 810, 620}, animCaptureRegion(0, 0, {10.5f, 20.2f, 810.7f, 620.9f}));
}

TEST(RecordingParams, Mp4SettingsAndBitrate) {
    struct Case {
        int videoFps, encodeSpeed, width, height;
        int fps, kbps;
    } cases[] = {
        {1, 1, 1920, 1080, 30, 9953},
        {2, 2, 3840, 2160, 60, 50000},  // clamped from above
        {5, 0, 100, 100, 5, 400},       // clamped from below
        {7, 1, 640, 480, 5, 400},       // out-of-range settings take the nearest bound
        {-3, 9, 1280, 720, 24, 5750},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.videoFps);
        const Mp4Settings s = mp4SettingsFrom(4, c.videoFps, c.encodeSpeed, 0, false, 0);
        EXPECT_EQ(c.fps, s.fps);
        EXPECT_EQ(c.kbps, mp4BitrateKbps(c.width, c.height, s.bitsPerPixel, s.fps));
    }
    EXPECT_EQ(2160, mp4SettingsFrom(9, 0, 1, 0, false, 0).maxHeight);
    EXPECT_EQ(480, mp4SettingsFrom(-1, 0, 1, 0, false, 0).maxHeight);
    EXPECT_EQ(95u, mp4SettingsFrom(4, 0, 2, 0, false, 0).quality);
    EXPECT_TRUE(mp4SettingsFrom(4, 0, 1, 2, false, 0).hevc);
    EXPECT_FALSE(mp4SettingsFrom(4, 0, 1, 1, false, 0).hevc);

    // recordMic 1 turns the microphone off whatever the bar's toggle says; every other value follows the toggle.
    EXPECT_FALSE(recordsMicrophone(true, 1));
    EXPECT_TRUE(recordsMicrophone(true, 0));
    EXPECT_TRUE(recordsMicrophone(true, 2));
    EXPECT_FALSE(recordsMicrophone(false, 0));
}

TEST(RecordingParams, AnimatedOutputSizeUnderHeightCap) {
    struct Case {
        int width, height, cap;
        SIZE out;
    } cases[] = {
        {1000, 800, 720, {900, 720}},
        {999, 721, 720, {998, 720}},
        {1280, 720, 720, {0, 0}},  // not above the cap: the region's own size
        {3, 2000, 480, {2, 480}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const SIZE out = animOutputSize(c.width, c.height, c.cap);
        EXPECT_EQ(c.out.cx, out.cx);
        EXPECT_EQ(c.out.cy, out.cy);
    }
    const AnimSettings s = animSettingsFrom(5, -1, 1);
    EXPECT_STREQ(L"png", animExtension(s.format));
    EXPECT_EQ(10, s.fps);
    EXPECT_EQ(720, s.heightCap);
}

TEST(RecordingParams, TemporaryFileNames) {
    struct Case {
        const wchar_t* expanded;
        const wchar_t* extension;
        const wchar_t* name;
    } cases[] = {
        {L"clip/a:b.", L"mp4", L"a_b.mp4"},
        {L". . .", L"mp4", L"Korvane.mp4"},
        {L"rec\t\"x\"*?<>|\\y", L"gif", L"rec__x_______y.gif"},
        {L"2026-12-15 07.15.00", L"webp", L"2026-12-15 07.15.00.webp"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.name, recordingFileName(c.expanded, c.extension));

    wchar_t temp[260];
    const DWORD length = GetTempPathW(260, temp);
    ASSERT_GT(length, 0u);
    const std::wstring path = recordingTempPath(L"gif");
    EXPECT_EQ(std::wstring(temp, length), path.substr(0, length));
    EXPECT_EQ(L".gif", path.substr(path.size() - 4));
    EXPECT_EQ(std::wstring::npos, path.find(L'/', length));
}

TEST(RecordingParams, MonitorFilterKeepsMp4OnItsAdapter) {
    const RECT a{0, 0, 1920, 1080}, b{1920, 0, 3840, 1080}, c{-1280, 0, 0, 1024};
    CapVideo video(nullptr);
    EXPECT_TRUE(video.acceptsMonitor(c));  // no session

    video.mp4 = std::make_unique<VideoMp4::DESKTOPCAPTUREPARAMS>();
    EXPECT_TRUE(video.acceptsMonitor(c));  // adapter unknown
    video.outputs = {a, b};
    EXPECT_TRUE(video.acceptsMonitor(a));
    EXPECT_TRUE(video.acceptsMonitor(b));
    EXPECT_FALSE(video.acceptsMonitor(c));
    EXPECT_FALSE(video.acceptsMonitor(RECT{0, 0, 1920, 1000}));  // only exact output rectangles

    // The monitor the recorder just left is refused until it has settled on the new one.
    video.mp4->monitorOrigin = static_cast<int64_t>(b.left) << 32 | b.top;
    EXPECT_TRUE(video.acceptsMonitor(b));
    video.mp4->monitorChanged = true;
    EXPECT_FALSE(video.acceptsMonitor(b));
    EXPECT_TRUE(video.acceptsMonitor(a));

    video.animated = std::make_unique<AnimRecordState>();
    EXPECT_TRUE(video.acceptsMonitor(c));  // an animated session goes anywhere
}

TEST(RecordingParams, AdapterOutputsOfTheMonitorsAdapter) {
    MONITORINFO info{sizeof(info)};
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info));
    const std::vector<RECT> outputs = CapVideo::adapterOutputsOf(info.rcMonitor);
    bool found = false;
    for (const RECT& r : outputs) found = found || EqualRect(&r, &info.rcMonitor);
    EXPECT_TRUE(found);
    EXPECT_TRUE(CapVideo::adapterOutputsOf(RECT{-70001, 5, -69000, 900}).empty());
}
