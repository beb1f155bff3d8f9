// Animated recordings: chunk writers byte by byte, and real recordings of a moving window read by ImageMagick,
// webpinfo, pngcheck and ffprobe.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <algorithm>
#include <thread>

#include "Video/AnimRecording.h"
#include "VideoTestSupport.h"

namespace {

// 320 x 240 pixels; the checks on the recorded files expect exactly these two numbers.
const RECT kArea{300, 200, 620, 440};

std::string bytesOfFile(const std::wstring& path) { return TestUtil::readFileBytes(path); }

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Fills in only the source area and the file settings. A test that wants a reduced output sets
// outWidth and outHeight itself afterwards, before recording starts.
void prepare(AnimRecordState& state, const std::wstring& path, AnimFormat format, int fps, RECT area = kArea) {
    state.path = path;
    state.format = format;
    state.fps = fps;
    state.x = area.left;
    state.y = area.top;
    state.width = area.right - area.left;
    state.height = area.bottom - area.top;
}

// Collects every whole number that follows the label, in order of appearance. The label is pasted
// into the pattern unescaped, so callers may pass regex parts such as \s*, but no capture group of
// their own: group 1 has to stay the number.
std::vector<int> numbersAfter(const std::string& text, const std::string& label) {
    std::vector<int> out;
    const std::regex pattern(label + "\\s*(\\d+)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
        out.push_back(std::stoi((*it)[1]));
    return out;
}

}  // namespace

TEST(AnimRecording, ChunkWritersByteByByte) {
    // An empty IEND chunk: length 0, type, CRC AE 42 60 82.
    const std::wstring path = VideoTest::sharedFile(L"iend.bin");
    FILE* file = _wfopen(path.c_str(), L"wb");
    ASSERT_TRUE(file);
    writePngChunk(file, "IEND", nullptr, 0);
    fclose(file);
    // The length 12 is given explicitly because the literal starts with zero bytes and would
    // otherwise end up as an empty string. It covers 4 bytes of length, 4 of type and 4 of CRC.
    EXPECT_EQ(bytesOfFile(path), std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12));
    DeleteFileW(path.c_str());
    // A RIFF chunk of odd size: 8 + 5 + 1 bytes, the size field says 5; an even one has no pad.
    std::vector<uint8_t> riff;
    const uint8_t five[5] = {1, 2, 3, 4, 5};
    appendRiffChunk(riff, "ABCD", five, 5);
    EXPECT_EQ(riff, (std::vector<uint8_t>{'A', 'B', 'C', 'D', 5, 0, 0, 0, 1, 2, 3, 4, 5, 0}));
    // Appends to the same vector, so this also shows that the padded first chunk stays in place:
    // 14 bytes from before plus 8 of header and 4 of data.
    appendRiffChunk(riff, "EFGH", five, 4);
    EXPECT_EQ(riff.size(), 14u + 12u);
    // cgif's write callback.
    const std::wstring out = VideoTest::sharedFile(L"cb.bin");
    FILE* sink = _wfopen(out.c_str(), L"wb");
    // Zero is the callback's success value.
    EXPECT_EQ(writeToFile(sink, five, 5), 0);
    fclose(sink);
    EXPECT_EQ(bytesOfFile(out).size(), 5u);
    DeleteFileW(out.c_str());
}

TEST(AnimRecording, FrameTimingByRate) {
    struct Case {
        int fps, gifDelay, intervalMs;
    };
    // GIF delays are whole hundredths of a second, so both columns are rounded: 15 fps gives 6.67,
    // stored as 7, and 66.7 ms, stored as 67; 24 fps gives 4.17 as 4 and 41.7 ms as 42.
    for (const Case& c : {Case{10, 10, 100}, Case{15, 7, 67}, Case{24, 4, 42}}) {
        EXPECT_EQ(gifDelayOf(c.fps), c.gifDelay);
        EXPECT_EQ(frameIntervalMsOf(c.fps), c.intervalMs);
    }
}

TEST(AnimRecording, WebpFrameChunksOnlyFromUsableStills) {
    // RIFF, size, WEBP, a "VP8 " chunk of odd size 3 (padded), then junk that is not taken.
    std::vector<uint8_t> still = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
    appendRiffChunk(still, "VP8 ", reinterpret_cast<const uint8_t*>("abc"), 3);
    appendRiffChunk(still, "JUNK", reinterpret_cast<const uint8_t*>("zz"), 2);
    const std::vector<uint8_t> chunks = extractWebpFrameChunks(still);
    // The image chunk takes 8 + 3 + 1 bytes after the 12-byte header, which is the range 12 to 24.
    // The pad byte must come along, or the next chunk would start at an odd offset.
    EXPECT_EQ(chunks, std::vector<uint8_t>(still.begin() + 12, still.begin() + 24));
    // A header with no chunk behind it yields nothing.
    std::vector<uint8_t> twelve(still.begin(), still.begin() + 12);
    EXPECT_TRUE(extractWebpFrameChunks(twelve).empty());
    std::vector<uint8_t> wrong = still;
    wrong[0] = 'X';
    EXPECT_TRUE(extractWebpFrameChunks(wrong).empty());
}

