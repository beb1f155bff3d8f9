#pragma once
// A file written front to back through a buffer, as the document writers produce it. The bytes go to a temporary
// file beside the target, which replaces the target only when close finds every write done: a failed or abandoned
// write leaves the old file as it was. Write errors are remembered and reported once, by close.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class OutFile {
public:
    OutFile() = default;
    ~OutFile();
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;

    // Starts a new content for the path (the file itself is untouched until close); false when the temporary file
    // cannot be made.
    bool open(const std::wstring& path);
    void write(const void* data, size_t size);
    void write(std::string_view text) { write(text.data(), text.size()); }
    // Bytes written so far: the position of the next byte in the file.
    uint64_t position() const { return position_; }
    // Flushes, closes and puts the new content in place of the file; true when the file was open and every write,
    // the close and the replacement succeeded.
    bool close();
    // Drops what was written; the file keeps its old content. The destructor does this for an unclosed file.
    void discard();

private:
    void flush();

    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::wstring path_, temp_;
    std::string buffer_;
    uint64_t position_ = 0;
    bool failed_ = false;
};
