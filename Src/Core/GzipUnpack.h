#pragma once
// Unpacks gzip files of downloaded components in-process.
#include <string>

// Writes the uncompressed bytes of gzipPath (every member, in order) to outputPath, replacing it. The name stored
// in the gzip header is ignored. On failure (unreadable, not gzip, corrupt or cut short) outputPath is deleted.
bool unpackGzip(const std::wstring& gzipPath, const std::wstring& outputPath);