TEST(AnimRecording, StopBeforeTheFirstFrame) {
    for (AnimFormat format : {AnimGif, AnimWebp, AnimApng}) {
        const std::wstring path = VideoTest::sharedFile(L"early-" + std::to_wstring(int(format)));
        // Removes a leftover of an earlier run, which would make the existence check below
        // meaningless.
        DeleteFileW(path.c_str());
        AnimRecordState state;
        prepare(state, path, format, 10);
        // Set before the call, which runs on this thread and so has nobody else to end it.
        state.stop = true;
        recordAnimated(state);
        // Only the GIF leaves a file behind when no frame was taken; the WebP and APNG recordings
        // leave none.
        EXPECT_EQ(exists(path), format == AnimGif) << "format " << int(format);
        DeleteFileW(path.c_str());
    }
}

TEST(AnimRecording, RecordingsOfAMovingWindowAtEachRate) {
    CaptureTest::ensureApp();
    VideoTest::MovingPattern pattern(kArea);
    struct Rate {
        int fps, gifDelay, webpMs;
    };
    for (const Rate& rate : {Rate{10, 10, 100}, Rate{15, 7, 67}, Rate{24, 4, 42}}) {
        SCOPED_TRACE(testing::Message() << rate.fps << " fps");
        const std::wstring gif = VideoTest::sharedFile(L"rec.gif"), webp = VideoTest::sharedFile(L"rec.webp"),
                           png = VideoTest::sharedFile(L"rec.png");
        AnimRecordState states[3];
        prepare(states[0], gif, AnimGif, rate.fps);
        prepare(states[1], webp, AnimWebp, rate.fps);
        prepare(states[2], png, AnimApng, rate.fps);
        // The three formats record side by side, each until it has enough frames that merged or short ones would
        // show; the pattern moves between any two.
        std::vector<std::thread> workers;
        // The captured reference names the array element, not the loop variable, so it stays valid
        // after the iteration. The array must outlive the threads, which the joins below ensure.
        for (auto& state : states) workers.emplace_back([&state] { recordAnimated(state); });
        // The predicate also acts: it stops each recording as soon as that one has six frames,
        // while the slower ones carry on.
        TestUtil::pumpUntil([&states] {
            for (auto& state : states)
                if (state.framesTaken >= 6) state.requestStop();
            return std::all_of(std::begin(states), std::end(states), [](auto& s) { return s.framesTaken >= 6; });
        });
        // Reaches any recording that was still short of six frames when the pumping ended; without
        // it the join would wait for a thread nobody has stopped.
        for (auto& state : states) state.requestStop();
        for (auto& worker : workers) worker.join();
        // Asserted only after the joins, since a failing ASSERT returns from the test and
        // destroying a joinable std::thread terminates the process.
        for (auto& state : states)
            ASSERT_GE(state.framesTaken.load(), 6) << "format " << int(state.format);

        const std::string gifInfo = VideoTest::unixOutput("identify -format '%W %H %T\\n' '" +
                                                          CaptureTest::unixPath(gif) + "'");
        std::vector<int> delays;
        int frames = 0;
        std::istringstream lines(gifInfo);
        for (int w, h, delay; lines >> w >> h >> delay; ++frames) {
            EXPECT_EQ(w, 320);
            EXPECT_EQ(h, 240);
            delays.push_back(delay);
        }
        EXPECT_GE(frames, 3) << gifInfo;
        // Identical grabs are merged by cgif (their delays add up); a moving picture keeps most frames apart.
        EXPECT_GE(std::count(delays.begin(), delays.end(), rate.gifDelay), frames / 2) << gifInfo;
        const std::string loops = VideoTest::unixOutput("identify -verbose '" + CaptureTest::unixPath(gif) +
                                                        "' | grep -m1 Iterations");
        EXPECT_NE(loops.find("Iterations: 0"), std::string::npos) << loops;

        const std::string webpInfo = VideoTest::unixOutput("webpinfo '" + CaptureTest::unixPath(webp) + "'");
        EXPECT_NE(webpInfo.find("Animation: 1"), std::string::npos) << webpInfo;
        // Comparing the whole vector demands exactly one loop count, and 0 means endless.
        EXPECT_EQ(numbersAfter(webpInfo, "Loop count\\s*:"), std::vector<int>{0}) << webpInfo;
        const std::vector<int> durations = numbersAfter(webpInfo, "Duration:");
        EXPECT_GE(durations.size(), 3u);
        for (int d : durations) EXPECT_EQ(d, rate.webpMs);

        const std::string pngInfo = VideoTest::unixOutput("pngcheck -v '" + CaptureTest::unixPath(png) + "'");
        EXPECT_NE(pngInfo.find("No errors"), std::string::npos) << pngInfo;
        std::string order;
        const std::regex chunkName("chunk (\\w{4}) at");
        for (auto it = std::sregex_iterator(pngInfo.begin(), pngInfo.end(), chunkName); it != std::sregex_iterator(); ++it)
            order += (*it)[1].str() + " ";
        // The first frame's pixels are in IDAT and later ones in fdAT, each preceded by its fcTL.
        // Searching backwards from position 0 makes this a prefix test that requires at least
        // three frames.
        EXPECT_EQ(order.rfind("IHDR acTL fcTL IDAT fcTL fdAT fcTL fdAT ", 0), 0u) << order;
        EXPECT_EQ(order.substr(order.size() - 5), "IEND ");
        // Sequence numbers run 0, 1, 2, ... over fcTL and fdAT; acTL counts the frames and loops forever.
        const std::string bytes = bytesOfFile(png);
        // Reads a big-endian number. The casts to uint8_t matter where char is signed: a byte such
        // as 0x82 would otherwise spread its sign over the higher bits.
        auto be32 = [&](size_t at) {
            return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
                   uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
        };
        std::vector<uint32_t> sequence;
        // plays starts at a value other than 0 so that a file without acTL fails the check below.
        uint32_t framesDeclared = 0, plays = 99, fctls = 0;
        // Starts behind the 8-byte signature and steps over length, type, data and CRC: IHDR with
        // its 13 data bytes leads from 8 to 33.
        for (size_t at = 8; at + 12 <= bytes.size(); at += 12 + be32(at)) {
            const std::string type = bytes.substr(at + 4, 4);
            if (type == "acTL") {
                framesDeclared = be32(at + 8);
                plays = be32(at + 12);
            }
            if (type == "fcTL") ++fctls;
            if (type == "fcTL" || type == "fdAT") sequence.push_back(be32(at + 8));
        }
        EXPECT_EQ(framesDeclared, fctls);
        EXPECT_EQ(plays, 0u);
        // Three frames give fcTL 0, fcTL 1, fdAT 2, fcTL 3, fdAT 4; IDAT carries no number.
        for (size_t i = 0; i < sequence.size(); ++i) EXPECT_EQ(sequence[i], i);

        // ffprobe reads all three; its WebP decoder does not decode animations, so there only the codec counts.
        for (const std::wstring& file : {gif, webp, png}) {
            const std::string probe = VideoTest::unixOutput(
                "ffprobe -v quiet -select_streams v:0 -show_entries stream=codec_name,width,height -of csv=p=0 '" +
                CaptureTest::unixPath(file) + "'");
            EXPECT_TRUE(probe.find(",320,240") != std::string::npos || probe.rfind("webp,", 0) == 0) << probe;
            DeleteFileW(file.c_str());
        }
    }
}

