// Saving a 3840 x 2160 screenshot as PNG and as WebP, against ImageMagick's convert writing the same pixels in the same
// run. Prints both times and their ratio (ours / convert; below 1 is faster; the goal is at most 1 for each format).
//
// Under Wine, convert is the host's /usr/bin/convert started through Wine's Unix spawn; on Windows it is "magick
// convert" from the PATH. convert's time includes its process start and reading the raw pixels.
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "Core/ClipboardTransfer.h"
#include "Core/ImageFile.h"
#include "Nimb/Util.h"

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
constexpr int kRuns = 3;

using Bench::Clock;

long long fileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace

int wmain() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const std::vector<uint8_t> pixels = Bench::desktopPicture(kWidth, kHeight);
    const std::wstring folder = Bench::tempFolder();
    const std::wstring raw = folder + L"\\screen.bgra";
    writeFileBytes(raw, pixels.data(), pixels.size());
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);

    struct Format {
        const char* name;
        const wchar_t* ext;
        std::vector<std::string> convertOptions;
    } formats[] = {
        {"PNG", L"png", {}},
        {"WebP", L"webp", {"-quality", "90", "-define", "webp:method=4"}},
    };
    int failures = 0;
    for (const auto& f : formats) {
        const std::wstring ours = folder + L"\\ours." + f.ext;
        const std::wstring theirs = folder + L"\\convert." + f.ext;
        double oursMs = Bench::bestMs(kRuns, [&] { return saveImageFile(ours, kWidth, kHeight, pixels.data(), 0); });
        std::vector<std::string> args = {"-size", size, "-depth", "8", "bgra:" + Bench::unixPath(raw)};
        args.insert(args.end(), f.convertOptions.begin(), f.convertOptions.end());
        args.push_back(Bench::unixPath(theirs));
        double convertMs = Bench::bestMs(kRuns, [&] { return Bench::runConvert(args); });
        if (oursMs < 0 || convertMs < 0) {
            std::printf("%s: %s failed\n", f.name, oursMs < 0 ? "saveImageFile" : "convert");
            ++failures;
            continue;
        }
        std::printf("%s %s: ours %.1f ms (%lld bytes), convert %.1f ms (%lld bytes), ratio %.2f (goal: at most 1)\n",
                    f.name, size.c_str(), oursMs, fileSize(ours), convertMs, fileSize(theirs), oursMs / convertMs);
        DeleteFileW(ours.c_str());
        DeleteFileW(theirs.c_str());
    }
    DeleteFileW(raw.c_str());
    RemoveDirectoryW(folder.c_str());
    CoUninitialize();
    return failures;
}
