// Mosaic benchmark: rebuilding the effect of a 1920 x 1080 mosaic (what the end of a drag does, up to the new effect
// bitmap: rendering the pixels below, reading them back, pixelating and making the bitmap), against ImageMagick's
// convert pixelating the same raw pixels (-scale down by the block size and up again) in the same run. Prints the
// best of a few runs of each and their ratio (ours / convert; goal at most 2). convert's time includes its process
// start and reading and writing raw pixels.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Annot/ShapeArea.h"
#include "Annot/ShapeStore.h"
#include "BenchAnnot.h"
#include "BenchUtil.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kRuns = 5;

}  // namespace

int wmain() {
    Bench::startCaptureApp();
    std::vector<uint8_t> picture = Bench::noisyPicture(kWidth, kHeight, 2024);
    AnnotHost host;
    if (!Bench::hostOverPicture(host, picture, kWidth, kHeight)) {
        std::printf("no Direct2D device\n");
        return 1;
    }
    auto owned = std::make_unique<ShapeMosaic>(&host);
    ShapeMosaic* mosaic = owned.get();
    host.shapeStore->append(std::move(owned));
    mosaic->strength = 30;  // blocks of 8
    mosaic->box = D2D1::RectF(0, 0, kWidth, kHeight);
    mosaic->updateHandles();
    double oursMs = Bench::bestMs(kRuns, [&] {
        mosaic->releaseEffect();
        mosaic->rebuildEffect();
        return mosaic->effectBrush != nullptr;
    });
    if (oursMs < 0) {
        std::printf("the mosaic was not built\n");
        return 1;
    }

    const std::wstring folder = Bench::tempFolder(), raw = folder + L"\\picture.bgra", out = folder + L"\\mosaic.bgra";
    HANDLE file = CreateFileW(raw.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, picture.data(), DWORD(picture.size()), &written, nullptr);
    CloseHandle(file);
    const int block = mosaic->blockSize();
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    const std::string small = std::to_string(kWidth / block) + "x" + std::to_string(kHeight / block) + "!";
    double convertMs = Bench::bestMs(kRuns, [&] {
        return Bench::runConvert({"-size", size, "-depth", "8", "bgra:" + Bench::unixPath(raw), "-scale", small,
                                  "-scale", size + "!", "bgra:" + Bench::unixPath(out)});
    });
    DeleteFileW(raw.c_str());
    DeleteFileW(out.c_str());
    RemoveDirectoryW(folder.c_str());
    if (convertMs < 0) {
        std::printf("convert failed\n");
        return 1;
    }
    std::printf("mosaic rebuild %s, blocks of %d, best of %d: ours %.1f ms, convert %.1f ms, ratio %.2f "
                "(goal: at most 2)\n",
                size.c_str(), block, kRuns, oursMs, convertMs, oursMs / convertMs);
    return 0;
}
