#pragma once
// A ZIP archive whose entries are all stored uncompressed, built in memory and written in one pass: local headers
// with their data, the central directory and its end record. No ZIP64 records, data descriptors, extra fields or
// comments.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class OutFile;

struct ZipEntry {
    std::string name;  // the part name in the archive, ASCII
    std::string data;
};

class StoredZip {
public:
    void addZipEntry(std::string name, std::string data);
    const std::vector<ZipEntry>& entries() const { return entries_; }
    // True when the number of entries fits the 16-bit count fields and every name length, size and offset fits its
    // field, so the archive can be written without ZIP64 records.
    bool fits() const;
    // Writes the archive at the file's current position, which must be 0 for the offsets to be right.
    void writeTo(OutFile& file) const;

private:
    std::vector<ZipEntry> entries_;
};

// The ZIP checksum (CRC-32, reflected polynomial 0xEDB88320).
uint32_t zipCrc32(const void* data, size_t size);
