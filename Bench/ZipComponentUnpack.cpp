// Component archive unpacking benchmark: a 100 MB zip of many files (what a component download unpacks) unpacked
// in-process by the program's extractor against the host's `unzip` of the same archive, in one run. Prints the best
// of a few runs of each and their ratio (ours / unzip; the goal is at most 2). unzip's time includes its process
// start. The archive itself is made by the host's `zip` before anything is timed.
#include <windows.h>

#include <cstdio>
#include <string>

#include "BenchUtil.h"
#include "Core/ZipUnpack.h"

namespace {

constexpr int kFiles = 800;
constexpr size_t kFileBytes = 128u << 10;  // 800 x 128 KiB = 100 MiB
constexpr int kRuns = 3;

// Half noise, half repeated text, so that deflate has some work in both directions.
std::string fileBytes(uint32_t seed) {
    std::string data(kFileBytes, '\0');
    for (size_t i = 0; i < data.size(); ++i) {
        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
        data[i] = (i / 4096) % 2 ? char(seed) : char('a' + (i % 26));
    }
    return data;
}

uint64_t folderBytes(const std::wstring& folder) {
    uint64_t total = 0;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return 0;
    do {
        std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) total += folderBytes(folder + L"\\" + name);
        else total += (uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    } while (FindNextFileW(h, &found));
    FindClose(h);
    return total;
}

}  // namespace

int wmain() {
    std::wstring folder = Bench::tempFolder();
    std::wstring source = folder + L"\\src", zip = folder + L"\\pack.zip";
    CreateDirectoryW(source.c_str(), nullptr);
    for (int i = 0; i < kFiles; ++i) {
        std::wstring sub = source + L"\\d" + std::to_wstring(i % 20);
        CreateDirectoryW(sub.c_str(), nullptr);
        std::string data = fileBytes(uint32_t(2463534242u + i));
        FILE* f = _wfopen((sub + L"\\f" + std::to_wstring(i) + L".bin").c_str(), L"wb");
        if (!f || fwrite(data.data(), 1, data.size(), f) != data.size()) return 1;
        fclose(f);
    }
    if (!Bench::runShell("cd \"" + Bench::unixPath(source) + "\" && zip -qr \"" + Bench::unixPath(zip) + "\" .")) {
        fprintf(stderr, "could not make the archive with zip\n");
        return 1;
    }
    int run = 0;
    double oursMs = Bench::bestMs(kRuns, [&] { return unpackZip(zip, folder + L"\\ours" + std::to_wstring(run++)); });
    double unzipMs = Bench::bestMs(kRuns, [&] {
        return Bench::runShell("unzip -qo \"" + Bench::unixPath(zip) + "\" -d \"" +
                               Bench::unixPath(folder + L"\\theirs" + std::to_wstring(run++)) + "\"");
    });
    uint64_t expected = uint64_t(kFiles) * kFileBytes;
    bool same = folderBytes(folder + L"\\ours0") == expected && folderBytes(folder + L"\\theirs" + std::to_wstring(kRuns)) == expected;
    Bench::runShell("rm -rf \"" + Bench::unixPath(folder) + "\"");
    if (oursMs < 0 || unzipMs < 0 || !same) {
        fprintf(stderr, "a run failed (ours %.1f ms, unzip %.1f ms, same size %d)\n", oursMs, unzipMs, int(same));
        return 1;
    }
    printf("component zip (100 MB, %d files) unpacked in-process: %.1f ms, unzip: %.1f ms, ratio %.2f (goal <= 2)\n",
           kFiles, oursMs, unzipMs, oursMs / unzipMs);
    return 0;
}
