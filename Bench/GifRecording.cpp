// Animated GIF recording: 150 frames of a moving 1280 x 720 pattern through the recorder's GIF writer (per-frame
// palette, cgif), against ImageMagick's convert turning the same raw frames into a GIF in one run. Prints both
// times, their ratio (ours / convert; goal at most 1) and the slowest frame of ours (goal under the 15 fps
// interval, 66.7 ms). convert's time includes its process start. convert holds all frames at 16 bits per channel
// (about 1.1 GB), beyond the distribution's default resource policy, so it runs with a policy of its own.
#include <cstdio>

#include "BenchUtil.h"
#include "Video/AnimRecording.h"
#include "Video/GifRgbEncoder.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720, kFrames = 150;

// A colour gradient with a light bar and a dark square that move a little every frame.
std::vector<uint8_t> patternFrame(int index) {
    std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
    const int bar = (index * 7) % kWidth, square = (index * 5) % (kHeight - 100);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = &rgb[(size_t(y) * kWidth + x) * 3];
            p[0] = uint8_t(x * 255 / kWidth);
            p[1] = uint8_t(y * 255 / kHeight);
            p[2] = uint8_t((x + y + index) & 0xFF);
            if (x >= bar && x < bar + 40) p[0] = p[1] = p[2] = 240;
            if (x >= 600 && x < 700 && y >= square && y < square + 100) p[0] = p[1] = p[2] = 20;
        }
    return rgb;
}

}  // namespace

int wmain() {
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < kFrames; ++i) frames.push_back(patternFrame(i));
    const std::wstring folder = Bench::tempFolder();
    const std::wstring raw = folder + L"\\frames.rgb", ours = folder + L"\\ours.gif", theirs = folder + L"\\theirs.gif";
    if (FILE* f = _wfopen(raw.c_str(), L"wb")) {
        for (const auto& frame : frames) fwrite(frame.data(), 1, frame.size(), f);
        fclose(f);
    }

    double slowestFrameMs = 0;
    const double oursMs = Bench::bestMs(1, [&] {
        FILE* file = _wfopen(ours.c_str(), L"wb");
        if (!file) return false;
        GifRgbEncoder gif;
        GifRgbConfig config;
        config.writeFn = writeToFile;
        config.context = file;
        config.genFlags = 3;
        config.width = kWidth;
        config.height = kHeight;
        bool ok = gif.open(config);
        for (const auto& frame : frames) {
            const auto start = Bench::Clock::now();
            ok = ok && gif.addFrame(frame.data(), uint16_t(gifDelayOf(15))) == 0;
            slowestFrameMs = std::max(slowestFrameMs, Bench::msSince(start));
        }
        ok = gif.close() == 0 && ok;
        fclose(file);
        return ok;
    });
    const std::wstring policy = Bench::writeConvertPolicy(folder);
    const double convertMs = Bench::bestMs(1, [&] {
        return Bench::runConvert({"-delay", "7", "-loop", "0", "-size", "1280x720", "-depth", "8",
                                  "rgb:" + Bench::unixPath(raw), Bench::unixPath(theirs)},
                                 folder);
    });
    if (oursMs < 0 || convertMs < 0) {
        std::printf("GIF recording failed (ours %.0f, convert %.0f)\n", oursMs, convertMs);
        return 1;
    }
    std::printf("GIF of %d frames %dx%d: ours %.0f ms (slowest frame %.1f ms, interval 66.7 ms), convert %.0f ms, "
                "ratio %.2f (goal: at most 1)\n",
                kFrames, kWidth, kHeight, oursMs, slowestFrameMs, convertMs, oursMs / convertMs);
    DeleteFileW(raw.c_str());
    DeleteFileW(ours.c_str());
    DeleteFileW(theirs.c_str());
    DeleteFileW(policy.c_str());
    RemoveDirectoryW(folder.c_str());
    return 0;
}
