/*
 * Expands a gzip file to disk in blocks of 1 MiB, so memory use does not grow with the file.
 * unpackGzip opens both files and hands them to inflateAll, which reads, inflates and writes until
 * the input ends. The handles live in an inner scope because the output is opened without sharing:
 * it must be closed before a failed result can be deleted.
 */
#include "Core/GzipUnpack.h"

#include <windows.h>
#include <zlib.h>

#include <vector>

namespace {

struct FileHandle {
    HANDLE handle;
    explicit FileHandle(HANDLE h) : handle(h) {}
    ~FileHandle() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    bool valid() const { return handle != INVALID_HANDLE_VALUE; }
};

bool inflateAll(HANDLE in, HANDLE out, uint64_t maxBytes) {
    z_stream stream{};
    // Adding 16 to the window bits makes zlib expect a gzip header and check the trailer's CRC and
    // length.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return false;
    constexpr DWORD kBlock = 1 << 20;
    std::vector<unsigned char> input(kBlock), output(kBlock);
    bool inMember = true, good = true, seenData = false;
    uint64_t total = 0;
    DWORD got = 0;
    while (good) {
        if (stream.avail_in == 0) {
            if (!ReadFile(in, input.data(), kBlock, &got, nullptr)) good = false;
            if (!good || got == 0) break;
            stream.next_in = input.data();
            stream.avail_in = got;
            seenData = true;
        }
        if (!inMember) {  // another member follows the one that ended
            inflateReset(&stream);
            inMember = true;
        }
        stream.next_out = output.data();
        stream.avail_out = kBlock;
        int rc = inflate(&stream, Z_NO_FLUSH);
        // Z_BUF_ERROR only says that no progress was possible with these buffers; the next round
        // supplies more.
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) good = false;
        DWORD produced = kBlock - stream.avail_out, written = 0;
        total += produced;
        // Tested before the write, so the block that crosses the limit never reaches the disk.
        if (total > maxBytes) good = false;  // a small download that would fill the disk
        if (good && produced && !(WriteFile(out, output.data(), produced, &written, nullptr) && written == produced))
            good = false;
        if (rc == Z_STREAM_END) inMember = false;
    }
    inflateEnd(&stream);
    // A stream cut short ends inside a member.
    return good && seenData && !inMember;
}

}  // namespace

bool unpackGzip(const std::wstring& gzipPath, const std::wstring& outputPath, uint64_t maxBytes) {
    bool good = false;
    {
        FileHandle in(CreateFileW(gzipPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (!in.valid()) return false;
        FileHandle out(CreateFileW(outputPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!out.valid()) return false;
        good = inflateAll(in.handle, out.handle, maxBytes);
    }
    if (!good) DeleteFileW(outputPath.c_str());
    return good;
}
