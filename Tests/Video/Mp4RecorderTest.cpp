// The MP4 recorder under Wine: GDI frames reach the frame output, the clocks skip pauses, and a real attempt
// (Wine has no H.264 encoder) ends in the failure message.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "Video/CapVideo.h"
#include "Video/VideoMp4.h"
#include "VideoTestSupport.h"

namespace {

const RECT kArea{200, 200, 520, 440};

struct Frames {
    std::mutex lock;
    std::vector<int64_t> times;
    int width = 0, height = 0;
    std::vector<uint8_t> last;
    size_t count() {
        std::lock_guard guard(lock);
        return times.size();
    }
};

void collectInto(VideoMp4::DESKTOPCAPTUREPARAMS& p, Frames& frames) {
    p.audio = false;
    p.useGdi = true;
    p.gdiRect = kArea;
    p.fps = 25;
    p.frameCallback = [&p, &frames](const GUID&, int w, int h, const uint8_t* pixels, size_t bytes, uint64_t) {
        std::lock_guard guard(frames.lock);
        frames.times.push_back(p.lastVideoTime);
        frames.width = w;
        frames.height = h;
        frames.last.assign(pixels, pixels + bytes);
        return true;
    };
}

// Runs an attempt on a thread while this one pumps messages; stops it once until() holds (or after 20 s).
int runAttempt(VideoMp4::DESKTOPCAPTUREPARAMS& p, const std::function<bool()>& until) {
    std::atomic<int> result{1};
    std::thread worker([&] { result = VideoMp4::DesktopCapture(p); });
    TestUtil::pumpUntil(until, std::chrono::seconds(20));
    p.stopRequested = true;
    worker.join();
    return result;
}

}  // namespace

TEST(Mp4Recorder, OutputSizeAndOutputRegion) {
    struct SizeCase {
        int w, h, cap, outW, outH;
    };
    for (const SizeCase& c : {SizeCase{1920, 1200, 1080, 1728, 1080}, SizeCase{1921, 1079, 1080, 1921, 1079},
                              SizeCase{1280, 720, 0, 1280, 720}, SizeCase{3, 2000, 480, 3, 480}}) {
        const SIZE s = mp4OutputSize(c.w, c.h, c.cap);
        EXPECT_EQ(s.cx, c.outW) << c.w << "x" << c.h;
        EXPECT_EQ(s.cy, c.outH) << c.w << "x" << c.h;
    }
    // An area crossing the left edge of an output at 1920: clipped, left edge on the next multiple of 4,
    // width a multiple of 4 and height even.
    const RECT r = regionInOutput(RECT{1900, 101, 2031, 300}, RECT{1920, 0, 3840, 1080});
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 102);
    EXPECT_EQ(r.right, 108);
    EXPECT_EQ(r.bottom, 300);
    const RECT inside = regionInOutput(RECT{13, 7, 15, 8}, RECT{0, 0, 1920, 1080});
    EXPECT_EQ(inside.left, 16);
    EXPECT_EQ(inside.right - inside.left, 4);
    EXPECT_EQ(inside.bottom - inside.top, 2);
}

TEST(Mp4Recorder, GdiFramesReachTheFrameOutput) {
    CaptureTest::ensureApp();
    VideoTest::MovingPattern pattern(kArea);
    VideoMp4::DESKTOPCAPTUREPARAMS p;
    Frames frames;
    collectInto(p, frames);
    EXPECT_EQ(runAttempt(p, [&] { return frames.count() >= 3; }), 0);
    ASSERT_GE(frames.count(), 3u);
    EXPECT_EQ(p.framesWritten, int64_t(frames.count()));
    EXPECT_EQ(frames.width, 320);
    EXPECT_EQ(frames.height, 240);
    ASSERT_EQ(frames.last.size(), 320u * 240 * 4);
    // Most of the bottom row (the first in the bottom-up frame) is the pattern's background.
    int background = 0;
    for (int x = 0; x < 320; ++x) {
        const uint8_t* px = &frames.last[size_t(x) * 4];
        background += px[0] == 120 && px[1] == 30 && px[2] == 20;
    }
    EXPECT_GT(background, 200);

    // With a height cap the frames are reduced: 320 x 240 under 120 is 160 x 120.
    VideoMp4::DESKTOPCAPTUREPARAMS capped;
    Frames small;
    collectInto(capped, small);
    capped.maxHeight = 120;
    EXPECT_EQ(runAttempt(capped, [&] { return small.count() >= 1; }), 0);
    EXPECT_EQ(small.width, 160);
    EXPECT_EQ(small.height, 120);

    // An empty GDI rectangle cannot be captured.
    VideoMp4::DESKTOPCAPTUREPARAMS empty;
    Frames none;
    collectInto(empty, none);
    empty.gdiRect = RECT{5, 5, 5, 50};
    EXPECT_EQ(VideoMp4::DesktopCapture(empty), -2);
}

TEST(Mp4Recorder, PauseLeavesNoGapInTheSampleTimes) {
    CaptureTest::ensureApp();
    VideoMp4::DESKTOPCAPTUREPARAMS p;
    Frames frames;
    collectInto(p, frames);
    // A fake clock: 40 ms further on every reading, plus whatever the test adds.
    std::atomic<int64_t> fake{0};
    p.clock = [&fake] { return fake += 400000; };
    std::thread worker([&] { VideoMp4::DesktopCapture(p); });
    TestUtil::pumpUntil([&] { return frames.count() >= 3; }, std::chrono::seconds(20));
    p.paused = true;
    const size_t before = frames.count();
    TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(300));
    fake += 100000000;  // ten seconds pass while paused
    TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_LE(frames.count(), before + 1) << "no frames while paused";
    p.paused = false;
    TestUtil::pumpUntil([&] { return frames.count() >= before + 4; }, std::chrono::seconds(20));
    p.stopRequested = true;
    worker.join();
    ASSERT_GE(frames.count(), before + 4);
    EXPECT_EQ(frames.times[0], 0);
    for (size_t i = 1; i < frames.times.size(); ++i) {
        EXPECT_GT(frames.times[i], frames.times[i - 1]);
        EXPECT_LE(frames.times[i] - frames.times[i - 1], 800000) << "frame " << i;
    }
}

