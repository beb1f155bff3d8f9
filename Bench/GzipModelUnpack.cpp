// Language pack unpacking benchmark: a 40 MB gzip model file unpacked in-process (what a pack download does with
// each model file) against the host's `gzip -dc` of the same file, in one run. Prints the best of a few runs of each
// and their ratio (ours / gzip; the goal is at most 1.5). gzip's time includes its process start.
#include <windows.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "Core/GzipUnpack.h"

namespace {

constexpr size_t kBytes = 40u << 20;
constexpr int kRuns = 3;

// Bytes shaped like quantised model weights: small values around a few centres, some runs of zeros.
std::string modelLikeBytes() {
    std::string data(kBytes, '\0');
    uint32_t seed = 2463534242u;
    for (size_t i = 0; i < data.size(); ++i) {
        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
        if ((i >> 12) % 9 == 0) continue;  // a zero block now and then
        int value = int(seed % 23) - 11 + ((seed >> 8) % 3 == 0 ? int(seed >> 24) % 64 : 0);
        data[i] = char(value);
    }
    return data;
}

bool writeGzip(const std::wstring& path, const std::string& data) {
    z_stream s{};
    if (deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    std::string out(deflateBound(&s, uLong(data.size())), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = uInt(data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = uInt(out.size());
    bool ok = deflate(&s, Z_FINISH) == Z_STREAM_END;
    out.resize(s.total_out);
    deflateEnd(&s);
    FILE* f = _wfopen(path.c_str(), L"wb");
    if (!f) return false;
    ok = ok && fwrite(out.data(), 1, out.size(), f) == out.size();
    return fclose(f) == 0 && ok;
}

}  // namespace

int wmain() {
    std::wstring folder = Bench::tempFolder();
    std::wstring gz = folder + L"\\model.bin.gz", ours = folder + L"\\model.bin", theirs = folder + L"\\gzip.bin";
    if (!writeGzip(gz, modelLikeBytes())) {
        fprintf(stderr, "could not write the gzip file\n");
        return 1;
    }
    std::string command = "gzip -dc \"" + Bench::unixPath(gz) + "\" > \"" + Bench::unixPath(theirs) + "\"";
    double oursMs = Bench::bestMs(kRuns, [&] { return unpackGzip(gz, ours, kBytes); });
    double gzipMs = Bench::bestMs(kRuns, [&] { return Bench::runShell(command); });
    WIN32_FILE_ATTRIBUTE_DATA a{}, b{};
    bool same = GetFileAttributesExW(ours.c_str(), GetFileExInfoStandard, &a) &&
                GetFileAttributesExW(theirs.c_str(), GetFileExInfoStandard, &b) && a.nFileSizeLow == b.nFileSizeLow &&
                a.nFileSizeLow == kBytes;
    for (const std::wstring& f : {gz, ours, theirs}) DeleteFileW(f.c_str());
    RemoveDirectoryW(folder.c_str());
    if (oursMs < 0 || gzipMs < 0 || !same) {
        fprintf(stderr, "a run failed (ours %.1f ms, gzip %.1f ms, same size %d)\n", oursMs, gzipMs, int(same));
        return 1;
    }
    printf("gzip model file (40 MB) unpacked in-process: %.1f ms, gzip -dc: %.1f ms, ratio %.2f (goal <= 1.5)\n",
           oursMs, gzipMs, oursMs / gzipMs);
    return 0;
}
