// Pin benchmark: pinImage of a 1920 x 1080 capture (content hash, window created and shown with its first frame),
// against ImageMagick's convert writing the same pixels as PNG, in one run. The pin's history PNG is written after
// the pin shows, off the UI thread: it is not part of the measured time, but every run waits for its history item
// before the next. Prints the best of a few runs of each and their ratio (ours / convert; below 1 is faster; the goal
// is at most 1). Each run pins different pixels, so neither the re-use of an open pin nor an existing history file
// shortens it.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "Core/Setting.h"
#include "Pin/PinImage.h"
#include "Pin/WinPin.h"

namespace {
constexpr int kWidth = 1920, kHeight = 1080, kRuns = 3;

std::vector<uint8_t> makeCapture(uint32_t seed) {
    std::vector<uint8_t> px(size_t(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = &px[(size_t(y) * kWidth + x) * 4];
            bool text = x > 150 && x < 1100 && y > 100 && y < 850 && (y - 130) % 20 < 7 && (x / 5) % 7 != 0;
            uint8_t shade = text ? 30 : uint8_t(120 + x * 80 / kWidth);
            seed = seed * 1664525u + 1013904223u;
            bool photo = x > 1200 && x < 1800 && y > 200 && y < 700;
            p[0] = photo ? uint8_t(seed >> 24) : shade;
            p[1] = photo ? uint8_t(seed >> 16) : uint8_t(60 + y * 90 / kHeight);
            p[2] = photo ? uint8_t(seed >> 8) : shade;
            p[3] = 255;
        }
    return px;
}

std::wstring tempFolder(const wchar_t* name) {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    std::wstring folder = std::wstring(base) + name;
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}
}  // namespace

int wmain() {
    Bench::startCaptureApp();
    std::wstring data = tempFolder(L"korvane-bench-pin");
    Bench::ScopedSetting setting(data, data);
    setting.setFeatureBool(L"pinAutoFit", false);

    std::vector<std::vector<uint8_t>> captures;
    for (int i = 0; i <= kRuns; ++i) captures.push_back(makeCapture(uint32_t(100 + i)));
    // Warm-up: the graphics device and the first window of the process.
    if (WinPin* warm = pinImage(0, 0, kWidth, kHeight, captures[kRuns], L"")) DestroyWindow(warm->hwnd);
    Bench::pumpUntil([] { return openPins.empty(); });
    finishPinHistoryWrites();

    double oursMs = 1e300;
    for (int run = 0; run < kRuns && oursMs >= 0; ++run) {
        auto start = Bench::Clock::now();
        WinPin* pin = pinImage(0, 0, kWidth, kHeight, captures[run], L"");
        if (!pin || !pin->hwnd) {
            oursMs = -1;
            break;
        }
        UpdateWindow(pin->hwnd);  // the first frame reaches the screen
        const double ms = Bench::msSince(start);
        if (!IsWindowVisible(pin->hwnd) || !Bench::pumpUntil([&] { return !pin->historyId.empty(); })) oursMs = -1;
        else oursMs = std::min(oursMs, ms);
    }
    for (WinPin* pin : std::vector<WinPin*>(openPins)) DestroyWindow(pin->hwnd);
    Bench::pumpUntil([] { return openPins.empty(); });
    if (oursMs < 0) {
        std::printf("pinImage failed\n");
        return 1;
    }

    std::wstring raw = data + L"\\capture.bgra", theirs = data + L"\\convert.png";
    FILE* f = _wfopen(raw.c_str(), L"wb");
    if (!f) return 1;
    fwrite(captures[0].data(), 1, captures[0].size(), f);
    fclose(f);
    std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    double convertMs = Bench::bestMs(kRuns, [&] {
        return Bench::runConvert({"-size", size, "-depth", "8", "bgra:" + Bench::unixPath(raw), Bench::unixPath(theirs)});
    });
    if (convertMs < 0) {
        std::printf("convert failed\n");
        return 1;
    }
    std::printf("pinImage of a %s capture (hash, window shown), best of %d: ours %.1f ms, convert %.1f ms, "
                "ratio %.2f (goal: at most 1)\n",
                size.c_str(), kRuns, oursMs, convertMs, oursMs / convertMs);
    finishPinHistoryWrites();
    return 0;
}
