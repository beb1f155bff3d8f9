// Editor PDF export benchmark: the image editor's document export of 20 pages from 2000 x 1500 PNG files at output
// quality 90 (each page decoded, rendered at full size, put on white, encoded as JPEG, then one PDF written), against
// ImageMagick's convert turning the same PNG files into one JPEG-compressed PDF (PDF/A) at quality 90, in one run.
// Prints the best of a few runs of each and their ratio (ours / convert; below 1 is faster; the goal is at most 1).
// Both decode the PNG files afresh on every run; convert's process start counts once per run.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "Core/ImageFile.h"
#include "ImageEdit/ImageEditMerge.h"
#include "ImageEdit/WinImageEdit.h"
#include "Nimb/WinBase.h"

namespace {

constexpr int kWidth = 2000, kHeight = 1500, kPages = 20, kQuality = 90, kRuns = 3;

class BenchWindow : public Nimb::WinBase {
public:
    ImageEditMerge* merge = nullptr;
    void onCreated() override { merge = root->add<ImageEditMerge>(); }
};

}  // namespace

int wmain() {
    Bench::startCaptureApp();
    const std::wstring folder = Bench::tempFolder();
    std::vector<std::wstring> pngs;
    for (int i = 0; i < kPages; ++i) {
        pngs.push_back(folder + L"\\page" + std::to_wstring(i) + L".png");
        const std::vector<uint8_t> pixels = Bench::desktopPicture(kWidth, kHeight, i);
        if (!saveImageFile(pngs.back(), kWidth, kHeight, pixels.data(), 0)) {
            std::printf("the PNG pages could not be written\n");
            return 1;
        }
    }
    BenchWindow window;
    window.width = 800;
    window.height = 600;
    window.create(WS_EX_TOOLWINDOW, WS_POPUP);
    if (!window.merge) {
        std::printf("no page list\n");
        return 1;
    }
    window.merge->addImages(pngs);
    if (int(window.merge->pages.size()) != kPages) {
        std::printf("the pages were not added\n");
        return 1;
    }
    const std::wstring pdf = folder + L"\\ours.pdf";
    const double oursMs = Bench::bestMs(
        kRuns, [&] { return writeMergedDocument(*window.merge, DocExportFormat::Pdf, kQuality, pdf); });
    if (oursMs < 0) {
        std::printf("the editor's export failed\n");
        return 1;
    }
    std::vector<std::string> args;
    for (const auto& png : pngs) args.push_back(Bench::unixPath(png));
    // Debian's ImageMagick policy forbids the PDF coder; its PDF/A coder writes the same JPEG-compressed pages.
    args.insert(args.end(), {"-compress", "jpeg", "-quality", std::to_string(kQuality),
                             "PDFA:" + Bench::unixPath(folder + L"\\convert.pdf")});
    Bench::writeConvertPolicy(folder);
    const double convertMs = Bench::bestMs(kRuns, [&] { return Bench::runConvert(args, folder); });
    if (convertMs < 0) {
        std::printf("convert failed\n");
        return 1;
    }
    std::printf("%d pages of %dx%d PNG to PDF at quality %d, best of %d: editor export %.1f ms, convert %.1f ms, "
                "ratio %.2f (goal: at most 1)\n",
                kPages, kWidth, kHeight, kQuality, kRuns, oursMs, convertMs, oursMs / convertMs);
    for (const auto& png : pngs) DeleteFileW(png.c_str());
    for (const wchar_t* name : {L"\\ours.pdf", L"\\convert.pdf", L"\\policy.xml"}) DeleteFileW((folder + name).c_str());
    RemoveDirectoryW(folder.c_str());
    return 0;
}
