// Scrolling-capture result benchmark: a 1920 x 20000 stitched canvas carrying a few shapes (one near its end)
// composed by the scroll engine (in bands no taller than the device's largest bitmap) and written as a PNG, against
// ImageMagick's convert writing the same pixels as PNG, in one run. Prints the best of a few runs of each and their
// ratio (ours / convert; the goal is at most 1.5).
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Annot/ShapeBox.h"
#include "Annot/ShapeStore.h"
#include "BenchCapture.h"
#include "BenchUtil.h"
#include "Capture/WinCap.h"
#include "Core/ClipboardTransfer.h"
#include "Core/ImageFile.h"
#include "Core/Setting.h"
#include "Scroll/LongCapture.h"

namespace {

constexpr int kWidth = 1920, kRows = 20000, kRuns = 3;

std::wstring tempFolder() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    std::wstring folder = std::wstring(base) + L"korvane-bench-long-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

}  // namespace

int wmain() {
    Bench::startCaptureApp();
    const std::wstring folder = tempFolder();
    Setting setting(folder, folder);
    Setting::instance = &setting;
    WinCap::presetSelection(RECT{100, 100, 100 + 400, 100 + 300}, false);
    WinCap* cap = Bench::openCaptureWindow();
    if (!cap) return 1;
    cap->stage = WinCap::Scrolling;
    cap->longCapture = std::make_unique<LongCapture>(cap);
    LongCapture& engine = *cap->longCapture;

    // A canvas of document pages, one after the other.
    std::vector<uint8_t> canvas;
    canvas.reserve(size_t(kWidth) * kRows * 4);
    for (int page = 0; canvas.size() < size_t(kWidth) * kRows * 4; ++page) {
        std::vector<uint8_t> picture = Bench::desktopPicture(kWidth, 1080, page);
        const size_t take = std::min(picture.size(), size_t(kWidth) * kRows * 4 - canvas.size());
        canvas.insert(canvas.end(), picture.begin(), picture.begin() + take);
    }
    {
        std::lock_guard<std::mutex> lock(engine.stitch.canvasMutex);
        engine.stitch.stitcher.start(canvas.data(), kWidth, kRows, kWidth * 4, 36000);
    }
    engine.stitch.rows = kRows;
    engine.width = kWidth;
    engine.finished = true;
    cap->ensureAnnotation();
    for (float top : {200.0f, 9000.0f, 19800.0f}) {
        auto rect = std::make_unique<ShapeRect>(cap);
        rect->setBox(D2D1::RectF(300, top, 900, top + 150));
        rect->setColor(D2D1::ColorF(1, 0, 0, 1));
        cap->shapeStore->append(std::move(rect));
    }

    const std::wstring ours = folder + L"\\long.png", raw = folder + L"\\long.bgra", theirs = folder + L"\\convert.png";
    std::vector<uint8_t> pixels;
    int height = 0;
    const double oursMs = Bench::bestMs(kRuns, [&] {
        return engine.composeResult(pixels, &height) && saveImageFile(ours, kWidth, height, pixels.data(), 0);
    });
    if (oursMs < 0) {
        std::printf("the result was not composed or written\n");
        return 1;
    }
    std::printf("ours: compose and save %dx%d in %.1f ms (best of %d)\n", kWidth, height, oursMs, kRuns);
    // Where the time goes: composing alone and saving alone.
    const double composeMs = Bench::bestMs(kRuns, [&] { return engine.composeResult(pixels, &height); });
    const double saveMs = Bench::bestMs(kRuns, [&] { return saveImageFile(ours, kWidth, height, pixels.data(), 0); });
    std::printf("ours: compose %.1f ms, save %.1f ms\n", composeMs, saveMs);
    writeFileBytes(raw, pixels.data(), pixels.size());
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(height);
    // The distribution's policy caps images at 16K rows: convert runs with a policy of its own.
    const std::wstring policy = Bench::writeConvertPolicy(folder);
    const double convertMs = Bench::bestMs(kRuns, [&] {
        return Bench::runConvert(
            {"-size", size, "-depth", "8", "bgra:" + Bench::unixPath(raw), Bench::unixPath(theirs)}, folder);
    });
    if (convertMs < 0) {
        std::printf("convert failed\n");
        return 1;
    }
    std::printf("long result %s with shapes to PNG, best of %d: ours %.1f ms, convert %.1f ms, ratio %.2f "
                "(goal: at most 1.5)\n",
                size.c_str(), kRuns, oursMs, convertMs, oursMs / convertMs);
    Bench::closeCaptureWindow();
    for (const std::wstring& f : {ours, raw, theirs, policy}) DeleteFileW(f.c_str());
    Setting::instance = nullptr;
    return 0;
}
