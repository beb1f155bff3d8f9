// The automatic code scan's first pass (QR codes only, no try-harder) on a 3840 x 2160 selection holding one QR
// code, against Debian's zbarimg decoding the same picture as a PNG file. Prints both times and their ratio
// (goal: at most 1).
#include <cstdio>
#include <cstring>

#include "BenchUtil.h"
#include "Ocr/BarcodeDecode.h"

int wmain() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const std::wstring folder = Bench::tempFolder();
    const std::wstring code = folder + L"\\code.png", picture = folder + L"\\selection.png";
    if (!Bench::runShell("qrencode -s 8 -m 2 -o '" + Bench::unixPath(code) + "' 'https://example.invalid/korvane/bench'")) {
        std::printf("qrencode failed\n");
        return 1;
    }
    LoadedImage qr = loadImageFile(code);
    const int width = 3840, height = 2160;
    std::vector<uint8_t> pixels(size_t(width) * height * 4, 255);
    for (int y = 0; y < qr.height; ++y)
        std::memcpy(&pixels[(size_t(1700 + y) * width + 2400) * 4], &qr.pixels[size_t(y) * qr.width * 4],
                    size_t(qr.width) * 4);
    if (qr.width <= 0 || !saveImageFile(picture, width, height, pixels.data(), 0)) {
        std::printf("no picture\n");
        return 1;
    }

    const std::string command = "zbarimg --nodbus -q '" + Bench::unixPath(picture) + "' > /dev/null";
    const double zbarimg = Bench::bestMs(3, [&] { return Bench::runShell(command); });
    size_t found = 0;
    const double ours = Bench::bestMs(5, [&] {
        found = decodeBarcodes(width, height, pixels.data(), false, true).size();
        return found == 1;
    });
    std::printf("first pass of the code scan, 3840x2160 with one QR code: %.1f ms (codes found: %zu)\n", ours, found);
    std::printf("zbarimg on the same PNG: %.1f ms\n", zbarimg);
    std::printf("ratio: %.2f (goal <= 1)\n", zbarimg > 0 && ours > 0 ? ours / zbarimg : -1.0);
    return ours > 0 && zbarimg > 0 ? 0 : 1;
}
