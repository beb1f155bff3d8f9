#pragma once
// A file written front to back through a buffer, as the document writers produce it. Write errors are remembered
// and reported once, by close.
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

    // Creates the file or truncates an existing one; false when it cannot be opened.
    bool open(const std::wstring& path);
    void write(const void* data, size_t size);
    void write(std::string_view text) { write(text.data(), text.size()); }
    // Bytes written so far: the position of the next byte in the file.
    uint64_t position() const { return position_; }
    // Flushes and closes; true when the file was open and every write and the close succeeded.
    bool close();

private:
    void flush();

    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::string buffer_;
    uint64_t position_ = 0;
    bool failed_ = false;
};