TEST(AnimRecording, ReducedOutputSizeInTheContainers) {
    CaptureTest::ensureApp();
    const RECT large{100, 100, 1100, 900};  // 1000 x 800
    VideoTest::MovingPattern pattern(large);
    const std::wstring webp = VideoTest::sharedFile(L"small.webp"), png = VideoTest::sharedFile(L"small.png");
    AnimRecordState states[2];
    prepare(states[0], webp, AnimWebp, 10, large);
    prepare(states[1], png, AnimApng, 10, large);
    for (auto& state : states) {
        state.outWidth = 900;
        state.outHeight = 720;
    }
    std::thread a([&] { recordAnimated(states[0]); }), b([&] { recordAnimated(states[1]); });
    // The condition never holds, so this pumps messages for the full 400 ms, about four frame
    // intervals at 10 fps.
    TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(400));
    states[0].requestStop();
    states[1].requestStop();
    a.join();
    b.join();
    const std::string w = bytesOfFile(webp);
    ASSERT_GT(w.size(), 30u);
    ASSERT_EQ(w.substr(12, 4), "VP8X");
    auto le24 = [&](size_t at) { return uint8_t(w[at]) | uint8_t(w[at + 1]) << 8 | uint8_t(w[at + 2]) << 16; };
    // The first data byte of VP8X, after the 12-byte file header and the 8-byte chunk header: only
    // the animation flag is set.
    EXPECT_EQ(w[20], 0x02);
    // VP8X stores the canvas width and height minus one, in three bytes each.
    EXPECT_EQ(le24(24), 899);
    EXPECT_EQ(le24(27), 719);
    const std::string p = bytesOfFile(png);
    // Finds the type field, so the chunk's data starts 4 bytes further on, not 8 as in a walk that
    // stands on the length field.
    const size_t fctl = p.find("fcTL");
    ASSERT_NE(fctl, std::string::npos);
    auto be32 = [&](size_t at) {
        return uint32_t(uint8_t(p[at])) << 24 | uint32_t(uint8_t(p[at + 1])) << 16 |
               uint32_t(uint8_t(p[at + 2])) << 8 | uint8_t(p[at + 3]);
    };
    EXPECT_EQ(be32(fctl + 4), 0u);  // sequence number
    EXPECT_EQ(be32(fctl + 8), 900u);
    EXPECT_EQ(be32(fctl + 12), 720u);
    const size_t actl = p.find("acTL");
    ASSERT_NE(actl, std::string::npos);
    EXPECT_GE(be32(actl + 4), 1u);
    EXPECT_EQ(be32(actl + 8), 0u) << "endless";
    DeleteFileW(webp.c_str());
    DeleteFileW(png.c_str());
}

