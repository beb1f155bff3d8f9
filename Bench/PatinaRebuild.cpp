// Aged-repost benchmark: rebuilding the effect at strength 100 over a 1920 x 1080 area (capture, read-back, 40
// generations on the 480-pixel work copy, scale-up, bitmap), against a bare loop of 40 of the shape's WIC JPEG
// round trips (quality 72) of a work copy of that size, in the same run. Prints the best of a few runs of each and
// their ratio (ours / bare loop; goal at most 1.5).
#include <windows.h>

#include <cstdio>
#include <vector>

#include "Annot/ShapeArea.h"
#include "Annot/ShapeStore.h"
#include "BenchAnnot.h"
#include "BenchUtil.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kRuns = 3;

}  // namespace

int wmain() {
    Bench::startCaptureApp();
    std::vector<uint8_t> picture = Bench::noisyPicture(kWidth, kHeight, 77);
    AnnotHost host;
    if (!Bench::hostOverPicture(host, picture, kWidth, kHeight)) {
        std::printf("no Direct2D device\n");
        return 1;
    }
    auto owned = std::make_unique<ShapePatina>(&host);
    ShapePatina* patina = owned.get();
    host.shapeStore->append(std::move(owned));
    patina->box = D2D1::RectF(0, 0, kWidth, kHeight);
    patina->strength = 100;
    double oursMs = Bench::bestMs(kRuns, [&] {
        patina->rebuild();
        return patina->result != nullptr && patina->lastGenerations == 40;
    });
    if (oursMs < 0) {
        std::printf("the aged-repost area was not built\n");
        return 1;
    }

    const UINT w = 480, h = 270;  // the work copy of a 1920 x 1080 area
    std::vector<uint8_t> small = Bench::noisyPicture(w, h, 77);
    double bareMs = Bench::bestMs(kRuns, [&] {
        for (int i = 0; i < 40; ++i)
            if (!jpegRoundTrip(small.data(), w * 4, w, h, 72)) return false;
        return true;
    });
    if (bareMs < 0) {
        std::printf("the bare WIC loop failed\n");
        return 1;
    }
    std::printf("aged-repost rebuild %dx%d at strength 100, best of %d: ours %.1f ms, 40 bare WIC JPEG round trips of "
                "%ux%u %.1f ms, ratio %.2f (goal: at most 1.5)\n",
                kWidth, kHeight, kRuns, oursMs, w, h, bareMs, oursMs / bareMs);
    return 0;
}
