// Collage export benchmark: renderToPixels of a fixed 4000 x 3000 board holding a 3 x 2 grid of six 3000 x 2000
// photo-like JPEG files, against ImageMagick's convert composing the same cover-fitted crops at the same rectangles
// into raw pixels, in one run. Prints the best of a few runs of each and their ratio (ours / convert; below 1 is
// faster; the goal is at most 1). Both decode the six files afresh on every run; convert's process start counts once
// per run.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "ImageEdit/Collage/CollageGeometry.h"
#include "ImageEdit/ImageEditCollage.h"
#include "Nimb/WinBase.h"

namespace {

constexpr int kBoardWidth = 4000, kBoardHeight = 3000;
constexpr int kRuns = 3;

class BenchWindow : public Nimb::WinBase {
public:
    ImageEditCollage* collage = nullptr;
    void onCreated() override { collage = root->add<ImageEditCollage>(); }
};

}  // namespace

int wmain() {
    Bench::startCaptureApp();
    const std::wstring folder = Bench::tempFolder();
    std::vector<std::wstring> photos;
    for (int i = 0; i < 6; ++i) {
        photos.push_back(folder + L"\\photo" + std::to_wstring(i) + L".jpg");
        if (!Bench::runConvert({"-seed", std::to_string(11 + i), "-size", "3000x2000", "plasma:fractal", "-blur",
                                "0x2", "-quality", "90", Bench::unixPath(photos.back())})) {
            std::printf("convert could not make the photos\n");
            return 1;
        }
    }

    BenchWindow window;
    window.width = 800;
    window.height = 600;
    window.create(WS_EX_TOOLWINDOW, WS_POPUP);
    ImageEditCollage* collage = window.collage;
    if (!collage) {
        std::printf("no collage\n");
        return 1;
    }
    collage->board.fixedWidthOn = collage->board.fixedHeightOn = true;
    collage->board.fixedWidth = kBoardWidth;
    collage->board.fixedHeight = kBoardHeight;
    // Columns of 1334, 1333 and 1333 units, rows of 1500.
    const int xs[4] = {0, 1334, 2667, 4000}, ys[3] = {0, 1500, 3000};
    std::vector<std::string> args = {"-size", "4000x3000", "xc:white"};
    for (int i = 0; i < 6; ++i) {
        const int col = i % 3, row = i / 3;
        CollageCell cell;
        cell.outline = rectOutline(float(xs[col]), float(ys[row]), float(xs[col + 1]), float(ys[row + 1]));
        cell.imagePath = photos[i];
        collage->coverImage(cell);
        collage->board.cells.push_back(cell);
        const std::string size = std::to_string(xs[col + 1] - xs[col]) + "x" + std::to_string(ys[row + 1] - ys[row]);
        args.insert(args.end(), {"(", Bench::unixPath(photos[i]), "-resize", size + "^", "-gravity", "center",
                                 "-extent", size, ")", "-gravity", "northwest", "-geometry",
                                 "+" + std::to_string(xs[col]) + "+" + std::to_string(ys[row]), "-composite"});
    }
    args.push_back("bgra:" + Bench::unixPath(folder + L"\\magick.raw"));

    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
    const double oursMs = Bench::bestMs(kRuns, [&] { return collage->renderToPixels(pixels, w, h); });
    if (oursMs < 0 || w != kBoardWidth || h != kBoardHeight) {
        std::printf("renderToPixels failed\n");
        return 1;
    }
    const double magickMs = Bench::bestMs(kRuns, [&] { return Bench::runConvert(args); });
    if (magickMs < 0) {
        std::printf("convert failed\n");
        return 1;
    }
    std::printf("renderToPixels 4000x3000, six 3000x2000 photos: %.1f ms\n", oursMs);
    std::printf("ImageMagick convert, same crops:               %.1f ms\n", magickMs);
    std::printf("ratio (ours / convert): %.2f (goal: at most 1)\n", oursMs / magickMs);
    return 0;
}
