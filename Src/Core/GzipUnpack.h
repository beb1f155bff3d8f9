#pragma once
// Unpacks gzip files of downloaded components in-process.
#include <string>

#include <cstdint>

// Writes the uncompressed bytes of gzipPath (every member, in order) to outputPath, replacing it. The name stored
// in the gzip header is ignored. On failure (unreadable, not gzip, corrupt, cut short, or more than maxBytes
// uncompressed) outputPath is deleted.
bool unpackGzip(const std::wstring& gzipPath, const std::wstring& outputPath, uint64_t maxBytes);
