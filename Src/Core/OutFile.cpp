/*
 * Collects small writes in a 64 KiB buffer and passes its content, or a large block directly, to a
 * temporary file. open starts a run, write and flush record a failure in failed_, and close or
 * discard ends the run by making file_ invalid, after which another discard, also the
 * destructor's, does nothing. Once failed_ is set, nothing more is written until the next open.
 */
#include "Core/OutFile.h"

#include <algorithm>

#include "Core/TextFile.h"

namespace {
constexpr size_t kBufferBytes = 1 << 16;
}

OutFile::~OutFile() {
    discard();
}

bool OutFile::open(const std::wstring& path) {
    discard();
    path_ = path;
    temp_ = atomicTempPath(path);
    file_ = CreateFileW(temp_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    position_ = 0;
    failed_ = false;
    buffer_.clear();
    buffer_.reserve(kBufferBytes);
    return file_ != INVALID_HANDLE_VALUE;
}

void OutFile::write(const void* data, size_t size) {
    // Counted even when nothing can be written, so offsets taken from position() stay consistent
    // after an error.
    position_ += size;
    if (file_ == INVALID_HANDLE_VALUE || failed_) {
        failed_ = true;
        return;
    }
    const char* bytes = static_cast<const char*>(data);
    if (buffer_.size() + size <= kBufferBytes) {
        buffer_.append(bytes, size);
        return;
    }
    // Earlier bytes must reach the file first: with 60000 held and 10000 coming, 70000 exceeds
    // 65536, so the 60000 go out and the 10000 start the buffer anew.
    flush();
    if (size <= kBufferBytes) {
        buffer_.append(bytes, size);
        return;
    }
    while (size > 0 && !failed_) {  // large blocks go straight to the file
        // WriteFile takes a 32-bit count, so a block is cut into pieces of at most 1 GiB.
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
        DWORD written = 0;
        failed_ = !WriteFile(file_, bytes, chunk, &written, nullptr) || written != chunk;
        bytes += chunk;
        size -= chunk;
    }
}

void OutFile::flush() {
    if (buffer_.empty() || failed_) return;
    DWORD written = 0;
    failed_ = !WriteFile(file_, buffer_.data(), static_cast<DWORD>(buffer_.size()), &written, nullptr) ||
              written != buffer_.size();
    buffer_.clear();
}

bool OutFile::close() {
    if (file_ == INVALID_HANDLE_VALUE) return false;
    flush();
    // The data is forced to disk before the old file is given up. The handle was opened without
    // sharing, so it is closed before the replacement.
    bool ok = !failed_ && FlushFileBuffers(file_);
    if (!CloseHandle(file_)) ok = false;
    file_ = INVALID_HANDLE_VALUE;
    std::wstring error;
    if (ok) return replaceWithTempFile(temp_, path_, error);
    DeleteFileW(temp_.c_str());
    return false;
}

void OutFile::discard() {
    if (file_ == INVALID_HANDLE_VALUE) return;
    CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    DeleteFileW(temp_.c_str());
}