TEST(Mp4Recorder, StopBeforeTheFirstFrameIsNoFailure) {
    VideoMp4::DESKTOPCAPTUREPARAMS p;
    Frames frames;
    collectInto(p, frames);
    p.stopRequested = true;
    EXPECT_EQ(VideoMp4::DesktopCapture(p), 0);
    EXPECT_EQ(p.framesWritten, 0);
}

TEST(Mp4Recorder, FailureMessagesByCode) {
    RecordingThreadContext context;
    context.hevcUnavailable = L"hevc";
    context.failedCapture = L"capture";
    context.failedFile = L"file";
    context.failedEncoder = L"encoder";
    context.failedOther = L"other";
    const std::wstring suffix = L"\n\n(\u9519\u8bef\u7801 ";
    struct Case {
        int code;
        const wchar_t* text;
    };
    for (const Case& c : {Case{-1, L"capture"}, Case{-2, L"capture"}, Case{-3, L"file"}, Case{-5, L"encoder"},
                          Case{-10, L"encoder"}, Case{-8, L"other"}, Case{-14, L"other"}, Case{-15, L"other"}})
        EXPECT_EQ(mp4FailureMessage(context, c.code, false), c.text + suffix + std::to_wstring(c.code) + L")");
    // No sink writer for a path that takes a file: the system has no MP4 writer or encoder, the file is not to blame.
    EXPECT_EQ(mp4FailureMessage(context, -3, true), L"encoder" + suffix + L"-3)");
    context.hevcRequested = true;
    const std::wstring expected = hevcEncoderAvailable() ? L"encoder" : L"hevc";
    EXPECT_EQ(mp4FailureMessage(context, -5, false), expected + suffix + L"-5)");
    EXPECT_EQ(mp4FailureMessage(context, -3, false), L"file" + suffix + L"-3)");
}

TEST(Mp4Recorder, APathTakesAFileOnlyWhereOneCanBeWritten) {
    TestUtil::TempDir dir;
    const std::wstring fresh = dir.file(L"new.mp4"), kept = dir.file(L"kept.mp4");
    EXPECT_TRUE(pathTakesFile(fresh));
    EXPECT_EQ(GetFileAttributesW(fresh.c_str()), INVALID_FILE_ATTRIBUTES) << "the probe's file stays behind";
    TestUtil::writeFileBytes(kept, "x");
    EXPECT_TRUE(pathTakesFile(kept));
    EXPECT_EQ(TestUtil::readFileBytes(kept), "x") << "an existing file is left as it was";
    EXPECT_FALSE(pathTakesFile(dir.file(L"no such folder\\clip.mp4")));
    EXPECT_FALSE(pathTakesFile(L""));
}

TEST(Mp4Recorder, RealAttemptFailsWithItsMessage) {
    CaptureTest::ensureApp();
    VideoTest::MovingPattern pattern(kArea);
    TestUtil::TempDir dir;
    CapVideo controller(nullptr);
    controller.mp4 = std::make_unique<VideoMp4::DESKTOPCAPTUREPARAMS>();
    VideoMp4::DESKTOPCAPTUREPARAMS& p = *controller.mp4;
    p.region = kArea;
    p.audio = false;
    p.outputPath = dir.file(L"clip.mp4");
    RecordingThreadContext context;
    context.controller = &controller;
    context.caption = L"Information";
    context.failedCapture = L"capture";
    context.failedFile = L"file";
    context.failedEncoder = L"encoder";
    context.failedOther = L"other";
    context.hevcUnavailable = L"hevc";
    context.videoSubtype = p.videoSubtype;
    std::vector<std::pair<std::wstring, std::wstring>> shown;
    context.showMessage = [&](const std::wstring& text, const std::wstring& caption) {
        shown.emplace_back(text, caption);
    };
    std::thread worker([&] { runMp4Recording(context); });
    // A recording that does not fail is stopped after a while.
    TestUtil::pumpUntil([&] { return p.failed || p.framesWritten > 0; }, std::chrono::seconds(15));
    p.stopRequested = true;
    worker.join();
    ASSERT_TRUE(p.failed) << "Wine has no H.264 encoder";
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].second, L"Information");
    // Wine's sink writer cannot be made for want of an H.264 encoder, while the folder takes the file: the encoder's
    // failure text with its code.
    EXPECT_EQ(shown[0].first, L"encoder\n\n(\u9519\u8bef\u7801 -3)");
    EXPECT_EQ(p.gdiRect.left, kArea.left) << "the GDI attempt had the screen area";
    // Silent: no message.
    p.failed = false;
    p.stopRequested = false;
    p.silent = true;
    p.region = kArea;
    std::thread quiet([&] { runMp4Recording(context); });
    TestUtil::pumpUntil([&] { return p.failed; }, std::chrono::seconds(15));
    p.stopRequested = true;
    quiet.join();
    EXPECT_EQ(shown.size(), 1u);
}
