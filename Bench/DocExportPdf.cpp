// Document export benchmark: 20 pages of 1920 x 1080 encoded as JPEG at quality 92 (in parallel, each page handed
// over as a copy of its pixels) and written as one PDF (what the image editor's PDF export does after decoding its
// images), against ImageMagick's convert encoding the same 20
// pixel buffers as JPEG files at quality 92, in one run. Prints the best of a few runs of each and their ratio
// (ours / convert; below 1 is faster; the goal is at most 1).
//
// convert runs once for all 20 buffers, so its process start counts once; its time includes reading the raw pixels.
// Under Wine it is the host's /usr/bin/convert started through Wine's Unix spawn; on Windows "magick convert".
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "Core/ClipboardTransfer.h"
#include "ImageEdit/DocPageList.h"
#include "ImageEdit/JpegEncoder.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kPages = 20;
constexpr int kQuality = 92;
constexpr int kRuns = 3;

}  // namespace

int wmain() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    std::vector<std::vector<uint8_t>> pages;
    for (int i = 0; i < kPages; ++i) pages.push_back(Bench::desktopPicture(kWidth, kHeight, i));
    const std::wstring folder = Bench::tempFolder(), pdf = folder + L"\\doc.pdf";

    double oursMs = Bench::bestMs(kRuns, [&] {
        DocPageList list;
        JpegPageEncoder encoder(kQuality);
        for (const auto& pixels : pages) encoder.add(pixels, kWidth, kHeight);
        return encoder.finish(list) && list.writePdf(pdf);
    });
    if (oursMs < 0) {
        std::printf("the PDF was not written\n");
        return 1;
    }

    std::vector<std::string> args = {"-size", std::to_string(kWidth) + "x" + std::to_string(kHeight), "-depth", "8"};
    std::vector<std::wstring> raws;
    for (int i = 0; i < kPages; ++i) {
        raws.push_back(folder + L"\\page" + std::to_wstring(i) + L".bgra");
        writeFileBytes(raws.back(), pages[i].data(), pages[i].size());
        args.push_back("bgra:" + Bench::unixPath(raws.back()));
    }
    args.insert(args.end(), {"-quality", std::to_string(kQuality), Bench::unixPath(folder + L"\\convert-%02d.jpg")});
    double convertMs = Bench::bestMs(kRuns, [&] { return Bench::runConvert(args); });
    if (convertMs < 0) {
        std::printf("convert failed\n");
        return 1;
    }
    std::printf("%d pages of %dx%d as JPEG at quality %d, best of %d: ours (JPEG + PDF) %.1f ms, convert (JPEG files) "
                "%.1f ms, ratio %.2f (goal: at most 1)\n",
                kPages, kWidth, kHeight, kQuality, kRuns, oursMs, convertMs, oursMs / convertMs);
    DeleteFileW(pdf.c_str());
    for (int i = 0; i < kPages; ++i) {
        DeleteFileW(raws[i].c_str());
        wchar_t name[32];
        swprintf(name, 32, L"\\convert-%02d.jpg", i);
        DeleteFileW((folder + name).c_str());
    }
    RemoveDirectoryW(folder.c_str());
    CoUninitialize();
    return 0;
}
